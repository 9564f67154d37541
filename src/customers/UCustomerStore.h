#pragma once
// Storing one customer of the customer book (table Customer).
#include <string>

#include "customers/UEditCustomer.h"

namespace sql {
class Database;
}

// Saves Info: a new customer (ID < 0) is inserted with create and modification
// time Now; an existing one is updated by its ID with modification time Now.
// True when a row was stored (an update that finds no row stores nothing).
// Throws sql::Error on a failing statement.
bool SaveCustomer(sql::Database& db, const TCustomerInfo& Info, const std::string& Now);

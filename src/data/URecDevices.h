#pragma once
// The device table RecDevices: what the login writes into it.
#include <string>

namespace sql {
class Database;
}

// Stores the address the seat logged in at as the address of device 1 (GBK text).
// Throws sql::Error.
void UpdateDeviceAddress(sql::Database& db, const std::string& hostIp);

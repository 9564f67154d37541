#pragma once
// The customer book without its widgets: the list filter and the search, the
// count and one page of the list, reading, storing and deleting customers, the
// customer types (add, rename, delete with everything below) and the two
// initialisations of the title-bar menu. Texts are GBK; every statement runs on
// the given connection under its lock.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "customers/UEditCustomer.h"

namespace sql {
class Database;
}

// ---- path codes ----

// True for a non-empty text of decimal digits only.
bool IsDecimalId(std::string_view text);
// True for a level path: digits and dots only (empty allowed: the root's).
bool IsPathCode(std::string_view text);
// A type ID or level text that is not what the tree writes into SQL.
class TPathCodeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};
// The prefix of the types below a type: level + ID + ".". Throws TPathCodeError
// unless ID is a decimal number and level a path code.
std::string TypeSubtreePrefix(std::string_view levelText, std::string_view idText);
// The type part of the list filter for a type node:
// "(customer_type=<ID> or cLevel like '<prefix>%')". Throws TPathCodeError.
std::string CustomerTypeCondition(std::string_view idText, std::string_view levelText);

// ---- the list filter ----

struct TCustomerFilterParts {
  std::string Filter;      // condition without "where"; empty: all customers
  std::string KeyPattern;  // bound to :Key; empty when the filter has no search part
};
// The group of the search tests, each "like :Key", joined by "or".
const std::string& CustomerSearchCondition();
// The filter of a search: typePart (may be empty) and the trimmed key. An empty
// key gives the type part alone; otherwise the type part, " and ", the search
// group, with the pattern "%" + key + "%".
TCustomerFilterParts BuildCustomerSearch(const std::string& typePart, std::string_view key);

// "where " + filter, or nothing for an empty filter.
std::string CustomerCondition(const std::string& filter);
std::string CustomerCountSql(const std::string& filter);
// One page (1-based) of the list, by ID.
std::string CustomerPageSql(const std::string& filter, int32_t pageSize, int32_t page);
// (count - 1) div pageSize + 1: an empty list has one page. pageSize < 1 counts as 20.
int32_t CustomerPageCount(int64_t count, int32_t pageSize);
// The running number of row i (1-based) of page, in 64-bit arithmetic.
int64_t CustomerRunningNumber(int32_t page, int32_t pageSize, int32_t i);

// Number of customers of the filter; throws sql::Error.
int64_t CountCustomers(sql::Database& db, const std::string& filter, const std::string& keyPattern);

// One row of the customer grid.
struct TCustomerRow {
  int64_t ID = 0;
  std::string cname, company, cphone1, cphone2, caddr, cQQ, csid, cremark, create_time, modify_time;
  std::string ctypename, clevel;
};
// The rows of one page; throws sql::Error.
std::vector<TCustomerRow> LoadCustomerPage(sql::Database& db, const std::string& filter,
                                           const std::string& keyPattern, int32_t pageSize, int32_t page);

// ---- customers ----

// Reads customer id into info (texts cut to the record's widths, the joined
// type's name; empty when the type is gone). False when there is no such row.
// Throws sql::Error.
bool ReadCustomer(sql::Database& db, int64_t id, TCustomerInfo& info);
// "Delete from Customer where ID =:ID". Throws sql::Error.
void DeleteCustomer(sql::Database& db, int64_t id);
// The IN list of "delete checked": the ID texts parsed as integers, the ones
// that are no positive integer left out, rebuilt as "1,2,3". Empty when none is left.
std::string CheckedIdList(const std::vector<std::string>& idTexts);
// "Delete from Customer where ID in (<list>)" for a list of CheckedIdList.
// Throws TPathCodeError for any other text, sql::Error on a failing statement.
void DeleteCustomers(sql::Database& db, const std::string& idList);

// ---- customer types ----

// Inserts a type and returns its key (the insert's own row id).
int64_t AddCustomerType(sql::Database& db, const std::string& name, const std::string& level, int64_t parentId,
                        int64_t seq, const std::string& now);
// Renames type id; false when no row has that ID.
bool RenameCustomerType(sql::Database& db, int64_t id, const std::string& name);
// Deletes the type, every type whose clevel begins with its subtree prefix and
// the customers of all of them, in one transaction. Throws TPathCodeError or sql::Error
// (nothing deleted then).
void DeleteCustomerTypeSubtree(sql::Database& db, std::string_view idText, std::string_view levelText);

// "清空客户资料": every type, every customer and the key counters of both
// tables, in one transaction. Throws sql::Error (nothing changed then).
void ClearCustomerBook(sql::Database& db);
// "清空客户类型": every type; the customers keep their type numbers and the key
// counter of CustomerType stays. Throws sql::Error.
void ClearCustomerTypes(sql::Database& db);

/*
 * Builds the SQL of the customer list and carries out the reads and writes of customers and
 * customer types. A type node's ID and level text become a path prefix, the prefix becomes a
 * filter condition, and a search key adds a group of tests that read one bound parameter. The same
 * filter and pattern have to go to CountCustomers and LoadCustomerPage, or page count and rows
 * will not agree. IDs and levels are written into the SQL as text, so the character checks here
 * come before any statement that contains them.
 */
#include "customers/UCustomerList.h"

#include <charconv>

#include "common/Util.h"
#include "data/Sqlite.h"

namespace {

// A left join, so customers whose type is missing stay in the list; their ctypename and clevel are
// NULL.
const char* const kJoin = "from Customer a left join CustomerType b on a.customer_type=b.id";

// Binds the search pattern when the statement holds the search's marker.
void BindKey(sql::Statement& st, const std::string& keyPattern) {
  // Limit and offset are written into the SQL as numbers, which leaves :Key as the one parameter
  // of a list statement; a filter without a search has none to bind.
  if (st.BindCount() > 0) st.BindName(":Key", keyPattern);
}

std::string Text(const sql::Statement& st, int col) { return st.IsNull(col) ? std::string() : st.Text(col); }

}  // namespace

// ------------------------------------------------------------------ path codes

bool IsDecimalId(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

bool IsPathCode(std::string_view text) {
  for (char c : text)
    if ((c < '0' || c > '9') && c != '.') return false;
  return true;
}

std::string TypeSubtreePrefix(std::string_view levelText, std::string_view idText) {
  // Both texts end up inside SQL literals. Digits and dots can neither close the quotes nor act as
  // wildcards of "like".
  if (!IsDecimalId(idText) || !IsPathCode(levelText))
    throw TPathCodeError("customer type with an ID or level that is no path code");
  // Level "0." and ID "5" give "0.5.", which is the clevel of the types directly below type 5.
  return std::string(levelText) + std::string(idText) + ".";
}

std::string CustomerTypeCondition(std::string_view idText, std::string_view levelText) {
  const std::string prefix = TypeSubtreePrefix(levelText, idText);
  // For ID 5 at level "0." this is "(customer_type=5 or cLevel like '0.5.%')". Type 5 itself has
  // the level "0." and needs the first test; the closing dot keeps "0.51." out of the second.
  return "(customer_type=" + std::string(idText) + " or cLevel like '" + prefix + "%')";
}

// ------------------------------------------------------------------ the list filter

const std::string& CustomerSearchCondition() {
  // The brackets hold the "or" chain together when BuildCustomerSearch puts a type part and " and
  // " before it. SQLite treats the repeated :Key as one parameter, so a single binding fills all
  // the tests.
  static const std::string s =
      "(cname like :Key or cphone1 like :Key or cphone2 like :Key or company like :Key or cremark like :Key "
      "or caddr like :Key or csid like :Key or cQQ like :Key)";
  return s;
}

TCustomerFilterParts BuildCustomerSearch(const std::string& typePart, std::string_view key) {
  TCustomerFilterParts f;
  const std::string k = TrimText(key);
  if (k.empty()) {
    f.Filter = typePart;
    return f;
  }
  f.KeyPattern = "%" + k + "%";
  f.Filter = typePart;
  if (!typePart.empty()) f.Filter += " and ";
  f.Filter += CustomerSearchCondition();
  return f;
}

std::string CustomerCondition(const std::string& filter) {
  return filter.empty() ? std::string() : "where " + filter;
}

std::string CustomerCountSql(const std::string& filter) {
  return std::string("select count(*) ") + kJoin + " " + CustomerCondition(filter);
}

std::string CustomerPageSql(const std::string& filter, int32_t pageSize, int32_t page) {
  // Page 3 of 20 rows starts at offset 40. The factors are widened before the multiplication so
  // that it cannot overflow, and page 0 gives -20, which is written as 0 below.
  const int64_t offset = static_cast<int64_t>(pageSize) * (static_cast<int64_t>(page) - 1);
  return std::string("select a.*, b.ctypename, b.clevel ") + kJoin + " " + CustomerCondition(filter) +
         " order by id limit " + std::to_string(pageSize) + " offset " + std::to_string(offset < 0 ? 0 : offset);
}

int32_t CustomerPageCount(int64_t count, int32_t pageSize) {
  if (pageSize < 1) pageSize = 20;
  const int64_t pages = (count - 1) / pageSize + 1;  // truncates toward zero: 0 customers give 1
  // Needed for a page size of 1: no customers give -1 / 1 + 1 = 0 pages. With a size of 20, 20
  // customers give 1 page and 21 give 2.
  if (pages < 1) return 1;
  return pages > INT32_MAX ? INT32_MAX : static_cast<int32_t>(pages);
}

int64_t CustomerRunningNumber(int32_t page, int32_t pageSize, int32_t i) {
  return (static_cast<int64_t>(page) - 1) * static_cast<int64_t>(pageSize) + i;
}

int64_t CountCustomers(sql::Database& db, const std::string& filter, const std::string& keyPattern) {
  sql::Statement st(db, CustomerCountSql(filter));
  BindKey(st, keyPattern);
  return st.Step() ? st.Int64(0) : 0;
}

std::vector<TCustomerRow> LoadCustomerPage(sql::Database& db, const std::string& filter,
                                           const std::string& keyPattern, int32_t pageSize, int32_t page) {
  sql::Statement st(db, CustomerPageSql(filter, pageSize, page));
  BindKey(st, keyPattern);
  // Columns by name: a.* comes first, then the type's name and level.
  auto col = [&](const char* name) {
    // The first match wins, so a name that occurs twice means the customer's column, as a.* is
    // selected first. The case is ignored, and a missing column throws before any row is read.
    for (int i = 0; i < st.ColumnCount(); ++i)
      if (strcasecmp(st.ColumnName(i).c_str(), name) == 0) return i;
    throw sql::Error(0, std::string("no column ") + name);
  };
  const int cId = col("ID"), cName = col("cname"), cCompany = col("company"), cPhone1 = col("cphone1"),
            cPhone2 = col("cphone2"), cAddr = col("caddr"), cQQ = col("cQQ"), cSid = col("csid"),
            cRemark = col("cremark"), cCreate = col("create_time"), cModify = col("modify_time"),
            cTypeName = col("ctypename"), cLevel = col("clevel");
  std::vector<TCustomerRow> rows;
  while (st.Step()) {
    TCustomerRow r;
    r.ID = st.Int64(cId);
    r.cname = Text(st, cName);
    r.company = Text(st, cCompany);
    r.cphone1 = Text(st, cPhone1);
    r.cphone2 = Text(st, cPhone2);
    r.caddr = Text(st, cAddr);
    r.cQQ = Text(st, cQQ);
    r.csid = Text(st, cSid);
    r.cremark = Text(st, cRemark);
    r.create_time = Text(st, cCreate);
    r.modify_time = Text(st, cModify);
    r.ctypename = Text(st, cTypeName);
    r.clevel = Text(st, cLevel);
    rows.push_back(std::move(r));
  }
  return rows;
}

// ------------------------------------------------------------------ customers

bool ReadCustomer(sql::Database& db, int64_t id, TCustomerInfo& info) {
  sql::Statement st(db,
                    "select a.cname, a.Sex, a.company, a.cQQ, a.csid, a.cphone1, a.cphone2, a.caddr, a.cremark, "
                    "a.customer_type, b.ctypename from Customer a left join CustomerType b on "
                    "a.customer_type=b.id where a.ID=?1");
  st.Bind(1, id);
  // info is left untouched when there is no such row.
  if (!st.Step()) return false;
  info.ID = static_cast<int32_t>(id);
  info.Name = Text(st, 0);
  info.Sex = st.Int(1);
  info.Company = Text(st, 2);
  info.QQ = Text(st, 3);
  info.SID = Text(st, 4);
  info.Phone1 = Text(st, 5);
  info.Phone2 = Text(st, 6);
  info.Address = Text(st, 7);
  info.Remark = Text(st, 8);
  info.TypeID = st.Int(9);
  info.TypeName = Text(st, 10);
  return true;
}

void DeleteCustomer(sql::Database& db, int64_t id) {
  // Declared before the statement, so it is destroyed after it and is still in place while the
  // deletion runs.
  sql::DurableCommits durable(db);
  sql::Statement st(db, "Delete from Customer where ID =:ID");
  st.BindName(":ID", id);
  st.Run();
}

std::string CheckedIdList(const std::vector<std::string>& idTexts) {
  std::string list;
  for (const std::string& t : idTexts) {
    const std::string s = TrimText(t);
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number has to use up the whole trimmed text and fit into 64 bits. " 3", "x", "12a", "0"
    // and "007" give the list "3,7".
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || v <= 0) continue;
    if (!list.empty()) list += ",";
    list += std::to_string(v);
  }
  return list;
}

void DeleteCustomers(sql::Database& db, const std::string& idList) {
  sql::DurableCommits durable(db);
  // Refuses a list that would break the statement or name no customer; the loop below lets only
  // digits and commas into the SQL.
  if (idList.empty() || idList.front() == ',' || idList.back() == ',')
    throw TPathCodeError("no customer keys to delete");
  for (char c : idList)
    if ((c < '0' || c > '9') && c != ',') throw TPathCodeError("customer keys that are no integers");
  sql::Statement st(db, "Delete from Customer where ID in (" + idList + ")");
  st.Run();
}

// ------------------------------------------------------------------ customer types

int64_t AddCustomerType(sql::Database& db, const std::string& name, const std::string& level, int64_t parentId,
                        int64_t seq, const std::string& now) {
  sql::DurableCommits durable(db);
  sql::Statement st(db,
                    "insert into CustomerType(ctypename, clevel, parent_id, seq, create_time, modify_time) "
                    "values(?1, ?2, ?3, ?4, ?5, ?6)");
  st.Bind(1, name).Bind(2, level).Bind(3, parentId).Bind(4, seq).Bind(5, now).Bind(6, now);
  return st.Insert();
}

bool RenameCustomerType(sql::Database& db, int64_t id, const std::string& name) {
  sql::DurableCommits durable(db);
  sql::Statement st(db, "update CustomerType set ctypename=?1 where ID=?2");
  st.Bind(1, name).Bind(2, id);
  st.Run();
  return db.Changes() > 0;
}

void DeleteCustomerTypeSubtree(sql::Database& db, std::string_view idText, std::string_view levelText) {
  // This call also checks idText, which is pasted into both statements below, so it has to stay
  // ahead of them. It throws before the transaction has begun.
  const std::string prefix = TypeSubtreePrefix(levelText, idText);
  const std::string id(idText);
  sql::DurableCommits durable(db);
  sql::Transaction tr(db);
  // The customers first: those of the lower types are found through their clevel.
  db.Exec("Delete from Customer where id in (select a.id from Customer a left join CustomerType b on "
          "a.customer_type=b.id where customer_type= " +
          id + " or cLevel like '" + prefix + "%')");
  // Level "0." and ID "5" remove type 5 by its ID and the types below it by "0.5.%". Once they are
  // gone, the join above could no longer find their customers.
  db.Exec("Delete from CustomerType where id=" + id + " or cLevel like '" + prefix + "%'");
  tr.Commit();
}

void ClearCustomerBook(sql::Database& db) {
  sql::DurableCommits durable(db);
  sql::Transaction tr(db);
  db.Exec("Delete from CustomerType");
  db.Exec("Delete from Customer");
  // SQLite keeps the last key of each AUTOINCREMENT table here; without its row a table starts
  // counting from 1 again.
  db.Exec("DELETE FROM sqlite_sequence WHERE name = 'Customer'");
  db.Exec("DELETE FROM sqlite_sequence WHERE name = 'CustomerType'");
  tr.Commit();
}

void ClearCustomerTypes(sql::Database& db) {
  sql::DurableCommits durable(db);
  // A single statement is atomic by itself in SQLite, so no transaction is opened. Afterwards the
  // list's join finds no type name or level for the customers.
  db.Exec("Delete from CustomerType");
}

#include "data/URecdm.h"

#include <algorithm>

#include "common/UGlobals.h"
#include "common/Util.h"
#include "platform/Credentials.h"

TdmRec* dmRec = nullptr;

// The drop comes first so the script can run again on the same connection, to which a temporary
// table belongs.
const std::vector<std::string> TdmRec::UniScript_CreateTmpStat = {
    "DROP TABLE if EXISTS tempStatic;",
    "CREATE TEMPORARY TABLE tempStatic(U16_ChannelID INTEGER, I8_CallingNumber Char(16), MisscallCnt "
    "int, IncallCnt int, OutCallCnt int, TotalCnt int, Totaltime int);",
};

TdmRec::TdmRec(QObject* owner) : QObject(owner) {
  setObjectName("dmRec");
  DataModuleCreate();
}

TdmRec::~TdmRec() { DataModuleDestroy(); }

void TdmRec::DataModuleCreate() { Conn.Close(); }
void TdmRec::DataModuleDestroy() { Conn.Close(); }

bool TdmRec::OpenDatabase() {
  Conn.Close();
  if (DataPath.empty()) return false;
  return OpenRecordFile(Conn, DataPath + "record.db");
}

bool TdmRec::OpenRecordFile(sql::Database& Conn, const std::string& path) {
  try {
    Conn.Close();
    // Refuses a file that can only be read (see sql::Database::Open).
    Conn.Open(path, /*create=*/false);
    // sqlite3_open_v2 is lazy: a file that is not a database only shows when
    // the first page is read. Reading the schema now makes such a file fail
    // here, and so does an empty or foreign database without our tables.
    if (!HasRecordTables(Conn)) throw sql::Error(SQLITE_NOTADB, "record.db lacks the record tables");
  } catch (const std::exception&) {
    Conn.Close();
    return false;
  }
  try {
    // Readers never wait for the record synchronisation's writer (it builds the
    // new RecordCall on its own connection). Where the file system cannot share
    // the WAL index the file keeps its rollback journal and everything still works.
    Conn.Exec("PRAGMA journal_mode = WAL");
    Conn.Exec("PRAGMA journal_size_limit = 67108864");
  } catch (const std::exception&) {
  }
  UseSafeSync(Conn);
  try {
    EnsureRecordCallIndexes(Conn);
  } catch (const std::exception& e) {
    // The queries give the same results without them, only slower.
    WriteLog(std::string("record.db: the RecordCall indexes could not be added: ") + e.what());
  }
  return true;
}

void TdmRec::UseSafeSync(sql::Database& db) {
  try {
    bool wal = false;
    {
      sql::Statement st(db, "PRAGMA journal_mode");
      wal = st.Step() && st.Text(0) == "wal";
    }
    db.Exec(wal ? "PRAGMA synchronous = NORMAL" : "PRAGMA synchronous = FULL");
  } catch (const std::exception&) {
    // the engine's default (FULL) then applies
  }
}

bool TdmRec::OpenOwnConnection(sql::Database& db) const {
  try {
    db.Close();
    if (!Conn.IsOpen()) return false;
    const std::string path = Conn.Path();
    if (path.empty()) return false;
    db.Open(path, /*create=*/false);
    UseSafeSync(db);
    return true;
  } catch (const std::exception&) {
    db.Close();
    return false;
  }
}

bool TdmRec::HasRecordTables(sql::Database& db) {
  sql::Statement st(db,
                    "select count(*) from sqlite_master where type = 'table' and name in "
                    "('RecordCall', 'Customer', 'CustomerType', 'RecDevices')");
  return st.Step() && st.Int64(0) == 4;
}

const std::vector<TdmRec::TRecordCallIndex>& TdmRec::RecordCallIndexes() {
  static const std::vector<TRecordCallIndex> list = {
      {"idx_RecordCall_Calling", {"I8_CallingNumber", "I64_StartingTime", "U32_RecordTime", "I8_CalledNumber"}},
      {"idx_RecordCall_Called", {"I8_CalledNumber", "I64_StartingTime", "U32_RecordTime", "I8_CallingNumber"}},
      {"idx_RecordCall_Filter",
       {"I64_StartingTime", "U32_RecordTime", "I8_CallingNumber", "I8_CalledNumber", "U16_ChannelID", "U8_CallType",
        "U8_LevelSetUp"}},
  };
  return list;
}

std::string TdmRec::RecordCallIndexSql(const TRecordCallIndex& index, std::string_view table,
                                       std::string_view nameSuffix) {
  std::string s = "CREATE INDEX \"" + std::string(index.Name) + std::string(nameSuffix) + "\" ON \"" +
                  std::string(table) + "\" (";
  for (size_t i = 0; i < index.Columns.size(); ++i) s += (i ? ", \"" : "\"") + std::string(index.Columns[i]) + "\"";
  return s + ")";
}

std::vector<std::vector<std::string>> TdmRec::IndexedColumns(sql::Database& db, std::string_view table) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> names;
  {
    sql::Statement st(db, "select name from pragma_index_list(?1)");
    st.Bind(1, table);
    while (st.Step()) names.push_back(st.Text(0));
  }
  for (const std::string& n : names) {
    sql::Statement st(db, "select name from pragma_index_info(?1) order by seqno");
    st.Bind(1, n);
    std::vector<std::string> cols;
    while (st.Step()) cols.push_back(st.Text(0));
    out.push_back(std::move(cols));
  }
  return out;
}

std::vector<const TdmRec::TRecordCallIndex*> TdmRec::MissingRecordCallIndexes(sql::Database& db,
                                                                                std::string_view table) {
  const auto present = IndexedColumns(db, table);
  std::vector<const TRecordCallIndex*> missing;
  for (const TRecordCallIndex& ix : RecordCallIndexes()) {
    bool found = false;
    for (const auto& cols : present)
      found = found || std::equal(ix.Columns.begin(), ix.Columns.end(), cols.begin(), cols.end(),
                                  [](const char* a, const std::string& b) { return b == a; });
    if (!found) missing.push_back(&ix);
  }
  return missing;
}

void TdmRec::EnsureRecordCallIndexes(sql::Database& db) {
  std::lock_guard<std::recursive_mutex> g(db.mutex());
  if (MissingRecordCallIndexes(db, "RecordCall").empty()) return;
  sql::Transaction tr(db, "BEGIN IMMEDIATE");
  // The indexes of earlier versions held only the first columns of today's: today's take
  // their place (and their names).
  std::vector<std::string> names;
  {
    sql::Statement st(db, "select name from pragma_index_list('RecordCall') where origin = 'c'");
    while (st.Step()) names.push_back(st.Text(0));
  }
  for (const std::string& name : names) {
    if (name.rfind("idx_RecordCall_", 0) != 0) continue;
    std::vector<std::string> cols;
    {
      sql::Statement st(db, "select name from pragma_index_info(?1) order by seqno");
      st.Bind(1, name);
      while (st.Step()) cols.push_back(st.Text(0));
    }
    bool current = false, shorter = false;
    for (const TRecordCallIndex& ix : RecordCallIndexes()) {
      const bool prefix = cols.size() <= ix.Columns.size() &&
                          std::equal(cols.begin(), cols.end(), ix.Columns.begin(),
                                     [](const std::string& a, const char* b) { return a == b; });
      current = current || (prefix && cols.size() == ix.Columns.size());
      shorter = shorter || (prefix && cols.size() < ix.Columns.size());
    }
    if (shorter && !current) db.Exec("DROP INDEX \"" + name + "\"");
  }
  for (const TRecordCallIndex* ix : MissingRecordCallIndexes(db, "RecordCall")) {
    // The synchronisation alternates between two names for each index.
    bool taken = false;
    {
      sql::Statement st(db, "select count(*) from sqlite_master where name = ?1");
      st.Bind(1, ix->Name);
      taken = st.Step() && st.Int64(0) > 0;
    }
    db.Exec(RecordCallIndexSql(*ix, "RecordCall", taken ? RecordCallIndexAltSuffix : ""));
  }
  tr.Commit();
}

void TdmRec::RunCreateTmpStat() {
  // Held over the whole script so that no other thread meets the gap between drop and create; Exec
  // locks the same recursive mutex again.
  std::lock_guard<std::recursive_mutex> g(Conn.mutex());
  for (const std::string& s : UniScript_CreateTmpStat) Conn.Exec(s);
}

namespace {
void LoadLookup(sql::Database& db, const char* sqlText, const char* column,
                std::unordered_map<std::string, std::string>& out) {
  out.clear();
  sql::Statement st(db, sqlText);
  int phoneCol = -1, nameCol = -1;
  for (int c = 0; c < st.ColumnCount(); ++c) {
    // Names are compared with exact case here, and the last column of a given name counts.
    if (st.ColumnName(c) == column) phoneCol = c;
    if (st.ColumnName(c) == "cname") nameCol = c;
  }
  if (phoneCol < 0 || nameCol < 0) throw sql::Error(SQLITE_ERROR, "Customer lacks a lookup column");
  while (st.Step()) out.try_emplace(st.Text(phoneCol), st.Text(nameCol));  // first row wins
}
}  // namespace

void TdmRec::RefreshLookups() {
  // Both maps are filled aside and swapped in together. A throwing query therefore leaves the old
  // names in place, and lookups wait only for the swap.
  std::unordered_map<std::string, std::string> p1, p2;
  LoadLookup(Conn, qryLkCustomerPhone1Sql, "cphone1", p1);
  LoadLookup(Conn, qryLkCustomerPhone2Sql, "cphone2", p2);
  std::lock_guard<std::mutex> g(lkMutex_);
  lkPhone1_.swap(p1);
  lkPhone2_.swap(p2);
}

std::string TdmRec::LookupPhone1(const std::string& number) const {
  std::lock_guard<std::mutex> g(lkMutex_);
  auto it = lkPhone1_.find(number);
  return it == lkPhone1_.end() ? std::string() : it->second;
}

std::string TdmRec::LookupPhone2(const std::string& number) const {
  std::lock_guard<std::mutex> g(lkMutex_);
  auto it = lkPhone2_.find(number);
  return it == lkPhone2_.end() ? std::string() : it->second;
}

void TdmRec::ResolveCustomerNames(const std::vector<std::string>& numbers, TNameMap& phone1, TNameMap& phone2) {
  phone1.clear();
  phone2.clear();
  std::lock_guard<std::recursive_mutex> g(Conn.mutex());
  for (int side = 0; side < 2; ++side) {
    const char* column = side == 0 ? "cphone1" : "cphone2";
    TNameMap& out = side == 0 ? phone1 : phone2;
    // At most 200 numbers a statement, well under the engine's marker limit.
    for (size_t at = 0; at < numbers.size(); at += 200) {
      const size_t n = std::min<size_t>(200, numbers.size() - at);
      std::string list;
      for (size_t i = 0; i < n; ++i) list += i ? ",?" : "?";
      // Table order decides between customers of the same number.
      sql::Statement st(Conn, std::string("select ") + column + ", cname from Customer where " + column +
                                  " in (" + list + ") and " + column + " <> '' order by rowid");
      for (size_t i = 0; i < n; ++i) st.Bind(static_cast<int>(i) + 1, numbers[at + i]);
      while (st.Step()) out.try_emplace(st.Text(0), st.IsNull(1) ? std::string() : st.Text(1));
    }
  }
}

TCustomerLookups TdmRec::PageLookups() {
  TCustomerLookups lk;
  lk.Resolve = [this](const std::vector<std::string>& numbers, TNameMap& p1, TNameMap& p2) {
    ResolveCustomerNames(numbers, p1, p2);
  };
  return lk;
}

// With a stored sequence of 7 the new key is 8. Reading the sequence does not reserve the number,
// so the caller must hold the connection's lock until the row is inserted.
void TdmRec::tbDeviceBeforePost(TDeviceRow& row) {
  if (row.nid) return;
  try {
    sql::Statement qryMisc(Conn, NewDeviceKeySql);
    if (!qryMisc.Step())
      row.nid = 1;
    else
      row.nid = qryMisc.Int64(0) + 1;
  } catch (const std::exception&) {
    row.nid.reset();
  }
}

namespace {
// The order is a contract: ReadRow reads these columns as 0 to 7 and PostDevice binds them as
// markers 1 to 8.
constexpr const char* DeviceColumns =
    "nid, cip_address, cweb_user, cweb_password, cftp_user, cftp_password, download_time, auto_download";

TDeviceRow ReadRow(const sql::Statement& st) {
  TDeviceRow r;
  r.nid = st.Int64(0);
  r.cip_address = st.Text(1);
  r.cweb_user = st.Text(2);
  // A NULL password reads as empty text, so only this flag tells it from a stored empty one.
  r.cweb_password_null = st.IsNull(3);
  r.cweb_password = st.Text(3);
  r.cftp_user = st.Text(4);
  r.cftp_password_null = st.IsNull(5);
  r.cftp_password = st.Text(5);
  r.download_time = st.Double(6);
  r.auto_download = st.Int(7);
  return r;
}

// Keeps NULL and empty text apart on the way back into the table.
void BindPassword(sql::Statement& st, int index, const std::string& protectedValue, bool isNull) {
  if (isNull)
    st.BindNull(index);
  else
    st.Bind(index, protectedValue);
}
}  // namespace

std::vector<TDeviceRow> TdmRec::LoadDevices() {
  std::vector<TDeviceRow> rows;
  sql::Statement st(Conn, std::string("select ") + DeviceColumns + " from RecDevices order by nid");
  while (st.Step()) rows.push_back(ReadRow(st));
  return rows;
}

std::optional<TDeviceRow> TdmRec::ReadDevice(int64_t nid) {
  sql::Statement st(Conn, std::string("select ") + DeviceColumns + " from RecDevices where nid = ?");
  st.Bind(1, nid);
  if (!st.Step()) return std::nullopt;
  return ReadRow(st);
}

void TdmRec::PostDevice(TDeviceRow& row) {
  std::lock_guard<std::recursive_mutex> g(Conn.mutex());
  const bool isNew = !row.nid.has_value();
  tbDeviceBeforePost(row);
  if (!row.nid) throw sql::Error(SQLITE_CONSTRAINT_NOTNULL, "RecDevices.nid: a device needs a key");
  // Protect first: a key failure must not leave a half-written row.
  std::string web = row.cweb_password_null ? std::string() : cred::ProtectIfPlain(row.cweb_password);
  std::string ftp = row.cftp_password_null ? std::string() : cred::ProtectIfPlain(row.cftp_password);
  // A new row is inserted under its new key, which never overwrites a device
  // that already holds it (the insert fails instead); a row that has its key is
  // updated by that key, or inserted when no row holds it.
  auto bindValues = [&](sql::Statement& st) {
    st.Bind(1, *row.nid);
    st.Bind(2, row.cip_address);
    st.Bind(3, row.cweb_user);
    BindPassword(st, 4, web, row.cweb_password_null);
    st.Bind(5, row.cftp_user);
    BindPassword(st, 6, ftp, row.cftp_password_null);
    st.Bind(7, row.download_time);
    st.Bind(8, static_cast<int64_t>(row.auto_download));
  };
  bool done = false;
  if (!isNew) {
    sql::Statement up(Conn,
                      "update RecDevices set cip_address = ?2, cweb_user = ?3, cweb_password = ?4, cftp_user = ?5, "
                      "cftp_password = ?6, download_time = ?7, auto_download = ?8 where nid = ?1");
    bindValues(up);
    up.Run();
    done = Conn.Changes() > 0;
  }
  if (!done) {
    sql::Statement ins(Conn, std::string("insert into RecDevices (") + DeviceColumns +
                                 ") values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    bindValues(ins);
    try {
      ins.Run();
    } catch (...) {
      if (isNew) row.nid.reset();
      throw;
    }
  }
  row.cweb_password = web;
  row.cftp_password = ftp;
}

void TdmRec::DeleteDevice(int64_t nid) {
  sql::Statement st(Conn, "delete from RecDevices where nid = ?");
  st.Bind(1, nid);
  // Deleting a key that does not exist changes nothing and raises no error.
  st.Run();
}

bool TdmRec::RevealPassword(const std::string& stored, std::string& password) {
  return cred::Reveal(stored, password);
}

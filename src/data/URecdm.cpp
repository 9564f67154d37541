/*
 * Runs the record database's connection and the work done on it: opening, the statistics table,
 * customer names and device rows. Names are answered from two maps in memory, which stay empty
 * until RefreshLookups has filled them. Those maps have a mutex of their own, so looking up a name
 * does not wait for a running statement. Device rows pass through key assignment and password
 * protection before they are written.
 */
#include "data/URecdm.h"

#include "common/UGlobals.h"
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
  try {
    Conn.Close();
    if (DataPath.empty()) return false;
    Conn.Open(DataPath + "record.db", /*create=*/false);
    // sqlite3_open_v2 is lazy: a file that is not a database only shows when
    // the first page is read. Read the schema now so such a file fails here.
    sql::Statement probe(Conn, "select count(*) from sqlite_master");
    probe.Step();
  } catch (const std::exception&) {
    // The probe is already destroyed when this handler runs, so no statement is left on the
    // connection being closed.
    Conn.Close();
    return false;
  }
  try {
    Conn.Exec("PRAGMA synchronous = OFF");
  } catch (const std::exception&) {
    // the engine's default then applies
  }
  return true;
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
  // Spans the key choice and the insert. Otherwise two threads could pick the same key, and the
  // upsert would let the second device overwrite the first.
  std::lock_guard<std::recursive_mutex> g(Conn.mutex());
  tbDeviceBeforePost(row);
  if (!row.nid) throw sql::Error(SQLITE_CONSTRAINT_NOTNULL, "RecDevices.nid: a device needs a key");
  // Protect first: a key failure must not leave a half-written row.
  std::string web = row.cweb_password_null ? std::string() : cred::ProtectIfPlain(row.cweb_password);
  std::string ftp = row.cftp_password_null ? std::string() : cred::ProtectIfPlain(row.cftp_password);
  // One statement serves new and existing devices: a key already in the table has its other
  // columns replaced.
  sql::Statement st(Conn, std::string("insert into RecDevices (") + DeviceColumns +
                              ") values (?, ?, ?, ?, ?, ?, ?, ?) on conflict(nid) do update set "
                              "cip_address = excluded.cip_address, cweb_user = excluded.cweb_user, "
                              "cweb_password = excluded.cweb_password, cftp_user = excluded.cftp_user, "
                              "cftp_password = excluded.cftp_password, download_time = excluded.download_time, "
                              "auto_download = excluded.auto_download");
  st.Bind(1, *row.nid);
  st.Bind(2, row.cip_address);
  st.Bind(3, row.cweb_user);
  BindPassword(st, 4, web, row.cweb_password_null);
  st.Bind(5, row.cftp_user);
  BindPassword(st, 6, ftp, row.cftp_password_null);
  st.Bind(7, row.download_time);
  st.Bind(8, static_cast<int64_t>(row.auto_download));
  st.Run();
  // The caller's row takes the stored forms only once the write has succeeded; a NULL password
  // comes back as empty text with its flag still set.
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

#include "downloads/URecDownloadDm.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "common/UGlobals.h"
#include "data/URecdm.h"

TdmRecDownload* dmRecDownload = nullptr;

const char* const RecordCallCreateSql = TdmRec::CreateRecordCallSql;

namespace {

// INSERT ... SELECT pairs columns by position, so both lists must keep the same order.
const char* const kRecordCallFill =
    "INSERT INTO RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime,"
    "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
    "select U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime,U32_RecordTime, "
    "U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp from tempMerge.RecordQuery;";

void RunOne(sql::Database& db, const char* text) { sql::Statement(db, text).Run(); }

// ATTACH with the path bound as a parameter. An absent file is refused here:
// ATTACH would otherwise create an empty database under that name.
void AttachFile(sql::Database& db, const std::string& path, const char* schema) {
  // With the error_code overload a failed lookup reads as false, so it too ends in sql::Error
  // instead of a filesystem exception.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw sql::Error(SQLITE_CANTOPEN, "file not found: " + path);
  sql::Statement st(db, std::string("ATTACH ?1 AS ") + schema);
  st.BindUtf8(1, path);
  st.Run();
}

void DetachQuietly(sql::Database& db, const char* schema) {
  try {
    RunOne(db, (std::string("DETACH ") + schema).c_str());
  } catch (const sql::Error&) {
    // not attached (the attach itself failed)
  }
}

void RollbackQuietly(sql::Database& db) {
  // SQLite ends the transaction itself on some errors, such as a full disk; autocommit is then on
  // again and a ROLLBACK would fail.
  if (db.handle() && !sqlite3_get_autocommit(db.handle())) {
    try {
      RunOne(db, "ROLLBACK");
    } catch (const sql::Error&) {
    }
  }
}

// Runs body between BEGIN and COMMIT with `path` attached as `schema`; rolls
// back on any error, and detaches after either.
template <typename Body>
void InAttachedTransaction(sql::Database& db, const std::string& path, const char* schema, Body body) {
  // The mutex is recursive, so this thread can take it again while it is held here.
  std::lock_guard<std::recursive_mutex> hold(db.mutex());
  AttachFile(db, path, schema);
  try {
    RunOne(db, "BEGIN");
    body();
    RunOne(db, "COMMIT");
  } catch (...) {
    // Rollback precedes detach, because SQLite cannot detach a file that an open transaction is
    // using.
    RollbackQuietly(db);
    DetachQuietly(db, schema);
    throw;
  }
  DetachQuietly(db, schema);
}

}  // namespace

// A journal, WAL or WAL index beside a device file that was just downloaded
// belongs to an earlier copy under the same name (a synchronisation killed
// during its merge leaves one): SQLite would roll it back into the new file.
void RemoveStaleSideFiles(const std::string& path) {
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    std::error_code ec;
    const std::filesystem::path side(path + suffix);
    if (!std::filesystem::exists(side, ec)) continue;
    if (!std::filesystem::remove(side, ec) || ec)
      throw sql::Error(SQLITE_CANTOPEN, "cannot remove " + side.string() + ": " + ec.message());
  }
}

namespace {

std::string Quoted(std::string_view name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// The columns of a table, in their order, as stored (UTF-8, as statements take them).
std::vector<std::string> TableColumns(sql::Database& db, std::string_view schema, std::string_view table) {
  std::vector<std::string> cols;
  sql::Statement st(db, "select name from pragma_table_info(?1, ?2) order by cid");
  st.BindUtf8(1, table);
  st.BindUtf8(2, schema);
  while (st.Step()) cols.push_back(st.TextUtf8(0));
  return cols;
}

bool TableExists(sql::Database& db, std::string_view name) {
  sql::Statement st(db, "select count(*) from sqlite_master where type = 'table' and name = ?1");
  st.Bind(1, name);
  return st.Step() && st.Int64(0) > 0;
}

bool NameTaken(sql::Database& db, std::string_view name) {
  sql::Statement st(db, "select count(*) from sqlite_master where name = ?1");
  st.Bind(1, name);
  return st.Step() && st.Int64(0) > 0;
}

constexpr const char* kSideTable = "RecordCall_sync";
constexpr const char* kOldTable = "RecordCall_old";
constexpr int64_t kFillChunk = 50000;

const char* const kFillColumns =
    "U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime,U32_RecordTime, U8_StartMode, "
    "U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp";

std::string CreateSql(std::string_view table) {
  std::string s = RecordCallCreateSql;
  const std::string from = "\"RecordCall\"";
  s.replace(s.find(from), from.size(), Quoted(table));
  return s;
}

void InTransaction(sql::Database& db, const std::function<void()>& body) {
  sql::Transaction tr(db, "BEGIN IMMEDIATE");
  body();
  tr.Commit();
}

// Fills `table` from tempMerge.RecordQuery in the order of its rows, a slice of
// rows a transaction, so that the other connection's writes get their turn
// between slices. A table without row ids is copied in one transaction.
void FillSideTable(sql::Database& db, std::string_view table, const TRebuildHook& hook) {
  const std::string insert = "INSERT INTO " + Quoted(table) + "(" + kFillColumns + ") select " + kFillColumns +
                             " from tempMerge.RecordQuery";
  std::optional<int64_t> lo;
  try {
    sql::Statement first(db, "select min(rowid) from tempMerge.RecordQuery");
    if (first.Step() && !first.IsNull(0)) lo = first.Int64(0);
  } catch (const sql::Error&) {
    InTransaction(db, [&] {
      sql::Statement(db, insert).Run();
      if (hook) hook("fill");
    });
    return;
  }
  sql::Statement next(db, "select min(rowid) from tempMerge.RecordQuery where rowid > ?1");
  while (lo) {
    const int64_t hi = *lo > INT64_MAX - kFillChunk ? INT64_MAX : *lo + kFillChunk - 1;
    InTransaction(db, [&] {
      sql::Statement st(db, insert + " where rowid >= ?1 and rowid <= ?2 order by rowid");
      st.Bind(1, *lo).Bind(2, hi);
      st.Run();
      if (hook) hook("fill");
    });
    lo.reset();
    if (hi == INT64_MAX) break;
    next.Reset();
    next.Bind(1, hi);
    if (next.Step() && !next.IsNull(0)) lo = next.Int64(0);
  }
}

void DropQuietly(sql::Database& db, std::string_view table) {
  try {
    db.Exec("DROP TABLE IF EXISTS " + Quoted(table));
  } catch (const sql::Error&) {
  }
}

// The one-connection rebuild, for a database without a file (nothing else can
// reach it while it runs).
void RebuildInPlace(sql::Database& conn, const std::string& historyPath) {
  InAttachedTransaction(conn, historyPath, "tempMerge", [&] {
    RunOne(conn, "Drop TABLE if EXISTS RecordCall");
    RunOne(conn, RecordCallCreateSql);
    RunOne(conn, kRecordCallFill);
    for (const TdmRec::TRecordCallIndex& ix : TdmRec::RecordCallIndexes())
      conn.Exec(TdmRec::RecordCallIndexSql(ix, "RecordCall", ""));
  });
}

}  // namespace

TdmRecDownload::TdmRecDownload(QObject* owner) : QObject(owner) {
  setObjectName("dmRecDownload");
  DataModuleCreate();
}

TdmRecDownload::~TdmRecDownload() = default;

void TdmRecDownload::DataModuleCreate() {
  try {
    ConnRecD.Close();
    ConnRecDDatabase = DataPath + HistoryDbName;
  } catch (...) {
  }
}

void TdmRecDownload::Connect() {
  RemoveStaleSideFiles(ConnRecDDatabase);
  ConnRecD.Open(ConnRecDDatabase, false);
}

void TdmRecDownload::MergeTodayRecords(const std::string& todayPath) {
  RemoveStaleSideFiles(todayPath);
  std::lock_guard<std::recursive_mutex> hold(ConnRecD.mutex());
  // Columns are copied by name: the current day's file may list them in
  // another order. One that it lacks fails the merge (prepare fails).
  const std::vector<std::string> cols = TableColumns(ConnRecD, "main", "RecordQuery");
  if (cols.empty()) throw sql::Error(SQLITE_ERROR, "no table RecordQuery in the history file");
  std::string list;
  for (const std::string& c : cols) list += (list.empty() ? "" : ", ") + Quoted(c);
  InAttachedTransaction(ConnRecD, todayPath, "toMerge", [&] {
    const std::vector<std::string> theirs = TableColumns(ConnRecD, "toMerge", "RecordQuery");
    for (const std::string& c : cols)
      if (std::find(theirs.begin(), theirs.end(), c) == theirs.end())
        throw sql::Error(SQLITE_ERROR, "the current day's RecordQuery lacks the column " + c);
    // The same columns in the same order: "select *" copies the same values, and lets the
    // engine copy the rows as they are stored.
    const std::string sqlText = theirs == cols
                                    ? std::string("insert into RecordQuery select * from toMerge.RecordQuery")
                                    : "insert into RecordQuery (" + list + ") select " + list + " from toMerge.RecordQuery";
    RunOne(ConnRecD, sqlText.c_str());
  });
}

void RebuildRecordCall(sql::Database& conn, const std::string& historyPath, const TRebuildHook& hook) {
  const char* file = conn.handle() ? sqlite3_db_filename(conn.handle(), "main") : nullptr;
  if (!file || !*file) {
    RebuildInPlace(conn, historyPath);
    return;
  }
  // Its own connection: the user interface's statements on conn go on reading
  // the old table (WAL readers never wait for this writer) until the short
  // transaction at the end puts the new table in its place.
  sql::Database side;
  side.Open(file);
  TdmRec::UseSafeSync(side);
  side.Exec("PRAGMA cache_size = -65536");
  DropQuietly(side, kSideTable);  // left by a synchronisation that was killed
  DropQuietly(side, kOldTable);
  AttachFile(side, historyPath, "tempMerge");
  try {
    InTransaction(side, [&] { side.Exec(CreateSql(kSideTable)); });
    FillSideTable(side, kSideTable, hook);
    // The live table's indexes keep their names until it is gone: the new
    // table's take the other name of each.
    for (const TdmRec::TRecordCallIndex& ix : TdmRec::RecordCallIndexes()) {
      const bool baseTaken = NameTaken(side, ix.Name);
      InTransaction(side, [&] {
        side.Exec(TdmRec::RecordCallIndexSql(ix, kSideTable, baseTaken ? TdmRec::RecordCallIndexAltSuffix : ""));
        if (hook) hook("index");
      });
    }
    InTransaction(side, [&] {
      if (TableExists(side, "RecordCall"))
        side.Exec(std::string("ALTER TABLE \"RecordCall\" RENAME TO ") + Quoted(kOldTable));
      side.Exec(std::string("ALTER TABLE ") + Quoted(kSideTable) + " RENAME TO \"RecordCall\"");
      if (hook) hook("swap");
    });
  } catch (...) {
    RollbackQuietly(side);
    DropQuietly(side, kSideTable);
    DetachQuietly(side, "tempMerge");
    throw;
  }
  DetachQuietly(side, "tempMerge");
  // The old rows are no longer reachable; a failure here leaves them for the
  // next synchronisation to drop.
  DropQuietly(side, kOldTable);
}

/*
 * Moves call records between SQLite files by attaching a second file to an open connection and
 * copying rows with INSERT ... SELECT. MergeTodayRecords and RebuildRecordCall both pass their
 * statements to InAttachedTransaction, which handles locking, attaching, commit or rollback, and
 * detaching. ConnRecD needs its path from DataModuleCreate and then a Connect before a merge.
 */
#include "downloads/URecDownloadDm.h"

#include <filesystem>
#include <mutex>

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

void TdmRecDownload::Connect() { ConnRecD.Open(ConnRecDDatabase, false); }

void TdmRecDownload::MergeTodayRecords(const std::string& todayPath) {
  InAttachedTransaction(ConnRecD, todayPath, "toMerge", [&] {
    // "select *" also matches by position, so both RecordQuery tables need the same column layout.
    // One violated constraint, such as a repeated unique key, undoes the entire merge.
    RunOne(ConnRecD, "insert into RecordQuery select * from toMerge.RecordQuery");
  });
}

void RebuildRecordCall(sql::Database& conn, const std::string& historyPath) {
  // Dropping a table is transactional in SQLite, so a failed fill brings the old table back.
  InAttachedTransaction(conn, historyPath, "tempMerge", [&] {
    RunOne(conn, "Drop TABLE if EXISTS RecordCall");
    RunOne(conn, RecordCallCreateSql);
    RunOne(conn, kRecordCallFill);
  });
}

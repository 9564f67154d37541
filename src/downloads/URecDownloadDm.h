#pragma once
// Data module of the record-database synchronisation: the connection ConnRecD
// to the downloaded history file "SqlHistoryDB.db", the merge of the current
// day's file into it, and the rebuild of the local RecordCall from it.
#include <QObject>
#include <string>

#include "data/Sqlite.h"

// Names of the device's record databases, on the device and in DataPath.
inline constexpr const char* HistoryDbName = "SqlHistoryDB.db";
inline constexpr const char* TodayDbName = "SqlRecordDB.db";

class TdmRecDownload : public QObject {
  Q_OBJECT

 public:
  explicit TdmRecDownload(QObject* owner = nullptr);
  ~TdmRecDownload() override;

  // Disconnects ConnRecD and points it at DataPath + "SqlHistoryDB.db";
  // errors are ignored.
  void DataModuleCreate();

  // Connection to the history file; used only by the synchronisation thread.
  sql::Database ConnRecD;
  // The file ConnRecD opens on Connect (UTF-8 path).
  std::string ConnRecDDatabase;

  void Disconnect() { ConnRecD.Close(); }
  // Opens ConnRecDDatabase (an existing file only). Throws sql::Error.
  void Connect();

  // Appends every row of RecordQuery in the file todayPath to the history
  // file's RecordQuery (all columns, keys included), in one transaction.
  // ConnRecD must be connected. On failure nothing is appended, the file is
  // detached again, and sql::Error is thrown.
  void MergeTodayRecords(const std::string& todayPath);
};

extern TdmRecDownload* dmRecDownload;

// Re-creates RecordCall on `conn` (the local record.db) from the RecordQuery
// of the history file at historyPath: one transaction that drops, creates and
// fills the table, so that a failure leaves RecordCall as it was. The history
// file is attached as tempMerge and detached again after commit or rollback.
// The connection's lock is held throughout, so no other thread's statement
// runs inside. Throws sql::Error.
void RebuildRecordCall(sql::Database& conn, const std::string& historyPath);

// The statement that creates RecordCall.
extern const char* const RecordCallCreateSql;

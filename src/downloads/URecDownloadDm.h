#pragma once
// Data module of the record-database synchronisation: the connection ConnRecD
// to the downloaded history file "SqlHistoryDB.db", the merge of the current
// day's file into it, and the rebuild of the local RecordCall from it.
#include <QObject>
#include <functional>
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
  // Opens ConnRecDDatabase (an existing file only), a file just downloaded:
  // a journal or WAL left beside it by an earlier copy is removed first.
  // Throws sql::Error.
  void Connect();

  // Appends every row of RecordQuery in the file todayPath to the history
  // file's RecordQuery (every column of the history's table, keys included,
  // each copied by its name), in one transaction. ConnRecD must be connected.
  // A journal left beside todayPath is removed first. On failure (also when
  // the current day's table lacks one of the columns) nothing is appended,
  // the file is detached again, and sql::Error is thrown.
  void MergeTodayRecords(const std::string& todayPath);
};

extern TdmRecDownload* dmRecDownload;

// Re-creates RecordCall of the local record.db that `conn` has open from the
// RecordQuery of the history file at historyPath, with its indexes. The new
// table is built beside the old one on a connection of its own, in slices,
// and put in the old one's place by one short transaction; until then every
// statement on `conn` reads the old table, and a failure leaves it as it was.
// The history file is attached as tempMerge and detached again in any case.
// (A database without a file is rebuilt in one transaction on `conn`.)
// Throws sql::Error. The hook, when given, runs inside each of the rebuild's
// write transactions on its connection ("fill", "index", "swap"; before the
// commit), for tests and benchmarks that act while one is open.
using TRebuildHook = std::function<void(const char* stage)>;
void RebuildRecordCall(sql::Database& conn, const std::string& historyPath, const TRebuildHook& hook = {});

// Removes path-journal, path-wal and path-shm when present. Throws sql::Error
// when one cannot be removed.
void RemoveStaleSideFiles(const std::string& path);

// The statement that creates RecordCall.
extern const char* const RecordCallCreateSql;

#pragma once
// Builders of the device's record database files ("SqlHistoryDB.db",
// "SqlRecordDB.db") and of a local record.db for tests and benchmarks.
// Texts are UTF-8, as the files store them.
#include <cstdint>
#include <string>
#include <vector>

struct DeviceRecord {
  int64_t id = 0;  // I32_Id
  int channel = 1;
  std::string calling;
  std::string called;
  int64_t start = 0;
  int recordTime = 0;
  int startMode = 0;
  int stopMode = 0;
  int callType = 2;
  std::string fileName;
  int level = 1;
  std::string text;
};

// `count` records numbered firstId.. with distinct numbers, times and file names.
std::vector<DeviceRecord> MakeDeviceRecords(int64_t firstId, int count);

// Writes a device file at path (replacing it) holding the table RecordQuery
// (I32_Id, the ten record columns, I8_Text) with rows, plus another table of the
// device's that the system ignores.
void WriteDeviceDb(const std::string& path, const std::vector<DeviceRecord>& rows);
// The same for `count` generated records from firstId, in one transaction (for big files).
void WriteDeviceDbGenerated(const std::string& path, int64_t firstId, int64_t count);

// A file that is not an SQLite database (the 16-byte header is wrong).
void WriteCorruptFile(const std::string& path, size_t bytes = 8192);

// A local record.db with RecordCall (the program's definition), RecDevices,
// Customer and CustomerType, and `localRows` RecordCall rows with text and option set.
void WriteLocalRecordDb(const std::string& path, int localRows);

// RecordCall rows of a local database, ordered by I32_Id.
struct LocalCallRow {
  int64_t id;
  int channel;
  std::string calling;
  int64_t start;
  std::string fileName;
  bool textIsNull;
  int option;
};
std::vector<LocalCallRow> ReadRecordCall(const std::string& path);

// Runs one statement on the file at path (test set-up).
void ExecOn(const std::string& path, const std::string& sqlText);

#include "support/DeviceDbFixture.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// Owns the connection and closes it at the end of the scope. A file that does not exist is
// created, also when the caller only means to read.
struct Db {
  sqlite3* h = nullptr;
  explicit Db(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &h, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      throw std::runtime_error("open " + path + ": " + sqlite3_errmsg(h));
  }
  ~Db() { sqlite3_close(h); }
  void Exec(const std::string& s) {
    char* err = nullptr;
    if (sqlite3_exec(h, s.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // The message belongs to SQLite and must be released with sqlite3_free, so it is copied
      // first.
      std::string m = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(m + " in: " + s);
    }
  }
};

// Declare it after its Db. Locals are destroyed in reverse order, and sqlite3_close refuses to
// close a connection that still has an unfinalized statement.
struct Stmt {
  sqlite3_stmt* s = nullptr;
  Stmt(Db& db, const char* text) {
    if (sqlite3_prepare_v2(db.h, text, -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db.h));
  }
  ~Stmt() { sqlite3_finalize(s); }
};

const char* const kRecordQuery =
    "CREATE TABLE RecordQuery (I32_Id INTEGER PRIMARY KEY, U16_ChannelID SMALLINT, "
    "I8_CallingNumber CHAR(32), I8_CalledNumber CHAR(64), I64_StartingTime INTEGER, "
    "U32_RecordTime INTEGER, U8_StartMode TINYINT, U8_StopMode TINYINT, U8_CallType TINYINT, "
    "I8_FileName CHAR(128), U8_LevelSetUp TINYINT, I8_Text TEXT)";

// No columns are named, so the values go in by the order of kRecordQuery. A column added there
// needs a parameter here and a bind in BindRecord.
const char* const kInsert =
    "INSERT INTO RecordQuery VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";

void BindRecord(sqlite3_stmt* s, const DeviceRecord& r) {
  auto text = [&](int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the text. The copy is needed because
    // WriteDeviceDbGenerated passes a temporary record that is gone before the statement is
    // stepped.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  };
  sqlite3_bind_int64(s, 1, r.id);
  sqlite3_bind_int(s, 2, r.channel);
  text(3, r.calling);
  text(4, r.called);
  sqlite3_bind_int64(s, 5, r.start);
  sqlite3_bind_int(s, 6, r.recordTime);
  sqlite3_bind_int(s, 7, r.startMode);
  sqlite3_bind_int(s, 8, r.stopMode);
  sqlite3_bind_int(s, 9, r.callType);
  text(10, r.fileName);
  sqlite3_bind_int(s, 11, r.level);
  text(12, r.text);
}

// For id 20 this gives channel 5, calling number 13800001020, called number 8100020, start
// 1625098340, length 20, call type 0, level 3 and file 5_1625098340_0.wav. The calling number
// repeats after 9000 ids; the called number and the start differ for every id.
DeviceRecord Generated(int64_t id) {
  DeviceRecord r;
  r.id = id;
  r.channel = static_cast<int>(id % 16) + 1;
  r.calling = "1380000" + std::to_string(1000 + id % 9000);
  r.called = "8" + std::to_string(100000 + id);
  r.start = 1625097600 + id * 37;
  r.recordTime = static_cast<int>(id % 600);
  r.startMode = 1;
  r.stopMode = 2;
  r.callType = static_cast<int>(id % 4);
  r.fileName = std::to_string(r.channel) + "_" + std::to_string(r.start) + "_0.wav";
  r.level = 1 + static_cast<int>(id % 3);
  r.text = "device text";
  return r;
}

void CreateDeviceFile(Db& db) {
  db.Exec(kRecordQuery);
  db.Exec("CREATE TABLE DeviceInfo (k TEXT, v TEXT)");
  db.Exec("INSERT INTO DeviceInfo VALUES ('model', 'fixture')");
}

}  // namespace

std::vector<DeviceRecord> MakeDeviceRecords(int64_t firstId, int count) {
  std::vector<DeviceRecord> v;
  for (int i = 0; i < count; ++i) v.push_back(Generated(firstId + i));
  return v;
}

void WriteDeviceDb(const std::string& path, const std::vector<DeviceRecord>& rows) {
  // A missing file is no error here. A file left from an earlier run would make CREATE TABLE fail.
  std::filesystem::remove(path);
  Db db(path);
  CreateDeviceFile(db);
  // Without the transaction SQLite would commit, and sync to disk, after each row.
  db.Exec("BEGIN");
  Stmt st(db, kInsert);
  for (const auto& r : rows) {
    BindRecord(st.s, r);
    if (sqlite3_step(st.s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.h));
    // A statement that has been stepped takes new values only after a reset.
    sqlite3_reset(st.s);
  }
  db.Exec("COMMIT");
}

void WriteDeviceDbGenerated(const std::string& path, int64_t firstId, int64_t count) {
  std::filesystem::remove(path);
  Db db(path);
  // Both settings must come before BEGIN, as they cannot be switched inside a transaction. They
  // trade crash protection and rollback for speed, which suits a file that can simply be generated
  // again.
  db.Exec("PRAGMA synchronous = OFF");
  db.Exec("PRAGMA journal_mode = OFF");
  CreateDeviceFile(db);
  db.Exec("BEGIN");
  Stmt st(db, kInsert);
  for (int64_t i = 0; i < count; ++i) {
    BindRecord(st.s, Generated(firstId + i));
    if (sqlite3_step(st.s) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.h));
    sqlite3_reset(st.s);
  }
  db.Exec("COMMIT");
}

void WriteCorruptFile(const std::string& path, size_t bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  std::string junk(bytes, '\0');
  // The bytes start 7, 138, 13, which cannot be read as SQLite's header text. Keep the size above
  // 0, since SQLite accepts an empty file as a new database.
  for (size_t i = 0; i < bytes; ++i) junk[i] = static_cast<char>((i * 131 + 7) & 0xff);
  f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

void WriteLocalRecordDb(const std::string& path, int localRows) {
  std::filesystem::remove(path);
  Db db(path);
  db.Exec(
      "CREATE TABLE \"RecordCall\" (\"I32_Id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
      "\"U16_ChannelID\" SMALLINT NOT NULL, \"I8_CallingNumber\" CHAR(16) NOT NULL, "
      "\"I8_CalledNumber\" CHAR(32) NOT NULL, \"I64_StartingTime\" LONG NOT NULL, "
      "\"U32_RecordTime\" INT NOT NULL, \"U8_StartMode\" TINYINT NOT NULL, "
      "\"U8_StopMode\" TINYINT NOT NULL, \"U8_CallType\" TINYINT NOT NULL, "
      "\"I8_FileName\" CHAR(64) NOT NULL, \"U8_LevelSetUp\" TINYINT NOT NULL, \"I8_Text\" TEXT, "
      "\"option\" TINYINT NOT NULL DEFAULT 0)");
  db.Exec(
      "CREATE TABLE RecDevices (nid INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, cip_address VARCHAR(256), "
      "cweb_user VARCHAR(64), cweb_password VARCHAR(64), cftp_user VARCHAR(64), cftp_password VARCHAR(64), "
      "download_time DOUBLE, auto_download SMALLINT)");
  db.Exec(
      "CREATE TABLE Customer (ID INTEGER PRIMARY KEY AUTOINCREMENT, cname VARCHAR(50), Sex INTEGER, "
      "company VARCHAR(100), cQQ VARCHAR(50), csid VARCHAR(50), cphone1 VARCHAR(50), cphone2 VARCHAR(50), "
      "cremark VARCHAR(255), create_time VARCHAR(20), modify_time VARCHAR(20), customer_type INTEGER, "
      "caddr VARCHAR(100))");
  db.Exec("CREATE TABLE CustomerType (ID INTEGER PRIMARY KEY AUTOINCREMENT, ctypename VARCHAR(50), "
          "clevel VARCHAR(255), parent_id INTEGER, seq INTEGER, create_time VARCHAR(19), modify_time VARCHAR(19))");
  for (int i = 0; i < localRows; ++i) {
    db.Exec(
        "INSERT INTO RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
        "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp, I8_Text, option) "
        "VALUES (9, 'local" + std::to_string(i) + "', '100', " + std::to_string(1600000000 + i) +
        ", 10, 1, 1, 2, 'local_" + std::to_string(i) + ".wav', 1, 'local note', 1)");
  }
}

// The query itself tests I8_Text for NULL, which keeps a missing text apart from an empty one.
std::vector<LocalCallRow> ReadRecordCall(const std::string& path) {
  Db db(path);
  Stmt st(db,
          "SELECT I32_Id, U16_ChannelID, I8_CallingNumber, I64_StartingTime, I8_FileName, "
          "I8_Text IS NULL, option FROM RecordCall ORDER BY I32_Id");
  std::vector<LocalCallRow> v;
  while (sqlite3_step(st.s) == SQLITE_ROW) {
    // Turns NULL into an empty string and copies the text, because SQLite's pointer is valid only
    // until the next step.
    auto txt = [&](int c) {
      const unsigned char* t = sqlite3_column_text(st.s, c);
      return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
    };
    v.push_back({sqlite3_column_int64(st.s, 0), sqlite3_column_int(st.s, 1), txt(2),
                 sqlite3_column_int64(st.s, 3), txt(4), sqlite3_column_int(st.s, 5) != 0,
                 sqlite3_column_int(st.s, 6)});
  }
  return v;
}

void ExecOn(const std::string& path, const std::string& sqlText) {
  Db db(path);
  db.Exec(sqlText);
}

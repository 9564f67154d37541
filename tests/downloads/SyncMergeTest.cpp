// Merge of the current day's device file into the history file, and the
// rebuild of RecordCall from it, on real SQLite files.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "data/URecdm.h"
#include "downloads/URecDownloadDm.h"
#include "support/DeviceDbFixture.h"

namespace {

// Checks the two database steps of a synchronisation: MergeTodayRecords appends the day's rows to
// the history file, and RebuildRecordCall replaces the local RecordCall with the rows of that
// file. The fixture only prepares paths and a local database with one record; each test writes the
// device files itself, so it can also spoil or omit them. Counts of rows and of attached
// databases, taken before and after a call, show whether a failure left anything behind. After
// failures the same connection must still accept a good file.
int64_t Count(sql::Database& db, const std::string& sqlText) {
  sql::Statement st(db, sqlText);
  // A count query yields a row even for an empty table, so -1 cannot be mistaken for a count.
  return st.Step() ? st.Int64(0) : -1;
}

int AttachedCount(sql::Database& db) {
  sql::Statement st(db, "PRAGMA database_list");
  int n = 0;
  while (st.Step()) ++n;
  return n;  // main (+ temp when used) + attached
}

class SyncMerge : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // A folder name with a quote and a blank: the paths reach SQL only as bound values.
    dir = tmp.path().toStdString() + "/it's data/";
    std::filesystem::create_directories(dir);
    history = dir + HistoryDbName;
    today = dir + TodayDbName;
    local = dir + "record.db";
    WriteLocalRecordDb(local, 1);
  }
  QTemporaryDir tmp;
  std::string dir, history, today, local;
};

TEST_F(SyncMerge, MergeAndRebuildGiveExactlyTheDeviceRowsInFileOrder) {
  auto hist = MakeDeviceRecords(1, 3);
  // Records 1 to 3 go to the history and 4 to 5 to the day, so no key collides and the merge gives
  // 5 rows.
  auto day = MakeDeviceRecords(4, 2);
  // File order differs from start-time order: rows keep the file's order.
  std::swap(hist[0].start, hist[2].start);
  WriteDeviceDb(history, hist);
  WriteDeviceDb(today, day);

  TdmRecDownload dm;
  // The path has to be set before Connect, which opens it.
  dm.ConnRecDDatabase = history;
  dm.Connect();
  dm.MergeTodayRecords(today);
  EXPECT_EQ(Count(dm.ConnRecD, "select count(*) from RecordQuery"), 5);

  sql::Database conn;
  conn.Open(local);
  int before = AttachedCount(conn);
  RebuildRecordCall(conn, history);
  EXPECT_EQ(AttachedCount(conn), before);
  // Closed first, since ReadRecordCall is given the path and not this connection.
  conn.Close();

  auto rows = ReadRecordCall(local);
  ASSERT_EQ(rows.size(), 5u);
  // Expected order is history, then day. After the swap above, sorting by start time would put
  // another row first.
  std::vector<DeviceRecord> all = hist;
  all.insert(all.end(), day.begin(), day.end());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    // Ids run from 1 without gaps, in the order of the rows.
    EXPECT_EQ(rows[i].id, static_cast<int64_t>(i + 1));
    EXPECT_EQ(rows[i].start, all[i].start);
    EXPECT_EQ(rows[i].fileName, all[i].fileName);
    EXPECT_EQ(rows[i].channel, all[i].channel);
    EXPECT_TRUE(rows[i].textIsNull);
    EXPECT_EQ(rows[i].option, 0);
  }
}

TEST_F(SyncMerge, RebuiltTableHasTheProgramsDefinition) {
  WriteDeviceDb(history, MakeDeviceRecords(1, 1));
  sql::Database conn;
  conn.Open(local);
  RebuildRecordCall(conn, history);
  sql::Statement st(conn, "select sql from sqlite_master where name = 'RecordCall'");
  ASSERT_TRUE(st.Step());
  // Compares the stored CREATE text itself, which covers column names, types and constraints at
  // once.
  EXPECT_EQ(st.TextUtf8(0), RecordCallCreateSql);
}

// A failed rebuild leaves RecordCall exactly as it was, detaches the file, and
// the next rebuild on the same connection succeeds.
TEST_F(SyncMerge, FailedRebuildKeepsRecordCallAndNextRebuildWorks) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  };
  // The cases share one path, and each replaces what the one before left there. They fail at
  // different depths, from a file that cannot be read to rows that cannot be inserted.
  const Case cases[] = {
      {"corrupt file", [](const std::string& p) { WriteCorruptFile(p); }},
      {"no RecordQuery", [](const std::string& p) {
         WriteDeviceDb(p, {});
         ExecOn(p, "DROP TABLE RecordQuery");
       }},
      {"RecordQuery lacks a column", [](const std::string& p) {
         WriteDeviceDb(p, MakeDeviceRecords(1, 2));
         ExecOn(p, "ALTER TABLE RecordQuery DROP COLUMN U8_LevelSetUp");
       }},
      {"NULL in a required column", [](const std::string& p) {
         WriteDeviceDb(p, MakeDeviceRecords(1, 2));
         // Row 1 is valid and row 2 is not, so the copy can fail after it has begun and has to be
         // undone.
         ExecOn(p, "UPDATE RecordQuery SET I8_FileName = NULL WHERE I32_Id = 2");
       }},
      {"file missing", [](const std::string& p) { std::filesystem::remove(p); }},
  };
  sql::Database conn;
  conn.Open(local);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(history);
    // SQLite by default creates a database that does not exist, so the missing file must still be
    // missing after the attempt.
    bool existed = std::filesystem::exists(history);
    int before = AttachedCount(conn);
    EXPECT_THROW(RebuildRecordCall(conn, history), sql::Error);
    EXPECT_EQ(AttachedCount(conn), before);
    // Nonzero autocommit means that no transaction is open; one left behind would get in the way
    // of the next rebuild.
    EXPECT_TRUE(sqlite3_get_autocommit(conn.handle()));
    EXPECT_EQ(std::filesystem::exists(history), existed);  // nothing created
    // This is the record the fixture put in. The total below rules out device rows beside it.
    EXPECT_EQ(Count(conn, "select count(*) from RecordCall where I8_CallingNumber = 'local0' and option = 1"), 1);
    EXPECT_EQ(Count(conn, "select count(*) from RecordCall"), 1);
  }
  WriteDeviceDb(history, MakeDeviceRecords(1, 4));
  RebuildRecordCall(conn, history);
  EXPECT_EQ(Count(conn, "select count(*) from RecordCall"), 4);
  // With 4 rows, a highest id of 4 shows that numbering starts again at 1 and does not go on from
  // the old table.
  EXPECT_EQ(Count(conn, "select max(I32_Id) from RecordCall"), 4);
}

TEST_F(SyncMerge, FailedMergeAppendsNothingAndDetaches) {
  WriteDeviceDb(history, MakeDeviceRecords(1, 3));
  TdmRecDownload dm;
  dm.ConnRecDDatabase = history;
  dm.Connect();
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
  };
  // In the last case the day holds records 3 and 4. Only 3 collides, but 4 must not stay either,
  // so the count remains 3.
  const Case cases[] = {
      {"corrupt file", [](const std::string& p) { WriteCorruptFile(p); }},
      {"file missing", [](const std::string& p) { std::filesystem::remove(p); }},
      // A key already in the history file: the whole append is undone.
      {"duplicate key", [](const std::string& p) { WriteDeviceDb(p, MakeDeviceRecords(3, 2)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make(today);
    int before = AttachedCount(dm.ConnRecD);
    EXPECT_THROW(dm.MergeTodayRecords(today), sql::Error);
    EXPECT_EQ(AttachedCount(dm.ConnRecD), before);
    EXPECT_EQ(Count(dm.ConnRecD, "select count(*) from RecordQuery"), 3);
  }
  WriteDeviceDb(today, MakeDeviceRecords(4, 2));
  // The connection that went through the failures is used again: 3 + 2 rows.
  dm.MergeTodayRecords(today);
  EXPECT_EQ(Count(dm.ConnRecD, "select count(*) from RecordQuery"), 5);
}

TEST_F(SyncMerge, OpeningAMissingHistoryFileCreatesNothing) {
  TdmRecDownload dm;
  dm.ConnRecDDatabase = history;
  // Connect has to throw here instead of letting SQLite create an empty history.
  EXPECT_THROW(dm.Connect(), sql::Error);
  EXPECT_FALSE(std::filesystem::exists(history));
}

std::vector<std::string> IndexNames(sql::Database& db) {
  std::vector<std::string> names;
  sql::Statement st(db, "select name from sqlite_master where type = 'index' and tbl_name = 'RecordCall' order by name");
  while (st.Step()) names.push_back(st.Text(0));
  return names;
}

// Every rebuild leaves RecordCall with its definition, its indexes (under one of their two
// names), numbering from 1 with the sequence following, and nothing of its own beside it.
TEST_F(SyncMerge, RebuiltTableKeepsItsIndexesRebuildAfterRebuild) {
  sql::Database conn;
  conn.Open(local);
  conn.Exec("PRAGMA journal_mode = WAL");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    WriteDeviceDb(history, MakeDeviceRecords(1, 5 + round));
    RebuildRecordCall(conn, history);
    EXPECT_TRUE(TdmRec::MissingRecordCallIndexes(conn, "RecordCall").empty()) << IndexNames(conn).size();
    EXPECT_EQ(IndexNames(conn).size(), TdmRec::RecordCallIndexes().size());
    sql::Statement def(conn, "select sql from sqlite_master where name = 'RecordCall'");
    ASSERT_TRUE(def.Step());
    EXPECT_EQ(def.TextUtf8(0), RecordCallCreateSql);
    EXPECT_EQ(Count(conn, "select count(*) from sqlite_master where type = 'table' and name like 'RecordCall_%'"), 0);
    EXPECT_EQ(Count(conn, "select max(I32_Id) from RecordCall"), 5 + round);
    EXPECT_EQ(Count(conn, "select seq from sqlite_sequence where name = 'RecordCall'"), 5 + round);
    EXPECT_EQ(Count(conn, "select count(*) from sqlite_sequence where name like 'RecordCall_%'"), 0);
  }
  // A live insert after the rebuild continues the numbering.
  conn.Exec("INSERT INTO RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
            "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
            "VALUES (1, '8001', '139', 1700000000, 5, 0, 0, 2, 'x.wav', 1)");
  EXPECT_EQ(conn.LastInsertRowId(), 8);
}

// While the rebuild holds one of its write transactions open, a statement of the user
// interface on its own connection completes and reads the old table; after the swap it
// reads the new one. Each stage waits for the statement (events, not timers).
TEST_F(SyncMerge, UserInterfaceStatementCompletesWhileTheRebuildRuns) {
  WriteDeviceDb(history, MakeDeviceRecords(1, 7));
  sql::Database ui;
  ui.Open(local);
  ui.Exec("PRAGMA journal_mode = WAL");
  std::mutex m;
  std::condition_variable cv;
  std::string stage;       // set by the rebuild, cleared by the test
  bool answered = false;   // set by the test
  std::vector<std::string> stages;
  bool timedOut = false;
  std::thread sync([&] {
    RebuildRecordCall(ui, history, [&](const char* s) {
      std::unique_lock<std::mutex> g(m);
      stage = s;
      answered = false;
      cv.notify_all();
      if (!cv.wait_for(g, std::chrono::seconds(60), [&] { return answered; })) timedOut = true;
    });
  });
  for (;;) {
    std::unique_lock<std::mutex> g(m);
    const bool got = cv.wait_for(g, std::chrono::seconds(60), [&] { return !stage.empty(); });
    if (!got) break;  // the rebuild ended (or hangs: the join below tells)
    const std::string now = stage;
    stage.clear();
    g.unlock();
    // The user interface's statement, on the connection the rebuild was given.
    const int64_t rows = Count(ui, "select count(*) from RecordCall");
    const int64_t local0 = Count(ui, "select count(*) from RecordCall where I8_CallingNumber = 'local0'");
    g.lock();
    stages.push_back(now);
    EXPECT_EQ(rows, 1) << now;
    EXPECT_EQ(local0, 1) << now;
    answered = true;
    cv.notify_all();
    if (now == "swap") break;
  }
  sync.join();
  EXPECT_FALSE(timedOut);
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.front(), "fill");
  EXPECT_EQ(stages.back(), "swap");
  EXPECT_EQ(Count(ui, "select count(*) from RecordCall"), 7);
  EXPECT_EQ(Count(ui, "select count(*) from RecordCall where I8_CallingNumber = 'local0'"), 0);
}

// The current day's file may list the columns in another order: they are copied by name.
// One that lacks a column of the history's table fails the merge, which appends nothing.
TEST_F(SyncMerge, MergeCopiesColumnsByName) {
  auto hist = MakeDeviceRecords(1, 2);
  WriteDeviceDb(history, hist);
  ExecOn(today,
         "CREATE TABLE RecordQuery (I8_CalledNumber CHAR(32), I8_Text TEXT, I32_Id INTEGER PRIMARY KEY, "
         "U8_LevelSetUp TINYINT, I8_FileName CHAR(64), U8_CallType TINYINT, U8_StopMode TINYINT, "
         "U8_StartMode TINYINT, U32_RecordTime INT, I64_StartingTime LONG, I8_CallingNumber CHAR(16), "
         "U16_ChannelID SMALLINT)");
  ExecOn(today,
         "INSERT INTO RecordQuery (I32_Id, U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
         "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp, I8_Text) "
         "VALUES (3, 7, '8007', '13900000007', 1700000007, 77, 1, 2, 3, '7_1700000007_0.wav', 2, 'day')");
  TdmRecDownload dm;
  dm.ConnRecDDatabase = history;
  dm.Connect();
  dm.MergeTodayRecords(today);
  {
  sql::Statement st(dm.ConnRecD,
                    "select U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, U32_RecordTime, "
                    "U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp, I8_Text from RecordQuery "
                    "where I32_Id = 3");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Int(0), 7);
  EXPECT_EQ(st.Text(1), "8007");
  EXPECT_EQ(st.Text(2), "13900000007");
  EXPECT_EQ(st.Int64(3), 1700000007);
  EXPECT_EQ(st.Int(4), 77);
  EXPECT_EQ(st.Int(5), 1);
  EXPECT_EQ(st.Int(6), 2);
  EXPECT_EQ(st.Int(7), 3);
  EXPECT_EQ(st.Text(8), "7_1700000007_0.wav");
  EXPECT_EQ(st.Int(9), 2);
  EXPECT_EQ(st.Text(10), "day");
  }

  // A day file without I8_Text: nothing appended, the history as it was.
  std::filesystem::remove(today);
  ExecOn(today,
         "CREATE TABLE RecordQuery (I32_Id INTEGER PRIMARY KEY, U16_ChannelID SMALLINT, I8_CallingNumber CHAR(16), "
         "I8_CalledNumber CHAR(32), I64_StartingTime LONG, U32_RecordTime INT, U8_StartMode TINYINT, "
         "U8_StopMode TINYINT, U8_CallType TINYINT, I8_FileName CHAR(64), U8_LevelSetUp TINYINT)");
  ExecOn(today, "INSERT INTO RecordQuery VALUES (4, 1, 'a', 'b', 1, 1, 0, 0, 2, 'f', 1)");
  EXPECT_THROW(dm.MergeTodayRecords(today), sql::Error);
  EXPECT_EQ(Count(dm.ConnRecD, "select count(*) from RecordQuery"), 3);
  EXPECT_EQ(Count(dm.ConnRecD, "select count(*) from pragma_database_list where name = 'toMerge'"), 0);
}

// A synchronisation killed during its merge leaves the history file's journal. The next
// one downloads a new file under the same name: the old journal must not be rolled back
// into it.
TEST_F(SyncMerge, JournalOfAKilledMergeDoesNotReachTheNextFile) {
  WriteDeviceDb(history, MakeDeviceRecords(1, 200));
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(history.c_str(), &db) != SQLITE_OK) _exit(2);
    // A small cache makes the change reach the file before the commit, as a big merge does.
    sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN; UPDATE RecordQuery SET I8_CallingNumber = 'half-merged', "
                     "I8_Text = hex(randomblob(300));", nullptr, nullptr, nullptr);
    _exit(0);  // killed: no commit, no rollback, no close
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(std::filesystem::exists(history + "-journal"));

  // The next synchronisation's download: a complete new file put in place under the name.
  auto fresh = MakeDeviceRecords(1001, 30);
  WriteDeviceDb(history + ".part", fresh);
  std::filesystem::rename(history + ".part", history);
  WriteDeviceDb(today, MakeDeviceRecords(2001, 4));

  TdmRecDownload dm;
  dm.ConnRecDDatabase = history;
  dm.Connect();
  EXPECT_FALSE(std::filesystem::exists(history + "-journal"));
  dm.MergeTodayRecords(today);
  {
    sql::Statement check(dm.ConnRecD, "PRAGMA integrity_check");
    ASSERT_TRUE(check.Step());
    EXPECT_EQ(check.Text(0), "ok");
  }
  sql::Database conn;
  conn.Open(local);
  RebuildRecordCall(conn, history);
  auto rows = ReadRecordCall(local);
  ASSERT_EQ(rows.size(), 34u);
  for (size_t i = 0; i < 30; ++i) EXPECT_EQ(rows[i].fileName, fresh[i].fileName) << i;
  EXPECT_EQ(Count(conn, "select count(*) from RecordCall where I8_CallingNumber = 'half-merged'"), 0);
}

}  // namespace

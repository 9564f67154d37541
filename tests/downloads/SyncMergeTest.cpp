// Merge of the current day's device file into the history file, and the
// rebuild of RecordCall from it, on real SQLite files.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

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

}  // namespace

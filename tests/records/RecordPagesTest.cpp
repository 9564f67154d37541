// The record result read the cheap way (plan choice, pages from the neighbouring page or
// from the nearer end) against the statements themselves, run on the same generated table:
// the same count and total, the same rows in the same order on every page.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>
#include <string>
#include <vector>

#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "records/URecordQuery.h"

namespace {

constexpr int kRows = 24000;
constexpr int kSeats = 60;
constexpr int64_t kStart = 1672502400;
constexpr int64_t kSpan = 365 * 86400;

class RecordPagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir();
    path_ = dir_->path().toStdString() + "/record.db";
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVEK_SHIPPED_DB), QString::fromStdString(path_)));
    sql::Database db;
    db.Open(path_);
    db.Exec("PRAGMA synchronous = OFF");
    sql::Transaction tr(db);
    sql::Statement st(db,
                      "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                      "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
                      "values (?,?,?,?,?,0,0,?,?,?)");
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> seat(0, kSeats - 1), other(0, 3000), dur(0, 600), type(1, 3), lvl(1, 3),
        odd(0, 19);
    for (int i = 0; i < kRows; ++i) {
      // Mostly in time order, as the device writes; one in twenty anywhere in the year.
      const int64_t t = odd(rng) == 0 ? kStart + static_cast<int64_t>(rng() % kSpan)
                                      : kStart + static_cast<int64_t>(i) * kSpan / kRows;
      const std::string s = std::to_string(8000 + seat(rng));
      const std::string o = "139" + std::to_string(10000000 + other(rng));
      const int ty = type(rng);
      st.Bind(1, i % 64).Bind(2, ty == 3 ? s : o).Bind(3, ty == 3 ? o : s).Bind(4, t).Bind(5, dur(rng));
      st.Bind(6, ty).Bind(7, std::to_string(i % 64) + "_" + std::to_string(t) + "_0.wav").Bind(8, lvl(rng));
      st.Run();
      st.Reset();
    }
    tr.Commit();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { db_.Open(path_); }

  // I32_Id of the rows of the statement itself.
  std::vector<int64_t> Reference(const TRecordCondition& c, int32_t size, int32_t page) {
    sql::Statement st(db_, RecordPageSql(c.Text(), size, page));
    BindTexts(st, c.Values());
    std::vector<int64_t> ids;
    while (st.Step()) ids.push_back(st.Int64(0));
    return ids;
  }
  static std::vector<int64_t> Ids(const TCallLogModel& m) {
    std::vector<int64_t> ids;
    for (const TCallLogRow& r : m.Rows()) ids.push_back(r.I32_Id);
    return ids;
  }

  static QTemporaryDir* dir_;
  static std::string path_;
  sql::Database db_;
};
QTemporaryDir* RecordPagesTest::dir_ = nullptr;
std::string RecordPagesTest::path_;

TRecordScope Scope(int level, std::vector<std::string> accounts = {}) {
  TRecordScope s;
  s.UserLevel = level;
  if (level == 0) s.LineNo = "8005";
  s.Accounts = std::move(accounts);
  return s;
}

std::vector<std::string> Seats(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back(std::to_string(8000 + i));
  return v;
}

TEST_F(RecordPagesTest, EveryPageIsThatOfTheStatement) {
  const int64_t day = kStart + 200 * 86400;
  struct Case {
    const char* name;
    int64_t from, to;
    TRecordScope scope;
    const char* calledLike;
    int callType;
    const char* minMinutes;
    TRecordPlan plan;
    bool named = false;  // the called numbers of a customer as well
    bool bareScan = false;  // Scan where the index over the filter's columns is missing
  } cases[] = {
      {"manager, one day", day, day + 86400, Scope(2), "", 0, "0", TRecordPlan::Indexed},
      {"manager, whole year", kStart, kStart + kSpan, Scope(2), "", 0, "0", TRecordPlan::Indexed, false, true},
      {"manager, year, called like", kStart, kStart + kSpan, Scope(2), "1391000", 0, "0", TRecordPlan::Indexed,
       false, true},
      {"manager, year, incoming, 2 min", kStart, kStart + kSpan, Scope(2), "", 3, "2", TRecordPlan::Indexed, false,
       true},
      {"manager, one week, like", day, day + 7 * 86400, Scope(2), "13910001", 0, "0", TRecordPlan::Indexed},
      // Under half the table through the time index, its pages read in key order between
      // the range's first and last key (the rows out of time order widen that span).
      {"manager, first 45%", kStart, kStart + kSpan * 9 / 20, Scope(2), "", 0, "0", TRecordPlan::Indexed},
      {"manager, last 45%, like", kStart + kSpan * 11 / 20, kStart + kSpan, Scope(2), "1391000", 0, "0",
       TRecordPlan::Indexed},
      {"manager, 45%, customer", kStart, kStart + kSpan * 9 / 20, Scope(2), "", 0, "0", TRecordPlan::Indexed, true},
      {"leader of 3, year", kStart, kStart + kSpan, Scope(1, Seats(3)), "", 0, "0", TRecordPlan::Indexed},
      {"leader of 30, year", kStart, kStart + kSpan, Scope(1, Seats(30)), "", 0, "0", TRecordPlan::Scan},
      {"leader of 30, one day", day, day + 86400, Scope(1, Seats(30)), "", 0, "0", TRecordPlan::Indexed},
      {"seat, one day", day, day + 86400, Scope(0), "", 0, "0", TRecordPlan::Indexed},
      {"seat, whole year", kStart, kStart + kSpan, Scope(0), "", 0, "0", TRecordPlan::Indexed},
      {"seat, year, like", kStart, kStart + kSpan, Scope(0), "13910", 0, "0", TRecordPlan::Indexed},
      {"leader without accounts", kStart, kStart + kSpan, Scope(1), "", 0, "0", TRecordPlan::Indexed},
      {"nothing in range", kStart + kSpan + 1, kStart + kSpan + 2, Scope(2), "", 0, "0", TRecordPlan::Indexed},
  };
  auto check = [&](const Case& c, TRecordPlan plan) {
    SCOPED_TRACE(c.name);
    TRecordFilterInput in;
    in.StartTime = c.from;
    in.EndTime = c.to;
    in.CalledNo = c.calledLike;
    in.CallTypeItem = c.callType;
    in.MinMinutes = c.minMinutes;
    if (c.named) {
      in.CalledName = "someone";
      in.NameNumbers = {"8003", "8007", "13910000042"};
    }
    const auto cond = BuildRecordCondition(in, c.scope);
    ASSERT_TRUE(cond.has_value());
    EXPECT_EQ(ChooseRecordPlan(db_, *cond), plan);

    const TRecordTotals t = CountRecords(db_, *cond);
    const TRecordTotals part = CountRecords(db_, cond->Text(), cond->Values());  // the statement as it stands
    EXPECT_EQ(t.Count, part.Count);
    EXPECT_EQ(t.TotalTime, part.TotalTime);
    EXPECT_EQ(t.Plan, plan);

    for (int32_t size : {20, 50}) {
      const int32_t pages = PageCountFor(t.Count, size);
      const int32_t mid = (pages + 1) / 2;
      // Forward from the start, back from the end, jumps, and steps around a jump.
      std::vector<int32_t> walk = {1, 2, 3, 2, 1, pages, pages - 1, pages - 2, pages - 1, pages,
                                   mid, mid + 1, mid - 1, mid, 1, pages, mid, pages + 1};
      TCallLogModel model;
      for (int32_t p : walk) {
        if (p < 1) continue;
        SCOPED_TRACE("size " + std::to_string(size) + " page " + std::to_string(p));
        LoadRecordPage(db_, model, &t, cond->Text(), cond->Values(), size, p, {}, "127.0.0.1");
        ASSERT_EQ(Ids(model), Reference(*cond, size, p));
      }
      // Every page in turn, forward and back.
      for (int32_t p = 1; p <= std::min(pages, 12); ++p) {
        LoadRecordPage(db_, model, &t, cond->Text(), cond->Values(), size, p, {}, "127.0.0.1");
        ASSERT_EQ(Ids(model), Reference(*cond, size, p)) << "page " << p;
      }
      for (int32_t p = pages; p >= std::max(1, pages - 12); --p) {
        LoadRecordPage(db_, model, &t, cond->Text(), cond->Values(), size, p, {}, "127.0.0.1");
        ASSERT_EQ(Ids(model), Reference(*cond, size, p)) << "page " << p;
      }
    }
  };
  for (const Case& c : cases) check(c, c.plan);
  // A file without the index over the filter's columns (an upgrade that could not add it):
  // the wide ranges read the table.
  const std::string filterIndex = TdmRec::RecordCallIndexes().back().Name;
  db_.Exec("DROP INDEX \"" + filterIndex + "\"");
  struct Restore {
    sql::Database& db;
    ~Restore() { TdmRec::EnsureRecordCallIndexes(db); }
  } restore{db_};
  for (const Case& c : cases)
    if (c.bareScan) check(c, TRecordPlan::Scan);
}

// Rows stored after the count (live call records) are appended to the result: the last
// counted page fills up with them and the pages after it hold them, as the statement gives.
// A re-created table (its schema cookie changes) is read by the statement itself.
TEST_F(RecordPagesTest, RowsStoredAfterTheCountAndARecreatedTable) {
  // On a copy of the table: the other tests see it as generated.
  const std::string own = dir_->path().toStdString() + "/changed.db";
  QFile::remove(QString::fromStdString(own));
  ASSERT_TRUE(QFile::copy(QString::fromStdString(path_), QString::fromStdString(own)));
  db_.Close();
  db_.Open(own);
  TRecordFilterInput in;
  in.StartTime = kStart;
  in.EndTime = kStart + 2 * kSpan;
  const auto cond = BuildRecordCondition(in, Scope(2));
  const TRecordTotals t = CountRecords(db_, *cond);
  ASSERT_TRUE(t.MostOfTable);
  sql::Database other;
  other.Open(own);
  {
    sql::Transaction tr(other);
    for (int i = 0; i < 37; ++i) {
      sql::Statement st(other,
                        "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                        "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
                        "values (1, '8001', '1390', ?, 5, 0, 0, 2, 'x.wav', 1)");
      st.Bind(1, kStart + kSpan + i).Run();
    }
    tr.Commit();
  }
  const int32_t pages = PageCountFor(t.Count, 20);
  TCallLogModel model;
  for (int32_t p : {pages, pages - 1, pages, pages + 1, pages + 2, pages + 3, 1, 2}) {
    SCOPED_TRACE(p);
    LoadRecordPage(db_, model, &t, cond->Text(), cond->Values(), 20, p, {}, "127.0.0.1");
    ASSERT_EQ(Ids(model), Reference(*cond, 20, p));
  }
  EXPECT_FALSE(Reference(*cond, 20, pages + 1).empty());

  // Rows gone and the schema changed: the keys the totals hold no longer mean anything.
  other.Exec("DELETE FROM RecordCall WHERE I32_Id % 3 = 0");
  other.Exec("CREATE INDEX idx_probe ON RecordCall(U8_CallType)");
  for (int32_t p : {2, 3, pages / 2, pages - 1}) {
    SCOPED_TRACE(p);
    LoadRecordPage(db_, model, &t, cond->Text(), cond->Values(), 20, p, {}, "127.0.0.1");
    ASSERT_EQ(Ids(model), Reference(*cond, 20, p));
  }
  other.Exec("DROP INDEX idx_probe");
}

// The page's customer names come from the customers of its own numbers.
TEST_F(RecordPagesTest, PageNamesComeFromTheNumbersShown) {
  TdmRec dm;
  dm.Conn.Open(path_);
  {
    sql::Statement first(dm.Conn, "select I8_CallingNumber, I8_CalledNumber from RecordCall where I32_Id = 1");
    ASSERT_TRUE(first.Step());
    const std::string calling = first.Text(0), called = first.Text(1);
    dm.Conn.Exec("delete from Customer");
    sql::Statement ins(dm.Conn, "insert into Customer(cname, cphone1, cphone2) values (?, ?, ?)");
    ins.Bind(1, "first").Bind(2, calling).Bind(3, "").Run();
    ins.Reset();
    ins.Bind(1, "second").Bind(2, "").Bind(3, called).Run();
    ins.Reset();
    ins.Bind(1, "later").Bind(2, calling).Bind(3, "").Run();
  }
  TRecordFilterInput in;
  in.StartTime = kStart;
  in.EndTime = kStart + kSpan;
  const auto cond = BuildRecordCondition(in, Scope(2));
  const TRecordTotals t = CountRecords(dm.Conn, *cond);
  TCallLogModel model;
  LoadRecordPage(dm.Conn, model, &t, cond->Text(), cond->Values(), 20, 1, dm.PageLookups(), "127.0.0.1");
  ASSERT_FALSE(model.Rows().empty());
  const TCallLogRow& r = model.Rows().front();
  ASSERT_EQ(r.I32_Id, 1);
  EXPECT_EQ(r.RealCallingName, "first");
  EXPECT_EQ(r.RealCalledName, "second");
  dm.Conn.Exec("delete from Customer");
}

}  // namespace

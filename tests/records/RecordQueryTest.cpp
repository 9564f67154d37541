#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "records/URecordQuery.h"

namespace {

// A copy of the shipped record.db in a folder of its own.
class RecordDb : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.path().toStdString() + "/record.db";
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVEK_SHIPPED_DB), QString::fromStdString(path_)));
    dm_.Conn.Open(path_);
  }
  void AddCall(int channel, const std::string& calling, const std::string& called, int64_t start,
               int seconds, int type = 2, int level = 1) {
    sql::Statement st(dm_.Conn,
                      "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                      "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
                      "values (?,?,?,?,?,0,0,?,?,?)");
    st.Bind(1, channel).Bind(2, calling).Bind(3, called).Bind(4, start).Bind(5, seconds).Bind(6, type);
    st.Bind(7, std::to_string(channel) + "_" + std::to_string(start) + "_0.wav").Bind(8, level);
    st.Run();
  }
  void AddCustomer(const std::string& name, const std::string& p1, const std::string& p2) {
    sql::Statement st(dm_.Conn, "insert into Customer(cname, cphone1, cphone2) values (?,?,?)");
    st.Bind(1, name).Bind(2, p1).Bind(3, p2).Run();
  }
  TRecordTotals Count(const TRecordFilterInput& in, const TRecordScope& scope) {
    auto c = BuildRecordCondition(in, scope);
    EXPECT_TRUE(c.has_value());
    return CountRecords(dm_.Conn, c->Text(), c->Values());
  }

  QTemporaryDir dir_;
  std::string path_;
  TdmRec dm_;
};

TRecordFilterInput Day(int64_t start = 1000, int64_t end = 2000) {
  TRecordFilterInput in;
  in.StartTime = start;
  in.EndTime = end;
  return in;
}

TRecordScope Manager() {
  TRecordScope s;
  s.UserLevel = 2;
  return s;
}

const std::string kRange = "(I64_StartingTime>=1000 and I64_StartingTime<=2000)";
const std::string kMin0 = " and (U32_RecordTime >= 0)";

TEST(BuildRecordCondition, PartsOfEachFilterControl) {
  struct Case {
    const char* what;
    std::function<void(TRecordFilterInput&)> set;
    std::string typed;  // after the time range
    std::vector<std::string> values;
  };
  const std::vector<Case> cases = {
      {"panel as it starts", [](auto&) {}, kMin0, {}},
      {"customer numbers", [](auto& i) { i.CalledName = "张三"; i.NameNumbers = {"801", "802"}; },
       " and (I8_CalledNumber = ? or I8_CalledNumber = ?)" + kMin0, {"801", "802"}},
      {"customer without numbers", [](auto& i) { i.CalledName = "无号"; }, " and (1=0)" + kMin0, {}},
      {"channel 7", [](auto& i) { i.ChannelId = "7"; }, " and (U16_ChannelID = 7)" + kMin0, {}},
      {"channel not a number", [](auto& i) { i.ChannelId = "7a"; }, kMin0, {}},
      {"calling part", [](auto& i) { i.LineNo = "80"; }, " and (I8_CallingNumber like ?)" + kMin0, {"%80%"}},
      {"called part", [](auto& i) { i.CalledNo = "13"; }, " and (I8_CalledNumber like ?)" + kMin0, {"%13%"}},
      {"type missed", [](auto& i) { i.CallTypeItem = 1; }, " and (U8_CallType=1)" + kMin0, {}},
      {"type answered", [](auto& i) { i.CallTypeItem = 2; }, " and (U8_CallType=2)" + kMin0, {}},
      {"type incoming", [](auto& i) { i.CallTypeItem = 3; }, " and (U8_CallType=1 or U8_CallType=2)" + kMin0, {}},
      {"type outgoing", [](auto& i) { i.CallTypeItem = 4; }, " and (U8_CallType=3)" + kMin0, {}},
      {"level 2", [](auto& i) { i.LevelItem = 2; }, " and (U8_LevelSetUp=2)" + kMin0, {}},
      {"2 to 5 minutes", [](auto& i) { i.MinMinutes = "2"; i.MaxMinutes = "5"; },
       " and (U32_RecordTime >= 120) and (U32_RecordTime <= 300)", {}},
      {"negative minimum, zero maximum", [](auto& i) { i.MinMinutes = "-1"; i.MaxMinutes = "0"; }, "", {}},
      {"empty lengths", [](auto& i) { i.MinMinutes = ""; i.MaxMinutes = ""; }, "", {}},
      {"everything, markers in text order",
       [](auto& i) {
         i.CalledName = "n";
         i.NameNumbers = {"9"};
         i.LineNo = "a";
         i.CalledNo = "b";
       },
       " and (I8_CalledNumber = ?) and (I8_CallingNumber like ?) and (I8_CalledNumber like ?)" + kMin0,
       {"9", "%a%", "%b%"}},
  };
  for (const auto& c : cases) {
    TRecordFilterInput in = Day();
    c.set(in);
    auto cond = BuildRecordCondition(in, Manager());
    ASSERT_TRUE(cond) << c.what;
    EXPECT_EQ(cond->Text(), kRange + c.typed) << c.what;
    EXPECT_EQ(cond->Values(), c.values) << c.what;
  }
}

TEST(BuildRecordCondition, RightsPerLevel) {
  TRecordScope s;
  s.UserLevel = 0;
  s.LineNo = "8001";
  auto c = BuildRecordCondition(Day(), s);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Rights, "(I8_CallingNumber = ? or I8_CalledNumber = ?)");
  EXPECT_EQ(c->Values(), (std::vector<std::string>{"8001", "8001"}));
  EXPECT_EQ(c->Text(), kRange + kMin0 + " and " + c->Rights);

  s.UserLevel = 1;
  s.Accounts = {"8001", "8002", "8003"};
  c = BuildRecordCondition(Day(), s);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Rights, "((I8_CallingNumber in (?,?,?)) or (I8_CalledNumber in (?,?,?)))");
  EXPECT_EQ(c->Values(), (std::vector<std::string>{"8001", "8002", "8003", "8001", "8002", "8003"}));

  s.Accounts.clear();
  c = BuildRecordCondition(Day(), s);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Rights, "(1=0)");

  c = BuildRecordCondition(Day(), Manager());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->Rights, "");
  EXPECT_EQ(c->Text(), kRange + kMin0);

  s.UserLevel = 3;
  EXPECT_FALSE(BuildRecordCondition(Day(), s));
}

TEST(TeamAccounts, OwnGroupInLineOrder) {
  std::vector<uint8_t> groups(1280, 0);
  std::vector<std::string> accounts(1280);
  for (int i = 0; i < 6; ++i) accounts[static_cast<size_t>(i)] = "80" + std::to_string(i);
  groups[1] = groups[3] = groups[4] = 5;
  accounts[4] = "";  // a line without a seat account
  auto of = [&](size_t i) { return accounts[i]; };
  struct Case {
    const char* what;
    uint32_t channel, lineCount;
    bool known;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"group 5 of line 3", 3, 6, true, {"801", "803"}},
      {"group 0 of line 0", 0, 6, true, {"800", "802", "805"}},
      {"line count limits", 3, 2, true, {"801"}},
      {"line count above the table", 3, 5000, true, {"801", "803"}},
      {"before any state notice", 3, 6, false, {"own"}},
      {"channel outside the table", 1280, 6, true, {"own"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TeamAccounts("own", c.channel, c.lineCount, c.known, groups.data(), groups.size(), of), c.want)
        << c.what;
  EXPECT_TRUE(TeamAccounts("", 3, 6, false, groups.data(), groups.size(), of).empty());
}

TEST(RecordQueryLimit, CountsTheTypedPartsOnly) {
  TRecordFilterInput in = Day();
  in.CalledName = "n";
  // The statement with values written in: base + each " or I8_CalledNumber = '<number>'".
  const size_t base = MeasuredStatementLength(RecordCountSql(BuildRecordCondition(in, Manager())->Typed), {});
  EXPECT_EQ(base, RecordCountSql(BuildRecordCondition(in, Manager())->Typed).size() + 2);

  // Grow the name's numbers until the measure passes 1000.
  size_t grown = 0;
  while (true) {
    in.NameNumbers.push_back("13800000000");
    auto c = BuildRecordCondition(in, Manager());
    const size_t m = MeasuredStatementLength(RecordCountSql(c->Typed), c->TypedValues);
    EXPECT_EQ(WithinRecordQueryLimit(*c), m <= RecordQueryLengthLimit);
    if (m > RecordQueryLengthLimit) break;
    grown = m;
  }
  EXPECT_GT(grown, 900u);

  // A team leader with 200 accounts still queries.
  TRecordScope s;
  s.UserLevel = 1;
  for (int i = 0; i < 200; ++i) s.Accounts.push_back("seat" + std::to_string(i));
  auto c = BuildRecordCondition(Day(), s);
  ASSERT_TRUE(c);
  EXPECT_GT(MeasuredStatementLength(RecordCountSql(c->Text()), c->Values()), 1000u);
  EXPECT_TRUE(WithinRecordQueryLimit(*c));

  // Values are measured in GBK bytes with their quotes.
  EXPECT_EQ(MeasuredStatementLength("a=? and b=?", {"\xd5\xc5", ""}), 11u - 2 + 4 + 2 + 2);
}

TEST(RecordPages, PageCountAndStatements) {
  const std::vector<std::tuple<int64_t, int32_t, int32_t>> cases = {
      {0, 20, 1}, {1, 20, 1}, {20, 20, 1}, {21, 20, 2}, {45, 20, 3}, {100, 50, 2}, {100, 20, 5}};
  for (auto [n, size, pages] : cases) EXPECT_EQ(PageCountFor(n, size), pages) << n << "/" << size;
  EXPECT_EQ(RecordPageSql("(x=1)", 20, 3), "select * from RecordCall where (x=1) order by I32_Id limit 20 offset 40\r\n");
  EXPECT_EQ(StatisticsPageSql(30, 2), "Select *  from tempStatic limit 30 offset 30");
  EXPECT_EQ(RecordCountLabel(45), QStringLiteral("记录总数：45 条"));
}

TEST_F(RecordDb, FortyFiveMatchesAtTwentyPerPage) {
  for (int i = 0; i < 50; ++i) AddCall(1, "8001", "13900000000", 1000 + i, 60);
  AddCall(2, "8001", "1", 5000, 60);  // outside the range
  TRecordFilterInput in = Day(1000, 1044);
  auto cond = BuildRecordCondition(in, Manager());
  const TRecordTotals t = CountRecords(dm_.Conn, cond->Text(), cond->Values());
  EXPECT_EQ(t.Count, 45);
  EXPECT_EQ(t.TotalTime, 45 * 60);
  ASSERT_EQ(PageCountFor(t.Count, 20), 3);

  TCallLogModel model;
  model.Open(dm_.Conn, RecordPageSql(cond->Text(), 20, 3), cond->Values(), {}, "127.0.0.1");
  ASSERT_EQ(model.rowCount(), 5);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(model.Rows()[static_cast<size_t>(r)].I32_Id, 41 + r);

  // Start later than end: nothing, one page.
  const TRecordTotals none = Count(Day(2000, 1000), Manager());
  EXPECT_EQ(none.Count, 0);
  EXPECT_EQ(none.TotalTime, 0);
  EXPECT_EQ(PageCountFor(none.Count, 20), 1);
}

TEST_F(RecordDb, RightsAndTypedValuesNarrowTheCount) {
  AddCall(1, "8001", "139", 1500, 10, 2);
  AddCall(1, "139", "8001", 1500, 10, 1);
  AddCall(2, "8002", "137", 1500, 10, 3);
  AddCall(3, "8003", "8002", 1500, 10, 3);
  AddCall(4, "8009", "135", 1500, 10, 4);
  AddCustomer("张三", "137", "");
  AddCustomer("张三", "", "139");
  AddCustomer("无号", "", "");

  TRecordScope seat;
  seat.UserLevel = 0;
  seat.LineNo = "8001";
  EXPECT_EQ(Count(Day(), seat).Count, 2);
  TRecordScope lead;
  lead.UserLevel = 1;
  lead.Accounts = {"8002", "8003"};
  EXPECT_EQ(Count(Day(), lead).Count, 2);
  EXPECT_EQ(Count(Day(), Manager()).Count, 5);

  TRecordFilterInput in = Day();
  in.CalledName = "张三";
  in.NameNumbers = CustomerNumbers(dm_.Conn, in.CalledName);
  EXPECT_EQ(in.NameNumbers, (std::vector<std::string>{"137", "139"}));
  EXPECT_EQ(Count(in, Manager()).Count, 2);
  in.CalledName = "无号";
  in.NameNumbers = CustomerNumbers(dm_.Conn, in.CalledName);
  EXPECT_TRUE(in.NameNumbers.empty());
  EXPECT_EQ(Count(in, Manager()).Count, 0);

  // Typed text is data, never SQL.
  in = Day();
  in.LineNo = "' or 1=1 or '";
  EXPECT_EQ(Count(in, Manager()).Count, 0);
  in.LineNo = "800";
  EXPECT_EQ(Count(in, Manager()).Count, 4);
  in.CallTypeItem = 3;
  EXPECT_EQ(Count(in, Manager()).Count, 1);
}

TEST_F(RecordDb, SeatStatisticsRow) {
  // Seat 8001: 3 calls in, 2 out, 1 where it is neither party's account as typed.
  AddCall(1, "139", "8001", 1500, 100);
  AddCall(1, "138", "8001", 1500, 100);
  AddCall(1, "137", "8001", 1500, 100);
  AddCall(1, "8001", "136", 1500, 100);
  AddCall(1, "8001", "135", 1500, 100);
  AddCall(1, "8001x", "134", 1500, 100);
  AddCall(1, "8001", "1", 9999, 100);  // outside the range
  TRecordFilterInput in = Day();
  in.LineNo = "8001";
  auto cond = BuildRecordCondition(in, Manager());
  dm_.RunCreateTmpStat();
  InsertSeatStatistics(dm_.Conn, cond->Text(), cond->Values(), "8001");
  const TStatTotals t = ReadStatTotals(dm_.Conn);
  EXPECT_EQ(t.Rows, 1);
  EXPECT_EQ(t.Incall, 0);  // only calls from a number containing 8001 match
  EXPECT_EQ(t.OutCall, 2);
  EXPECT_EQ(t.TotalCnt, 3);

  dm_.RunCreateTmpStat();
  cond = BuildRecordCondition(Day(), Manager());
  InsertSeatStatistics(dm_.Conn, cond->Text(), cond->Values(), "8001");
  TStatisticModel model;
  model.Open(dm_.Conn, StatisticsPageSql(20, 1));
  ASSERT_EQ(model.rowCount(), 1);
  const TStatRow& r = model.Rows()[0];
  EXPECT_EQ(r.I8_CallingNumber, "8001");
  EXPECT_EQ(r.U16_ChannelID, 0);
  EXPECT_EQ(r.IncallCnt, 3);
  EXPECT_EQ(r.OutCallCnt, 2);
  EXPECT_EQ(r.MisscallCnt, 0);
  EXPECT_EQ(r.TotalCnt, 6);
  EXPECT_EQ(r.Totaltime, 600);
  EXPECT_EQ(TStatisticModel::DisplayText(r, 0, scChannel), "M[00]");
  EXPECT_EQ(TStatisticModel::DisplayText(r, 0, scTotalTime), "00:10:00");
  EXPECT_EQ(TStatisticModel::DisplayText(r, 0, scId), "1");

  // The row is there also when nothing matches.
  dm_.RunCreateTmpStat();
  cond = BuildRecordCondition(Day(50000, 60000), Manager());
  InsertSeatStatistics(dm_.Conn, cond->Text(), cond->Values(), "8001");
  const TStatTotals empty = ReadStatTotals(dm_.Conn);
  EXPECT_EQ(empty.Rows, 1);
  EXPECT_EQ(empty.TotalCnt, 0);
  EXPECT_EQ(empty.TotalTime, 0);
}

TEST(RecordFooters, Texts) {
  struct Case {
    bool open;
    int64_t count, seconds;
    int column;
    QString want;
  };
  const std::vector<Case> cases = {
      {false, 0, 0, clId, "prev"},
      {true, 0, 0, clId, ""},
      {true, 0, 0, clRecordTime, ""},
      {true, 3, 360000, clId, "合计"},
      {true, 3, 360000, clRecordTime, "100:00:00"},
      {true, 3, 360000, clChannel, "prev"},
  };
  for (const auto& c : cases) {
    TRecordTotals t;
    t.Count = c.count;
    t.TotalTime = c.seconds;
    QString v = "prev";
    RecordFooterCalc(c.open ? &t : nullptr, c.column, v);
    EXPECT_EQ(v, c.want) << c.count << " col " << c.column;
  }
  TStatTotals s{1, 3, 2, 0, 6, 360000};
  const std::vector<std::pair<int, QString>> stat = {{scCallingNumber, "合计"}, {scIncall, "3"}, {scOutCall, "2"},
                                                     {scMissCall, "0"},        {scTotalCnt, "6"}, {scTotalTime, "100:00:00"},
                                                     {scChannel, "prev"}};
  for (const auto& [col, want] : stat) {
    QString v = "prev";
    StatFooterCalc(&s, col, v);
    EXPECT_EQ(v, want) << col;
  }
  TStatTotals none{};
  QString v = "prev";
  StatFooterCalc(&none, scIncall, v);
  EXPECT_EQ(v, "");
}

}  // namespace

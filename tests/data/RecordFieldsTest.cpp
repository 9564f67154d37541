#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <string>
#include <vector>

#include "common/UGlobals.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "common/URecFileNames.h"
#include "support/GlobalStateGuard.h"

namespace {

// Channels 64 to 191 form E1 groups of 32: 100 - 64 = 36 is group 1, place 4, hence E1-1[04]. From
// 192 to 255 the place is the number less 192. Numbers outside the ranges, negative ones included,
// show as plain digits.
TEST(ChannelName, Ranges) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {0, "M[00]"},        {7, "M[07]"},        {63, "M[63]"},       {64, "E1-0[00]"}, {95, "E1-0[31]"},
      {96, "E1-1[00]"},    {100, "E1-1[04]"},   {191, "E1-3[31]"},   {192, "VOIP[00]"}, {200, "VOIP[08]"},
      {255, "VOIP[63]"},   {256, "256"},        {300, "300"},        {-1, "-1"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(ChannelName(n), text) << n;
}

TEST(DisplayTexts, CodesTimesAndNumbers) {
  const std::vector<std::pair<int64_t, std::string>> types = {
      {0, "空闲电话"}, {1, "呼入未接"}, {2, "呼入已接"}, {3, "呼出电话"}, {4, "MCU接续通话"}, {128, "断线通话"}, {5, "未知"}};
  for (const auto& [c, t] : types) EXPECT_EQ(CallTypeText(c), QString::fromStdString(t)) << c;
  const std::vector<std::pair<int64_t, std::string>> levels = {{1, "普通"}, {2, "重要"}, {3, "留言"}, {0, "未知"}, {4, "未知"}};
  for (const auto& [c, t] : levels) EXPECT_EQ(LevelText(c), QString::fromStdString(t)) << c;

  EXPECT_EQ(CalledNumberText("139\n"), "139");
  EXPECT_EQ(CalledNumberText("139\r\n"), "139\r");
  EXPECT_EQ(CalledNumberText("1\n3\n9"), "139");

  // Text that is not a number counts as 0. The expected texts are eight hours ahead of UTC:
  // 1626969600 is 16:00 UTC on 22 July and shows as midnight of the 23rd.
  EXPECT_EQ(StartTimeText("abc"), "1970-01-01 08:00:00");
  EXPECT_EQ(StartTimeText("1626969600"), "2021-07-23 00:00:00");
  EXPECT_EQ(StartTimeText("4102444800"), "2100-01-01 08:00:00");  // past 2038
  EXPECT_EQ(DurationText(3725), "01:02:05");
  // Hours are not wrapped into days: 360000 / 3600 = 100.
  EXPECT_EQ(DurationText(360000), "100:00:00");
}

class CallLogModelTest : public ::testing::Test {
 protected:
  // First member: the globals are put back after everything else is gone.
  GlobalStateGuard globals_;
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    savedRecords_ = RecordsPath;
    RecordsPath = dir_.path().toStdString() + "/rec/";
    const std::string db = dir_.path().toStdString() + "/record.db";
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVEK_SHIPPED_DB), QString::fromStdString(db)));
    dm_.Conn.Open(db);
  }
  void TearDown() override { RecordsPath = savedRecords_; }
  void Exec(const std::string& s) { dm_.Conn.Exec(s); }
  void Touch(const std::string& path) {
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  TCustomerLookups Lookups() {
    dm_.RefreshLookups();
    return {[this](const std::string& n) { return dm_.LookupPhone1(n); },
            [this](const std::string& n) { return dm_.LookupPhone2(n); },
            {}};
  }

  QTemporaryDir dir_;
  std::string savedRecords_;
  TdmRec dm_;
};

TEST_F(CallLogModelTest, RowsShowNamesTextsAndDownloadState) {
  Exec("insert into Customer(cname, cphone1, cphone2) values ('甲', '8001', ''), ('乙', '', '8001'), "
       "('丙', '', '139'), ('丁', '', '139')");
  const char* ins =
      "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, U32_RecordTime, "
      "U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) values ";
  Exec(std::string(ins) +
       "(12, '8001', '139', 1626969600, 3725, 0, 0, 1, '12_1626969600_0.wav', 2),"   // one segment, on disk
       "(12, '8001', '139', 1626969600, 10, 0, 0, 3, '12_1626969600_2.wav', 1),"      // several, on disk
       "(64, '777', '138\n', 1626969600, 10, 0, 0, 128, '64_1626969600_0.wav', 0),"  // not on disk
       "(7, '777', '138', 'abc', 10, 0, 0, 5, '7_1626969600.wav', 3),"               // name does not parse
       "(7, '777', '138', 1626969600, 10, 0, 0, 4, '7_1626969600_0_1.wav', 3)");
  Touch(LastSegmentPath("192.168.1.253", "12_1626969600_0.wav", "8001", "139", 1626969600));
  Touch(LastSegmentPath("192.168.1.253", "12_1626969600_2.wav", "8001", "139", 1626969600));

  TCallLogModel m;
  m.Open(dm_.Conn, "select * from RecordCall order by I32_Id", {}, Lookups(), "192.168.1.253");
  ASSERT_EQ(m.rowCount(), 5);
  auto text = [&](int row, int col) { return m.index(row, col).data().toString(); };
  // A file that is present gives 1 for a name ending in _0 and 2 for one ending in _2. 0 means the
  // name was understood but no file is there. No value means the name did not parse: row 3 lacks
  // the last part, row 4 has one too many.
  const std::vector<std::optional<int>> down = {1, 2, 0, std::nullopt, std::nullopt};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(m.Rows()[static_cast<size_t>(r)].isDown, down[static_cast<size_t>(r)]) << r;
  EXPECT_EQ(text(0, clIsDown), "1");
  EXPECT_EQ(text(3, clIsDown), "");

  EXPECT_EQ(text(0, clChannel), "M[12]");
  EXPECT_EQ(text(2, clChannel), "E1-0[00]");
  EXPECT_EQ(text(0, clCallingName), "甲");       // first number wins over the second
  EXPECT_EQ(text(0, clCalledName), "丙");        // second number, first customer in table order
  EXPECT_EQ(text(2, clCallingName), "");
  EXPECT_EQ(text(2, clCalledNumber), "138");
  EXPECT_EQ(text(0, clStartTime), "2021-07-23 00:00:00");
  EXPECT_EQ(text(3, clStartTime), "1970-01-01 08:00:00");
  EXPECT_EQ(text(0, clRecordTime), "01:02:05");
  EXPECT_EQ(text(0, clCallType), "呼入未接");
  EXPECT_EQ(text(3, clCallType), "未知");
  EXPECT_EQ(text(0, clLevel), "重要");
  EXPECT_EQ(text(2, clLevel), "未知");

  // A download that lands later shows after the calculated fields are recomputed.
  Touch(LastSegmentPath("192.168.1.253", "64_1626969600_0.wav", "777", "138\n", 1626969600));
  // The row was read before the file existed, so its state is still 0 until this call looks at the
  // disk again.
  m.RefreshCalcFields();
  EXPECT_EQ(m.Rows()[2].isDown, 1);

  // Another device address has no local copies.
  m.Open(dm_.Conn, "select * from RecordCall order by I32_Id", {}, Lookups(), "10.0.0.9");
  EXPECT_EQ(m.Rows()[0].isDown, 0);

  // A failing statement leaves the model empty and closed.
  EXPECT_THROW(m.Open(dm_.Conn, "select * from NoSuchTable", {}, Lookups(), "x"), sql::Error);
  EXPECT_EQ(m.rowCount(), 0);
  EXPECT_FALSE(m.IsOpen());
}

TEST_F(CallLogModelTest, NullFieldsShowNothing) {
  // Views may read rows of other shapes; missing and null columns show empty texts.
  TCallLogModel m;
  // The number and file name columns are missing altogether and no lookups are given, so the model
  // must neither read those columns nor ask for a customer.
  m.Open(dm_.Conn, "select 1 as I32_Id, null as U16_ChannelID, null as U8_CallType, null as U32_RecordTime, "
                   "null as I64_StartingTime, null as U8_LevelSetUp", {}, {}, "h");
  ASSERT_EQ(m.rowCount(), 1);
  for (int c : {int(clChannel), int(clCallType), int(clRecordTime), int(clStartTime), int(clLevel), int(clIsDown)})
    EXPECT_EQ(m.index(0, c).data().toString(), "") << c;
}

TEST_F(CallLogModelTest, DevicePasswordsShowAsAsterisks) {
  // Whatever a password column holds (a long value, an empty text) shows as six asterisks;
  // only NULL shows nothing.
  Exec("delete from RecDevices");
  Exec("insert into RecDevices(nid, cip_address, cweb_password, cftp_password) values "
       "(1, '10.0.0.1', 'a-very-long-secret-password', ''), (2, '10.0.0.2', null, 'x')");
  const std::vector<TDeviceRow> rows = dm_.LoadDevices();
  ASSERT_EQ(rows.size(), 2u);
  // The function receives the null flag and not the password, so neither the value nor its length
  // can reach the display.
  EXPECT_EQ(DevicePasswordText(rows[0].cweb_password_null), "******");
  EXPECT_EQ(DevicePasswordText(rows[0].cftp_password_null), "******");
  EXPECT_EQ(DevicePasswordText(rows[1].cweb_password_null), "");
  EXPECT_EQ(DevicePasswordText(rows[1].cftp_password_null), "******");
}

}  // namespace

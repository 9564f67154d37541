// Record and statistics export to real .xlsx files read back by openpyxl, on a copy of
// the shipped record.db.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "common/Gbk.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "records/URecordExport.h"
#include "support/ScriptedPresenter.h"
#include "support/XlsxTool.h"

namespace {

// Sets TZ for one test and puts the previous value back.
class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    const char* old = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    if (old) old_ = old;
    setenv("TZ", tz, 1);
    // tzset makes the C library reread TZ, so later local time conversions use the new zone.
    tzset();
  }
  ~ScopedTz() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  // Empty means TZ was not set at all, which differs from being set to an empty string, so the
  // destructor removes the variable in that case.
  std::optional<std::string> old_;
};

class RecordExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QString db = dir_.filePath("record.db");
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVEK_SHIPPED_DB), db));
    // QFile::copy carries the source's permissions over, so a read-only shipped database would
    // give a copy that refuses the inserts below.
    QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
    db_.Open(db.toStdString());
  }

  std::string Path(const char* name) { return dir_.filePath(name).toStdString(); }

  // The start time is passed as text so that a test can store a value that is not a number. The
  // called number is a std::string because it may hold GBK bytes. Both modes, the file name and
  // the text are fixed.
  void AddRecord(int channel, const char* calling, const std::string& called, const char* start, int seconds,
                 int type, int level) {
    sql::Statement st(db_,
                      "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                      "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp, I8_Text) "
                      "values(?1, ?2, ?3, ?4, ?5, 0, 0, ?6, 'f.wav', ?7, '')");
    st.Bind(1, channel).Bind(2, calling).Bind(3, called).BindUtf8(4, start).Bind(5, seconds).Bind(6, type).Bind(7, level);
    st.Run();
  }

  // Declared before db_ so that it is destroyed after it: the database object goes first, then the
  // folder holding its file is removed.
  QTemporaryDir dir_;
  sql::Database db_;
  ScopedScriptedPresenter presenter_;
};

TEST_F(RecordExportTest, ThreeRecordsWithTheTotalRow) {
  // The expected start times are local times at UTC+8, so the zone is fixed before exporting.
  ScopedTz tz("Asia/Shanghai");
  AddRecord(7, "8001", "13800000000\n", "1700000000", 3725, 2, 2);
  AddRecord(100, "skip", "1", "1", 1, 1, 1);  // left out by the filter
  // A start that is not a number is expected as second 0, shown as 08:00 on 1970-01-01 in this
  // zone. Call type 7 and level 0 both come out as the unknown text.
  AddRecord(200, "8002", "02012345678", "abc", 59, 7, 0);
  // This start lies beyond the signed 32-bit range, and 360000 seconds is exactly 100 hours, so
  // the hours must not wrap at 24.
  AddRecord(300, "8003", gbk::FromUtf8("内线"), "4102444800", 360000, 128, 3);

  const std::string path = xlsx::ExportFileName(Path("rec.xls"));
  EXPECT_EQ(path, Path("rec.xls.xlsx"));
  int64_t done = 0;
  // The caller supplies the row count and total seconds: 3725 + 59 + 360000 = 363784, without the
  // filtered record's one second.
  const TExportOutcome r = ExportRecords(db_, "I8_CallingNumber <> ?", {"skip"}, 3, 363784, path,
                                         [&](int64_t d, int64_t) { done = d; });
  ASSERT_EQ(r.Status, TExportStatus::Ok) << r.Error;
  EXPECT_EQ(r.Rows, 3);
  EXPECT_EQ(done, 3);

  const QJsonObject d = xlsxtool::Dump(path);
  ASSERT_FALSE(d.contains("error")) << d.value("error").toString().toStdString();
  // One heading row, three records and the total row.
  EXPECT_EQ(d.value("max_row").toInt(), 5);
  EXPECT_EQ(d.value("max_col").toInt(), 8);
  const auto& headers = RecordSheetHeaders();
  ASSERT_EQ(headers.size(), 8u);
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(xlsxtool::Cell(d, 0, c).toString(), QString::fromUtf8(headers[c]));
    const QJsonObject h = d.value("header").toArray().at(c).toObject();
    EXPECT_EQ(h.value("fg").toString(), "FF377EF0");
    EXPECT_EQ(h.value("font").toString(), "FFFFFFFF");
  }
  const char* want[3][8] = {
      {"1", "M[07]", "8001", "13800000000\n", "2023-11-15 06:13:20", "01:02:05", "呼入已接", "重要"},
      {"3", "VOIP[08]", "8002", "02012345678", "1970-01-01 08:00:00", "00:00:59", "未知", "未知"},
      {"4", "300", "8003", "内线", "2100-01-01 08:00:00", "100:00:00", "断线通话", "留言"},
  };
  // The first column keeps the gap left by the filtered record, giving 1, 3, 4, and is numeric.
  // The other columns must be text, which keeps the leading zero of 02012345678.
  for (int r = 0; r < 3; ++r) {
    QString type;
    EXPECT_EQ(xlsxtool::Cell(d, r + 1, 0, &type).toInt(), std::atoi(want[r][0]));
    EXPECT_EQ(type, "n");
    for (int c = 1; c < 8; ++c) {
      EXPECT_EQ(xlsxtool::Cell(d, r + 1, c, &type).toString(), QString::fromUtf8(want[r][c])) << r << "," << c;
      EXPECT_EQ(type, "s");
    }
  }
  EXPECT_EQ(xlsxtool::Cell(d, 4, 0).toString(), QString::fromUtf8("合计"));
  // 363784 seconds is 101 hours (363600) plus 184 seconds, or 3 minutes 4 seconds.
  EXPECT_EQ(xlsxtool::Cell(d, 4, 5).toString(), "101:03:04");
  EXPECT_EQ(xlsxtool::Cell(d, 4, 1), QJsonValue(QJsonValue::Undefined));
  EXPECT_EQ(d.value("widths").toObject().size(), 8);
  // Column E holds the start time, whose text is 19 characters long.
  EXPECT_GE(d.value("widths").toObject().value("E").toDouble(), 19);

  ShowRecordExportOutcome(r);
  ASSERT_EQ(presenter_.boxes().size(), 1u);
  EXPECT_EQ(presenter_.boxes()[0].text, QString::fromUtf8("录音记录导出成功！"));
}

TEST_F(RecordExportTest, NothingTooManyAndUnwritable) {
  AddRecord(1, "1", "2", "1", 1, 1, 1);
  // The table holds one record throughout, so the passed count decides the first three cases.
  // 1048576 is the row limit of an xlsx sheet, leaving no room for the heading and total rows. The
  // last case has a valid count but a folder that does not exist.
  const struct {
    std::optional<int64_t> count;
    const char* file;
    TExportStatus status;
    const char* title;
    const char* text;
    int icon;
  } cases[] = {
      {std::nullopt, "a.xlsx", TExportStatus::NothingToExport, "提示", "当前无记录可导出！", mbkInfo},
      {0, "b.xlsx", TExportStatus::NothingToExport, "提示", "当前无记录可导出！", mbkInfo},
      {1048576, "c.xlsx", TExportStatus::Failed, "错误", "录音记录导出失败！", mbkError},
      {1, "no/dir/d.xlsx", TExportStatus::Failed, "错误", "录音记录导出失败！", mbkError},
  };
  for (const auto& c : cases) {
    // Each case must add exactly one box, so those of the previous case are dropped.
    presenter_.boxes().clear();
    const TExportOutcome r = ExportRecords(db_, "", {}, c.count, 1, Path(c.file));
    EXPECT_EQ(r.Status, c.status) << c.file;
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path(c.file)))) << c.file;
    ShowRecordExportOutcome(r);
    ASSERT_EQ(presenter_.boxes().size(), 1u);
    EXPECT_EQ(presenter_.boxes()[0].title, QString::fromUtf8(c.title)) << c.file;
    EXPECT_EQ(presenter_.boxes()[0].text, QString::fromUtf8(c.text)) << c.file;
    EXPECT_EQ(presenter_.boxes()[0].icon, c.icon) << c.file;
  }
}

TEST_F(RecordExportTest, StatisticsWorkbook) {
  // The scripts must run first, as the inserts below need tempStatic to exist.
  for (const std::string& s : TdmRec::UniScript_CreateTmpStat) db_.Exec(s);
  db_.Exec("insert into tempStatic values(3, '8001', 1, 4, 5, 9, 3725)");
  db_.Exec("insert into tempStatic values(4, '8002', 0, 0, 1, 1, 59)");
  // The last four values are the column sums of the two rows: 4 + 0, 5 + 1, 9 + 1 and 3725 + 59 =
  // 3784 seconds, shown as 01:03:04.
  const TStatExportTotals totals{2, 4, 6, 10, 3784};
  const std::string path = Path("stat.xlsx");
  const TExportOutcome r = ExportStatistics(db_, 2, totals, path);
  ASSERT_EQ(r.Status, TExportStatus::Ok) << r.Error;

  const QJsonObject d = xlsxtool::Dump(path);
  ASSERT_FALSE(d.contains("error"));
  EXPECT_EQ(d.value("max_row").toInt(), 4);
  // Of the seven values in a tempStatic row, the first and third do not reach the sheet.
  EXPECT_EQ(d.value("max_col").toInt(), 5);
  const auto& headers = StatSheetHeaders();
  ASSERT_EQ(headers.size(), 5u);
  EXPECT_STREQ(headers[3], "录音总数(条)");
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(xlsxtool::Cell(d, 0, c).toString(), QString::fromUtf8(headers[c]));
    EXPECT_EQ(d.value("header").toArray().at(c).toObject().value("fg").toString(), "FF377EF0");
  }
  const struct {
    int row, col;
    const char* type;
    QJsonValue v;
  } cells[] = {
      {1, 0, "s", "8001"}, {1, 1, "n", 4}, {1, 2, "n", 5}, {1, 3, "n", 9}, {1, 4, "s", "01:02:05"},
      {2, 0, "s", "8002"}, {2, 1, "n", 0}, {2, 4, "s", "00:00:59"},
      {3, 0, "s", QString::fromUtf8("合计")}, {3, 1, "n", 4}, {3, 2, "n", 6}, {3, 3, "n", 10},
      {3, 4, "s", "01:03:04"},
  };
  // The type is checked besides the value: counts must be numbers, while line numbers and
  // durations must be text.
  for (const auto& c : cells) {
    QString type;
    EXPECT_EQ(xlsxtool::Cell(d, c.row, c.col, &type), c.v) << c.row << "," << c.col;
    EXPECT_EQ(type, c.type) << c.row << "," << c.col;
  }

  // Nothing shown; a closed statistics query.
  EXPECT_EQ(ExportStatistics(db_, 0, totals, Path("s0.xlsx")).Status, TExportStatus::NothingToExport);
  // Missing totals count as a failure even though two rows are announced, unlike a row count of 0,
  // which is merely nothing to export.
  const TExportOutcome closed = ExportStatistics(db_, 2, std::nullopt, Path("s1.xlsx"));
  EXPECT_EQ(closed.Status, TExportStatus::Failed);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("s1.xlsx"))));
  // The failure is shown before the earlier success, which fixes the order of the boxes checked
  // below.
  ShowStatExportOutcome(closed);
  ShowStatExportOutcome(r);
  ASSERT_EQ(presenter_.boxes().size(), 2u);
  EXPECT_EQ(presenter_.boxes()[0].text, QString::fromUtf8("录音统计记录导出失败！"));
  EXPECT_EQ(presenter_.boxes()[0].title, QString::fromUtf8("错误"));
  EXPECT_EQ(presenter_.boxes()[1].text, QString::fromUtf8("录音统计记录导出成功！"));
}

}  // namespace

// The "录音记录" page in a window under the offscreen platform, over a real record.db.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include "support/GlobalStateGuard.h"
#include "support/ScriptedPresenter.h"
#include "common/UGlobals.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "mainwindow/UMainFrm.h"
#include "records/URecordPage.h"
#include "platform/UPageBar.h"
#include "records/URecordQuery.h"
#include "platform/UGridFooter.h"

namespace {

class RecordsPage : public ::testing::Test {
 protected:
  // First member: the globals are put back after everything else is gone.
  GlobalStateGuard globals_;
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    saved_ = {AppPath, DataPath, RecordsPath};
    savedParas_ = Paras;
    AppPath = dir_.path().toStdString() + "/";
    DataPath = AppPath;
    RecordsPath = AppPath + "Records/";
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVEK_SHIPPED_DB), QString::fromStdString(DataPath + "record.db")));
    dmRec = new TdmRec;
    ASSERT_TRUE(dmRec->OpenDatabase());
    frm_ = std::make_unique<TfrmMain>();
    // The window's creation sets the folders and loads settings into Paras; the test's
    // folders and seat are set after it.
    AppPath = dir_.path().toStdString() + "/";
    DataPath = AppPath;
    RecordsPath = AppPath + "Records/";
    Paras = TParas{};
    Paras.UserLevel = 2;
    Paras.UserName = "8001";
    Paras.LineNo = "8001";
    Paras.HostIP = "192.168.1.253";
    frm_->RecordPage->dtpStat->setDateTime(QDateTime(QDate(1970, 1, 1), QTime(8, 0)));     // second 0
    frm_->RecordPage->dtpEnd->setDateTime(QDateTime(QDate(1970, 1, 1), QTime(8, 16, 40)));  // second 1000
  }
  void TearDown() override {
    frm_.reset();
    delete dmRec;
    dmRec = nullptr;
    Paras = savedParas_;
    AppPath = saved_[0];
    DataPath = saved_[1];
    RecordsPath = saved_[2];
  }
  void AddCalls(int n, const std::string& calling, const std::string& called, int64_t start, int seconds,
                int type = 2) {
    for (int i = 0; i < n; ++i) {
      sql::Statement st(dmRec->Conn,
                        "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                        "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
                        "values (1,?,?,?,?,0,0,?,'1_100_0.wav',1)");
      st.Bind(1, calling).Bind(2, called).Bind(3, start).Bind(4, seconds).Bind(5, type).Run();
    }
  }
  std::vector<int64_t> Ids() {
    std::vector<int64_t> ids;
    for (const auto& r : frm_->RecordPage->qryCallLog->Rows()) ids.push_back(r.I32_Id);
    return ids;
  }
  int LogLines() {
    QFile f(QString::fromStdString(AppPath + "Log.log"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return static_cast<int>(f.readAll().count(" 0704 sql=select * from RecordCall where "));
  }
  void Search() { QTest::mouseClick(frm_->RecordPage->btnSearchLog, Qt::LeftButton); }
  void Go(TPageBar*, QLineEdit* edit, QPushButton* go, const QString& text) {
    edit->setText(text);
    QTest::mouseClick(go, Qt::LeftButton);
  }

  QTemporaryDir dir_;
  std::array<std::string, 3> saved_;
  TParas savedParas_;
  ScopedScriptedPresenter boxes_;
  std::unique_ptr<TfrmMain> frm_;
};

TEST_F(RecordsPage, CountsPagesAndTotals) {
  AddCalls(45, "8001", "139", 500, 60);
  AddCalls(3, "8001", "139", 5000, 60);  // after the range
  EXPECT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：0 条"));
  // Before any query a page-size change loads nothing.
  frm_->RecordPage->cbbPageSizeLog->setCurrentIndex(1);
  frm_->RecordPage->cbbPageSizeLog->setCurrentIndex(0);
  EXPECT_EQ(frm_->RecordPage->qryCallLog->rowCount(), 0);
  EXPECT_EQ(LogLines(), 0);

  Search();
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：45 条"));
  EXPECT_EQ(frm_->RecordPage->mlCBarLog->PageCount(), 3);
  EXPECT_EQ(frm_->RecordPage->mlCBarLog->CurrentPage(), 1);
  EXPECT_EQ(frm_->RecordPage->qryCallLog->rowCount(), 20);
  EXPECT_EQ(LogLines(), 1);
  EXPECT_EQ(frm_->RecordPage->dbGridCallLogFooter->Text(clId), QStringLiteral("合计"));
  EXPECT_EQ(frm_->RecordPage->dbGridCallLogFooter->Text(clRecordTime), QStringLiteral("00:45:00"));
  EXPECT_FALSE(frm_->RecordPage->FRecordFilter.empty());

  Go(frm_->RecordPage->mlCBarLog, frm_->RecordPage->EdtPageLog, frm_->RecordPage->btnSkipLog, "3");
  EXPECT_EQ(Ids(), (std::vector<int64_t>{41, 42, 43, 44, 45}));
  EXPECT_EQ(LogLines(), 2);
  // GO outside 1..3, the current page, text that is no page, or nothing: no load.
  boxes_.boxes().clear();
  for (const char* t : {"0", "-1", "4", "3", "x", ""}) Go(frm_->RecordPage->mlCBarLog, frm_->RecordPage->EdtPageLog, frm_->RecordPage->btnSkipLog, t);
  EXPECT_EQ(frm_->RecordPage->mlCBarLog->CurrentPage(), 3);
  EXPECT_EQ(LogLines(), 2);
  // The text that is no integer ends the click with the conversion's error in the error box.
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].title, QStringLiteral("错误"));
  EXPECT_EQ(boxes_.boxes()[0].text, QStringLiteral("'x' is not a valid integer value"));
  // Enter in the page field goes too.
  frm_->RecordPage->EdtPageLog->setText("2");
  QTest::keyClick(frm_->RecordPage->EdtPageLog, Qt::Key_Return);
  EXPECT_EQ(frm_->RecordPage->mlCBarLog->CurrentPage(), 2);
  EXPECT_EQ(Ids().front(), 21);

  // The same page count again reloads the current page with the new result.
  Search();
  EXPECT_EQ(frm_->RecordPage->mlCBarLog->CurrentPage(), 2);
  EXPECT_EQ(Ids().front(), 21);

  // Page sizes: 50 gives one page, back to 20 gives three, each on page 1.
  frm_->RecordPage->cbbPageSizeLog->setCurrentIndex(3);
  EXPECT_EQ(frm_->RecordPage->mlCBarLog->PageCount(), 1);
  EXPECT_EQ(frm_->RecordPage->qryCallLog->rowCount(), 45);
  frm_->RecordPage->cbbPageSizeLog->setCurrentIndex(0);
  EXPECT_EQ(frm_->RecordPage->mlCBarLog->PageCount(), 3);
  EXPECT_EQ(frm_->RecordPage->mlCBarLog->CurrentPage(), 1);
  EXPECT_EQ(Ids().front(), 1);

  // Start later than end: no records, one empty page, empty footer.
  frm_->RecordPage->dtpStat->setDateTime(frm_->RecordPage->dtpEnd->dateTime().addSecs(1));
  Search();
  EXPECT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：0 条"));
  EXPECT_EQ(frm_->RecordPage->mlCBarLog->PageCount(), 1);
  EXPECT_EQ(frm_->RecordPage->qryCallLog->rowCount(), 0);
  EXPECT_EQ(frm_->RecordPage->dbGridCallLogFooter->Text(clId), QString());
  EXPECT_EQ(frm_->RecordPage->dbGridCallLogFooter->Text(clRecordTime), QString());
}

TEST_F(RecordsPage, LengthLimitKeepsThePreviousResult) {
  AddCalls(5, "8001", "139", 500, 60);
  Search();
  ASSERT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：5 条")) << frm_->RecordPage->FRecordFilter;
  const std::string filter = frm_->RecordPage->FRecordFilter;
  for (int i = 0; i < 60; ++i) {
    sql::Statement st(dmRec->Conn, "insert into Customer(cname, cphone1, cphone2) values ('大客户', ?, ?)");
    st.Bind(1, "1380000" + std::to_string(1000 + i)).Bind(2, "1370000" + std::to_string(1000 + i)).Run();
  }
  frm_->RecordPage->edtCalledName->setText(QStringLiteral("大客户"));
  Search();
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  EXPECT_EQ(boxes_.boxes()[0].text, QStringLiteral("您输入查询信息过于模糊，请重新输入！"));
  EXPECT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：5 条"));
  EXPECT_EQ(frm_->RecordPage->FRecordFilter, filter);
  EXPECT_FALSE(frm_->RecordPage->QryFootDetail);
  EXPECT_EQ(frm_->RecordPage->qryCallLog->rowCount(), 5);
}

// After a sync the page re-counts the last query: the label, the page count and the rows
// agree, and the page shown is kept.
TEST_F(RecordsPage, RefreshAfterSyncCountsAgain) {
  AddCalls(25, "8001", "139", 500, 60);
  Search();
  ASSERT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：25 条"));
  frm_->RecordPage->mlCBarLog->SetCurrentPage(2);
  ASSERT_EQ(frm_->RecordPage->qryCallLog->rowCount(), 5);
  AddCalls(20, "8001", "139", 600, 60);  // what the sync brought
  frm_->RecordPage->RefreshRecordsAfterSync();
  EXPECT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：45 条"));
  EXPECT_EQ(frm_->RecordPage->mlCBarLog->PageCount(), 3);
  EXPECT_EQ(frm_->RecordPage->mlCBarLog->CurrentPage(), 2);
  EXPECT_EQ(frm_->RecordPage->qryCallLog->rowCount(), 20);
  ASSERT_TRUE(frm_->RecordPage->QryFootDetail);
  EXPECT_EQ(frm_->RecordPage->QryFootDetail->Count, 45);
  EXPECT_TRUE(frm_->RecordPage->dbGridCallLog->isEnabled());
  EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(RecordsPage, TypedNameAmongTheSuggestionsIsKept) {
  AddCalls(2, "8001", "139", 500, 60);
  AddCalls(3, "8001", "137", 500, 60);
  dmRec->Conn.Exec("insert into Customer(cname, cphone1, cphone2) values ('张三丰', '139', ''), ('张三', '137', '')");
  {
    // The list as it stands, without the name field's change handler refilling it.
    const QSignalBlocker quiet(frm_->RecordPage->edtCalledName);
    frm_->RecordPage->listFind->addItems({QStringLiteral("张三丰"), QStringLiteral("张三")});
    frm_->RecordPage->edtCalledName->setText(QStringLiteral("张三"));
    frm_->RecordPage->listFind->show();
  }
  Search();
  EXPECT_EQ(frm_->RecordPage->edtCalledName->text(), QStringLiteral("张三"));
  EXPECT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：3 条"));
  EXPECT_TRUE(frm_->RecordPage->listFind->isHidden());
  // A part of a name takes the first suggestion.
  {
    const QSignalBlocker quiet(frm_->RecordPage->edtCalledName);
    frm_->RecordPage->listFind->clear();
    frm_->RecordPage->listFind->addItems({QStringLiteral("张三丰"), QStringLiteral("张三")});
    frm_->RecordPage->edtCalledName->setText(QStringLiteral("张"));
  }
  Search();
  EXPECT_EQ(frm_->RecordPage->edtCalledName->text(), QStringLiteral("张三丰"));
  EXPECT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：2 条"));
  // Typed, the part brings the names in their order, and the first of them is taken.
  frm_->RecordPage->edtCalledName->setText(QStringLiteral("张"));
  ASSERT_EQ(frm_->RecordPage->listFind->count(), 2);
  EXPECT_EQ(frm_->RecordPage->listFind->item(0)->text(), QStringLiteral("张三"));
  Search();
  EXPECT_EQ(frm_->RecordPage->edtCalledName->text(), QStringLiteral("张三"));
  EXPECT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：3 条"));
  // The placeholder empties the name.
  frm_->RecordPage->listFind->clear();
  frm_->RecordPage->listFind->addItem(QStringLiteral("(没有与搜索条件匹配的项)"));
  Search();
  EXPECT_EQ(frm_->RecordPage->edtCalledName->text(), QString());
  EXPECT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：5 条"));
}

TEST_F(RecordsPage, OrdinarySeatGetsItsStatistics) {
  Paras.UserLevel = 0;
  AddCalls(3, "139", "8001", 500, 100, 2);
  AddCalls(2, "8001", "138", 500, 100, 3);
  AddCalls(1, "137", "8001", 500, 100, 1);
  AddCalls(4, "8002", "136", 500, 100, 3);  // another seat's calls
  Search();
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：6 条"));
  ASSERT_EQ(frm_->RecordPage->QryStatistic->rowCount(), 1);
  EXPECT_EQ(frm_->RecordPage->CountBarStatic->PageCount(), 1);
  EXPECT_EQ(frm_->RecordPage->DBGridStaticFooter->Text(scCallingNumber), QStringLiteral("合计"));
  EXPECT_EQ(frm_->RecordPage->DBGridStaticFooter->Text(scIncall), "4");
  EXPECT_EQ(frm_->RecordPage->DBGridStaticFooter->Text(scOutCall), "2");
  EXPECT_EQ(frm_->RecordPage->DBGridStaticFooter->Text(scTotalCnt), "6");
  EXPECT_EQ(frm_->RecordPage->DBGridStaticFooter->Text(scTotalTime), "00:10:00");

  // A seat of an unknown level gets nothing.
  Paras.UserLevel = 3;
  frm_->RecordPage->dtpStat->setDateTime(frm_->RecordPage->dtpEnd->dateTime().addSecs(1));
  Search();
  EXPECT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：6 条"));
  EXPECT_EQ(frm_->RecordPage->qryCallLog->rowCount(), 6);
}

TEST_F(RecordsPage, FailedCountKeepsTheLastFilter) {
  Paras.UserLevel = 0;
  AddCalls(5, "8001", "139", 500, 60);
  Search();
  ASSERT_TRUE(boxes_.boxes().empty());
  ASSERT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：5 条"));
  const std::string filter = frm_->RecordPage->FRecordFilter;
  const std::vector<std::string> values = frm_->RecordPage->FRecordFilterValues;
  EXPECT_EQ(values, (std::vector<std::string>{"8001", "8001"}));

  // The count fails: its error names the statement, the statistics report theirs, and the
  // filter, the label, the page and the footer texts stay those of the last good count.
  dmRec->Conn.Exec("alter table RecordCall rename to RecordCallAway");
  frm_->RecordPage->dtpEnd->setDateTime(frm_->RecordPage->dtpEnd->dateTime().addSecs(-10));
  Search();
  ASSERT_EQ(boxes_.boxes().size(), 2u);
  EXPECT_TRUE(boxes_.boxes()[0].text.startsWith(QStringLiteral("TfrmMain.btnSearchLogClick error :")))
      << boxes_.boxes()[0].text.toStdString();
  EXPECT_TRUE(boxes_.boxes()[0].text.contains(
      QStringLiteral(" sql=Select count(*), ifnull(sum(ifnull(U32_RecordTime,0)),0) as TotalTime from RecordCall where ")));
  EXPECT_EQ(boxes_.boxes()[1].text, QStringLiteral("录音统计出错, 请重试！"));
  EXPECT_EQ(frm_->RecordPage->FRecordFilter, filter);
  EXPECT_EQ(frm_->RecordPage->FRecordFilterValues, values);
  EXPECT_FALSE(frm_->RecordPage->QryFootDetail);
  EXPECT_EQ(frm_->RecordPage->lbLogFooter->text(), QStringLiteral("记录总数：5 条"));
  EXPECT_EQ(frm_->RecordPage->qryCallLog->rowCount(), 5);
  EXPECT_EQ(frm_->RecordPage->dbGridCallLogFooter->Text(clId), QStringLiteral("合计"));
  EXPECT_EQ(frm_->RecordPage->dbGridCallLogFooter->Text(clRecordTime), QStringLiteral("00:05:00"));

  // The next count that succeeds replaces the filter.
  dmRec->Conn.Exec("alter table RecordCallAway rename to RecordCall");
  boxes_.boxes().clear();
  Search();
  EXPECT_TRUE(boxes_.boxes().empty());
  EXPECT_NE(frm_->RecordPage->FRecordFilter, filter);
  EXPECT_TRUE(frm_->RecordPage->QryFootDetail);
}

TEST(PageBar, CountCurrentAndGo) {
  TPageBar bar;
  int events = 0;
  QObject::connect(&bar, &TPageBar::NumChanged, [&] { ++events; });
  EXPECT_TRUE(bar.SetPageCount(5));
  EXPECT_EQ(events, 1);
  bar.SetCurrentPage(4);
  EXPECT_EQ(events, 2);
  EXPECT_FALSE(bar.SetPageCount(5));  // same count: stays on page 4, no event
  EXPECT_EQ(bar.CurrentPage(), 4);
  EXPECT_EQ(events, 2);
  EXPECT_TRUE(bar.SetPageCount(3));  // another count: back to page 1
  EXPECT_EQ(bar.CurrentPage(), 1);
  EXPECT_EQ(events, 3);
  for (int p : {0, -1, 4, 1}) bar.SetCurrentPage(p);
  EXPECT_EQ(events, 3);
  EXPECT_TRUE(bar.SetPageCount(0) || bar.PageCount() == 1);
  EXPECT_EQ(bar.PageCount(), 1);
  bar.SetPageCount(3);
  const std::vector<std::pair<QString, int>> texts = {{"2", 2}, {" 3 ", 3}, {"0", 0}, {"4", 0}, {"-1", 0}, {"x", 0}, {"", 0}};
  for (const auto& [t, p] : texts) EXPECT_EQ(bar.PageFromText(t), p) << t.toStdString();
}

}  // namespace

// The road of one call, end to end: the simulated device on 127.0.0.1 announces
// a call on the seat's own line, the pop-up shows the caller, the user adds the
// caller to the customer book, the call ends, and the next call from that
// number shows the saved name. And the same road while the seat's window is
// busy with long work: a record export and a customer import.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QLineEdit>
#include <QDateTimeEdit>
#include <QProgressBar>
#include <QTimer>
#include <QJsonArray>
#include <functional>
#include <memory>

#include "CustomerFixture.h"
#include "customers/UCallHint.h"
#include "customers/UCustomerPage.h"
#include "customers/UImportOption.h"
#include "data/ULongWork.h"
#include "records/URecordPage.h"
#include "records/URecordQuery.h"
#include "support/DeviceFrames.h"
#include "support/XlsxTool.h"
#include "customers/UEditCustomer.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/UNotices.h"
#include "mainwindow/UMainFrm.h"
#include "support/EventWait.h"
#include "support/SimDevice.h"
#include "support/SimLink.h"

using custtest::G;

class CallRoadTest : public custtest::CustomerDbTest {
 protected:
  void SetUp() override {
    CustomerDbTest::SetUp();
    if (HasFatalFailure()) return;
    simlink::StartSimDevice(sim_, "8003");
    if (HasFatalFailure()) return;
    // The main window loads the folders and settings when it is made; the
    // test's own values are put in afterwards.
    globals_.MakeMainWindow();
    UseTestFolders();
    {
      std::lock_guard g(ParasLock);
      Paras = TParas{};
      Paras.HostIP = std::string_view("127.0.0.1");
      Paras.UserName = std::string_view("8003");
      Paras.LoginCode = std::string_view(sim_->LoginCode());
      Paras.LineNo = std::string_view("8003");
      Paras.ChannelNo = sim_->Options().login.channelNo;
    }
    simlink::OpenLink(*sim_, comm_);
  }
  void TearDown() override {
    comm_.reset();
    frmComm = nullptr;
    if (sim_) sim_->Stop();
    delete frmCallHint;
    globals_.FreeMainWindow();
    CustomerDbTest::TearDown();
  }

  bool Showing(const std::string& number) {
    return frmCallHint && frmCallHint->isVisible() && frmCallHint->FNumber == number;
  }

  std::string TempPath(const char* name) const { return tmp_.filePath(name).toStdString(); }

  std::unique_ptr<SimDevice> sim_;
  std::unique_ptr<TfrmComm> comm_;
  QTemporaryDir tmp_;
};

TEST_F(CallRoadTest, IncomingCallAddsTheCallerAndTheNextCallShowsTheName) {
  const std::string number = "13812345678";
  ASSERT_TRUE(sim_->SendCallInfo("8003", number, 0x1234, 1));
  ASSERT_TRUE(testwait::WaitUntil([&] { return Showing(number); }));

  TfrmCallHint& f = *frmCallHint;
  EXPECT_EQ(f.windowTitle(), QString::fromUtf8("来电提醒"));
  EXPECT_EQ(f.lbCallNo->text(), QString::fromStdString(number));
  EXPECT_EQ(f.lbName->text(), QString::fromUtf8("未知"));
  EXPECT_EQ(f.btnEdit->text(), QString::fromUtf8("添加联系人"));
  const QRect fr = f.frameGeometry();
  const QRect avail = f.screen()->availableGeometry();
  EXPECT_EQ(fr.right() + 1 + 2, f.screen()->geometry().right() + 1);
  EXPECT_EQ(fr.bottom(), avail.bottom());

  // The user adds the caller.
  {
    const TEditDetailRunner previous = SetEditDetailRunner([&](TfrmEditDetail& d) {
      EXPECT_EQ(d.edtPhone1->text(), QString::fromStdString(number));
      d.edtName->setText(QString::fromUtf8("李四"));
      d.btnSaveClick();
      return d.result();
    });
    f.btnEdit->click();
    SetEditDetailRunner(previous);
  }
  EXPECT_TRUE(Boxes().empty());
  {
    sql::Statement st(Db(), "select cname, cphone1 from Customer");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Text(0), G("李四"));
    EXPECT_EQ(st.Text(1), number);
    EXPECT_FALSE(st.Step());
  }

  // The call ends; the next call from that number shows the saved name.
  ASSERT_TRUE(sim_->SendCallInfo("8003", number, 0x1234, 1));  // the pop-up was closed by the edit
  ASSERT_TRUE(testwait::WaitUntil([&] { return Showing(number); }));
  ASSERT_TRUE(sim_->SendCallEnd("8003"));
  ASSERT_TRUE(testwait::WaitUntil([&] { return !frmCallHint->isVisible(); }));

  ASSERT_TRUE(sim_->SendCallInfo("8003", number, 0x1235, 2));
  ASSERT_TRUE(testwait::WaitUntil([&] { return Showing(number); }));
  EXPECT_EQ(frmCallHint->lbName->text(), QString::fromUtf8("李四"));
  EXPECT_EQ(frmCallHint->btnEdit->text(), QString::fromUtf8("编辑/查看联系人"));
  EXPECT_EQ(frmCallHint->FCustomer.Name.str(), G("李四"));
}

// ------------------------------------------------------------------ long work

namespace {

// Watches the user-interface thread while a page runs long work: what was seen on
// each turn of the event loop until the work ended.
struct TWorkWatch {
  QWidget* page = nullptr;
  bool ranWhileDisabled = false;  // work seen running with the page disabled
  bool enabledWhileRunning = false;
  bool progressShown = false;
  std::function<void()> onceRunning;  // run once on the first turn the work is seen
  std::function<void()> eachTurn;
  QTimer timer;

  void Start() {
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      if (!LongWorkRunning(page)) return;
      if (page->isEnabled()) enabledWhileRunning = true;
      else ranWhileDisabled = true;
      if (frmMain && frmMain->pbMisc && !frmMain->pbMisc->isHidden()) progressShown = true;
      if (onceRunning) {
        auto fn = std::move(onceRunning);
        onceRunning = nullptr;
        fn();
      }
      if (eachTurn) eachTurn();
    });
    timer.start();
  }
};

}  // namespace

TEST_F(CallRoadTest, ACallDuringARecordExportPopsUpBeforeTheExportEnds) {
  constexpr int kRows = 30000;  // long enough to be seen running
  {
    sql::Transaction tr(Db());
    sql::Statement st(Db(),
                      "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                      "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
                      "values (?1, '8003', ?2, ?3, 61, 0, 0, 1, '1_100_0.wav', 2)");
    for (int i = 0; i < kRows; ++i) {
      st.Reset();
      st.Bind(1, i % 8).Bind(2, "139" + std::to_string(i)).Bind(3, 100 + i % 500).Run();
    }
    tr.Commit();
  }
  TRecordPage& page = *frmMain->RecordPage;
  {
    std::lock_guard g(ParasLock);
    Paras.UserLevel = 2;
  }
  page.dtpStat->setDateTime(QDateTime(QDate(1970, 1, 1), QTime(8, 0)));     // second 0
  page.dtpEnd->setDateTime(QDateTime(QDate(1970, 1, 1), QTime(8, 16, 40)));  // second 1000
  page.btnSearchLogClick();
  ASSERT_TRUE(page.QryFootDetail);
  ASSERT_EQ(page.QryFootDetail->Count, kRows);
  Boxes().clear();

  const std::string number = "13812345678";
  const std::string file = TempPath("calls.xlsx");
  Presenter().Choose(QString::fromStdString(file));
  TWorkWatch watch;
  watch.page = &page;
  bool shownWhileRunning = false;
  watch.onceRunning = [&] { ASSERT_TRUE(sim_->SendCallInfo("8003", number, 0x4321, 1)); };
  watch.eachTurn = [&] { shownWhileRunning = shownWhileRunning || Showing(number); };
  watch.Start();
  page.tbCallLogItems1Click();  // returns when the workbook is written
  watch.timer.stop();

  EXPECT_TRUE(watch.ranWhileDisabled);
  EXPECT_FALSE(watch.enabledWhileRunning);
  EXPECT_TRUE(watch.progressShown);
  EXPECT_TRUE(shownWhileRunning) << "the pop-up did not show while the export ran";
  EXPECT_TRUE(page.isEnabled());
  EXPECT_TRUE(frmMain->pbMisc->isHidden());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, QString::fromUtf8("录音记录导出成功！"));

  const QJsonObject dump = xlsxtool::Dump(file);
  ASSERT_FALSE(dump.contains("error")) << dump["error"].toString().toStdString();
  ASSERT_EQ(dump["max_row"].toInt(), kRows + 2);  // the header, every record, the total row
  // Every record in its row, in order of its key.
  std::vector<int> ids(kRows + 2, 0);
  std::vector<QString> called(kRows + 2);
  for (const QJsonValue& v : dump["cells"].toArray()) {
    const QJsonArray c = v.toArray();
    const int r = c[0].toInt();
    if (r < 1 || r > kRows) continue;
    if (c[1].toInt() == 0) ids[r] = c[3].toInt();
    if (c[1].toInt() == 3) called[r] = c[3].toString();
  }
  for (int r = 1; r <= kRows; ++r) {
    ASSERT_EQ(ids[r], r) << "row " << r;
    ASSERT_EQ(called[r], QString::fromStdString("139" + std::to_string(r - 1))) << "row " << r;
  }
  EXPECT_EQ(xlsxtool::Cell(dump, 1, 2).toString(), "8003");
  EXPECT_EQ(xlsxtool::Cell(dump, 1, 5).toString(), "00:01:01");
  EXPECT_EQ(xlsxtool::Cell(dump, kRows + 1, 0).toString(), QString::fromUtf8("合计"));
}

TEST_F(CallRoadTest, CallRecordsDuringACustomerImportAreAllStoredAndTheImportIsWhole) {
  constexpr int kCustomers = 20000;
  constexpr int kRecords = 60;
  // The book to import: one customer a row.
  QJsonArray rows;
  rows.append(QJsonArray{"n", "name", "sex", "company", "phone1"});
  for (int i = 1; i <= kCustomers; ++i)
    rows.append(QJsonArray{i, QString("c%1").arg(i), 1, QString::fromUtf8("公司"), QString("1%1").arg(i)});
  const std::string book = TempPath("book.xlsx");
  ASSERT_TRUE(xlsxtool::Make(book, QJsonObject{{"rows", rows}}));
  AddCustomer("old", "1", "", "");  // replaced by the import ("覆盖")
  int64_t recordsBefore = 0;
  {
    sql::Statement st(Db(), "select count(*) from RecordCall");
    ASSERT_TRUE(st.Step());
    recordsBefore = st.Int64(0);
  }

  TCustomerPage& page = *frmMain->CustomerPage;
  Presenter().AnswerDialogs([](QDialog& d) {
    auto& o = dynamic_cast<TFrmImportOption&>(d);
    o.btnOK->click();
    return o.result();
  });
  Presenter().Choose(QString::fromStdString(book));
  TWorkWatch watch;
  watch.page = &page;
  int sent = 0;
  bool sentWhileRunning = true;
  watch.onceRunning = [&] {
    for (; sent < kRecords; ++sent) {
      sentWhileRunning = sentWhileRunning && LongWorkRunning(&page);
      ASSERT_TRUE(sim_->SendCallRecord(devframes::SampleCallRecord(sent)));
    }
  };
  watch.Start();
  page.tbCustomerItems3Click();  // returns when the import has ended
  watch.timer.stop();

  EXPECT_TRUE(watch.ranWhileDisabled);
  EXPECT_FALSE(watch.enabledWhileRunning);
  EXPECT_TRUE(sentWhileRunning);
  ASSERT_EQ(sent, kRecords);
  EXPECT_TRUE(page.isEnabled());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, QString::fromUtf8("导入完成! \r\n\r\n"));
  {
    sql::Statement st(Db(), "select count(*), min(cname), max(length(cphone1)), sum(Sex) from Customer");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Int64(0), kCustomers);
    EXPECT_EQ(st.Text(1), "c1");
    EXPECT_EQ(st.Int64(3), kCustomers);
  }
  {
    sql::Statement st(Db(), "select cname, cphone1 from Customer order by ID desc limit 1");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Text(0), "c" + std::to_string(kCustomers));
    EXPECT_EQ(st.Text(1), "1" + std::to_string(kCustomers));
  }
  EXPECT_EQ(page.lbFooter->text(), QString::fromUtf8("记录总数：%1 条").arg(kCustomers));
  // Every call record the device sent is stored.
  auto records = [&] {
    sql::Statement st(Db(), "select count(*) from RecordCall");
    return st.Step() ? st.Int64(0) : -1;
  };
  EXPECT_TRUE(testwait::WaitUntil([&] { return records() == recordsBefore + kRecords; }, 10000))
      << records() - recordsBefore << " of " << kRecords;
}

// The login through the dialog against the simulated device, its refusals,
// the status-bar login data, the line parameters and the local address.
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QDateTimeEdit>

#include <fstream>
#include <sstream>

#include "LinkFixture.h"
#include "common/Gbk.h"
#include "data/URecdm.h"
#include "customers/UCustomerPage.h"
#include "records/URecordPage.h"
#include "support/DeviceDbFixture.h"
#include "devicelink/ULineTable.h"
#include "devicelink/ULoginLogic.h"
#include "mainwindow/UFrameControls.h"
#include "mainwindow/UProgressFrm.h"

using namespace linktest;
using Script = LoginDialogScript;

namespace {
// Reads the file as raw bytes, without newline translation. A file that cannot be opened reads as
// an empty string.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}
}  // namespace

// The whole path in one go: the script fills the dialog while Login() blocks, then the checks
// follow the data from the bytes on the wire through Paras and LineTable to the status bar and the
// log.
TEST_F(LinkTest, SeatLogsInThroughTheDialog) {
  // The visibility check further down dereferences frmProgress, so one has to exist even if
  // nothing created it before.
  if (!frmProgress) frmProgress = new TfrmProgress();
  Script script({Script::Fill("127.0.0.1", "  8003 ", "123456")});
  ASSERT_TRUE(frmMain->Login());
  EXPECT_EQ(script.Shown(), 1);

  auto logins = ReceivedWith(cmdLogin);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(ReadText(&logins[0][1], 16), "");         // a fresh login carries no code
  EXPECT_EQ(ReadText(&logins[0][20], 32), "8003");     // trimmed
  EXPECT_EQ(ReadText(&logins[0][52], 16), "123456");
  EXPECT_EQ(ReadText(&logins[0][68], 16), "1.0.0.1");

  const auto& f = sim_->Options().login;
  EXPECT_EQ(Paras.LoginCode.str(), f.loginCode);
  EXPECT_EQ(Paras.ChannelNo, f.channelNo);
  EXPECT_EQ(Paras.UserName.str(), "8003");
  EXPECT_EQ(Paras.LineNo.str(), "8003");  // the account, not the answer's line number
  EXPECT_EQ(Paras.SyncLevel, f.syncLevel);
  EXPECT_EQ(Paras.LineCount, f.lineCount);
  EXPECT_EQ(PaneText("lbUser"), QString::fromUtf8("欢迎您：8003"));
  // Sync level 1: only the own line's parameters were asked for.
  auto lines = ReceivedWith(cmdLineParam);
  ASSERT_EQ(lines.size(), 1u);
  // The request names the wanted line as a 16-bit number at byte 20.
  EXPECT_EQ(GetU16(&lines[0][20]), f.channelNo);
  EXPECT_EQ(LineTable[f.channelNo].LineNo(), "8003");
  EXPECT_EQ(LineTable[f.channelNo].LineName(), "Line" + std::to_string(f.channelNo));
  EXPECT_FALSE(frmProgress->isVisible());

  frmMain->ShowLoginInfo();
  EXPECT_EQ(PaneText("pnlLineNo"), QString::fromUtf8("线路号：8003"));
  EXPECT_EQ(PaneText("pnllevel"), QString::fromUtf8("等级：普通座席"));
  EXPECT_EQ(PaneText("pnlFtplevel"), QString::fromUtf8("下载权限：本席允许"));
  // The pane joins number and name: channel 3 called Seat3 becomes (#3)Seat3.
  EXPECT_EQ(PaneText("pnlChanel"), QString::fromUtf8("通道名称：(#3)Seat3"));
  EXPECT_EQ(PaneText("pnlIP"), QString::fromUtf8("IP: 127.0.0.1"));

  // The password never reaches the log.
  const std::string log = ReadFile(home_ / "Log.log");
  EXPECT_EQ(log.find("123456"), std::string::npos);
}

TEST_F(LinkTest, RefusedLoginsShowTheDeviceText) {
  struct Case {
    int status;  // -2: device silent
    const char* text;
  };
  const Case cases[] = {
      {2, "账号不存在！"}, {3, "密码错误！"}, {4, "随机码错误"}, {5, "未登录！"},
      {6, "账号未使能！"}, {7, "其他电脑正在使用此账号！"}, {8, "账号编号错误（通道号错误）"},
      {-2, "连接设备失败！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    {
      std::lock_guard g(ParasLock);
      Paras.UserName = std::string_view("old");
      Paras.Password = std::string_view("oldpw");
      Paras.HostIP = std::string_view("127.0.0.9");
    }
    sim_->SetSilent(c.status == -2);
    sim_->SetLoginStatus(c.status == -2 ? -1 : c.status);
    QString text;
    bool panel = false;
    QColor color;
    Script script({Script::Fill("127.0.0.1 ", "8003", "123456"), Script::Quit(&text, &panel, &color)});
    EXPECT_FALSE(frmMain->Login());
    EXPECT_EQ(text, QString::fromUtf8(c.text));
    EXPECT_TRUE(panel);
    EXPECT_EQ(color, QColor(Qt::red));
    // A failed login keeps the account and password; the address is the typed one, trimmed.
    EXPECT_EQ(Paras.UserName.str(), "old");
    EXPECT_EQ(Paras.Password.str(), "oldpw");
    EXPECT_EQ(Paras.HostIP.str(), "127.0.0.1");
    EXPECT_TRUE(Paras.LoginCode.empty());
    Paras.HostIP = std::string_view("127.0.0.1");
  }
}

// Addresses that are no dotted quad fail the login before anything is sent. (Each of
// these would reach the loopback device if it were taken as a host.)
TEST_F(LinkTest, AddressThatIsNoDottedQuadFailsBeforeSending) {
  for (const char* typed : {"127.1", "0x7f.0.0.1", "127.0.0.01", "::1", "::ffff:127.0.0.1", "localhost"}) {
    SCOPED_TRACE(typed);
    Paras.HostIP = std::string_view("127.0.0.1");
    QString text;
    bool panel = false;
    QColor color;
    Script script({Script::Fill(typed, "8003", "123456"), Script::Quit(&text, &panel, &color)});
    EXPECT_FALSE(frmMain->Login());
    EXPECT_EQ(text, QString::fromUtf8("连接设备失败！"));
    EXPECT_TRUE(ReceivedWith(cmdLogin).empty());
    EXPECT_EQ(Paras.HostIP.str(), "127.0.0.1");  // the typed text is not taken
    EXPECT_TRUE(Paras.LoginCode.empty());
  }
}

// Each dialog after the first shows the outcome of the attempt before it, so three attempts need
// four dialogs: fill, retry, retry, quit. Status 0 has no text of its own, hence the second
// message repeats the one for status 3.
TEST_F(LinkTest, UnknownStatusKeepsThePreviousTextAndAnEmptyCodeIsRefused) {
  QString first, second, third;
  // The third attempt gets no automatic answer, which leaves room for the hand-made one sent by
  // the timer below.
  sim_->SetLoginStatuses({3, 0, SimDevice::kNoAnswer});
  Script script({Script::Fill("127.0.0.1", "8003", "123456"), Script::Retry(&first),
                 Script::Retry(&second), Script::Quit(&third)});
  // Attempt 1 is refused with 3, attempt 2 answered 0, attempt 3 "accepted"
  // with an empty login code.
  QTimer driver;
  // Login() blocks the test body, so the third answer has to be sent from a timer that fires
  // meanwhile. The "sent" property makes it a single shot although the timer keeps running.
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto logins = ReceivedWith(cmdLogin);
    if (logins.size() == 3 && !driver.property("sent").toBool()) {
      driver.setProperty("sent", true);
      devframes::LoginAnswerFields f;
      f.loginCode = "";
      // Byte 17 of the request is its sequence; the answer must repeat it to be matched to the
      // third attempt.
      sim_->SendToClient(devframes::LoginAnswer(f, logins[2][17]));
    }
  });
  driver.start(1);
  EXPECT_FALSE(frmMain->Login());
  EXPECT_EQ(first, QString::fromUtf8("密码错误！"));
  EXPECT_EQ(second, QString::fromUtf8("密码错误！"));
  EXPECT_EQ(third, QString::fromUtf8("连接设备失败！"));
  EXPECT_EQ(script.Shown(), 4);
  EXPECT_TRUE(Paras.LoginCode.empty());
}

TEST_F(LinkTest, DialogRefusesEmptyFields) {
  ScopedDialogRunner runner(&ScopedDialogRunner::Exec);
  QString text;
  bool panel = false;
  QTimer::singleShot(50, [&] {
    auto* d = qobject_cast<TfrmLogin*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    d->edtHostIP->setText("127.0.0.1");
    d->edtName->setText("   ");
    d->edtPw->setText("x");
    d->btnConnect->click();  // refused inside the dialog, which stays open
    text = d->lblECErrorMsg->text();
    panel = !d->pnlErrInfo->isHidden();
    d->btnQuit->click();
  });
  TParas p;
  EXPECT_EQ(ShowLoginDialog(0, QString(), p), LoginResultCancel);
  EXPECT_EQ(text, QString::fromUtf8("请您输入用户名密码和设备IP后再登录！"));
  EXPECT_TRUE(panel);
}

TEST_F(LinkTest, LineParametersLoadLineByLine) {
  SetLoggedIn();
  {
    std::lock_guard g(ParasLock);
    Paras.LineCount = 8;
    Paras.ChannelNo = 3;
  }
  LineTable[5].SetLineNo("keep5");
  sim_->SetLineStatus(5, 0);
  sim_->SetLineParam(2, "Front", "8102", "cloud-front");
  frmMain->LoadLineParams(-1);
  EXPECT_EQ(ReceivedWith(cmdLineParam).size(), 8u);
  EXPECT_EQ(LineTable[2].LineName(), "Front");
  EXPECT_EQ(LineTable[2].LineNo(), "8102");
  EXPECT_EQ(LineTable[2].SeatAccount(), "cloud-front");  // beyond byte 63 of the answer
  EXPECT_EQ(LineTable[5].LineNo(), "keep5");             // status 0 leaves the entry
  EXPECT_EQ(LineTable[6].LineName(), "Line6");           // and the load goes on
  EXPECT_EQ(LineTable[3].LineNo(), "8003");              // the own entry: the account

  // No lines: no request, only the account into the own entry.
  sim_->ClearReceived();
  {
    std::lock_guard g(ParasLock);
    Paras.LineCount = 0;
    Paras.UserName = std::string_view("abcdefghijklmnopqrst");  // longer than the field
  }
  frmMain->LoadLineParams(-1);
  // An absence proves something only after the device has taken in all that was sent.
  ASSERT_TRUE(DeviceHasTakenAllSent());
  EXPECT_TRUE(ReceivedWith(cmdLineParam).empty());
  EXPECT_EQ(LineTable[3].LineNo(), "");  // 16 bytes without a zero read as empty
  // The number field is bytes 39 to 54 of the entry. Of the 20 characters "a" to "t" the first 16
  // fit, ending at "p"; byte 55 staying 0 shows that the copy did not run into what follows.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&LineTable[3].Bytes[39]), 16), "abcdefghijklmnop");
  EXPECT_EQ(LineTable[3].Bytes[55], 0);
}

TEST_F(LinkTest, SilentLineStopsTheLoadAfterThreeTries) {
  SetLoggedIn();
  {
    std::lock_guard g(ParasLock);
    Paras.LineCount = 6;
  }
  const int saved = LineParamTimeoutMs;
  // Three tries at 150 ms keep the test short. The setting is global, so it is put back straight
  // after the load, before any ASSERT can leave the test.
  LineParamTimeoutMs = 150;
  sim_->SetSilentFor(cmdLineParam, true);
  frmMain->LoadLineParams(-1);
  LineParamTimeoutMs = saved;
  ASSERT_TRUE(DeviceHasTakenAllSent());  // the last try may still be on its way
  auto sent = ReceivedWith(cmdLineParam);
  ASSERT_EQ(sent.size(), 3u);  // three tries of line 0, then the stop
  EXPECT_EQ(sent[0], sent[2]);  // the same request and sequence each time
  const std::string log = ReadFile(home_ / "Log.log");
  // The log entry carries the index of the line at which the load stopped.
  EXPECT_NE(log.find("break i=0"), std::string::npos) << log;
}

// Sync level, user level and download level are independent of each other; the rows only combine
// them to cover more values with fewer runs.
TEST_F(LinkTest, StatusBarShowsTheRightsOfTheSeat) {
  struct Case {
    int sync;
    const char* syn;       // pnlSyn afterwards ("-": unchanged)
    bool stateItem;        // item 1 of the recordings group shown
    const char* caption;   // its caption ("-": unchanged)
    int level, download;
    const char* levelText;
    const char* downloadText;
  };
  const Case cases[] = {
      {0, "同步状态：不允许", false, "-", 0, 0, "等级：普通座席", "下载权限：无"},
      {1, "-", false, "-", 1, 1, "等级：班长座席", "下载权限：本席允许"},
      {2, "-", true, "本组云坐席状态", 2, 2, "等级：经理座席", "下载权限：本组允许"},
      {3, "-", true, "全部云坐席状态", 3, 3, "等级：未知", "下载权限：所有允许"},
      {9, "同步状态：未知", false, "-", 0, 7, "等级：普通座席", "下载权限：未知"},
  };
  ASSERT_NE(frmMain->gbRecDown, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sync);
    // Pane and caption get a known text first, which makes "unchanged" something that can be
    // checked. Sync 1 to 3 leave the pane alone, and only 2 and 3 write the caption.
    SetStatusPane("pnlSyn", "before");
    frmMain->gbRecDown->SetItemCaption(1, "before");
    Paras.SyncLevel = static_cast<uint8_t>(c.sync);
    Paras.UserLevel = static_cast<uint8_t>(c.level);
    Paras.DownloadLevel = static_cast<uint8_t>(c.download);
    Paras.ChannelName = std::string_view("");
    frmMain->ShowLoginInfo();
    EXPECT_EQ(PaneText("pnlSyn"), std::string(c.syn) == "-" ? QString("before") : QString::fromUtf8(c.syn));
    EXPECT_EQ(frmMain->gbRecDown->ItemVisible(1), c.stateItem);
    EXPECT_EQ(frmMain->gbRecDown->ItemCaption(1),
              std::string(c.caption) == "-" ? QString("before") : QString::fromUtf8(c.caption));
    EXPECT_EQ(PaneText("pnllevel"), QString::fromUtf8(c.levelText));
    EXPECT_EQ(PaneText("pnlFtplevel"), QString::fromUtf8(c.downloadText));
    // An empty channel name is shown as 无.
    EXPECT_EQ(PaneText("pnlChanel"), QString::fromUtf8("通道名称：(#0)无"));
  }
}

TEST(LocalAddress, FirstAddressOnTheDeviceNetwork) {
  struct Case {
    const char* host;
    QStringList locals;
    const char* current;
    const char* expected;
  };
  const Case cases[] = {
      {"192.168.1.253", {"10.0.0.5", "192.168.1.20"}, "", "192.168.1.20"},
      {"10.0.0.1", {"110.0.0.5", "10.0.0.7"}, "", "10.0.0.7"},
      {"10.0.0.1", {"110.0.0.5"}, "keep", "keep"},
      {"host", {"10.0.0.5"}, "keep", "keep"},
  };
  for (const Case& c : cases) EXPECT_EQ(PickLocalIP(c.host, c.locals, c.current), c.expected) << c.host;
}

namespace linktest {
namespace {

// With the record database open, the login's information writes the device address into
// device 1 of RecDevices; a table that cannot be written gives the message about the
// device information, and the panes are set all the same.
TEST_F(LinkTest, LoginInfoStoresTheAddressOfDevice1OrSaysItCouldNot) {
  ScopedScriptedPresenter boxes;
  WriteLocalRecordDb(DataPath + "record.db", 0);
  dmRec = new TdmRec();
  ASSERT_TRUE(dmRec->OpenDatabase());
  dmRec->Conn.Exec("DELETE FROM RecDevices");
  dmRec->Conn.Exec("INSERT INTO RecDevices VALUES (1, '10.0.0.1', '', NULL, 'ftp1', NULL, 0, 0)");
  dmRec->Conn.Exec("INSERT INTO RecDevices VALUES (2, '10.0.0.2', '', NULL, 'ftp2', NULL, 0, 0)");
  auto address = [](int nid) {
    sql::Statement q(dmRec->Conn, "select cip_address from RecDevices where nid = ?");
    q.Bind(1, nid);
    return q.Step() ? q.Text(0) : std::string("(none)");
  };
  {
    std::lock_guard g(ParasLock);
    Paras.HostIP = std::string_view("127.0.0.9");
  }
  frmMain->ShowLoginInfo();
  EXPECT_EQ(address(1), "127.0.0.9");
  EXPECT_EQ(address(2), "10.0.0.2");
  EXPECT_TRUE(boxes.boxes().empty());

  dmRec->Conn.Exec("DROP TABLE RecDevices");
  {
    std::lock_guard g(ParasLock);
    Paras.HostIP = std::string_view("127.0.0.10");
  }
  frmMain->ShowLoginInfo();
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text,
            QString::fromUtf8("设备信息更新失败，请至[录音管理] - [设备管理]中\r\n手动修改设备信息，否则将影响录音下载功能！"));
  EXPECT_EQ(PaneText("pnlIP"), QString::fromUtf8("IP: 127.0.0.10"));
}

}  // namespace
}  // namespace linktest

namespace linktest {
namespace {

// A whole successful start-up against the simulated device: the database opens, the
// dialog logs in, the keep-alive runs, the synchronisation question comes, the window
// shows with the maker's name, today's range and pages of 20; an exit whose logout the
// device never answers still ends, after the logout's wait and not later.
TEST_F(LinkTest, SuccessfulStartupAndAnExitWithoutAnAnswerToTheLogout) {
  if (!frmProgress) frmProgress = new TfrmProgress();
  ScopedScriptedPresenter boxes;
  ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVEK_SHIPPED_DB), QString::fromStdString(DataPath + "record.db")));
  dmRec = new TdmRec();
  boxes.Answer(false);  // no synchronisation now
  Script script({Script::Fill("127.0.0.1", "8003", "123456")});
  ASSERT_TRUE(frmMain->Startup());
  EXPECT_EQ(script.Shown(), 1);
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("是否需要同步录音记录？"));
  EXPECT_TRUE(boxes.boxes()[0].withCancel);
  EXPECT_TRUE(dmRec->Conn.IsOpen());
  ASSERT_NE(frmComm->tmOnline, nullptr);
  EXPECT_TRUE(frmComm->tmOnline->isActive());
  EXPECT_TRUE(frmMain->isVisible());
  EXPECT_EQ(frmMain->pnlFactoryName->text(), QStringLiteral("Merowa"));
  const QDate today = QDate::currentDate();
  EXPECT_EQ(frmMain->RecordPage->dtpStat->dateTime(), QDateTime(today, QTime(0, 0)));
  EXPECT_EQ(frmMain->RecordPage->dtpEnd->dateTime(), QDateTime(today.addDays(1), QTime(0, 0)));
  EXPECT_EQ(frmMain->RecordPage->cbbPageSizeLog->currentText(), "20");
  EXPECT_EQ(frmMain->RecordPage->cbbPageSizeStatic->currentText(), "20");
  EXPECT_EQ(frmMain->CustomerPage->cbbPageCnt->currentText(), "20");
  EXPECT_EQ(PaneText("lbUser"), QString::fromUtf8("欢迎您：8003"));

  // "退出" while the device does not answer the logout: the close ends all the same,
  // well inside a generous deadline (the logout waits 3 s for its answer).
  sim_->SetSilentFor(cmdLogout, true);
  boxes.Answer(true);
  QElapsedTimer t;
  t.start();
  QCloseEvent close;
  QCoreApplication::sendEvent(frmMain, &close);
  EXPECT_TRUE(close.isAccepted());
  EXPECT_LT(t.elapsed(), 10000);
  ASSERT_TRUE(WaitUntil([&] { return !ReceivedWith(cmdLogout).empty(); }, 10000));
  EXPECT_EQ(ReceivedWith(cmdLogout).size(), 1u);
}

}  // namespace
}  // namespace linktest

// Program entry: the single-instance rule across two real processes, a failed
// start-up, and the shut-down question with the logout to the simulated device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <libintl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "common/IniFile.h"
#include "common/UGlobals.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/ULoginFrm.h"
#include "mainwindow/UEntry.h"
#include "mainwindow/UMainFrm.h"
#include "monitor/UListenEngine.h"
#include "monitor/URecMonFrm.h"
#include "platform/SingleInstance.h"
#include "support/GlobalStateGuard.h"
#include "support/ScriptedPresenter.h"
#include "support/SimDevice.h"

namespace {

// When started with TOLVEK_TEST_HOLD_LOCK, this program is only a stand-in for a
// running copy: it takes the instance lock, says so, and holds it until its
// standard input closes. This runs before main, so no test or window starts.
const int kLockHelper = [] {
  if (!std::getenv("TOLVEK_TEST_HOLD_LOCK")) return 0;
  TSingleInstance guard(InstanceMutexName);
  const bool first = guard.Acquire() == TSingleInstance::Result::First;
  std::printf(first ? "LOCKED\n" : "BUSY\n");
  std::fflush(stdout);
  char c;
  while (::read(0, &c, 1) > 0) {
  }
  std::_Exit(0);
}();

class EnvGuard {
 public:
  EnvGuard(const char* name, const QByteArray& value) : name_(name), had_(qEnvironmentVariableIsSet(name)) {
    old_ = qgetenv(name);
    qputenv(name, value);
  }
  ~EnvGuard() {
    if (had_) qputenv(name_, old_);
    else qunsetenv(name_);
  }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

TEST(Entry, QtOwnTextsInChineseWhileInstalled) {
  static constexpr char xlsxType[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  const QString saveAs = QStringLiteral("Save As");
  const QLocale locale;
  ASSERT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), saveAs);
  {
    const TQtTranslation qt("C");  // no language asked for: the program's Chinese
    ASSERT_TRUE(qt.Installed());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QString::fromUtf8("另存为"));
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("取消"));
    // The type column of a file dialog: a folder, and an exported workbook.
    EXPECT_EQ(QFileIconProvider().type(QFileInfo(QDir::tempPath())),
              QCoreApplication::translate("QFileDialog", "Folder", "All other platforms"));
    EXPECT_NE(QFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("Folder"));
    EXPECT_EQ(QLocale().language(), QLocale::Chinese);
    EXPECT_FALSE(QMimeDatabase().mimeTypeForName(QString::fromLatin1(xlsxType)).comment().contains(QStringLiteral("spreadsheet")));
  }
  // Removed with its owner: the next test sees Qt's own English.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), saveAs);
  EXPECT_EQ(QFileIconProvider().type(QFileInfo(QDir::tempPath())), QStringLiteral("Folder"));
  EXPECT_EQ(QLocale(), locale);
  {
    const TQtTranslation zh("zh_CN.UTF-8");
    EXPECT_TRUE(zh.Installed());
  }
  {
    // A language Qt has no translation for leaves Qt's English.
    const TQtTranslation en("en_US.UTF-8");
    EXPECT_FALSE(en.Installed());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), saveAs);
  }
}

// Notes, at each box, whether Qt's own texts read Chinese at that moment.
class QtTextsProbe : public IMessagePresenter {
 public:
  QStringList texts, saveAs;
  bool Show(const MsgBoxRequest& req) override {
    texts << req.text;
    saveAs << QCoreApplication::translate("QFileDialog", "Save As");
    return true;
  }
  bool Input(const InputBoxRequest&, QString&) override { return false; }
  bool ChooseFile(const FileDialogRequest&, QString&) override { return false; }
  int RunDialog(QDialog&) override { return QDialog::Rejected; }
};

TEST(Entry, StartUpSpeaksQtsOwnTextsInChinese) {
  GlobalStateGuard globals;
  const TListenEngineFactory savedFactory = ListenEngineFactory;
  const char* bound = bindtextdomain("default", nullptr);
  const std::string savedDomainDir = bound ? bound : "";
  QTemporaryDir home, runtime;
  ASSERT_TRUE(home.isValid() && runtime.isValid());
  ASSERT_TRUE(QDir(home.path()).mkpath("Data"));  // no database: the start-up ends at its first box
  {
    EnvGuard homeEnv("TOLVEK_HOME", home.path().toUtf8());
    EnvGuard runtimeEnv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EnvGuard language("LANGUAGE", "zh_CN");
    auto probe = std::make_unique<QtTextsProbe>();
    QtTextsProbe* seen = probe.get();
    std::unique_ptr<IMessagePresenter> previous = SetMessagePresenter(std::move(probe));
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(seen->texts, QStringList{QStringLiteral("数据连接失败! ")});
    EXPECT_EQ(seen->saveAs, QStringList{QString::fromUtf8("另存为")});
    SetMessagePresenter(std::move(previous));
  }
  // The run took its translation away with it.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Save As"), QStringLiteral("Save As"));
  ListenEngineFactory = savedFactory;
  bindtextdomain("default", savedDomainDir.empty() ? nullptr : savedDomainDir.c_str());
}

TEST(Entry, SecondInstanceIsToldAndEnds) {
  (void)kLockHelper;
  QTemporaryDir runtime;
  ASSERT_TRUE(runtime.isValid());
  EnvGuard xdg("XDG_RUNTIME_DIR", runtime.path().toUtf8());

  QProcess first;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TOLVEK_TEST_HOLD_LOCK", "1");
  first.setProcessEnvironment(env);
  first.start(QCoreApplication::applicationFilePath(), {});
  ASSERT_TRUE(first.waitForStarted(10000));
  ASSERT_TRUE(first.waitForReadyRead(20000));
  ASSERT_EQ(first.readLine().trimmed(), "LOCKED");

  ScopedScriptedPresenter boxes;
  {
    TSingleInstance second(InstanceMutexName);
    EXPECT_FALSE(ClaimFirstInstance(second));
  }
  ASSERT_EQ(boxes.boxes().size(), 1u);
  EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("系统已运行!"));
  EXPECT_EQ(boxes.boxes()[0].title, QStringLiteral("提示"));
  EXPECT_EQ(boxes.boxes()[0].icon, mbkInfo);
  EXPECT_FALSE(boxes.boxes()[0].withCancel);
  EXPECT_EQ(first.state(), QProcess::Running);  // the first copy is not affected

  first.closeWriteChannel();
  ASSERT_TRUE(first.waitForFinished(20000));
  EXPECT_EQ(first.exitCode(), 0);
  {
    // Once the first copy has ended, a new start is a first instance, silently.
    TSingleInstance again(InstanceMutexName);
    EXPECT_TRUE(ClaimFirstInstance(again));
    // ... and now a further process is the one refused.
    QProcess third;
    third.setProcessEnvironment(env);
    third.start(QCoreApplication::applicationFilePath(), {});
    ASSERT_TRUE(third.waitForStarted(10000));
    ASSERT_TRUE(third.waitForReadyRead(20000));
    EXPECT_EQ(third.readLine().trimmed(), "BUSY");
    third.closeWriteChannel();
    ASSERT_TRUE(third.waitForFinished(20000));
  }
  EXPECT_EQ(boxes.boxes().size(), 1u);
}

// A main window over a temporary program folder without a database.
class StartStopTest : public ::testing::Test {
 protected:
  // First member: the globals are put back after everything else is gone.
  GlobalStateGuard globals_;
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    home_env_ = std::make_unique<EnvGuard>("TOLVEK_HOME", home_.path().toUtf8());
    ASSERT_TRUE(QDir(home_.path()).mkpath("Data"));
    savedParas_ = Paras;
    frm_ = std::make_unique<TfrmMain>();
    frmMain = frm_.get();
  }
  void TearDown() override {
    frmMain = nullptr;
    frm_.reset();
    Paras = savedParas_;
    home_env_.reset();
  }
  QString IniPath() const { return home_.path() + "/Data/Prop.ini"; }

  QTemporaryDir home_;
  std::unique_ptr<EnvGuard> home_env_;
  std::unique_ptr<TfrmMain> frm_;
  TParas savedParas_;
  ScopedScriptedPresenter boxes_;
};

TEST_F(StartStopTest, NoDatabaseEndsStartupWithoutLoginOrSettings) {
  TdmRec* savedRec = dmRec;
  TdmRec rec;
  dmRec = &rec;
  EXPECT_FALSE(frm_->Startup());
  dmRec = savedRec;
  ASSERT_EQ(boxes_.boxes().size(), 1u);  // no login dialog, no further question
  EXPECT_EQ(boxes_.boxes()[0].text, QStringLiteral("数据连接失败! "));
  EXPECT_EQ(boxes_.boxes()[0].icon, mbkInfo);
  EXPECT_FALSE(frm_->isVisible());
  EXPECT_FALSE(QFile::exists(IniPath()));
}

TEST_F(StartStopTest, LeavingTheLoginDialogEndsStartupAndLeavesTheSettingsAlone) {
  // A real database, so that start-up reaches the login.
  ASSERT_TRUE(QFile::copy(TOLVEK_SHIPPED_DB, home_.path() + "/Data/record.db"));
  const QByteArray before = "[System]\r\nHost=10.9.8.7\r\nUser=801\r\nSavePassword=0\r\nPopupout=0\r\n";
  {
    QFile f(IniPath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
  }
  TdmRec* savedRec = dmRec;
  TdmRec rec;
  dmRec = &rec;
  TfrmComm* savedComm = frmComm;
  frmComm = nullptr;  // nothing may be sent

  // The user edits the dialog, then leaves it with "退出".
  ScopedDialogRunner runner(&ScopedDialogRunner::Exec);
  int shown = 0;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* d = qobject_cast<TfrmLogin*>(QApplication::activeModalWidget());
    if (!d || !d->isVisible() || d->property("scripted").toBool()) return;
    d->setProperty("scripted", true);
    ++shown;
    d->edtHostIP->setText("127.0.0.1");
    d->edtName->setText("9999");
    d->btnQuit->click();
  });
  poll.start();
  const bool started = frm_->Startup();
  poll.stop();
  dmRec = savedRec;
  frmComm = savedComm;

  EXPECT_FALSE(started);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(boxes_.boxes().empty());  // silently: no message, no synchronisation question
  EXPECT_FALSE(frm_->isVisible());
  QFile f(IniPath());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), before);
}

TEST_F(StartStopTest, ExitQuestionLogoutAndSave) {
  SimDeviceOptions opt;
  opt.commandPort = 0;
  opt.cloudPort = 0;
  SimDevice sim(opt);
  std::string err;
  ASSERT_TRUE(sim.Start(&err)) << err;
  Paras.HostIP = "127.0.0.1";
  Paras.UserName = "8003";
  Paras.Password = "123456";
  TfrmComm* savedComm = frmComm;
  auto comm = std::make_unique<TfrmComm>(nullptr, TCommPorts{0, sim.CommandPort(), sim.CloudPort()});
  frmComm = comm.get();
  // The monitoring page exists: closing stops its listening before the link closes.
  std::vector<std::string> order;
  struct TOrderedEngine : TNullListenEngine {
    std::vector<std::string>* order = nullptr;
    void Stop() override {
      if (Active()) order->push_back("listening stopped");
      TNullListenEngine::Stop();
    }
  };
  ListenEngineFactory = [&order] {
    auto e = std::make_unique<TOrderedEngine>();
    e->order = &order;
    return e;
  };
  comm->OnShutdown = [&order] { order.push_back("link closed"); };
  frm_->pageMain->setCurrentWidget(frm_->tabRecMon);
  ASSERT_NE(frmRecMon, nullptr);
  QString why;
  ASSERT_TRUE(frmRecMon->StartMonitor(0, &why)) << why.toStdString();
  ASSERT_TRUE(frmRecMon->pnlPlayer->isVisibleTo(frmRecMon));

  // "取消": the program goes on, nothing is sent or written.
  boxes_.Answer(false);
  QCloseEvent cancel;
  QCoreApplication::sendEvent(frm_.get(), &cancel);
  EXPECT_FALSE(cancel.isAccepted());
  ASSERT_EQ(boxes_.boxes().size(), 1u);
  const MsgBoxRequest& q = boxes_.boxes()[0];
  EXPECT_EQ(q.title, QStringLiteral("提示"));
  EXPECT_EQ(q.text, QStringLiteral("是否确定要退出系统？"));
  EXPECT_EQ(q.okCaption, QStringLiteral("退出"));
  EXPECT_EQ(q.cancelCaption, QStringLiteral("取消"));
  EXPECT_EQ(q.icon, mbkQuestion);
  EXPECT_TRUE(q.withCancel);
  EXPECT_FALSE(sim.WaitForReceived(1, std::chrono::milliseconds(300)));
  EXPECT_FALSE(QFile::exists(IniPath()));

  // "退出": one 68-byte logout (command 2) reaches the device, the settings are saved.
  boxes_.Answer(true);
  QCloseEvent ok;
  QCoreApplication::sendEvent(frm_.get(), &ok);
  EXPECT_TRUE(ok.isAccepted());
  ASSERT_TRUE(sim.WaitForReceived(1, std::chrono::milliseconds(3000)));
  const auto got = sim.Received();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].bytes.size(), 68u);
  EXPECT_EQ(got[0].bytes[0], 2);
  ASSERT_TRUE(QFile::exists(IniPath()));
  const TIniFile ini(IniPath().toStdString());
  EXPECT_EQ(ini.ReadString("System", "Host", ""), "127.0.0.1");
  EXPECT_EQ(ini.ReadString("System", "User", ""), "8003");
  EXPECT_EQ(ini.ReadString("System", "Password", "x"), "");  // SavePassword 0
  EXPECT_EQ(order, (std::vector<std::string>{"listening stopped", "link closed"}));
  EXPECT_FALSE(frmRecMon->pnlPlayer->isVisibleTo(frmRecMon));

  frmComm = savedComm;
  comm.reset();
  sim.Stop();
}

}  // namespace

#pragma once
// A client link (TfrmComm with its worker) against the simulated device on
// 127.0.0.1, both on free ports, plus a main window whose status panes the
// link writes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>

#include <unistd.h>

#include "common/UGlobals.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/ULoginFrm.h"
#include "devicelink/UNotices.h"
#include "mainwindow/UMainFrm.h"
#include "support/EventWait.h"
#include "support/GlobalStateGuard.h"
#include "support/ScriptedPresenter.h"
#include "support/SimDevice.h"
#include "support/SimLink.h"

namespace linktest {

using testwait::WaitUntil;

inline QString PaneText(const char* name) {
  if (!frmMain) return {};
  auto* l = frmMain->findChild<QLabel*>(name);
  return l ? l->text() : QString();
}

inline QColor PaneColor(const char* name) {
  auto* l = frmMain ? frmMain->findChild<QLabel*>(name) : nullptr;
  return l ? l->palette().color(QPalette::WindowText) : QColor();
}

// Answers the login dialogs that open, one action per dialog, in order.
class LoginDialogScript {
 public:
  using Action = std::function<void(TfrmLogin*)>;
  explicit LoginDialogScript(std::deque<Action> actions) : actions_(std::move(actions)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  int Shown() const { return shown_; }

  static Action Fill(const QString& host, const QString& user, const QString& pw) {
    return [=](TfrmLogin* d) {
      d->edtHostIP->setText(host);
      d->edtName->setText(user);
      d->edtPw->setText(pw);
      d->btnConnect->click();
    };
  }
  static Action Quit(QString* errorText = nullptr, bool* panelShown = nullptr,
                     QColor* color = nullptr) {
    return [=](TfrmLogin* d) {
      if (errorText) *errorText = d->lblECErrorMsg->text();
      if (panelShown) *panelShown = !d->pnlErrInfo->isHidden();
      if (color) *color = d->lblECErrorMsg->palette().color(QPalette::WindowText);
      d->btnQuit->click();
    };
  }
  // Records the error text and connects again with what the dialog holds.
  static Action Retry(QString* errorText) {
    return [=](TfrmLogin* d) {
      if (errorText) *errorText = d->lblECErrorMsg->text();
      d->btnConnect->click();
    };
  }

 private:
  void Poll() {
    auto* d = qobject_cast<TfrmLogin*>(QApplication::activeModalWidget());
    if (!d || d->property("scripted").toBool() || !d->isVisible()) return;
    d->setProperty("scripted", true);
    ++shown_;
    if (actions_.empty()) {
      d->btnQuit->click();
      return;
    }
    Action a = std::move(actions_.front());
    actions_.pop_front();
    a(d);
  }
  // The dialogs are run for real and driven by the poll above.
  ScopedDialogRunner runner_{&ScopedDialogRunner::Exec};
  std::deque<Action> actions_;
  QTimer timer_;
  int shown_ = 0;
};

class LinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    simlink::StartSimDevice(sim_, "8003", "123456");
    if (HasFatalFailure()) return;

    // The main window loads the settings into Paras and sets the folders
    // when it is made, so it comes first.
    globals_.MakeMainWindow();

    // A folder of this test's own: parallel test processes never share one.
    tmp_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(tmp_->isValid());
    home_ = tmp_->path().toStdString();
    std::filesystem::create_directories(home_ / "Data");
    AppPath = home_.string() + "/";
    DataPath = AppPath + "Data/";

    {
      std::lock_guard g(ParasLock);
      Paras = TParas{};
      Paras.HostIP = std::string_view("127.0.0.1");
      Paras.ClientVersion = "1.0.0.1";
    }
    MissedBeats = 0;
    DBSyncRunning = false;

    for (const char* name : {"PaneCom", "pnlSyn", "pnlIP", "pnlChanel", "pnlLineNo", "pnllevel",
                             "pnlFtplevel", "lbUser"}) {
      if (!frmMain->findChild<QLabel*>(name)) {
        auto* l = new QLabel(frmMain);
        l->setObjectName(name);
      }
    }

    simlink::OpenLink(*sim_, comm_);
  }

  void TearDown() override {
    comm_.reset();
    frmComm = nullptr;
    if (sim_) sim_->Stop();
    tmp_.reset();
  }

  // Makes the link anew with these settings (the device's ports kept).
  void ReopenLink(const TCommPorts& settings) {
    comm_.reset();
    frmComm = nullptr;
    TCommPorts ports = settings;
    ports.Device = sim_->CommandPort();
    ports.Cloud = sim_->CloudPort();
    comm_ = std::make_unique<TfrmComm>(nullptr, ports);
    frmComm = comm_.get();
    if (comm_->BoundPort() != 0) sim_->SetClientPort(comm_->BoundPort());
  }

  // Puts the seat into the logged-in state the simulated device expects.
  void SetLoggedIn() {
    std::lock_guard g(ParasLock);
    Paras.UserName = std::string_view("8003");
    Paras.Password = std::string_view("123456");
    Paras.LoginCode = std::string_view(sim_->LoginCode());
    Paras.LineNo = std::string_view("8003");
    Paras.ChannelNo = sim_->Options().login.channelNo;
  }

  // Waits until the device thread has taken every datagram this client sent
  // so far: a marker sent now arrives behind them (loopback keeps the order of
  // one socket's datagrams). The device answers nothing to it.
  bool DeviceHasTakenAllSent(int timeoutMs = 10000) {
    const TBytes marker = {0xEE, 'm', 'a', 'r', 'k', static_cast<uint8_t>(++markers_)};
    if (!comm_->SendFrame(marker.data(), marker.size())) return false;
    QElapsedTimer t;
    t.start();
    for (;;) {
      for (const auto& d : sim_->Received())
        if (d.bytes == marker) return true;
      if (t.elapsed() > timeoutMs) return false;
      QThread::msleep(1);
    }
  }

  // Datagrams the device received with this command byte.
  std::vector<TBytes> ReceivedWith(uint8_t cmd) const {
    std::vector<TBytes> out;
    for (const auto& d : sim_->Received())
      if (!d.cloud && !d.bytes.empty() && d.bytes[0] == cmd) out.push_back(d.bytes);
    return out;
  }

  // First member: everything else is gone before the globals are put back.
  GlobalStateGuard globals_;
  std::unique_ptr<SimDevice> sim_;
  std::unique_ptr<TfrmComm> comm_;
  int markers_ = 0;
  std::unique_ptr<QTemporaryDir> tmp_;
  std::filesystem::path home_;
};

// The link with a copy of the shipped record database open in dmRec.
class RecordStoreTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    const std::filesystem::path shipped = std::filesystem::path(TOLVEK_SHIPPED_DB);
    ASSERT_TRUE(std::filesystem::exists(shipped)) << shipped;
    db_ = home_ / "Data" / "record.db";
    std::filesystem::copy_file(shipped, db_, std::filesystem::copy_options::overwrite_existing);
    globals_.MakeRecordDb(false);
    // Opened as the program opens it (WAL: the worker's own connection
    // writes while this thread reads).
    ASSERT_TRUE(dmRec->OpenDatabase());
    // The link anew, so that its worker starts after the database is there.
    TCommPorts ports;
    ports.Local = 0;
    ReopenLink(ports);
  }
  void TearDown() override {
    // The link first: its worker may still be storing records.
    comm_.reset();
    frmComm = nullptr;
    dmRec->Conn.Close();
    LinkTest::TearDown();
  }
  int Rows() {
    sql::Statement st(dmRec->Conn, "select count(*) from RecordCall");
    st.Step();
    return st.Int(0);
  }
  std::filesystem::path db_;
};

}  // namespace linktest

#pragma once
// Process-wide state of the seat-state and monitoring pages, saved and put
// back around every test: Paras, StateSync, LineTable, the notice hooks, the
// listen-engine factory, the line loader, the two pages and the message boxes.
// LinkedMonitorTest adds the program's link against the simulated device.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/ULineTable.h"
#include "devicelink/UNotices.h"
#include "devicelink/UStateSync.h"
#include "monitor/UListenEngine.h"
#include "monitor/USpectrumView.h"
#include "monitor/URecMonFrm.h"
#include "monitor/UStateSynFrm.h"
#include "support/EventWait.h"
#include "support/ScriptedPresenter.h"
#include "support/SimDevice.h"
#include "support/SimLink.h"

namespace montest {

using testwait::WaitUntil;

inline std::string G(const char* utf8) { return gbk::FromUtf8(utf8); }

// A listen engine that plays nothing and can be told to fail its start, as a
// receiver whose port is taken does.
class TTestListenEngine : public TNullListenEngine {
 public:
  bool Start(const std::string& hostIp, uint16_t port, QString* error) override {
    ++starts;
    if (failStart) {
      if (error) *error = QStringLiteral("port %1 is in use").arg(port);
      return false;
    }
    return TNullListenEngine::Start(hostIp, port, error);
  }
  void Stop() override {
    ++stops;
    TNullListenEngine::Stop();
  }
  bool failStart = false;
  int starts = 0, stops = 0;
};

// Applies a state notice as the link does: n seat states and groups, call states.
inline void ApplyNotice(const std::vector<uint8_t>& seats, const std::vector<uint8_t>& groups,
                        const std::vector<uint8_t>& calls, uint16_t lineTotal = 0) {
  TStateSyncData d;
  d.Header[0] = cmdStateSync;
  PutU16(&d.Header[20], static_cast<uint16_t>(seats.size()));
  PutU16(&d.Header[22], static_cast<uint16_t>(calls.size()));
  d.RawN = static_cast<uint16_t>(seats.size());
  d.RawM = static_cast<uint16_t>(calls.size());
  d.SeatStates = seats;
  d.Groups = groups;
  d.CallStates = calls;
  d.LineTotal = lineTotal;
  ApplyStateSync(d);
}

// Writes name, number and account into LineTable[line].
inline void SetLine(int line, const std::string& name, const std::string& number, const std::string& account) {
  TLineParam& p = LineTable[static_cast<size_t>(line)];
  p.Bytes.fill(0);
  PutText(&p.Bytes[TLineParam::LineNameOffset], TLineParam::LineNameWidth, name);
  PutText(&p.Bytes[TLineParam::LineNoOffset], TLineParam::LineNoWidth, number);
  PutText(&p.Bytes[TLineParam::SeatAccountOffset], TLineParam::SeatAccountWidth, account);
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedParas_ = Paras;
    {
      std::lock_guard g(StateSyncLock);
      savedSync_ = StateSync;
      StateSync = TStateSyncInfo{};
    }
    savedLines_ = std::make_unique<std::array<TLineParam, LineTableSize>>(LineTable);
    for (auto& p : LineTable) p.Bytes.fill(0);
    savedHooks_ = NoticeHooks;
    savedFactory_ = ListenEngineFactory;
    savedLoader_ = LoadLineParamsHook;
    savedSeq_ = SeqNo;
    ListenEngineFactory = [this] {
      auto e = std::make_unique<TTestListenEngine>();
      engine_ = e.get();
      return std::unique_ptr<IListenEngine>(std::move(e));
    };
    presenter_ = std::make_unique<ScopedScriptedPresenter>();
    {
      std::lock_guard g(ParasLock);
      Paras = TParas{};
      Paras.HostIP = std::string_view("127.0.0.1");
      Paras.LocalIP = "127.0.0.1";
    }
    host_ = std::make_unique<QTabWidget>();
    host_->resize(800, 600);
    other_ = new QWidget;
    host_->addTab(other_, "other");
    sheet_ = new QWidget;
    host_->addTab(sheet_, "monitor");
  }

  void TearDown() override {
    host_.reset();  // takes both pages with it
    delete frmRecMon;
    delete frmStateSyn;
    presenter_.reset();
    NoticeHooks = savedHooks_;
    ListenEngineFactory = savedFactory_;
    LoadLineParamsHook = savedLoader_;
    SeqNo = savedSeq_;
    LineTable = *savedLines_;
    {
      std::lock_guard g(StateSyncLock);
      StateSync = savedSync_;
    }
    std::lock_guard g(ParasLock);
    Paras = savedParas_;
  }

  // The monitoring page in the tab sheet, with the sheet the current tab.
  TfrmRecMon* MakeRecMon(int width = 393) {
    host_->setCurrentWidget(sheet_);
    ShowRecMonPage(sheet_);
    EXPECT_NE(frmRecMon, nullptr);
    // The page is not on screen: the resize event would come when it is shown.
    frmRecMon->ScrollDynamic->resize(width, 400);
    frmRecMon->ScrollDynamicResize();
    return frmRecMon;
  }

  std::vector<MsgBoxRequest>& Boxes() { return presenter_->boxes(); }

  std::unique_ptr<QTabWidget> host_;
  QWidget* other_ = nullptr;
  QWidget* sheet_ = nullptr;
  TTestListenEngine* engine_ = nullptr;

 private:
  TParas savedParas_;
  TStateSyncInfo savedSync_;
  std::unique_ptr<std::array<TLineParam, LineTableSize>> savedLines_;
  TNoticeHooks savedHooks_;
  TListenEngineFactory savedFactory_;
  std::function<void(int)> savedLoader_;
  uint8_t savedSeq_ = 0;
  std::unique_ptr<ScopedScriptedPresenter> presenter_;
};

// The page against the simulated device over the program's own link.
class LinkedMonitorTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    simlink::StartSimDevice(sim_);
    if (HasFatalFailure()) return;
    simlink::OpenLink(*sim_, comm_);
    if (HasFatalFailure()) return;
    std::lock_guard g(ParasLock);
    Paras.LoginCode = std::string_view(sim_->LoginCode());
    Paras.ChannelNo = 3;
    Paras.ListenLevel = 1;
  }
  void TearDown() override {
    responder_.reset();
    comm_.reset();
    frmComm = nullptr;
    if (sim_) sim_->Stop();
    MonitorTest::TearDown();
  }

  // The device answers monitor requests with this status from now on, through
  // its command socket (its own answers to them are switched off).
  void AnswerMonitorWith(uint8_t status) {
    sim_->SetSilentFor(cmdMonitor, true);
    answered_ = 0;
    responder_ = std::make_unique<QTimer>();
    responder_->setInterval(1);
    QObject::connect(responder_.get(), &QTimer::timeout, [this, status] {
      const auto requests = MonitorRequests();
      for (size_t i = answered_; i < requests.size(); ++i) {
        const TBytes r = requests[i];
        TBytes a(MonitorFrameSize, 0);
        a[0] = cmdMonitor;
        std::copy(r.begin() + 1, r.begin() + 20, a.begin() + 1);  // code, sequence, channel
        a[20] = status;
        sim_->SendToClient(a);
      }
      answered_ = requests.size();
    });
    responder_->start();
  }

  std::vector<TBytes> MonitorRequests() const {
    std::vector<TBytes> out;
    for (const auto& d : sim_->Received())
      if (!d.cloud && !d.bytes.empty() && d.bytes[0] == cmdMonitor) out.push_back(d.bytes);
    return out;
  }

  std::unique_ptr<SimDevice> sim_;
  std::unique_ptr<TfrmComm> comm_;
  std::unique_ptr<QTimer> responder_;
  size_t answered_ = 0;
};

}  // namespace montest

// The traffic view: line format, masking of secrets, the menu's filters and
// the pause, the line cap, and the frames of a real link on loopback.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>

#include <atomic>
#include <thread>

#include "devicelink/LinkFixture.h"
#include "devicelink/UCommViewFrm.h"
#include "devicelink/UTrafficLog.h"

namespace {

using testwait::WaitUntil;

QStringList Lines(const TfrmCommView& v) {
  QString text = v.MemoView->toPlainText();
  return text.isEmpty() ? QStringList() : text.split('\n');
}

TEST(TrafficLog, LineFormatHexAndMasking) {
  const TDateTime at = 44400 + (13 * 3600 + 5 * 60 + 9) / 86400.0;  // 13:05:09
  const TBytes bytes = {0x00, 0x01, 0xAB, 0xFF};
  EXPECT_EQ(TrafficLine(at, true, bytes), "13:05:09: send->00 01 AB FF ");
  EXPECT_EQ(TrafficLine(at, false, bytes), "13:05:09: Recv<-00 01 AB FF ");

  // A 21-byte acknowledgement: 21 groups, each followed by a blank.
  const TBytes notice = devframes::CallInfo("LC20240611A", 9, "8003", "10086", 1, 2);
  const TBytes ack = BuildAckFrame(notice);
  ASSERT_EQ(ack.size(), 21u);
  const std::string hex = TrafficHexText(ack);
  EXPECT_EQ(hex.size(), 63u);
  for (size_t i = 0; i < 21; ++i) EXPECT_EQ(hex[3 * i + 2], ' ');

  // Login and logout: the password (bytes 52..67) is masked; other bytes stay.
  const TBytes login = BuildLoginRequest("", 1, "8003", "topsecret", "1.0.0.1");
  const std::string pwHex = TrafficHexText(TBytes{'t', 'o', 'p', 's', 'e', 'c', 'r', 'e', 't'});
  EXPECT_NE(TrafficHexText(login).find(pwHex), std::string::npos);
  for (const TBytes& f : {login, BuildLogoutRequest("LC1", 2, "8003", "topsecret")}) {
    const TBytes m = MaskTrafficFrame(f);
    EXPECT_EQ(TrafficLine(at, true, f).find(pwHex.substr(0, 12)), std::string::npos);
    for (size_t i = 52; i < 68; ++i) EXPECT_EQ(m[i], '*');
    EXPECT_EQ(m[0], f[0]);
    EXPECT_TRUE(std::equal(m.begin() + 20, m.begin() + 52, f.begin() + 20));
  }
  // The cloud frame's access code (bytes 0..47) is masked; the rest stays.
  const TBytes dial = BuildDialRequest(CloudAccessCode, 7, "LC1", 7, "8001", "10086");
  const TBytes m = MaskTrafficFrame(dial);
  for (size_t i = 0; i < 48; ++i) EXPECT_EQ(m[i], '*');
  EXPECT_TRUE(std::equal(m.begin() + 48, m.end(), dial.begin() + 48));
  const std::string codeHex = TrafficHexText(TBytes(CloudAccessCode, CloudAccessCode + 9));
  EXPECT_EQ(TrafficLine(at, true, dial).find(codeHex), std::string::npos);
  // Command-channel frames other than login and logout are shown unchanged.
  EXPECT_EQ(MaskTrafficFrame(ack), ack);
  const TBytes answer = devframes::Answer("LC1", 3, 1);
  EXPECT_EQ(MaskTrafficFrame(answer), answer);
}

TEST(TrafficLog, Filters) {
  struct Case {
    const char* what;
    TTrafficFilter f;
    uint8_t cmd;
    bool sent, received;
  } cases[] = {
      {"default: answer shown", {}, cmdAnswer, true, true},
      {"default: state sync hidden", {}, cmdStateSync, true, false},
      {"default: call info hidden", {}, cmdCallInfo, true, false},
      {"state sync on", {true, false, true, true, false}, cmdStateSync, true, true},
      {"call info on", {false, true, true, true, false}, cmdCallInfo, true, true},
      {"receive off", {true, true, true, false, false}, cmdAnswer, true, false},
      {"send off", {false, false, false, true, false}, cmdCallEnd, false, true},
      {"paused", {true, true, true, true, true}, cmdAnswer, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowsSent(c.f), c.sent) << c.what;
    EXPECT_EQ(ShowsReceived(c.f, c.cmd), c.received) << c.what;
  }
}

TEST(TrafficView, MenuPauseAndCap) {
  TfrmCommView v;
  EXPECT_EQ(v.windowTitle(), "frmCommView");
  EXPECT_TRUE(v.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(v.N_StatSyn->isChecked());
  EXPECT_FALSE(v.N_CallInfo->isChecked());
  EXPECT_TRUE(v.N_ShowSend->isChecked());
  EXPECT_TRUE(v.N_ShowRecv->isChecked());
  EXPECT_EQ(v.N_Option->title(), "选项");

  const TBytes f = {0x00, 0x11};
  v.N_Stop->trigger();
  EXPECT_TRUE(v.Paused());
  EXPECT_EQ(v.N_Stop->text(), "恢复");
  v.LogSent(f);
  v.LogReceived(f);
  EXPECT_TRUE(Lines(v).isEmpty());
  v.N_Stop->trigger();
  EXPECT_EQ(v.N_Stop->text(), "暂停");
  v.LogSent(f);
  v.LogReceived(f);
  ASSERT_EQ(Lines(v).size(), 2);
  EXPECT_TRUE(Lines(v)[0].endsWith("send->00 11 "));
  EXPECT_TRUE(Lines(v)[1].endsWith("Recv<-00 11 "));
  v.N_ShowSend->trigger();  // off
  v.LogSent(f);
  EXPECT_EQ(Lines(v).size(), 2);
  v.N_Clear->trigger();
  EXPECT_TRUE(Lines(v).isEmpty());

  // At most the last 10,000 lines stay.
  v.N_ShowSend->trigger();
  for (int i = 0; i < TrafficMaxLines + 5; ++i) {
    const TBytes n = {static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    v.LogSent(n);
  }
  EXPECT_EQ(v.MemoView->document()->blockCount(), TrafficMaxLines);
  EXPECT_TRUE(v.MemoView->document()->firstBlock().text().endsWith("send->00 05 "));

  v.show();
  v.N3->trigger();
  EXPECT_TRUE(v.isHidden()) << "退出 hides the window";
}

class TrafficLinkTest : public linktest::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    if (HasFatalFailure()) return;
    SetLoggedIn();
    NoticeHooks = TNoticeHooks{};
  }
  void TearDown() override {
    delete frmCommView;
    LinkTest::TearDown();
  }
};

TEST_F(TrafficLinkTest, FramesOfTheLinkWithTheDefaultMenu) {
  // Nothing is reported while no view exists.
  EXPECT_FALSE(comm_->OnSent);
  EXPECT_FALSE(comm_->LogSentFrames.load());
  EXPECT_FALSE(comm_->LogReceivedFrames.load());

  frmCommView = new TfrmCommView();
  TfrmCommView& v = *frmCommView;
  const std::string code = sim_->LoginCode();
  const TBytes login = BuildLoginRequest(code, NextSeqNo(), "8003", "123456", "1.0.0.1");
  ASSERT_TRUE(comm_->SendFrame(login.data(), login.size()));
  ASSERT_EQ(Lines(v).size(), 1);
  EXPECT_TRUE(Lines(v)[0].contains("send->01 "));
  EXPECT_FALSE(Lines(v)[0].contains("31 32 33 34 35 36")) << "the password is masked";
  EXPECT_TRUE(Lines(v)[0].contains(QString("2A ").repeated(16)));

  // Received: state sync and call info are hidden by default; the answer to
  // the keep-alive, the call info's acknowledgement (sent by the worker through
  // the user-interface thread) and a second answer are shown.
  ASSERT_TRUE(sim_->SendStateSync(0, {1, 1}, {1, 1}, {0, 0}));
  ASSERT_TRUE(sim_->SendCallInfo("8003", "10086", 77, 2));
  ASSERT_TRUE(sim_->SendToClient(devframes::Answer(code, 200, 2)));
  ASSERT_TRUE(WaitUntil([&] { return Lines(v).size() >= 4; }, 10000));
  ASSERT_TRUE(DeviceHasTakenAllSent());
  ASSERT_TRUE(WaitUntil([&] { return comm_->QueuedHandOvers() == 0; }, 10000));
  auto count = [&](const char* prefix) {
    int n = 0;
    for (const QString& l : Lines(v)) n += l.mid(10).startsWith(prefix) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(Lines(v).size(), 5) << Lines(v).join("\n").toStdString();  // + the marker sent just now
  EXPECT_EQ(count("send->01 "), 1);
  EXPECT_EQ(count("Recv<-00 "), 2) << "the two answers";
  EXPECT_EQ(count("Recv<-82 "), 0);
  EXPECT_EQ(count("Recv<-80 "), 0);
  int acks = 0;
  for (const QString& l : Lines(v))
    if (l.mid(10).startsWith("send->00 ")) {
      ++acks;
      EXPECT_EQ(l.count(' '), 1 + 21) << "time, then 21 groups";
    }
  EXPECT_EQ(acks, 1);

  // With both switched on, the notices are shown too.
  v.N_StatSyn->trigger();
  v.N_CallInfo->trigger();
  ASSERT_TRUE(sim_->SendStateSync(0, {1}, {1}, {0}));
  ASSERT_TRUE(WaitUntil([&] { return count("Recv<-82 ") == 1; }, 10000));
  const int shown = Lines(v).size();

  // Paused: nothing either way.
  v.N_Stop->trigger();
  ASSERT_TRUE(sim_->SendToClient(devframes::Answer(code, 201, 2)));
  ASSERT_TRUE(comm_->SendFrame(login.data(), login.size()));
  ASSERT_TRUE(DeviceHasTakenAllSent());
  ASSERT_TRUE(WaitUntil([&] { return comm_->QueuedHandOvers() == 0; }, 10000));
  QApplication::processEvents();
  EXPECT_EQ(Lines(v).size(), shown);

  // The traffic never reaches the log file.
  QFile log(QString::fromStdString(AppPath + "Log.log"));
  if (log.open(QIODevice::ReadOnly)) {
    const QByteArray text = log.readAll();
    EXPECT_FALSE(text.contains("31 32 33 34 35 36"));
    EXPECT_FALSE(text.contains(CloudAccessCode));
  }

  // Once the view is gone, nothing is reported.
  delete frmCommView;
  EXPECT_EQ(frmCommView, nullptr);
  EXPECT_FALSE(comm_->OnSent);
  EXPECT_FALSE(comm_->LogSentFrames.load());
  EXPECT_FALSE(comm_->LogReceivedFrames.load());
  ASSERT_TRUE(comm_->SendFrame(login.data(), login.size()));
}

// The view comes and goes on this thread while the worker sends an
// acknowledgement for every call notice. The worker reads only the flags;
// the observers are set, cleared and called on this thread, so attaching and
// detaching never meets a send. What the worker sends while a view is
// attached reaches that view.
TEST_F(TrafficLinkTest, AttachAndDetachWhileTheWorkerSends) {
  frmCommView = new TfrmCommView();
  TfrmCommView& v = *frmCommView;
  constexpr int Notices = 300;
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    for (int i = 0; i < Notices; ++i) {
      sim_->SendCallInfo("8003", "1380000" + std::to_string(i), static_cast<uint32_t>(i), 1);
      if (i % 10 == 9) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sent = true;
  });
  int cycles = 0;
  while (!sent.load() || cycles < 50) {
    v.Detach();
    EXPECT_FALSE(comm_->LogSentFrames.load());
    QApplication::processEvents();
    v.Attach(comm_.get());
    QApplication::processEvents();
    ++cycles;
  }
  sender.join();
  ASSERT_TRUE(WaitUntil([&] { return ReceivedWith(cmdAnswer).size() == static_cast<size_t>(Notices); }, 30000))
      << ReceivedWith(cmdAnswer).size() << " acknowledgements of " << Notices;
  ASSERT_TRUE(WaitUntil([&] { return comm_->QueuedHandOvers() == 0; }, 10000));
  // Attached now: the next acknowledgement the worker sends is shown.
  v.N_ClearClick();
  ASSERT_TRUE(sim_->SendCallInfo("8003", "10086", 999, 1));
  EXPECT_TRUE(WaitUntil(
      [&] {
        for (const QString& l : Lines(v))
          if (l.mid(10).startsWith("send->00 ")) return true;
        return false;
      },
      10000))
      << Lines(v).join("\n").toStdString();
  delete frmCommView;
  EXPECT_FALSE(comm_->LogSentFrames.load());
  EXPECT_FALSE(comm_->OnSent);
}

}  // namespace

// The link's rules for ending a wait, the re-login on status 5, the login's
// line number and the call pop-up's repeat check, against the simulated device.
#include <algorithm>

#include "LinkFixture.h"
#include "devicelink/ULineTable.h"
#include "mainwindow/UProgressFrm.h"

using namespace linktest;

namespace {

// A 21-byte frame of command 0x03 as the device answers a monitor request.
TBytes MonitorAnswer(std::string_view code, uint8_t seq, uint8_t status) {
  TBytes b(MonitorFrameSize, 0);
  b[0] = cmdMonitor;
  PutText(&b[1], LoginCodeWidth, code);
  b[17] = seq;
  b[20] = status;
  return b;
}

int FreshLogins(const std::vector<TBytes>& logins) {
  return static_cast<int>(std::count_if(logins.begin(), logins.end(), [](const TBytes& l) {
    return l.size() >= LoginRequestSize && ReadText(&l[1], LoginCodeWidth).empty();
  }));
}

}  // namespace

// A frame that carries the awaited sequence but is not the awaited answer (wrong
// command, or the wrong channel) is sent first; the right answer follows. The
// wait must end on the second, so the buffer holds its bytes.
TEST_F(LinkTest, WaitEndsOnlyOnTheAnswerItExpectsOnItsChannel) {
  SetLoggedIn();
  sim_->SetSilent(true);
  const std::string code = sim_->LoginCode();
  enum Request { LineParam, Monitor, Dial };
  struct Frame {
    TBytes bytes;
    bool cloud;  // sent from the device's cloud-seat port
  };
  struct Case {
    const char* name;
    Request request;
    std::function<std::vector<Frame>(uint8_t seq)> frames;
    std::function<void(const TfrmComm&)> check;
  };
  const Case cases[] = {
      {"line parameters: a monitor frame does not answer", LineParam,
       [&](uint8_t s) {
         return std::vector<Frame>{{MonitorAnswer(code, s, 9), false},
                                   {devframes::Answer(code, s, 2), false}};
       },
       [](const TfrmComm& c) {
         EXPECT_EQ(c.ReplyBuffer[0], cmdAnswer);
         EXPECT_EQ(c.ReplyBuffer[20], 2);
         EXPECT_EQ(c.ReplyLength, AnswerShortSize);
       }},
      {"monitor: a notice does not answer, a monitor frame does", Monitor,
       [&](uint8_t s) {
         return std::vector<Frame>{{devframes::CallEnd(code, s, "9999"), false},
                                   {MonitorAnswer(code, s, 1), false}};
       },
       [](const TfrmComm& c) {
         EXPECT_EQ(c.ReplyBuffer[0], cmdMonitor);
         EXPECT_EQ(c.ReplyBuffer[20], 1);
         EXPECT_EQ(c.ReplyLength, MonitorFrameSize);
       }},
      {"monitor: an answer frame answers too", Monitor,
       [&](uint8_t s) { return std::vector<Frame>{{devframes::Answer(code, s, 2), false}}; },
       [](const TfrmComm& c) {
         EXPECT_EQ(c.ReplyBuffer[0], cmdAnswer);
         EXPECT_EQ(c.ReplyBuffer[20], 2);
       }},
      {"dial: a cloud answer on the command port does not answer", Dial,
       [&](uint8_t s) {
         return std::vector<Frame>{
             {devframes::CloudAnswer(CloudAccessCode, cmdCloudAnswer, s, code, 9), false},
             {devframes::CloudAnswer(CloudAccessCode, cmdCloudAnswer, s, code, 1), true}};
       },
       [](const TfrmComm& c) {
         EXPECT_EQ(c.ReplyLength, CloudFrameSize);
         EXPECT_EQ(c.ReplyBuffer[48], cmdCloudAnswer);
         EXPECT_EQ(c.ReplyBuffer[73], 1);
       }},
      {"dial: a cloud frame of another command does not answer", Dial,
       [&](uint8_t s) {
         return std::vector<Frame>{
             {devframes::CloudAnswer(CloudAccessCode, cmdCloudDial, s, code, 9), true},
             {devframes::CloudAnswer(CloudAccessCode, cmdCloudAnswer, s, code, 1), true}};
       },
       [](const TfrmComm& c) {
         EXPECT_EQ(c.ReplyBuffer[48], cmdCloudAnswer);
         EXPECT_EQ(c.ReplyBuffer[73], 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t seq = NextSeqNo();
    TBytes req;
    int port = -1;
    switch (c.request) {
      case LineParam: req = BuildLineParamRequest(code, seq, 3, 1); break;
      case Monitor: req = BuildMonitorRequest(code, seq, 3, 1, true, "127.0.0.1"); break;
      case Dial:
        req = BuildDialRequest(CloudAccessCode, seq, code, 3, "8003", "10086");
        port = comm_->Ports().Cloud;
        break;
    }
    // Sent in this order once the wait has begun (the first turn of its loop): a
    // frame that reaches the link before any wait is no answer to anything.
    const std::vector<Frame> frames = c.frames(seq);
    bool sent = true;
    QTimer::singleShot(0, [&] {
      for (const Frame& f : frames)
        sent = sent && (f.cloud ? sim_->SendCloudToClient(f.bytes) : sim_->SendToClient(f.bytes));
    });
    ASSERT_TRUE(comm_->SendAndWait(req.data(), req.size(), seq, 10000, port));
    ASSERT_TRUE(sent);
    c.check(*comm_);
  }
}

TEST_F(LinkTest, Status5ReLogsInOnlyForRequestsOtherThanALogin) {
  SetLoggedIn();
  {
    std::lock_guard g(ParasLock);
    Paras.LoginCode = std::string_view();  // as before any login
  }
  // A fresh login refused with 5 is that login's own answer.
  sim_->SetLoginStatuses({5});
  const uint8_t s1 = NextSeqNo();
  const TBytes login = BuildLoginRequest("", s1, "8003", "123456", "1.0.0.1");
  ASSERT_TRUE(comm_->SendAndWait(login.data(), login.size(), s1, 10000));
  EXPECT_EQ(comm_->ReplyBuffer[20], 5);
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(FreshLogins(ReceivedWith(cmdLogin)), 1);
  EXPECT_TRUE(Paras.LoginCode.empty());

  // A line request answered with 5: one login anew, whose answer takes effect.
  {
    std::lock_guard g(ParasLock);
    Paras.LoginCode = std::string_view("OLDCODE");
  }
  sim_->SetLineStatus(0, 5);
  const uint8_t s2 = NextSeqNo();
  const TBytes lp = BuildLineParamRequest("OLDCODE", s2, 3, 0);
  ASSERT_TRUE(comm_->SendAndWait(lp.data(), lp.size(), s2, 10000));
  EXPECT_EQ(comm_->ReplyBuffer[20], 5);
  ASSERT_TRUE(WaitUntil([&] { return Paras.LoginCode.str() == sim_->LoginCode(); }, 10000));
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(FreshLogins(ReceivedWith(cmdLogin)), 2);
  EXPECT_EQ(MissedBeats.load(), 0);
}

TEST_F(LinkTest, KeepAliveTickWithoutALoginCodeLogsInAfresh) {
  SetLoggedIn();
  {
    std::lock_guard g(ParasLock);
    Paras.LoginCode = std::string_view();
    Paras.LineNo = std::string_view("before");
  }
  MissedBeats = 1;
  comm_->tmOnlineTimer();
  auto logins = ReceivedWith(cmdLogin);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(ReadText(&logins[0][1], LoginCodeWidth), "");
  EXPECT_EQ(ReadText(&logins[0][20], 32), "8003");
  EXPECT_EQ(Paras.LoginCode.str(), sim_->LoginCode());
  EXPECT_EQ(Paras.LineNo.str(), sim_->Options().login.lineNo);  // the answer's line number
  EXPECT_EQ(Paras.ChannelNo, sim_->Options().login.channelNo);
  EXPECT_EQ(MissedBeats.load(), 0);
}

// The device answers with another line number and channel 5: the seat's line
// number is its account, in Paras and in its own LineTable entry, cut to the
// field with zeros behind.
TEST_F(LinkTest, LoginMakesTheAccountTheLineNumber) {
  sim_->SetLoginStatuses({SimDevice::kNoAnswer});
  sim_->SetLineParam(5, "Desk5", "1234567890123", "cs-desk5");
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto logins = ReceivedWith(cmdLogin);
    if (logins.size() == 1 && !driver.property("sent").toBool()) {
      driver.setProperty("sent", true);
      devframes::LoginAnswerFields f;
      f.lineNo = "7777";
      f.channelNo = 5;
      f.syncLevel = 1;
      sim_->SendToClient(devframes::LoginAnswer(f, logins[0][17]));
    }
  });
  driver.start(1);
  LoginDialogScript script({LoginDialogScript::Fill("127.0.0.1", "8003", "123456")});
  ASSERT_TRUE(frmMain->Login());
  driver.stop();
  EXPECT_EQ(Paras.LineNo.str(), "8003");
  EXPECT_EQ(Paras.ChannelNo, 5);
  EXPECT_EQ(Paras.LoginCode.str(), sim_->LoginCode());
  // Sync level 1: only the own line was asked for; its entry holds the answer
  // with the account as line number.
  auto lines = ReceivedWith(cmdLineParam);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(GetU16(&lines[0][20]), 5);
  EXPECT_EQ(LineTable[5].LineName(), "Desk5");
  EXPECT_EQ(LineTable[5].SeatAccount(), "cs-desk5");
  EXPECT_EQ(LineTable[5].LineNo(), "8003");
  for (size_t i = 39 + 4; i < 55; ++i) EXPECT_EQ(LineTable[5].Bytes[i], 0) << i;
  // The device is on 127.0.0.x: the local address on its network is loopback.
  EXPECT_EQ(Paras.LocalIP, "127.0.0.1");
}

// The pop-up already showing a call key and number is not shown again for a
// repeat of that call; the same key with another number shows it. Every
// notice of the own line is acknowledged.
TEST_F(LinkTest, RepeatedCallNoticeIsAcknowledgedButNotShownAgain) {
  SetLoggedIn();
  struct OnScreen {
    int32_t key = 0;
    std::string number;
    bool open = false;
  } screen;
  std::vector<std::string> shown;
  NoticeHooks.CallHintShows = [&](int32_t key, const std::string& n) {
    return screen.open && screen.key == key && screen.number == n;
  };
  NoticeHooks.ShowCallHint = [&](uint8_t, const std::string& n, int32_t key) {
    shown.push_back(n);
    screen = {key, n, true};
  };
  const char* numbers[] = {"13800000001", "13800000001", "13800000002"};
  for (const char* n : numbers) ASSERT_TRUE(sim_->SendCallInfo("8003", n, 77, 1));
  // Notices are handled in order: once the third is shown, the second's turn has passed.
  ASSERT_TRUE(WaitUntil([&] { return !shown.empty() && shown.back() == numbers[2]; }, 10000));
  EXPECT_EQ(shown, (std::vector<std::string>{numbers[0], numbers[2]}));
  ASSERT_TRUE(WaitUntil([&] { return ReceivedWith(cmdAnswer).size() == 3; }, 10000));
  for (const TBytes& ack : ReceivedWith(cmdAnswer)) {
    ASSERT_EQ(ack.size(), AckFrameSize);
    EXPECT_EQ(ack[20], 1);
  }
}

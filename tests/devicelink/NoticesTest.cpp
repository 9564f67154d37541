// Device notices and the keep-alive, over real UDP against the simulated device.
#include <QThread>

#include <filesystem>

#include "LinkFixture.h"
#include "common/Gbk.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "devicelink/UStateSync.h"

using namespace linktest;

namespace {
// Takes a UTF-8 literal and returns GBK bytes, the encoding in which the call records carry their
// text.
std::string U8(const char* s) { return gbk::FromUtf8(s); }
}  // namespace

// Ticks are called by hand instead of waiting for the timer. Three unanswered ones only count up;
// the fourth gives up on the session and tries a new login.
TEST_F(LinkTest, KeepAliveRunsToReconnectAndLinkFailure) {
  SetLoggedIn();
  sim_->SetSilent(true);
  SetStatusPane("PaneCom", QString::fromUtf8(LinkOkText), 0);
  for (int tick = 1; tick <= 3; ++tick) {
    comm_->tmOnlineTimer();
    EXPECT_EQ(MissedBeats.load(), tick);
  }
  // Sending and recording run over a real socket, so the three datagrams need a moment to arrive.
  ASSERT_TRUE(sim_->WaitForReceived(3, std::chrono::seconds(3)));
  EXPECT_EQ(PaneText("PaneCom"), QString::fromUtf8(LinkOkText));
  // A keep-alive is a login request that carries the current login code. A fresh login has that
  // field empty, which is how the tests here tell the two apart.
  for (const auto& ka : ReceivedWith(cmdLogin)) EXPECT_EQ(ReadText(&ka[1], 16), sim_->LoginCode());

  // The fourth tick reconnects: red text while it waits, a fresh login on the wire.
  QString during;
  QColor duringColor;
  // The fourth tick blocks while it waits for its answer, so the text shown meanwhile can only be
  // caught by a timer that fires inside that wait, 100 ms into the 1500.
  QTimer::singleShot(100, [&] {
    during = PaneText("PaneCom");
    duringColor = PaneColor("PaneCom");
  });
  QElapsedTimer t;
  t.start();
  comm_->tmOnlineTimer();
  // 100 ms below the nominal wait, as slack for timer inaccuracy.
  EXPECT_GE(t.elapsed(), 1400);  // the reconnect waits 1500 ms
  EXPECT_EQ(during, QString::fromUtf8(LinkReconnectText));
  EXPECT_EQ(duringColor, QColor(255, 0, 0));
  EXPECT_EQ(PaneText("PaneCom"), QString::fromUtf8(LinkFailedText));
  // Silence ends the attempt with the counter at 0, so three more misses come before the next
  // reconnect. A refusal behaves differently, see the next test.
  EXPECT_EQ(MissedBeats.load(), 0);
  ASSERT_TRUE(DeviceHasTakenAllSent());  // the unanswered login may still be on its way
  auto logins = ReceivedWith(cmdLogin);
  // Three keep-alives and one login.
  ASSERT_EQ(logins.size(), 4u);
  EXPECT_EQ(ReadText(&logins[3][1], 16), "");
  EXPECT_TRUE(Paras.LoginCode.empty());
}

TEST_F(LinkTest, ReconnectRefusedKeepsCountingAndAcceptedRestoresTheLogin) {
  SetLoggedIn();
  // Three misses already counted, so the very next tick reconnects.
  MissedBeats = 3;
  sim_->SetLoginStatus(3);
  comm_->tmOnlineTimer();
  EXPECT_EQ(MissedBeats.load(), 3);  // the next tick reconnects again
  // -1 removes the scripted refusal, and the device accepts the account again.
  sim_->SetLoginStatus(-1);
  comm_->tmOnlineTimer();
  EXPECT_EQ(MissedBeats.load(), 0);
  EXPECT_EQ(Paras.LoginCode.str(), sim_->LoginCode());
  // The dialog login stores the account here instead; only the reconnect takes over the number
  // from the answer.
  EXPECT_EQ(Paras.LineNo.str(), sim_->Options().login.lineNo);  // the answer's line number
  EXPECT_TRUE(WaitUntil([] { return PaneText("PaneCom") == QString::fromUtf8(LinkOkText); }));
}

TEST_F(LinkTest, KeepAliveAnsweredWithStatus5LogsInAgainOnce) {
  SetLoggedIn();
  sim_->SetKeepAliveStatus(5);
  comm_->tmOnlineTimer();
  // Both ticks are called before any waiting, so the second status 5 can meet a re-login that is
  // still open. It must not start another.
  comm_->tmOnlineTimer();  // a second status 5 while the first re-login is pending
  // Waits for the first login without a code, the sign that the re-login has gone out.
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& l : ReceivedWith(cmdLogin))
      if (ReadText(&l[1], 16).empty()) return true;
    return false;
  }));
  ASSERT_TRUE(WaitUntil([] { return !Paras.LoginCode.empty(); }));
  // The condition is never true, so this is a plain 300 ms pause in which a second re-login would
  // have time to appear.
  WaitUntil([] { return false; }, 300);
  ASSERT_TRUE(DeviceHasTakenAllSent());
  int fresh = 0;
  // Keep-alives land in the same list, so only requests with an empty code are counted.
  for (const auto& l : ReceivedWith(cmdLogin)) fresh += ReadText(&l[1], 16).empty() ? 1 : 0;
  EXPECT_EQ(fresh, 1);
  EXPECT_EQ(Paras.LoginCode.str(), sim_->LoginCode());
  EXPECT_EQ(MissedBeats.load(), 0);
}

// A notice counts as the seat's own only if its line number equals 8003; another number or an
// empty one gets neither an answer nor a hint.
TEST_F(LinkTest, CallNoticesOfTheOwnLineAreAcknowledgedAndShown) {
  SetLoggedIn();
  struct Shown {
    uint8_t kind;
    std::string number;
    int32_t key;
  };
  std::vector<Shown> shown;
  int closed = 0;
  // The hooks stand in for the hint window and record what it would have been given.
  NoticeHooks.ShowCallHint = [&](uint8_t k, const std::string& n, int32_t key) { shown.push_back({k, n, key}); };
  NoticeHooks.CloseCallHint = [&] { ++closed; };
  NoticeHooks.CallHintShows = {};

  struct Case {
    const char* line;
    bool own;
  };
  for (Case c : {Case{"8004", false}, Case{"", false}, Case{"8003", true}}) {
    SCOPED_TRACE(c.line);
    sim_->ClearReceived();
    const size_t before = shown.size();
    const TBytes notice = devframes::CallInfo(sim_->LoginCode(), 0x42, c.line, "13800138000", 0xA1B2C3D4, 2);
    ASSERT_TRUE(sim_->SendToClient(notice));
    if (c.own) {
      ASSERT_TRUE(WaitUntil([&] { return sim_->ReceivedCount() >= 1; }));
      const TBytes ack = sim_->Received()[0].bytes;
      ASSERT_EQ(ack.size(), 21u);
      EXPECT_EQ(ack[0], 0);
      // The acknowledgement repeats bytes 1 to 19 of the notice, which include the login code and
      // the sequence, and adds a 1 at byte 20: 1 + 19 + 1 = 21 bytes.
      EXPECT_TRUE(std::equal(ack.begin() + 1, ack.begin() + 20, notice.begin() + 1));
      EXPECT_EQ(ack[20], 1);
      // The acknowledgement can be seen before the hint is shown, so the hint is waited for
      // separately.
      ASSERT_TRUE(WaitUntil([&] { return shown.size() == before + 1; }));
      EXPECT_EQ(shown.back().kind, 2);
      EXPECT_EQ(shown.back().number, "13800138000");
      // The key 0xA1B2C3D4 has its top bit set and is negative as int32_t; the cast compares the
      // bits.
      EXPECT_EQ(static_cast<uint32_t>(shown.back().key), 0xA1B2C3D4u);
    } else {
      // Silence can only be shown by waiting: 400 ms without a datagram count as no answer.
      EXPECT_FALSE(WaitUntil([&] { return sim_->ReceivedCount() >= 1; }, 400));
      EXPECT_EQ(shown.size(), before);
    }
  }
  sim_->ClearReceived();
  ASSERT_TRUE(sim_->SendCallEnd("8003"));
  ASSERT_TRUE(WaitUntil([&] { return closed == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return sim_->ReceivedCount() >= 1; }));
  ASSERT_TRUE(sim_->SendCallEnd("8004"));
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(closed, 1);
}

// The message describes 2000 seats and 700 calls, more than is kept. The checks look at seat 1279
// and call 511 to show that the data is taken right up to there, while the reported total of 1999
// is stored as it came.
TEST_F(LinkTest, StateSyncWithMoreLinesThanTheTableIsClamped) {
  SetLoggedIn();
  {
    std::lock_guard g(ParasLock);
    Paras.ChannelNo = 5;
  }
  std::vector<uint8_t> seats(2000, ssOnline), groups(2000, 7), calls(700, lcsOutgoing);
  // Index 5 is the own channel, and the state there decides what the pane shows.
  seats[5] = ssMonitored;
  seats[1279] = ssPopingUp;
  ASSERT_TRUE(sim_->SendStateSync(0, seats, groups, calls, 1999));
  ASSERT_TRUE(WaitUntil([] { return PaneText("pnlSyn") == QString::fromUtf8("正在监听"); }));
  EXPECT_EQ(PaneColor("pnlSyn"), QColor(0, 128, 128));
  const TStateSyncInfo s = StateSyncSnapshot();
  EXPECT_EQ(s.LineSeatStates[1279], ssPopingUp);
  EXPECT_EQ(s.LineGroups[1279], 7);
  EXPECT_EQ(s.LineCallStates[511], lcsOutgoing);
  EXPECT_EQ(s.StateLineTotal, 1999);

  // Bit 0 of byte 17: the table changes, the pane does not.
  seats[5] = ssOffline;
  ASSERT_TRUE(sim_->SendStateSync(1, seats, groups, calls, 0));
  // The pane is expected to stay as it is, so the table is the only sign that the message was
  // handled.
  ASSERT_TRUE(WaitUntil([] { return StateSyncSnapshot().LineSeatStates[5] == ssOffline; }));
  WaitUntil([] { return false; }, 100);
  EXPECT_EQ(PaneText("pnlSyn"), QString::fromUtf8("正在监听"));

  // n not above the own channel: the table changes, nothing is refreshed.
  ASSERT_TRUE(sim_->SendStateSync(0, {ssOnline, ssOnline}, {1, 1}, {}, 0));
  ASSERT_TRUE(WaitUntil([] { return StateSyncSnapshot().LineSeatStates[0] == ssOnline; }));
  WaitUntil([] { return false; }, 100);
  EXPECT_EQ(PaneText("pnlSyn"), QString::fromUtf8("正在监听"));
}

// The second argument is the level, the third the own channel, the last the number of lines. Level
// 2 covers all lines, 1 the own group, 0 the own line.
TEST(MonitorPanels, RefreshByLevel) {
  TStateSyncInfo s;
  for (size_t i = 0; i < 300; ++i) {
    // States repeat every five lines; odd lines belong to group 1 and even ones to group 2, so
    // channel 3 is in group 1.
    s.LineCallStates[i] = static_cast<uint8_t>(i % 5);
    s.LineGroups[i] = i % 2 ? 1 : 2;
  }
  std::vector<std::pair<int, uint8_t>> set;
  // This test has no fixture, so it saves the global hooks and restores them itself.
  const TNoticeHooks saved = NoticeHooks;
  NoticeHooks.SetLineState = [&](int p, uint8_t st) { set.push_back({p, st}); };
  NoticeHooks.FindPanel = [](int line) { return line < 10 ? line + 100 : -1; };

  RefreshMonitorPanels(s, 2, 3, 300);
  ASSERT_EQ(set.size(), 256u);  // panels 0..255
  EXPECT_EQ(set.back(), std::make_pair(255, static_cast<uint8_t>(255 % 5)));

  set.clear();
  RefreshMonitorPanels(s, 1, 3, 300);  // own group: odd lines, found panels only
  ASSERT_EQ(set.size(), 5u);
  EXPECT_EQ(set[0], std::make_pair(101, static_cast<uint8_t>(1)));

  set.clear();
  RefreshMonitorPanels(s, 0, 3, 300);
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0], std::make_pair(0, static_cast<uint8_t>(3)));

  set.clear();
  RefreshMonitorPanels(s, 0, 600, 300);  // no call state for that line
  EXPECT_TRUE(set.empty());
  NoticeHooks = saved;
}

class RecordStoreTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    const std::filesystem::path shipped = std::filesystem::path(TOLVEK_SHIPPED_DB);
    ASSERT_TRUE(std::filesystem::exists(shipped)) << shipped;
    db_ = home_ / "Data" / "record.db";
    std::filesystem::copy_file(shipped, db_, std::filesystem::copy_options::overwrite_existing);
    if (!dmRec) {
      dmRec = new TdmRec();
      ownDm_ = true;
    }
    dmRec->Conn.Close();
    dmRec->Conn.Open(db_.string());
  }
  void TearDown() override {
    dmRec->Conn.Close();
    // A data module left behind (with its connection closed) would make a later test's
    // login fail its device-row update and show a real message box.
    if (ownDm_) {
      delete dmRec;
      dmRec = nullptr;
    }
    LinkTest::TearDown();
  }
  bool ownDm_ = false;
  int Rows() {
    sql::Statement st(dmRec->Conn, "select count(*) from RecordCall");
    st.Step();
    return st.Int(0);
  }
  std::filesystem::path db_;
};

TEST_F(RecordStoreTest, CallRecordWithGbkTextLandsInRecordCall) {
  SetLoggedIn();
  const int before = Rows();
  TCallRecord r;
  // The values sit where a wrong type would show: 65000 does not fit a signed 16-bit field, 128
  // not a signed byte, and the start time is negative.
  r.ChannelID = 65000;
  r.CallingNumber = "13800138000";
  // The quote would end the SQL literal if the text were pasted into the statement; it has to
  // arrive as plain data.
  r.CalledNumber = U8("张三'; drop table x;--");
  r.StartingTime = -5;
  r.RecordTime = 125;
  r.StartMode = 1;
  r.StopMode = 2;
  r.CallType = 128;
  r.FileName = "3_1718000000_0.wav";
  r.LevelSetUp = 2;
  r.Text = U8("客户要求回电");
  ASSERT_TRUE(sim_->SendCallRecord(r));
  ASSERT_TRUE(WaitUntil([&] { return Rows() == before + 1; }));

  // The new record is the row with the highest I32_Id.
  sql::Statement st(dmRec->Conn,
                    "select U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                    "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, "
                    "U8_LevelSetUp, I8_Text from RecordCall order by I32_Id desc limit 1");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Int(0), 65000);
  EXPECT_EQ(st.Text(1), "13800138000");
  // The column holds GBK; TextUtf8 gives it back as UTF-8 for comparison with the literal.
  EXPECT_EQ(st.TextUtf8(2), "张三'; drop table x;--");
  EXPECT_EQ(st.Int64(3), -5);
  EXPECT_EQ(st.Int(4), 125);
  EXPECT_EQ(st.Int(5), 1);
  EXPECT_EQ(st.Int(6), 2);
  EXPECT_EQ(st.Int(7), 128);
  EXPECT_EQ(st.Text(8), "3_1718000000_0.wav");
  EXPECT_EQ(st.Int(9), 2);
  EXPECT_EQ(st.TextUtf8(10), "客户要求回电");
}

TEST_F(RecordStoreTest, NoLiveInsertWhileTheSynchronisationRuns) {
  SetLoggedIn();
  const int before = Rows();
  DBSyncRunning = true;
  TCallRecord r;
  r.CallingNumber = "1";
  ASSERT_TRUE(sim_->SendCallRecord(r));
  // A second notice behind it shows when the first has been handled.
  std::atomic<bool> marker{false};
  // The hint serves only as a signal here; what it would show does not matter.
  NoticeHooks.ShowCallHint = [&](uint8_t, const std::string&, int32_t) { marker = true; };
  NoticeHooks.CallHintShows = {};
  ASSERT_TRUE(sim_->SendCallInfo("8003", "2", 1, 1));
  ASSERT_TRUE(WaitUntil([&] { return marker.load(); }));
  EXPECT_EQ(Rows(), before);
}

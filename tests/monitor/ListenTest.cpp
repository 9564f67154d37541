// Listening from the monitoring page against the simulated device over the
// program's own link: the request on the wire and what each answer does.
#include <gtest/gtest.h>

#include <QPushButton>

#include "MonitorFixture.h"

namespace {

using namespace montest;

class ListenTest : public LinkedMonitorTest {
 protected:
  void SetUp() override {
    LinkedMonitorTest::SetUp();
    if (HasFatalFailure()) return;
    Paras.UserLevel = 2;
    Paras.MonitorLineCount = 256;
    m_ = MakeRecMon();
    m_->RtpPort = 16002;
    for (int i = 0; i < 256; ++i) m_->SetLineState(i, lcsInAnswered);
  }

  void Click(int slot) { m_->FMonitorButtons[slot]->click(); }
  bool Listening(int slot) const {
    return m_->FPanelInfo[slot].Monitoring == 1 && engine_->Active() && !m_->pnlPlayer->isHidden() &&
           SenderTag(m_->pnlPlayer) == slot && m_->FMonitorButtons[slot]->text() == QString::fromUtf8("监听中");
  }
  bool Idle(int slot) const {
    return m_->FPanelInfo[slot].Monitoring == 0 && !engine_->Active() && m_->pnlPlayer->isHidden() &&
           m_->FMonitorButtons[slot]->text() == QString::fromUtf8("监听");
  }

  TfrmRecMon* m_ = nullptr;
};

TEST_F(ListenTest, StartAndStopAnswered) {
  Click(5);
  ASSERT_EQ(MonitorRequests().size(), 1u);
  const TBytes start = MonitorRequests()[0];
  ASSERT_EQ(start.size(), 41u);
  EXPECT_EQ(ReadText(&start[1], 16), sim_->LoginCode());
  EXPECT_EQ(start[17], SeqNo);
  EXPECT_EQ(GetU16(&start[18]), 3);  // own channel
  EXPECT_EQ(GetU16(&start[20]), 5);  // the slot's line
  EXPECT_EQ(start[22], 1);
  EXPECT_EQ(ReadText(&start[23], 16), "127.0.0.1");
  EXPECT_EQ(GetU16(&start[39]), 16002);
  EXPECT_TRUE(Listening(5));
  EXPECT_EQ(m_->FMonitorButtons[5]->property("color").value<QColor>(), QColor(255, 128, 0));
  EXPECT_TRUE(Boxes().empty());

  Click(5);
  ASSERT_EQ(MonitorRequests().size(), 2u);
  EXPECT_EQ(MonitorRequests()[1][22], 0);
  EXPECT_EQ(GetU16(&MonitorRequests()[1][20]), 5);
  EXPECT_TRUE(Idle(5));
  EXPECT_EQ(m_->FMonitorButtons[5]->property("color").value<QColor>(), QColor(0, 128, 0));
}

TEST_F(ListenTest, OneLineAtATimeAndTheRightIsNeededToStart) {
  Click(1);
  ASSERT_TRUE(Listening(1));
  Click(2);  // another panel while one plays
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, QString::fromUtf8("已有录音在监听中，请先停止监听后，再监听新的录音！"));
  EXPECT_EQ(MonitorRequests().size(), 1u);

  // The right withdrawn while listening: starting is refused, stopping still works.
  Paras.ListenLevel = 0;
  Click(1);
  EXPECT_EQ(MonitorRequests().size(), 2u);
  EXPECT_TRUE(Idle(1));
  Click(2);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, QString::fromUtf8("您没有监听权限！"));
  EXPECT_EQ(MonitorRequests().size(), 2u);
}

TEST_F(ListenTest, RefusedStartChangesNothingRefusedStopEndsListening) {
  Click(7);
  ASSERT_TRUE(Listening(7));
  AnswerMonitorWith(0);
  Click(7);
  EXPECT_EQ(MonitorRequests().size(), 2u);
  EXPECT_TRUE(Idle(7));  // ends here although the device refused
  Click(7);
  EXPECT_EQ(MonitorRequests().size(), 3u);
  EXPECT_TRUE(Idle(7));
  EXPECT_EQ(engine_->starts, 1);
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ListenTest, NoAnswerChangesNothingAndShowsNothing) {
  Click(4);
  ASSERT_TRUE(Listening(4));
  sim_->SetSilentFor(cmdMonitor, true);
  Click(4);  // the stop waits its 3000 ms in vain
  EXPECT_EQ(MonitorRequests().size(), 2u);
  EXPECT_TRUE(Listening(4));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(ListenTest, ReceiverThatCannotOpenSendsTheStop) {
  engine_->failStart = true;
  Click(9);
  ASSERT_EQ(MonitorRequests().size(), 2u);
  EXPECT_EQ(MonitorRequests()[0][22], 1);
  EXPECT_EQ(MonitorRequests()[1][22], 0);
  EXPECT_EQ(GetU16(&MonitorRequests()[1][20]), 9);
  EXPECT_TRUE(Idle(9));
  EXPECT_FALSE(m_->c_timer_update->isActive());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].icon, mbkError);
  EXPECT_TRUE(Boxes()[0].text.contains("16002"));
}

TEST_F(ListenTest, BarStopWorksForEverySlot) {
  for (int slot : {0, 128, 255}) {
    SCOPED_TRACE(slot);
    Click(slot);
    ASSERT_TRUE(Listening(slot));
    m_->btnStopMonit->click();
    EXPECT_TRUE(Idle(slot));
    EXPECT_TRUE(m_->btnStopMonit->isEnabled());
    EXPECT_EQ(MonitorRequests().back()[22], 0);
    EXPECT_EQ(GetU16(&MonitorRequests().back()[20]), slot);
  }
  // Nothing listening: the bar's stop sends nothing.
  const size_t sent = MonitorRequests().size();
  m_->btnStopMonitClick();
  EXPECT_EQ(MonitorRequests().size(), sent);
}

TEST_F(ListenTest, ClosingThePageStopsWithoutARequest) {
  Click(3);
  ASSERT_TRUE(Listening(3));
  CloseRecMonPage();
  EXPECT_FALSE(engine_->Active());
  EXPECT_TRUE(m_->pnlPlayer->isHidden());
  EXPECT_EQ(MonitorRequests().size(), 1u);
}

TEST_F(ListenTest, StateNoticeFromTheDeviceEndsListeningOnDisconnect) {
  Click(2);
  ASSERT_TRUE(Listening(2));
  std::vector<uint8_t> calls(256, lcsInAnswered);
  calls[2] = lcsDisconnected;
  ASSERT_TRUE(sim_->SendStateSync(0, std::vector<uint8_t>(256, 1), std::vector<uint8_t>(256, 0), calls));
  ASSERT_TRUE(WaitUntil([&] { return Idle(2); }));
  EXPECT_TRUE(m_->FMonitorButtons[2]->isHidden());
  EXPECT_EQ(m_->FStateLabels[2]->text(), QString::fromUtf8("状    态：断线"));
}

}  // namespace

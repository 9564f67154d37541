// The monitoring page as a widget: which panels are built and shown, their
// controls and flow, the call states on them, and the notice hooks.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>
#include <tuple>
#include <vector>

#include "MonitorFixture.h"
#include "monitor/UMonitorLogic.h"

namespace {

using namespace montest;

QColor FontColour(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

class RecMonPageTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    Paras.ChannelNo = 3;
    Paras.ListenLevel = 1;
    for (int i = 0; i < 300; ++i) SetLine(i, "Line" + std::to_string(i), "80" + std::to_string(i), "");
  }
};

TEST_F(RecMonPageTest, OwnLineOnlyForLevelZero) {
  Paras.UserLevel = 0;
  Paras.PanelCount = 4;
  Paras.MonitorLineCount = 8;
  SetLine(3, "  Front desk ", "8003", "");
  TfrmRecMon* m = MakeRecMon();
  EXPECT_EQ(m->FBuiltPanels, 4);
  for (int i = 0; i < 4; ++i) ASSERT_NE(m->FPanels[i], nullptr);
  EXPECT_EQ(m->FPanels[4], nullptr);
  EXPECT_FALSE(m->FPanels[0]->isHidden());
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(m->FPanels[i]->isHidden()) << i;

  // The controls of a panel.
  EXPECT_EQ(m->FPanels[0]->size(), QSize(190, 70));
  EXPECT_EQ(m->FChannelLabels[0]->text(), QString::fromUtf8("通道号：3"));
  EXPECT_EQ(m->FLineLabels[0]->text(), QString::fromUtf8("线路号：8003(Front desk)"));
  EXPECT_EQ(m->FStateLabels[0]->text(), QString::fromUtf8("状    态：空闲"));
  EXPECT_EQ(m->FChannelLabels[0]->geometry(), QRect(45, 8, 100, 16));
  EXPECT_EQ(m->FLineLabels[0]->geometry().topLeft(), QPoint(45, 30));
  // 100 wide, unless the caption does not fit there: then as wide as the caption,
  // up to the panel's edge.
  const auto wholeWidth = [](const QLabel* l) { return l->fontMetrics().horizontalAdvance(l->text()); };
  const int edge = 190 - 45 - 4;
  const int whole = wholeWidth(m->FLineLabels[0]);
  EXPECT_EQ(m->FLineLabels[0]->width(), whole <= 100 ? 100 : std::min(whole, edge)) << whole;
  EXPECT_EQ(m->FStateLabels[0]->geometry().topLeft(), QPoint(45, 52));
  EXPECT_EQ(m->FStateLabels[0]->width(), 160);
  for (QLabel* l : {m->FChannelLabels[0], m->FLineLabels[0], m->FStateLabels[0]}) {
    EXPECT_EQ(l->font().pointSize(), 9);
    EXPECT_TRUE(l->font().bold());
    EXPECT_EQ(FontColour(l), QColor(0, 0, 128));
  }
  EXPECT_EQ(m->FTimeLabels[0]->geometry().topLeft(), QPoint(142, 8));
  EXPECT_TRUE(m->FTimeLabels[0]->isHidden());
  EXPECT_EQ(FontColour(m->FTimeLabels[0]), QColor(0, 128, 0));
  EXPECT_EQ(m->FStateImages[0]->geometry(), QRect(5, 8, 32, 32));
  EXPECT_FALSE(m->FStateImages[0]->pixmap().isNull());
  QPushButton* b = m->FMonitorButtons[2];
  EXPECT_EQ(b->geometry(), QRect(2, 46, 42, 22));
  EXPECT_EQ(b->property("tag").toInt(), 2);
  EXPECT_TRUE(b->isHidden());
  EXPECT_TRUE(m->FMonitorButtons[0]->isHidden());
  EXPECT_EQ(m->FMonitorButtons[0]->text(), QString::fromUtf8("监听"));
  EXPECT_EQ(m->FMonitorButtons[0]->property("color").value<QColor>(), QColor(0, 128, 0));

  // The hooks the link calls are the page's.
  ASSERT_TRUE(NoticeHooks.SetLineState && NoticeHooks.FindPanel && NoticeHooks.MonitorPageActive);
  EXPECT_EQ(NoticeHooks.FindPanel(3), 0);

  // Made once, kept.
  ShowRecMonPage(sheet_);
  EXPECT_EQ(frmRecMon, m);
}

TEST_F(RecMonPageTest, EveryLineForLevelTwoAtMost256) {
  Paras.UserLevel = 2;
  Paras.PanelCount = 0;
  Paras.MonitorLineCount = 300;
  SetLine(255, "   ", "80255", "");
  TfrmRecMon* m = MakeRecMon();
  EXPECT_EQ(m->FBuiltPanels, 256);
  EXPECT_EQ(m->FPanelInfo[255].Line, 255);
  EXPECT_FALSE(m->FPanels[255]->isHidden());
  EXPECT_EQ(m->FLineLabels[255]->text(), QString::fromUtf8("线路号：80255"));  // blank name
  // A caption that fits keeps the label's own width.
  ASSERT_LE(m->FLineLabels[255]->fontMetrics().horizontalAdvance(m->FLineLabels[255]->text()), 100);
  EXPECT_EQ(m->FLineLabels[255]->width(), 100);
  EXPECT_EQ(m->FindPanel(255), 255);
  EXPECT_EQ(m->FindPanel(256), -1);
}

TEST_F(RecMonPageTest, OwnGroupForATeamLeader) {
  std::vector<uint8_t> groups(20, 0);
  for (int i : {1, 3, 6, 12}) groups[static_cast<size_t>(i)] = 2;
  ApplyNotice(std::vector<uint8_t>(20, 1), groups, std::vector<uint8_t>(20, 0));
  Paras.UserLevel = 1;
  Paras.MonitorLineCount = 10;
  Paras.PanelCount = 5;
  TfrmRecMon* m = MakeRecMon();
  EXPECT_EQ(m->FPanelInfo[0].Line, 1);
  EXPECT_EQ(m->FPanelInfo[1].Line, 3);
  EXPECT_EQ(m->FPanelInfo[2].Line, 6);
  EXPECT_EQ(m->FPanelInfo[3].Line, -1);  // line 12 is behind MonitorLineCount
  EXPECT_FALSE(m->FPanels[2]->isHidden());
  EXPECT_TRUE(m->FPanels[3]->isHidden());
  EXPECT_EQ(m->FChannelLabels[2]->text(), QString::fromUtf8("通道号：6"));
  EXPECT_EQ(m->FindPanel(6), 2);
}

TEST_F(RecMonPageTest, TeamLeaderTakesItsGroupAtTheFirstNotice) {
  Paras.UserLevel = 1;
  Paras.MonitorLineCount = 8;
  TfrmRecMon* m = MakeRecMon();
  // No notice yet: every group reads 0, so every line below 8 is "own group".
  EXPECT_EQ(m->FPanelInfo[7].Line, 7);

  std::vector<uint8_t> groups(8, 0);
  groups[3] = groups[5] = 4;
  ApplyNotice(std::vector<uint8_t>(8, 1), groups, std::vector<uint8_t>(8, 0));
  ASSERT_TRUE(NoticeHooks.MonitorPageActive());
  EXPECT_EQ(m->FPanelInfo[0].Line, 3);
  EXPECT_EQ(m->FPanelInfo[1].Line, 5);
  EXPECT_EQ(m->FPanelInfo[2].Line, -1);
  EXPECT_TRUE(m->FPanels[2]->isHidden());
  EXPECT_EQ(m->FChannelLabels[1]->text(), QString::fromUtf8("通道号：5"));

  // Only the first notice does it.
  groups[5] = 0;
  ApplyNotice(std::vector<uint8_t>(8, 1), groups, std::vector<uint8_t>(8, 0));
  NoticeHooks.MonitorPageActive();
  EXPECT_EQ(m->FPanelInfo[1].Line, 5);
}

TEST_F(RecMonPageTest, PanelsFlowInColumnsOf194) {
  Paras.UserLevel = 0;  // slots 1.. hidden: they keep their places
  Paras.MonitorLineCount = 6;
  TfrmRecMon* m = MakeRecMon(393);
  EXPECT_EQ(m->FColumns, 2);
  EXPECT_EQ(m->FPanels[3]->geometry(), QRect(199, 79, 190, 70));
  EXPECT_EQ(m->FPanels[4]->geometry(), QRect(5, 153, 190, 70));
  m->ScrollDynamic->resize(198, 400);
  m->ScrollDynamicResize();
  EXPECT_EQ(m->FColumns, 1);
  EXPECT_EQ(m->FPanels[3]->geometry(), QRect(5, 3 * 74 + 5, 190, 70));
  // Same number of columns: nothing moves.
  m->FPanels[3]->move(0, 0);
  m->ScrollDynamic->resize(150, 400);
  m->ScrollDynamicResize();
  EXPECT_EQ(m->FPanels[3]->pos(), QPoint(0, 0));
  EXPECT_TRUE(m->ScrollDynamic->updatesEnabled());

  // On screen, resizing the window reflows the panels.
  host_->resize(5 + 3 * 194 + 40, 500);
  host_->show();
  ASSERT_TRUE(WaitUntil([&] { return m->isVisible() && m->FColumns == PanelColumns(m->ScrollDynamic->width()); }));
  EXPECT_GE(m->FColumns, 3);
  EXPECT_EQ(m->FPanels[3]->geometry().topLeft(), QPoint(PanelPlace(3, m->FColumns).Left, PanelPlace(3, m->FColumns).Top));
}

TEST_F(RecMonPageTest, CallStatesOnAPanel) {
  Paras.UserLevel = 2;
  Paras.MonitorLineCount = 4;
  TfrmRecMon* m = MakeRecMon();
  const struct {
    uint8_t state;
    const char* text;
    QColor colour;
    int picture;
    bool button;
  } cases[] = {
      {1, "状    态：呼入(未接)", QColor(255, 0, 0), 1, true},
      {2, "状    态：呼入(已接)", QColor(0, 128, 0), 2, true},
      {3, "状    态：呼出", QColor(0, 0, 255), 3, true},
      {4, "状    态：MCU接续通话", QColor(0, 128, 0), 4, true},
      {128, "状    态：断线", QColor(128, 128, 128), 128, false},
      {0, "状    态：空闲", QColor(0, 0, 128), 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.state));
    m->SetLineState(1, c.state);
    EXPECT_EQ(m->FStateLabels[1]->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(FontColour(m->FStateLabels[1]), c.colour);
    EXPECT_EQ(m->FStatePictures[1], c.picture);
    EXPECT_EQ(m->FStateImages[1]->pixmap().cacheKey(),
              m->FStateBitmaps[static_cast<size_t>(c.picture)].cacheKey());
    EXPECT_EQ(m->FMonitorButtons[1]->isHidden(), !c.button);
  }
  // Entry 2 is a second copy of the in-talk picture; every entry used is drawn.
  for (int e : {0, 1, 2, 3, 4, 128}) EXPECT_FALSE(m->FStateBitmaps[static_cast<size_t>(e)].isNull()) << e;
  EXPECT_NE(m->FStateBitmaps[1].cacheKey(), m->FStateBitmaps[2].cacheKey());
  EXPECT_EQ(m->FStateBitmaps[1].toImage(), m->FStateBitmaps[2].toImage());

  // State 7 changes nothing but the button's look.
  m->SetLineState(1, 3);
  m->FPanelInfo[1].Monitoring = 1;
  m->UpdateMonitorButton(1);
  EXPECT_EQ(m->FMonitorButtons[1]->text(), QString::fromUtf8("监听中"));
  EXPECT_EQ(m->FMonitorButtons[1]->property("color").value<QColor>(), QColor(255, 128, 0));
  EXPECT_EQ(m->FMonitorButtons[1]->toolTip(), QString::fromUtf8("点击停止监听"));
  m->FPanelInfo[1].Monitoring = 5;  // any other value counts as not listening
  m->SetLineState(1, 7);
  EXPECT_EQ(m->FStateLabels[1]->text(), QString::fromUtf8("状    态：呼出"));
  EXPECT_FALSE(m->FMonitorButtons[1]->isHidden());
  EXPECT_EQ(m->FMonitorButtons[1]->text(), QString::fromUtf8("监听"));
  EXPECT_EQ(m->FMonitorButtons[1]->toolTip(), QString::fromUtf8("点击开始监听"));
  EXPECT_EQ(m->FPanelInfo[1].Monitoring, 0);

  // Slots without a panel, and outside the table, change no panel.
  m->SetLineState(0, 2);
  m->SetLineState(2, 128);
  const auto looks = [m] {
    std::vector<std::tuple<QString, QColor, int, bool, QString>> out;
    for (int i = 0; i < m->FBuiltPanels; ++i)
      out.emplace_back(m->FStateLabels[i]->text(), FontColour(m->FStateLabels[i]), m->FStatePictures[i],
                       m->FMonitorButtons[i]->isHidden(), m->FMonitorButtons[i]->text());
    return out;
  };
  const auto before = looks();
  ASSERT_EQ(before.size(), 4u);
  for (int slot : {4, -1, 256}) {
    m->SetLineState(slot, 1);
    EXPECT_EQ(looks(), before) << slot;
  }
  EXPECT_EQ(m->FPanels[4], nullptr);
}

TEST_F(RecMonPageTest, DisconnectEndsTheListeningOfItsPanelOnly) {
  Paras.UserLevel = 2;
  Paras.MonitorLineCount = 4;
  TfrmRecMon* m = MakeRecMon();
  ASSERT_TRUE(m->StartMonitor(2));
  m->FPanelInfo[2].Monitoring = 1;
  m->SetLineState(1, 128);  // another panel
  EXPECT_TRUE(engine_->Active());
  EXPECT_FALSE(m->pnlPlayer->isHidden());
  m->SetLineState(2, 0);  // idle keeps listening
  EXPECT_TRUE(engine_->Active());
  EXPECT_EQ(m->FPanelInfo[2].Monitoring, 1);
  m->SetLineState(2, 128);
  EXPECT_FALSE(engine_->Active());
  EXPECT_TRUE(m->pnlPlayer->isHidden());
  EXPECT_EQ(m->FPanelInfo[2].Monitoring, 0);
  EXPECT_TRUE(m->FMonitorButtons[2]->isHidden());
  EXPECT_EQ(m->FMonitorButtons[2]->text(), QString::fromUtf8("监听"));
}

TEST_F(RecMonPageTest, LinkShowsStatesOnlyWhileTheTabIsActive) {
  Paras.UserLevel = 2;
  Paras.MonitorLineCount = 4;
  TfrmRecMon* m = MakeRecMon();
  ApplyNotice(std::vector<uint8_t>(4, 1), std::vector<uint8_t>(4, 0), {0, 2, 0, 3});
  ShowLineStates(StateSyncSnapshot());
  EXPECT_EQ(m->FStateLabels[1]->text(), QString::fromUtf8("状    态：呼入(已接)"));
  EXPECT_EQ(m->FStateLabels[3]->text(), QString::fromUtf8("状    态：呼出"));

  host_->setCurrentWidget(other_);
  EXPECT_FALSE(NoticeHooks.MonitorPageActive());
  ApplyNotice(std::vector<uint8_t>(4, 1), std::vector<uint8_t>(4, 0), {0, 128, 0, 3});
  ShowLineStates(StateSyncSnapshot());
  EXPECT_EQ(m->FStateLabels[1]->text(), QString::fromUtf8("状    态：呼入(已接)"));

  // Gone: the hooks are cleared.
  host_.reset();
  EXPECT_EQ(frmRecMon, nullptr);
  EXPECT_FALSE(NoticeHooks.MonitorPageActive);
  EXPECT_FALSE(NoticeHooks.SetLineState);
}

TEST_F(RecMonPageTest, PlayerBarControls) {
  Paras.UserLevel = 0;
  Paras.MonitorLineCount = 1;
  TfrmRecMon* m = MakeRecMon();
  EXPECT_TRUE(m->pnlPlayer->isHidden());
  EXPECT_EQ(m->pnlPlayer->height(), 87);
  EXPECT_EQ(m->c_tb_volume->minimum(), 0);
  EXPECT_EQ(m->c_tb_volume->maximum(), 100);
  EXPECT_EQ(m->c_tb_volume->value(), 80);
  EXPECT_EQ(m->c_cb_mute->text(), QString::fromUtf8("静音"));
  EXPECT_FALSE(m->c_cb_mute->isChecked());
  EXPECT_EQ(m->c_pb_vol->size(), QSize(300, 13));
  EXPECT_FALSE(m->c_pb_vol->isTextVisible());
  EXPECT_EQ(m->btnStopMonit->text(), QString::fromUtf8("停止监听"));
  EXPECT_EQ(m->btnStopMonit->size(), QSize(80, 28));
  EXPECT_TRUE(m->c_cb_device->isHidden());
  EXPECT_EQ(m->c_cb_device->itemText(0), "Wave Mapper");
  EXPECT_EQ(m->c_tb_buffer->minimum(), 4);
  EXPECT_EQ(m->c_tb_buffer->maximum(), 1000);
  EXPECT_GE(m->c_tb_buffer->y(), 87);  // below the bar's visible height
  EXPECT_EQ(m->c_timer_update->interval(), 200);
  EXPECT_FALSE(m->c_timer_update->isActive());
  EXPECT_EQ(engine_->Volume(), 50);  // the page's creation sets the playback volume

  // Listening: 5 buffers, the bar's volume, timer on; the bar's controls reach the engine.
  ASSERT_TRUE(m->StartMonitor(0));
  EXPECT_EQ(engine_->BufferCount(), 5);
  EXPECT_EQ(engine_->Volume(), 80);
  EXPECT_EQ(engine_->OutputDevice(), -1);
  EXPECT_EQ(engine_->HostIP(), "127.0.0.1");
  EXPECT_EQ(engine_->Port(), m->RtpPort);
  EXPECT_TRUE(m->c_timer_update->isActive());
  EXPECT_TRUE(m->fft->Active());
  EXPECT_FALSE(m->pnlPlayer->isHidden());
  EXPECT_EQ(SenderTag(m->pnlPlayer), 0);
  m->c_tb_volume->setValue(30);
  EXPECT_EQ(engine_->Volume(), 30);
  m->c_cb_mute->click();
  EXPECT_TRUE(engine_->Muted());
  m->c_cb_mute->click();
  EXPECT_FALSE(engine_->Muted());
  m->c_tb_buffer->setValue(100);
  EXPECT_EQ(engine_->BufferCount(), 100);

  // Closing the page stops listening without a word to the device.
  m->close();
  EXPECT_FALSE(engine_->Active());
  EXPECT_TRUE(m->pnlPlayer->isHidden());
  EXPECT_FALSE(m->c_timer_update->isActive());
  EXPECT_FALSE(m->fft->Active());
}

}  // namespace

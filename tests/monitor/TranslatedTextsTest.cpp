// Every text of the monitoring and seat-state pages comes through the
// translation catalogue; formats are translated whole, then filled in.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <string>

#include "MonitorFixture.h"
#include "monitor/UStateSynFrm.h"
#include "support/Catalogue.h"

namespace {

using namespace montest;

// Each text translated as itself between marks, so that a text that skipped the
// catalogue shows bare.
std::string Marked(const std::string& s) { return "<" + s + ">"; }
QString M(const char* utf8) { return QString::fromStdString(Marked(utf8)); }

class TranslatedTextsTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    const std::string folder = dir_.path().toStdString();
    std::filesystem::create_directories(folder + "/xx/LC_MESSAGES");
    std::map<std::string, std::string> entries;
    for (const char* t :
         {"已有录音在监听中，请先停止监听后，再监听新的录音！", "您没有监听权限！", "通道号：%d", "线路号：%s(%s)",
          "线路号：%s", "状    态：空闲", "状    态：呼入(未接)", "状    态：呼入(已接)", "状    态：呼出",
          "状    态：MCU接续通话", "状    态：断线", "监听", "监听中", "点击开始监听", "点击停止监听", "离线", "在线",
          "请求弹屏", "正在弹屏", "正在监听", "未知", "通道号", "通道名称", "云座席账号", "状态", "刷新", "自适应"})
      entries[t] = Marked(t);
    testcat::WriteCatalogue(folder + "/xx/LC_MESSAGES/default.mo", entries);
    catalogue_ = std::make_unique<testcat::ScopedCatalogue>(folder, "xx");
  }
  void TearDown() override {
    MonitorTest::TearDown();  // the pages go before the catalogue
    catalogue_.reset();
  }

  QTemporaryDir dir_;
  std::unique_ptr<testcat::ScopedCatalogue> catalogue_;
};

TEST_F(TranslatedTextsTest, PanelsAndListening) {
  Paras.UserLevel = 2;
  Paras.MonitorLineCount = 3;
  Paras.ListenLevel = 1;
  SetLine(0, "Desk", "8000", "");
  SetLine(1, "", "8001", "");
  TfrmRecMon* m = MakeRecMon();
  EXPECT_EQ(m->FChannelLabels[0]->text(), M("通道号：%d").replace("%d", "0"));
  EXPECT_EQ(m->FLineLabels[0]->text(), QString::fromStdString("<线路号：8000(Desk)>"));
  EXPECT_EQ(m->FLineLabels[1]->text(), QString::fromStdString("<线路号：8001>"));
  EXPECT_EQ(m->FStateLabels[0]->text(), M("状    态：空闲"));
  const struct {
    uint8_t state;
    const char* caption;
  } states[] = {{1, "状    态：呼入(未接)"}, {2, "状    态：呼入(已接)"}, {3, "状    态：呼出"},
                {4, "状    态：MCU接续通话"}, {128, "状    态：断线"},     {0, "状    态：空闲"}};
  for (const auto& s : states) {
    m->SetLineState(1, s.state);
    EXPECT_EQ(m->FStateLabels[1]->text(), M(s.caption)) << int(s.state);
  }
  m->SetLineState(1, 2);
  EXPECT_EQ(m->FMonitorButtons[1]->text(), M("监听"));
  EXPECT_EQ(m->FMonitorButtons[1]->toolTip(), M("点击开始监听"));
  m->FPanelInfo[1].Monitoring = 1;
  m->UpdateMonitorButton(1);
  EXPECT_EQ(m->FMonitorButtons[1]->text(), M("监听中"));
  EXPECT_EQ(m->FMonitorButtons[1]->toolTip(), M("点击停止监听"));
  m->FPanelInfo[1].Monitoring = 0;
  m->UpdateMonitorButton(1);

  // The two refusals of a listen button.
  ASSERT_TRUE(m->StartMonitor(0));
  m->MonitorButtonClick(m->FMonitorButtons[1]);
  m->StopMonitor();
  Paras.ListenLevel = 0;
  m->MonitorButtonClick(m->FMonitorButtons[1]);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text, M("已有录音在监听中，请先停止监听后，再监听新的录音！"));
  EXPECT_EQ(Boxes()[1].text, M("您没有监听权限！"));
}

TEST_F(TranslatedTextsTest, SeatStatesAndTheirPage) {
  ApplyNotice({0, 1, 2, 3, 4, 9}, std::vector<uint8_t>(6, 0), {});
  Paras.SyncLevel = 3;
  QWidget container;
  container.resize(600, 900);
  container.show();
  ShowStateSynPage(&container);
  ASSERT_NE(frmStateSyn, nullptr);
  frmStateSyn->cbbPageCnt->setCurrentIndex(1);
  QTableWidget* g = frmStateSyn->gridStatSyn;
  ASSERT_EQ(g->rowCount(), 6);
  const char* seats[] = {"离线", "在线", "请求弹屏", "正在弹屏", "正在监听", "未知"};
  for (int r = 0; r < 6; ++r) EXPECT_EQ(g->item(r, 3)->text(), M(seats[r])) << r;
  const char* headers[] = {"通道号", "通道名称", "云座席账号", "状态"};
  for (int c = 0; c < 4; ++c) EXPECT_EQ(g->horizontalHeaderItem(c)->text(), M(headers[c])) << c;
  EXPECT_EQ(frmStateSyn->btnRefresh->text(), M("刷新"));
  delete frmStateSyn;  // before its container
}

}  // namespace

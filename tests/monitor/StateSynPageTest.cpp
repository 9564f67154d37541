// The seat-state page as a widget: its controls, filling, paging, the page
// size box and the refresh.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "monitor/UMonitorLogic.h"
#include "platform/UPageBar.h"
#include "MonitorFixture.h"

namespace {

using namespace montest;

class StateSynPageTest : public MonitorTest {
 protected:
  void SetUp() override {
    MonitorTest::SetUp();
    container_ = std::make_unique<QWidget>();
    container_->resize(600, 900);
    Paras.SyncLevel = 3;
    Paras.ChannelNo = 0;
    for (int i = 0; i < 200; ++i)
      SetLine(i, "Line" + std::to_string(i), "80" + std::to_string(i), "cs" + std::to_string(i));
  }

  TfrmStateSyn* Show(int pageChoice = 1) {
    container_->show();
    ShowStateSynPage(container_.get());
    EXPECT_NE(frmStateSyn, nullptr);
    frmStateSyn->cbbPageCnt->setCurrentIndex(pageChoice);  // 1: "30"
    return frmStateSyn;
  }
  QString Cell(int row, int col) const {
    auto* it = frmStateSyn->gridStatSyn->item(row, col);
    return it ? it->text() : QString();
  }
  int Rows() const { return frmStateSyn->gridStatSyn->rowCount(); }  // data rows, header apart

  // A window of its own, so that the page is really shown and resized.
  std::unique_ptr<QWidget> container_;
};

TEST_F(StateSynPageTest, ControlsOfThePage) {
  TfrmStateSyn* p = Show(0);
  QTableWidget* g = p->gridStatSyn;
  ASSERT_EQ(g->columnCount(), 4);
  const char* headers[] = {"通道号", "通道名称", "云座席账号", "状态"};
  const int widths[] = {53, 120, 100, 89};
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(g->horizontalHeaderItem(c)->text(), QString::fromUtf8(headers[c]));
    EXPECT_EQ(g->columnWidth(c), widths[c]);
  }
  EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
  ASSERT_EQ(p->cbbPageCnt->count(), 4);
  EXPECT_EQ(p->cbbPageCnt->itemText(1), "30");
  EXPECT_EQ(p->cbbPageCnt->itemText(3), "50");
  EXPECT_EQ(p->btnRefresh->text(), QString::fromUtf8("刷新"));
  EXPECT_EQ(p->btnSkip->text(), "GO");
  EXPECT_EQ(p->pnlBottom->height(), 35);
  bool labelFound = false;
  for (auto* l : p->findChildren<QLabel*>()) labelFound |= l->text() == QString::fromUtf8("每页通道数");
  EXPECT_TRUE(labelFound);
  // Made once, kept.
  ShowStateSynPage(container_.get());
  EXPECT_EQ(frmStateSyn, p);
}

TEST_F(StateSynPageTest, AllLinesPagedAtThirty) {
  ApplyNotice(std::vector<uint8_t>(100, 1), std::vector<uint8_t>(100, 0), {});
  TfrmStateSyn* p = Show();
  EXPECT_EQ(p->mlcb1->PageCount(), 4);
  EXPECT_EQ(Rows(), 30);
  EXPECT_EQ(Cell(0, 0), "0");
  EXPECT_EQ(Cell(0, 1), "Line0");
  EXPECT_EQ(Cell(0, 2), "cs0");
  EXPECT_EQ(Cell(29, 0), "29");
  p->mlcb1->SetCurrentPage(4);
  EXPECT_EQ(Rows(), 10);
  EXPECT_EQ(Cell(0, 0), "90");
  EXPECT_EQ(Cell(9, 0), "99");
  EXPECT_EQ(p->gridStatSyn->item(0, 0)->textAlignment(), Qt::AlignCenter);
}

TEST_F(StateSynPageTest, LineTotalBeyondTheNoticeLeavesRowsEmpty) {
  ApplyNotice(std::vector<uint8_t>(100, 1), std::vector<uint8_t>(100, 0), {}, 120);
  TfrmStateSyn* p = Show();
  EXPECT_EQ(p->mlcb1->PageCount(), 4);
  p->mlcb1->SetCurrentPage(4);
  EXPECT_EQ(Rows(), 30);
  EXPECT_EQ(Cell(9, 0), "99");
  EXPECT_EQ(Cell(10, 0), "");
  EXPECT_EQ(Cell(29, 3), "");
}

TEST_F(StateSynPageTest, NoNoticeYetShowsTheHeaderOnly) {
  TfrmStateSyn* p = Show();
  EXPECT_EQ(p->mlcb1->PageCount(), 1);
  EXPECT_EQ(Rows(), 0);
}

TEST_F(StateSynPageTest, OwnGroupOnlyAndOtherLevelsLeaveTheGrid) {
  std::vector<uint8_t> groups(40, 0);
  for (int i : {2, 7, 8, 31}) groups[static_cast<size_t>(i)] = 5;
  ApplyNotice(std::vector<uint8_t>(40, 1), groups, {});
  Paras.SyncLevel = 2;
  Paras.ChannelNo = 7;
  TfrmStateSyn* p = Show();
  ASSERT_EQ(Rows(), 4);
  const char* lines[] = {"2", "7", "8", "31"};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(Cell(r, 0), lines[r]);
  EXPECT_EQ(Cell(3, 1), "Line31");

  // Level 1: nothing is refilled, the grid keeps what it shows.
  Paras.SyncLevel = 1;
  ApplyNotice(std::vector<uint8_t>(40, 0), std::vector<uint8_t>(40, 5), {});
  p->RefreshGrid();
  EXPECT_EQ(Rows(), 4);
  EXPECT_EQ(Cell(0, 0), "2");
}

TEST_F(StateSynPageTest, LevelZeroLeavesTheGridEmpty) {
  ApplyNotice(std::vector<uint8_t>(10, 1), std::vector<uint8_t>(10, 0), {});
  Paras.SyncLevel = 0;
  Show();
  EXPECT_EQ(Rows(), 0);
}

TEST_F(StateSynPageTest, StateTextsAndColours) {
  ApplyNotice({0, 1, 2, 3, 4, 9}, std::vector<uint8_t>(6, 0), {});
  Show();
  const struct {
    const char* text;
    QColor colour;
  } expected[] = {{"离线", QColor(128, 128, 128)}, {"在线", QColor(0, 128, 0)},
                  {"请求弹屏", QColor(0, 0, 255)},  {"正在弹屏", QColor(0, 128, 128)},
                  {"正在监听", QColor(255, 0, 255)}, {"未知", QColor(0, 0, 0)}};
  ASSERT_EQ(Rows(), 6);
  for (int r = 0; r < 6; ++r) {
    auto* it = frmStateSyn->gridStatSyn->item(r, 3);
    ASSERT_NE(it, nullptr);
    EXPECT_EQ(it->text(), QString::fromUtf8(expected[r].text));
    EXPECT_EQ(it->foreground().color(), expected[r].colour) << r;
  }
}

TEST_F(StateSynPageTest, GoChangesThePageOnlyForPagesOfTheBar) {
  ApplyNotice(std::vector<uint8_t>(100, 1), std::vector<uint8_t>(100, 0), {});
  TfrmStateSyn* p = Show();
  auto go = [&](const char* text) {
    p->edtSkip->setText(QString::fromUtf8(text));
    p->btnSkip->click();
  };
  go("3");
  EXPECT_EQ(p->mlcb1->CurrentPage(), 3);
  EXPECT_EQ(Cell(0, 0), "60");
  for (const char* bad : {"0", "-1", "5", ""}) {
    go(bad);
    EXPECT_EQ(p->mlcb1->CurrentPage(), 3) << bad;
  }
  EXPECT_TRUE(Boxes().empty());
  go("abc");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].icon, mbkError);
  EXPECT_TRUE(Boxes()[0].text.contains("abc"));
  EXPECT_EQ(p->mlcb1->CurrentPage(), 3);
  EXPECT_EQ(Cell(0, 0), "60");
}

TEST_F(StateSynPageTest, PageSizeBoxAndResize) {
  ApplyNotice(std::vector<uint8_t>(100, 1), std::vector<uint8_t>(100, 0), {});
  TfrmStateSyn* p = Show(2);  // "40"
  EXPECT_EQ(p->PageSize(), 40);
  EXPECT_EQ(p->mlcb1->PageCount(), 3);
  p->mlcb1->SetCurrentPage(2);

  // A resize writes the adaptive number into the first entry, keeps 40 and does not refill.
  container_->resize(600, 400);
  ASSERT_TRUE(WaitUntil([&] { return p->gridStatSyn->height() == 400 - 35; }));
  const int adaptive = AdaptivePageSize(400 - 35, p->gridStatSyn->verticalHeader()->defaultSectionSize());
  EXPECT_GT(adaptive, 1);
  EXPECT_EQ(p->cbbPageCnt->itemText(0), QString::number(adaptive));
  EXPECT_EQ(p->PageSize(), 40);
  EXPECT_EQ(p->mlcb1->CurrentPage(), 2);
  EXPECT_EQ(Cell(0, 0), "40");

  // The first entry chosen: its page size follows the height from then on.
  p->cbbPageCnt->setCurrentIndex(0);
  EXPECT_EQ(p->PageSize(), adaptive);
  container_->resize(600, 35 + 40);  // fewer than three rows fit
  ASSERT_TRUE(WaitUntil([&] { return p->gridStatSyn->height() < 3 * p->gridStatSyn->verticalHeader()->defaultSectionSize(); }));
  EXPECT_EQ(p->PageSize(), 1);
  EXPECT_EQ(p->cbbPageCnt->itemText(0), "1");
}

TEST_F(StateSynPageTest, RefilledByShowingAndRefreshNeverByNotices) {
  ApplyNotice(std::vector<uint8_t>(10, 1), std::vector<uint8_t>(10, 0), {});
  TfrmStateSyn* p = Show();
  ASSERT_TRUE(p->isVisible());
  EXPECT_EQ(Cell(0, 3), QString::fromUtf8("在线"));

  // A state notice shown by the link leaves the page as it is.
  ApplyNotice(std::vector<uint8_t>(10, 0), std::vector<uint8_t>(10, 0), {});
  ShowLineStates(StateSyncSnapshot());
  EXPECT_EQ(Cell(0, 3), QString::fromUtf8("在线"));

  // Showing the page again refills it.
  p->hide();
  ShowStateSynPage(container_.get());
  EXPECT_EQ(Cell(0, 3), QString::fromUtf8("离线"));

  // Refresh reloads every line's parameters first, then refills.
  std::vector<int> loads;
  LoadLineParamsHook = [&](int line) {
    loads.push_back(line);
    SetLine(0, "Reloaded", "8000", "cs-new");
  };
  p->btnRefresh->click();
  EXPECT_EQ(loads, std::vector<int>{-1});
  EXPECT_EQ(Cell(0, 1), "Reloaded");
  EXPECT_EQ(Cell(0, 2), "cs-new");
}

}  // namespace

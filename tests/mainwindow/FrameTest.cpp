// The main window's frame under the offscreen platform: pages, group bar,
// status panes, timers, the Ctrl-press on the seat-state pane and the tray menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "common/UGlobals.h"
#include "customers/UCallHint.h"
#include "devicelink/UCommViewFrm.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/UDial.h"
#include "downloads/UDeviceDownload.h"
#include "downloads/UDevicesFrm.h"
#include "mainwindow/UDialPad.h"
#include "mainwindow/USettings.h"
#include "monitor/URecMonFrm.h"
#include "monitor/UStateSynFrm.h"
#include "downloads/UEditUp.h"
#include "mainwindow/UFrameControls.h"
#include "mainwindow/UMainFrm.h"
#include "mainwindow/USysSetPage.h"
#include "support/GlobalStateGuard.h"

namespace {

class FrameTest : public ::testing::Test {
 protected:
  // First member: the globals are put back after everything else is gone.
  GlobalStateGuard globals_;
  void SetUp() override { frm_ = std::make_unique<TfrmMain>(); }
  void TearDown() override {
    // The traffic view is reached through a global pointer, not owned by the fixture.
    // CtrlPressOnSeatStateOpensOneTrafficView asserts that this pointer is null when it starts, so
    // a view left over from one test would break the next. For tests that opened none, deleting a
    // null pointer does nothing.
    delete frmCommView;
    frm_.reset();
  }
  std::unique_ptr<TfrmMain> frm_;
};

TEST_F(FrameTest, PagesInOrderWithTheSettingsTabHidden) {
  QTabWidget* p = frm_->findChild<QTabWidget*>("pageMain");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p, frm_->pageMain);
  const struct {
    const char* name;
    const char* caption;
    bool tabVisible;
  } pages[] = {{"TabUser", "客户管理", true},
               {"TabHistory", "录音记录", true},
               {"TabRec", "录音管理", true},
               {"tabSet", "系统设置", false},
               {"tabRecMon", "录音监控", true}};
  ASSERT_EQ(p->count(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(p->widget(i)->objectName(), pages[i].name);
    EXPECT_EQ(p->tabText(i), QString::fromUtf8(pages[i].caption));
    EXPECT_EQ(p->isTabVisible(i), pages[i].tabVisible) << pages[i].name;
  }
  // Containers other pages fill.
  ASSERT_NE(frm_->pnlContainer, nullptr);
  EXPECT_TRUE(frm_->TabRec->isAncestorOf(frm_->pnlContainer));
  EXPECT_TRUE(frm_->tabSet->isAncestorOf(frm_->SysSetPage->pageSys));
  EXPECT_EQ(frm_->SysSetPage->pageSys->currentWidget(), frm_->SysSetPage->TabSheet2);
  EXPECT_FALSE(frm_->ExpandBoxDial->isVisible());
  EXPECT_TRUE(frm_->TabUser->isAncestorOf(frm_->ExpandBoxDial));
}

// The embedded pages of "录音管理" lie in pnlContainer, one in front; the
// monitoring tab takes one page.
TEST_F(FrameTest, ContainerAndMonitorTabHostPages) {
  frm_->resize(1199, 733);
  frm_->show();
  frm_->pageMain->setCurrentWidget(frm_->TabRec);
  auto* a = new QWidget;
  auto* b = new QWidget;
  frm_->AddContainerPage(a);
  frm_->AddContainerPage(a);  // taken once
  frm_->ShowContainerPage(b);  // taken in and shown
  EXPECT_EQ(frm_->ContainerPage(), b);
  EXPECT_TRUE(frm_->pnlContainer->isAncestorOf(a));
  EXPECT_TRUE(b->isVisible());
  EXPECT_FALSE(a->isVisible());
  frm_->ShowContainerPage(a);
  EXPECT_EQ(frm_->ContainerPage(), a);
  EXPECT_TRUE(a->isVisible());
  EXPECT_FALSE(b->isVisible());
  // A page fills the container.
  EXPECT_EQ(a->size(), frm_->pnlContainer->size());

  auto* mon = new QWidget;
  frm_->SetMonitorPage(mon);
  auto* second = new QWidget;
  frm_->SetMonitorPage(second);  // the first stays
  delete second;
  EXPECT_EQ(frm_->MonitorPage(), mon);
  frm_->pageMain->setCurrentWidget(frm_->tabRecMon);
  EXPECT_TRUE(mon->isVisible());
  EXPECT_EQ(mon->size(), frm_->tabRecMon->size());
}

// The eleven pictures of the grids: all drawn, the same size, the current-row
// and grey-band ones on their background, and the three looks of a picture alike.
TEST_F(FrameTest, GridPicturesAreDrawnForEachLook) {
  const TFrameIcons& i = frm_->Icons();
  const QPixmap* all[] = {&i.FDeleteIcon,      &i.FEditIcon,         &i.FPlayIcon,    &i.FDownloadIcon,
                          &i.FPlayIconSel,     &i.FDownloadIconSel,  &i.FPlayIconGray, &i.FDownloadIconGray,
                          &i.FPlayListIcon,    &i.FPlayListIconSel,  &i.FPlayListIconGray};
  for (const QPixmap* p : all) {
    ASSERT_FALSE(p->isNull());
    EXPECT_EQ(p->size(), QSize(FrameIconSize, FrameIconSize));
  }
  const struct {
    const QPixmap* pm;
    QRgb background;
  } looks[] = {{&i.FPlayIconSel, FrameIconSelBackground},      {&i.FDownloadIconSel, FrameIconSelBackground},
               {&i.FPlayListIconSel, FrameIconSelBackground},  {&i.FPlayIconGray, FrameIconGrayBackground},
               {&i.FDownloadIconGray, FrameIconGrayBackground}, {&i.FPlayListIconGray, FrameIconGrayBackground}};
  for (const auto& l : looks) EXPECT_EQ(l.pm->toImage().pixel(0, 0) & 0xFFFFFF, l.background);
  EXPECT_EQ(qAlpha(i.FPlayIcon.toImage().pixel(0, 0)), 0);  // the plain look is transparent around
  // Different pictures differ; a picture's looks differ only in the background.
  EXPECT_NE(i.FPlayIcon.toImage(), i.FDownloadIcon.toImage());
  EXPECT_NE(i.FEditIcon.toImage(), i.FDeleteIcon.toImage());
  EXPECT_EQ(i.FPlayIconSel.toImage().pixel(8, 8), i.FPlayIconGray.toImage().pixel(8, 8));
}

TEST_F(FrameTest, GroupBarItemsAndTheirVisibility) {
  TGroupBar* g = frm_->findChild<TGroupBar*>("gbRecDown");
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->CaptionLabel()->text(), "录音下载");
  const struct {
    const char* caption;
    bool visible;
  } items[] = {{"设备管理", true},   {"云坐席状态", false}, {"3.录音查询", false}, {"4.远程管理", false},
               {"5.远程监听", false}, {"其他设置", true},  {"自动下载日志", false}};
  ASSERT_EQ(g->Count(), 7);
  frm_->show();  // visibility as the user sees it
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(g->ItemCaption(i), QString::fromUtf8(items[i].caption));
    EXPECT_EQ(g->ItemVisible(i), items[i].visible) << i;
  }
  frm_->pageMain->setCurrentWidget(frm_->TabRec);
  // isHidden() reads the item's own flag, so it doesn't depend on its parents being on screen.
  // This checks that the item widgets still agree with ItemVisible() once the recording page is in
  // front.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(!g->Item(i)->isHidden(), items[i].visible) << i;

  // The login shows item 1 with its caption later; a hidden item can come back.
  g->SetItemVisible(1, true);
  EXPECT_TRUE(g->ItemVisible(1));

  // Selecting another item runs its click once; pressing the selected item of
  // this group does not repeat it.
  QSignalSpy spy(g, &TGroupBar::itemClicked);
  // The right press comes first and must leave the count at 0, so the single click counted
  // afterwards can only come from the left press. Item 5 is one of the two visible items and isn't
  // the one selected at the start, which is item 0.
  QTest::mouseClick(g->viewport(), Qt::RightButton, {}, g->ItemCenter(5));
  EXPECT_EQ(spy.count(), 0);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->ItemCenter(5));
  ASSERT_EQ(spy.count(), 1);
  // The outer index picks the emission, the inner one its argument: itemClicked carries the index
  // of the item.
  EXPECT_EQ(spy.at(0).at(0).toInt(), 5);
  EXPECT_EQ(g->SelectedIndex(), 5);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->ItemCenter(5));
  EXPECT_EQ(spy.count(), 1);
}

TEST_F(FrameTest, SystemGroupRepeatsTheSelectedItemOnLeftPressOnly) {
  TGroupBar* g = frm_->SysSetPage->gbOption;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->ItemCaption(0), "1.弹屏设置");
  frm_->show();
  frm_->pageMain->setCurrentWidget(frm_->tabSet);
  QSignalSpy spy(g, &TGroupBar::itemClicked);
  QTest::mouseClick(g->viewport(), Qt::RightButton, {}, g->ItemCenter(0));
  EXPECT_EQ(spy.count(), 0);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->ItemCenter(0));
  EXPECT_EQ(spy.count(), 1);
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->ItemCenter(0));
  EXPECT_EQ(spy.count(), 2);
}

TEST_F(FrameTest, StatusPanesWithTheirDesignTexts) {
  const struct {
    const char* name;
    const char* text;
  } panes[] = {{"PaneCom", "联机状态: 联机正常"}, {"pnlIP", "设备IP: -"}, {"pnlChanel", "无通道号"},
               {"pnlLineNo", "线路号"},          {"pnllevel", "等级"},     {"RzStatusPane1", "坐席状态："},
               {"pnlSyn", ""},                   {"pnlFtplevel", "下载权限"}, {"pnlDownInfo", ""},
               {"pnlStat", ""}};
  // Starting at -1 lets a first pane at x = 0 pass the strict comparison. After that each pane
  // must lie to the right of the one before it in the table, so the table's order is the order on
  // screen.
  int lastX = -1;
  frm_->show();
  for (const auto& p : panes) {
    // The lookup goes by class and object name together, so a pane that is renamed or given
    // another class is reported as null here.
    auto* l = frm_->statusBar()->findChild<TStatusPane*>(p.name);
    ASSERT_NE(l, nullptr) << p.name;
    EXPECT_EQ(l->text(), QString::fromUtf8(p.text)) << p.name;
    EXPECT_GT(l->x(), lastX) << p.name << " out of order";
    lastX = l->x();
  }
  EXPECT_EQ(frm_->statusBar()->height(), 28);
  EXPECT_FALSE(frm_->pbMisc->isVisible());
  EXPECT_LT(frm_->pnlFactoryName->x(), frm_->StatusPaneTime->x());
}

// Counts the stacking changes a widget is told of (raise and lower).
class ZOrderCounter : public QObject {
 public:
  int raised = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::ZOrderChange) ++raised;
    return false;
  }
};

TEST_F(FrameTest, ShowingTheWindowNamesTheMakerAndRaisesTheDownloadDialog) {
  TFormEditUp* const saved = FormEditUp;
  FormEditUp = new TFormEditUp();
  ZOrderCounter counter;
  FormEditUp->installEventFilter(&counter);
  EXPECT_TRUE(frm_->pnlFactoryName->text().isEmpty());

  // A hidden download dialog stays hidden.
  frm_->show();
  EXPECT_EQ(frm_->pnlFactoryName->text(), QStringLiteral("Merowa"));
  EXPECT_FALSE(FormEditUp->isVisible());
  EXPECT_EQ(counter.raised, 0);

  // A dialog on screen comes to the front when the window is shown again.
  frm_->hide();
  FormEditUp->show();
  counter.raised = 0;
  frm_->show();
  EXPECT_TRUE(FormEditUp->isVisible());
  EXPECT_GE(counter.raised, 1);

  FormEditUp->removeEventFilter(&counter);
  delete FormEditUp;
  FormEditUp = saved;
}

TEST_F(FrameTest, TimersAndClockFormat) {
  EXPECT_EQ(frm_->TimerPCTime->interval(), 1000);
  EXPECT_TRUE(frm_->TimerPCTime->isActive());
  EXPECT_EQ(frm_->TimerQueryRec->interval(), 500);
  EXPECT_FALSE(frm_->TimerQueryRec->isActive());
  EXPECT_EQ(frm_->TimerAutoDownload->interval(), 1000);
  EXPECT_FALSE(frm_->TimerAutoDownload->isActive());
  // Timers fire only from the event loop, which hasn't run yet, so the design text is still there
  // although TimerPCTime is active.
  EXPECT_EQ(frm_->StatusPaneTime->text(), "2019/06/10 15:00:00");

  // ClockText takes a count of days since 1899-12-30, with the time of day as the fraction.
  // 09:07:03 is 32823 seconds, which is 32823 / 86400 of a day.
  const double day = QDate(1899, 12, 30).daysTo(QDate(2024, 3, 5));
  EXPECT_EQ(TfrmMain::ClockText(day + (9 * 3600 + 7 * 60 + 3) / 86400.0), "2024/03/05 09:07:03");
  // The last second of a day: a rounding error in the fraction must not carry the text into the
  // next day or drop a second.
  EXPECT_EQ(TfrmMain::ClockText(day + (23 * 3600 + 59 * 60 + 59) / 86400.0), "2024/03/05 23:59:59");

  // Calling the handler directly avoids waiting a second for the timer. One tick fills both the
  // status pane and lblTime with the same text.
  frm_->TimerPCTimeTimer();
  QRegularExpression clock("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}$");
  EXPECT_TRUE(clock.match(frm_->StatusPaneTime->text()).hasMatch()) << frm_->StatusPaneTime->text().toStdString();
  EXPECT_EQ(frm_->lblTime->text(), frm_->StatusPaneTime->text());
  EXPECT_NE(frm_->StatusPaneTime->text(), "2019/06/10 15:00:00");
}

// No event loop runs between these steps, so the 500 ms timer can't expire by itself. Stopping it
// by hand puts it back to idle, which makes the next check show a fresh start and not the earlier
// one still running.
TEST_F(FrameTest, SwitchingToRecordsArmsTheOneShotQueryEachTime) {
  frm_->pageMain->setCurrentWidget(frm_->TabHistory);
  EXPECT_TRUE(frm_->TimerQueryRec->isActive());
  frm_->TimerQueryRec->stop();
  frm_->pageMain->setCurrentWidget(frm_->TabRec);
  EXPECT_FALSE(frm_->TimerQueryRec->isActive());
  frm_->pageMain->setCurrentWidget(frm_->TabHistory);
  EXPECT_TRUE(frm_->TimerQueryRec->isActive());
  frm_->TimerQueryRec->stop();
}

TEST_F(FrameTest, LeavingTheCustomerPageFoldsTheDialBox) {
  ASSERT_TRUE(frm_->ExpandBoxDial->Expanded());
  frm_->pageMain->setCurrentWidget(frm_->TabRec);
  EXPECT_FALSE(frm_->ExpandBoxDial->Expanded());
  // Folded or unfolded, the box sits at the bottom left of the customer page.
  for (bool expanded : {false, true, false}) {
    // The page switch has already folded the box, so the first pass repeats the current state, and
    // the next two unfold and fold it. After each, its top plus its height must equal the page's
    // height, so the box has to move whenever its height changes.
    frm_->ExpandBoxDial->SetExpanded(expanded);
    EXPECT_EQ(frm_->ExpandBoxDial->x(), 0) << expanded;
    EXPECT_EQ(frm_->ExpandBoxDial->y() + frm_->ExpandBoxDial->height(), frm_->TabUser->height()) << expanded;
  }
}

TEST_F(FrameTest, RecordingManagementStartsOnItsFirstItem) {
  TGroupBar* g = frm_->gbRecDown;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->SelectedIndex(), 0);
  EXPECT_EQ(g->ItemCaption(g->SelectedIndex()), QStringLiteral("设备管理"));
  EXPECT_EQ(frm_->pageMain->currentWidget(), frm_->TabUser);  // the customer page is the active page
}

// What the frame wires by hand: the group items show the device, seat-state and
// settings pages in pnlContainer, the monitoring tab holds the one monitoring
// page, the dial box's call area is the dial pad's, the customer dialog's dial
// buttons reach the pad, and the device rows take the frame's download picture.
TEST_F(FrameTest, GroupItemsTabsAndDialBoxReachTheirPages) {
  frm_->resize(1199, 733);
  frm_->show();
  frm_->pageMain->setCurrentWidget(frm_->TabRec);
  TGroupBar* g = frm_->gbRecDown;
  ASSERT_NE(frmDevices, nullptr);  // made by the window's creation
  EXPECT_EQ(frm_->ContainerPage(), frmDevices);
  EXPECT_TRUE(frm_->pnlContainer->isAncestorOf(frmDevices));
  TfrmDevices* devices = frmDevices;
  const struct {
    int item;
    const char* page;
  } items[] = {{1, "frmStateSyn"}, {5, "frmSettings"}, {0, "frmDevices"}, {1, "frmStateSyn"}};
  for (const auto& it : items) {
    g->Click(it.item);
    ASSERT_NE(frm_->ContainerPage(), nullptr) << it.item;
    EXPECT_EQ(frm_->ContainerPage()->objectName(), it.page) << it.item;
    EXPECT_TRUE(frm_->ContainerPage()->isVisible()) << it.item;
    EXPECT_EQ(frm_->ContainerPage()->size(), frm_->pnlContainer->size()) << it.item;
  }
  EXPECT_EQ(frmDevices, devices);  // created once
  EXPECT_EQ(frm_->ContainerPage(), frmStateSyn);
  g->Click(5);
  EXPECT_EQ(frm_->ContainerPage(), frmSettings);
  EXPECT_EQ(frmSettings->TimerAutoDownload.data(), frm_->TimerAutoDownload);

  // The monitoring tab: one page, in the tab, on every visit.
  ASSERT_EQ(frmRecMon, nullptr);
  frm_->pageMain->setCurrentWidget(frm_->tabRecMon);
  ASSERT_NE(frmRecMon, nullptr);
  TfrmRecMon* mon = frmRecMon;
  EXPECT_EQ(frm_->MonitorPage(), mon);
  EXPECT_TRUE(frm_->tabRecMon->isAncestorOf(mon));
  EXPECT_TRUE(mon->isVisible());
  EXPECT_TRUE(mon->IsActivePage());
  frm_->pageMain->setCurrentWidget(frm_->TabUser);
  EXPECT_FALSE(mon->IsActivePage());
  frm_->pageMain->setCurrentWidget(frm_->tabRecMon);
  EXPECT_EQ(frmRecMon, mon);
  EXPECT_EQ(frm_->tabRecMon->findChildren<TfrmRecMon*>().size(), 1);

  // The call area and the keypad of the dial box are the dial pad's.
  ASSERT_NE(frm_->DialPad, nullptr);
  EXPECT_TRUE(frm_->ExpandBoxDial->isAncestorOf(frm_->DialPad));
  EXPECT_EQ(frm_->lblName, frm_->DialPad->lblName);
  EXPECT_EQ(frm_->lblNo, frm_->DialPad->lblNo);
  EXPECT_EQ(frm_->pnlPhoneStat, frm_->DialPad->pnlPhoneStat);
  EXPECT_TRUE(frm_->lblName->text().isEmpty());
  EXPECT_TRUE(frm_->lblNo->text().isEmpty());
  // The customer dialog's dial buttons put their number into the pad and dial;
  // without a link nothing is accepted, so the number stays.
  ASSERT_TRUE(static_cast<bool>(DialNumberHook));
  TfrmComm* savedComm = frmComm;
  frmComm = nullptr;
  DialNumberHook(QStringLiteral("13800138000"));
  frmComm = savedComm;
  EXPECT_EQ(frm_->lblNo->text(), QStringLiteral("13800138000"));

  // The per-row "下载" buttons of the device page carry the frame's picture.
  ASSERT_TRUE(static_cast<bool>(DevicePageHooks.DownloadIcon));
  const QIcon icon = DevicePageHooks.DownloadIcon();
  ASSERT_FALSE(icon.isNull());
  const QSize sz = frm_->Icons().FDownloadIcon.size();
  EXPECT_EQ(icon.pixmap(sz).toImage().convertToFormat(QImage::Format_ARGB32),
            frm_->Icons().FDownloadIcon.toImage().convertToFormat(QImage::Format_ARGB32));
  ASSERT_TRUE(static_cast<bool>(DevicePageHooks.QueueItems));
}

// The Ctrl key decides, not the mouse button: a plain left press does nothing, while Ctrl with
// either button brings up the view.
TEST_F(FrameTest, CtrlPressOnSeatStateOpensOneTrafficView) {
  frm_->show();
  ASSERT_EQ(frmCommView, nullptr);
  QTest::mouseClick(frm_->pnlSyn, Qt::LeftButton);
  EXPECT_EQ(frmCommView, nullptr);
  QTest::mouseClick(frm_->pnlSyn, Qt::RightButton, Qt::ControlModifier);
  ASSERT_NE(frmCommView, nullptr);
  TfrmCommView* first = frmCommView;
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(first->windowTitle(), "frmCommView");
  // Hiding keeps the object alive, so the next Ctrl press has to show the same view again and not
  // create a second one.
  first->hide();
  QTest::mouseClick(frm_->pnlSyn, Qt::LeftButton, Qt::ControlModifier);
  EXPECT_EQ(frmCommView, first);
  EXPECT_TRUE(first->isVisible());
}

TEST_F(FrameTest, DoubleClickOnDownloadInfoStopsBlinkingAndClears) {
  frm_->pnlDownInfo->setText("x");
  frm_->pnlDownInfo->SetBlinking(true);
  QTest::mouseDClick(frm_->pnlDownInfo, Qt::LeftButton);
  EXPECT_FALSE(frm_->pnlDownInfo->Blinking());
  EXPECT_TRUE(frm_->pnlDownInfo->text().isEmpty());
}

TEST_F(FrameTest, TrayMenuAndTitleMenu) {
  ASSERT_NE(frm_->MlTrayIcon1->contextMenu(), nullptr);
  QList<QAction*> tray = frm_->PopTray->actions();
  ASSERT_EQ(tray.size(), 2);
  EXPECT_EQ(tray[0]->text(), "显示主界面");
  EXPECT_EQ(tray[1]->text(), "退出");

  // "显示主界面" brings up the download progress dialog, not the main window.
  TFormEditUp* saved = FormEditUp;
  TFormEditUp dlg;
  // The menu action works on the global dialog pointer, which here points to a local object. It
  // has to be put back before dlg goes out of scope, or later code would use a dead dialog.
  FormEditUp = &dlg;
  frm_->N6->trigger();
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_FALSE(frm_->isVisible());
  dlg.hide();
  FormEditUp = saved;

  // Unlike the menu entry above, a double click on the tray icon shows the main window itself.
  frm_->MlTrayIcon1DblClick();
  EXPECT_TRUE(frm_->isVisible());

  QList<QAction*> opt = frm_->pmOpt->actions();
  ASSERT_EQ(opt.size(), 2);
  EXPECT_EQ(opt[0]->text(), "数据库初始化");
  ASSERT_NE(opt[0]->menu(), nullptr);
  QList<QAction*> sub = opt[0]->menu()->actions();
  ASSERT_EQ(sub.size(), 2);
  EXPECT_EQ(sub[0]->text(), "清空客户资料");
  EXPECT_EQ(sub[1]->text(), "清空客户类型");
  EXPECT_EQ(opt[1]->text(), "关于我们");
  EXPECT_TRUE(frm_->pnlTitle->isAncestorOf(frm_->MlSkinNCButton1));
}

// The test sheet's buttons: "去电" shows an outgoing pop-up (kind 3) only with the outgoing
// flag, "来电" an incoming one (kind 2) only with the incoming flag, Button2 always shows
// one (kind 1), whatever the flags.
TEST_F(FrameTest, TestCallButtonsRespectTheirFlags) {
  const int32_t savedIn = PopupIn, savedOut = PopupOut;
  TSysSetPage* page = frm_->SysSetPage;
  const struct {
    QPushButton* button;
    int32_t in, out;
    bool shown;
    TCallHintKind kind;
  } cases[] = {
      {page->MlSkinButton3, 0, 0, false, 0}, {page->MlSkinButton3, 1, 0, false, 0},
      {page->MlSkinButton3, 0, 1, true, 3},  {page->MlSkinButton4, 0, 0, false, 0},
      {page->MlSkinButton4, 0, 1, false, 0}, {page->MlSkinButton4, 1, 0, true, 2},
      {page->Button2, 0, 0, true, 1},        {page->Button2, 1, 1, true, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button->text().toStdString() + " in=" + std::to_string(c.in) + " out=" + std::to_string(c.out));
    PopupIn = c.in;
    PopupOut = c.out;
    if (frmCallHint) frmCallHint->hide();
    // A number of its own per case: a repeated key and number would not fill the pop-up again.
    const QString number = QString::number(13800000000LL + ++n);
    page->MlSkinEdit1->setText(number);
    c.button->click();
    const bool shown = frmCallHint && frmCallHint->isVisible();
    EXPECT_EQ(shown, c.shown);
    if (c.shown && frmCallHint) {
      EXPECT_EQ(frmCallHint->FKind, c.kind);
      EXPECT_EQ(frmCallHint->FNumber, number.toStdString());
    }
  }
  if (frmCallHint) frmCallHint->hide();
  PopupIn = savedIn;
  PopupOut = savedOut;
}

}  // namespace

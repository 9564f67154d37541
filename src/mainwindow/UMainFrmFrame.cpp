// The main window's frame: header with the menu button, page control and page
// containers, group bars, status bar, timers and tray icon.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/UGlobals.h"
#include "common/Util.h"
#include "customers/UCustomerPage.h"
#include "devicelink/UCommViewFrm.h"
#include "downloads/UEditUp.h"
#include "downloads/UDevicesFrm.h"
#include "mainwindow/UDialPad.h"
#include "mainwindow/UFrameControls.h"
#include "mainwindow/UMainFrm.h"
#include "mainwindow/USettings.h"
#include "mainwindow/USysSetPage.h"
#include "monitor/URecMonFrm.h"
#include "monitor/UStateSynFrm.h"
#include "records/URecordPage.h"

// The frame's pictures live in a static library: register them explicitly.
static void InitFrameResources() { Q_INIT_RESOURCE(UMainFrmFrame); }

namespace {

// Takes the bare name: "menu" gives ":/frame/menu.svg". The path resolves only once
// InitFrameResources has run, so SetupFrame calls that before it makes any icon.
QIcon FrameIcon(const char* name) { return QIcon(QString(":/frame/") + name + ".svg"); }

// Panes stand on the bar in the order of the calls, so moving a call in SetupFrame moves its pane.
TStatusPane* AddPane(QStatusBar* bar, const char* name, const QString& text, int width, int stretch = 0) {
  auto* p = new TStatusPane(text, bar);
  p->setObjectName(name);
  // The bar's style sheet would leave the panes on the application font;
  // they use the window's font, as the rest of the window does.
  p->setFont(bar->font());
  p->SetDesignWidth(width);
  // The pane that fills the rest of the bar is the one that gives way when the texts grow.
  if (stretch > 0) p->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  bar->addWidget(p, stretch);
  return p;
}

QWidget* AddPage(QTabWidget* tabs, QWidget* page, const char* name, const QString& caption, const QIcon& icon) {
  page->setObjectName(name);
  tabs->addTab(page, icon, caption);
  return page;
}

}  // namespace

// In the pattern mm is the month and nn the minutes, giving texts such as "2019/06/10 15:00:00".
QString TfrmMain::ClockText(double localDateTime) {
  return QString::fromStdString(FormatDateTime("yyyy/mm/dd hh:nn:ss", localDateTime));
}

void TfrmMain::ApplySkin(const QColor& c) {
  QString css = QString("background-color: rgb(%1, %2, %3);").arg(c.red()).arg(c.green()).arg(c.blue());
  pnlTitle->setStyleSheet(QString("QFrame#pnlTitle { %1 } QLabel { color: white; background: transparent; }"
                                  " QToolButton { border: none; background: transparent; }"
                                  " QToolButton:hover { background-color: rgba(255, 255, 255, 40); }")
                              .arg(css));
  pageMain->tabBar()->setStyleSheet(QString("QTabBar { %1 }").arg(css));
  pageMain->tabBar()->setAutoFillBackground(true);
  setProperty("skinColor", c);
}

void TfrmMain::SetupWindow() {
  InitFrameResources();
  resize(1199, 733);
  {
    QFont f("宋体");
    f.setPixelSize(12);
    setFont(f);
  }
  setWindowTitle("Tolvek");
  setWindowIcon(FrameIcon("tolvek"));

  auto* central = new QWidget(this);
  central->setObjectName("pnlClient");
  auto* centralLay = new QVBoxLayout(central);
  centralLay->setContentsMargins(0, 0, 0, 0);
  centralLay->setSpacing(0);
  setCentralWidget(central);

  SetupHeader(centralLay);
  SetupPageControl(centralLay);
  SetupRecordingsTab();
  SetupMonitorTab();
  SetupDialBox();
  connect(pageMain, &QTabWidget::currentChanged, this, Guarded([this](int index) { pageMainChange(index); }));
  SetupStatusBar();
  SetupTimers();
  SetupTray();

  ApplySkin(SkinBlack);
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TfrmMain::SetupHeader(QVBoxLayout* centralLay) {
  QWidget* central = centralLay->parentWidget();
  pnlTitle = new QFrame(central);
  pnlTitle->setObjectName("pnlTitle");
  pnlTitle->setFixedHeight(30);
  auto* titleLay = new QHBoxLayout(pnlTitle);
  titleLay->setContentsMargins(8, 0, 4, 0);
  titleLay->setSpacing(6);
  imgTitle = new QLabel(pnlTitle);
  imgTitle->setObjectName("imgTitle");
  imgTitle->setPixmap(FrameIcon("tolvek").pixmap(20, 20));
  nclbl1 = new QLabel("Tolvek", pnlTitle);
  nclbl1->setObjectName("nclbl1");
  lbUser = new QLabel("欢迎您：", pnlTitle);
  lbUser->setObjectName("lbUser");
  lbUser->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  {
    QFont b = lbUser->font();
    b.setBold(true);
    lbUser->setFont(b);
  }
  MlSkinNCButton1 = new QToolButton(pnlTitle);
  MlSkinNCButton1->setObjectName("MlSkinNCButton1");
  MlSkinNCButton1->setIcon(FrameIcon("menu"));
  MlSkinNCButton1->setIconSize(QSize(18, 18));
  MlSkinNCButton1->setToolTip("选项");
  titleLay->addWidget(imgTitle);
  titleLay->addWidget(nclbl1);
  titleLay->addStretch(1);
  titleLay->addWidget(lbUser);
  titleLay->addSpacing(12);
  titleLay->addWidget(MlSkinNCButton1);
  centralLay->addWidget(pnlTitle);

  pmOpt = new QMenu(this);
  pmOpt->setObjectName("pmOpt");
  mnuDbInit = pmOpt->addMenu("数据库初始化");
  mnuDbInit->setObjectName("N1");
  N3 = mnuDbInit->addAction("清空客户资料");
  N3->setObjectName("N3");
  N4 = mnuDbInit->addAction("清空客户类型");
  N4->setObjectName("N4");
  mnuAbout = pmOpt->addAction("关于我们");
  mnuAbout->setObjectName("N2");
  connect(MlSkinNCButton1, &QToolButton::clicked, this, Guarded([this] { MlSkinNCButton1Click(); }));
  connect(N3, &QAction::triggered, this, Guarded([this] { N3Click(); }));
  connect(N4, &QAction::triggered, this, Guarded([this] { N4Click(); }));
}

void TfrmMain::SetupPageControl(QVBoxLayout* centralLay) {
  auto* tabs = new TPageControl(QSize(74, 82), centralLay->parentWidget());
  pageMain = tabs;
  pageMain->setObjectName("pageMain");
  pageMain->setIconSize(QSize(48, 48));
  pageMain->setDocumentMode(true);
  centralLay->addWidget(pageMain, 1);
  CustomerPage = new TCustomerPage(&icons_);
  RecordPage = new TRecordPage(&icons_);
  SysSetPage = new TSysSetPage();
  TabUser = AddPage(pageMain, CustomerPage, "TabUser", "客户管理", FrameIcon("tab_customers"));
  TabHistory = AddPage(pageMain, RecordPage, "TabHistory", "录音记录", FrameIcon("tab_records"));
  TabRec = AddPage(pageMain, new QWidget, "TabRec", "录音管理", FrameIcon("tab_recordings"));
  tabSet = AddPage(pageMain, SysSetPage, "tabSet", "系统设置", FrameIcon("tab_settings"));
  tabRecMon = AddPage(pageMain, new QWidget, "tabRecMon", "录音监控", FrameIcon("tab_monitor"));
  pageMain->setTabVisible(pageMain->indexOf(tabSet), false);
  connect(SysSetPage, &TSysSetPage::skinChosen, this, [this](const QColor& c) { ApplySkin(c); });
}

void TfrmMain::SetupRecordingsTab() {
  auto* lay = new QHBoxLayout(TabRec);
  lay->setContentsMargins(4, 4, 4, 4);
  lay->setSpacing(4);
  gbRecDown = new TGroupBar("录音下载", TabRec);
  gbRecDown->setObjectName("gbRecDown");
  gbRecDown->setFixedWidth(170);
  const struct {
    const char* caption;
    const char* icon;
    bool visible;
  } items[] = {
      {"设备管理", "item_devices", true},  {"云坐席状态", "item_seats", false},
      {"3.录音查询", "item_query", false}, {"4.远程管理", "item_remote", false},
      {"5.远程监听", "item_listen", false}, {"其他设置", "item_settings", true},
      {"自动下载日志", "item_log", false},
  };
  for (const auto& it : items) {
    int i = gbRecDown->AddItem(it.caption, FrameIcon(it.icon));
    gbRecDown->SetItemVisible(i, it.visible);
  }
  connect(gbRecDown, &TGroupBar::itemClicked, this, Guarded([this](int index) {
            switch (index) {
              case 0: gbRecDownItems0Click(); break;
              case 1: gbRecDownItems1Click(); break;
              case 5: gbRecDownItems5Click(); break;
              default: break;
            }
          }));
  // The embedded pages lie on top of each other; the one chosen is in front.
  pnlContainer = new QWidget(TabRec);
  pnlContainer->setObjectName("pnlContainer");
  containerStack_ = new QStackedLayout(pnlContainer);
  containerStack_->setContentsMargins(0, 0, 0, 0);
  lay->addWidget(gbRecDown);
  lay->addWidget(pnlContainer, 1);
}

void TfrmMain::SetupMonitorTab() {
  monitorLayout_ = new QVBoxLayout(tabRecMon);
  monitorLayout_->setContentsMargins(0, 0, 0, 0);
}

void TfrmMain::SetupDialBox() {
  // The dial box of the customer page (hidden; nothing shows it) with the call area.
  ExpandBoxDial = new TExpandBox("拨号盘", TabUser);
  ExpandBoxDial->setObjectName("ExpandBoxDial");
  auto* lay = new QVBoxLayout(ExpandBoxDial->Content());
  lay->setContentsMargins(4, 4, 4, 4);
  // The call area and the keypad are the dial pad's; the frame keeps their names.
  DialPad = new TDialPad(ExpandBoxDial->Content());
  pnlPhoneStat = DialPad->pnlPhoneStat;
  lblName = DialPad->lblName;
  lblNo = DialPad->lblNo;
  lblTime = new QLabel(ExpandBoxDial->Content());
  lblTime->setObjectName("lblTime");
  lay->addWidget(DialPad);
  lay->addWidget(lblTime);
  ExpandBoxDial->hide();
  // Folding or unfolding changes its height: it stays at the bottom left.
  connect(ExpandBoxDial, &TExpandBox::changed, this, [this] { PlaceDialBox(); });
}

void TfrmMain::SetupStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("RzStatusBar1");
  bar->setFixedHeight(28);
  bar->setSizeGripEnabled(false);
  bar->setStyleSheet("QStatusBar { background-color: rgb(219, 219, 219); }"
                     " QStatusBar::item { border: none; }"
                     " TStatusPane { border-right: 1px solid rgb(180, 180, 180); }");
  // Panes with a text take the width of their text; the empty ones a width of their own.
  PaneCom = AddPane(bar, "PaneCom", "联机状态: 联机正常", 0);
  pnlIP = AddPane(bar, "pnlIP", "设备IP: -", 0);
  pnlChanel = AddPane(bar, "pnlChanel", "无通道号", 0);
  pnlLineNo = AddPane(bar, "pnlLineNo", "线路号", 0);
  pnllevel = AddPane(bar, "pnllevel", "等级", 0);
  RzStatusPane1 = AddPane(bar, "RzStatusPane1", "坐席状态：", 0);
  RzStatusPane1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pnlSyn = AddPane(bar, "pnlSyn", QString(), 80);
  pnlFtplevel = AddPane(bar, "pnlFtplevel", "下载权限", 0);
  pnlFactoryName = AddPane(bar, "pnlFactoryName", QString(), 0, 1);
  pbMisc = new QProgressBar(bar);
  pbMisc->setObjectName("pbMisc");
  pbMisc->setFixedWidth(160);
  pbMisc->setFormat("%v/%m  %p%");
  pbMisc->setTextVisible(true);
  bar->addWidget(pbMisc);
  pbMisc->hide();
  CustomerPage->pbMisc = pbMisc;  // the customer import and export step it
  pnlDownInfo = AddPane(bar, "pnlDownInfo", QString(), 60);
  {
    QPalette pal = pnlDownInfo->palette();
    pal.setColor(QPalette::WindowText, Qt::red);
    pnlDownInfo->setPalette(pal);
  }
  pnlStat = AddPane(bar, "pnlStat", QString(), 40);
  StatusPaneTime = AddPane(bar, "StatusPaneTime", "2019/06/10 15:00:00", 0);
  connect(pnlSyn, &TStatusPane::mousePressed, this,
          Guarded([this](Qt::MouseButton b, Qt::KeyboardModifiers m) { pnlSynMouseDown(b, m); }));
  connect(pnlDownInfo, &TStatusPane::doubleClicked, this, Guarded([this] { pnlDownInfoDblClick(); }));
}

void TfrmMain::SetupTimers() {
  TimerPCTime = new QTimer(this);
  TimerPCTime->setObjectName("TimerPCTime");
  TimerPCTime->setInterval(1000);
  connect(TimerPCTime, &QTimer::timeout, this, Guarded([this] { TimerPCTimeTimer(); }));
  TimerPCTime->start();
  TimerQueryRec = new QTimer(this);
  TimerQueryRec->setObjectName("TimerQueryRec");
  TimerQueryRec->setInterval(500);
  connect(TimerQueryRec, &QTimer::timeout, this, Guarded([this] { TimerQueryRecTimer(); }));
  TimerAutoDownload = new QTimer(this);
  TimerAutoDownload->setObjectName("TimerAutoDownload");
  TimerAutoDownload->setInterval(1000);
  connect(TimerAutoDownload, &QTimer::timeout, this, Guarded([this] { TimerAutoDownloadTimer(); }));
}

void TfrmMain::SetupTray() {
  MlTrayIcon1 = new QSystemTrayIcon(FrameIcon("tolvek"), this);
  MlTrayIcon1->setObjectName("MlTrayIcon1");
  MlTrayIcon1->setToolTip(windowTitle());
  PopTray = new QMenu(this);
  PopTray->setObjectName("PopTray");
  N6 = PopTray->addAction("显示主界面");
  N6->setObjectName("N6");
  N5 = PopTray->addAction("退出");
  N5->setObjectName("N5");
  connect(N6, &QAction::triggered, this, Guarded([this] { N6Click(); }));
  connect(N5, &QAction::triggered, this, Guarded([this] { N5Click(); }));
  MlTrayIcon1->setContextMenu(PopTray);
  connect(MlTrayIcon1, &QSystemTrayIcon::activated, this, Guarded([this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::DoubleClick) MlTrayIcon1DblClick();
          }));
  if (QSystemTrayIcon::isSystemTrayAvailable()) MlTrayIcon1->show();
}

TStatusPane* TfrmMain::PaneByName(const char* name) const {
  const std::string_view n(name ? name : "");
  for (TStatusPane* p : {PaneCom, pnlIP, pnlChanel, pnlLineNo, pnllevel, RzStatusPane1, pnlSyn, pnlFtplevel,
                         pnlFactoryName, pnlDownInfo, pnlStat, StatusPaneTime})
    if (p && p->objectName().toStdString() == n) return p;
  return nullptr;
}

// Sets the box's lower edge on that of the page, in the coordinates of TabUser: with a page 600
// high and a box 200 high, y is 400. It must run again when either height changes; showEvent calls
// it because the page has no final height during construction.
void TfrmMain::PlaceDialBox() {
  if (ExpandBoxDial && TabUser) ExpandBoxDial->move(0, TabUser->height() - ExpandBoxDial->height());
}

void TfrmMain::BtnDialClick() {
  if (DialPad) DialPad->BtnDialClick();
}

void TfrmMain::pageMainChange(int index) {
  QWidget* page = pageMain->widget(index);
  if (page == TabHistory) {
    TimerQueryRec->start();
  } else if (page == tabRecMon) {
    // The monitoring page, made on the tab's first show and kept.
    if (!monitorPage_ || monitorPage_ == frmRecMon) {
      ShowRecMonPage(tabRecMon);
      monitorPage_ = frmRecMon;
    }
  }
  if (pageMain->currentWidget() != TabUser && ExpandBoxDial->Expanded()) ExpandBoxDial->SetExpanded(false);
}

// Each item embeds its page in pnlContainer through that page's show routine
// (created once, then brought to the front); the pages come with their own units.
void TfrmMain::gbRecDownItems0Click() { ShowDevicesPage(pnlContainer); }

void TfrmMain::gbRecDownItems1Click() { ShowStateSynPage(pnlContainer); }

void TfrmMain::gbRecDownItems5Click() { ShowSettingsPage(pnlContainer, TimerAutoDownload); }

// A plain press does nothing; Ctrl must be held. Only that bit is tested, so further modifiers do
// no harm.
void TfrmMain::pnlSynMouseDown(Qt::MouseButton, Qt::KeyboardModifiers modifiers) {
  if (!(modifiers & Qt::ControlModifier)) return;
  if (!frmCommView) {
    // Made at the first use and then kept. It has no parent, so it is a window of its own and does
    // not go with the main window; the connection below deletes it at quit, while the application
    // object that widgets need still exists. Connecting in this branch keeps it to one connection
    // per window made.
    frmCommView = new TfrmCommView();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { delete frmCommView; });
  }
  frmCommView->show();
  frmCommView->raise();
  frmCommView->activateWindow();
}

// A double click acknowledges the message: the blinking ends and the text goes.
void TfrmMain::pnlDownInfoDblClick() {
  pnlDownInfo->SetBlinking(false);
  pnlDownInfo->clear();
}

// popup() returns at once, unlike exec(), so no choice is known here; the actions report it
// through their own signals.
void TfrmMain::MlSkinNCButton1Click() { pmOpt->popup(QCursor::pos()); }

void TfrmMain::N3Click() { CustomerPage->N3Click(); }

void TfrmMain::N4Click() { CustomerPage->N4Click(); }

void TfrmMain::MlTrayIcon1DblClick() {
  // A minimised window still counts as shown, so show() alone would not bring it back.
  if (isMinimized())
    showNormal();
  else
    show();
  raise();
  activateWindow();
}

// Closing goes through closeEvent, which asks the user, logs out and saves the settings. A refusal
// there leaves the program running.
void TfrmMain::N5Click() { close(); }

void TfrmMain::N6Click() {
  if (!FormEditUp) return;
  FormEditUp->show();
  FormEditUp->raise();
  FormEditUp->activateWindow();
}

void TfrmMain::TimerPCTimeTimer() {
  // The clock is read afresh at each tick instead of being counted on, so late ticks add no error.
  // One text serves both displays, which therefore agree.
  QString text = ClockText(NowLocal());
  StatusPaneTime->setText(text);
  if (lblTime) lblTime->setText(text);
}

void TfrmMain::TimerQueryRecTimer() {
  TimerQueryRec->stop();
  RecordPage->btnSearchLogClick(nullptr);
}

void TfrmMain::TimerAutoDownloadTimer() {
  if (Paras.AutoDownload != 1) return;
  // The time is compared, and nothing is started either way: a timed download
  // has no action.
  [[maybe_unused]] bool due = LocalToUnixTime(NowLocal()) >= Paras.AutoDownloadTime;
}

#pragma once
// The main window: the frame (header, page control, group bar of "录音管理",
// status panes, tray icon, timers, menus), the login that fills it, and the
// pages it owns. Each page is a widget class in the folder of the subsystem
// that owns it; the frame builds them, puts them into its page control, and
// wires what they and the lower modules tell each other (UMainFrmWiring.cpp).
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <memory>

#include "platform/UFrameIcons.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QProgressBar;
class QStackedLayout;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QWidget;
class TCustomerPage;
class TDialPad;
class TExpandBox;
class TGroupBar;
class TRecordPage;
class TStatusPane;
class TSysSetPage;

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Database, login, customer types, keep-alive, status bar, optional
  // synchronisation, then shows the window. False means the program is to end.
  bool Startup();

  // ---- pages ----
  TCustomerPage* CustomerPage = nullptr;  // "客户管理" (TabUser)
  TRecordPage* RecordPage = nullptr;      // "录音记录" (TabHistory)
  TSysSetPage* SysSetPage = nullptr;      // "系统设置" (tabSet, its tab hidden)

  // The pages embedded in pnlContainer (device, seat-state and settings pages):
  // AddContainerPage takes a page into the container once (the container owns
  // it); ShowContainerPage brings it to the front (taking it in when needed).
  void AddContainerPage(QWidget* page);
  void ShowContainerPage(QWidget* page);
  QWidget* ContainerPage() const;  // the page in front, null when none
  // Puts the monitoring page into tabRecMon (once; the tab owns it).
  void SetMonitorPage(QWidget* page);
  QWidget* MonitorPage() const { return monitorPage_; }

  // The pictures of the grids, owned by the frame (the pages keep a pointer).
  const TFrameIcons& Icons() const { return icons_; }

  // ---- login (the dialog loop, the status-bar login data, the line parameters) ----
  // Logs the seat in through the login dialog; false when the user gave up.
  bool Login();
  // The login data into the status bar; the device address into RecDevices.
  void ShowLoginInfo();
  // Loads LineTable from the device: one line, or all lines for -1.
  void LoadLineParams(int Line);

  // ---- settings file ----
  void LoadSettings();
  void SaveSettings();

  // Message box on behalf of a worker thread (run on this thread by its hand-over).
  void ShowThreadMessage(const QString& title, const QString& text, int kind);

  // The clock text of the status bar for a local date-time: "yyyy/mm/dd hh:nn:ss".
  static QString ClockText(double localDateTime);

  // ---- header ----
  QFrame* pnlTitle = nullptr;
  QLabel* imgTitle = nullptr;              // program picture
  QLabel* nclbl1 = nullptr;                // program title with version
  QLabel* lbUser = nullptr;                // "欢迎您：" + account (login)
  QToolButton* MlSkinNCButton1 = nullptr;  // opens pmOpt
  QMenu* pmOpt = nullptr;
  QMenu* mnuDbInit = nullptr;              // "数据库初始化"
  QAction* N3 = nullptr;                   // "清空客户资料" (customer book)
  QAction* N4 = nullptr;                   // "清空客户类型" (customer book)
  QAction* mnuAbout = nullptr;             // "关于我们" (no action)

  // ---- page control; TabUser, TabHistory and tabSet are the page classes above ----
  QTabWidget* pageMain = nullptr;
  QWidget* TabUser = nullptr;
  QWidget* TabHistory = nullptr;
  QWidget* TabRec = nullptr;     // "录音管理": gbRecDown and pnlContainer
  QWidget* tabSet = nullptr;
  QWidget* tabRecMon = nullptr;  // "录音监控": hosts the monitoring page

  TGroupBar* gbRecDown = nullptr;  // items 0..6, see SetupRecordingsTab
  QWidget* pnlContainer = nullptr;

  // Dial box at the bottom left of the customer page; hidden at creation. It
  // holds the call area that the pop-up writes.
  TExpandBox* ExpandBoxDial = nullptr;
  TDialPad* DialPad = nullptr;      // the call area and the keypad
  QWidget* pnlPhoneStat = nullptr;  // direction picture of the call ("picture" property)
  QLabel* lblName = nullptr;        // number of the other party
  QLabel* lblNo = nullptr;          // the dial pad's number
  QLabel* lblTime = nullptr;        // clock label
  // Puts the dial box at the bottom left of the customer page.
  void PlaceDialBox();
  // The dial action: sends lblNo as a dial request (the dial pad's "拨号").
  void BtnDialClick();

  // ---- status bar panes, left to right ----
  TStatusPane* PaneCom = nullptr;
  TStatusPane* pnlIP = nullptr;
  TStatusPane* pnlChanel = nullptr;
  TStatusPane* pnlLineNo = nullptr;
  TStatusPane* pnllevel = nullptr;
  TStatusPane* RzStatusPane1 = nullptr;
  TStatusPane* pnlSyn = nullptr;
  TStatusPane* pnlFtplevel = nullptr;
  TStatusPane* pnlFactoryName = nullptr;
  QProgressBar* pbMisc = nullptr;
  TStatusPane* pnlDownInfo = nullptr;
  TStatusPane* pnlStat = nullptr;
  TStatusPane* StatusPaneTime = nullptr;
  // A pane by its name ("PaneCom", "pnlSyn", ...); null for another name.
  TStatusPane* PaneByName(const char* name) const;

  // ---- timers ----
  QTimer* TimerPCTime = nullptr;        // 1000 ms, on
  QTimer* TimerQueryRec = nullptr;      // 500 ms, one-shot record query
  QTimer* TimerAutoDownload = nullptr;  // 1000 ms, switched by the settings page

  // ---- tray icon and its menu ----
  QSystemTrayIcon* MlTrayIcon1 = nullptr;
  QMenu* PopTray = nullptr;
  QAction* N6 = nullptr;  // "显示主界面"
  QAction* N5 = nullptr;  // "退出"

  // ---- handlers of the frame ----
  void pageMainChange(int index);
  void gbRecDownItems0Click();
  void gbRecDownItems1Click();
  void gbRecDownItems5Click();
  void pnlSynMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  void pnlDownInfoDblClick();
  void MlSkinNCButton1Click();
  // "数据库初始化": emptying the customer book, or the customer types alone.
  void N3Click();
  void N4Click();
  void MlTrayIcon1DblClick();
  void N5Click();
  void N6Click();
  void TimerPCTimeTimer();
  void TimerQueryRecTimer();
  void TimerAutoDownloadTimer();
  // Colours of the header and the page tabs.
  void ApplySkin(const QColor& colour);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // The frame, built in this order by the constructor.
  void SetupWindow();
  void SetupHeader(QVBoxLayout* central);
  void SetupPageControl(QVBoxLayout* central);
  void SetupRecordingsTab();
  void SetupMonitorTab();
  void SetupDialBox();
  void SetupStatusBar();
  void SetupTimers();
  void SetupTray();
  // What the pages, the lower modules and the threads tell the frame, and
  // what the frame's pages ask of each other: every hook in one place.
  void WireHooks();
  void UnwireHooks();
  // The call area of the pop-up.
  void SetCallArea(const char* picture, const QString& number, bool clearDialNo);

  TFrameIcons icons_;
  QStackedLayout* containerStack_ = nullptr;
  QVBoxLayout* monitorLayout_ = nullptr;
  QPointer<QWidget> monitorPage_;
};

extern TfrmMain* frmMain;

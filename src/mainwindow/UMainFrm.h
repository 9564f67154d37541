#pragma once
// The main window. One class; its members are declared in one fragment per page
// and defined in that page's own source file, in the folder of the subsystem
// that owns the page. Handlers are plain member functions connected by
// pointer-to-member (no slots), so the fragments need nothing from moc.
#include <QMainWindow>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Types the fragments refer to by pointer.
class QAction;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTableView;
class QTimer;
class QToolBox;
class QToolButton;
class QTreeWidget;
class QWidget;
class TExpandBox;
class TGroupBar;
class TStatusPane;
// record browser
class QListWidget;
class QToolBar;
class TCallLogModel;
class TGridFooter;
class TPageBar;
class TStatisticModel;
struct TRecordTotals;
struct TStatTotals;
// customer book
struct TTypeTreeNode;

class TfrmMain : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfrmMain(QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Database, login, customer types, keep-alive, status bar, optional
  // synchronisation, then shows the window. False means the program is to end.
  bool Startup();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 public:
#include "mainwindow/UMainFrmFrame.inc"
#include "mainwindow/UMainFrmSettings.inc"
#include "devicelink/UMainFrmLogin.inc"
#include "mainwindow/UMainFrmRecords.inc"
#include "mainwindow/UMainFrmRecordings.inc"
#include "downloads/UMainFrmDownloads.inc"
#include "customers/UMainFrmCustomers.inc"
};

extern TfrmMain* frmMain;

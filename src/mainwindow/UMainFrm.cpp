#include "mainwindow/UMainFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>
#include <QSystemTrayIcon>
#include <QTimer>

#include "common/UGlobals.h"
#include "common/Util.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "downloads/UEditUp.h"
#include "mainwindow/UEntry.h"
#include "mainwindow/UFrameControls.h"

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMain");
  // The folders first: every page may name files after them.
  SetFolderGlobals();
  SetupFrame();
  SetupSettings();  // the pop-up options, their save button disabled

  LoadSettings();
  ShowPopupOptions();

  Paras.ClientVersion = GetFileVersionText(GetModulePath());
  const QString title = QStringLiteral("Tolvek V") + QString::fromStdString(Paras.ClientVersion);
  setWindowTitle(title);
  if (nclbl1) nclbl1->setText(title);
  if (MlTrayIcon1) MlTrayIcon1->setToolTip(title);

  SetupLogin();
  SetupRecords();
  SetupRecordings();
  SetupDownloads();
  SetupCustomers();

  // "录音管理" opens on its first item: select it and run its click, which
  // embeds that item's page in pnlContainer.
  gbRecDown->Click(0);
}

TfrmMain::~TfrmMain() = default;

bool TfrmMain::Startup() {
  if (!dmRec || !dmRec->OpenDatabase()) {
    ShowInfo(_("数据连接失败! "));
    return false;
  }
  if (!Login()) return false;

  LoadCustomerTypes();
  if (frmComm && frmComm->tmOnline) frmComm->tmOnline->start();
  ShowLoginInfo();
  // This question is shown as it is, without the translation catalogue.
  if (ConfirmBox(QStringLiteral("是否需要同步录音记录？"))) btnSynCallClick();
  show();
  return true;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Asking whether to quit.
  if (!ConfirmBoxEx(_("提示"), _("是否确定要退出系统？"), _("退出"), _("取消"))) {
    event->ignore();
    return;
  }
  // Closing: logout (answer not looked at), settings, then the link's threads.
  if (frmComm) frmComm->SendLogout();
  SaveSettings();
  if (frmComm) frmComm->Shutdown();
  event->accept();
  QMainWindow::closeEvent(event);
  QCoreApplication::quit();
}

void TfrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (event->spontaneous()) return;
  PlaceDialBox();
  if (FormEditUp && FormEditUp->isVisible()) {
    FormEditUp->show();
    FormEditUp->raise();
  }
  if (pnlFactoryName) pnlFactoryName->setText(QStringLiteral("Merowa"));
}

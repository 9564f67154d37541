#include "mainwindow/UMainFrm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QShowEvent>
#include <QStackedLayout>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "common/UGlobals.h"
#include "common/Util.h"
#include "monitor/URecMonFrm.h"
#include "customers/UCustomerPage.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "downloads/UEditUp.h"
#include "mainwindow/UEntry.h"
#include "mainwindow/UFrameControls.h"
#include "mainwindow/UPropIni.h"
#include "mainwindow/USysSetPage.h"
#include "records/URecordPage.h"

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMain");
  // The pictures and the folders first: every page may show the one and name
  // files after the other.
  icons_ = DrawFrameIcons();
  SetFolderGlobals();
  SetupWindow();

  LoadSettings();
  SysSetPage->ShowPopupOptions();

  Paras.ClientVersion = GetFileVersionText(GetModulePath());
  const QString title = QStringLiteral("Tolvek V") + QString::fromStdString(Paras.ClientVersion);
  setWindowTitle(title);
  nclbl1->setText(title);
  MlTrayIcon1->setToolTip(title);

  WireHooks();

  // "录音管理" opens on its first item: select it and run its click, which
  // embeds that item's page in pnlContainer.
  gbRecDown->Click(0);
}

TfrmMain::~TfrmMain() { UnwireHooks(); }

bool TfrmMain::Startup() {
  if (!dmRec || !dmRec->OpenDatabase()) {
    ShowInfo(_("数据连接失败! "));
    return false;
  }
  if (!Login()) return false;

  CustomerPage->LoadCustomerTypes();
  CustomerPage->ExpandTypeRoot();
  CustomerPage->ResetCustomerFilter();
  if (frmComm && frmComm->tmOnline) frmComm->tmOnline->start();
  ShowLoginInfo();
  // This question is shown as it is, without the translation catalogue.
  if (ConfirmBox(QStringLiteral("是否需要同步录音记录？"))) RecordPage->btnSynCallClick();
  show();
  return true;
}

void TfrmMain::AddContainerPage(QWidget* page) {
  if (!page || containerStack_->indexOf(page) >= 0) return;
  containerStack_->addWidget(page);
}

void TfrmMain::ShowContainerPage(QWidget* page) {
  if (!page) return;
  AddContainerPage(page);
  containerStack_->setCurrentWidget(page);
}

QWidget* TfrmMain::ContainerPage() const { return containerStack_->currentWidget(); }

void TfrmMain::SetMonitorPage(QWidget* page) {
  if (!page || monitorPage_) return;
  monitorPage_ = page;
  monitorLayout_->addWidget(page);
}

void TfrmMain::LoadSettings() { ::LoadSettings(); }

void TfrmMain::SaveSettings() { ::SaveSettings(); }

void TfrmMain::ShowThreadMessage(const QString& title, const QString& text, int kind) {
  ShowMsgBox(title, text, kind);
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
  // The monitoring page closes, which ends its listening (no request is
  // sent), before the link closes.
  CloseRecMonPage();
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

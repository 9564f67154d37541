#include "mainwindow/UMainFrm.h"

#include <QCloseEvent>
#include <QShowEvent>

TfrmMain* frmMain = nullptr;

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmMain");
  SetupFrame();
  SetupSettings();
  SetupLogin();
  SetupRecords();
  SetupRecordings();
  SetupDownloads();
  SetupCustomers();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::closeEvent(QCloseEvent* event) { QMainWindow::closeEvent(event); }

void TfrmMain::showEvent(QShowEvent* event) { QMainWindow::showEvent(event); }

#include <QApplication>

#include "mainwindow/UMainFrm.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  frmMain = new TfrmMain();
  frmMain->show();
  return app.exec();
}

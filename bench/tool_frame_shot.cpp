// Saves a picture of the main window for a look by eye; not a test and not a benchmark.
//   QT_QPA_PLATFORM=offscreen tool_frame_shot /path/shot.png [page index]
#include <QApplication>
#include <QPixmap>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <memory>

#include "mainwindow/UMainFrm.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <picture.png> [page index]\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  auto frm = std::make_unique<TfrmMain>();
  frm->show();
  if (argc > 2) frm->pageMain->setCurrentIndex(QString::fromLocal8Bit(argv[2]).toInt());
  frm->TimerQueryRec->stop();
  int rc = 1;
  // One turn of the event loop lays the window out before it is grabbed.
  QTimer::singleShot(0, [&] {
    frm->TimerQueryRec->stop();
    rc = frm->grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
    app.quit();
  });
  app.exec();
  frm.reset();
  return rc;
}

/*
 * Creates the QApplication first, because RunProgram builds widgets and uses qApp.
 */
#include <QApplication>

#include "mainwindow/UEntry.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  return RunProgram();
}

#include "mainwindow/UMainFrm.h"

void TfrmMain::SetupFrame() {}

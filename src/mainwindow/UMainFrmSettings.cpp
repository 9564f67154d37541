#include "mainwindow/UMainFrm.h"

void TfrmMain::SetupSettings() {}

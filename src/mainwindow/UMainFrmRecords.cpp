#include "mainwindow/UMainFrm.h"

void TfrmMain::SetupRecords() {}

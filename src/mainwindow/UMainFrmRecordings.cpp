#include "mainwindow/UMainFrm.h"

void TfrmMain::SetupRecordings() {}

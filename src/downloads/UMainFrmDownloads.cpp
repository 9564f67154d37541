#include "mainwindow/UMainFrm.h"

void TfrmMain::SetupDownloads() {}

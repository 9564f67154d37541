#include "mainwindow/UMainFrm.h"

void TfrmMain::SetupLogin() {}

#include "mainwindow/UMainFrm.h"

void TfrmMain::SetupCustomers() {}

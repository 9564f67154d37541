#include "mainwindow/UMainFrm.h"

void TfrmMain::SetupCustomers() {}

void TfrmMain::btnSearchClick() {
  ++CustomerListReloads;
}

#include "mainwindow/UProgressFrm.h"

TfrmProgress* frmProgress = nullptr;

TfrmProgress::TfrmProgress(QWidget* parent) : QDialog(parent) { setObjectName("frmProgress"); }

TfrmProgress::~TfrmProgress() = default;

/*
 * Sets up the stay-on-top traffic window; its destructor clears the global pointer to it, lest
 * that dangle.
 */
#include "devicelink/UCommViewFrm.h"

TfrmCommView* frmCommView = nullptr;

TfrmCommView::TfrmCommView(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmCommView");
  setWindowTitle("frmCommView");
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  resize(640, 420);
}

TfrmCommView::~TfrmCommView() {
  if (frmCommView == this) frmCommView = nullptr;
}

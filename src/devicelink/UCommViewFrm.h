#pragma once
// The traffic view: a small stay-on-top window for the frames exchanged with
// the device. Created on first use by the main window and kept for the run.
#include <QMainWindow>

class TfrmCommView : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfrmCommView(QWidget* parent = nullptr);
  ~TfrmCommView() override;
};

// None until first opened.
extern TfrmCommView* frmCommView;

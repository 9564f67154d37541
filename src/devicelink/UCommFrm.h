#pragma once
#include <QObject>

class TfrmComm : public QObject {
  Q_OBJECT

 public:
  explicit TfrmComm(QObject* owner = nullptr);
  ~TfrmComm() override;
};

extern TfrmComm* frmComm;

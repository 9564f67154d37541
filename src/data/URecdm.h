#pragma once
#include <QObject>

class TdmRec : public QObject {
  Q_OBJECT

 public:
  explicit TdmRec(QObject* owner = nullptr);
  ~TdmRec() override;
};

extern TdmRec* dmRec;

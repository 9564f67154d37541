#pragma once
#include <QObject>

class TdmRecDownload : public QObject {
  Q_OBJECT

 public:
  explicit TdmRecDownload(QObject* owner = nullptr);
  ~TdmRecDownload() override;
};

extern TdmRecDownload* dmRecDownload;

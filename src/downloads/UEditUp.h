#pragma once
#include <QDialog>

class TFormEditUp : public QDialog {
  Q_OBJECT

 public:
  explicit TFormEditUp(QWidget* parent = nullptr);
  ~TFormEditUp() override;
};

extern TFormEditUp* FormEditUp;

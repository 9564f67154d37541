#include "mainwindow/UProgressFrm.h"

#include <QLabel>
#include <QProgressBar>
#include <QScreen>

#include <algorithm>

#include "common/Util.h"

TfrmProgress* frmProgress = nullptr;

TfrmProgress::TfrmProgress(QWidget* parent) : QDialog(parent) {
  setObjectName("frmProgress");
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setModal(false);
  setFixedSize(362, 54);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(219, 219, 219));
  setPalette(pal);

  lblPGMsg = new QLabel(QString::fromUtf8("正在初始化参数，请稍后..."), this);
  lblPGMsg->setObjectName("lblPGMsg");
  lblPGMsg->setGeometry(8, 6, 346, 18);

  pbTotal = new QProgressBar(this);
  pbTotal->setObjectName("pbTotal");
  pbTotal->setGeometry(8, 29, 346, 17);
  pbTotal->setTextVisible(false);
  pbTotal->setRange(0, 100);
  pbTotal->setValue(0);
}

TfrmProgress::~TfrmProgress() = default;

int TfrmProgress::Value() const { return value_; }
int TfrmProgress::Maximum() const { return max_; }

void TfrmProgress::SetMaximum(int max) {
  max_ = std::max(max, min_);
  value_ = std::clamp(value_, min_, max_);  // lowering the maximum lowers the value
  ShowOnBar();
}

void TfrmProgress::SetValue(int value) {
  value_ = std::clamp(value, min_, max_);
  ShowOnBar();
}

void TfrmProgress::ShowOnBar() {
  if (max_ > min_) {
    // Qt resets a value that falls outside a new range; set the range on a value inside it.
    pbTotal->setValue(pbTotal->minimum());
    pbTotal->setRange(min_, max_);
    pbTotal->setValue(value_);
  } else {
    // Nothing to do is all done: a full bar of one step.
    pbTotal->setRange(0, 1);
    pbTotal->setValue(1);
  }
}

void TfrmProgress::ShowProgress(const QString& Message, int Max) {
  lblPGMsg->setText(Message);
  value_ = min_;
  SetMaximum(Max);
  SetValue(0);
  if (auto* screen = this->screen()) {
    const QRect r = screen->availableGeometry();
    move(r.center() - rect().center());
  }
  show();
}

void TfrmProgress::StepProgress() { SetValue(value_ + 1); }

void TfrmProgress::FinishProgress() {
  SetValue(max_);
  Delay(200);
  hide();
}

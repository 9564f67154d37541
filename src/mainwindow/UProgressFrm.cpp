/*
 * Shows a message and a bar for a longer task. ShowProgress sets text and range and opens the
 * window, StepProgress moves on by one, and FinishProgress fills the bar and hides it again. All
 * changes of the value pass through a clamp to the current range, so the window can be reused with
 * a different maximum each time.
 */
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

int TfrmProgress::Value() const { return pbTotal->value(); }
int TfrmProgress::Maximum() const { return pbTotal->maximum(); }

// With the bar at 80 of 100, a new maximum of 50 first lowers the value to 50 and then sets the
// range 0 to 50. A maximum below the minimum is raised to it.
void TfrmProgress::SetMaximum(int max) {
  const int min = pbTotal->minimum();
  max = std::max(max, min);
  const int value = std::clamp(pbTotal->value(), min, max);
  // Qt resets a value that falls outside a new range; lower it first.
  if (pbTotal->value() > max) pbTotal->setValue(value);
  pbTotal->setRange(min, max);
  pbTotal->setValue(value);
}

void TfrmProgress::SetValue(int value) {
  pbTotal->setValue(std::clamp(value, pbTotal->minimum(), pbTotal->maximum()));
}

void TfrmProgress::ShowProgress(const QString& Message, int Max) {
  lblPGMsg->setText(Message);
  // The bar is emptied under the old range first, so no progress from the previous use is carried
  // into the new one.
  SetValue(pbTotal->minimum());
  SetMaximum(Max);
  SetValue(0);
  if (auto* screen = this->screen()) {
    const QRect r = screen->availableGeometry();
    // Subtracting the window's own centre turns the screen's centre into the top left corner that
    // move expects.
    move(r.center() - rect().center());
  }
  show();
}

void TfrmProgress::StepProgress() { SetValue(pbTotal->value() + 1); }

void TfrmProgress::FinishProgress() {
  SetValue(pbTotal->maximum());
  Delay(200);
  hide();
}

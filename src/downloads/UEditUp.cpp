#include "downloads/UEditUp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>

#include "common/Util.h"

TFormEditUp* FormEditUp = nullptr;
// Raised by the recording thread for an item that failed twice, and set back to 0 on the
// user-interface thread in Finish, hence atomic.
std::atomic<int32_t> FailedFileCount{0};
std::atomic<bool> TFormEditUp::FAbort{false};
std::atomic<bool> TFormEditUp::FSkip{false};

namespace {

// Without a width the label takes the size of its text, so whoever changes that text later must
// call adjustSize() again, as SetCurrentPercent does for lbCur.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int x, int y, int w = -1) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  if (w > 0) l->setGeometry(x, y, w, 14);
  else {
    l->adjustSize();
    l->move(x, y);
  }
  return l;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int x, int y) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setGeometry(x, y, 75, 25);
  return b;
}

}  // namespace

TFormEditUp::TFormEditUp(QWidget* parent) : QDialog(parent) {
  setObjectName("FormEditUp");
  FAbort = false;
  FSkip = false;
  setWindowTitle(QString::fromUtf8("下载文件"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setModal(false);
  setFixedSize(434, 160);
  QFont f(QString::fromUtf8("宋体"));
  f.setPixelSize(12);
  setFont(f);

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 0, 434, 160);
  Panel1->setAutoFillBackground(true);
  QPalette pal = Panel1->palette();
  pal.setColor(QPalette::Window, Qt::white);
  Panel1->setPalette(pal);

  Image1 = new QLabel(Panel1);
  Image1->setObjectName("Image1");
  Image1->setGeometry(8, 8, 96, 96);
  Image1->setPixmap(style()->standardIcon(QStyle::SP_ArrowDown).pixmap(96, 96));

  lbTotal = MakeLabel(Panel1, "lbTotal", QString::fromUtf8("总进度"), 111, 8, 277);
  pbTotal = new QProgressBar(Panel1);
  pbTotal->setObjectName("pbTotal");
  pbTotal->setGeometry(111, 24, 315, 18);
  pbTotal->setRange(0, 1);
  pbTotal->setValue(0);
  pbTotal->setFormat(QStringLiteral("0/0"));
  pbTotal->setTextVisible(true);
  LabelName = MakeLabel(Panel1, "LabelName", QString::fromUtf8("正在下载..."), 111, 48, 319);
  pbCurrent = new QProgressBar(Panel1);
  pbCurrent->setObjectName("pbCurrent");
  pbCurrent->setGeometry(392, 64, 314, 18);
  pbCurrent->setRange(0, 100);
  pbCurrent->setValue(0);
  pbCurrent->hide();
  lbCur = MakeLabel(Panel1, "lbCur", QString::fromUtf8("当前进度：00.00%"), 112, 67);
  LabelTime = MakeLabel(Panel1, "LabelTime", QString(), 111, 86, 314);
  imgErr = new QLabel(Panel1);
  imgErr->setObjectName("imgErr");
  imgErr->setGeometry(17, 73, 32, 32);
  imgErr->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  imgErr->hide();
  lbErrInfo = MakeLabel(Panel1, "lbErrInfo", QString::fromUtf8("失败信息："), 111, 104, 312);
  lbErrInfo->setStyleSheet("color: red;");
  lbErrInfo->hide();
  btnSkip = MakeButton(Panel1, "btnSkip", QString::fromUtf8("跳过当前"), 128, 124);
  btnSkip->hide();
  BtnAbort = MakeButton(Panel1, "BtnAbort", QString::fromUtf8("中止"), 228, 124);
  btnClose = MakeButton(Panel1, "btnClose", QString::fromUtf8("关闭"), 328, 124);
  connect(BtnAbort, &QPushButton::clicked, this, &TFormEditUp::BtnAbortClick);
  connect(btnClose, &QPushButton::clicked, this, &TFormEditUp::btnCloseClick);

  // Centred on the desktop.
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->availableGeometry().center() - rect().center());
}

TFormEditUp::~TFormEditUp() {
  // Callers test FormEditUp for null before each use, so it must not outlive the object.
  if (FormEditUp == this) FormEditUp = nullptr;  // FormDestroy
  // Calls waiting for a close that now never comes are dropped.
}

void TFormEditUp::Start(const QString& Caption, const QString& FirstLine, int Parts) {
  if (!FormEditUp) FormEditUp = new TFormEditUp(nullptr);
  TFormEditUp* f = FormEditUp;
  f->setWindowTitle(Caption);
  f->SetName(FirstLine);
  f->LabelTime->clear();
  f->lbErrInfo->hide();
  f->imgErr->hide();
  f->errorShown_ = false;
  f->btnClose->setEnabled(false);
  f->totalParts_ = Parts < 0 ? 0 : Parts;
  f->completedParts_ = 0;
  // A batch of no parts keeps a plain bar of one unit (a range of 0 would
  // animate as busy) and reads "0/0".
  f->pbTotal->setRange(0, f->totalParts_ > 0 ? f->totalParts_ : 1);
  f->pbTotal->setFormat(f->totalParts_ > 0 ? QStringLiteral("%v/%m") : QStringLiteral("0/0"));
  f->pbTotal->setValue(0);
  f->lbTotal->setText(QString::fromUtf8("总进度：0.0%"));
  f->pbCurrent->setValue(0);
  f->show();
}

void TFormEditUp::Finish() {
  pbTotal->setValue(pbTotal->maximum());
  pbCurrent->setValue(pbCurrent->maximum());
  FailedFileCount = 0;
  btnClose->setEnabled(true);
  if (!errorShown_) {
    closing_ = true;
    Delay(200);
    closing_ = false;
    close();
  }
  RunAfterClose();
}

void TFormEditUp::RunAfterFinishClose(std::function<void()> fn) {
  if (FormEditUp && FormEditUp->closing_) FormEditUp->afterClose_.push_back(std::move(fn));
  else if (fn) fn();
}

void TFormEditUp::RunAfterClose() {
  std::vector<std::function<void()>> due;
  due.swap(afterClose_);
  for (auto& fn : due) {
    try {
      if (fn) fn();
    } catch (...) {
    }
  }
}

void TFormEditUp::SetName(const QString& Name) {
  fullName_ = Name;
  // The whole name does not always fit the line: the middle gives way, so that
  // the start and the end of a file name (its extension) stay readable. The
  // hint holds it whole.
  LabelName->setText(LabelName->fontMetrics().elidedText(Name, Qt::ElideMiddle, LabelName->width()));
}

void TFormEditUp::SetCurrent(const QString& Name, int Percent) {
  if (!FormEditUp) FormEditUp = new TFormEditUp(nullptr);
  TFormEditUp* f = FormEditUp;
  f->SetName(Name);
  f->LabelName->setToolTip(Name);
  f->pbCurrent->setValue(qBound(0, Percent, 100));
  f->show();
  f->raise();
  f->activateWindow();
}

// The first of 3 parts gives 1 / 3 * 100, shown as "33.33%". With no parts the ratio stays 0,
// which avoids a division by zero.
void TFormEditUp::StepTotal() {
  ++completedParts_;
  pbTotal->setValue(qMin(completedParts_, pbTotal->maximum()));
  pbTotal->repaint();
  double ratio = totalParts_ > 0 ? static_cast<double>(completedParts_) / totalParts_ * 100.0 : 0.0;
  lbTotal->setText(QString::fromUtf8("总进度：") + QString::asprintf("%.2f%%", ratio));
  raise();
}

void TFormEditUp::SetCurrentPercent(int Percent) {
  // The precision pads to two digits: 7 becomes "07%", while 100 stays "100%".
  lbCur->setText(QString::fromUtf8("当前进度：") + QString::asprintf("%.2d%%", Percent));
  lbCur->adjustSize();
}

void TFormEditUp::ShowError(const QString& Text, bool Visible, int Kind) {
  lbErrInfo->setText(Text);
  lbErrInfo->setStyleSheet(Kind == 1 ? "color: red;" : "color: black;");
  imgErr->setVisible(Kind == 1);
  lbErrInfo->setVisible(Visible);
  // Follows Visible whatever the Kind, so a black message also stops Finish from closing the
  // dialog.
  errorShown_ = Visible;
}

void TFormEditUp::SetTimeText(const QString& Text) { LabelTime->setText(Text); }

// Only leaves a request; the transfer stops when the downloading thread or its watchdog next reads
// the flag.
void TFormEditUp::BtnAbortClick() { FAbort = true; }

void TFormEditUp::btnCloseClick() { close(); }

bool TFormEditUp::FormCloseQuery() const { return btnClose->isEnabled(); }

// Refused while a batch runs is the user's request only: the close box and
// Alt+F4 (a close event of the window system) and Esc (reject). A close by the
// program itself, the application's quit included, goes through, so that the
// program can always end.
void TFormEditUp::closeEvent(QCloseEvent* event) {
  if (!event->spontaneous() || FormCloseQuery()) event->accept();  // hidden, kept for the next batch
  else event->ignore();
}

// Escape arrives here without passing through closeEvent, so the same check is repeated to keep a
// running batch's dialog open.
void TFormEditUp::reject() {
  if (FormCloseQuery()) QDialog::reject();
}

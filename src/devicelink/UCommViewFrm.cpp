/*
 * Shows the traffic of one attached link as text, a line for each frame that passes the filter.
 * Attach hooks callbacks and logging flags onto the link; a reported frame is then checked against
 * the menu marks and pause state of that moment, formatted, and appended to the memo. Rejected
 * frames are dropped, not queued, so changing a mark affects later frames only. Detach undoes the
 * hooks, and runs both before a new Attach and on destruction.
 */
#include "devicelink/UCommViewFrm.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>

#include "devicelink/UCommFrm.h"

TfrmCommView* frmCommView = nullptr;

namespace {
QAction* CheckItem(QMenu* menu, const char* name, const char* caption, bool checked) {
  QAction* a = menu->addAction(QString::fromUtf8(caption));
  a->setObjectName(name);
  a->setCheckable(true);
  a->setChecked(checked);
  return a;
}
}  // namespace

TfrmCommView::TfrmCommView(QWidget* parent) : QMainWindow(parent) {
  setObjectName("frmCommView");
  setWindowTitle("frmCommView");
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  resize(640, 420);

  MemoView = new QPlainTextEdit(this);
  MemoView->setObjectName("MemoView");
  MemoView->setReadOnly(true);
  MemoView->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The oldest lines give way: a long session would otherwise grow without bound.
  MemoView->setMaximumBlockCount(TrafficMaxLines);
  setCentralWidget(MemoView);

  QMenuBar* bar = menuBar();
  N_Option = bar->addMenu("选项");
  N_Option->setObjectName("N_Option");
  N_StatSyn = CheckItem(N_Option, "N_StatSyn", "显示状态同步", false);
  N_CallInfo = CheckItem(N_Option, "N_CallInfo", "显示弹屏数据", false);
  N_ShowSend = CheckItem(N_Option, "N_ShowSend", "显示发送", true);
  N_ShowRecv = CheckItem(N_Option, "N_ShowRecv", "显示接收", true);
  N_Clear = bar->addAction("清空");
  N_Clear->setObjectName("N_Clear");
  N_Stop = bar->addAction("暂停");
  N_Stop->setObjectName("N_Stop");
  N_Stop->setProperty("Tag", 0);
  N3 = bar->addAction("退出");
  N3->setObjectName("N3");

  // Check items toggle their own mark when triggered; the handlers are for
  // callers that run them directly.
  connect(N_Clear, &QAction::triggered, this, &TfrmCommView::N_ClearClick);
  connect(N_Stop, &QAction::triggered, this, &TfrmCommView::N_StopClick);
  connect(N3, &QAction::triggered, this, &TfrmCommView::N3Click);

  // Centres the window: on an available area of 1920x1040 at the origin, (959,519) minus (319,209)
  // puts the 640x420 window at (640,310).
  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  // Comes last because a reported frame reads the menu marks and writes to the memo, which must
  // exist by then.
  Attach(frmComm);
}

TfrmCommView::~TfrmCommView() {
  Detach();
  if (frmCommView == this) frmCommView = nullptr;
}

void TfrmCommView::Attach(TfrmComm* comm) {
  Detach();
  comm_ = comm;
  if (!comm) return;
  // The link stores these callbacks, so they hold a guarded pointer that turns null with the
  // window instead of a bare this.
  QPointer<TfrmCommView> self(this);
  comm->OnSent = [self](TByteSpan f) {
    if (self) self->LogSent(f);
  };
  comm->OnReceived = [self](TByteSpan f) {
    if (self) self->LogReceived(f);
  };
  comm->LogReceivedFrames.store(true);
  comm->LogSentFrames.store(true);
}

void TfrmCommView::Detach() {
  // Also null when the link was destroyed first, since comm_ is a QPointer; there is then nothing
  // to unhook.
  if (!comm_) return;
  comm_->LogReceivedFrames.store(false);
  comm_->LogSentFrames.store(false);
  comm_->OnSent = nullptr;
  comm_->OnReceived = nullptr;
  comm_ = nullptr;
}

// Connecting these four to triggered would flip the mark a second time and cancel the user's
// click.
void TfrmCommView::N_StatSynClick() { N_StatSyn->setChecked(!N_StatSyn->isChecked()); }
void TfrmCommView::N_CallInfoClick() { N_CallInfo->setChecked(!N_CallInfo->isChecked()); }
void TfrmCommView::N_ShowSendClick() { N_ShowSend->setChecked(!N_ShowSend->isChecked()); }
void TfrmCommView::N_ShowRecvClick() { N_ShowRecv->setChecked(!N_ShowRecv->isChecked()); }
void TfrmCommView::N_ClearClick() { MemoView->clear(); }

void TfrmCommView::N_StopClick() {
  // Tag 0 means running and 1 paused; it changes together with FPaused, while the caption names
  // what the next click does.
  if (N_Stop->property("Tag").toInt() == 0) {
    FPaused = true;
    N_Stop->setText("恢复");
    N_Stop->setProperty("Tag", 1);
  } else {
    FPaused = false;
    N_Stop->setText("暂停");
    N_Stop->setProperty("Tag", 0);
  }
}

void TfrmCommView::N3Click() { close(); }  // hides; the window is kept

TTrafficFilter TfrmCommView::Filter() const {
  TTrafficFilter f;
  f.StatSyn = N_StatSyn->isChecked();
  f.CallInfo = N_CallInfo->isChecked();
  f.ShowSend = N_ShowSend->isChecked();
  f.ShowRecv = N_ShowRecv->isChecked();
  f.Paused = FPaused;
  return f;
}

void TfrmCommView::LogSent(TByteSpan frame) {
  if (!ShowsSent(Filter())) return;
  AppendLine(TrafficLine(NowLocal(), true, frame));
}

void TfrmCommView::LogReceived(TByteSpan frame) {
  // An empty frame is judged as command 0xFF, the value FrameCommand gives when there is no first
  // byte.
  if (!ShowsReceived(Filter(), FrameCommand(frame))) return;
  AppendLine(TrafficLine(NowLocal(), false, frame));
}

void TfrmCommView::AppendLine(const std::string& line) {
  MemoView->appendPlainText(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
}

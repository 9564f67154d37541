#pragma once
// The traffic view: a small stay-on-top window for the frames exchanged with
// the device on the command channel (and those sent to the cloud-seat port),
// one line of hexadecimal per frame. Created on first use by the main window
// and kept for the run; while it exists the link reports its traffic to it.
#include <QMainWindow>
#include <QPointer>

#include "devicelink/UFrames.h"
#include "devicelink/UTrafficLog.h"

class QAction;
class QMenu;
class QPlainTextEdit;
class TfrmComm;

class TfrmCommView : public QMainWindow {
  Q_OBJECT

 public:
  explicit TfrmCommView(QWidget* parent = nullptr);
  ~TfrmCommView() override;

  QPlainTextEdit* MemoView = nullptr;
  QMenu* N_Option = nullptr;      // "选项"
  QAction* N_StatSyn = nullptr;   // "显示状态同步"
  QAction* N_CallInfo = nullptr;  // "显示弹屏数据"
  QAction* N_ShowSend = nullptr;  // "显示发送"
  QAction* N_ShowRecv = nullptr;  // "显示接收"
  QAction* N_Clear = nullptr;     // "清空"
  QAction* N_Stop = nullptr;      // "暂停" / "恢复"
  QAction* N3 = nullptr;          // "退出"

  void N_StatSynClick();
  void N_CallInfoClick();
  void N_ShowSendClick();
  void N_ShowRecvClick();
  void N_ClearClick();
  void N_StopClick();
  void N3Click();

  bool Paused() const { return FPaused; }
  TTrafficFilter Filter() const;

  // A frame sent on either port / received on the command channel (user-interface thread).
  void LogSent(TByteSpan frame);
  void LogReceived(TByteSpan frame);

  // Reports the traffic of comm to this view (the view's creation attaches it to frmComm).
  void Attach(TfrmComm* comm);
  void Detach();

 private:
  void AppendLine(const std::string& line);
  bool FPaused = false;
  QPointer<TfrmComm> comm_;
};

// None until first opened.
extern TfrmCommView* frmCommView;

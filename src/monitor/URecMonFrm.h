#pragma once
// The monitoring page (tab "录音监控"): up to 256 small panels, one per line the
// seat may watch, with the line's number, name and call state, and a listen
// button while a call is on; below them the listening bar of the line that plays.
//
// The device link shows the call states of its state notices here through the
// notice hooks, which the page sets when it is created. Listening asks the
// device with a monitor request on the command channel and plays the RTP audio
// through the page's listen engine (see UListenEngine.h).
#include <QPixmap>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

#include "devicelink/UFrames.h"
#include "monitor/UListenEngine.h"
#include "monitor/UMonitorLogic.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;
class TSpectrumView;

class TfrmRecMon : public QWidget {
  Q_OBJECT

 public:
  // host: the tab sheet the page lives in; the page counts as active while
  // that sheet is the current page of its page control.
  explicit TfrmRecMon(QWidget* host = nullptr);
  ~TfrmRecMon() override;

  // --- panels ---
  void AssignLines();
  void BuildPanels();
  void ScrollDynamicResize();
  int FindPanel(int Line) const;
  void SetLineState(int Panel, uint8_t State);
  void UpdateMonitorButton(int Panel);
  // True while the host sheet is the active page.
  bool IsActivePage() const;
  // A team leader's page made before the first state notice takes the lines of
  // its group once that notice is there, while nothing is listened to.
  void ReassignAfterFirstNotice();

  // --- listening ---
  // Sender's "tag" property is the slot.
  void MonitorButtonClick(QObject* Sender);
  // Opens receiver and playback for the slot's line; false (reason in *error)
  // when the receiver cannot open.
  bool StartMonitor(int Slot, QString* error = nullptr);
  void StopMonitor();
  void btnStopMonitClick();
  void FormClose();
  void c_tb_volumeChange();
  void c_cb_deviceChange();
  void c_cb_muteClick();
  void c_tb_bufferChange();
  void c_timer_updateTimer();

  IListenEngine& Engine() { return *FEngine; }
  // The local RTP port named in the request and opened by the receiver (6002;
  // tests use a free one).
  uint16_t RtpPort = LocalRtpPort;

  // --- fields ---
  int FColumns = 0;
  int FBuiltPanels = 0;
  std::array<QFrame*, MaxPanels> FPanels{};
  std::array<QLabel*, MaxPanels> FChannelLabels{};
  std::array<QLabel*, MaxPanels> FLineLabels{};
  std::array<QLabel*, MaxPanels> FStateLabels{};
  std::array<QLabel*, MaxPanels> FTimeLabels{};
  std::array<QPushButton*, MaxPanels> FMonitorButtons{};
  std::array<QLabel*, MaxPanels> FStateImages{};
  TPanelInfos FPanelInfo{};
  std::array<QPixmap, 129> FStateBitmaps{};
  // Index into FStateBitmaps of the picture each panel shows.
  std::array<int, MaxPanels> FStatePictures{};

  // --- controls ---
  QScrollArea* ScrollDynamic = nullptr;
  QWidget* ScrollContent = nullptr;
  QWidget* pnlPlayer = nullptr;
  QProgressBar* c_pb_vol = nullptr;
  QSlider* c_tb_volume = nullptr;
  QCheckBox* c_cb_mute = nullptr;
  QPushButton* btnStopMonit = nullptr;
  QComboBox* c_cb_device = nullptr;
  QSlider* c_tb_buffer = nullptr;
  QProgressBar* c_pb_buffer = nullptr;
  TSpectrumView* fft = nullptr;
  QTimer* c_timer_update = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void FormCreate();
  void BuildPlayerBar();
  void ShowPanelLine(int slot);
  bool SendMonitorRequest(int line, bool start, uint8_t& status);
  QWidget* host_ = nullptr;
  std::unique_ptr<IListenEngine> FEngine;
  bool FAssignedBeforeNotice = false;
  bool FDestroying = false;
};

// The page, made by the first ShowRecMonPage and kept for the run.
extern TfrmRecMon* frmRecMon;

// Creates frmRecMon the first time in the tab sheet (owner and parent), then
// shows it and brings it to the front.
void ShowRecMonPage(QWidget* tabSheet);
// Shut-down: closes the page when it exists, which stops listening. Runs before
// the link is closed.
void CloseRecMonPage();

// The tag of a sender (its "tag" property), -1 when it has none.
int SenderTag(const QObject* sender);

#include "monitor/URecMonFrm.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QSvgRenderer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/ULineTable.h"
#include "devicelink/UNotices.h"
#include "devicelink/UStateSync.h"
#include "platform/UEmbeddedPage.h"
#include "monitor/USpectrumView.h"

TfrmRecMon* frmRecMon = nullptr;

// The pictures live in the module's resources (outside any namespace, as the
// resource initialiser must be).
static void InitMonitorResources() { Q_INIT_RESOURCE(monitor); }
static void InitResourcesOnce() {
  static const bool done = (InitMonitorResources(), true);
  (void)done;
}

namespace {

constexpr int ListenWaitMs = 3000;
constexpr int LevelIntervalMs = 200;
constexpr int ListeningBuffers = 5;
constexpr uint32_t Navy = 0x000080;
constexpr int LineLabelWidth = 100;
const QColor ListenGreen(0, 128, 0);
const QColor ListenOrange(255, 128, 0);

QPixmap StatePicture(const char* name) {
  QSvgRenderer svg(QStringLiteral(":/monitor/%1.svg").arg(QString::fromLatin1(name)));
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  if (!svg.isValid()) return pm;
  QPainter p(&pm);
  svg.render(&p);
  return pm;
}

void SetFontColour(QWidget* w, uint32_t rgb) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, QColor::fromRgb(rgb));
  w->setPalette(pal);
}

QLabel* PanelLabel(QWidget* parent, int left, int top, int width, uint32_t rgb) {
  auto* l = new QLabel(parent);
  QFont f = l->font();
  f.setPointSize(9);
  f.setBold(true);
  l->setFont(f);
  l->setGeometry(left, top, width, 16);  // fixed size, no auto-size
  l->setAttribute(Qt::WA_TranslucentBackground);
  SetFontColour(l, rgb);
  return l;
}

// Normal and hot colour of a colour button, white 9 point caption, rounded frame.
void PaintButton(QPushButton* b, const QColor& colour) {
  b->setProperty("color", colour);
  b->setProperty("hotColor", colour);
  b->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; font-size: 9pt;"
                                  " border: 1px solid %1; border-radius: 4px; }")
                       .arg(colour.name()));
}

bool ValidSlot(int slot) { return slot >= 0 && slot < MaxPanels; }

}  // namespace

int SenderTag(const QObject* sender) {
  if (!sender) return -1;
  bool ok = false;
  const int tag = sender->property("tag").toInt(&ok);
  return ok ? tag : -1;
}

TfrmRecMon::TfrmRecMon(QWidget* host) : QWidget(host), host_(host) {
  setObjectName("frmRecMon");
  FEngine = ListenEngineFactory ? ListenEngineFactory() : nullptr;
  if (!FEngine) FEngine = std::make_unique<TNullListenEngine>();

  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto* client = new QWidget(this);
  client->setObjectName("pnlClient");
  auto* clientLay = new QVBoxLayout(client);
  clientLay->setContentsMargins(0, 0, 0, 0);
  ScrollDynamic = new QScrollArea(client);
  ScrollDynamic->setObjectName("ScrollDynamic");
  ScrollDynamic->setFrameShape(QFrame::NoFrame);
  ScrollDynamic->setWidgetResizable(false);
  ScrollDynamic->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollContent = new QWidget;
  ScrollContent->setObjectName("ScrollContent");
  ScrollDynamic->setWidget(ScrollContent);
  ScrollDynamic->installEventFilter(this);
  clientLay->addWidget(ScrollDynamic);
  lay->addWidget(client, 1);

  BuildPlayerBar();
  lay->addWidget(pnlPlayer);

  FormCreate();

  frmRecMon = this;
  NoticeHooks.MonitorPageActive = [] {
    if (!frmRecMon || !frmRecMon->IsActivePage()) return false;
    // The notice is about to be shown on the panels.
    frmRecMon->ReassignAfterFirstNotice();
    return true;
  };
  NoticeHooks.SetLineState = [](int panel, uint8_t state) {
    if (frmRecMon) frmRecMon->SetLineState(panel, state);
  };
  NoticeHooks.FindPanel = [](int line) { return frmRecMon ? frmRecMon->FindPanel(line) : -1; };
}

TfrmRecMon::~TfrmRecMon() {
  FDestroying = true;
  if (FEngine) FEngine->Stop();
  if (frmRecMon == this) {
    frmRecMon = nullptr;
    NoticeHooks.MonitorPageActive = {};
    NoticeHooks.SetLineState = {};
    NoticeHooks.FindPanel = {};
  }
}

void TfrmRecMon::BuildPlayerBar() {
  pnlPlayer = new QWidget(this);
  pnlPlayer->setObjectName("pnlPlayer");
  pnlPlayer->setFixedHeight(87);
  pnlPlayer->setProperty("tag", -1);
  pnlPlayer->hide();

  fft = new TSpectrumView(pnlPlayer);
  fft->setObjectName("fft");
  fft->setGeometry(8, 4, 300, 55);

  c_pb_vol = new QProgressBar(pnlPlayer);
  c_pb_vol->setObjectName("c_pb_vol");
  c_pb_vol->setGeometry(8, 66, 300, 13);
  c_pb_vol->setRange(0, 100);
  c_pb_vol->setValue(0);
  c_pb_vol->setTextVisible(false);
  c_pb_vol->setStyleSheet(
      QStringLiteral("QProgressBar { border: 1px solid gray; background: white; }"
                     " QProgressBar::chunk { background-color: rgb(0,185,0); }"));

  auto* volumeLabel = new QLabel(_("音量"), pnlPlayer);
  volumeLabel->setGeometry(324, 10, 40, 20);
  c_tb_volume = new QSlider(Qt::Horizontal, pnlPlayer);
  c_tb_volume->setObjectName("c_tb_volume");
  c_tb_volume->setGeometry(364, 8, 160, 26);
  c_tb_volume->setRange(0, 100);
  c_tb_volume->setValue(80);
  c_tb_volume->setTickInterval(10);
  c_tb_volume->setTickPosition(QSlider::TicksBelow);

  c_cb_mute = new QCheckBox(_("静音"), pnlPlayer);
  c_cb_mute->setObjectName("c_cb_mute");
  c_cb_mute->setGeometry(324, 46, 80, 22);

  btnStopMonit = new QPushButton(_("停止监听"), pnlPlayer);
  btnStopMonit->setObjectName("btnStopMonit");
  btnStopMonit->setGeometry(540, 8, 80, 28);
  PaintButton(btnStopMonit, QColor(0, 120, 215));

  c_cb_device = new QComboBox(pnlPlayer);
  c_cb_device->setObjectName("c_cb_device");
  c_cb_device->setGeometry(540, 46, 160, 22);
  c_cb_device->hide();

  // Below the bar's visible height.
  auto* bufferLabel = new QLabel(QStringLiteral("Buffer"), pnlPlayer);
  bufferLabel->setGeometry(8, 96, 40, 16);
  c_tb_buffer = new QSlider(Qt::Horizontal, pnlPlayer);
  c_tb_buffer->setObjectName("c_tb_buffer");
  c_tb_buffer->setGeometry(48, 92, 160, 24);
  c_tb_buffer->setRange(4, 1000);
  c_tb_buffer->setValue(4);
  c_tb_buffer->setTickInterval(16);
  c_pb_buffer = new QProgressBar(pnlPlayer);
  c_pb_buffer->setObjectName("c_pb_buffer");
  c_pb_buffer->setGeometry(216, 96, 100, 13);
  c_pb_buffer->setTextVisible(false);

  c_timer_update = new QTimer(this);
  c_timer_update->setObjectName("c_timer_update");
  c_timer_update->setInterval(LevelIntervalMs);

  connect(c_tb_volume, &QSlider::valueChanged, this, &TfrmRecMon::c_tb_volumeChange);
  connect(c_cb_mute, &QCheckBox::clicked, this, &TfrmRecMon::c_cb_muteClick);
  connect(btnStopMonit, &QPushButton::clicked, this, &TfrmRecMon::btnStopMonitClick);
  connect(c_cb_device, &QComboBox::currentIndexChanged, this, &TfrmRecMon::c_cb_deviceChange);
  connect(c_tb_buffer, &QSlider::valueChanged, this, &TfrmRecMon::c_tb_bufferChange);
  connect(c_timer_update, &QTimer::timeout, this, &TfrmRecMon::c_timer_updateTimer);
}

void TfrmRecMon::FormCreate() {
  InitResourcesOnce();
  FStateBitmaps[lcsIdle] = StatePicture("IDB_Pick");
  FStateBitmaps[lcsInMissed] = StatePicture("IDB_InTalk");
  FStateBitmaps[lcsInAnswered] = StatePicture("IDB_InTalk");
  FStateBitmaps[lcsOutgoing] = StatePicture("IDB_OutTalk");
  FStateBitmaps[lcsMcuRelayed] = StatePicture("IDB_HubTalk");
  FStateBitmaps[lcsDisconnected] = StatePicture("IDB_Busy");
  AssignLines();
  BuildPanels();
  {
    const QSignalBlocker block(c_cb_device);
    c_cb_device->clear();
    c_cb_device->addItem(QStringLiteral("Wave Mapper"));
    c_cb_device->addItems(FEngine->OutputDevices());
    c_cb_device->setCurrentIndex(0);
  }
  FEngine->SetVolume(50);
}

void TfrmRecMon::AssignLines() {
  const TStateSyncInfo s = StateSyncSnapshot();
  AssignPanelLines(FPanelInfo, Paras.UserLevel, Paras.ChannelNo, Paras.MonitorLineCount, s);
  FAssignedBeforeNotice = Paras.UserLevel == 1 && s.StateHeader[0] != cmdStateSync;
}

void TfrmRecMon::BuildPanels() {
  FBuiltPanels = PanelBuildCount(Paras.PanelCount, Paras.MonitorLineCount);
  for (int i = 0; i < FBuiltPanels; ++i) {
    auto* pnl = new QFrame(ScrollContent);
    pnl->setObjectName(QStringLiteral("pnlLine%1").arg(i));
    pnl->setAutoFillBackground(true);
    QPalette pal = pnl->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pnl->setPalette(pal);
    pnl->setFrameShape(QFrame::StyledPanel);
    pnl->resize(PanelWidth, PanelHeight);
    FPanels[i] = pnl;
    FChannelLabels[i] = PanelLabel(pnl, 45, 8, 100, Navy);
    FLineLabels[i] = PanelLabel(pnl, 45, 30, LineLabelWidth, Navy);
    FStateLabels[i] = PanelLabel(pnl, 45, 52, 160, Navy);
    FTimeLabels[i] = PanelLabel(pnl, 142, 8, 45, 0x008000);
    FTimeLabels[i]->hide();
    auto* img = new QLabel(pnl);
    img->setGeometry(5, 8, 32, 32);
    FStateImages[i] = img;
    auto* btn = new QPushButton(pnl);
    btn->setObjectName(QStringLiteral("btnMonitor%1").arg(i));
    btn->setGeometry(2, 46, 42, 22);
    btn->setProperty("tag", i);
    btn->setCursor(Qt::PointingHandCursor);
    PaintButton(btn, ListenGreen);
    btn->hide();
    connect(btn, &QPushButton::clicked, this, [this, btn] { MonitorButtonClick(btn); });
    FMonitorButtons[i] = btn;
    ShowPanelLine(i);
  }
}

void TfrmRecMon::ShowPanelLine(int i) {
  QFrame* pnl = FPanels[i];
  const int line = FPanelInfo[i].Line;
  if (line == -1) {
    pnl->hide();
    return;
  }
  pnl->show();
  FStatePictures[i] = 0;
  FStateImages[i]->setPixmap(FStateBitmaps[0]);
  FChannelLabels[i]->setText(_("通道号：%d").replace(QStringLiteral("%d"), QString::number(line)));
  std::string name, number;
  if (line >= 0 && static_cast<size_t>(line) < LineTableSize) {
    const TLineParam& p = LineTable[static_cast<size_t>(line)];
    name = gbk::ToUtf8(p.LineName());
    number = gbk::ToUtf8(p.LineNo());
  }
  // A caption that this font cuts at the label's width widens the label as far
  // as it needs, up to the panel's frame; nothing else lies on its row.
  QLabel* label = FLineLabels[i];
  label->setText(QString::fromStdString(PanelLineCaption(number, name)));
  const int whole = label->fontMetrics().horizontalAdvance(label->text());
  label->resize(std::clamp(whole, LineLabelWidth, PanelWidth - label->x() - 4), label->height());
  FStateLabels[i]->setText(_(IdleStateCaption));
  SetFontColour(FStateLabels[i], Navy);
  FMonitorButtons[i]->hide();
  UpdateMonitorButton(i);
}

bool TfrmRecMon::eventFilter(QObject* watched, QEvent* e) {
  if (watched == ScrollDynamic && e->type() == QEvent::Resize) ScrollDynamicResize();
  return QWidget::eventFilter(watched, e);
}

void TfrmRecMon::ScrollDynamicResize() {
  // Repainting is held while the panels move; released on every path.
  ScrollDynamic->setUpdatesEnabled(false);
  struct Release {
    QWidget* w;
    ~Release() { w->setUpdatesEnabled(true); }
  } release{ScrollDynamic};
  const int columns = PanelColumns(ScrollDynamic->width());
  if (columns == FColumns) return;
  for (int i = 0; i < MaxPanels; ++i) {
    if (!FPanels[i]) continue;
    const TPanelPlace at = PanelPlace(i, columns);
    FPanels[i]->setGeometry(at.Left, at.Top, PanelWidth, PanelHeight);
  }
  const int rows = FBuiltPanels == 0 ? 0 : (FBuiltPanels + columns - 1) / columns;
  ScrollContent->resize(columns * PanelColumnStep + PanelMargin, rows * PanelRowStep + PanelMargin);
  FColumns = columns;
}

int TfrmRecMon::FindPanel(int Line) const { return FindPanelSlot(FPanelInfo, Line, Paras.MonitorLineCount); }

void TfrmRecMon::SetLineState(int Panel, uint8_t State) {
  if (!ValidSlot(Panel) || !FPanels[Panel]) return;
  const TLineStateLook look = LineStateLook(State);
  if (look.Known) {
    FStateLabels[Panel]->setText(_(look.Caption));
    SetFontColour(FStateLabels[Panel], look.Rgb);
    FStatePictures[Panel] = look.Picture;
    FStateImages[Panel]->setPixmap(FStateBitmaps[static_cast<size_t>(look.Picture)]);
    FMonitorButtons[Panel]->setVisible(look.ButtonVisible);
    if (look.EndsListening && FPanelInfo[Panel].Monitoring == 1) {
      StopMonitor();
      FPanelInfo[Panel].Monitoring = 0;
    }
  }
  UpdateMonitorButton(Panel);
}

void TfrmRecMon::UpdateMonitorButton(int Panel) {
  if (!ValidSlot(Panel)) return;
  QPushButton* b = FMonitorButtons[Panel];
  if (FPanelInfo[Panel].Monitoring == 1) {
    if (b) {
      b->setText(_("监听中"));
      PaintButton(b, ListenOrange);
      b->setToolTip(_("点击停止监听"));
    }
  } else {
    if (b) {
      b->setText(_("监听"));
      PaintButton(b, ListenGreen);
      b->setToolTip(_("点击开始监听"));
    }
    FPanelInfo[Panel].Monitoring = 0;
  }
}

bool TfrmRecMon::IsActivePage() const {
  if (!host_) return isVisible();
  if (auto* stack = qobject_cast<QStackedWidget*>(host_->parentWidget())) return stack->currentWidget() == host_;
  return host_->isVisible();
}

void TfrmRecMon::ReassignAfterFirstNotice() {
  if (!FAssignedBeforeNotice) return;
  if (StateSyncSnapshot().StateHeader[0] != cmdStateSync) return;
  if (FEngine->Active()) return;
  for (const auto& info : FPanelInfo)
    if (info.Monitoring == 1) return;
  AssignLines();
  for (int i = 0; i < FBuiltPanels; ++i) ShowPanelLine(i);
}

// ---------------------------------------------------------------------------
// Listening

bool TfrmRecMon::SendMonitorRequest(int line, bool start, uint8_t& status) {
  status = 0;
  if (!frmComm) return false;
  const uint8_t seq = NextSeqNo();
  const TBytes req = BuildMonitorRequest(Paras.LoginCode.str(), seq, Paras.ChannelNo,
                                         static_cast<uint16_t>(line & 0xFFFF), start, Paras.LocalIP, RtpPort);
  if (!frmComm->SendAndWait(req.data(), req.size(), seq, ListenWaitMs, -1)) return false;
  status = frmComm->ReplyLength > 20 ? frmComm->ReplyBuffer[20] : 0;
  return true;
}

void TfrmRecMon::MonitorButtonClick(QObject* Sender) {
  const int t = SenderTag(Sender);
  if (!ValidSlot(t)) return;
  const bool start = FPanelInfo[t].Monitoring == 0;
  if (start && FEngine->Active()) {
    ShowInfo(_("已有录音在监听中，请先停止监听后，再监听新的录音！"));
    return;
  }
  // The right is needed to start; a seat whose right was withdrawn can still stop.
  if (start && Paras.ListenLevel == 0) {
    ShowInfo(_("您没有监听权限！"));
    return;
  }
  const int line = FPanelInfo[t].Line;
  if (line < 0) return;

  QPointer<TfrmRecMon> self(this);
  uint8_t status = 0;
  const bool answered = SendMonitorRequest(line, start, status);
  if (!self) return;  // the page went while the request waited

  // The outcome applies to the request that was answered; the slot and the
  // receiver are looked at again, as other events ran during the wait.
  switch (MonitorOutcome(start, answered, status)) {
    case TMonitorOutcome::Nothing:
      return;
    case TMonitorOutcome::Start: {
      if (FPanelInfo[t].Monitoring == 0 && FPanelInfo[t].Line == line && !FEngine->Active()) {
        QString error;
        if (StartMonitor(t, &error)) {
          FPanelInfo[t].Monitoring = 1;
          UpdateMonitorButton(t);
          return;
        }
        ShowMsgBox(_("错误"), error, mbkError);
        if (!self) return;
      }
      // The device streams now, but nothing here plays it: ask it to stop; the
      // panel stays not listening.
      uint8_t ignored = 0;
      SendMonitorRequest(line, false, ignored);
      if (!self) return;
      UpdateMonitorButton(t);
      return;
    }
    case TMonitorOutcome::Stop:
    case TMonitorOutcome::StopLocally:
      StopMonitor();
      FPanelInfo[t].Monitoring = 0;
      UpdateMonitorButton(t);
      return;
  }
}

bool TfrmRecMon::StartMonitor(int Slot, QString* error) {
  c_timer_update->start();
  c_cb_device->setCurrentIndex(0);
  c_cb_deviceChange();
  FEngine->SetBufferCount(ListeningBuffers);
  c_tb_volumeChange();
  FEngine->SetMuted(c_cb_mute->isChecked());
  fft->SetActive(true);
  QString why;
  if (!FEngine->Start(Paras.HostIP.str(), RtpPort, &why)) {
    if (why.isEmpty()) why = QStringLiteral("The audio receiver could not be opened.");
    if (error) *error = why;
    fft->SetActive(false);
    c_timer_update->stop();
    return false;
  }
  pnlPlayer->show();
  pnlPlayer->setProperty("tag", Slot);
  return true;
}

void TfrmRecMon::StopMonitor() {
  FEngine->Stop();
  fft->SetActive(false);
  c_timer_update->stop();
  c_pb_vol->setValue(0);
  pnlPlayer->hide();
}

void TfrmRecMon::btnStopMonitClick() {
  btnStopMonit->setEnabled(false);
  QPointer<QPushButton> button(btnStopMonit);
  struct Enable {
    QPointer<QPushButton>& b;
    ~Enable() {
      if (b) b->setEnabled(true);
    }
  } enable{button};
  const int t = SenderTag(pnlPlayer);
  if (ValidSlot(t) && FPanelInfo[t].Monitoring == 1) MonitorButtonClick(pnlPlayer);
}

void TfrmRecMon::closeEvent(QCloseEvent* e) {
  FormClose();
  QWidget::closeEvent(e);
}

void TfrmRecMon::FormClose() { StopMonitor(); }

void TfrmRecMon::c_tb_volumeChange() { FEngine->SetVolume(c_tb_volume->value()); }

void TfrmRecMon::c_cb_deviceChange() {
  const int index = c_cb_device->currentIndex();
  FEngine->SetOutputDevice(index <= 0 ? -1 : index - 1);
}

void TfrmRecMon::c_cb_muteClick() { FEngine->SetMuted(c_cb_mute->isChecked()); }

void TfrmRecMon::c_tb_bufferChange() { FEngine->SetBufferCount(c_tb_buffer->value()); }

void TfrmRecMon::c_timer_updateTimer() {
  if (FDestroying) return;
  c_pb_vol->setValue(std::clamp(FEngine->Level(), 0, 100));
  fft->SetData(FEngine->Spectrum());
}

// ---------------------------------------------------------------------------

void ShowRecMonPage(QWidget* tabSheet) {
  if (!frmRecMon) new TfrmRecMon(tabSheet);
  EmbedPage(frmRecMon, tabSheet);
  ShowEmbeddedPage(frmRecMon);
  frmRecMon->ReassignAfterFirstNotice();
}

void CloseRecMonPage() {
  if (frmRecMon) frmRecMon->close();
}

#include "devicelink/UCommFrm.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include <chrono>
#include <cstring>

#include "common/UGlobals.h"
#include "common/Util.h"
#include "devicelink/UNotices.h"
#include "devicelink/UUDPDataDealwith.h"

TfrmComm* frmComm = nullptr;
std::function<void()> LoginInfoHook;
std::atomic<bool> DBSyncRunning{false};
std::mutex ParasLock;

namespace {
// How long one drain of the socket may wait, in all, for the worker to free a
// queue place. The worker may itself be waiting for this thread, so the wait
// stays short and a datagram that finds no place is dropped.
constexpr int QueueWaitBudgetMs = 100;
constexpr int QueueWaitStepMs = 1;
// How long one drain may take datagrams in all. A burst that keeps arriving
// would otherwise hold this thread in the drain for as long as it lasts (no
// timer, paint or hand-over runs meanwhile); past this the rest stays in the
// kernel's buffer and the next turn of the event loop takes it.
constexpr int DrainSliceMs = 100;
constexpr int KeepAliveIntervalMs = 10000;
constexpr int ReconnectWaitMs = 1500;
constexpr int ReloginWaitMs = 3000;
constexpr int LogoutWaitMs = 3000;

QHostAddress DeviceAddress() { return QHostAddress(QString::fromStdString(Paras.HostIP.str())); }
}  // namespace

TLinkIdentity ReadLinkIdentity() {
  std::lock_guard g(ParasLock);
  return {Paras.LoginCode.str(), Paras.LineNo.str(), Paras.ChannelNo};
}

TfrmComm::TfrmComm(QObject* owner, TCommPorts ports) : QObject(owner), ports_(ports) {
  setObjectName("frmComm");
  SeqNo = 0;
  DBSyncRunning.store(false);

  UDPServer = new QUdpSocket(this);
  UDPServer->setObjectName("UDPServer");
  if (!UDPServer->bind(QHostAddress::AnyIPv4, ports_.Local, QAbstractSocket::DontShareAddress))
    WriteLog("UDP bind failed on port " + std::to_string(ports_.Local) + ": " +
             UDPServer->errorString().toStdString());
  // A burst that arrives while this thread is busy waits in the kernel.
  UDPServer->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 << 20);
  connect(UDPServer, &QUdpSocket::readyRead, this, &TfrmComm::UDPServerUDPRead);

  tmOnline = new QTimer(this);
  tmOnline->setObjectName("tmOnline");
  tmOnline->setInterval(KeepAliveIntervalMs);
  connect(tmOnline, &QTimer::timeout, this, &TfrmComm::tmOnlineTimer);

  UDPWorker = new TUDPDataDealwithThread(this);
  UDPWorker->start();
  if (!UDPWorker->isRunning() && UDPWorker->isFinished()) UDPWorker->Terminate();
}

TfrmComm::~TfrmComm() {
  Shutdown();
  if (frmComm == this) frmComm = nullptr;
}

uint16_t TfrmComm::BoundPort() const { return UDPServer ? UDPServer->localPort() : 0; }

void TfrmComm::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  stopping_.store(true);
  // A worker waiting for this thread gives up now: this thread is about to
  // wait for the worker and would never run what it waits for.
  ui_.Stop();
  if (tmOnline) tmOnline->stop();
  if (UDPWorker) {
    UDPWorker->Terminate();
    PendingItems.release();
    if (!UDPWorker->wait(QDeadlineTimer(5000))) {
      // Every wait of the worker gives up once stopping_ is set, so it ends;
      // it is never destroyed while it runs.
      WriteLog("UDP worker slow to stop");
      UDPWorker->wait();
    }
    delete UDPWorker;
    UDPWorker = nullptr;
  }
  // Then what was put beside the link (the download threads).
  if (OnShutdown) OnShutdown();
}

// ---------------------------------------------------------------------------
// Hand-overs

void TfrmComm::RunHandOvers() { ui_.RunPending(); }

size_t TfrmComm::QueuedHandOvers() { return ui_.Pending(); }

void TfrmComm::PostToUi(std::function<void()> fn) {
  if (stopping_.load()) return;
  ui_.Post(std::move(fn));
}

void TfrmComm::RunOnUiAndWait(std::function<void()> fn) {
  if (stopping_.load()) return;
  ui_.RunAndWait(std::move(fn));
}

// ---------------------------------------------------------------------------
// Receiving

void TfrmComm::UDPServerUDPRead() {
  const QHostAddress device = DeviceAddress();
  QElapsedTimer waited;
  waited.start();
  while (UDPServer->hasPendingDatagrams()) {
    if (waited.elapsed() >= DrainSliceMs) {
      // Continued after the events queued meanwhile; the socket's own
      // ready-read may come first, which only makes this call find less.
      if (!drainQueued_) {
        drainQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
              drainQueued_ = false;
              if (UDPServer) UDPServerUDPRead();
            },
            Qt::QueuedConnection);
      }
      return;
    }
    QNetworkDatagram dg = UDPServer->receiveDatagram();
    if (!dg.isValid()) break;
    QHostAddress sender = dg.senderAddress();
    bool ok = false;
    const quint32 v4 = sender.toIPv4Address(&ok);
    if (device.isNull() || !ok || v4 != device.toIPv4Address()) {
      ForeignDatagrams.fetch_add(1);
      continue;
    }
    const QByteArray data = dg.data();
    if (data.isEmpty()) continue;
    bool slot = FreeSlots.try_acquire();
    while (!slot && waited.elapsed() < QueueWaitBudgetMs && !stopping_.load()) {
      RunHandOvers();
      slot = FreeSlots.try_acquire_for(std::chrono::milliseconds(QueueWaitStepMs));
    }
    if (!slot) {
      DroppedDatagrams.fetch_add(1);
      continue;
    }
    TBytes bytes(reinterpret_cast<const uint8_t*>(data.constData()),
                 reinterpret_cast<const uint8_t*>(data.constData()) + data.size());
    {
      std::lock_guard g(QueueLock);
      if (dg.senderPort() == ports_.Cloud)
        CloudRxQueue.push_back(std::move(bytes));
      else
        RxQueue.push_back(std::move(bytes));
    }
    PendingItems.release();
  }
}

// ---------------------------------------------------------------------------
// Sending and waiting

bool TfrmComm::SendFrame(const uint8_t* Buffer, size_t Length, int Port) {
  if (!UDPServer || !Buffer || Length == 0) return false;
  const QHostAddress host = DeviceAddress();
  if (host.isNull()) return false;
  const uint16_t port = Port < 0 ? ports_.Device : static_cast<uint16_t>(Port);
  if (port == ports_.Device && Length > 17 && Buffer[0] != cmdAnswer) {
    bool fresh = false;
    if (Buffer[0] == cmdLogin && Length >= LoginRequestSize) {
      fresh = true;
      for (size_t i = 1; i <= LoginCodeWidth; ++i) fresh = fresh && Buffer[i] == 0;
    }
    freshLogin_[Buffer[17]].store(fresh);
  }
  const qint64 n = UDPServer->writeDatagram(reinterpret_cast<const char*>(Buffer),
                                            static_cast<qint64>(Length), host, port);
  if (OnSent) OnSent(TByteSpan(Buffer, Length));
  return n == static_cast<qint64>(Length);
}

bool TfrmComm::WaitMatches(uint8_t cmd, bool cloud) const {
  if (awaitCloud_) return cloud && cmd == cmdCloudAnswer;
  if (cloud) return false;
  return cmd == cmdAnswer || (awaitMonitor_ && cmd == cmdMonitor);
}

int TfrmComm::LineParamWaitSeq() {
  std::lock_guard g(SeqLock);
  return (awaitedSeq_ >= 0 && awaitLineParam_) ? awaitedSeq_ : -1;
}

bool TfrmComm::OfferReply(TByteSpan frame, bool cloud) {
  std::lock_guard g(SeqLock);
  if (awaitedSeq_ < 0) return false;
  int seq;
  uint8_t cmd;
  if (cloud) {
    if (frame.size() < CloudHeaderSize) return false;
    seq = GetU16(&frame[49]);
    cmd = frame[48];
  } else {
    if (frame.size() < AnswerShortSize) return false;
    seq = frame[17];
    cmd = frame[0];
  }
  if (seq != awaitedSeq_ || !WaitMatches(cmd, cloud)) return false;
  auto& flag = ReplyFlags[static_cast<uint8_t>(seq)];
  if (flag.load() == 1) return false;  // the first answer stays for the caller
  const size_t n = std::min(frame.size(), ReplyBufferSize);
  std::memcpy(ReplyBuffer.data(), frame.data(), n);
  ReplyLength = n;
  flag.store(1, std::memory_order_release);
  QMetaObject::invokeMethod(this, [this] { WakeWait(); }, Qt::QueuedConnection);
  return true;
}

void TfrmComm::WakeWait() {
  if (waitLoop_) waitLoop_->quit();
}

bool TfrmComm::SendAndWait(const uint8_t* Buffer, size_t Length, int Seq, int TimeoutMs,
                           int Port) {
  if (SendBusy.exchange(true)) return false;
  struct EndWait {
    TfrmComm* c;
    ~EndWait() {
      {
        std::lock_guard g(c->SeqLock);
        c->awaitedSeq_ = -1;
      }
      c->SendBusy.store(false);
      if (c->reloginDeferred_) {
        c->reloginDeferred_ = false;
        TfrmComm* comm = c;
        QMetaObject::invokeMethod(comm, [comm] { comm->ReloginOnStatus5(); }, Qt::QueuedConnection);
      }
    }
  } endWait{this};

  const uint16_t port = Port < 0 ? ports_.Device : static_cast<uint16_t>(Port);
  const uint8_t slot = static_cast<uint8_t>(Seq);
  {
    std::lock_guard g(SeqLock);
    awaitedSeq_ = Seq;
    awaitCloud_ = port == ports_.Cloud;
    const uint8_t cmd = Length > 0 ? Buffer[0] : 0xFF;
    awaitMonitor_ = !awaitCloud_ && cmd == cmdMonitor;
    awaitLineParam_ = !awaitCloud_ && cmd == cmdLineParam;
    ReplyFlags[slot].store(0);
    ReplyLength = 0;
  }
  if (!SendFrame(Buffer, Length, port)) return false;

  QElapsedTimer elapsed;
  elapsed.start();
  while (ReplyFlags[slot].load(std::memory_order_acquire) != 1) {
    const qint64 left = TimeoutMs - elapsed.elapsed();
    if (left <= 0) break;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(static_cast<int>(left));
    waitLoop_ = &loop;
    if (ReplyFlags[slot].load(std::memory_order_acquire) != 1) loop.exec();
    waitLoop_ = nullptr;
  }
  return ReplyFlags[slot].load(std::memory_order_acquire) == 1;
}

bool TfrmComm::SendLogout() {
  const uint8_t seq = NextSeqNo();
  const TBytes req = BuildLogoutRequest(Paras.LoginCode.str(), seq, Paras.UserName.str(),
                                        Paras.Password.str());
  return SendAndWait(req.data(), req.size(), seq, LogoutWaitMs);
}

// ---------------------------------------------------------------------------
// Keep-alive, reconnect, re-login

TfrmComm::LoginOutcome TfrmComm::FreshLogin(int timeoutMs) {
  {
    std::lock_guard g(ParasLock);
    Paras.LoginCode = std::string_view();
  }
  const uint8_t seq = NextSeqNo();
  const TBytes req = BuildLoginRequest("", seq, Paras.UserName.str(), Paras.Password.str(),
                                       Paras.ClientVersion);
  if (!SendAndWait(req.data(), req.size(), seq, timeoutMs)) return LoginOutcome::NoAnswer;
  TLoginAnswer a;
  if (!DecodeLoginAnswer(TByteSpan(ReplyBuffer.data(), std::min<size_t>(ReplyLength, AnswerLongSize)), a))
    return LoginOutcome::Refused;
  {
    std::lock_guard g(ParasLock);
    ApplyLoginAnswer(a, Paras);
  }
  MissedBeats.store(0);
  if (LoginInfoHook) LoginInfoHook();
  return LoginOutcome::Accepted;
}

void TfrmComm::tmOnlineTimer() {
  const int32_t beats = MissedBeats.fetch_add(1) + 1;
  if (beats <= 3 && !Paras.LoginCode.empty()) {
    const uint8_t seq = NextSeqNo();
    const TBytes req = BuildLoginRequest(Paras.LoginCode.str(), seq, Paras.UserName.str(),
                                         Paras.Password.str(), Paras.ClientVersion);
    SendFrame(req.data(), req.size());
    return;
  }
  // Without a login code no notice can be found in what arrives, so the tick
  // logs in afresh instead of sending a keep-alive.
  const bool reconnect = beats > 3;
  if (reconnect) {
    SetStatusPane("PaneCom", QString::fromUtf8(LinkReconnectText), 0xFF0000);
    MissedBeats.store(3);
  }
  if (FreshLogin(ReconnectWaitMs) == LoginOutcome::NoAnswer && reconnect) {
    SetStatusPane("PaneCom", QString::fromUtf8(LinkFailedText));
    MissedBeats.store(0);
  }
}

void TfrmComm::ReloginOnStatus5() {
  if (SendBusy.load() && !stopping_.load()) {
    // The status 5 may have answered the very wait that is still unwinding, or
    // another wait runs: the re-login follows when that wait has ended, instead
    // of failing at once and leaving the seat without a login code.
    reloginDeferred_ = true;
    return;
  }
  struct Release {
    std::atomic<bool>& f;
    ~Release() { f.store(false); }
  } release{reloginPending_};
  if (stopping_.load()) return;
  SetStatusPane("PaneCom", QString::fromUtf8(LinkResyncText));
  if (FreshLogin(ReloginWaitMs) == LoginOutcome::NoAnswer)
    SetStatusPane("PaneCom", QString::fromUtf8(LinkFailedText));
}

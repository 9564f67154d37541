#include "devicelink/UCommFrm.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <utility>

#include "common/UGlobals.h"
#include "common/Util.h"
#include "devicelink/UNotices.h"
#include "devicelink/UUDPDataDealwith.h"

TfrmComm* frmComm = nullptr;
std::function<void()> LoginInfoHook;
std::atomic<bool> DBSyncRunning{false};
std::mutex ParasLock;

namespace {
// How long a datagram queued from outside waits between looks for a free place.
constexpr int QueueWaitStepMs = 5;
// Datagrams the receive thread holds back while the queues are full: a burst
// that comes while the worker is held up (a pop-up the user-interface thread
// is slow to show, a long statement holding the database) waits here, as the
// kernel's buffer (about 200 KB on a stock system) would not hold it.
constexpr size_t OverflowDatagrams = 32 * RxQueueCapacity;
constexpr size_t OverflowBytes = 32u << 20;
constexpr int OverflowPollMs = 2;
// The longest the worker waits for a hand-over to the user-interface thread.
constexpr int HandOverWaitMs = 50;
// Largest UDP datagram over IPv4.
constexpr size_t MaxDatagram = 65536;
constexpr int KeepAliveIntervalMs = 10000;
constexpr int ReconnectWaitMs = 1500;
constexpr int ReloginWaitMs = 3000;
constexpr int LogoutWaitMs = 3000;

std::string ErrnoText(int e) { return std::string(std::strerror(e)); }
}  // namespace

TLinkIdentity ReadLinkIdentity() {
  std::lock_guard g(ParasLock);
  return {Paras.LoginCode.str(), Paras.LineNo.str(), Paras.ChannelNo};
}

TfrmComm::TfrmComm(QObject* owner, TCommPorts ports) : QObject(owner), ports_(ports) {
  setObjectName("frmComm");
  SeqNo = 0;
  DBSyncRunning.store(false);

  socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (socket_ < 0) {
    WriteLog("UDP socket could not be made: " + ErrnoText(errno));
  } else {
    const int one = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // A burst that arrives while the worker is busy waits in the kernel.
    const int asked = ports_.ReceiveBufferBytes;
    if (asked > 0) ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &asked, sizeof asked);
    WriteLog("UDP receive buffer: asked for " + std::to_string(asked) + " bytes, the kernel grants " +
             std::to_string(ReceiveBufferBytes()) + " bytes");
    EnsureBound();
  }
  TakeDeviceAddress();

  tmOnline = new QTimer(this);
  tmOnline->setObjectName("tmOnline");
  tmOnline->setInterval(KeepAliveIntervalMs);
  connect(tmOnline, &QTimer::timeout, this, &TfrmComm::tmOnlineTimer);

  UDPWorker = new TUDPDataDealwithThread(this);
  UDPWorker->start();
  if (!UDPWorker->isRunning() && UDPWorker->isFinished()) UDPWorker->Terminate();
  if (socket_ >= 0 && wakeFd_ >= 0) {
    try {
      auto ready = std::make_shared<std::promise<void>>();
      std::future<void> started = ready->get_future();
      receiver_ = std::thread([this, ready] { ReceiveLoop(*ready); });
      // The link is ready when it is made: a burst right after it finds the
      // receive thread reading (the thread gives word before its first wait).
      started.wait_for(std::chrono::seconds(2));
    } catch (const std::exception& e) {
      WriteLog(std::string("UDP receive thread could not be started: ") + e.what());
    }
  }
}

TfrmComm::~TfrmComm() {
  Shutdown();
  if (socket_ >= 0) ::close(socket_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  if (frmComm == this) frmComm = nullptr;
}

bool TfrmComm::EnsureBound() {
  if (bound_.load()) return true;
  if (socket_ < 0) return false;
  std::lock_guard g(bindLock_);
  if (bound_.load()) return true;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(ports_.Local);
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    const int e = errno;
    WriteLog("UDP bind failed on port " + std::to_string(ports_.Local) + ": " + ErrnoText(e));
    return false;
  }
  bound_.store(true);
  return true;
}

uint16_t TfrmComm::BoundPort() const {
  if (!bound_.load()) return 0;
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

int TfrmComm::ReceiveBufferBytes() const {
  int v = 0;
  socklen_t len = sizeof v;
  if (socket_ < 0 || ::getsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &v, &len) != 0) return 0;
  return v;
}

uint64_t TfrmComm::KernelDroppedDatagrams() const {
  uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t len = sizeof info;
  if (socket_ < 0 || ::getsockopt(socket_, SOL_SOCKET, SO_MEMINFO, info, &len) != 0 ||
      len < sizeof(uint32_t) * (SK_MEMINFO_DROPS + 1))
    return 0;
  return info[SK_MEMINFO_DROPS];
}

void TfrmComm::TakeDeviceAddress() {
  const QHostAddress host(QString::fromStdString(Paras.HostIP.str()));
  bool ok = false;
  const quint32 v4 = host.toIPv4Address(&ok);
  deviceV4_.store(ok ? v4 : 0);
}

void TfrmComm::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  stopping_.store(true);
  // A worker waiting for this thread gives up now: this thread is about to
  // wait for the worker and would never run what it waits for.
  ui_.Stop();
  if (tmOnline) tmOnline->stop();
  if (receiver_.joinable()) {
    const uint64_t one = 1;
    if (::write(wakeFd_, &one, sizeof one) < 0) {
      // The thread still sees the stop within one wait step.
    }
    receiver_.join();
  } else if (socket_ >= 0) {
    LogKernelDrops(true);
  }
  if (UDPWorker) {
    // The worker handles what is queued within its bound of the stop, then ends.
    UDPWorker->Terminate();
    {
      // Taken once: the worker either sees the request before it waits, or is woken.
      std::lock_guard g(QueueLock);
    }
    PendingItems.notify_all();
    if (!UDPWorker->wait(QDeadlineTimer(5000))) {
      // Every wait of the worker gives up once stopping_ is set, so it ends;
      // it is never destroyed while it runs.
      WriteLog("UDP worker slow to stop");
      UDPWorker->wait();
    }
    UDPWorker->Joined();
    delete UDPWorker;
    UDPWorker = nullptr;
  }
  LogLinkLosses();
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

void TfrmComm::HandOverToUi(std::function<void()> fn) {
  if (stopping_.load()) return;
  ui_.RunAndWaitFor(std::move(fn), HandOverWaitMs);
}

// ---------------------------------------------------------------------------
// Receiving

namespace {
// Datagrams read with one system call.
constexpr unsigned ReadBatch = 64;

// Asks the scheduler to run the calling thread as soon as a datagram wakes
// it, so that a burst on a busy machine does not overflow the kernel's buffer
// while the thread waits for CPU-bound tasks: the lowest real-time round-robin
// priority where the system grants it (a real-time limit or the capability to
// raise priorities), else a short time slice at the thread's own priority
// (woken, it then runs at once instead of after the running task's slice); a
// kernel without such slices refuses, and nothing changes. The thread only
// ever runs to read what came, so it never holds a processor for long.
// Returns what was granted, for the log.
std::string AskForPromptWakeUps() {
  sched_param rt{};
  rt.sched_priority = sched_get_priority_min(SCHED_RR);
  if (rt.sched_priority > 0 && ::pthread_setschedparam(::pthread_self(), SCHED_RR, &rt) == 0)
    return "real-time round-robin priority " + std::to_string(rt.sched_priority);
#if defined(SYS_sched_setattr)
  struct {
    uint32_t size;
    uint32_t sched_policy;
    uint64_t sched_flags;
    int32_t sched_nice;
    uint32_t sched_priority;
    uint64_t sched_runtime;
    uint64_t sched_deadline;
    uint64_t sched_period;
  } attr{};
  attr.size = sizeof attr;
  attr.sched_policy = SCHED_OTHER;
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
  if (errno == 0) {
    attr.sched_nice = nice;
    attr.sched_runtime = 100 * 1000;  // nanoseconds
    if (::syscall(SYS_sched_setattr, 0, &attr, 0u) == 0) return "a time slice of 0.1 ms";
  }
#endif
  return "the default scheduling";
}
}  // namespace

void TfrmComm::ReceiveLoop(std::promise<void>& ready) {
  ::pthread_setname_np(::pthread_self(), "UDPReceive");
  const std::string scheduling = AskForPromptWakeUps();
  // Reused for every read: ReadBatch datagrams of the largest size (not
  // cleared: only what the kernel writes is ever read).
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(ReadBatch) * MaxDatagram]);
  uint8_t* const buf = buffer.get();
  std::array<mmsghdr, ReadBatch> msgs{};
  std::array<iovec, ReadBatch> iov{};
  std::array<sockaddr_in, ReadBatch> from{};
  // Datagrams read and not yet queued, oldest first: they go into the queues
  // before anything read after them. While the queues are full they wait
  // here; only when this list is full too does the thread stop reading, and
  // the kernel's buffer holds what comes.
  std::deque<std::pair<TBytes, uint16_t>> held;
  size_t heldBytes = 0;
  auto full = [&] { return held.size() >= OverflowDatagrams || heldBytes >= OverflowBytes; };
  // Moves what has a free place from held into the queues: one lock, one wake.
  auto queueHeld = [&] {
    if (held.empty()) return;
    size_t n = 0;
    {
      // Never waits for the worker here (it may have lost its processor while
      // holding the lock): the datagrams stay held and go in with the next batch.
      std::unique_lock g(QueueLock, std::try_to_lock);
      if (!g.owns_lock()) return;
      n = std::min(held.size(), FreeSlots());
      if (n == 0) return;
      for (size_t i = 0; i < n; ++i) {
        auto& [data, port] = held[i];
        heldBytes -= data.size();
        QueueOf(port).push_back(std::move(data));
      }
    }
    held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(n));
    QueuedDatagrams.fetch_add(n);
    PendingItems.notify_one();
  };
  // Reads one batch into held; false when nothing more is waiting (or on an error).
  auto readBatch = [&]() -> bool {
    for (unsigned i = 0; i < ReadBatch; ++i) {
      iov[i] = {buf + static_cast<size_t>(i) * MaxDatagram, MaxDatagram};
      msgs[i].msg_hdr = {};
      msgs[i].msg_hdr.msg_name = &from[i];
      msgs[i].msg_hdr.msg_namelen = sizeof from[i];
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      msgs[i].msg_len = 0;
    }
    const int n = ::recvmmsg(socket_, msgs.data(), ReadBatch, MSG_DONTWAIT, nullptr);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return false;
      if (errno == EINTR || errno == ECONNREFUSED) return true;
      WriteLog("UDP receive failed: " + ErrnoText(errno));
      return false;
    }
    const uint32_t device = deviceV4_.load();
    for (int i = 0; i < n; ++i) {
      const sockaddr_in& f = from[i];
      if (device == 0 || f.sin_family != AF_INET || ntohl(f.sin_addr.s_addr) != device) {
        ForeignDatagrams.fetch_add(1);
        continue;
      }
      const size_t len = msgs[i].msg_len;
      if (len == 0) continue;
      const uint8_t* p = buf + static_cast<size_t>(i) * MaxDatagram;
      held.emplace_back(TBytes(p, p + len), ntohs(f.sin_port));
      heldBytes += len;
    }
    return n == static_cast<int>(ReadBatch);
  };

  pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  ready.set_value();
  WriteLog("UDP receive thread runs with " + scheduling);
  while (!stopping_.load()) {
    queueHeld();
    // With the list full the socket is left alone until places come free.
    fds[0].fd = full() ? -1 : socket_;
    // With datagrams held back, look again for free places every few milliseconds.
    const int r = ::poll(fds, 2, held.empty() ? -1 : OverflowPollMs);
    if (r < 0) {
      if (errno == EINTR) continue;
      WriteLog("UDP receive stopped: " + ErrnoText(errno));
      break;
    }
    if (fds[1].revents) break;  // woken to stop
    if (!(fds[0].revents & (POLLIN | POLLERR))) continue;
    // Everything that is waiting, batch by batch, then back to poll.
    while (!stopping_.load() && !full()) {
      const bool more = readBatch();
      queueHeld();
      if (!more) break;
    }
    LogKernelDrops();
  }
  // Stopping: what the kernel still holds is read too, and everything held
  // goes to the worker, which handles it within the bound of the stop.
  // (At most the overflow list's worth: a peer that goes on sending cannot
  // hold the stop up.)
  if (socket_ >= 0 && bound_.load())
    for (size_t batches = 0; batches < OverflowDatagrams / ReadBatch && readBatch(); ++batches) {
    }
  {
    std::lock_guard g(QueueLock);
    for (auto& [data, port] : held) QueueOf(port).push_back(std::move(data));
  }
  QueuedDatagrams.fetch_add(held.size());
  held.clear();
  LogKernelDrops(true);
}

void TfrmComm::LogLinkLosses() {
  const uint64_t dropped = DroppedDatagrams.load();
  if (dropped != loggedDropped_) {
    WriteLog("UDP link dropped " + std::to_string(dropped - loggedDropped_) + " datagrams read at stop (" +
             std::to_string(dropped) + " in all)");
    loggedDropped_ = dropped;
  }
  const uint64_t left = LeftAtStop.load();
  if (left != loggedLeft_) {
    WriteLog("UDP link stopped with " + std::to_string(left - loggedLeft_) +
             " datagrams or call records not handled (" + std::to_string(left) + " in all)");
    loggedLeft_ = left;
  }
}

void TfrmComm::LogKernelDrops(bool now) {
  const uint64_t drops = KernelDroppedDatagrams();
  if (drops <= loggedDrops_) return;
  // While a burst overflows the buffer the count changes with every read: one
  // line a second then (with what was lost since the last), and one at stop.
  const auto at = std::chrono::steady_clock::now();
  if (!now && loggedDropsAt_ != std::chrono::steady_clock::time_point{} && at - loggedDropsAt_ < std::chrono::seconds(1))
    return;
  loggedDropsAt_ = at;
  WriteLog("UDP receive buffer overflowed: " + std::to_string(drops - loggedDrops_) +
           " datagrams lost (" + std::to_string(drops) + " in all, buffer " +
           std::to_string(ReceiveBufferBytes()) + " bytes)");
  loggedDrops_ = drops;
}

void TfrmComm::UDPServerUDPRead(TBytes Data, uint16_t FromPort) {
  // The worker frees places as it goes; it never waits for the thread that
  // queues, so the wait ends.
  while (!Enqueue(Data, FromPort)) {
    if (stopping_.load()) {
      DroppedDatagrams.fetch_add(1);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(QueueWaitStepMs));
  }
}

bool TfrmComm::Enqueue(TBytes& Data, uint16_t FromPort) {
  {
    std::lock_guard g(QueueLock);
    if (FreeSlots() == 0) return false;
    QueueOf(FromPort).push_back(std::move(Data));
  }
  QueuedDatagrams.fetch_add(1);
  PendingItems.notify_one();
  return true;
}

// ---------------------------------------------------------------------------
// Sending and waiting

bool TfrmComm::SendFrame(const uint8_t* Buffer, size_t Length, int Port) {
  if (socket_ < 0 || !Buffer || Length == 0) return false;
  if (TUiHandOver::OnUiThread()) TakeDeviceAddress();
  const uint32_t host = deviceV4_.load();
  if (host == 0) return false;
  // Unbound, the first send would take a random port, where no notice of the
  // device ever arrives.
  if (!EnsureBound()) return false;
  const uint16_t port = Port < 0 ? ports_.Device : static_cast<uint16_t>(Port);
  if (port == ports_.Device && Length > 17 && Buffer[0] != cmdAnswer) {
    bool fresh = false;
    if (Buffer[0] == cmdLogin && Length >= LoginRequestSize) {
      fresh = true;
      for (size_t i = 1; i <= LoginCodeWidth; ++i) fresh = fresh && Buffer[i] == 0;
    }
    freshLogin_[Buffer[17]].store(fresh);
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(host);
  ssize_t n;
  do {
    n = ::sendto(socket_, Buffer, Length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } while (n < 0 && errno == EINTR);
  if (LogSentFrames.load()) {
    if (TUiHandOver::OnUiThread()) {
      if (OnSent) OnSent(TByteSpan(Buffer, Length));
    } else {
      TBytes copy(Buffer, Buffer + Length);
      PostToUi([this, copy = std::move(copy)] {
        if (OnSent) OnSent(copy);
      });
    }
  }
  return n == static_cast<ssize_t>(Length);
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
  // Without the local port no answer could ever reach this endpoint.
  if (!EnsureBound()) {
    ShowMsgBox(_("错误"),
               _("本地端口 %d 被占用，无法与设备通讯！请关闭占用该端口的程序后重试。")
                   .replace("%d", QString::number(ports_.Local)),
               mbkError);
    return false;
  }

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

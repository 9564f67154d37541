#pragma once
// The one UDP endpoint towards the recording device: sends frames, lets a
// caller send a request and wait for its answer, queues every received
// datagram for the worker thread, and runs the keep-alive.
//
// Threads: a receive thread of the link reads the socket, up to 64 datagrams
// a system call, into the bounded queues (one lock and one wake of the worker
// for each such batch), so that a busy user-interface thread never leaves
// datagrams to overflow the kernel's buffer; when the queues are full it holds
// what it reads in a bounded overflow list that goes into the queues first,
// and only when that is full too does it stop reading (the kernel's buffer
// then holds what comes). Nothing that was read is thrown away: at stop what
// is queued, held back or still in the kernel's buffer goes to the worker,
// which handles it within a short bound and counts what is left
// (LeftAtStop). The worker (TUDPDataDealwithThread) takes the queued
// datagrams, cuts frames, fills ReplyBuffer, stores call records on a database
// connection of its own and hands what touches windows to the user-interface
// thread. SendAndWait, its nested event loop and the keep-alive timer live on
// the user-interface thread; SendFrame may be called from any thread (a plain
// socket: one send is one system call).
#include <QObject>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>

#include "common/UiHandOver.h"
#include "devicelink/UFrames.h"

#include <thread>

class QEventLoop;
class QTimer;
class TUDPDataDealwithThread;

constexpr int RxQueueCapacity = 1024;
constexpr size_t ReplyBufferSize = 16400;

// Where the link listens and sends; tests and benchmarks inject their own.
struct TCommPorts {
  uint16_t Local = LocalPort;       // 0 binds an ephemeral port (tests)
  uint16_t Device = DevicePort;
  uint16_t Cloud = CloudSeatPort;
  // Receive buffer asked of the kernel for the socket; it grants at most its
  // cap (net.core.rmem_max, 212,992 bytes on a stock system).
  int ReceiveBufferBytes = 4 << 20;
};

// Set while the record-database synchronisation runs; live call records are
// then not stored.
extern std::atomic<bool> DBSyncRunning;

// Guards the login fields of Paras (LoginCode, LineNo, ChannelNo) between the
// user-interface thread, which writes them, and the worker, which reads them
// to find and check frames. Writers on the user-interface thread take it;
// readers on that thread need not.
extern std::mutex ParasLock;

struct TLinkIdentity {
  std::string LoginCode;  // GBK
  std::string LineNo;     // GBK
  uint16_t ChannelNo = 0;
};
// A consistent copy of the fields above (any thread).
TLinkIdentity ReadLinkIdentity();

class TfrmComm : public QObject {
  Q_OBJECT

 public:
  explicit TfrmComm(QObject* owner = nullptr, TCommPorts ports = {});
  ~TfrmComm() override;

  const TCommPorts& Ports() const { return ports_; }
  // The local port the endpoint is bound to (0 when binding failed).
  uint16_t BoundPort() const;
  // The receive buffer the kernel granted, as it reports it (it counts its own
  // bookkeeping in, so on Linux this is twice the bytes asked for, within the cap).
  int ReceiveBufferBytes() const;
  // Datagrams the kernel dropped on this socket because its buffer was full
  // (any thread).
  uint64_t KernelDroppedDatagrams() const;

  // Sends Length bytes to Paras.HostIP and Port (-1: the command port). Any
  // thread (off the user-interface thread it sends to the device address last
  // taken there). False when nothing could be sent; nothing is sent while the
  // local port is not bound, so no answer can go to a port nobody reads.
  bool SendFrame(const uint8_t* Buffer, size_t Length, int Port = -1);
  // Sends a request and waits (processing events) until the answer with
  // sequence Seq arrives or TimeoutMs pass. True when it arrived: its bytes are
  // then ReplyBuffer[0..ReplyLength). False at once while another wait runs.
  // While the local port cannot be bound the user is told so and the result
  // is false (the login then fails). User-interface thread.
  bool SendAndWait(const uint8_t* Buffer, size_t Length, int Seq, int TimeoutMs, int Port = -1);
  // The 68-byte logout with a 3000 ms wait; the answer is not looked at.
  bool SendLogout();

  // Stops the keep-alive, tells the worker to stop, wakes and joins it.
  // Safe to call more than once; the destructor calls it.
  void Shutdown();

  // The keep-alive tick (tmOnline, every 10 s).
  void tmOnlineTimer();
  // The re-login the worker asks for when the device answers status 5. While
  // a wait runs it is put off until that wait has ended.
  void ReloginOnStatus5();

  // Queues one datagram read from the device: waits for a free place, so
  // nothing read is thrown away; gives up only when stopping. (The receive
  // thread queues through its overflow list instead of waiting.)
  void UDPServerUDPRead(TBytes Data, uint16_t FromPort);

  // Runs fn on the user-interface thread, waiting for it at most one short
  // hand-over (HandOverWaitMs); when that thread is busy longer, fn stays
  // queued and runs there in order while the worker goes on. Called by the
  // worker; fn takes what it uses by value.
  void HandOverToUi(std::function<void()> fn);
  // Queues a short fn to the user-interface thread without waiting; it runs
  // in order with the hand-overs of HandOverToUi.
  void PostToUi(std::function<void()> fn);
  // Runs the queued hand-overs (user-interface thread).
  void RunHandOvers();
  // Hand-overs queued and not yet run (any thread; diagnostics, tests).
  size_t QueuedHandOvers();

  bool Stopping() const { return stopping_.load(); }

  // --- Shared with the worker -------------------------------------------
  QTimer* tmOnline = nullptr;

  std::deque<TBytes> RxQueue;       // datagrams from the command channel (any port but the cloud one)
  std::deque<TBytes> CloudRxQueue;  // datagrams from the cloud-seat port
  std::mutex QueueLock;
  // Free places in the queues, which hold RxQueueCapacity datagrams together
  // (under QueueLock).
  size_t FreeSlots() const {
    const size_t queued = RxQueue.size() + CloudRxQueue.size();
    return queued < RxQueueCapacity ? RxQueueCapacity - queued : 0;
  }
  // Signalled when datagrams were queued, and at stop; the worker waits on it
  // under QueueLock. (A plain condition: a counting semaphore's failing
  // try_acquire yields the processor again and again, which on a busy machine
  // hands the receive thread's processor to other tasks in the middle of a burst.)
  std::condition_variable PendingItems;

  std::atomic<bool> SendBusy{false};
  std::mutex SeqLock;  // guards the wait set-up below and ReplyBuffer
  std::array<std::atomic<uint8_t>, 256> ReplyFlags{};
  // Bytes of the last answer that ended a wait. Read by the caller of
  // SendAndWait after it returned true; nothing writes it once the wait ended.
  std::array<uint8_t, ReplyBufferSize> ReplyBuffer{};
  size_t ReplyLength = 0;

  // Offers a frame cut by the worker to the running wait; true when it ended it.
  bool OfferReply(TByteSpan frame, bool cloud);
  // The sequence of a running wait for a line-parameter answer, else -1 (the
  // cutter then takes such an answer whole, 385 bytes).
  int LineParamWaitSeq();

  TUDPDataDealwithThread* UDPWorker = nullptr;

  // Datagrams read and then dropped because the link stopped while they waited
  // for a queue place (diagnostics, tests). Nothing is dropped otherwise.
  std::atomic<uint64_t> DroppedDatagrams{0};
  // Datagrams (or call records cut from them) the link held when it stopped
  // and could not handle or store within the bound of the stop.
  std::atomic<uint64_t> LeftAtStop{0};
  // Datagrams from the device taken into the queues.
  std::atomic<uint64_t> QueuedDatagrams{0};
  // Datagrams dropped because they did not come from the device.
  std::atomic<uint64_t> ForeignDatagrams{0};

  // True when the request last sent with this sequence was a login with a
  // zero login code (a fresh login): a status 5 to it asks for no re-login.
  bool SentAsFreshLogin(uint8_t seq) const { return freshLogin_[seq].load(); }
  // At most one re-login on status 5 is pending; the worker claims it here.
  bool ClaimRelogin() { return !reloginPending_.exchange(true); }

  // Optional observers of the traffic (the traffic view sets them).
  // While LogSentFrames is set, every frame sent goes to OnSent on the
  // user-interface thread (handed over when sent from another thread). OnSent
  // is read and written on that thread only.
  std::atomic<bool> LogSentFrames{false};
  std::function<void(TByteSpan)> OnSent;
  // Run by Shutdown once the worker has ended: stops what the program put
  // beside the link (the download threads). Set where the program is put together.
  std::function<void()> OnShutdown;
  // Traffic view: while LogReceivedFrames is set, the worker hands every frame
  // cut from a command-channel datagram to OnReceived on the user-interface
  // thread, before the frame is handled. OnReceived is read on that thread only.
  std::atomic<bool> LogReceivedFrames{false};
  std::function<void(TByteSpan)> OnReceived;

 private:
  bool WaitMatches(uint8_t cmd, bool cloud) const;
  // Binds the socket to the local port unless it is bound; false when the
  // port cannot be had.
  bool EnsureBound();
  // Takes the device address from Paras.HostIP (user-interface thread).
  void TakeDeviceAddress();
  // The receive thread; sets ready once it is about to wait for datagrams.
  void ReceiveLoop(std::promise<void>& ready);
  // The queue of a datagram that came from port (under QueueLock).
  std::deque<TBytes>& QueueOf(uint16_t port) { return port == ports_.Cloud ? CloudRxQueue : RxQueue; }
  // Appends a datagram when the queues have a place; false when they are full.
  bool Enqueue(TBytes& Data, uint16_t FromPort);
  // Writes the kernel's drops to the log when they changed; unless now, at
  // most one line a second.
  void LogKernelDrops(bool now = false);
  // Writes the link's own loss counters to the log when they changed.
  void LogLinkLosses();
  void WakeWait();
  // Reconnect or code-less keep-alive: a fresh login with TimeoutMs; once it is
  // accepted, the main window shows the login details.
  enum class LoginOutcome { Accepted, Refused, NoAnswer };
  LoginOutcome FreshLogin(int timeoutMs);

  TCommPorts ports_;
  std::atomic<bool> stopping_{false};
  bool shutDown_ = false;

  int socket_ = -1;                  // the UDP endpoint (plain socket)
  int wakeFd_ = -1;                  // wakes the receive thread at stop
  std::atomic<bool> bound_{false};
  std::mutex bindLock_;              // one bind at a time (user-interface thread, worker)
  std::atomic<uint32_t> deviceV4_{0};  // device address, host order; 0 while unknown
  std::thread receiver_;
  uint64_t loggedDrops_ = 0;         // receive thread only (then Shutdown)
  std::chrono::steady_clock::time_point loggedDropsAt_{};
  uint64_t loggedDropped_ = 0;       // DroppedDatagrams last logged (Shutdown)
  uint64_t loggedLeft_ = 0;          // LeftAtStop last logged (Shutdown)

  // Wait set-up (under SeqLock).
  int awaitedSeq_ = -1;      // -1: no wait runs
  bool awaitCloud_ = false;  // the answer comes on the cloud channel
  bool awaitMonitor_ = false;
  bool awaitLineParam_ = false;
  QEventLoop* waitLoop_ = nullptr;  // user-interface thread only

  // The worker's hand-overs; stopped before the worker is joined.
  TUiHandOver ui_;

  std::array<std::atomic<bool>, 256> freshLogin_{};
  std::atomic<bool> reloginPending_{false};
  // The pending re-login met a running wait; it is queued again when the wait
  // ends (user-interface thread only).
  bool reloginDeferred_ = false;
};

extern TfrmComm* frmComm;

// Shows the login details in the main window after the link logged in afresh
// (reconnect, re-login); set by the main window, nothing while empty.
extern std::function<void()> LoginInfoHook;

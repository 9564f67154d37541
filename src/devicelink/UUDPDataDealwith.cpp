#include "devicelink/UUDPDataDealwith.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <thread>

#include "common/UGlobals.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/UNotices.h"
#include "devicelink/UStateSync.h"

TUDPDataDealwithThread::TUDPDataDealwithThread(TfrmComm* comm) : comm_(comm) {
  setObjectName("UDPWorker");
}

TUDPDataDealwithThread::~TUDPDataDealwithThread() = default;

namespace {
// Call records that arrive faster than they are stored one by one are stored
// in one transaction, at most this many at a time, so that a statement of the
// user-interface thread waits for one short unit of work at most.
constexpr size_t MaxRecordBatch = 200;
// Datagrams taken from the queues at a time.
constexpr size_t MaxTake = 64;
// A store that meets another connection's write transaction waits this long
// for it; then the records stay queued, the worker goes on with the notices
// and tries again after StoreRetryMs.
constexpr int StoreBusyMs = 20;
constexpr int StoreRetryMs = 20;
// At stop the worker handles what is queued and stores its records for at
// most this long; what is left then is counted.
constexpr int StopDrainMs = 2000;
}  // namespace

void TUDPDataDealwithThread::run() {
  while (!Terminated()) {
    {
      std::unique_lock l(comm_->QueueLock);
      auto ready = [&] { return Terminated() || !comm_->RxQueue.empty() || !comm_->CloudRxQueue.empty(); };
      if (records_.empty()) {
        comm_->PendingItems.wait(l, ready);
      } else if (!comm_->PendingItems.wait_for(l, std::chrono::milliseconds(storeBusy_ ? StoreRetryMs : 0),
                                               ready)) {
        // Nothing more queued: store what was collected, then wait.
        l.unlock();
        FlushRecords();
        continue;
      }
    }
    if (Terminated()) break;
    HandleQueued();
  }
  DrainAtStop();
  store_.Close();
  ended_.store(true, std::memory_order_release);
}

void TUDPDataDealwithThread::Joined() { (void)ended_.load(std::memory_order_acquire); }

namespace {
// Moves up to max datagrams from the front of q to out, oldest first; returns how many.
size_t TakeFront(std::deque<TBytes>& q, TBytes* out, size_t max) {
  const size_t n = std::min(max, q.size());
  std::move(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n), out);
  q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}
}  // namespace

size_t TUDPDataDealwithThread::HandleQueued(const TClock::time_point* deadline, uint64_t* left) {
  // Up to MaxTake datagrams of each queue under one lock; a pass of the loop
  // below handles one of each, as they were queued.
  TBytes rx[MaxTake], cloud[MaxTake];
  size_t nRx = 0, nCloud = 0;
  {
    std::lock_guard g(comm_->QueueLock);
    nRx = TakeFront(comm_->RxQueue, rx, MaxTake);
    nCloud = TakeFront(comm_->CloudRxQueue, cloud, MaxTake);
  }
  static const TBytes none;
  for (size_t i = 0; i < std::max(nRx, nCloud); ++i) {
    if (deadline && TClock::now() >= *deadline) {
      *left += (i < nRx ? 1 : 0) + (i < nCloud ? 1 : 0);
      continue;
    }
    HandleDatagrams(i < nRx ? rx[i] : none, i < nCloud ? cloud[i] : none);
    if (records_.size() >= MaxRecordBatch) StoreRecords(/*now=*/deadline != nullptr);
  }
  return nRx + nCloud;
}

void TUDPDataDealwithThread::DrainAtStop() {
  const auto deadline = TClock::now() + std::chrono::milliseconds(StopDrainMs);
  uint64_t left = 0;
  while (HandleQueued(&deadline, &left) > 0) {
  }
  while (!records_.empty() && TClock::now() < deadline)
    if (!StoreRecords(true)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  left += records_.size();
  records_.clear();
  if (left) comm_->LeftAtStop.fetch_add(left);
}

bool TUDPDataDealwithThread::FlushRecords() { return StoreRecords(false); }

bool TUDPDataDealwithThread::StoreRecords(bool now) {
  if (records_.empty()) return true;
  if (DBSyncRunning.load()) {  // live records are not stored while it runs
    records_.clear();
    return true;
  }
  if (storeBusy_ && !now && std::chrono::steady_clock::now() < retryAt_) return false;
  if (!StoreConnection()) {  // no database open: not stored, as without the worker
    records_.clear();
    storeBusy_ = false;
    return true;
  }
  if (StoreCallRecords(store_, records_) == TStoreResult::Busy) {
    storeBusy_ = true;
    retryAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(StoreRetryMs);
    return false;
  }
  records_.clear();
  storeBusy_ = false;
  return true;
}

bool TUDPDataDealwithThread::StoreConnection() {
  TdmRec* dm = dmRec;
  if (!dm || !dm->Conn.IsOpen()) {
    store_.Close();
    return false;
  }
  const uint64_t opened = dm->Conn.OpenCount();
  if (store_.IsOpen() && opened == storeOpenCount_) return true;
  if (!dm->OpenOwnConnection(store_)) return false;
  store_.SetBusyLimitMs(StoreBusyMs);
  storeOpenCount_ = opened;
  return true;
}

void TUDPDataDealwithThread::HandleDatagrams(const TBytes& text, const TBytes& cloudText) {
  try {
    const std::string code = ReadLinkIdentity().LoginCode;
    size_t pos = 0;
    TBytes frame;
    while (pos < text.size()) {
      if (!CutFrame(text, pos, code, frame, comm_->LineParamWaitSeq())) break;
      comm_->OfferReply(frame, false);
      FCurrentFrame = frame;
      if (comm_->LogReceivedFrames.load()) {  // traffic view (SyncLogReceived)
        TfrmComm* comm = comm_;
        comm->PostToUi([comm, frame] {
          if (comm->OnReceived) comm->OnReceived(frame);
        });
      }
      try {
        DispatchFrame(frame);
      } catch (...) {
        // A failing notice never stops the worker.
      }
    }
    pos = 0;
    while (pos < cloudText.size()) {
      int cmd = -1;
      uint16_t seq = 0;
      if (!CutCloudFrame(cloudText, pos, code, frame, cmd, seq)) break;
      comm_->OfferReply(frame, true);
      FCurrentFrame = frame;
      try {
        HandleCloudFrame(cmd, frame);
      } catch (...) {
      }
    }
  } catch (...) {
    // Any other failure ends the handling of these two datagrams.
  }
}

void TUDPDataDealwithThread::DispatchFrame(const TBytes& Frame) {
  TfrmComm* comm = comm_;
  switch (FrameCommand(Frame)) {
    case cmdAnswer: {
      if (Frame.size() < AnswerShortSize) return;
      const uint8_t status = AnswerStatus(Frame);
      if (status == 1) {
        MissedBeats.store(0);
        comm->PostToUi([] { SetStatusPane("PaneCom", QString::fromUtf8(LinkOkText), 0x000000); });
      } else if (status == 5) {
        // The device no longer knows the seat. A fresh login answered with 5 is
        // the login's own refusal; otherwise one re-login is queued and the
        // worker goes on, so that its answer can reach the waiting request.
        if (!comm->SentAsFreshLogin(FrameSeq(Frame)) && comm->ClaimRelogin())
          QMetaObject::invokeMethod(comm, [comm] { comm->ReloginOnStatus5(); }, Qt::QueuedConnection);
      }
      return;
    }
    case cmdCallInfo: {
      TCallInfo ci;
      if (!DecodeCallInfo(Frame, ci)) return;
      const TLinkIdentity id = ReadLinkIdentity();
      if (ci.LineNo.empty() || ci.LineNo != id.LineNo) return;
      const TBytes ack = BuildAckFrame(Frame);
      comm->SendFrame(ack.data(), ack.size());
      FCallNumber = ci.Number;
      FCallKind = ci.CallKind;
      FCallKey = ci.CallKey;
      const uint8_t kind = static_cast<uint8_t>(FCallKind);
      const std::string number = FCallNumber;
      const int32_t key = static_cast<int32_t>(FCallKey);
      // Records that came before this notice are stored before it is shown.
      FlushRecords();
      comm->HandOverToUi([kind, number, key] {
        if (NoticeHooks.CallHintShows && NoticeHooks.CallHintShows(key, number)) return;
        if (NoticeHooks.ShowCallHint) NoticeHooks.ShowCallHint(kind, number, key);
      });
      return;
    }
    case cmdCallEnd: {
      std::string lineNo;
      if (!DecodeCallEnd(Frame, lineNo)) return;
      if (lineNo.empty() || lineNo != ReadLinkIdentity().LineNo) return;
      const TBytes ack = BuildAckFrame(Frame);
      comm->SendFrame(ack.data(), ack.size());
      FlushRecords();
      comm->HandOverToUi([] {
        if (NoticeHooks.CloseCallHint) NoticeHooks.CloseCallHint();
      });
      return;
    }
    case cmdStateSync: {
      TStateSyncData d;
      if (!DecodeStateSync(Frame, d)) return;
      ApplyStateSync(d);
      if (ReadLinkIdentity().ChannelNo < d.RawN) {
        FlushRecords();
        comm->HandOverToUi([] { ShowLineStates(StateSyncSnapshot()); });
      }
      return;
    }
    case cmdCallRecord: {
      if (!DecodeCallRecord(Frame, FRecord)) return;
      // Stored by the worker on its own connection, without the user-interface
      // thread: a busy window never holds records back.
      records_.push_back(FRecord);
      return;
    }
    default:
      return;
  }
}

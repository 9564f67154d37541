#include "devicelink/UUDPDataDealwith.h"

#include <chrono>
#include <exception>

#include "common/UGlobals.h"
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
}  // namespace

void TUDPDataDealwithThread::run() {
  while (!Terminated()) {
    if (records_.empty()) {
      comm_->PendingItems.acquire();
    } else if (!comm_->PendingItems.try_acquire()) {
      // Nothing more queued: store what was collected, then wait.
      FlushRecords();
      continue;
    }
    if (Terminated()) break;
    TBytes text, cloudText;
    {
      std::lock_guard g(comm_->QueueLock);
      if (!comm_->RxQueue.empty()) {
        text = std::move(comm_->RxQueue.front());
        comm_->RxQueue.pop_front();
      }
      if (!comm_->CloudRxQueue.empty()) {
        cloudText = std::move(comm_->CloudRxQueue.front());
        comm_->CloudRxQueue.pop_front();
      }
    }
    HandleDatagrams(text, cloudText);
    comm_->FreeSlots.release();
    if (records_.size() >= MaxRecordBatch) FlushRecords();
  }
  // Records already read are stored before the worker ends.
  FlushRecords();
}

void TUDPDataDealwithThread::FlushRecords() {
  if (records_.empty()) return;
  std::vector<TCallRecord> batch;
  batch.swap(records_);
  SyncStoreRecords(batch);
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
      comm->RunOnUiAndWait([kind, number, key] {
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
      comm->RunOnUiAndWait([] {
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
        comm->RunOnUiAndWait([] { ShowLineStates(StateSyncSnapshot()); });
      }
      return;
    }
    case cmdCallRecord: {
      if (!DecodeCallRecord(Frame, FRecord)) return;
      // Stored here, under the connection's lock, without the user-interface
      // thread: a busy window never holds records back.
      records_.push_back(FRecord);
      return;
    }
    default:
      return;
  }
}

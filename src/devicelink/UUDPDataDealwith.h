#pragma once
// The UDP worker: takes the datagrams queued by TfrmComm, cuts them into
// frames, ends the running wait with its answer and handles every notice. It
// stores call records itself, on a database connection of its own (records
// that queue up while it works go into one transaction), and reaches windows
// only through hand-overs to the user-interface thread, waiting for each at
// most one short hand-over. It never waits for that thread, nor for its
// transactions, to store a record: a store that meets another connection's
// transaction waits for it a short while, then the records stay queued and
// are stored after it, while the worker goes on with the notices.
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "data/Sqlite.h"
#include "devicelink/UFrames.h"

class TfrmComm;

class TUDPDataDealwithThread : public QThread {
 public:
  explicit TUDPDataDealwithThread(TfrmComm* comm);
  ~TUDPDataDealwithThread() override;

  // Asks the loop to end; the owner then wakes it (PendingItems, under
  // QueueLock) and joins it.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }

  // One frame of the command channel, by its command byte. Worker thread.
  void DispatchFrame(const TBytes& Frame);
  // Cloud-seat frames: nothing is done with them beyond ending a wait.
  void HandleCloudFrame(int /*Cmd*/, const TBytes& /*Frame*/) {}

  // Handles one datagram of each channel (either may be empty), as one pass
  // of the loop does.
  void HandleDatagrams(const TBytes& text, const TBytes& cloudText);
  // Stores the call records collected so far (worker thread). False when the
  // database was busy with another connection's transaction: they stay queued.
  bool FlushRecords();
  // Called by the thread that waited for this one to end, before it destroys
  // it: what the worker wrote is then seen by that thread.
  void Joined();

 protected:
  void run() override;

 private:
  using TClock = std::chrono::steady_clock;
  // Takes up to a batch of datagrams of each queue and handles them; returns
  // how many were taken. At stop (deadline given) the records are stored
  // without the retry delay, and what is met past the deadline is only
  // counted in left.
  size_t HandleQueued(const TClock::time_point* deadline = nullptr, uint64_t* left = nullptr);
  // At stop: handles what is queued and stores the records within the stop's
  // bound; counts what is left in LeftAtStop.
  void DrainAtStop();
  // The worker's own connection to the file dmRec->Conn has open; opened, and
  // opened again when that connection was opened anew. False when there is none.
  bool StoreConnection();
  // Stores records_; with now false a busy database is tried again only
  // after its retry delay.
  bool StoreRecords(bool now);

  TfrmComm* comm_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> ended_{false};
  sql::Database store_;
  uint64_t storeOpenCount_ = 0;  // dmRec->Conn's OpenCount when store_ was opened
  bool storeBusy_ = false;       // the last store met another connection's transaction
  std::chrono::steady_clock::time_point retryAt_{};

  TBytes FCurrentFrame;
  std::string FCallNumber;
  int32_t FCallKind = 0;
  uint32_t FCallKey = 0;
  TCallRecord FRecord;
  // Call records cut and not yet stored, oldest first.
  std::vector<TCallRecord> records_;
};

#pragma once
// The UDP worker: takes the datagrams queued by TfrmComm, cuts them into
// frames, ends the running wait with its answer and handles every notice. It
// stores call records itself, under the connection's lock (records that queue
// up while it works go into one transaction), and reaches windows only
// through hand-overs to the user-interface thread. It never waits for that
// thread to store a record.
#include <QThread>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "devicelink/UFrames.h"

class TfrmComm;

class TUDPDataDealwithThread : public QThread {
 public:
  explicit TUDPDataDealwithThread(TfrmComm* comm);
  ~TUDPDataDealwithThread() override;

  // Asks the loop to end; the owner then wakes it (PendingItems) and joins it.
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }

  // One frame of the command channel, by its command byte. Worker thread.
  void DispatchFrame(const TBytes& Frame);
  // Cloud-seat frames: nothing is done with them beyond ending a wait.
  void HandleCloudFrame(int /*Cmd*/, const TBytes& /*Frame*/) {}

  // Handles one datagram of each channel (either may be empty), as one pass
  // of the loop does.
  void HandleDatagrams(const TBytes& text, const TBytes& cloudText);
  // Stores the call records collected so far (worker thread).
  void FlushRecords();

 protected:
  void run() override;

 private:
  TfrmComm* comm_;
  std::atomic<bool> terminated_{false};

  TBytes FCurrentFrame;
  std::string FCallNumber;
  int32_t FCallKind = 0;
  uint32_t FCallKey = 0;
  TCallRecord FRecord;
  // Call records cut and not yet stored, oldest first.
  std::vector<TCallRecord> records_;
};

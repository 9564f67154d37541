#pragma once
// The UDP worker: takes the datagrams queued by TfrmComm, cuts them into
// frames, ends the running wait with its answer and handles every notice,
// reaching windows and the database only through hand-overs to the
// user-interface thread.
#include <QThread>

#include <atomic>
#include <cstdint>
#include <string>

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
};

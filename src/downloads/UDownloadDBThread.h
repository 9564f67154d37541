#pragma once
// The record-database synchronisation thread: fetches the device's
// "SqlHistoryDB.db" and "SqlRecordDB.db" by FTP into DataPath, merges the
// current day's records into the history file and re-creates the local
// RecordCall from it, reporting in the progress dialog FormEditUp.
//
// The thread sleeps until Resume() wakes it; each wake-up runs one
// synchronisation (plus the one immediate retry of the first failure since
// the program started) and then it sleeps again. It reaches windows only
// through hand-overs posted to the user-interface thread (the transfer figures
// at most about ten a second), never waiting for it, and the local database
// only through the connection's lock. A stop (Terminate) is honoured in every
// phase: before, during and after a transfer, and before each stage of the
// merge; a stopped synchronisation leaves RecordCall as it was.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "common/UiHandOver.h"
#include "common/Util.h"
#include "downloads/UDownloadTask.h"
#include "downloads/UTransferFigures.h"

class FtpClient;
class QTimer;

class TDownloadDBThread {
 public:
  // Created suspended: the thread waits for the first Resume().
  TDownloadDBThread();
  // Asks the thread to end, aborts a running transfer and waits for it; a
  // hand-over the thread waits for meanwhile gives up.
  ~TDownloadDBThread();
  TDownloadDBThread(const TDownloadDBThread&) = delete;
  TDownloadDBThread& operator=(const TDownloadDBThread&) = delete;

  // Wakes the thread when it is idle; no effect while it works.
  void Resume();
  // True while the thread sleeps (between synchronisations).
  bool Idle() const { return idle_.load(); }
  void Terminate();
  bool Terminated() const { return terminated_.load(); }

  // Device address and FTP account; written by the user-interface thread
  // only while the thread is idle.
  TDownloadTask Task;
  // False when the stored FTP password could not be turned back: the login
  // is then not attempted and fails like a refused connection.
  bool PasswordUsable = true;
  // FTP port of the device (21).
  uint16_t FtpPort = 21;
  // Observer of the calls to the user-interface thread ("status", "step",
  // "finish", "error", "message"), run there after each, in the order the
  // thread posted them; empty by default.
  std::function<void(const char* call, const QString& text)> OnSyncCall;
  // The main window's message box for this thread (title, text, TMsgBoxKind) and
  // its reload of the shown record page after a synchronisation; set by the main
  // window, run on the user-interface thread. Without the first a plain box shows.
  static std::function<void(const QString&, const QString&, int)> ShowMessageHook;
  static std::function<void()> RefreshRecordsHook;

  // Watchdog of the running transfer (user-interface thread): fires this long
  // after the last progress.
  void WatchdogTimer();
  static constexpr int DefaultWatchdogMs = 3000;
  void SetWatchdogPeriod(int ms);  // tests shorten it (user-interface thread)
  int WatchdogPeriod() const { return watchdogMs_.load(); }

 private:
  void Execute();
  // One attempt; true when it is to be repeated at once (the retry).
  bool RunPass();

  bool ConnectFtp();
  void DisconnectFtp();
  void RecreateFtp();
  void Retrieve(const char* name);

  void SetStatus(const QString& text, int percent);
  void ShowMessage(const QString& caption, const QString& text, int kind);

  void FtpWorkBegin(int64_t expected);
  void FtpWork(int64_t done);
  void FtpWorkEnd();
  bool AbortRequested() const;
  void ClearAbortRequest();
  void UserAborted();

  // Throws (a stop, not an error) once the thread is told to end.
  void StopIfTerminated() const;
  // Queues fn to the user-interface thread.
  void Post(std::function<void()> fn);
  void SyncShowMessage();
  void SyncSetStatus();
  void SyncStepTotal();
  void SyncFinish();
  void SyncShowError();
  void SyncShowPercent();
  void SyncShowSpeed();
  void SyncRefreshRecords();
  void StartWatchdog();
  void StopWatchdog();

  std::unique_ptr<FtpClient> Ftp;
  mutable std::mutex ftpLock_;  // the pointer Ftp, for an abort from the watchdog
  QTimer* Timer = nullptr;

  int32_t MsgKind = 0;
  QString MsgCaption;
  QString MsgText;
  QString StatusText;
  int32_t StatusPercent = 0;
  bool ErrorVisible = false;
  // TotalSize, StartTime, Speed, Percent and SpeedText of the running transfer.
  TTransferProgress Progress_;
  int64_t RemoteSize = 0;
  std::atomic<bool> Transferring{false};
  // An abort of the user's was acted on during the running attempt.
  std::atomic<bool> abortActed_{false};

  TUiHandOver ui_;  // stopped before the thread is joined
  std::atomic<int> watchdogMs_{DefaultWatchdogMs};
  std::atomic<bool> watchdogOn_{false};
  std::atomic<int64_t> watchdogKickMs_{0};

  std::atomic<bool> terminated_{false};
  std::atomic<bool> idle_{true};
  std::atomic<bool> finished_{false};
  std::mutex wakeLock_;
  std::condition_variable wakeCond_;
  bool wake_ = false;
  std::thread thread_;
};

extern TDownloadDBThread* DownloadDBThread;

// The work of "同步本地记录" (user-interface thread): reads device row 1 and,
// when it is there, starts the progress dialog and wakes the thread with the
// device's address and FTP account. A missing row or a failed read is reported
// in a box before any dialog opens.
void StartRecordSync();
// Failed synchronisation attempts since the program started; never set back
// by the program (the first one is retried at once, later ones are not).
extern std::atomic<int32_t> SyncRetryCount;

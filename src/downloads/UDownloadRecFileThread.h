#pragma once
// The recording-file download thread: works off RecFileQueue, fetching each
// segment file by FTP from the device its item names into the folder tree
// under RecordsPath, and reports in the progress dialog FormEditUp.
//
// Threads: the work loop and the FTP transfer run on the thread's own
// std::thread; the dialog is touched only through calls run on the
// user-interface thread (blocking ones for the steps of the loop, queued ones
// for the frequent speed and percentage texts). The watchdog `Timer` lives on
// the user-interface thread.
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "downloads/UDownloadTask.h"
#include "downloads/URecFileQueue.h"
#include "platform/FtpClient.h"

class QTimer;

// Failed attempts on the current item (0 again at the end of each item).
extern std::atomic<int32_t> FileFailCount;
// Items given up in the current batch (0 again when the thread goes idle).
extern std::atomic<int32_t> GivenUpFileCount;

// False when the file does not exist; true when it cannot be opened for
// reading and writing or another process holds a lock on it.
bool IsFileLocked(const std::string& path);

class TDownloadRecFileThread : public QObject {
  Q_OBJECT

 public:
  // Created idle; the OS thread starts at the first Resume(). Must be created
  // on the user-interface thread.
  TDownloadRecFileThread(TRecFileQueue& queue, QObject* owner = nullptr);
  // Asks the thread to end, cancels a running transfer, wakes it and joins it.
  ~TDownloadRecFileThread() override;

  // Wakes the thread after items were appended (starts it the first time).
  void Resume();
  // True while the thread waits for work (or has not started).
  bool Suspended() const { return idle_.load(); }

  // FTP port of the devices (21; tests use the fixture's port) and client options.
  void SetFtpPort(uint16_t port) { ftpPort_ = port; }
  void SetFtpOptions(const FtpOptions& o);

  // Refreshes the record list of the main window (SyncRefreshRecords); set by
  // the main window. Runs on the user-interface thread; errors are ignored.
  static std::function<void()> RefreshRecordsHook;

  // Transfer events (on the downloading thread) and the watchdog (UI thread).
  void FtpWorkBegin(int64_t expected);
  void FtpWork(int64_t done);
  void FtpWorkEnd();
  void WatchdogTimer();

  // Watchdog period and the check interval of its timer (tests may shorten nothing; 3000 ms).
  static constexpr int WatchdogMs = 3000;

  // State shown for diagnostics and tests.
  int32_t CurrentNid() const { return CurrentNid_.load(); }
  const TDownloadTask& Task() const { return Task_; }
  QTimer* Timer = nullptr;

 private:
  void Execute();
  bool Pass();  // one pass of the work loop; false when the thread should end
  bool ConnectDevice(int32_t nid);
  void RecreateFtp();
  void EndItem(uint64_t id);
  void AbortBatch(const char* text);

  // Runs fn on the user-interface thread and waits for it (not once ending).
  void Sync(std::function<void()> fn);
  // Queues fn to the user-interface thread.
  void Post(std::function<void()> fn);
  void SyncSetCurrent();
  void SyncStepTotal();
  void SyncFinish();
  void SyncShowError();
  void SyncShowPercent();
  void SyncShowSpeed();
  void SyncRefreshRecords();
  void StartWatchdog();
  void StopWatchdog();

  TRecFileQueue& queue_;
  FtpClient Ftp;
  uint16_t ftpPort_ = 21;
  QObject* ui_ = nullptr;  // context of the calls run on the user-interface thread

  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> idle_{true};
  std::mutex syncMutex_;
  std::condition_variable syncCv_;

  // Work state (downloading thread).
  QString SpeedText, CurrentText, ErrorText;
  int32_t CurrentPercent = 0;
  std::atomic<int32_t> Percent{0};
  int64_t TotalSize = 0;
  double Speed = 0;
  int64_t StartTimeMs = 0;
  int64_t RemoteSize = 0;
  std::atomic<bool> Transferring{false};
  std::atomic<int32_t> CurrentNid_{0};
  TDownloadTask Task_;
  uint64_t failItemId_ = 0;  // the item FileFailCount counts for
  int64_t lastPostMs_ = 0;
  int32_t lastPostedPercent_ = -1;

  // Watchdog (read by the timer on the user-interface thread).
  std::atomic<bool> watchdogOn_{false};
  std::atomic<int64_t> watchdogKickMs_{0};
};

extern TDownloadRecFileThread* DownloadRecFileThread;
extern TRecFileQueue* RecFileQueue;

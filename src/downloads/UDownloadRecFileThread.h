#pragma once
// The recording-file download thread: works off RecFileQueue, fetching each
// segment file by FTP from the device its item names into the folder tree
// under RecordsPath, and reports in the progress dialog FormEditUp.
//
// Threads: the work loop and the FTP transfer run on the thread's own
// std::thread; the dialog is touched only through hand-overs posted to the
// user-interface thread, which run there in the order they were posted (the
// speed and percentage at most about ten a second). The thread never waits for
// the user-interface thread. The watchdog `Timer` lives on the user-interface
// thread.
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "common/UiHandOver.h"
#include "downloads/UDownloadTask.h"
#include "downloads/URecFileQueue.h"
#include "downloads/UTransferFigures.h"
#include "platform/FtpClient.h"

class QTimer;

// Failed attempts on the current item (0 again at the end of each item).
extern std::atomic<int32_t> FileFailCount;
// Items given up in the current batch (0 again when the thread goes idle).
extern std::atomic<int32_t> GivenUpFileCount;

// The error line of a batch that gave up count files: "下载错误文件数：%d".
QString FailedFilesText(int32_t count);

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

  // Wakes the thread for a batch (starts it the first time). A batch of no
  // items is finished at once; a wake-up while the thread works is kept.
  void Resume();
  // True while the thread waits for work (or has not started).
  bool Suspended() const { return idle_.load(); }

  // FTP port of the devices (21; tests use the fixture's port) and client options.
  void SetFtpPort(uint16_t port) { ftpPort_ = port; }
  void SetFtpOptions(const FtpOptions& o);

  // Reads the record page's current page again (SyncRefreshRecords); set by
  // the main window. Runs on the user-interface thread; errors are ignored.
  static std::function<void()> RefreshRecordsHook;

  // Transfer events (on the downloading thread) and the watchdog (UI thread).
  void FtpWorkBegin(int64_t expected);
  void FtpWork(int64_t done);
  void FtpWorkEnd();
  void WatchdogTimer();

  // The watchdog fires this long after the last progress of a transfer.
  static constexpr int DefaultWatchdogMs = 3000;
  // Tests shorten it (user-interface thread).
  void SetWatchdogPeriod(int ms);
  int WatchdogPeriod() const { return watchdogMs_.load(); }

  // State shown for diagnostics and tests.
  int32_t CurrentNid() const { return CurrentNid_.load(); }
  const TDownloadTask& Task() const { return Task_; }
  QTimer* Timer = nullptr;

 private:
  void Execute();
  bool Pass();  // one pass of the work loop; false when the thread should end
  // The parts of a pass.
  bool EndBatchAndWait();
  bool SplitItem(const TRecFileQueue::Item& item, int32_t& nid, std::string& remote, std::string& local);
  bool ConnectFailed(uint64_t id);
  void FetchFile(const std::string& remote, const std::string& local, int& stage, std::string& remoteDir,
                 std::string& localPath);
  std::string FolderOfRecording(const TRecFile& rec);
  void WaitWhileLocked(const std::string& path);
  bool FetchAborted(uint64_t id);
  enum class TAfterFailure { Retry, GiveUp, End };
  TAfterFailure FetchFailed(int stage, const std::string& remote, const std::string& remoteDir,
                            const std::string& localPath);
  bool ConnectDevice(int32_t nid);
  void RecreateFtp();
  void EndItem(uint64_t id);
  void AbortBatch(const char* text);

  // Queues fn to the user-interface thread.
  void Post(std::function<void()> fn) { ui_.Post(std::move(fn)); }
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
  TUiHandOver ui_;  // stopped before the thread is joined

  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> idle_{true};

  // Work state (downloading thread).
  QString CurrentText, ErrorText;
  int32_t CurrentPercent = 0;
  // TotalSize, StartTime, Speed, Percent and SpeedText of the running transfer.
  TTransferProgress Progress_;
  int64_t RemoteSize = 0;
  std::atomic<bool> Transferring{false};
  std::atomic<int32_t> CurrentNid_{0};
  TDownloadTask Task_;
  uint64_t failItemId_ = 0;  // the item FileFailCount counts for
  // The recording (device, channel, start) whose segments are being fetched,
  // and the local folder taken at its first segment.
  std::string recordingKey_, recordingFolder_;

  // Watchdog (read by the timer on the user-interface thread).
  std::atomic<int> watchdogMs_{DefaultWatchdogMs};
  std::atomic<bool> watchdogOn_{false};
  std::atomic<int64_t> watchdogKickMs_{0};
};

extern TDownloadRecFileThread* DownloadRecFileThread;
extern TRecFileQueue* RecFileQueue;

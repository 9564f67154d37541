#include "downloads/UDownloadRecFileThread.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/UIPv4.h"
#include "common/Gbk.h"
#include "common/UtilFile.h"
#include "data/URecdm.h"
#include "downloads/UEditUp.h"
#include "downloads/UTransferFigures.h"
#include "common/URecFileNames.h"

TDownloadRecFileThread* DownloadRecFileThread = nullptr;
TRecFileQueue* RecFileQueue = nullptr;
std::atomic<int32_t> FileFailCount{0};
std::atomic<int32_t> GivenUpFileCount{0};
std::function<void()> TDownloadRecFileThread::RefreshRecordsHook;

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A local file name from a queue item that stays inside its folder.
bool SafeLocalName(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    if (c == '/' || c == '\0') return false;
  }
  return true;
}

QString Text(const char* utf8) { return _(utf8); }

}  // namespace

QString FailedFilesText(int32_t count) {
  // The whole format is translated, then filled (a translation may put the
  // number elsewhere); only the first "%d" is filled, so no text of a
  // catalogue is ever used as a printf format.
  QString text = _("下载错误文件数：%d");
  const qsizetype at = text.indexOf(QLatin1String("%d"));
  if (at >= 0) text.replace(at, 2, QString::number(count));
  return text;
}

bool IsFileLocked(const std::string& path) {
  if (!FileExists(path)) return false;
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return true;
  bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return locked;
}

TDownloadRecFileThread::TDownloadRecFileThread(TRecFileQueue& queue, QObject* owner)
    : QObject(owner), queue_(queue) {
  setObjectName("DownloadRecFileThread");
  Ftp.SetWorkEvents({[this](int64_t e) { FtpWorkBegin(e); }, [this](int64_t d) { FtpWork(d); },
                     [this] { FtpWorkEnd(); }});
  // The watchdog: fires the watchdog period after it was last started and
  // again every period while nobody restarts it. The timer only looks at the
  // time of the last start, so the downloading thread restarts it without a call.
  Timer = new QTimer(this);
  Timer->setObjectName("Timer");
  Timer->setInterval(100);
  connect(Timer, &QTimer::timeout, this, [this] {
    if (!watchdogOn_.load()) return;
    int64_t now = NowMs();
    if (now - watchdogKickMs_.load() >= watchdogMs_.load()) {
      watchdogKickMs_.store(now);
      WatchdogTimer();
    }
  });
  DownloadRecFileThread = this;
}

TDownloadRecFileThread::~TDownloadRecFileThread() {
  terminated_ = true;
  // A hand-over the thread waits for gives up: this thread is about to join it.
  ui_.Stop();
  Ftp.Cancel();
  queue_.Wake();
  if (thread_.joinable()) thread_.join();
  if (DownloadRecFileThread == this) DownloadRecFileThread = nullptr;
}

void TDownloadRecFileThread::SetWatchdogPeriod(int ms) {
  if (ms < 1) ms = 1;
  watchdogMs_.store(ms);
  Timer->setInterval(std::min(100, std::max(1, ms / 4)));
}

void TDownloadRecFileThread::SetFtpOptions(const FtpOptions& o) {
  if (!started_.load()) Ftp.SetOptions(o);  // the client belongs to the thread once it runs
}

void TDownloadRecFileThread::Resume() {
  if (!started_.exchange(true)) {
    idle_ = false;
    thread_ = std::thread([this] { Execute(); });
    return;
  }
  queue_.Wake();
}

// ---------------------------------------------------------------------------
// Calls to the user-interface thread

// Every step is posted: the thread never waits for the dialog, and the
// dialog shows the steps in the order they were posted.
void TDownloadRecFileThread::SyncSetCurrent() {
  QString text = CurrentText;
  int percent = CurrentPercent;
  Post([text, percent] { TFormEditUp::SetCurrent(text, percent); });
}

void TDownloadRecFileThread::SyncStepTotal() {
  Post([] {
    if (FormEditUp) FormEditUp->StepTotal();
  });
}

void TDownloadRecFileThread::SyncFinish() {
  Post([] {
    if (FormEditUp) FormEditUp->Finish();
    else FailedFileCount = 0;
  });
}

void TDownloadRecFileThread::SyncShowError() {
  QString text = ErrorText;
  Post([text] {
    if (FormEditUp) FormEditUp->ShowError(text, true, 1);
  });
}

void TDownloadRecFileThread::SyncShowPercent() {
  const int32_t p = Progress_.Figures().Percent;
  Post([p] {
    if (FormEditUp) FormEditUp->SetCurrentPercent(p);
  });
}

void TDownloadRecFileThread::SyncShowSpeed() {
  QString text = Progress_.Figures().SpeedText;
  Post([text] {
    if (FormEditUp) FormEditUp->SetTimeText(text);
  });
}

void TDownloadRecFileThread::SyncRefreshRecords() {
  Post([] {
    if (RefreshRecordsHook) RefreshRecordsHook();
  });
}

void TDownloadRecFileThread::StartWatchdog() {
  watchdogKickMs_.store(NowMs());
  if (!watchdogOn_.exchange(true)) {
    QTimer* t = Timer;
    Post([t] { t->start(); });
  }
}

void TDownloadRecFileThread::StopWatchdog() {
  if (watchdogOn_.exchange(false)) {
    QTimer* t = Timer;
    Post([t] { t->stop(); });
  }
}

// ---------------------------------------------------------------------------
// Transfer progress

void TDownloadRecFileThread::FtpWorkBegin(int64_t expected) {
  Transferring = true;
  StartWatchdog();
  // A skip request made before the transfer began is dropped. An abort request
  // is not: it was acted on before the transfer was started.
  TFormEditUp::FSkip = false;
  Progress_.Begin(expected > 0 ? expected : RemoteSize, NowMs());
  SyncShowPercent();
}

void TDownloadRecFileThread::FtpWork(int64_t done) {
  try {
    const int64_t now = NowMs();
    watchdogKickMs_.store(now);  // restarts the watchdog
    const bool show = Progress_.Progress(done, now);
    if (TFormEditUp::FAbort.load()) {
      Ftp.Abort();
      queue_.Clear();
      ErrorText = Text("正在中止，请勿关闭...");
      QString text = ErrorText;
      Post([text] {
        if (FormEditUp) FormEditUp->ShowError(text, true, 1);
      });
    }
    // The figures change on every block received; the dialog shows the latest,
    // told at most about ten times a second.
    if (show) {
      SyncShowSpeed();
      SyncShowPercent();
    }
  } catch (...) {
  }
}

void TDownloadRecFileThread::FtpWorkEnd() {
  Post([] {
    if (FormEditUp) FormEditUp->SetTimeText(_("当前录音下载完成"));
  });
  RemoteSize = 0;
  Transferring = false;
  Progress_.End();
  SyncShowPercent();
  StopWatchdog();
}

// User-interface thread. The line it shows is its own: the downloading thread's
// figures are never written here.
void TDownloadRecFileThread::WatchdogTimer() {
  try {
    if (FormEditUp) FormEditUp->SetTimeText(Text("下载速度：0.00 KB/s; 估计剩余时间：??:??:??"));
    if (TFormEditUp::FAbort.load()) {
      if (Transferring.load()) Ftp.Abort();
      if (FormEditUp) FormEditUp->ShowError(Text("正在中止，请勿关闭..."), true, 1);
    }
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// The work loop

void TDownloadRecFileThread::Execute() {
  TFormEditUp::FAbort = false;  // as after every wake-up: a new batch begins
  while (!terminated_.load()) {
    if (!Pass()) break;
  }
  idle_ = true;
}

bool TDownloadRecFileThread::ConnectDevice(int32_t nid) {
  if (nid != CurrentNid_.load()) {
    Ftp.Disconnect();
    // The account in Task belongs to CurrentNid; both are forgotten together.
    CurrentNid_ = 0;
    Task_ = TDownloadTask{};
    std::optional<TDeviceRow> row;
    try {
      if (!dmRec) return false;
      row = dmRec->ReadDevice(nid);
    } catch (...) {
      return false;
    }
    if (!row) return false;  // no such device: never the previous device's account
    std::string password;
    if (!TdmRec::RevealPassword(row->cftp_password, password)) {
      ErrorText = Text("无法读取设备的FTP密码，请在设备页重新输入！");
      SyncShowError();
      return false;
    }
    const std::optional<std::string> address = CheckedIPv4(row->cip_address);
    if (!address) return false;
    Task_.HostIP = std::string_view(*address);
    Task_.FtpUser = std::string_view(row->cftp_user);
    Task_.FtpPassword = std::string_view(password);
  }
  if (!Ftp.Connected()) {
    if (Task_.HostIP.empty()) return false;
    Ftp.SetHost(Task_.HostIP.str(), ftpPort_);
    Ftp.SetCredentials(Task_.FtpUser.str(), Task_.FtpPassword.str());
    try {
      Ftp.Connect();
    } catch (...) {
      return false;
    }
    CurrentNid_ = nid;
  }
  return true;
}

void TDownloadRecFileThread::RecreateFtp() { Ftp.Disconnect(); }

void TDownloadRecFileThread::AbortBatch(const char* text) {
  TFormEditUp::FAbort = false;
  queue_.Clear();
  ErrorText = Text(text);
  SyncShowError();
}

void TDownloadRecFileThread::EndItem(uint64_t id) {
  queue_.RemoveFront(id);
  if (FileFailCount.load() >= 2) ++FailedFileCount;
  FileFailCount = 0;
  failItemId_ = 0;
  if (GivenUpFileCount.load() > 4) {
    ErrorText = Text("FTP存取异常！");
    SyncShowError();
    if (GivenUpFileCount.load() > 100) GivenUpFileCount = 5;
  }
}

bool TDownloadRecFileThread::Pass() {
  TRecFileQueue::Item item;
  // An empty list ends the batch, also one that was started with no items.
  if (!queue_.FrontOrEndBatch(item)) return EndBatchAndWait();
  // The failure count belongs to one item; a different head starts from 0.
  if (item.id != failItemId_) {
    FileFailCount = 0;
    failItemId_ = item.id;
  }
  int32_t nid = 0;
  std::string remote, local;
  if (!SplitItem(item, nid, remote, local)) return true;
  if (!ConnectDevice(nid)) return ConnectFailed(item.id);

  int stage = 0;
  std::string remoteDir, localPath;
  try {
    FetchFile(remote, local, stage, remoteDir, localPath);
    SyncStepTotal();
  } catch (const FtpAborted&) {
    return FetchAborted(item.id);
  } catch (...) {
    switch (FetchFailed(stage, remote, remoteDir, localPath)) {
      case TAfterFailure::Retry: return true;
      case TAfterFailure::End: return false;
      case TAfterFailure::GiveUp: break;
    }
  }
  EndItem(item.id);
  return !terminated_.load();
}

// The list is empty: the batch is over. Reports it, then sleeps until items
// are appended; false when the thread is to end.
bool TDownloadRecFileThread::EndBatchAndWait() {
  if (FailedFileCount.load() != 0) {
    ErrorText = FailedFilesText(FailedFileCount.load());
    SyncShowError();
  }
  // An abort request left over has nothing to act on, and the failure count
  // of the next batch starts from 0.
  TFormEditUp::FAbort = false;
  GivenUpFileCount = 0;
  // The next batch takes the folder setting anew.
  recordingKey_.clear();
  recordingFolder_.clear();
  SyncFinish();
  StopWatchdog();
  SyncRefreshRecords();
  Ftp.Disconnect();
  idle_ = true;
  queue_.WaitForItems([this] { return terminated_.load(); });
  idle_ = false;
  // A click on "中止" after the batch ended (the dialog stays open on an
  // error line) is not meant for the next batch.
  TFormEditUp::FAbort = false;
  return !terminated_.load();
}

// "<device number>,<remote name>,<local name>". An item whose device number is
// not a number is dropped with its step counted (false).
bool TDownloadRecFileThread::SplitItem(const TRecFileQueue::Item& item, int32_t& nid, std::string& remote,
                                       std::string& local) {
  std::string sNid;
  try {
    SplitThree(item.text, ",", sNid, remote, local);
  } catch (...) {
    sNid.clear();
    remote.clear();
    local.clear();
  }
  if (TryTextToInt(sNid, nid)) return true;
  queue_.RemoveFront(item.id);
  SyncStepTotal();
  return false;
}

// The device could not be reached: once more at once, then the item is given up.
bool TDownloadRecFileThread::ConnectFailed(uint64_t id) {
  Ftp.Disconnect();
  if (++FileFailCount < 2) return true;
  ++GivenUpFileCount;
  EndItem(id);
  return true;
}

// Fetches one recording file into its folder, unless it is there already or
// the user asked to abort. stage, remoteDir and localPath tell a failure
// where it happened.
void TDownloadRecFileThread::FetchFile(const std::string& remote, const std::string& local, int& stage,
                                       std::string& remoteDir, std::string& localPath) {
  TRecFile rec;
  if (!ParseRecordFileName(remote, rec)) return;
  StartWatchdog();
  stage = 1;
  remoteDir = RemoteRecordingDir(rec);
  Ftp.ChangeDir(remoteDir);
  stage = 2;
  const std::string folder = FolderOfRecording(rec);
  if (folder.empty() || !SafeLocalName(local)) throw FtpError("unsafe local path");
  ForceDirs(folder);
  localPath = folder + local;
  if (FileExists(localPath)) {
    if (TFormEditUp::FAbort.load()) AbortBatch("用户已中止！");
    return;
  }
  if (TFormEditUp::FAbort.load()) {
    // An abort asked between two files stops before the next one.
    AbortBatch("用户已中止！");
    return;
  }
  CurrentText = Text("正在下载") + QString::fromUtf8(local.c_str());
  CurrentPercent = 0;
  SyncSetCurrent();
  RemoteSize = Ftp.Size(remote);
  stage = 3;
  Ftp.Retrieve(remote, localPath, RemoteSize);
  stage = 4;
  if (TFormEditUp::FAbort.load()) AbortBatch("用户已中止！");
  TFormEditUp::FSkip = false;
  WaitWhileLocked(localPath);
}

// The folder is taken at the first segment of a recording that the thread
// meets; its later segments follow it there, also when the recordings folder
// setting changes meanwhile, so that a recording is never split.
std::string TDownloadRecFileThread::FolderOfRecording(const TRecFile& rec) {
  // Channel and StartTime hold no '_' (the name is split at it).
  std::string key = std::to_string(CurrentNid_.load()) + "_" + rec.Channel + "_" + rec.StartTime;
  if (key != recordingKey_) {
    recordingKey_ = std::move(key);
    recordingFolder_ = RecordingFolder(Task_.HostIP.str(), rec);
  }
  return recordingFolder_;
}

// Another program may still hold the fresh file; waits for it at most 10 s.
void TDownloadRecFileThread::WaitWhileLocked(const std::string& path) {
  uint32_t first = TickCount();
  while (IsFileLocked(path)) {
    uint32_t now = TickCount();
    uint32_t diff = now >= first ? now - first : first - now;
    if (diff > 10000 || terminated_.load()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The user's abort (or the program ending) stopped the transfer: not a failed file.
bool TDownloadRecFileThread::FetchAborted(uint64_t id) {
  RecreateFtp();
  if (terminated_.load()) return false;
  AbortBatch("用户已中止！");
  FileFailCount = 0;
  EndItem(id);
  return true;
}

// A failed fetch: tried again at once the first time, given up the second.
TDownloadRecFileThread::TAfterFailure TDownloadRecFileThread::FetchFailed(int stage, const std::string& remote, const std::string& remoteDir,
                                         const std::string& localPath) {
  RecreateFtp();
  // The transfer writes to a temporary name; only that one is removed, by
  // its exact path. A complete file under the final name is never touched.
  if (!localPath.empty()) ::unlink(FtpClient::TempPathFor(localPath).c_str());
  if (terminated_.load()) return TAfterFailure::End;
  if (++FileFailCount < 2) return TAfterFailure::Retry;
  ++GivenUpFileCount;
  WriteLog(gbk::FromUtf8("FTP下载失败, iDebug=") + std::to_string(stage) + ", sOrgFileName=" + remote +
           ", ftppath=" + remoteDir);
  return TAfterFailure::GiveUp;
}

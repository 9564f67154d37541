#include "downloads/UDownloadDBThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "common/UGlobals.h"
#include "common/UIPv4.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "downloads/UEditUp.h"
#include "downloads/URecDownloadDm.h"
#include "downloads/UTransferFigures.h"
#include "platform/FtpClient.h"

std::function<void(const QString&, const QString&, int)> TDownloadDBThread::ShowMessageHook;
std::function<void()> TDownloadDBThread::RefreshRecordsHook;
TDownloadDBThread* DownloadDBThread = nullptr;
std::atomic<int32_t> SyncRetryCount{0};

namespace {
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
// Thrown between the stages once the thread is told to end.
struct TSyncStopped {};
int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

void TDownloadDBThread::SetWatchdogPeriod(int ms) {
  if (ms < 1) ms = 1;
  watchdogMs_.store(ms);
  Timer->setInterval(std::min(100, std::max(1, ms / 4)));
}

TDownloadDBThread::TDownloadDBThread() {
  RecreateFtp();
  // The watchdog fires the watchdog period after the last progress of a
  // transfer. The timer only looks at the time of the last progress, so the
  // downloading thread restarts it without a call.
  Timer = new QTimer();
  Timer->setInterval(100);
  QObject::connect(Timer, &QTimer::timeout, [this] {
    if (!watchdogOn_.load()) return;
    const int64_t now = SteadyMs();
    if (now - watchdogKickMs_.load() >= watchdogMs_.load()) {
      watchdogKickMs_.store(now);
      WatchdogTimer();
    }
  });
  thread_ = std::thread([this] { Execute(); });
}

TDownloadDBThread::~TDownloadDBThread() {
  Terminate();
  // A hand-over the thread waits for gives up: this thread now waits for it.
  ui_.Stop();
  thread_.join();
  delete Timer;
  {
    std::lock_guard<std::mutex> g(ftpLock_);
    Ftp.reset();
  }
  if (DownloadDBThread == this) DownloadDBThread = nullptr;
}

// Only an idle thread accepts a wake-up. Clearing idle_ at once makes a second call ineffective
// even before the thread has woken.
void TDownloadDBThread::Resume() {
  std::lock_guard<std::mutex> g(wakeLock_);
  if (!idle_.load()) return;
  wake_ = true;
  idle_.store(false);
  wakeCond_.notify_one();
}

void TDownloadDBThread::Terminate() {
  terminated_.store(true);
  {
    // Not only the running transfer: a connect, a reply or a transfer that
    // has not begun yet ends as well, and no later one starts.
    std::lock_guard<std::mutex> g(ftpLock_);
    if (Ftp) Ftp->Cancel();
  }
  std::lock_guard<std::mutex> g(wakeLock_);
  wakeCond_.notify_one();
}

void TDownloadDBThread::Execute() {
  for (;;) {
    {
      std::unique_lock<std::mutex> g(wakeLock_);
      // A Resume may have come in after the end of the last work; wake_ is then set, and the
      // thread must not be reported idle again.
      idle_.store(!wake_);
      wakeCond_.wait(g, [this] { return wake_ || terminated_.load(); });
      if (terminated_.load()) break;
      wake_ = false;
      idle_.store(false);
    }
    // A request left from earlier work has nothing to act on in this
    // synchronisation; one made from now on is honoured, also between the files.
    ClearAbortRequest();
    while (RunPass() && !terminated_.load()) {
    }
    {
      std::lock_guard<std::mutex> g(wakeLock_);
      // Idle is reported as soon as the work ends, unless a wake-up is already pending.
      if (!wake_) idle_.store(true);
    }
  }
  // This comes last, as the destructor stops serving calls once it sees the flag.
  finished_.store(true);
}

void TDownloadDBThread::StopIfTerminated() const {
  if (terminated_.load()) throw TSyncStopped{};
}

bool TDownloadDBThread::RunPass() {
  abortActed_.store(false);
  if (terminated_.load()) return false;
  if (!ConnectFtp()) {
    if (terminated_.load()) return false;
    MsgKind = mbkInfo;
    MsgText = _("无法连接设备FTP！ ");
    MsgCaption = _("提示");
    ErrorVisible = true;
    SyncShowMessage();
    SyncShowError();
    SyncFinish();
    return false;
  }

  DBSyncRunning.store(true);
  dmRecDownload->Disconnect();
  // The device's two record files, fetched alike (stages 0 and 1), then the merge (stage 2).
  struct TFetch {
    const char* name;
    const char* status;
    const char* statusAfterSize;  // shown once the size is known; null: none
  };
  static constexpr TFetch fetches[] = {
      {HistoryDbName, "正在下载历史录音记录...", "正在下载历史录音记录...2"},
      {TodayDbName, "正在下载今日录音记录...", nullptr},
  };
  int stage = 0;
  bool retry = false;
  const std::string historyPath = DataPath + HistoryDbName;
  const std::string todayPath = DataPath + TodayDbName;
  try {
    bool aborted = false;
    for (const TFetch& f : fetches) {
      StopIfTerminated();
      SetStatus(U(f.status), 100);
      RemoteSize = Ftp->Size(f.name);
      StopIfTerminated();
      if (f.statusAfterSize) SetStatus(U(f.statusAfterSize), 100);
      Retrieve(f.name);
      StopIfTerminated();
      SyncStepTotal();
      if (AbortRequested()) {
        UserAborted();
        aborted = true;
        break;
      }
      ++stage;
    }
    if (!aborted) {
      StopIfTerminated();
      SetStatus(U("正在优化录音记录..."), 100);
      dmRecDownload->Disconnect();
      dmRecDownload->ConnRecDDatabase = historyPath;
      dmRecDownload->Connect();
      dmRecDownload->ConnRecD.Exec("PRAGMA synchronous = OFF");
      StopIfTerminated();
      dmRecDownload->MergeTodayRecords(todayPath);
      // Told to end during the merge: RecordCall stays as it was.
      StopIfTerminated();
      RebuildRecordCall(dmRec->Conn, historyPath);
      StopIfTerminated();

      SyncStepTotal();
      SyncFinish();
      ShowMessage(_("提示"), _("通话记录同步完成！"), mbkSuccess);
      StopWatchdog();
      SyncRefreshRecords();
    }
  } catch (const TSyncStopped&) {
    // The program ends: nothing more is shown, nothing retried.
  } catch (const std::exception& e) {
    if (terminated_.load()) {
      // The transfer or step was ended by the stop.
    } else if (abortActed_.load()) {
      // The user's abort ended the transfer: not a failure, not retried.
      UserAborted();
    } else {
      WriteLog(std::string("Record synchronisation failed at stage ") + std::to_string(stage) + ": " + e.what());
      int failures = ++SyncRetryCount;
      RecreateFtp();
      if (failures < 2) {
        retry = true;
      } else {
        MsgText = stage < 2 ? _("无法同步本地通话记录，获取数据失败！！") : _("无法同步本地通话记录, 优化失败！！");
        MsgKind = mbkInfo;
        ErrorVisible = true;
        SyncShowError();
        SyncFinish();
      }
    }
  }
  StopWatchdog();
  DBSyncRunning.store(false);
  DisconnectFtp();
  return retry;
}

bool TDownloadDBThread::ConnectFtp() {
  std::lock_guard<std::mutex> g(ftpLock_);
  if (Ftp->Connected()) return true;
  if (!PasswordUsable) return false;
  const std::optional<std::string> host = CheckedIPv4(Task.HostIP.str());  // cip_address as stored
  if (!host) return false;
  try {
    Ftp->SetHost(*host, FtpPort);
    Ftp->SetCredentials(Task.FtpUser.str(), Task.FtpPassword.str());
    Ftp->Connect();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TDownloadDBThread::DisconnectFtp() {
  std::lock_guard<std::mutex> g(ftpLock_);
  try {
    if (Ftp && Ftp->Connected()) Ftp->Disconnect();
  } catch (...) {
  }
}

void TDownloadDBThread::RecreateFtp() {
  auto fresh = std::make_unique<FtpClient>();
  FtpWorkEvents ev;
  ev.begin = [this](int64_t expected) { FtpWorkBegin(expected); };
  ev.work = [this](int64_t done) { FtpWork(done); };
  ev.end = [this] { FtpWorkEnd(); };
  fresh->SetWorkEvents(std::move(ev));
  std::unique_ptr<FtpClient> old;
  {
    std::lock_guard<std::mutex> g(ftpLock_);
    old = std::move(Ftp);
    Ftp = std::move(fresh);
    if (terminated_.load()) Ftp->Cancel();
  }
}

// Into DataPath under the same name. The client writes a temporary file and
// replaces the previous copy only with a complete one (of the announced size).
void TDownloadDBThread::Retrieve(const char* name) {
  Ftp->Retrieve(name, DataPath + name, RemoteSize >= 0 ? RemoteSize : -1);
}

void TDownloadDBThread::SetStatus(const QString& text, int percent) {
  StatusText = text;
  StatusPercent = percent;
  SyncSetStatus();
}

void TDownloadDBThread::ShowMessage(const QString& caption, const QString& text, int kind) {
  MsgCaption = caption;
  MsgText = text;
  MsgKind = kind;
  SyncShowMessage();
}

// --- transfer progress (downloading thread) -------------------------------

void TDownloadDBThread::FtpWorkBegin(int64_t expected) {
  Transferring.store(true);
  StartWatchdog();
  Progress_.Begin(expected > 0 ? expected : RemoteSize, SteadyMs());
  SyncShowPercent();
}

void TDownloadDBThread::FtpWork(int64_t done) {
  try {
    const int64_t now = SteadyMs();
    watchdogKickMs_.store(now);  // restarts the watchdog
    const bool show = Progress_.Progress(done, now);
    // The figures change on every block received; the dialog shows the
    // latest, told at most about ten times a second, and the transfer never
    // waits for it.
    if (show) SyncShowSpeed();
    if (TFormEditUp::FAbort.load()) {
      // Acted on here: the flag is cleared and the transfer ends with an abort.
      abortActed_.store(true);
      ClearAbortRequest();
      {
        std::lock_guard<std::mutex> g(ftpLock_);
        if (Ftp) Ftp->Abort();
      }
      MsgText = _("正在中止，请勿关闭...");
      MsgKind = mbkInfo;
      ErrorVisible = true;
      SyncShowError();
    }
    if (show) SyncShowPercent();
    watchdogKickMs_.store(SteadyMs());
  } catch (...) {
    // An error here ends the retrieve with an error.
    std::lock_guard<std::mutex> g(ftpLock_);
    if (Ftp) Ftp->Abort();
  }
}

void TDownloadDBThread::FtpWorkEnd() {
  Post([] {
    if (FormEditUp) FormEditUp->SetTimeText(U("当前录音下载完成"));
  });
  RemoteSize = 0;
  Transferring.store(false);
  Progress_.End();
  SyncShowPercent();
  StopWatchdog();
}

// User-interface thread, the watchdog period after the last progress of a
// transfer. The line it shows is its own: the figures are never written here.
void TDownloadDBThread::WatchdogTimer() {
  // A timeout can still arrive after the transfer has ended.
  if (!Transferring.load()) return;
  try {
    if (FormEditUp) FormEditUp->SetTimeText(U("下载速度：0.00 KB/s; 估计剩余时间：??:??:??"));
    // While no data arrives FtpWork is not called, so a request during a stall is acted on here.
    if (TFormEditUp::FAbort.load()) {
      abortActed_.store(true);
      TFormEditUp::FAbort.store(false);
      {
        std::lock_guard<std::mutex> g(ftpLock_);
        if (Ftp) Ftp->Abort();
      }
      if (FormEditUp) FormEditUp->ShowError(_("正在中止，请勿关闭..."), true, mbkInfo);
    }
  } catch (...) {
  }
}

bool TDownloadDBThread::AbortRequested() const {
  // The request itself may already be cleared by whoever acted on it, hence the second flag.
  return abortActed_.load() || (TFormEditUp::FAbort.load());
}

void TDownloadDBThread::ClearAbortRequest() {
  TFormEditUp::FAbort.store(false);
}

void TDownloadDBThread::UserAborted() {
  ClearAbortRequest();
  // Cleared once reported, so that the abort does not count for later work.
  abortActed_.store(false);
  MsgText = _("用户已中止！");
  ErrorVisible = true;
  MsgKind = mbkInfo;
  SyncShowError();
  SyncFinish();
}

// --- calls to the user-interface thread -----------------------------------

void TDownloadDBThread::Post(std::function<void()> fn) {
  if (terminated_.load()) return;
  ui_.Post(std::move(fn));
}

// The steps are posted with the values they show: the thread never waits for
// the user-interface thread, and the steps run there in the order posted.
void TDownloadDBThread::SyncShowMessage() {
  Post([this, caption = MsgCaption, text = MsgText, kind = MsgKind] {
    // After the dialog's own close once the batch finished, as if the thread had
    // waited for it.
    TFormEditUp::RunAfterFinishClose([this, caption, text, kind] {
      if (ShowMessageHook)
        ShowMessageHook(caption, text, kind);
      else
        ShowMsgBox(caption, text, kind);
      if (OnSyncCall) OnSyncCall("message", text);
    });
  });
}

void TDownloadDBThread::SyncSetStatus() {
  Post([this, text = StatusText, percent = StatusPercent] {
    TFormEditUp::SetCurrent(text, percent);
    if (OnSyncCall) OnSyncCall("status", text);
  });
}

void TDownloadDBThread::SyncStepTotal() {
  Post([this] {
    if (FormEditUp) FormEditUp->StepTotal();
    if (OnSyncCall) OnSyncCall("step", QString());
  });
}

void TDownloadDBThread::SyncFinish() {
  Post([this] {
    if (FormEditUp) FormEditUp->Finish();
    if (OnSyncCall) OnSyncCall("finish", QString());
  });
}

void TDownloadDBThread::SyncShowError() {
  Post([this, text = MsgText, visible = ErrorVisible, kind = MsgKind] {
    if (FormEditUp) FormEditUp->ShowError(text, visible, kind);
    if (OnSyncCall) OnSyncCall("error", text);
  });
}

void TDownloadDBThread::SyncShowPercent() {
  const int32_t p = Progress_.Figures().Percent;
  Post([p] {
    if (FormEditUp) FormEditUp->SetCurrentPercent(p);
  });
}

void TDownloadDBThread::SyncShowSpeed() {
  QString text = Progress_.Figures().SpeedText;
  Post([text] {
    if (FormEditUp) FormEditUp->SetTimeText(text);
  });
}

void TDownloadDBThread::SyncRefreshRecords() {
  Post([] {
    if (RefreshRecordsHook) RefreshRecordsHook();
  });
}

void TDownloadDBThread::StartWatchdog() {
  watchdogKickMs_.store(SteadyMs());
  if (!watchdogOn_.exchange(true)) {
    QTimer* t = Timer;
    Post([t] { t->start(); });
  }
}

void TDownloadDBThread::StopWatchdog() {
  if (watchdogOn_.exchange(false)) {
    QTimer* t = Timer;
    Post([t] { t->stop(); });
  }
}

void StartRecordSync() {
  const QString title = QString::fromUtf8("异常");
  // The device row is read before the dialog opens, so that a missing row
  // leaves no dialog that cannot be closed.
  std::optional<TDeviceRow> row;
  try {
    // Thrown only to share the message for a failed read.
    if (!dmRec) throw std::runtime_error("no database");
    row = dmRec->ReadDevice(1);
  } catch (const std::exception&) {
    ShowMsgBox(title, _("查询设备信息失败！请确认设备信息是否正确！"), mbkError);
    return;
  }
  if (!row) {
    ShowMsgBox(title, _("未查找到设备，请确认设备信息是否正确！"), mbkError);
    return;
  }

  TFormEditUp::Start(_("正在同步本地通话记录..."), QString(), 3);
  if (!DownloadDBThread) DownloadDBThread = new TDownloadDBThread();
  // A synchronisation that runs keeps its account; waking it has no effect.
  if (!DownloadDBThread->Idle()) return;
  std::string password;
  // If the stored password cannot be revealed, an empty one is passed on and ConnectFtp refuses to
  // connect, so the user sees the connection message.
  bool usable = TdmRec::RevealPassword(row->cftp_password, password);
  // The task is written without a lock, which works only because the thread is idle. Resume must
  // stay last, as the thread reads these fields once it is awake.
  DownloadDBThread->Task.HostIP = std::string_view(row->cip_address);
  DownloadDBThread->Task.FtpUser = std::string_view(row->cftp_user);
  DownloadDBThread->Task.FtpPassword = std::string_view(usable ? password : std::string());
  DownloadDBThread->PasswordUsable = usable;
  DownloadDBThread->Resume();
}

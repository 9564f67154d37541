#include "downloads/UDownloadDBThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <cmath>

#include "common/UGlobals.h"
#include "common/UIPv4.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "downloads/UEditUp.h"
#include "downloads/URecDownloadDm.h"
#include "downloads/UTransferFigures.h"
#include "mainwindow/UMainFrm.h"
#include "platform/FtpClient.h"

TDownloadDBThread* DownloadDBThread = nullptr;
std::atomic<int32_t> SyncRetryCount{0};

namespace {
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
constexpr int kWatchdogMs = 3000;
}  // namespace

TDownloadDBThread::TDownloadDBThread() {
  RecreateFtp();
  Timer = new QTimer();
  Timer->setInterval(kWatchdogMs);
  QObject::connect(Timer, &QTimer::timeout, [this] { WatchdogTimer(); });
  thread_ = std::thread([this] { Execute(); });
}

TDownloadDBThread::~TDownloadDBThread() {
  Terminate();
  // The thread may be waiting for a call to this thread; serve those until it ends.
  while (!finished_.load()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  thread_.join();
  delete Timer;
  {
    std::lock_guard<std::mutex> g(ftpLock_);
    Ftp.reset();
  }
  if (DownloadDBThread == this) DownloadDBThread = nullptr;
}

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
    std::lock_guard<std::mutex> g(ftpLock_);
    if (Ftp) Ftp->Abort();
  }
  std::lock_guard<std::mutex> g(wakeLock_);
  wakeCond_.notify_one();
}

void TDownloadDBThread::Execute() {
  for (;;) {
    {
      std::unique_lock<std::mutex> g(wakeLock_);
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
      if (!wake_) idle_.store(true);
    }
  }
  finished_.store(true);
}

bool TDownloadDBThread::RunPass() {
  abortActed_.store(false);
  if (!ConnectFtp()) {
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
  int stage = 0;
  bool retry = false;
  const std::string historyPath = DataPath + HistoryDbName;
  const std::string todayPath = DataPath + TodayDbName;
  try {
    SetStatus(U("正在下载历史录音记录..."), 100);
    RemoteSize = Ftp->Size(HistoryDbName);
    SetStatus(U("正在下载历史录音记录...2"), 100);
    Retrieve(HistoryDbName);
    SyncStepTotal();

    if (AbortRequested()) {
      UserAborted();
    } else {
      stage = 1;
      SetStatus(U("正在下载今日录音记录..."), 100);
      RemoteSize = Ftp->Size(TodayDbName);
      Retrieve(TodayDbName);
      SyncStepTotal();

      if (AbortRequested()) {
        UserAborted();
      } else {
        stage = 2;
        SetStatus(U("正在优化录音记录..."), 100);
        dmRecDownload->Disconnect();
        dmRecDownload->ConnRecDDatabase = historyPath;
        dmRecDownload->Connect();
        dmRecDownload->ConnRecD.Exec("PRAGMA synchronous = OFF");
        dmRecDownload->MergeTodayRecords(todayPath);
        RebuildRecordCall(dmRec->Conn, historyPath);

        SyncStepTotal();
        SyncFinish();
        ShowMessage(_("提示"), _("通话记录同步完成！"), mbkSuccess);
        StopWatchdog();
        SyncRefreshRecords();
      }
    }
  } catch (const std::exception& e) {
    if (abortActed_.load()) {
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
    if (terminated_.load()) Ftp->Abort();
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
  StartTime = NowLocal();
  TotalSize = expected > 0 ? expected : RemoteSize;
  Speed = 0;
  Percent = 0;
  SyncShowPercent();
}

void TDownloadDBThread::FtpWork(int64_t done) {
  try {
    StopWatchdog();
    double elapsedDays = NowLocal() - StartTime;
    double ms = std::round(std::fmod(elapsedDays, 1.0) * 86400000.0);
    double seconds = TransferSeconds(static_cast<int64_t>(ms));
    if (seconds > 0) Speed = static_cast<double>(done) / 1024.0 / seconds;
    QString remaining;
    if (Speed > 0) {
      uint16_t left = static_cast<uint16_t>(
          static_cast<int64_t>(static_cast<double>(TotalSize - done) / 1024.0 / Speed));
      remaining = U("估计剩余时间：") + TransferTimeLeftText(left);
    }
    SpeedText = U("下载速度：") + TransferSpeedText(Speed) + "; " + remaining;
    SyncShowSpeed();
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
    Percent = TransferPercent(done, TotalSize);
    SyncShowPercent();
    StartWatchdog();
  } catch (...) {
    // An error here ends the retrieve with an error.
    std::lock_guard<std::mutex> g(ftpLock_);
    if (Ftp) Ftp->Abort();
  }
}

void TDownloadDBThread::FtpWorkEnd() {
  Synchronize([] {
    if (FormEditUp) FormEditUp->SetTimeText(U("当前录音下载完成"));
  });
  RemoteSize = 0;
  Transferring.store(false);
  Percent = 100;
  SyncShowPercent();
  Speed = 0;
  StopWatchdog();
}

// User-interface thread, 3000 ms after the last progress of a transfer.
void TDownloadDBThread::WatchdogTimer() {
  if (!Transferring.load()) return;
  try {
    if (FormEditUp) FormEditUp->SetTimeText(U("下载速度：0.00 KB/s; 估计剩余时间：??:??:??"));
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
  return abortActed_.load() || (TFormEditUp::FAbort.load());
}

void TDownloadDBThread::ClearAbortRequest() {
  TFormEditUp::FAbort.store(false);
}

void TDownloadDBThread::UserAborted() {
  ClearAbortRequest();
  abortActed_.store(false);
  MsgText = _("用户已中止！");
  ErrorVisible = true;
  MsgKind = mbkInfo;
  SyncShowError();
  SyncFinish();
}

// --- calls to the user-interface thread -----------------------------------

void TDownloadDBThread::Synchronize(const std::function<void()>& fn) {
  if (terminated_.load()) return;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  auto guarded = [this, &fn] {
    if (terminated_.load()) return;
    try {
      fn();
    } catch (...) {
    }
  };
  if (QThread::currentThread() == app->thread())
    guarded();
  else
    QMetaObject::invokeMethod(app, guarded, Qt::BlockingQueuedConnection);
}

void TDownloadDBThread::SyncShowMessage() {
  Synchronize([this] {
    if (frmMain)
      frmMain->ShowThreadMessage(MsgCaption, MsgText, MsgKind);
    else
      ShowMsgBox(MsgCaption, MsgText, MsgKind);
    if (OnSyncCall) OnSyncCall("message", MsgText);
  });
}

void TDownloadDBThread::SyncSetStatus() {
  Synchronize([this] {
    TFormEditUp::SetCurrent(StatusText, StatusPercent);
    if (OnSyncCall) OnSyncCall("status", StatusText);
  });
}

void TDownloadDBThread::SyncStepTotal() {
  Synchronize([this] {
    if (FormEditUp) FormEditUp->StepTotal();
    if (OnSyncCall) OnSyncCall("step", QString());
  });
}

void TDownloadDBThread::SyncFinish() {
  Synchronize([this] {
    if (FormEditUp) FormEditUp->Finish();
    if (OnSyncCall) OnSyncCall("finish", QString());
  });
}

void TDownloadDBThread::SyncShowError() {
  Synchronize([this] {
    if (FormEditUp) FormEditUp->ShowError(MsgText, ErrorVisible, MsgKind);
    if (OnSyncCall) OnSyncCall("error", MsgText);
  });
}

void TDownloadDBThread::SyncShowPercent() {
  Synchronize([this] {
    if (FormEditUp) FormEditUp->SetCurrentPercent(Percent);
  });
}

void TDownloadDBThread::SyncShowSpeed() {
  Synchronize([this] {
    if (FormEditUp) FormEditUp->SetTimeText(SpeedText);
  });
}

void TDownloadDBThread::SyncRefreshRecords() {
  Synchronize([] {
    if (frmMain) frmMain->RefreshRecordsAfterSync();
  });
}

void TDownloadDBThread::StartWatchdog() {
  QMetaObject::invokeMethod(Timer, [t = Timer] { t->start(); }, Qt::QueuedConnection);
}

void TDownloadDBThread::StopWatchdog() {
  QMetaObject::invokeMethod(Timer, [t = Timer] { t->stop(); }, Qt::QueuedConnection);
}

void StartRecordSync() {
  const QString title = QString::fromUtf8("异常");
  // The device row is read before the dialog opens, so that a missing row
  // leaves no dialog that cannot be closed.
  std::optional<TDeviceRow> row;
  try {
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
  bool usable = TdmRec::RevealPassword(row->cftp_password, password);
  DownloadDBThread->Task.HostIP = std::string_view(row->cip_address);
  DownloadDBThread->Task.FtpUser = std::string_view(row->cftp_user);
  DownloadDBThread->Task.FtpPassword = std::string_view(usable ? password : std::string());
  DownloadDBThread->PasswordUsable = usable;
  DownloadDBThread->Resume();
}

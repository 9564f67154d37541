/*
 * Copies the program's globals on construction and writes them back on destruction, so a test can
 * change them freely. For the global objects only the pointers are copied, not what they point to.
 * The destructor first frees the guard's own window and database and the dialogs the test left,
 * then restores; whatever the freed objects change in the saved globals on their way out is thus
 * overwritten. The Make methods own what they create through ownMain_ and ownDb_.
 */
#include "support/GlobalStateGuard.h"

#include <mutex>

#include "customers/UCallHint.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/UFrames.h"
#include "downloads/UDownloadDBThread.h"
#include "downloads/UDownloadRecFileThread.h"
#include "downloads/UEditUp.h"
#include "downloads/URecDownloadDm.h"
#include "records/UFrmPlayer.h"
#include "mainwindow/UMainFrm.h"
#include "monitor/UStateSynFrm.h"

GlobalStateGuard::GlobalStateGuard() {
  appPath_ = AppPath;
  dataPath_ = DataPath;
  recordsPath_ = RecordsPath;
  {
    // Each lock is held just for its own copy, so the guard never holds ParasLock and
    // StateSyncLock together.
    std::lock_guard g(ParasLock);
    paras_ = Paras;
  }
  popupIn_ = PopupIn;
  popupOut_ = PopupOut;
  frmMain_ = frmMain;
  dmRec_ = dmRec;
  dmRecDownload_ = dmRecDownload;
  frmComm_ = frmComm;
  dbThread_ = DownloadDBThread;
  recThread_ = DownloadRecFileThread;
  recQueue_ = RecFileQueue;
  formEditUp_ = FormEditUp;
  callHint_ = frmCallHint;
  player_ = frmPlayer;
  fileFail_ = FileFailCount.load();
  givenUp_ = GivenUpFileCount.load();
  failedFiles_ = FailedFileCount.load();
  syncRetry_ = SyncRetryCount.load();
  missedBeats_ = MissedBeats.load();
  dbSyncRunning_ = DBSyncRunning.load();
  abort_ = TFormEditUp::FAbort.load();
  skip_ = TFormEditUp::FSkip.load();
  seqNo_ = SeqNo;
  lineParamTimeoutMs_ = LineParamTimeoutMs;
  hooks_ = NoticeHooks;
  listenEngines_ = ListenEngineFactory;
  loadLineParams_ = LoadLineParamsHook;
  // The line table is copied whole, on the heap, which keeps the guard object itself small.
  lineTable_ = std::make_unique<std::array<TLineParam, LineTableSize>>(LineTable);
  {
    std::lock_guard g(StateSyncLock);
    stateSync_ = StateSync;
  }
}

GlobalStateGuard::~GlobalStateGuard() {
  FreeMainWindow();
  // The dialogs the program makes on demand, left by the test.
  if (FormEditUp != formEditUp_) delete FormEditUp;
  FormEditUp = formEditUp_;
  if (frmCallHint != callHint_) delete frmCallHint;
  frmCallHint = callHint_;
  if (frmPlayer != player_) delete frmPlayer;
  frmPlayer = player_;
  FreeRecordDb();

  AppPath = appPath_;
  DataPath = dataPath_;
  RecordsPath = recordsPath_;
  {
    std::lock_guard g(ParasLock);
    Paras = paras_;
  }
  PopupIn = popupIn_;
  PopupOut = popupOut_;
  frmMain = frmMain_;
  dmRec = dmRec_;
  dmRecDownload = dmRecDownload_;
  frmComm = frmComm_;
  DownloadDBThread = dbThread_;
  DownloadRecFileThread = recThread_;
  RecFileQueue = recQueue_;
  FileFailCount = fileFail_;
  GivenUpFileCount = givenUp_;
  FailedFileCount = failedFiles_;
  SyncRetryCount = syncRetry_;
  MissedBeats = missedBeats_;
  DBSyncRunning = dbSyncRunning_;
  TFormEditUp::FAbort = abort_;
  TFormEditUp::FSkip = skip_;
  SeqNo = seqNo_;
  LineParamTimeoutMs = lineParamTimeoutMs_;
  NoticeHooks = hooks_;
  ListenEngineFactory = listenEngines_;
  LoadLineParamsHook = loadLineParams_;
  LineTable = *lineTable_;
  {
    std::lock_guard g(StateSyncLock);
    StateSync = stateSync_;
  }
}

TfrmMain* GlobalStateGuard::MakeMainWindow() {
  // The old window goes first: assigning straight to ownMain_ would build the new one while the
  // old still existed.
  FreeMainWindow();
  ownMain_ = std::make_unique<TfrmMain>();
  frmMain = ownMain_.get();
  return frmMain;
}

TdmRec* GlobalStateGuard::MakeRecordDb(bool open) {
  FreeRecordDb();
  ownDb_ = std::make_unique<TdmRec>();
  dmRec = ownDb_.get();
  // dbOpened_ is false both when no opening was asked for and when it failed; dmRec is set and
  // returned in either case.
  dbOpened_ = open && dmRec->OpenDatabase();
  return dmRec;
}

void GlobalStateGuard::FreeMainWindow() {
  if (!ownMain_) return;
  // The global is turned away before the window is destroyed, so it never points at a freed
  // object. If the test has put another window there, that one is left in place until the
  // destructor.
  if (frmMain == ownMain_.get()) frmMain = frmMain_;
  ownMain_.reset();
}

void GlobalStateGuard::FreeRecordDb() {
  if (!ownDb_) return;
  if (dmRec == ownDb_.get()) dmRec = dmRec_;
  ownDb_.reset();
  dbOpened_ = false;
}

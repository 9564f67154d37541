#pragma once
// Holds the process-wide state of the program for one test: on construction it
// takes a copy of the folder globals, Paras, the pop-up options, the global
// objects (frmMain, dmRec, dmRecDownload, frmComm, the download threads and
// their queue, the progress dialog, the pop-up, the player), the counters and
// flags of the link and the download threads, the notice hooks, the
// monitoring pages' engine maker and line loader, and the line table; on destruction it frees what it made and what the test left behind
// of the dialogs the program makes on demand, and puts everything back.
//
//   class MyTest : public ::testing::Test {
//     GlobalStateGuard globals_;            // first member: restored last
//     void SetUp() override { globals_.MakeMainWindow(); ... globals_.OpenRecordDb(); }
//   };
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/UGlobals.h"
#include "devicelink/ULineTable.h"
#include "devicelink/UNotices.h"
#include "devicelink/UStateSync.h"
#include "monitor/UListenEngine.h"

class TfrmMain;
class TdmRec;
class TdmRecDownload;
class TfrmComm;
class TDownloadDBThread;
class TDownloadRecFileThread;
class TRecFileQueue;
class TFormEditUp;
class TfrmCallHint;
class TfrmPlayer;

class GlobalStateGuard {
 public:
  GlobalStateGuard();
  ~GlobalStateGuard();
  GlobalStateGuard(const GlobalStateGuard&) = delete;
  GlobalStateGuard& operator=(const GlobalStateGuard&) = delete;

  // A main window owned by the guard, made the global frmMain. Its creation
  // loads the settings and sets the folders: a test sets its own after it.
  TfrmMain* MakeMainWindow();
  // A record database owned by the guard, made the global dmRec, opened on
  // DataPath + "record.db" when open is true (false when that failed).
  TdmRec* MakeRecordDb(bool open = true);
  bool RecordDbOpened() const { return dbOpened_; }
  // Frees the guard's main window and record database now (frmMain and dmRec
  // back to what they were), for a test that checks what happens without them.
  void FreeMainWindow();
  void FreeRecordDb();

 private:
  std::string appPath_, dataPath_, recordsPath_;
  TParas paras_;
  int32_t popupIn_ = 0, popupOut_ = 0;
  TfrmMain* frmMain_ = nullptr;
  TdmRec* dmRec_ = nullptr;
  TdmRecDownload* dmRecDownload_ = nullptr;
  TfrmComm* frmComm_ = nullptr;
  TDownloadDBThread* dbThread_ = nullptr;
  TDownloadRecFileThread* recThread_ = nullptr;
  TRecFileQueue* recQueue_ = nullptr;
  TFormEditUp* formEditUp_ = nullptr;
  TfrmCallHint* callHint_ = nullptr;
  TfrmPlayer* player_ = nullptr;
  int32_t fileFail_ = 0, givenUp_ = 0, failedFiles_ = 0, syncRetry_ = 0, missedBeats_ = 0;
  bool dbSyncRunning_ = false, abort_ = false, skip_ = false;
  uint8_t seqNo_ = 0;
  int lineParamTimeoutMs_ = 0;
  TNoticeHooks hooks_;
  TListenEngineFactory listenEngines_;
  std::function<void(int)> loadLineParams_;
  std::unique_ptr<std::array<TLineParam, LineTableSize>> lineTable_;
  TStateSyncInfo stateSync_;

  std::unique_ptr<TfrmMain> ownMain_;
  std::unique_ptr<TdmRec> ownDb_;
  bool dbOpened_ = false;
};

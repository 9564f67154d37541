#include "mainwindow/UEntry.h"

#include <QApplication>

#include <cstdlib>
#include <filesystem>

#include "common/UGlobals.h"
#include "common/Util.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "downloads/UDownloadThreads.h"
#include "downloads/UEditUp.h"
#include "downloads/URecDownloadDm.h"
#include "mainwindow/UMainFrm.h"
#include "mainwindow/UProgressFrm.h"
#include "monitor/ULiveListenEngine.h"
#include "platform/SingleInstance.h"

const char* const InstanceMutexName = "{2A972D73-92F1-4BBC-8FF9-4784C2A5FA1D}";

std::string ProgramFolder() {
  std::string folder;
  const char* home = std::getenv("TOLVEK_HOME");
  if (home && *home)
    folder = home;
  else
    folder = std::filesystem::path(GetModulePath()).parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void SetFolderGlobals() {
  AppPath = ProgramFolder();
  DataPath = AppPath + "Data/";
  RecordsPath = DataPath + "Records/";
}

bool ClaimFirstInstance(TSingleInstance& guard) {
  if (guard.Acquire() != TSingleInstance::Result::AlreadyRunning) return true;
  ShowInfo(_("系统已运行!"));
  return false;
}

int RunProgram() {
  InitTranslation(ProgramFolder() + "locale");
  TSingleInstance guard(InstanceMutexName);
  if (!ClaimFirstInstance(guard)) return 0;

  // Binding order: the main window sets the folders that the download data
  // module names its database after; frmComm creates the worker, and beside
  // it come the download threads, stopped when the link shuts down.
  ListenEngineFactory = &MakeLiveListenEngine;
  frmMain = new TfrmMain();
  dmRec = new TdmRec(qApp);
  dmRecDownload = new TdmRecDownload(qApp);
  frmComm = new TfrmComm(qApp);
  CreateDownloadThreads(frmComm);
  frmComm->OnShutdown = [] { FreeDownloadThreads(); };
  frmProgress = new TfrmProgress();
  FormEditUp = new TFormEditUp();

  int rc = 0;
  if (frmMain->Startup()) rc = QApplication::exec();

  // Threads first, then the windows, then the data they used.
  frmComm->Shutdown();
  delete FormEditUp;
  FormEditUp = nullptr;
  delete frmProgress;
  frmProgress = nullptr;
  delete frmMain;
  frmMain = nullptr;
  delete frmComm;
  frmComm = nullptr;
  delete dmRecDownload;
  dmRecDownload = nullptr;
  delete dmRec;
  dmRec = nullptr;
  guard.Release();
  return rc;
}

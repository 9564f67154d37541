#include "mainwindow/UEntry.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdlib>
#include <cstring>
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
  // An empty variable counts as unset. "/opt/app" becomes "/opt/app/", which lets the other paths
  // be appended directly.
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
  // Only AlreadyRunning stops the start; every other result of Acquire lets it go on.
  if (guard.Acquire() != TSingleInstance::Result::AlreadyRunning) return true;
  ShowInfo(_("系统已运行!"));
  return false;
}

namespace {

// Qt's file dialogs name a folder or a drive in a context that Qt's translations
// do not hold; the same texts stand there under the file dialog's own context.
class TQtBaseTexts : public QTranslator {
 public:
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    QString t = QTranslator::translate(context, source, disambiguation, n);
    if (t.isEmpty() && context && std::strcmp(context, "QAbstractFileIconProvider") == 0)
      t = QTranslator::translate("QFileDialog", source, disambiguation, n);
    return t;
  }
};

}  // namespace

TQtTranslation::TQtTranslation(const std::string& language) {
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  const QString lang = QString::fromStdString(language);
  auto t = std::make_unique<TQtBaseTexts>();
  // "C", "POSIX" or no language at all: the program speaks Chinese.
  const bool plain = lang.isEmpty() || lang.startsWith(QLatin1String("C")) || lang == QLatin1String("POSIX");
  const QLocale locale =
      plain ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(lang.section(QLatin1Char('.'), 0, 0));
  const bool loaded = t->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder);
  if (loaded && QCoreApplication::installTranslator(t.get())) translator_ = std::move(t);
  // Without a language of the system's own, the locale's texts (the file types of a
  // file dialog among them) follow the program's Chinese too.
  if (translator_ && plain) {
    savedLocale_ = QLocale();
    QLocale::setDefault(locale);
  }
}

TQtTranslation::~TQtTranslation() {
  if (savedLocale_) QLocale::setDefault(*savedLocale_);
  if (translator_) QCoreApplication::removeTranslator(translator_.get());
}

int RunProgram() {
  InitTranslation(ProgramFolder() + "locale");
  const TQtTranslation qtTexts(CurrentLanguage());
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

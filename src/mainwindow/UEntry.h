#pragma once
// The program's entry: single-instance guard, creation of the forms and data
// modules, start-up, message loop and clean end.
#include <QLocale>

#include <memory>
#include <optional>
#include <string>

class QTranslator;

class TSingleInstance;

// Name of the single-instance mutex.
extern const char* const InstanceMutexName;

// The program folder with a trailing '/': $TOLVEK_HOME when set, else the
// folder of the program file.
std::string ProgramFolder();
// AppPath := ProgramFolder(); DataPath := AppPath + "Data/"; RecordsPath := DataPath + "Records/".
void SetFolderGlobals();

// Takes the single-instance lock; when another copy holds it, shows "系统已运行!"
// and returns false.
bool ClaimFirstInstance(TSingleInstance& guard);

// Qt's own texts (file dialogs, standard buttons, edit menus) in the program's
// language, installed for the object's lifetime: Chinese, the program's own,
// unless the language asked for is another one that Qt's translations have.
class TQtTranslation {
 public:
  explicit TQtTranslation(const std::string& language);
  ~TQtTranslation();
  TQtTranslation(const TQtTranslation&) = delete;
  TQtTranslation& operator=(const TQtTranslation&) = delete;
  bool Installed() const { return translator_ != nullptr; }

 private:
  std::unique_ptr<QTranslator> translator_;
  std::optional<QLocale> savedLocale_;
};

// The whole run after the application object exists; returns the exit code.
int RunProgram();

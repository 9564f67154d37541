#pragma once
// The program's entry: single-instance guard, creation of the forms and data
// modules, start-up, message loop and clean end.
#include <string>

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

// The whole run after the application object exists; returns the exit code.
int RunProgram();

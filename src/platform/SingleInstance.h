#pragma once
// Single-instance guard: an exclusive flock on a lock file named after the
// program's mutex name in the user's runtime folder ($XDG_RUNTIME_DIR, else
// /tmp/tolvek-<uid>). The lock is held until the object is destroyed or the
// process ends; the descriptor is not inherited by child processes.
#include <string>

class TSingleInstance {
 public:
  enum class Result { First, AlreadyRunning, Unprotected };

  explicit TSingleInstance(std::string name);
  ~TSingleInstance();
  TSingleInstance(const TSingleInstance&) = delete;
  TSingleInstance& operator=(const TSingleInstance&) = delete;

  // Takes the lock. AlreadyRunning when another process holds it; Unprotected
  // when the lock file cannot be made (the program then runs without the guard).
  Result Acquire();
  void Release();
  const std::string& LockFileName() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

/*
 * Lets one process at a time hold an flock on a per-user lock file. The constructor only works out
 * the path; Acquire opens and locks the file, and fd_ stays open while the lock is held. Release
 * leaves the file in place, so its existence says nothing about a running instance.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {
std::string RuntimeFolder() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && *xdg) return std::string(xdg);
  std::string dir = "/tmp/tolvek-" + std::to_string(getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  // Only a real folder of our own: another user's folder could hold a planted lock.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return {};
  return dir;
}
}  // namespace

TSingleInstance::TSingleInstance(std::string name) {
  const std::string folder = RuntimeFolder();
  if (!folder.empty()) path_ = folder + "/" + name + ".lock";
}

TSingleInstance::~TSingleInstance() { Release(); }

TSingleInstance::Result TSingleInstance::Acquire() {
  // A second open in this process would conflict with our own lock and look like another instance.
  if (fd_ >= 0) return Result::First;
  if (path_.empty()) return Result::Unprotected;
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Unprotected;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      fd_ = fd;
      return Result::First;
    }
    if (errno == EINTR) continue;
    // Saved first, because close may change errno.
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Result::AlreadyRunning : Result::Unprotected;
  }
}

void TSingleInstance::Release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

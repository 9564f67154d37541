#include "support/ChildEnvironment.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace testsupport {

TChildEnvironment PythonChildEnvironment() {
  TChildEnvironment env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    if (kv.rfind("PYTHONPATH=", 0) == 0 || kv.rfind("PYTHONHOME=", 0) == 0) continue;
    env.store.push_back(std::move(kv));
  }
  for (auto& kv : env.store) env.envp.push_back(kv.data());
  env.envp.push_back(nullptr);
  return env;
}

bool ReadChildLine(int fd, std::string& line, int timeoutMs) {
  line.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line += c;
  }
}

bool WaitChild(pid_t pid, int timeoutMs) {
  int status = 0;
  for (int waited = 0;; waited += 20) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;  // ended, or no longer ours to wait for
    if (waited >= timeoutMs) return false;
    ::usleep(20000);
  }
}

}  // namespace testsupport

#include "support/ChildEnvironment.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

extern char** environ;

namespace testsupport {

TChildEnvironment PythonChildEnvironment() { return ChildEnvironment({}, {"PYTHONPATH", "PYTHONHOME"}); }

TChildEnvironment ChildEnvironment(const std::vector<std::string>& set, const std::vector<std::string>& drop) {
  TChildEnvironment env;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    const std::string name = kv.substr(0, kv.find('=')) + "=";
    const auto replaced = [&](const std::string& x) { return x.rfind(name, 0) == 0; };
    const auto dropped = [&](const std::string& x) { return x + "=" == name; };
    if (std::any_of(set.begin(), set.end(), replaced) || std::any_of(drop.begin(), drop.end(), dropped)) continue;
    env.store.push_back(std::move(kv));
  }
  env.store.insert(env.store.end(), set.begin(), set.end());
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

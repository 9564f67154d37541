/*
 * Runs a scripted FTP server as a Python child process and steers it over two pipes. Start forks
 * the child and waits for its "PORT n" line; after that each scripting method sends one JSON line
 * through Control and waits for "OK". What the server saw comes back by another way: a temporary
 * log file, which the query methods read afresh on each call. Stop ends the child and deletes that
 * log, so queries have to come before it.
 */
#include "support/FtpServer.h"
#include "support/ChildEnvironment.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

FtpServer::FtpServer(Options options) : options_(std::move(options)) {}

FtpServer::~FtpServer() { Stop(); }

bool FtpServer::Start() {
  if (pid_ > 0) return true;
  error_.clear();
  char tmpl[] = "/tmp/tolvek-ftplog-XXXXXX";
  int lf = ::mkstemp(tmpl);
  if (lf < 0) {
    error_ = "cannot create the command log";
    return false;
  }
  ::close(lf);
  // Recorded at once, so that Stop removes the file even when a later step of Start fails.
  logPath_ = tmpl;

  int in[2], out[2];
  // Close-on-exec matters for Stop: if the child kept its own copy of the writing end of its
  // stdin, closing toChild_ would never give it end of file. The dup2 copies on 0 and 1 do not
  // inherit the flag and stay open.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return false;
  }
  std::string script = std::string(TOLVEK_SOURCE_DIR) + "/tests/support/ftp_server.py";
  std::string throttle = std::to_string(options_.throttleBytesPerSec);
  // Everything the child needs is prepared before fork: the test process has threads.
  testsupport::TChildEnvironment env = testsupport::PythonChildEnvironment();
  // These pointers borrow from script, options_ and throttle, which must all stay alive until the
  // fork. The server receives its settings by position.
  const char* argv[] = {"/usr/bin/python3",        script.c_str(),        options_.user.c_str(),
                        options_.password.c_str(), options_.root.c_str(), logPath_.c_str(),
                        throttle.c_str(),          nullptr};
  ::signal(SIGPIPE, SIG_IGN);
  pid_t pid = ::fork();
  if (pid < 0) {
    error_ = "fork failed";
    return false;
  }
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    // Debian's interpreter with Debian's pyftpdlib, whatever python3 PATH names.
    ::execve(argv[0], const_cast<char* const*>(argv), env.envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  // The pid and pipe ends are stored before the wait below, so Stop can clean up a child that
  // never reports its port.
  pid_ = pid;
  toChild_ = in[1];
  fromChild_ = out[0];

  std::string line;
  if (!testsupport::ReadChildLine(fromChild_, line, 10000) || line.rfind("PORT ", 0) != 0) {
    // Stop leaves error_ alone, so the message is still there for the caller.
    error_ = "the FTP server did not start (is python3-pyftpdlib installed?)";
    Stop();
    return false;
  }
  // "PORT 40213" is read from offset 5, giving 40213.
  port_ = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
  return true;
}

// Each step checks and resets its own member, so a second call, or one after a Start that failed
// halfway, does only what is left to do.
void FtpServer::Stop() {
  if (toChild_ >= 0) {
    ::close(toChild_);
    toChild_ = -1;
  }
  if (pid_ > 0) {
    // Closing stdin ends the server; fall back to signals when it does not go.
    bool gone = testsupport::WaitChild(pid_, 2000);
    if (!gone) {
      ::kill(pid_, SIGTERM);
      gone = testsupport::WaitChild(pid_, 1000);
    }
    if (!gone) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  if (fromChild_ >= 0) {
    ::close(fromChild_);
    fromChild_ = -1;
  }
  if (!logPath_.empty()) {
    ::unlink(logPath_.c_str());
    logPath_.clear();
  }
  port_ = 0;
}

// One request, one reply: the answer is read before returning, so replies cannot pile up and be
// taken for those of later requests.
bool FtpServer::Control(const std::string& line) {
  if (toChild_ < 0) return false;
  std::string msg = line + "\n";
  const char* p = msg.data();
  size_t left = msg.size();
  while (left > 0) {
    ssize_t n = ::write(toChild_, p, left);
    if (n < 0 && errno == EINTR) continue;
    // Start has set SIGPIPE to ignored, so writing to a server that has gone fails here instead of
    // ending the test process.
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  std::string reply;
  return testsupport::ReadChildLine(fromChild_, reply, 10000) && reply == "OK";
}

void FtpServer::FailRetr(const std::string& name, int times) {
  Control("{\"op\":\"fail\",\"name\":" + JsonText(name) + ",\"times\":" + std::to_string(times) + "}");
}

void FtpServer::TruncateRetr(const std::string& name, int64_t bytes, int times) {
  Control("{\"op\":\"truncate\",\"name\":" + JsonText(name) + ",\"bytes\":" + std::to_string(bytes) +
          ",\"times\":" + std::to_string(times) + "}");
}

void FtpServer::HoldRetr(const std::string& name, int64_t afterBytes) {
  Control("{\"op\":\"hold\",\"name\":" + JsonText(name) + ",\"after\":" + std::to_string(afterBytes) + "}");
}

void FtpServer::ReleaseRetr(const std::string& name) {
  Control("{\"op\":\"release\",\"name\":" + JsonText(name) + "}");
}

void FtpServer::AlwaysFailRetr(const std::string& name) {
  Control("{\"op\":\"always\",\"name\":" + JsonText(name) + "}");
}

void FtpServer::RefuseLogin(bool on) {
  Control(std::string("{\"op\":\"refuse\",\"on\":") + (on ? "true" : "false") + "}");
}

void FtpServer::SetThrottle(int64_t bytesPerSec) {
  Control("{\"op\":\"throttle\",\"bytes\":" + std::to_string(bytesPerSec) + "}");
}

void FtpServer::ClearScripts() { Control("{\"op\":\"clear\"}"); }

std::vector<std::string> FtpServer::Commands() const {
  std::vector<std::string> out;
  std::ifstream f(logPath_);
  std::string line;
  while (std::getline(f, line)) {
    // Lines starting with '#' are marks such as "#LOGIN", counted by CountMarks; they are not
    // commands.
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

std::vector<std::string> FtpServer::Commands(const std::vector<std::string>& verbs) const {
  std::vector<std::string> out;
  for (const auto& c : Commands()) {
    // A command without an argument has no space; find then gives npos and substr takes the whole
    // line. Only this copy is put in upper case, so "retr a.wav" matches "RETR" but is returned as
    // it was logged. The entries of verbs must be in upper case themselves.
    std::string verb = c.substr(0, c.find(' '));
    for (auto& ch : verb) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const auto& v : verbs) {
      if (verb == v) {
        out.push_back(c);
        break;
      }
    }
  }
  return out;
}

static int CountMarks(const std::string& path, const std::string& prefix) {
  std::ifstream f(path);
  std::string line;
  int n = 0;
  while (std::getline(f, line)) {
    if (line.rfind(prefix, 0) == 0) ++n;
  }
  return n;
}

bool FtpServer::Held(const std::string& name) const { return CountMarks(logPath_, "#HELD " + name) > 0; }

int FtpServer::LoginCount() const { return CountMarks(logPath_, "#LOGIN"); }

int FtpServer::ConnectCount() const { return CountMarks(logPath_, "#CONNECT"); }

void FtpServer::ClearLog() {
  // Emptied in place, because the server was given this path when it started.
  if (!logPath_.empty()) std::ofstream(logPath_, std::ios::trunc);
}

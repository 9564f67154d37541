/*
 * Runs a private PulseAudio daemon with one null sink, so tests can play sound without a sound
 * card and examine what was played. The constructor starts the daemon in a temporary folder, waits
 * until its socket answers and points PULSE_SERVER at it; Shutdown undoes all of this. A Recording
 * captures the sink's monitor with parec into a raw file in that folder, and Listen measures where
 * the sound in such samples begins, ends and pauses. Recordings must be read before Shutdown,
 * which deletes the folder.
 */
#include "support/PulseServer.h"

#include "support/ChildEnvironment.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const char* const kSink = "tolvek_test";

// Runs argv with the given extra environment and stdout to outFile (empty: /dev/null).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& outFile,
            const std::string& errFile) {
  // The argument list and environment are built before the fork, because the child of a process
  // with threads should not allocate memory. A program that cannot be run is not seen here: the
  // fork succeeds and the child exits with 127.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const testsupport::TChildEnvironment environment = testsupport::ChildEnvironment(env);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  // The child: its own process group, so a signal to the test does not reach it twice,
  // and ended with the test however the test ends.
  ::setpgid(0, 0);
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const int out = ::open(outFile.empty() ? "/dev/null" : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = ::open(errFile.empty() ? "/dev/null" : errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int in = ::open("/dev/null", O_RDONLY);
  if (out >= 0) ::dup2(out, 1);
  if (err >= 0) ::dup2(err, 2);
  if (in >= 0) ::dup2(in, 0);
  ::execvpe(args[0], args.data(), environment.envp.data());
  ::_exit(127);
}

// Sends sig, waits up to 3 s (300 times 10 ms) and then kills. The pid is set to -1 once the child
// is reaped, so a second call does nothing and cannot signal a process that has since received the
// same number.
void End(pid_t& pid, int sig) {
  // Needed before kill, where 0 and -1 do not name one process but a whole group or every process
  // that may be signalled.
  if (pid <= 0) return;
  ::kill(pid, sig);
  for (int i = 0; i < 300; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

bool CanConnect(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The structure was zeroed and the last byte is not copied over, so the path stays terminated; a
  // longer one is cut.
  std::strncpy(a.sun_path, socketPath.c_str(), sizeof a.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

std::string ReadText(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

void RemoveTree(const std::string& dir) {
  // Skips the empty name left by a failed mkdtemp or an earlier Shutdown; "/tmp/" alone, at 5
  // characters, is refused as well.
  if (dir.size() > 5) {
    const std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) { /* left for the system's cleaning of /tmp */ }
  }
}

// Sockets this process has open.
int SocketsOpen() {
  int n = 0;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code lec;
    // Links of sockets read like "socket:[12345]". A descriptor that closes during the walk yields
    // an empty path and is not counted.
    if (std::filesystem::read_symlink(e.path(), lec).native().rfind("socket:", 0) == 0) ++n;
  }
  return n;
}

// Connections the daemon listening at socketPath has accepted and still holds:
// the server side of an accepted socket carries the listener's path.
int ConnectionsTo(const std::string& socketPath) {
  std::ifstream f("/proc/net/unix");
  std::string line;
  int n = 0;
  std::getline(f, line);  // the heading
  while (std::getline(f, line)) {
    // Num RefCount Protocol Flags Type St Inode Path; St 03 is connected.
    std::istringstream fields(line);
    std::string num, refs, protocol, flags, type, st, inode, path;
    fields >> num >> refs >> protocol >> flags >> type >> st >> inode >> path;
    // The listening socket has the same path but state 01, so it is left out.
    if (st == "03" && path == socketPath) ++n;
  }
  return n;
}

PulseServer* started = nullptr;

}  // namespace

PulseServer& PulseServer::Get() {
  static PulseServer server;  // EndBeforeExit stops it, or the static destructor does
  started = &server;
  return server;
}

void PulseServer::EndBeforeExit() {
  // started is set only by Get, so a run that never used the server returns here without starting
  // one.
  if (!started || !started->Running()) return;
  // Both counts must be taken before Shutdown: afterwards the daemon's side of the connections is
  // gone, and the loop below needs the earlier number of sockets to notice one closing. It waits 2
  // s at most.
  const bool connected = ConnectionsTo(started->server_.substr(5)) > 0;  // past "unix:"
  const int before = SocketsOpen();
  started->Shutdown();
  if (!connected) return;
  // Qt's sound thread sees the server gone and closes its socket; then a little
  // more for the rest of that thread's bookkeeping.
  for (int i = 0; i < 200 && SocketsOpen() >= before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

PulseServer::PulseServer() {
  char tmpl[] = "/tmp/tolvek-pulse-XXXXXX";
  if (!::mkdtemp(tmpl)) {
    error_ = std::string("no temporary folder: ") + std::strerror(errno);
    return;
  }
  dir_ = tmpl;
  // Run, state, home and configuration folders of its own keep the daemon away from the user's
  // PulseAudio settings.
  for (const char* sub : {"/run", "/state", "/home", "/config"}) ::mkdir((dir_ + sub).c_str(), 0700);
  const std::string socket = dir_ + "/native";
  const std::vector<std::string> env = {
      "PULSE_RUNTIME_PATH=" + dir_ + "/run", "XDG_RUNTIME_DIR=" + dir_ + "/run", "PULSE_STATE_PATH=" + dir_ + "/state",
      "HOME=" + dir_ + "/home",              "XDG_CONFIG_HOME=" + dir_ + "/config", "PULSE_CONFIG_PATH=" + dir_ + "/config",
  };
  // -n: no default script, so only the modules named here; root may run a
  // per-user daemon when --system=no is given (it warns and goes on).
  pid_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1", "--disallow-exit",
                "--use-pid-file=no", "--log-target=stderr", "--log-level=warning",
                std::string("--load=module-null-sink sink_name=") + kSink + " rate=8000 channels=1 format=s16le",
                "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
               env, "", dir_ + "/daemon.log");
  if (pid_ <= 0) {
    error_ = "pulseaudio could not be started";
    pid_ = -1;
    return;
  }
  // Polls for up to 10 s (1000 times 10 ms), since the socket appears only some time after the
  // fork.
  for (int i = 0; i < 1000 && !CanConnect(socket); ++i) {
    int status = 0;
    // Notices a daemon that ended early instead of waiting out the 10 s. A missing pulseaudio
    // program also ends up here, with an empty log. The child is reaped by this call, so pid_ must
    // be reset and not signalled later.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ = "pulseaudio exited: " + ReadText(dir_ + "/daemon.log");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!CanConnect(socket)) {
    error_ = "pulseaudio does not answer on " + socket + ": " + ReadText(dir_ + "/daemon.log");
    End(pid_, SIGKILL);
    return;
  }
  // Set only once the daemon answers; Shutdown takes a non-empty server_ as the sign that
  // PULSE_SERVER was changed and has to be put back.
  server_ = "unix:" + socket;
  // The old value is kept before setenv replaces it, and hadServerEnv_ tells a variable that was
  // empty from one that was not set.
  if (const char* old = std::getenv("PULSE_SERVER")) hadServerEnv_ = true, oldServerEnv_ = old;
  ::setenv("PULSE_SERVER", server_.c_str(), 1);
}

PulseServer::~PulseServer() { Shutdown(); }

void PulseServer::Shutdown() {
  if (!server_.empty()) {
    if (hadServerEnv_)
      ::setenv("PULSE_SERVER", oldServerEnv_.c_str(), 1);
    else
      ::unsetenv("PULSE_SERVER");
    server_.clear();
  }
  // The daemon has to be gone before its folder is removed, as it writes its log there. With pid_
  // and dir_ reset, the destructor may run this again after EndBeforeExit.
  End(pid_, SIGTERM);
  RemoveTree(dir_);
  dir_.clear();
}

int PulseServer::PlaybackStreams() const {
  if (!Running()) return -1;
  const std::string out = dir_ + "/sink-inputs.txt";
  pid_t pid = Spawn({"pactl", "--server=" + server_, "list", "short", "sink-inputs"},
                    {"HOME=" + dir_ + "/home", "XDG_CONFIG_HOME=" + dir_ + "/config"}, out, "");
  if (pid <= 0) return -1;
  int status = 0;
  // Waiting for pactl to end makes sure the list is complete before it is read. Failures give -1,
  // which keeps them apart from 0, no streams.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  const std::string text = ReadText(out);
  // pactl prints one line for each stream, so two streams give two newlines and the result 2.
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

PulseServer::Recording::Recording(PulseServer& server) {
  if (!server.Running()) return;
  static int serial = 0;
  // The serial number gives each recording its own file, so several can run on one server.
  file_ = server.dir_ + "/rec" + std::to_string(++serial) + ".raw";
  pid_ = Spawn({"parec", "--server=" + server.server_, std::string("--device=") + kSink + ".monitor", "--raw",
                "--format=s16le", "--rate=8000", "--channels=1", "--latency-msec=10"},
               {"HOME=" + server.dir_ + "/home", "XDG_CONFIG_HOME=" + server.dir_ + "/config"}, file_, "");
  if (pid_ <= 0) {
    pid_ = -1;
    return;
  }
  // Recording once the monitor's first samples are in the file.
  for (int i = 0; i < 500; ++i) {
    struct stat st{};
    if (::stat(file_.c_str(), &st) == 0 && st.st_size > 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // No samples within 5 s: parec is ended and pid_ becomes -1, while file_ stays set for the
  // destructor to unlink.
  End(pid_, SIGKILL);
}

PulseServer::Recording::~Recording() {
  End(pid_, SIGINT);
  if (!file_.empty()) ::unlink(file_.c_str());
}

std::vector<int16_t> PulseServer::Recording::Now() const {
  const std::string bytes = ReadText(file_);
  // parec may still be writing, so the file can end in the middle of a sample: 2001 bytes give
  // 1000 samples and the odd byte is dropped. At 8000 samples a second that is 125 ms.
  std::vector<int16_t> v(bytes.size() / 2);
  std::memcpy(v.data(), bytes.data(), v.size() * 2);
  return v;
}

std::vector<int16_t> PulseServer::Recording::Stop() {
  // parec is ended and reaped before the file is read, so the samples returned are the final ones.
  End(pid_, SIGINT);
  return Now();
}

// Samples whose size is at most threshold count as silence. For {0, 0, 50, 3, 2, 60, 0} with
// threshold 10 and from 0, first is 2, last is 6 (one past the 60) and longestSilence is 2, for
// the 3 and the 2. Silence before first and after last is not counted.
THeard Listen(const std::vector<int16_t>& s, int threshold, size_t from) {
  THeard h;
  size_t i = from;
  while (i < s.size() && std::abs(s[i]) <= threshold) ++i;
  // Nothing above the threshold: the result keeps its default values.
  if (i == s.size()) return h;
  h.first = i;
  size_t end = s.size();
  while (end > i && std::abs(s[end - 1]) <= threshold) --end;
  h.last = end;
  size_t run = 0;
  for (size_t k = h.first; k < h.last; ++k) {
    // A loud sample sets the run back to 0, so only unbroken silence adds up.
    run = std::abs(s[k]) <= threshold ? run + 1 : 0;
    h.longestSilence = std::max(h.longestSilence, run);
  }
  return h;
}

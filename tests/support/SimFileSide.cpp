/*
 * Serves a folder of tone recordings and record databases through a child Python process. Start
 * picks the folder, writes the databases, opens the listening socket, then forks and hands over
 * the socket and the account. The write end of the child's input pipe is its lifeline, and Stop
 * closes it to end the server. AddCallRecord writes audio and then databases into the same folder,
 * so the running server needs no message about new records.
 */
#include "support/SimFileSide.h"
#include "support/ChildEnvironment.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/Gbk.h"
#include "common/URecFileNames.h"
#include "platform/G711.h"
#include "platform/WavFile.h"

namespace fs = std::filesystem;

namespace {

const char* const HistoryName = "SqlHistoryDB.db";
const char* const TodayName = "SqlRecordDB.db";

bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// seconds of a 1 kHz tone, A-law at 8000 samples a second.
std::vector<uint8_t> Tone(int seconds) {
  // One byte per sample. A cycle takes 8 samples, so 8000 samples a second give 1000 cycles;
  // sample 2 of each cycle is the peak, 8000 before encoding.
  std::vector<uint8_t> t(static_cast<size_t>(seconds) * 8000);
  for (size_t i = 0; i < t.size(); ++i)
    t[i] = g711::LinearToAlaw(static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * static_cast<double>(i % 8) / 8.0))));
  return t;
}

// Writes path through a fresh name beside it, so that a download never sees half a file.
template <typename Write>
bool Replace(const fs::path& path, Write write) {
  // The temporary name stays in the target's own folder because rename replaces a file in one step
  // only within a filesystem. SqlRecordDB.db is first written as .SqlRecordDB.db.new.
  const fs::path fresh = path.parent_path() / ("." + path.filename().string() + ".new");
  if (!write(fresh.string())) return false;
  std::error_code ec;
  fs::rename(fresh, path, ec);
  return !ec;
}

}  // namespace

SimFileSide::SimFileSide(SimFileSideOptions options) : opt_(std::move(options)) {}

SimFileSide::~SimFileSide() { Stop(); }

bool SimFileSide::Start(std::string* error) {
  // A second call while the server runs changes nothing and succeeds.
  if (pid_ > 0) return true;
  // The account goes to the server as two lines.
  if ((opt_.user + opt_.password).find_first_of("\r\n") != std::string::npos || opt_.user.empty())
    return Fail(error, "the FTP account must be one line and the user name not empty");
  // Taken from the options again at each start, because Stop deletes a temporary folder: a restart
  // then makes a new one.
  root_ = opt_.root;
  if (root_.empty()) {
    char tmpl[] = "/tmp/tolvek-simdevice-XXXXXX";
    if (!::mkdtemp(tmpl)) return Fail(error, "cannot create a folder for the device's files");
    root_ = tmpl;
    ownRoot_ = true;
  }
  std::error_code ec;
  fs::create_directories(root_, ec);
  if (!WriteDatabases(error)) return false;

  // Bound here: the interpreter gets the socket, not the right to bind it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail(error, std::string("socket: ") + std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(opt_.port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
    // Saved first, since close may overwrite errno before the message is built.
    const int e = errno;
    ::close(fd);
    return Fail(error, "cannot listen on 127.0.0.1:" + std::to_string(opt_.port) + " for FTP (" + std::strerror(e) + ")" +
                           (e == EACCES ? ": a port below 1024 needs root or the capability to bind it" : ""));
  }
  // With port 0 the kernel chooses the port, so the real number has to be read back from the
  // socket.
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);

  // The server reads from in and answers on out. Close-on-exec matters here: a copy of in[1] left
  // open in the child would keep its input from ever reaching the end.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    ::close(fd);
    return Fail(error, "pipe failed");
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(fd);
    ::close(in[0]);
    ::close(in[1]);
    return Fail(error, "pipe failed");
  }
  const std::string script = std::string(TOLVEK_SOURCE_DIR) + "/tests/support/sim_ftp_server.py";
  // Everything the child needs is made before fork: the caller has threads.
  testsupport::TChildEnvironment env = testsupport::PythonChildEnvironment();
  // The "3" is the descriptor number the listening socket gets in the child.
  const char* argv[] = {"/usr/bin/python3", script.c_str(), root_.c_str(), "3", ownRoot_ ? "REMOVE" : "KEEP", nullptr};
  ::signal(SIGPIPE, SIG_IGN);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(fd, 3);  // dup2 leaves close-on-exec off
    // Ctrl+C or a closed terminal ends the parent; the server follows when its input closes.
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGHUP, SIG_IGN);
    // Debian's interpreter with Debian's pyftpdlib, whatever python3 PATH names.
    ::execve(argv[0], const_cast<char* const*>(argv), env.envp.data());
    ::_exit(127);
  }
  ::close(fd);
  ::close(in[0]);
  ::close(out[1]);
  // The parent now holds just in[1] and out[0]. With its copy of out[1] closed, a child that dies
  // early ends the output pipe.
  if (pid < 0) {
    ::close(in[1]);
    ::close(out[0]);
    return Fail(error, "fork failed");
  }
  // Both fields are set before the handshake so that Stop can end and reap the child if it fails.
  pid_ = pid;
  toChild_ = in[1];
  // The account goes over the pipe, never on a command line.
  const std::string account = opt_.user + "\n" + opt_.password + "\n";
  // SIGPIPE is ignored by now, so writing to a child that has already exited returns an error
  // instead of killing the test program.
  const bool sent = ::write(toChild_, account.data(), account.size()) == static_cast<ssize_t>(account.size());
  std::string line;
  const bool ready = sent && testsupport::ReadChildLine(out[0], line, 10000) && line == "READY";
  ::close(out[0]);
  if (!ready) {
    Stop();
    return Fail(error, "the FTP server did not start (/usr/bin/python3 with python3-pyftpdlib is needed)");
  }
  return true;
}

void SimFileSide::Stop() {
  // Each step resets its own field, so repeated calls, or a call without a start, do no harm. The
  // folder goes last, once the server has been reaped.
  if (toChild_ >= 0) {
    ::close(toChild_);  // the server ends when its input closes
    toChild_ = -1;
  }
  if (pid_ > 0) {
    if (!testsupport::WaitChild(pid_, 2000)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // A folder named in the options is left in place with its files.
  if (ownRoot_) {
    std::error_code ec;
    fs::remove_all(root_, ec);
    ownRoot_ = false;
  }
}

// History: no records of earlier days. Today: every record added.
bool SimFileSide::WriteDatabases(std::string* error) {
  // The lambdas always return true, so a failed database write arrives as an exception, while a
  // false from Replace means the rename failed.
  try {
    const fs::path root(root_);
    // An existing history database in a given folder is kept; today's is rewritten in full each
    // time.
    if (!fs::exists(root / HistoryName) &&
        !Replace(root / HistoryName, [](const std::string& p) { WriteDeviceDb(p, {}); return true; }))
      return Fail(error, "cannot write " + (root / HistoryName).string());
    if (!Replace(root / TodayName, [this](const std::string& p) { WriteDeviceDb(p, today_); return true; }))
      return Fail(error, "cannot write " + (root / TodayName).string());
  } catch (const std::exception& e) {
    return Fail(error, e.what());
  }
  return true;
}

bool SimFileSide::AddCallRecord(const TCallRecord& r, std::string* error) {
  TRecFile rec;
  if (!ParseRecordFileName(r.FileName, rec)) return Fail(error, "file name " + r.FileName + " does not parse");
  const std::string extension = RecordFileExtension(r.FileName);
  const int64_t segments = SegmentCount(rec);
  if (!SegmentCountAllowed(rec)) return Fail(error, "too many segments");
  const int seconds = std::max(1, std::min(r.RecordTime, 3600));
  // Held to the end, including WriteDatabases, which must therefore not lock mu_ itself.
  std::lock_guard<std::mutex> lock(mu_);
  const std::string dir = RemoteRecordingDir(rec);
  // The leading slash is dropped because appending an absolute path would discard root_.
  const fs::path folder = fs::path(root_) / dir.substr(1);
  std::error_code ec;
  fs::create_directories(folder, ec);
  for (int64_t i = 0; i < segments; ++i) {
    const std::string name = RemoteSegmentName(r.FileName, rec, i, extension);
    // Whole seconds, at least one: 10 seconds over 3 segments give 3 each, and 2 seconds over 5
    // give 1 each.
    const int part = std::max<int>(1, static_cast<int>(seconds / segments));
    const std::vector<uint8_t> tone = Tone(part);
    if (!Replace(folder / name, [&](const std::string& p) { return WriteWavFile(p, 6, 1, 8000, 8, tone); }))
      return Fail(error, "cannot write " + (folder / name).string());
    files_.push_back(dir + "/" + name);
  }
  DeviceRecord d;
  // Numbers run from 1 in order of adding, so the third record gets 3.
  d.id = static_cast<int64_t>(today_.size()) + 1;
  d.channel = r.ChannelID;
  d.calling = gbk::ToUtf8(r.CallingNumber);
  d.called = gbk::ToUtf8(r.CalledNumber);
  d.start = r.StartingTime;
  // The record keeps its stated length, even where the audio was limited to 1 to 3600 seconds.
  d.recordTime = r.RecordTime;
  d.startMode = r.StartMode;
  d.stopMode = r.StopMode;
  d.callType = r.CallType;
  d.fileName = gbk::ToUtf8(r.FileName);
  d.level = r.LevelSetUp;
  d.text = gbk::ToUtf8(r.Text);
  today_.push_back(d);
  // The database comes after the audio, so a listed record already has its segments on disk.
  return WriteDatabases(error);
}

std::vector<std::string> SimFileSide::Files() const {
  // Returns a copy, which stays valid while other threads add records.
  std::lock_guard<std::mutex> lock(mu_);
  return files_;
}

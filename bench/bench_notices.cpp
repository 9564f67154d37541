// Call-record notices through the UDP link into RecordCall over loopback:
//   1. ten rounds of a 1,024-record burst sent while the user-interface thread
//      stalls for 0.5 s, with the socket's receive buffer asked at the stock
//      kernel cap (212,992 bytes): the thread busy (a long handler), or
//      holding a write transaction of its own connection;
//   2. 16,384-record bursts with the link's default receive buffer;
//   3. a paced run of 1,000 notices/s;
//   4. stops with a backlog: a 16,384-record burst while the database's write
//      lock is held, then a stop at once (the lock freed just before it, or
//      held through it);
// 1 to 3 beside a plain recvfrom loop taking the same datagrams into memory
// on a socket with the same buffer, the two in rotated order. Every run counts
// what was stored (or received), what the kernel dropped, what the link
// dropped, and what went missing without being counted.
//
// The database is opened through the program's own routine (TdmRec::OpenDatabase).
// --load starts Debian's stress-ng on every core but one for the run (the
// figures of the targets are meant for a loaded machine); --rounds N changes
// the number of rounds of 1 and 2; --only stock|paced|default|stop runs one part.
#include <QApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/UGlobals.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "support/DeviceFrames.h"
#include "support/SimDevice.h"

extern char** environ;

namespace {

constexpr int StockReceiveCap = 212992;
constexpr int StallMs = 500;

// Handles this thread's Qt events for about ms milliseconds. main never calls app.exec(), so its
// waits have to go through here for posted events and socket notifiers to be served. It does not
// sleep: with nothing pending, processEvents returns at once and the loop spins until the time is
// up.
void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A count without a where clause yields exactly one row, so the result of Step needs no test.
// Callers subtract an earlier count, because the table may already hold rows.
int Rows() {
  sql::Statement st(dmRec->Conn, "select count(*) from RecordCall");
  st.Step();
  return st.Int(0);
}

uint64_t SocketDrops(int fd) {
  uint32_t info[SK_MEMINFO_VARS] = {};
  socklen_t len = sizeof info;
  if (::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &len) != 0) return 0;
  return info[SK_MEMINFO_DROPS];
}

// Sends the frames from one socket to 127.0.0.1:port: all at once (perMs 0),
// or paced at perMs datagrams per millisecond on an absolute schedule.
void Send(uint16_t port, const std::vector<TBytes>& frames, int perMs) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < frames.size(); ++i) {
    if (perMs > 0)
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * static_cast<int64_t>(i) / perMs));
    ::sendto(fd, frames[i].data(), frames[i].size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ::close(fd);
}

struct TRun {
  int sent = 0;
  int taken = 0;          // stored (link) or received (plain loop)
  uint64_t kernel = 0;    // dropped by the kernel
  uint64_t link = 0;      // dropped by the link
  uint64_t left = 0;      // left at stop (stops only)
  double secs = 0;        // from the first datagram sent until all were read (or dropped)
  int Missing() const { return sent - taken - static_cast<int>(kernel + link + left); }
};

// A stall of the user-interface thread, as the run needs it.
enum class TStall { None, Busy, Transaction };

void Stall(TStall kind) {
  if (kind == TStall::None) return;
  std::optional<sql::Transaction> held;
  if (kind == TStall::Transaction) held.emplace(dmRec->Conn, "BEGIN IMMEDIATE");
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < StallMs) {
  }
  if (held) held->Commit();
}

// A link as the program has it: made at start-up, long before the first
// burst (its receive thread has started and sits in its wait).
std::unique_ptr<TfrmComm> MakeLink(const TCommPorts& ports) {
  auto comm = std::make_unique<TfrmComm>(nullptr, ports);
  frmComm = comm.get();
  Pump(300);
  return comm;
}

TCommPorts LinkPorts(const SimDevice& sim, int receiveBuffer) {
  TCommPorts ports;
  ports.Local = 0;
  ports.Device = sim.CommandPort();
  ports.Cloud = sim.CloudPort();
  if (receiveBuffer > 0) ports.ReceiveBufferBytes = receiveBuffer;
  return ports;
}

// The link: sends the frames to it while this thread stalls, then lets it work
// until everything is stored or counted as dropped, or nothing moves for 2 s.
TRun RunLink(TfrmComm& comm, const std::vector<TBytes>& frames, int perMs, TStall stall) {
  TRun r;
  r.sent = static_cast<int>(frames.size());
  const int before = Rows();
  const uint64_t kernel0 = comm.KernelDroppedDatagrams();
  const uint64_t link0 = comm.DroppedDatagrams.load();
  // The time the link takes to read the burst: until every datagram is
  // queued or dropped by the kernel (looked at every 0.1 ms).
  const uint64_t q0 = comm.QueuedDatagrams.load();
  std::atomic<double> readSecs{0};
  std::thread watcher([&] {
    const auto st = std::chrono::steady_clock::now();
    while (comm.QueuedDatagrams.load() - q0 + comm.KernelDroppedDatagrams() - kernel0 < frames.size() &&
           std::chrono::steady_clock::now() - st < std::chrono::seconds(30))
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    readSecs = std::chrono::duration<double>(std::chrono::steady_clock::now() - st).count();
  });
  std::thread sender([&] { Send(comm.BoundPort(), frames, perMs); });
  Stall(stall);
  QElapsedTimer quiet;
  quiet.start();
  int last = -1;
  for (;;) {
    const int stored = Rows() - before;
    r.kernel = comm.KernelDroppedDatagrams() - kernel0;
    r.link = comm.DroppedDatagrams.load() - link0;
    if (stored != last) {
      last = stored;
      quiet.restart();
    }
    r.taken = stored;
    if (stored + static_cast<int>(r.kernel + r.link) >= r.sent || quiet.elapsed() > 2000) break;
    Pump(2);
  }
  sender.join();
  watcher.join();
  r.secs = readSecs.load();
  return r;
}

// The plain tool: a thread reading a socket with the same buffer into memory.
TRun RunPlain(const std::vector<TBytes>& frames, int perMs, int receiveBuffer) {
  TRun r;
  r.sent = static_cast<int>(frames.size());
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::vector<std::vector<uint8_t>> kept;
  kept.reserve(frames.size());
  std::vector<uint8_t> b(65536);
  const auto start = std::chrono::steady_clock::now();
  auto lastAt = start;
  std::thread sender([&] { Send(ntohs(a.sin_port), frames, perMs); });
  while (r.taken + static_cast<int>(SocketDrops(fd)) < r.sent) {
    const ssize_t n = ::recv(fd, b.data(), b.size(), 0);
    if (n < 0) break;  // quiet for 2 s
    kept.emplace_back(b.begin(), b.begin() + n);
    ++r.taken;
    lastAt = std::chrono::steady_clock::now();
  }
  sender.join();
  r.kernel = SocketDrops(fd);
  ::close(fd);
  r.secs = std::chrono::duration<double>(lastAt - start).count();
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void PrintRounds(const char* tool, const std::vector<TRun>& runs) {
  std::printf("  %-5s per round (taken/kernel-dropped/link-dropped):", tool);
  for (const TRun& r : runs)
    std::printf(" %d/%llu/%llu", r.taken, static_cast<unsigned long long>(r.kernel),
                static_cast<unsigned long long>(r.link));
  std::printf("\n");
}

// Prints min and median of what was taken; with a target, PASS when every
// round took all it was sent.
void Report(const std::string& what, const char* tool, const std::vector<TRun>& runs, const char* unit,
            bool target) {
  std::vector<double> taken, secs;
  int missing = 0, full = 0;
  uint64_t kernel = 0, link = 0;
  for (const TRun& r : runs) {
    taken.push_back(r.taken);
    secs.push_back(r.secs);
    missing += r.Missing();
    kernel += r.kernel;
    link += r.link;
    full += r.taken == r.sent ? 1 : 0;
  }
  std::printf("%-46s %-5s %s min %5.0f median %5.0f of %d | all in %d of %zu rounds | kernel-dropped %llu | "
              "link-dropped %llu | uncounted %d | read in min %.3f median %.3f s",
              what.c_str(), tool, unit, *std::min_element(taken.begin(), taken.end()), Median(taken),
              runs.front().sent, full, runs.size(), static_cast<unsigned long long>(kernel),
              static_cast<unsigned long long>(link), missing, *std::min_element(secs.begin(), secs.end()),
              Median(secs));
  if (target)
    std::printf(" | target %d of %d in every round: %s", runs.front().sent, runs.front().sent,
                full == static_cast<int>(runs.size()) ? "PASS" : "MISS");
  std::printf("\n");
  PrintRounds(tool, runs);
}

// stress-ng on every core but one, for as long as this program runs.
struct TLoad {
  pid_t pid = -1;
  void Start() {
    const long cores = std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN) - 1);
    const std::string n = std::to_string(cores);
    std::vector<std::string> args = {"stress-ng", "--cpu", n, "--timeout", "1800s", "--quiet"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid, "stress-ng", nullptr, nullptr, argv.data(), environ) != 0) {
      std::fprintf(stderr, "stress-ng could not be started; the run is without load\n");
      pid = -1;
      return;
    }
    std::printf("load: stress-ng --cpu %s (pid %d)\n", n.c_str(), static_cast<int>(pid));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  ~TLoad() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  bool load = false;
  int rounds = 10;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--load") == 0) load = true;
    if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
  }
  int qtArgc = 1;
  QApplication app(qtArgc, argv);

  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("tolvek-bench-notices-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home / "Data");
  AppPath = home.string() + "/";
  DataPath = AppPath + "Data/";
  const std::filesystem::path shipped = std::filesystem::path(TOLVEK_BINARY_DIR) / "app" / "Data" / "record.db";
  if (!std::filesystem::exists(shipped)) {
    std::fprintf(stderr, "missing %s (build tolvek_record_db first)\n", shipped.c_str());
    return 1;
  }
  std::filesystem::copy_file(shipped, home / "Data" / "record.db",
                             std::filesystem::copy_options::overwrite_existing);
  dmRec = new TdmRec();
  if (!dmRec->OpenDatabase()) {
    std::fprintf(stderr, "record.db could not be opened\n");
    return 1;
  }

  SimDeviceOptions o;
  o.commandPort = 0;
  o.cloudPort = 0;
  SimDevice sim(o);
  std::string err;
  if (!sim.Start(&err)) {
    std::fprintf(stderr, "simulated device: %s\n", err.c_str());
    return 1;
  }
  // The link takes datagrams from the device's address only: the frames come
  // from 127.0.0.1 like the simulated device's.
  Paras.HostIP = std::string_view("127.0.0.1");
  Paras.LoginCode = std::string_view(sim.LoginCode());
  Paras.LineNo = std::string_view("8003");

  TLoad stress;
  if (load) stress.Start();

  int serial = 0;
  auto frames = [&](int n) {
    std::vector<TBytes> f;
    f.reserve(n);
    for (int i = 0; i < n; ++i) f.push_back(devframes::CallRecord(sim.LoginCode(), 1, devframes::SampleCallRecord(serial++)));
    return f;
  };
  auto rotated = [&](TfrmComm& comm, int burst, int perMs, TStall stall, int plainBuffer, int n,
                     std::vector<TRun>& link, std::vector<TRun>& plain) {
    for (int round = 0; round < n; ++round) {
      const std::vector<TBytes> f = frames(burst);
      if (round % 2 == 0) {
        link.push_back(RunLink(comm, f, perMs, stall));
        plain.push_back(RunPlain(f, perMs, plainBuffer));
      } else {
        plain.push_back(RunPlain(f, perMs, plainBuffer));
        link.push_back(RunLink(comm, f, perMs, stall));
      }
    }
  };

  auto runs = [&](const char* part) { return only.empty() || only == part; };
  // 1. Bursts at the stock cap during a 0.5 s stall.
  if (runs("stock")) {
    auto comm = MakeLink(LinkPorts(sim, StockReceiveCap));
    std::printf("stock cap: receive buffer asked %d bytes, granted %d (the kernel's count; net.core.rmem_max here "
                "may be above stock, the request is the stock cap)\n",
                StockReceiveCap, comm->ReceiveBufferBytes());
    struct StallKind {
      TStall kind;
      const char* name;
    };
    const StallKind stalls[] = {{TStall::Busy, "UI busy 0.5 s"},
                                {TStall::Transaction, "UI write transaction 0.5 s"}};
    for (const StallKind& s : stalls) {
      std::vector<TRun> link, plain;
      rotated(*comm, 1024, 0, s.kind, StockReceiveCap, rounds, link, plain);
      const std::string what = "burst 1024, stock cap, " + std::string(s.name);
      Report(what, "link", link, "stored  ", true);
      Report(what, "plain", plain, "received", false);
    }
    comm->Shutdown();
    frmComm = nullptr;
  }
  // 3. A paced run of 1,000 notices/s for 5 s.
  if (runs("paced")) {
    auto comm = MakeLink(LinkPorts(sim, StockReceiveCap));
    std::vector<TRun> link, plain;
    rotated(*comm, 5000, 1, TStall::None, StockReceiveCap, 2, link, plain);
    Report("paced 1,000 notices/s for 5 s, stock cap", "link", link, "stored  ", true);
    Report("paced 1,000 notices/s for 5 s, stock cap", "plain", plain, "received", false);
    comm->Shutdown();
    frmComm = nullptr;
  }

  // 2. 16,384-record bursts at the link's default buffer.
  if (runs("default")) {
    auto comm = MakeLink(LinkPorts(sim, 0));
    const int asked = TCommPorts{}.ReceiveBufferBytes;
    std::printf("default buffer: asked %d bytes, granted %d\n", asked, comm->ReceiveBufferBytes());
    std::vector<TRun> link, plain;
    rotated(*comm, 16384, 0, TStall::Busy, asked, rounds, link, plain);
    Report("burst 16384, default buffer, UI busy 0.5 s", "link", link, "stored  ", true);
    Report("burst 16384, default buffer, UI busy 0.5 s", "plain", plain, "received", false);
    comm->Shutdown();
    frmComm = nullptr;
  }

  // 4. Stops with a backlog.
  if (runs("stop")) {
    std::vector<TRun> stops;
    int balanced = 0;
    for (int run = 0; run < 6; ++run) {
      const bool heldThrough = run % 2 == 1;
      auto comm = MakeLink(LinkPorts(sim, 0));
      const std::vector<TBytes> f = frames(16384);
      TRun r;
      r.sent = static_cast<int>(f.size());
      const int before = Rows();
      std::optional<sql::Transaction> held;
      held.emplace(dmRec->Conn, "BEGIN IMMEDIATE");
      Send(comm->BoundPort(), f, 0);
      if (!heldThrough) held->Commit();
      comm->Shutdown();
      if (held && heldThrough) held->Commit();
      r.taken = Rows() - before;
      r.kernel = comm->KernelDroppedDatagrams();
      r.link = comm->DroppedDatagrams.load();
      r.left = comm->LeftAtStop.load();
      balanced += r.Missing() == 0 ? 1 : 0;
      std::printf("stop with a backlog of 16384 (%s): stored %d + kernel-dropped %llu + link-dropped %llu + left at "
                  "stop %llu = %llu of %d\n",
                  heldThrough ? "database held through the stop" : "database freed at the stop", r.taken,
                  static_cast<unsigned long long>(r.kernel), static_cast<unsigned long long>(r.link),
                  static_cast<unsigned long long>(r.left),
                  static_cast<unsigned long long>(r.taken + r.kernel + r.link + r.left), r.sent);
      stops.push_back(r);
      frmComm = nullptr;
    }
    std::printf("stops with a backlog: stored + counted = sent in %d of %zu runs | target every run: %s\n", balanced,
                stops.size(), balanced == static_cast<int>(stops.size()) ? "PASS" : "MISS");
  }

  // How the link's receive thread was scheduled (a real-time priority needs
  // a grant of the system; without it the thread asks for a short slice).
  {
    std::FILE* f = std::fopen((home / "Log.log").c_str(), "rb");
    char line[512];
    while (f && std::fgets(line, sizeof line, f))
      if (std::strstr(line, "UDP receive thread runs with")) {
        std::printf("log: %s", line);
        break;
      }
    if (f) std::fclose(f);
  }
  sim.Stop();
  dmRec->Conn.Close();
  std::filesystem::remove_all(home);
  return 0;
}

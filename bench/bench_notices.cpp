// Call-record notices through the UDP link into RecordCall over loopback, with
// the socket's receive buffer asked at the stock kernel cap (212,992 bytes):
//   1. bursts sent while the user-interface thread stalls for 0.5 s, either
//      busy (a long handler) or holding the database connection (a long query);
//   2. a paced run of 1,000 notices/s;
// each beside a plain recvfrom loop taking the same datagrams into memory on a
// socket with the same buffer, the two in rotated order. Every run counts what
// was stored (or received), what the kernel dropped, and what went missing
// without being counted; a burst that stores nothing is reported as such.
// The database is opened as the program opens it (no pragmas of its own).
#include <QApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/UGlobals.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "support/DeviceFrames.h"
#include "support/SimDevice.h"

namespace {

constexpr int StockReceiveCap = 212992;
constexpr int StallMs = 500;
constexpr int Rounds = 3;

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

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
  int taken = 0;         // stored (link) or received (plain loop)
  uint64_t dropped = 0;  // counted by the kernel (and by the link, at stop only)
  double secs = 0;       // from the first datagram sent to the last one taken
  int Missing() const { return sent - taken - static_cast<int>(dropped); }
};

// A stall of the user-interface thread, as the run needs it.
enum class TStall { None, Busy, Query };

void Stall(TStall kind) {
  if (kind == TStall::None) return;
  std::unique_lock<std::recursive_mutex> held;
  if (kind == TStall::Query) held = std::unique_lock(dmRec->Conn.mutex());
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < StallMs) {
  }
}

// The link: sends the frames to it while this thread stalls, then lets it work
// until everything is stored or counted as dropped, or nothing moves for 2 s.
TRun RunLink(TfrmComm& comm, const std::vector<TBytes>& frames, int perMs, TStall stall) {
  TRun r;
  r.sent = static_cast<int>(frames.size());
  const int before = Rows();
  const uint64_t drops0 = comm.KernelDroppedDatagrams() + comm.DroppedDatagrams.load();
  QElapsedTimer t;
  t.start();
  std::thread sender([&] { Send(comm.BoundPort(), frames, perMs); });
  Stall(stall);
  QElapsedTimer quiet;
  quiet.start();
  int last = -1;
  qint64 lastAt = 0;
  for (;;) {
    const int stored = Rows() - before;
    const uint64_t dropped = comm.KernelDroppedDatagrams() + comm.DroppedDatagrams.load() - drops0;
    if (stored != last) {
      last = stored;
      lastAt = t.elapsed();
      quiet.restart();
    }
    r.taken = stored;
    r.dropped = dropped;
    if (stored + static_cast<int>(dropped) >= r.sent || quiet.elapsed() > 2000) break;
    Pump(2);
  }
  sender.join();
  r.secs = lastAt / 1000.0;
  return r;
}

// The plain tool: a thread reading a socket with the same buffer into memory.
TRun RunPlain(const std::vector<TBytes>& frames, int perMs) {
  TRun r;
  r.sent = static_cast<int>(frames.size());
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  const int buf = StockReceiveCap;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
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
  r.dropped = SocketDrops(fd);
  ::close(fd);
  r.secs = std::chrono::duration<double>(lastAt - start).count();
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Report(const char* what, const char* tool, const std::vector<TRun>& runs, const char* unit) {
  std::vector<double> taken, secs;
  int missing = 0, nothing = 0;
  uint64_t dropped = 0;
  for (const TRun& r : runs) {
    taken.push_back(r.taken);
    secs.push_back(r.secs);
    missing += r.Missing();
    dropped += r.dropped;
    nothing += r.taken == 0 ? 1 : 0;
  }
  std::printf("%-44s %-6s %s min %5.0f median %5.0f of %d | dropped by the kernel %llu | uncounted %d | time min %.3f median %.3f s%s\n",
              what, tool, unit, *std::min_element(taken.begin(), taken.end()), Median(taken),
              runs.front().sent, static_cast<unsigned long long>(dropped), missing,
              *std::min_element(secs.begin(), secs.end()), Median(secs),
              nothing ? (" | " + std::to_string(nothing) + " run(s) stored NOTHING").c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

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
  dmRec->Conn.Open((home / "Data" / "record.db").string());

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
  TCommPorts ports;
  ports.Local = 0;
  ports.Device = sim.CommandPort();
  ports.Cloud = sim.CloudPort();
  ports.ReceiveBufferBytes = StockReceiveCap;
  auto* comm = new TfrmComm(nullptr, ports);
  frmComm = comm;
  std::printf("receive buffer asked %d bytes, granted %d (kernel's count; net.core.rmem_max on this machine may be higher "
              "than stock, the request here is the stock cap)\n",
              StockReceiveCap, comm->ReceiveBufferBytes());

  int serial = 0;
  auto frames = [&](int n) {
    std::vector<TBytes> f;
    f.reserve(n);
    for (int i = 0; i < n; ++i) f.push_back(devframes::CallRecord(sim.LoginCode(), 1, devframes::SampleCallRecord(serial++)));
    return f;
  };

  // 1. Bursts during a 0.5 s stall of the user-interface thread.
  struct StallKind {
    TStall kind;
    const char* name;
  };
  const StallKind stalls[] = {{TStall::Busy, "UI busy 0.5 s"}, {TStall::Query, "UI query holding the connection 0.5 s"}};
  for (const StallKind& s : stalls) {
    for (int burst : {1024, 2048, 4096}) {
      std::vector<TRun> link, plain;
      for (int round = 0; round < Rounds; ++round) {
        const std::vector<TBytes> f = frames(burst);
        if (round % 2 == 0) {
          link.push_back(RunLink(*comm, f, 0, s.kind));
          plain.push_back(RunPlain(f, 0));
        } else {
          plain.push_back(RunPlain(f, 0));
          link.push_back(RunLink(*comm, f, 0, s.kind));
        }
      }
      const std::string what = "burst " + std::to_string(burst) + ", " + s.name;
      Report(what.c_str(), "link", link, "stored  ");
      Report(what.c_str(), "plain", plain, "received");
    }
  }

  // 2. A paced run of 1,000 notices/s for 5 s.
  {
    std::vector<TRun> link, plain;
    for (int round = 0; round < Rounds; ++round) {
      const std::vector<TBytes> f = frames(5000);
      if (round % 2 == 0) {
        link.push_back(RunLink(*comm, f, 1, TStall::None));
        plain.push_back(RunPlain(f, 1));
      } else {
        plain.push_back(RunPlain(f, 1));
        link.push_back(RunLink(*comm, f, 1, TStall::None));
      }
    }
    Report("paced 1,000 notices/s for 5 s", "link", link, "stored  ");
    Report("paced 1,000 notices/s for 5 s", "plain", plain, "received");
  }

  comm->Shutdown();
  delete comm;
  frmComm = nullptr;
  sim.Stop();
  dmRec->Conn.Close();
  std::filesystem::remove_all(home);
  return 0;
}

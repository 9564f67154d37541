// Call-record notices through the UDP link into RecordCall over loopback:
// the sustained rate, the largest burst taken without a lost record, and the
// raw rate at which a plain recvfrom loop takes the same datagrams.
#include <QApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "common/UGlobals.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "support/DeviceFrames.h"
#include "support/SimDevice.h"

namespace {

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

// Waits until the row count stops changing for quietMs; returns it.
int SettledRows(int quietMs = 400, int maxMs = 120000) {
  // quiet restarts at each change of the count, while total limits the whole wait. When maxMs runs
  // out first, the returned count may still be growing.
  QElapsedTimer total, quiet;
  total.start();
  quiet.start();
  int last = Rows();
  while (quiet.elapsed() < quietMs && total.elapsed() < maxMs) {
    Pump(20);
    const int now = Rows();
    if (now != last) {
      last = now;
      quiet.restart();
    }
  }
  return last;
}

// The index makes the records distinct while the channel cycles through 64 values: i = 65 gives
// channel 1, start 1718000065 and file "1_1718000065_0.wav".
TCallRecord SampleRecord(int i) {
  TCallRecord r;
  r.ChannelID = static_cast<uint16_t>(i % 64);
  r.CallingNumber = "1380000" + std::to_string(i);
  r.CalledNumber = "8003";
  r.StartingTime = 1718000000 + i;
  r.RecordTime = 60;
  r.CallType = 2;
  r.FileName = std::to_string(i % 64) + "_" + std::to_string(1718000000 + i) + "_0.wav";
  r.LevelSetUp = 1;
  return r;
}

// Sends count datagrams of bytes as fast as possible to 127.0.0.1:port.
void Blast(uint16_t port, const TBytes& bytes, int count) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < count; ++i)
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::close(fd);
}

// Receives on a port chosen by the kernel (bind to port 0, read back with getsockname). The socket
// is bound before the sender thread starts, so no datagram goes out to a port without a listener.
// Datagrams that find the receive buffer full are dropped by the kernel, which is why *received
// can be below count.
double RawRecvRate(const TBytes& bytes, int count, int* received) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  int buf = 1 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // 300000 microseconds; without this limit recv would block for good after the last datagram.
  timeval tv{0, 300000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const uint16_t port = ntohs(a.sin_port);
  std::vector<uint8_t> b(65536);
  int n = 0;
  auto start = std::chrono::steady_clock::now();
  auto lastAt = start;
  std::thread sender([&] { Blast(port, bytes, count); });
  while (true) {
    if (::recv(fd, b.data(), b.size(), 0) < 0) break;  // quiet for 300 ms: done
    ++n;
    lastAt = std::chrono::steady_clock::now();
  }
  sender.join();
  ::close(fd);
  *received = n;
  // Measured up to the last arrival, so the closing 300 ms of silence does not lower the rate. If
  // nothing arrived, lastAt equals start and the result is 0 instead of a division by zero.
  const double secs = std::chrono::duration<double>(lastAt - start).count();
  return secs > 0 ? n / secs : 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication is constructed, which is when the platform plugin is chosen. A
  // value already in the environment is kept.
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
  // The database is a throwaway copy, so commits need not wait for the disk and the figures are
  // not bound by its flush speed.
  dmRec->Conn.Exec("PRAGMA synchronous = OFF");

  SimDeviceOptions o;
  o.commandPort = 0;
  o.cloudPort = 0;
  SimDevice sim(o);
  std::string err;
  if (!sim.Start(&err)) {
    std::fprintf(stderr, "simulated device: %s\n", err.c_str());
    return 1;
  }
  // The order of the start matters: the simulated device runs first because its login code and
  // ports are needed here, and it learns the client's port only after TfrmComm exists.
  Paras.HostIP = std::string_view("127.0.0.1");
  Paras.LoginCode = std::string_view(sim.LoginCode());
  Paras.LineNo = std::string_view("8003");
  TCommPorts ports;
  ports.Local = 0;
  ports.Device = sim.CommandPort();
  ports.Cloud = sim.CloudPort();
  auto* comm = new TfrmComm(nullptr, ports);
  frmComm = comm;
  sim.SetClientPort(comm->BoundPort());

  // 1. Sustained rate: batches of 200 records, each sent once the previous
  // one is stored, so the figure is the link's own rate and not kernel loss.
  {
    constexpr int N = 5000, Batch = 200;
    const int before = Rows();
    QElapsedTimer t;
    t.start();
    int sent = 0;
    while (sent < N && t.elapsed() < 120000) {
      std::thread sender([&, from = sent] {
        for (int i = from; i < from + Batch; ++i) sim.SendCallRecord(SampleRecord(i));
      });
      sender.join();
      sent += Batch;
      // Each batch waits at most 5 s. The target is cumulative, so a lost record is not made up by
      // later batches: with one lost in the first 200, the second can reach only 399 of 400, and
      // each later batch uses up its full wait.
      QElapsedTimer batch;
      batch.start();
      while (Rows() - before < sent && batch.elapsed() < 5000) Pump(1);
    }
    // Taken before SettledRows, whose quiet period would otherwise count as working time.
    const double secs = t.elapsed() / 1000.0;
    const int stored = SettledRows() - before;
    std::printf("sustained: %d of %d records stored in %.2f s = %.0f notices/s (dropped at queue: %llu)\n",
                stored, sent, secs, stored / secs,
                static_cast<unsigned long long>(comm->DroppedDatagrams.load()));
  }

  // 2. Largest burst without a lost record.
  int largest = 0;
  for (int burst : {100, 250, 500, 1000, 1500, 2000, 3000, 4000, 6000, 8000}) {
    // Settling first keeps late rows of the previous burst out of this one's count.
    const int before = SettledRows();
    const uint64_t dropped = comm->DroppedDatagrams.load();
    std::thread sender([&] {
      for (int i = 0; i < burst; ++i) sim.SendCallRecord(SampleRecord(i));
    });
    // Events are handled for about 1 ms while the burst is being sent; then this thread blocks in
    // join, and handling resumes in SettledRows.
    Pump(1);
    sender.join();
    const int stored = SettledRows() - before;
    std::printf("burst %5d: stored %5d, dropped at queue %llu\n", burst, stored,
                static_cast<unsigned long long>(comm->DroppedDatagrams.load() - dropped));
    if (stored == burst)
      largest = burst;
    else
      break;
  }
  std::printf("largest burst without a lost call record: %d\n", largest);

  // 3. The same datagrams into a plain recvfrom loop.
  const TBytes frame = devframes::CallRecord(sim.LoginCode(), 1, SampleRecord(1));
  int received = 0;
  const double raw = RawRecvRate(frame, 200000, &received);
  std::printf("raw recvfrom: %d of 200000 datagrams of %zu bytes, %.0f datagrams/s\n", received,
              frame.size(), raw);

  // The link is shut down and deleted before the device stops and the database closes; the folder
  // goes last because it holds the database file.
  comm->Shutdown();
  delete comm;
  frmComm = nullptr;
  sim.Stop();
  dmRec->Conn.Close();
  std::filesystem::remove_all(home);
  return 0;
}

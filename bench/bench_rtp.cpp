// Live listening: RTP receive + jitter buffer + A-law decode into a PCM sink
// (the path a listened line takes), beside a plain recvfrom loop reading the
// same datagrams over loopback. Everything runs on one core. Prints packets
// per second and the delay from sendto to the sink (or to recvfrom's return),
// min and median over the runs, the two tools in rotated order.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/LiveListener.h"
#include "platform/RtpPacket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts the frames it gets and notes when each arrived.
class StampSink : public IPcmSink {
 public:
  explicit StampSink(std::vector<Clock::time_point>* stamps, std::atomic<size_t>* frames)
      : stamps_(stamps), frames_(frames) {}
  bool Open(int, int, QString*) override { return true; }
  void Close() override {}
  void Write(const int16_t*, size_t) override {
    const size_t i = frames_->load(std::memory_order_relaxed);
    if (i < stamps_->size()) (*stamps_)[i] = Clock::now();
    frames_->store(i + 1, std::memory_order_release);
  }
  size_t Buffered() const override { return 0; }
  void Clear() override {}
  void SetPaused(bool) override {}
  void SetSource(Source) override {}

 private:
  std::vector<Clock::time_point>* stamps_;
  std::atomic<size_t>* frames_;
};

struct Sender {
  int fd;
  explicit Sender() {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  ~Sender() { ::close(fd); }
  void Send(uint16_t port, const std::vector<uint8_t>& b) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::sendto(fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
};

std::vector<std::vector<uint8_t>> MakePackets(size_t n) {
  std::vector<uint8_t> payload(160);
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(0xD5 ^ i);
  std::vector<std::vector<uint8_t>> p;
  for (size_t i = 0; i < n; ++i)
    p.push_back(BuildRtp(8, static_cast<uint16_t>(i), static_cast<uint32_t>(i * 160), 0x1234, payload.data(), payload.size()));
  return p;
}

// The plain tool: a thread reading the port with recvfrom and noting each arrival.
struct PlainLoop {
  int fd = -1;
  uint16_t port = 0;
  std::atomic<bool> stop{false};
  std::atomic<size_t> got{0};
  std::vector<Clock::time_point>* stamps;
  std::thread t;
  explicit PlainLoop(std::vector<Clock::time_point>* s) : stamps(s) {
    fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    t = std::thread([this] {
      std::vector<uint8_t> buf(65536);
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        for (;;) {
          sockaddr_in from{};
          socklen_t l = sizeof from;
          if (::recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &l) < 0) break;
          const size_t i = got.load(std::memory_order_relaxed);
          if (i < stamps->size()) (*stamps)[i] = Clock::now();
          got.store(i + 1, std::memory_order_release);
        }
      }
    });
  }
  ~PlainLoop() {
    stop = true;
    t.join();
    ::close(fd);
  }
};

// Sends the packets in bursts small enough for the socket buffer, waiting for
// each burst to be taken; returns the seconds it took.
double Throughput(const Sender& s, uint16_t port, const std::vector<std::vector<uint8_t>>& pk,
                  const std::atomic<size_t>& count, size_t offset) {
  const size_t burst = 64;
  auto t0 = Clock::now();
  for (size_t i = 0; i < pk.size(); i += burst) {
    const size_t end = std::min(pk.size(), i + burst);
    for (size_t k = i; k < end; ++k) s.Send(port, pk[k]);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (count.load(std::memory_order_acquire) + offset < end) {
      if (Clock::now() > deadline) return -1;
      std::this_thread::yield();
    }
  }
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Sends one packet a millisecond and gives the delay of each to its arrival (µs).
std::vector<double> Delays(const Sender& s, uint16_t port, const std::vector<std::vector<uint8_t>>& pk,
                           const std::vector<Clock::time_point>& stamps, const std::atomic<size_t>& count,
                           size_t offset) {
  std::vector<Clock::time_point> sent(pk.size());
  for (size_t k = 0; k < pk.size(); ++k) {
    sent[k] = Clock::now();
    s.Send(port, pk[k]);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    const size_t want = k >= offset ? k + 1 : 0;
    while (count.load(std::memory_order_acquire) < want && Clock::now() < deadline) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<double> d;
  for (size_t k = offset; k < pk.size() && k < count.load(); ++k)
    d.push_back(std::chrono::duration<double, std::micro>(stamps[k] - sent[k]).count());
  return d;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof one, &one);  // this thread and every thread it starts

  const size_t n = 20000, nDelay = 500, runs = 5;
  const auto packets = MakePackets(n);
  const auto delayPackets = MakePackets(nDelay);
  Sender sender;
  std::vector<double> tPath, tPlain, dPath, dPlain;
  const size_t prebuffer = 1;

  auto runPath = [&](bool delay) {
    std::vector<Clock::time_point> stamps(n);
    std::atomic<size_t> frames{0};
    TLiveListener l([&] { return std::make_unique<StampSink>(&stamps, &frames); });
    QString error;
    if (!l.Start("127.0.0.1", 0, &error)) {
      std::fprintf(stderr, "bench_rtp: %s\n", error.toStdString().c_str());
      std::exit(1);
    }
    if (!delay) {
      // The first frames wait in the jitter buffer until it has its few packets.
      tPath.push_back(Throughput(sender, l.Port(), packets, frames, prebuffer - 1));
    } else {
      // Frame k leaves the buffer when packet k arrives, once it has started.
      auto d = Delays(sender, l.Port(), delayPackets, stamps, frames, prebuffer - 1);
      dPath.insert(dPath.end(), d.begin(), d.end());
    }
  };
  auto runPlain = [&](bool delay) {
    std::vector<Clock::time_point> stamps(n);
    PlainLoop loop(&stamps);
    if (!delay) {
      tPlain.push_back(Throughput(sender, loop.port, packets, loop.got, 0));
    } else {
      auto d = Delays(sender, loop.port, delayPackets, stamps, loop.got, 0);
      dPlain.insert(dPlain.end(), d.begin(), d.end());
    }
  };
  for (size_t r = 0; r < runs; ++r) {
    if (r % 2 == 0) {
      runPath(false), runPlain(false);
    } else {
      runPlain(false), runPath(false);
    }
  }
  for (size_t r = 0; r < 2; ++r) {
    if (r % 2 == 0) {
      runPath(true), runPlain(true);
    } else {
      runPlain(true), runPath(true);
    }
  }
  auto rate = [&](double secs) { return secs > 0 ? n / secs : 0.0; };
  std::printf("bench_rtp: %zu packets of 172 bytes over loopback, one core, %zu runs\n", n, runs);
  std::printf("  receiver + jitter buffer + A-law: min time %.1f ms (%.0f packets/s), median %.1f ms (%.0f packets/s)\n",
              Min(tPath) * 1e3, rate(Min(tPath)), Median(tPath) * 1e3, rate(Median(tPath)));
  std::printf("  plain recvfrom loop:              min time %.1f ms (%.0f packets/s), median %.1f ms (%.0f packets/s)\n",
              Min(tPlain) * 1e3, rate(Min(tPlain)), Median(tPlain) * 1e3, rate(Median(tPlain)));
  std::printf("  delay sendto -> sink:     min %.1f us, median %.1f us (%zu packets)\n", Min(dPath), Median(dPath), dPath.size());
  std::printf("  delay sendto -> recvfrom: min %.1f us, median %.1f us (%zu packets)\n", Min(dPlain), Median(dPlain), dPlain.size());
  std::printf("  (the jitter buffer also holds the first %zu packets of a stream: %zu ms at 20 ms a packet)\n",
              prebuffer, prebuffer * 20);
  return 0;
}

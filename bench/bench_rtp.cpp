// Live listening in real time over loopback: a sender thread on a core of its
// own, free-running on its own clock (it never waits for the receiver), sends
// A-law RTP to the listener (receiver, decoding, playout buffer) and a card
// thread on another core takes 80 samples every 10 ms from it, as a sound card
// does. The schedules: a clean stream; 5 % loss + 5 % reordering + 0..20 ms
// jitter; a 1 s outage; a flood of 10,000 packets/s for 20 s; a sender clock
// 0.5 % fast and 0.5 % slow. Figures: the delay from sendto to the card
// (median, p99, of marked packets), the longest silence inside the sound,
// the RSS over the flood, and the packets per second the listener takes beside
// a plain recvfrom loop fed by the same sender (the two in rotated order, min
// and median of the runs). PASS/MISS against the targets.
//
//   bench_rtp [--drift-seconds N] [--only clean|lossy|outage|flood|drift|rate]
//   (drift: default 60 s each way; 600 for the full ten minutes)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/G711.h"
#include "platform/LiveListener.h"
#include "platform/RtpPacket.h"
#include "support/PulseServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int gSenderCore = 1, gReceiverCore = 2;
std::string gOnly;  // --only <phase>: clean, lossy, outage, flood, drift, rate
bool Want(const char* phase) { return gOnly.empty() || gOnly == phase; }

void PinThisThread(int core) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(core, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

double RssMB() {
  std::ifstream f("/proc/self/statm");
  long pages = 0, rss = 0;
  f >> pages >> rss;
  return static_cast<double>(rss) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Marked packets carry one A-law code for all their samples, a value the tone never
// reaches; 32 of them in turn, so each mark is told apart from the ones near it.
constexpr int kMarks = 32;
uint8_t MarkCode(int m) { return static_cast<uint8_t>(m < 16 ? 0xA0 + m : 0x20 + (m - 16)); }
int MarkOf(int16_t v) {
  static const auto table = [] {
    std::vector<std::pair<int16_t, int>> t;
    for (int m = 0; m < kMarks; ++m) t.push_back({g711::AlawToLinear(MarkCode(m)), m});
    return t;
  }();
  if (std::abs(v) < 16000) return -1;
  for (const auto& [value, m] : table)
    if (value == v) return m;
  return -1;
}

// One datagram of a schedule: when the sender sends it (from the run's start) and what.
struct Datagram {
  Clock::duration at;
  std::vector<uint8_t> bytes;
  int mark = -1;
};

struct Schedule {
  std::vector<Datagram> d;
  Clock::duration length{};
};

// Packet i of a stream on a sender clock `rate` times real time: a 440 Hz tone,
// every fourth packet a mark.
Datagram Packet(int64_t i, double rate, Clock::duration t0 = {}, bool marks = true) {
  Datagram g;
  g.at = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(20.0 * i / rate));
  std::vector<uint8_t> payload(160);
  if (marks && i % 4 == 0) {
    g.mark = static_cast<int>((i / 4) % kMarks);
    std::fill(payload.begin(), payload.end(), MarkCode(g.mark));
  } else {
    for (int k = 0; k < 160; ++k)
      payload[k] = g711::LinearToAlaw(static_cast<int16_t>(4000 * std::sin(2 * M_PI * 440 * (i * 160 + k) / 8000.0)));
  }
  g.bytes = BuildRtp(8, static_cast<uint16_t>(i), static_cast<uint32_t>(i * 160), 0x1234, payload.data(), payload.size());
  return g;
}

// The card: a thread on the receiver's core taking 10 ms each 10 ms, keeping what it
// took and when each mark began to play.
class CardSink : public IPcmSink {
 public:
  explicit CardSink(size_t capacity) { samples_.resize(capacity); }
  ~CardSink() override { Close(); }
  bool Open(int, int, QString*) override { return true; }
  void Close() override {
    stop_ = true;
    if (t_.joinable()) t_.join();
  }
  void Write(const int16_t*, size_t) override {}
  size_t Buffered() const override { return 0; }
  void Clear() override {}
  void SetPaused(bool) override {}
  void SetSource(Source source) override {
    source_ = std::move(source);
    t_ = std::thread([this] { Run(); });
  }
  struct Heard {
    Clock::time_point at;
    int mark;
  };
  std::vector<Heard> Marks() const {
    std::lock_guard<std::mutex> l(mu_);
    return marks_;
  }
  // Samples taken and when the first of them was taken.
  std::vector<int16_t> Samples(Clock::time_point* start) const {
    std::lock_guard<std::mutex> l(mu_);
    *start = start_;
    return {samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(n_)};
  }

 private:
  void Run() {
    PinThisThread(gReceiverCore);
    auto next = Clock::now();
    {
      std::lock_guard<std::mutex> l(mu_);
      start_ = next;
    }
    int16_t buf[80];
    while (!stop_) {
      next += 10ms;
      std::this_thread::sleep_until(next);
      source_(buf, 80);
      std::lock_guard<std::mutex> l(mu_);
      for (int k = 0; k < 80; ++k) {
        const int16_t v = buf[k];
        if (n_ < samples_.size()) samples_[n_] = v;
        ++n_;
        if (v == runValue_) {
          ++runLength_;
        } else {
          runValue_ = v, runLength_ = 1;
          // The time this sample is taken by the card: the tick, plus its place in the period.
          runStart_ = next + std::chrono::microseconds(k * 125);
        }
        if (runLength_ == 60) {
          const int m = MarkOf(v);
          if (m >= 0) marks_.push_back({runStart_, m});
        }
      }
    }
  }

  Source source_;
  std::thread t_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::vector<int16_t> samples_;
  size_t n_ = 0;
  Clock::time_point start_;
  int16_t runValue_ = 0;
  int runLength_ = 0;
  Clock::time_point runStart_;
  std::vector<Heard> marks_;
};

// Sends a schedule to 127.0.0.1:port from its own core, each datagram at its time.
struct SentMark {
  Clock::time_point at;
  int mark;
};
std::vector<SentMark> Send(const Schedule& s, uint16_t port, Clock::time_point* t0out = nullptr) {
  std::vector<SentMark> sent;
  std::thread t([&] {
    PinThisThread(gSenderCore);
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    sockaddr_in to = a;
    to.sin_port = htons(port);
    const auto t0 = Clock::now() + 20ms;
    if (t0out) *t0out = t0;
    for (const auto& g : s.d) {
      const auto when = t0 + g.at;
      while (Clock::now() < when) {
        if (when - Clock::now() > 200us) std::this_thread::sleep_for(50us);
      }
      const auto now = Clock::now();
      ::sendto(fd, g.bytes.data(), g.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      if (g.mark >= 0) sent.push_back({now, g.mark});
    }
    std::this_thread::sleep_until(t0 + s.length);
    ::close(fd);
  });
  t.join();
  return sent;
}

// The delay of each mark heard: from its sendto to the card taking its first sample (ms).
std::vector<double> MarkDelays(const std::vector<SentMark>& sent, const std::vector<CardSink::Heard>& heard,
                               Clock::time_point from = {}) {
  std::vector<double> d;
  for (const auto& h : heard) {
    const SentMark* best = nullptr;
    for (const auto& s : sent)
      if (s.mark == h.mark && s.at <= h.at && (!best || s.at > best->at)) best = &s;
    if (best && best->at >= from) d.push_back(std::chrono::duration<double, std::milli>(h.at - best->at).count());
  }
  return d;
}

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// The longest run of zeros between the first and last sound (ms).
double LongestSilenceMs(const std::vector<int16_t>& v) {
  return static_cast<double>(Listen(v).longestSilence) / 8.0;
}

const char* Verdict(bool ok) { return ok ? "PASS" : "MISS"; }

struct Listening {
  CardSink* card = nullptr;
  TLiveListener listener;
  explicit Listening(size_t seconds)
      : listener([this, seconds] {
          auto c = std::make_unique<CardSink>(seconds * 8000);
          card = c.get();
          return c;
        }) {
    QString error;
    if (!listener.Start("127.0.0.1", 0, &error)) {
      std::fprintf(stderr, "bench_rtp: %s\n", error.toStdString().c_str());
      std::exit(1);
    }
  }
};

// ---- the schedules ----

Schedule Clean(int seconds) {
  Schedule s;
  for (int i = 0; i < seconds * 50; ++i) s.d.push_back(Packet(i, 1.0));
  s.length = std::chrono::seconds(seconds);
  return s;
}

Schedule LossReorderJitter(int seconds) {
  std::mt19937 rng(20);
  std::uniform_real_distribution<double> u(0, 1);
  Schedule s;
  for (int i = 0; i < seconds * 50; ++i) {
    if (u(rng) < 0.05) continue;
    Datagram g = Packet(i, 1.0);
    double extra = 20 * u(rng);
    if (u(rng) < 0.05) extra += 20;  // after the next one
    g.at += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(extra));
    s.d.push_back(std::move(g));
  }
  std::stable_sort(s.d.begin(), s.d.end(), [](const Datagram& a, const Datagram& b) { return a.at < b.at; });
  s.length = std::chrono::seconds(seconds) + 100ms;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int driftSeconds = 60;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--drift-seconds")
      driftSeconds = std::max(5, std::atoi(argv[i + 1]));
    else if (std::string(argv[i]) == "--only")
      gOnly = argv[i + 1];
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  gSenderCore = 1 % cores;
  gReceiverCore = 2 % cores;
  PinThisThread(gReceiverCore);  // this thread and the listener's threads it starts
  std::printf("bench_rtp: sender on core %d (free-running), receiver and card on core %d\n", gSenderCore,
              gReceiverCore);

  // 1. A clean stream and 5 % loss + 5 % reordering + 0..20 ms jitter, 20 s each.
  struct Outcome {
    std::vector<double> delays;
    double silence;
    TPlayoutStats playout;
  };
  auto hear = [](const Schedule& s) {
    Listening l(25);
    const auto sent = Send(s, l.listener.Port());
    std::this_thread::sleep_for(300ms);
    Clock::time_point start;
    return Outcome{MarkDelays(sent, l.card->Marks()), LongestSilenceMs(l.card->Samples(&start)),
                   l.listener.Stats().playout};
  };
  double cleanMedian = NAN, cleanP99 = NAN, lrjMedian = NAN, lrjP99 = NAN, lrjSilence = NAN;
  if (Want("clean")) {
    const Outcome h = hear(Clean(20));
    cleanMedian = Quantile(h.delays, 0.5), cleanP99 = Quantile(h.delays, 0.99);
    std::printf("clean stream, 20 s:        delay sendto -> card median %.1f ms, p99 %.1f ms (%zu marks), longest silence %.1f ms\n",
                cleanMedian, cleanP99, h.delays.size(), h.silence);
  }
  if (Want("lossy")) {
    const Outcome h = hear(LossReorderJitter(20));
    lrjMedian = Quantile(h.delays, 0.5), lrjP99 = Quantile(h.delays, 0.99), lrjSilence = h.silence;
    std::printf("5%% loss + 5%% reorder + 20 ms jitter, 20 s: delay median %.1f ms, p99 %.1f ms (%zu marks), longest silence %.1f ms"
                " (concealed %llu, late %llu)\n",
                lrjMedian, lrjP99, h.delays.size(), lrjSilence, static_cast<unsigned long long>(h.playout.concealed),
                static_cast<unsigned long long>(h.playout.late));
  }

  // 2. A 1 s outage: 3 s of sound, nothing for a second, then sound again.
  double outageMs = NAN;
  if (Want("outage")) {
    Schedule s;
    for (int i = 0; i < 150; ++i) s.d.push_back(Packet(i, 1.0, {}, false));
    for (int i = 0; i < 100; ++i) s.d.push_back(Packet(200 + i, 1.0, {}, false));
    s.length = 5s + 200ms;
    Listening l(8);
    Clock::time_point t0;
    Send(s, l.listener.Port(), &t0);
    Clock::time_point start;
    const auto v = l.card->Samples(&start);
    const auto back = t0 + s.d[150].at;  // the first packet after the outage
    size_t i = static_cast<size_t>(std::chrono::duration<double>(back - 200ms - start).count() * 8000);
    while (i < v.size() && v[i] == 0) ++i;
    const auto heard = start + std::chrono::microseconds(static_cast<int64_t>(i) * 125);
    outageMs = std::chrono::duration<double, std::milli>(heard - back).count();
    std::printf("1 s outage:                sound again %.1f ms after the first packet\n", outageMs);
  }

  // 3. A flood: 10,000 packets/s for 20 s on the stream's numbering, then 3 s at the stream's pace.
  double rssGrowth = NAN, floodDelayMax = NAN;
  if (Want("flood")) {
    Listening l(30);
    Schedule s;
    const int flood = 200000;
    for (int i = 0; i < 50; ++i) s.d.push_back(Packet(i, 1.0));  // the stream starts normally
    for (int i = 0; i < flood; ++i) {
      Datagram g = Packet(50 + i, 1.0, {}, false);
      g.at = 1s + std::chrono::microseconds(100) * i;
      s.d.push_back(std::move(g));
    }
    const auto after = 1s + std::chrono::microseconds(100) * flood + 20ms;
    for (int i = 0; i < 150; ++i) {
      Datagram g = Packet(50 + flood + i, 1.0);
      g.at = after + 20ms * i;
      s.d.push_back(std::move(g));
    }
    s.length = after + 3s;
    std::atomic<bool> done{false};
    double rssBefore = 0, rssMax = 0;
    std::thread watch([&] {
      std::this_thread::sleep_for(900ms);
      rssBefore = RssMB();
      while (!done) {
        rssMax = std::max(rssMax, RssMB());
        std::this_thread::sleep_for(100ms);
      }
    });
    Clock::time_point t0;
    const auto sent = Send(s, l.listener.Port(), &t0);
    std::this_thread::sleep_for(300ms);
    done = true;
    watch.join();
    rssGrowth = rssMax - rssBefore;
    const auto d = MarkDelays(sent, l.card->Marks(), t0 + after);
    floodDelayMax = d.empty() ? NAN : *std::max_element(d.begin(), d.end());
    const auto st = l.listener.Stats();
    std::printf("  (flood: playout shed %llu samples, stretched %llu, anchors %llu, concealed %llu, late %llu)\n",
                 (unsigned long long)st.playout.shedSamples, (unsigned long long)st.playout.stretchedSamples,
                 (unsigned long long)st.playout.anchors, (unsigned long long)st.playout.concealed,
                 (unsigned long long)st.playout.late);
    std::printf("flood 10,000 packets/s, 20 s: RSS %.1f -> max %.1f MB (+%.2f MB); delay after it: median %.1f ms, max %.1f ms"
                " (%zu marks); %llu of %d datagrams read\n",
                rssBefore, rssMax, rssGrowth, Quantile(d, 0.5), floodDelayMax, d.size(),
                static_cast<unsigned long long>(st.receiver.datagrams), flood + 200);
  }

  // 4. A sender clock 0.5 % fast and 0.5 % slow.
  double driftMax[2] = {NAN, NAN};
  for (int k = 0; k < 2 && Want("drift"); ++k) {
    const double rate = k == 0 ? 1.005 : 0.995;
    Listening l(static_cast<size_t>(driftSeconds) + 5);
    Schedule s;
    const int n = static_cast<int>(driftSeconds * 50 * rate);
    for (int i = 0; i < n; ++i) s.d.push_back(Packet(i, rate));
    s.length = std::chrono::seconds(driftSeconds) + 100ms;
    Clock::time_point t0;
    const auto sent = Send(s, l.listener.Port(), &t0);
    std::this_thread::sleep_for(300ms);
    const auto d = MarkDelays(sent, l.card->Marks());
    const auto late = MarkDelays(sent, l.card->Marks(), t0 + std::chrono::seconds(driftSeconds) * 9 / 10);
    driftMax[k] = d.empty() ? NAN : *std::max_element(d.begin(), d.end());
    std::printf("sender clock %+.1f %%, %d s: delay median %.1f ms, max %.1f ms; in the last tenth median %.1f ms\n",
                (rate - 1) * 100, driftSeconds, Quantile(d, 0.5), driftMax[k], Quantile(late, 0.5));
  }

  // 5. Packets per second: the listener beside a plain recvfrom loop, the same sender blasting.
  const int blast = 20000, runs = 5;
  std::vector<double> rPath, rPlain;
  auto blastSchedule = [&] {
    Schedule s;
    for (int i = 0; i < blast; ++i) {
      Datagram g = Packet(i, 1.0, {}, false);
      g.at = {};
      s.d.push_back(std::move(g));
    }
    s.length = 0s;
    return s;
  }();
  auto runPath = [&] {
    Listening l(2);
    Clock::time_point t0;
    Send(blastSchedule, l.listener.Port(), &t0);
    uint64_t last = 0;
    auto lastChange = Clock::now();
    while (Clock::now() - lastChange < 100ms) {
      const uint64_t now = l.listener.Stats().receiver.accepted;
      if (now != last) last = now, lastChange = Clock::now();
      std::this_thread::sleep_for(1ms);
    }
    rPath.push_back(static_cast<double>(last) / std::chrono::duration<double>(lastChange - t0).count());
  };
  auto runPlain = [&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int rcv = 256 * 1024;  // as the listener's
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    std::atomic<uint64_t> got{0};
    std::atomic<bool> stop{false};
    Clock::time_point lastAt;
    std::thread t([&] {
      std::vector<uint8_t> buf(65536);
      while (!stop) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        sockaddr_in from{};
        socklen_t l = sizeof from;
        while (::recvfrom(fd, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &l) >= 0)
          ++got, lastAt = Clock::now();
      }
    });
    Clock::time_point t0;
    Send(blastSchedule, ntohs(a.sin_port), &t0);
    std::this_thread::sleep_for(150ms);
    stop = true;
    t.join();
    ::close(fd);
    rPlain.push_back(static_cast<double>(got.load()) / std::chrono::duration<double>(lastAt - t0).count());
  };
  for (int r = 0; r < runs && Want("rate"); ++r) {
    if (r % 2 == 0)
      runPath(), runPlain();
    else
      runPlain(), runPath();
  }
  auto minOf = [](const std::vector<double>& v) { return v.empty() ? NAN : *std::min_element(v.begin(), v.end()); };
  std::printf("packets/s taken (%d blasted, %d runs): listener min %.0f median %.0f; plain recvfrom loop min %.0f median %.0f\n",
              blast, runs, minOf(rPath), Quantile(rPath, 0.5), minOf(rPlain), Quantile(rPlain, 0.5));

  std::printf("\ntargets:\n");
  std::printf("  %s  no silence over 10 ms at 5%% loss + 5%% reorder + 20 ms jitter: %.1f ms\n", Verdict(lrjSilence <= 10),
              lrjSilence);
  std::printf("  %s  delay packet -> card median <= 100 ms: clean %.1f, lossy %.1f ms\n",
              Verdict(cleanMedian <= 100 && lrjMedian <= 100), cleanMedian, lrjMedian);
  std::printf("  %s  delay packet -> card p99 <= 200 ms: clean %.1f, lossy %.1f ms\n",
              Verdict(cleanP99 <= 200 && lrjP99 <= 200), cleanP99, lrjP99);
  std::printf("  %s  sound within 60 ms after a 1 s outage: %.1f ms\n", Verdict(outageMs <= 60), outageMs);
  std::printf("  %s  flood: RSS grows <= 5 MB: %.2f MB\n", Verdict(rssGrowth <= 5), rssGrowth);
  std::printf("  %s  flood: delay after it <= 200 ms: %.1f ms\n", Verdict(floodDelayMax <= 200), floodDelayMax);
  std::printf("  %s  sender clock +-0.5 %% for %d s: delay <= 200 ms: %.1f / %.1f ms%s\n",
              Verdict(driftMax[0] <= 200 && driftMax[1] <= 200), driftSeconds, driftMax[0], driftMax[1],
              driftSeconds < 600 ? " (--drift-seconds 600 for ten minutes)" : "");
  return 0;
}

// The playout buffer against scripted packet schedules: a sender with its own
// clock sends a known signal in 20 ms packets, the network loses, reorders,
// delays, duplicates or floods them, and a sink with a virtual clock takes
// 8,000 samples a virtual second (80 every 10 ms) through the buffer. What the
// sink took is checked sample by sample against what was sent.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

#include "platform/PcmSink.h"
#include "platform/PlayoutBuffer.h"
#include "support/PulseServer.h"

namespace {

constexpr int kRate = 8000, kFrame = 160;

// The signal: two tones, so that a stretch of it tells where in the signal it lies.
int16_t Signal(int64_t k) {
  const double t = static_cast<double>(k) / kRate;
  return static_cast<int16_t>(std::lround(6000 * std::sin(2 * M_PI * 440 * t + 0.5) + 1500 * std::sin(2 * M_PI * 37 * t)));
}

struct Packet {
  double at;  // arrival, virtual ms
  uint32_t ssrc = 7;
  uint16_t seq;
  uint32_t ts;
  std::vector<int16_t> samples;
};

// Packet i of a sender whose clock runs `rate` times the card's, starting at `t0` ms.
Packet Sent(int64_t i, double t0 = 0, double rate = 1.0, uint32_t ts0 = 1000, uint16_t seq0 = 65000) {
  Packet p;
  p.at = t0 + static_cast<double>(i) * 20.0 / rate;
  p.seq = static_cast<uint16_t>(seq0 + i);
  p.ts = static_cast<uint32_t>(ts0 + i * kFrame);
  for (int k = 0; k < kFrame; ++k) p.samples.push_back(Signal(i * kFrame + k));
  return p;
}

// Runs the schedule through a buffer into a sink on a virtual clock, until `endMs`.
struct Line {
  TPlayoutBuffer buffer;
  std::shared_ptr<TMemoryPcmSink::Shared> card = std::make_shared<TMemoryPcmSink::Shared>();
  TMemoryPcmSink sink{card};
  int64_t maxDelay = 0;   // samples held ahead of the card, at most
  size_t maxHeld = 0;     // packets held, at most
  std::vector<int16_t> out;

  explicit Line(TPlayoutConfig c = {}) : buffer(c) {
    card->SetAutoPlay(false);
    sink.Open(kRate, 1, nullptr);
    sink.SetSource([this](int16_t* o, size_t n) { buffer.Pull(o, n); });
  }
  void Play(std::vector<Packet> schedule, double endMs, const std::function<void(double)>& atTick = nullptr) {
    std::stable_sort(schedule.begin(), schedule.end(), [](const Packet& a, const Packet& b) { return a.at < b.at; });
    size_t next = 0;
    for (double now = 0; now < endMs; now += 10) {
      while (next < schedule.size() && schedule[next].at <= now) {
        const Packet& p = schedule[next++];
        buffer.Push(p.ssrc, p.seq, p.ts, p.samples.data(), p.samples.size());
        maxDelay = std::max(maxDelay, buffer.DelaySamples());
        maxHeld = std::max(maxHeld, buffer.HeldPackets());
      }
      if (atTick) atTick(now);
      card->Play(kRate / 100);
    }
    out = card->Written();
  }
};

// Share of the 10 ms blocks of out[from, to) that are the signal exactly, at
// any one place of it near `around` (the sender's sample of the first block).
double SignalShare(const std::vector<int16_t>& v, size_t from, size_t to, int64_t around, int64_t reach) {
  size_t blocks = 0, matched = 0;
  int64_t offset = around - static_cast<int64_t>(from);  // sender's sample = output index + offset
  for (size_t b = from; b + 80 <= to; b += 80) {
    ++blocks;
    auto fits = [&](int64_t off) {
      for (size_t i = 0; i < 80; ++i)
        if (v[b + i] != Signal(static_cast<int64_t>(b + i) + off)) return false;
      return true;
    };
    if (fits(offset)) {
      ++matched;
      continue;
    }
    for (int64_t d = 1; d <= reach; ++d) {
      if (fits(offset + d)) { offset += d, ++matched; break; }
      if (fits(offset - d)) { offset -= d, ++matched; break; }
    }
  }
  return blocks ? static_cast<double>(matched) / static_cast<double>(blocks) : 0;
}

TEST(PlayoutBuffer, LossReorderAndJitterLeaveNoHole) {
  // 5 % lost, 5 % swapped with the next, every packet 0..20 ms late, for a minute.
  std::mt19937 rng(20);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<Packet> s;
  const int n = 3000;
  for (int i = 0; i < n; ++i) {
    if (u(rng) < 0.05) continue;
    Packet p = Sent(i);
    p.at += 20 * u(rng);
    if (u(rng) < 0.05) p.at += 20;  // after the next one
    s.push_back(std::move(p));
  }
  Line r;
  r.Play(s, n * 20.0 + 500);
  EXPECT_LE(Listen(r.out).longestSilence, 80u);
  const auto& st = r.buffer.Stats();
  EXPECT_GT(st.concealed, 100u);
  EXPECT_LT(st.late, 30u);
  EXPECT_EQ(st.resets, 0u);
  EXPECT_LE(r.maxDelay, 200 * 8);
  // Most of what was heard is the signal as sent.
  size_t first = 0;
  while (r.out[first] == 0) ++first;
  EXPECT_GT(SignalShare(r.out, first, first + 2000 * 80, 0, 400), 0.85);
}

TEST(PlayoutBuffer, InOrderStreamPlaysEverySampleAfterTheFloorDelay) {
  std::vector<Packet> s;
  for (int i = 0; i < 500; ++i) s.push_back(Sent(i));
  Line r;
  r.Play(s, 500 * 20.0 + 200);
  size_t first = 0;
  while (r.out[first] == 0) ++first;
  EXPECT_NEAR(static_cast<double>(first), 40 * 8, 80);  // the floor
  for (int64_t k = 0; k < 500 * kFrame; ++k)
    ASSERT_EQ(r.out[first + static_cast<size_t>(k)], Signal(k)) << "sample " << k;
  const auto& st = r.buffer.Stats();
  EXPECT_EQ(st.played, 500u);
  EXPECT_EQ(st.concealed + st.late + st.duplicates + st.shedSamples + st.stretchedSamples, 0u);
  // After the end the last audio fades out, then silence.
  const size_t end = first + 500 * kFrame;
  EXPECT_NE(r.out[end + 10], 0);
  EXPECT_EQ(r.out[end + 60 * 8 + 1], 0);
}

TEST(PlayoutBuffer, ReordersDropsDuplicatesAndWraps) {
  // Across the wrap of the sequence number, all at once: the buffer puts them in place.
  std::vector<Packet> s;
  for (int i : {2, 0, 1, 3, 3, 5, 4, 1}) s.push_back(Sent(i, 0, 1.0, 4294967000u, 65534));
  s.back().at = 200;  // packet 1 again, long after its time
  Line r;
  r.Play(s, 400);
  size_t first = 0;
  while (r.out[first] == 0) ++first;
  for (int64_t k = 0; k < 6 * kFrame; ++k) ASSERT_EQ(r.out[first + static_cast<size_t>(k)], Signal(k)) << k;
  const auto& st = r.buffer.Stats();
  EXPECT_EQ(st.played, 6u);
  EXPECT_EQ(st.duplicates, 1u);
  EXPECT_EQ(st.late, 1u);
  EXPECT_EQ(st.concealed, 0u);
}

TEST(PlayoutBuffer, FloodStaysWithinTheCeiling) {
  // 10,000 packets a second for 20 s on the stream's own numbering, then the sender at its pace.
  std::vector<Packet> s;
  const int flood = 200000;
  for (int i = 0; i < flood; ++i) {
    Packet p = Sent(i);
    p.at = 1000 + i * 0.1;
    s.push_back(std::move(p));
  }
  const double after = 1000 + flood * 0.1 + 20;
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(0, 15);
  for (int i = 0; i < 300; ++i) {
    Packet p = Sent(flood + i);
    p.at = after + i * 20 + u(rng);
    if (i == 100) std::fill(p.samples.begin(), p.samples.end(), int16_t{12345});  // a mark
    s.push_back(std::move(p));
  }
  Line r;
  int64_t endDelay = 0;
  r.Play(s, after + 300 * 20 + 300, [&](double now) {
    if (now > after + 140 * 20 && now < after + 150 * 20) endDelay = std::max(endDelay, r.buffer.DelaySamples());
  });
  EXPECT_LE(r.maxDelay, 200 * 8);
  EXPECT_LE(endDelay, 100 * 8);  // 3 s on, back near the floor: the sender keeps its pace
  EXPECT_LE(r.maxHeld, 200u / 20 + 4);
  EXPECT_EQ(r.buffer.Stats().resets, 0u);
  // The mark is heard within 200 ms of its arrival.
  const double markAt = after + 100 * 20;
  size_t heard = 0;
  for (size_t i = static_cast<size_t>(markAt * 8); i + 160 <= r.out.size(); ++i)
    if (std::all_of(r.out.begin() + static_cast<std::ptrdiff_t>(i), r.out.begin() + static_cast<std::ptrdiff_t>(i + 100),
                    [](int16_t v) { return v == 12345; })) {
      heard = i;
      break;
    }
  ASSERT_GT(heard, 0u);
  EXPECT_LE(static_cast<double>(heard) / 8 - markAt, 200);
  EXPECT_LE(Listen(r.out, 0, static_cast<size_t>(after * 8)).longestSilence, 80u);
}

TEST(PlayoutBuffer, SoundWithin60msAfterAnOutage) {
  // A second of nothing; the sender's timestamps either ran on (the network lost
  // the packets) or stood still (the sender paused).
  for (bool tsRanOn : {true, false}) {
    SCOPED_TRACE(tsRanOn ? "timestamps ran on" : "timestamps stood still");
    std::vector<Packet> s;
    for (int i = 0; i < 150; ++i) s.push_back(Sent(i));
    const double back = 150 * 20 + 1000;
    for (int i = 0; i < 100; ++i) {
      Packet p = Sent(tsRanOn ? 200 + i : 150 + i);
      p.at = back + i * 20;
      s.push_back(std::move(p));
    }
    Line r;
    r.Play(s, back + 2200);
    size_t again = static_cast<size_t>(back * 8) - 400;  // well after the fade of the outage
    ASSERT_EQ(r.out[again], 0);
    while (again < r.out.size() && r.out[again] == 0) ++again;
    EXPECT_LE(static_cast<double>(again) / 8 - back, 60);
    EXPECT_LE(Listen(r.out, 0, again).longestSilence, 80u);
  }
}

TEST(PlayoutBuffer, DriftingSenderClockKeepsTheDelay) {
  for (double rate : {1.005, 0.995}) {
    SCOPED_TRACE(rate);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Packet> s;
    const int n = static_cast<int>(10 * 60 * 50 * rate);  // ten virtual minutes
    for (int i = 0; i < n; ++i) {
      Packet p = Sent(i, 0, rate);
      p.at += 5 * u(rng);
      s.push_back(std::move(p));
    }
    Line r;
    int64_t lateDelay = 0, lateLeast = INT64_MAX;
    r.Play(s, n * 20.0 / rate + 100, [&](double now) {
      if (now > 9 * 60 * 1000 && now < n * 20.0 / rate - 100) {
        lateDelay = std::max(lateDelay, r.buffer.DelaySamples());
        lateLeast = std::min(lateLeast, r.buffer.DelaySamples());
      }
    });
    EXPECT_LE(r.maxDelay, 200 * 8);
    // In the last minute it is where it was at the start, near the floor: it neither
    // creeps up nor runs down (the held audio is the latest packet and the delay before it).
    EXPECT_LE(lateDelay, 100 * 8);
    EXPECT_GE(lateLeast, 20 * 8);
    EXPECT_LE(Listen(r.out).longestSilence, 80u);
    const auto& st = r.buffer.Stats();
    EXPECT_EQ(st.resets, 0u);
    if (rate > 1)
      EXPECT_GT(st.shedSamples, 0.8 * 0.005 * 600 * kRate);
    else
      EXPECT_GT(st.stretchedSamples, 0.8 * 0.005 * 600 * kRate);
  }
}

TEST(PlayoutBuffer, NewStreamAnchorsOnceStraysAreDropped) {
  // A restarted stream (new SSRC, numbers and timestamps elsewhere) anchors once and plays on.
  {
    std::vector<Packet> s;
    for (int i = 0; i < 50; ++i) s.push_back(Sent(i));
    for (int i = 0; i < 50; ++i) {
      Packet p = Sent(i, 1000, 1.0, 77777, 40);
      p.ssrc = 99;
      s.push_back(std::move(p));
    }
    Line r;
    r.Play(s, 2200);
    EXPECT_EQ(r.buffer.Stats().resets, 1u);
    EXPECT_EQ(r.buffer.Stats().strays, 0u);
    EXPECT_GE(r.buffer.Stats().played, 97u);  // at most the first packets of the new one given to the confirmation
    EXPECT_LE(Listen(r.out).longestSilence, 80u);
  }
  // The same SSRC jumping far away without a pause (the sender started over) anchors once too.
  {
    std::vector<Packet> s;
    for (int i = 0; i < 100; ++i) {
      Packet p = Sent(i);
      if (i >= 50) p.seq = static_cast<uint16_t>(p.seq + 20000), p.ts += 5000000u;
      s.push_back(std::move(p));
    }
    Line r;
    r.Play(s, 2200);
    EXPECT_EQ(r.buffer.Stats().resets, 1u);
    EXPECT_GE(r.buffer.Stats().played, 97u);
    EXPECT_LE(Listen(r.out).longestSilence, 80u);
  }
  // A sender jumping back and forth by half the sequence space: each stray packet is dropped.
  {
    std::vector<Packet> s;
    for (int i = 0; i < 400; ++i) {
      Packet p = Sent(i);
      if (i % 2) p.seq = static_cast<uint16_t>(p.seq + 32768), p.ts += 0x40000000u;
      s.push_back(std::move(p));
    }
    Line r;
    r.Play(s, 400 * 20 + 200);
    const auto& st = r.buffer.Stats();
    EXPECT_EQ(st.resets, 0u);
    EXPECT_EQ(st.strays, 199u);
    EXPECT_EQ(st.played, 200u);
  }
}

}  // namespace

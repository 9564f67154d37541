// Live listening over real loopback UDP: the simulated device answers the
// listen request and streams A-law RTP, the listener decodes it into a PCM
// sink that keeps what it takes at the pace of its clock; and the same heard
// on a real sound output, a private PulseAudio daemon's null sink.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <thread>

#include "devicelink/UFrames.h"
#include "platform/LiveListener.h"
#include "platform/RtpPacket.h"
#include "support/EventWait.h"
#include "support/PulseServer.h"
#include "support/SimDevice.h"

namespace {

using namespace std::chrono_literals;

// A UDP socket of the test on a loopback address, sending only to 127.0.0.1.
class Udp {
 public:
  explicit Udp(const char* bindAddress = "127.0.0.1", uint16_t port = 0) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, bindAddress, &a.sin_addr);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Udp() { ::close(fd_); }
  bool ok() const { return ok_; }
  void Send(uint16_t port, const std::vector<uint8_t>& b) const {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  std::vector<uint8_t> Receive(int timeoutMs = 3000) const {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return {};
    std::vector<uint8_t> b(2048);
    ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
    b.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return b;
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

const std::vector<uint8_t> kPattern = {0xD5, 0x55, 0xAA, 0x2A, 0x80};
const std::vector<int16_t> kValues = {8, -8, 32256, -32256, 5504};

// Timestamps run on across the wrap of the sequence number (65535 is followed by 0).
std::vector<uint8_t> Rtp(uint16_t seq, uint8_t first = 0x80, uint8_t pt = 8, uint32_t ssrc = 7) {
  std::vector<uint8_t> payload;
  for (int i = 0; i < 160; ++i) payload.push_back(kPattern[i % 5]);
  const uint32_t ts = (seq + (seq < 32768 ? 65536u : 0u)) * 160u;
  auto b = BuildRtp(pt, seq, ts, ssrc, payload.data(), payload.size());
  b[0] = first;
  return b;
}

class LiveListen : public ::testing::Test {
 protected:
  void SetUp() override {
    SimDeviceOptions o;
    o.commandPort = 0;
    o.cloudPort = 0;
    dev_ = std::make_unique<SimDevice>(o);
    ASSERT_TRUE(dev_->Start());
    dev_->SetRtpPattern(kPattern);
    dev_->SetRtpInterval(20ms);  // the device's pace: 160 samples each 20 ms
  }
  // What the sink took from the first sample that is not silence on (from: where to look).
  std::vector<int16_t> Heard(size_t from = 0) const {
    auto got = sink_->Written();
    size_t i = std::min(from, got.size());
    while (i < got.size() && got[i] == 0) ++i;
    return {got.begin() + static_cast<std::ptrdiff_t>(i), got.end()};
  }
  // Waits until the sink has taken n samples from the first that is not silence on.
  bool WaitHeard(size_t n, size_t from = 0) const {
    return testwait::WaitUntil([&] { return Heard(from).size() >= n; }, 5000);
  }
  bool WaitPlayed(uint64_t packets) {
    return testwait::WaitUntil([&] { return listener_.Stats().playout.played >= packets; }, 5000);
  }
  // Long enough without packets for the stream to count as over.
  static void Quiet() { std::this_thread::sleep_for(400ms); }
  // Sends a listen request from the client socket and returns the device's answer.
  std::vector<uint8_t> Request(bool start, const std::string& address, uint16_t port, uint8_t seq) {
    client_.Send(dev_->CommandPort(), BuildMonitorRequest(dev_->LoginCode(), seq, 3, 5, start, address, port));
    return client_.Receive();
  }
  bool StartListener(QString* error = nullptr) {
    return listener_.Start("127.0.0.1", 0, error);
  }

  std::shared_ptr<TMemoryPcmSink::Shared> sink_ = std::make_shared<TMemoryPcmSink::Shared>();
  TLiveListener listener_{[this] { return std::make_unique<TMemoryPcmSink>(sink_); }};
  std::unique_ptr<SimDevice> dev_;
  Udp client_;
};

TEST_F(LiveListen, DeviceStreamDecodesToTheAlawTable) {
  QString error;
  ASSERT_TRUE(StartListener(&error)) << error.toStdString();
  ASSERT_NE(listener_.Port(), 0);
  EXPECT_EQ(sink_->sampleRate, 8000);
  EXPECT_EQ(sink_->channels, 1);

  auto answer = Request(true, "127.0.0.1", listener_.Port(), 10);
  ASSERT_EQ(answer.size(), 21u);
  EXPECT_EQ(answer[0], 0x03);
  EXPECT_EQ(answer[17], 10);
  EXPECT_EQ(answer[20], 1);
  ASSERT_TRUE(WaitHeard(1600));
  const auto got = Heard();
  for (size_t i = 0; i < 1600; ++i)
    if (got[i] != kValues[i % 5]) FAIL() << "sample " << i << " is " << got[i];
  EXPECT_GT(listener_.Level(), 90);  // 32256 in the last 200 ms
  EXPECT_EQ(listener_.Stats().receiver.foreign, 0u);

  answer = Request(false, "127.0.0.1", listener_.Port(), 11);
  ASSERT_EQ(answer.size(), 21u);
  EXPECT_EQ(answer[20], 1);
  EXPECT_FALSE(dev_->Streaming());
  listener_.Stop();
  EXPECT_FALSE(listener_.Active());
  EXPECT_EQ(sink_->closes, 1);
}

TEST_F(LiveListen, DeviceStreamsOnlyWhenAcceptedAndOnlyToLoopback) {
  ASSERT_TRUE(StartListener());
  dev_->SetMonitorStatus(2);
  auto answer = Request(true, "127.0.0.1", listener_.Port(), 1);
  ASSERT_EQ(answer.size(), 21u);
  EXPECT_EQ(answer[20], 2);
  EXPECT_FALSE(dev_->Streaming());

  // An address outside 127.0.0.0/8 is only compared, never sent to.
  dev_->SetMonitorStatus(1);
  answer = Request(true, "192.168.1.20", listener_.Port(), 2);
  ASSERT_EQ(answer.size(), 21u);
  EXPECT_EQ(answer[20], 1);
  EXPECT_FALSE(dev_->Streaming());
  EXPECT_EQ(dev_->RtpPacketsSent(), 0u);
  ASSERT_EQ(dev_->Notes().size(), 1u);
  EXPECT_NE(dev_->Notes()[0].find("192.168.1.20"), std::string::npos);

  // The accepted start to the listener's own address: the first packet it gets is the stream's first.
  answer = Request(true, "127.0.0.1", listener_.Port(), 3);
  ASSERT_TRUE(WaitPlayed(3));
  dev_->StopRtp();
  const auto st = listener_.Stats();
  EXPECT_EQ(st.receiver.datagrams, st.receiver.accepted);
  EXPECT_EQ(st.playout.duplicates + st.playout.strays + st.playout.resets, 0u);
  EXPECT_EQ(st.playout.anchors, 1u);
}

TEST_F(LiveListen, ForeignSenderAndBadPacketsIgnored) {
  ASSERT_TRUE(StartListener());
  const uint16_t port = listener_.Port();
  Udp foreign("127.0.0.2");
  ASSERT_TRUE(foreign.ok());
  for (uint16_t s = 0; s < 5; ++s) foreign.Send(port, Rtp(s));

  auto withTail = [](std::vector<uint8_t> b, std::vector<uint8_t> tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  auto cut = [](std::vector<uint8_t> b, size_t n) {
    b.resize(n);
    return b;
  };
  const std::vector<std::vector<uint8_t>> malformed = {
      Rtp(100, 0x40),                                   // version 1
      cut(Rtp(101), 11),                                // truncated header
      cut(Rtp(102, 0x8F), 40),                          // 15 CSRC past the end
      cut(Rtp(103, 0x90), 14),                          // extension header past the end
      [&] { auto b = Rtp(104, 0x90); b[12] = 0; b[13] = 0; b[14] = 0x40; b[15] = 0; return b; }(),  // 16384 words
      withTail(cut(Rtp(105, 0xA0), 30), {250}),         // padding past the payload
  };
  for (const auto& b : malformed) client_.Send(port, b);
  client_.Send(port, Rtp(106, 0x80, 0));  // payload type 0 (µ-law) is not what the device sends
  for (uint16_t s = 200; s < 203; ++s) client_.Send(port, Rtp(s));

  ASSERT_TRUE(WaitPlayed(3));
  ASSERT_TRUE(WaitHeard(480));
  const auto st = listener_.Stats();
  EXPECT_EQ(st.receiver.foreign, 5u);
  EXPECT_EQ(st.receiver.malformed, malformed.size());
  EXPECT_EQ(st.receiver.otherPayload, 1u);
  EXPECT_EQ(st.receiver.accepted, 3u);
  EXPECT_EQ(st.playout.played, 3u);
  const auto got = Heard();
  for (size_t i = 0; i < 480; ++i)
    if (got[i] != kValues[i % 5]) FAIL() << "sample " << i;
}

TEST_F(LiveListen, ReorderDuplicatesWrapSecondSsrcVolumeAndMute) {
  ASSERT_TRUE(StartListener());
  const uint16_t port = listener_.Port();
  // Out of order across the wrap, with a packet twice: each plays once, in its place.
  for (uint16_t s : {65534, 65533, 65535, 1, 1, 0, 65535}) client_.Send(port, Rtp(s));
  ASSERT_TRUE(testwait::WaitUntil([&] { return listener_.Stats().receiver.accepted == 7; }));
  ASSERT_TRUE(WaitPlayed(5));
  ASSERT_TRUE(WaitHeard(5 * 160));
  auto st = listener_.Stats();
  EXPECT_EQ(st.playout.played, 5u);
  EXPECT_EQ(st.playout.duplicates + st.playout.late, 2u);
  EXPECT_EQ(st.playout.concealed, 0u);
  auto got = Heard();
  for (size_t i = 0; i < 5 * 160; ++i)
    if (got[i] != kValues[i % 5]) FAIL() << "sample " << i;

  // A second stream (new SSRC) starting at a low number plays on.
  for (uint16_t s : {40, 41, 42}) client_.Send(port, Rtp(s, 0x80, 8, 99));
  ASSERT_TRUE(WaitPlayed(8));
  EXPECT_EQ(listener_.Stats().playout.resets, 1u);

  // Volume 50 halves the samples; mute gives silence and a level of 0.
  Quiet();
  listener_.SetVolume(50);
  size_t from = sink_->WrittenCount();
  client_.Send(port, Rtp(43, 0x80, 8, 99));
  ASSERT_TRUE(WaitPlayed(9));
  ASSERT_TRUE(WaitHeard(160, from));
  got = Heard(from);
  EXPECT_EQ(got[2], 16128);
  EXPECT_EQ(got[1], -4);
  Quiet();
  listener_.SetMute(true);
  from = sink_->WrittenCount();
  for (uint16_t s : {44, 45}) client_.Send(port, Rtp(s, 0x80, 8, 99));
  ASSERT_TRUE(WaitPlayed(11));
  std::this_thread::sleep_for(100ms);
  got = sink_->Written();
  EXPECT_TRUE(std::all_of(got.begin() + static_cast<std::ptrdiff_t>(from), got.end(), [](int16_t v) { return v == 0; }));
  EXPECT_EQ(listener_.Level(), 0);
  EXPECT_TRUE(listener_.Muted());
  EXPECT_EQ(listener_.Volume(), 50);
}

TEST_F(LiveListen, PortInUseOrNoOutputIsAClearError) {
  // Another listener holds the port.
  TLiveListener first([this] { return std::make_unique<TMemoryPcmSink>(sink_); });
  ASSERT_TRUE(first.Start("127.0.0.1", 0));
  QString error;
  EXPECT_FALSE(listener_.Start("127.0.0.1", first.Port(), &error));
  EXPECT_TRUE(error.contains(QString::fromUtf8("无法打开监听端口 %1").arg(first.Port()))) << error.toStdString();
  EXPECT_FALSE(listener_.Active());

  sink_->failOpen = "no sound card";
  first.Stop();
  error.clear();
  EXPECT_FALSE(listener_.Start("127.0.0.1", 0, &error));
  EXPECT_EQ(error, "no sound card");
  EXPECT_FALSE(listener_.Active());
  // A device address that is not a dotted quad is refused before anything opens.
  sink_->failOpen.clear();
  EXPECT_FALSE(listener_.Start("localhost", 0, &error));
  EXPECT_FALSE(listener_.Active());
}

// The sound card is the private PulseAudio daemon's null sink: what is written plays, and
// the samples arrive at the sink's monitor in about the time they last.
TEST(SoundCardSink, PlaysOnARealOutput) {
  PulseServer& pulse = PulseServer::Get();
  ASSERT_TRUE(pulse.Running()) << pulse.Error();
  PulseServer::Recording rec(pulse);
  ASSERT_TRUE(rec.Started());
  auto sink = MakeSoundCardSink();
  QString error;
  ASSERT_TRUE(sink->Open(8000, 1, &error)) << error.toStdString();
  std::vector<int16_t> tone(8000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / 8000.0 + 0.3));
  const auto t0 = std::chrono::steady_clock::now();
  sink->Write(tone.data(), tone.size());
  EXPECT_GT(sink->Buffered(), 7000u);
  ASSERT_TRUE(testwait::WaitUntil([&] { return sink->Buffered() == 0; }, 5000));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_NEAR(took, 1.0, 0.25);  // what the card has played, not what it was handed
  // Paused, it plays nothing and keeps what is queued.
  sink->SetPaused(true);
  std::this_thread::sleep_for(100ms);
  sink->Write(tone.data(), 800);
  std::this_thread::sleep_for(300ms);
  EXPECT_GE(sink->Buffered(), 800u);
  sink->SetPaused(false);
  ASSERT_TRUE(testwait::WaitUntil([&] { return sink->Buffered() == 0; }, 5000));
  std::this_thread::sleep_for(200ms);
  sink->Close();
  const auto heard = rec.Stop();
  const THeard h = Listen(heard, 200);
  ASSERT_TRUE(h.Any());
  // The second and the tenth of a second after the pause: 1.1 s of tone with a pause of at least 0.3 s.
  EXPECT_GT(h.longestSilence, 8000u * 25 / 100);
  EXPECT_NEAR(h.Seconds() - static_cast<double>(h.longestSilence) / 8000, 1.1, 0.05);
  const THeard first = Listen(std::vector<int16_t>(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(h.first + 8000)), 0);
  EXPECT_LE(first.longestSilence, 2u);  // the second plays as one block
}

// The simulated device streams a tone over loopback to a listener on the sound card: the
// monitor of the null sink holds the tone without holes.
TEST(SoundCardSink, LiveToneHeardWithoutHoles) {
  PulseServer& pulse = PulseServer::Get();
  ASSERT_TRUE(pulse.Running()) << pulse.Error();
  SimDeviceOptions o;
  o.commandPort = 0;
  o.cloudPort = 0;
  SimDevice dev(o);
  ASSERT_TRUE(dev.Start());
  dev.SetRtpInterval(20ms);
  TLiveListener listener;  // the sound card
  QString error;
  ASSERT_TRUE(listener.Start("127.0.0.1", 0, &error)) << error.toStdString();
  PulseServer::Recording rec(pulse);
  ASSERT_TRUE(rec.Started());
  Udp client;
  client.Send(dev.CommandPort(), BuildMonitorRequest(dev.LoginCode(), 1, 3, 5, true, "127.0.0.1", listener.Port()));
  ASSERT_EQ(client.Receive().size(), 21u);
  ASSERT_TRUE(dev.WaitForRtp(150, 10s));  // three seconds of tone
  dev.StopRtp();
  std::this_thread::sleep_for(300ms);
  const auto st = listener.Stats();
  listener.Stop();
  const auto heard = rec.Stop();
  const THeard h = Listen(heard, 0);
  ASSERT_TRUE(h.Any());
  EXPECT_GT(h.Seconds(), 2.8);
  EXPECT_LE(h.longestSilence, 80u) << "late " << st.playout.late << ", concealed " << st.playout.concealed;
}

}  // namespace

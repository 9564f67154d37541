// Live listening over real loopback UDP: the simulated device answers the
// listen request and streams A-law RTP, the listener decodes it into a PCM
// sink that keeps what it gets (no sound card needed).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "devicelink/UFrames.h"
#include "platform/LiveListener.h"
#include "platform/RtpPacket.h"
#include "support/EventWait.h"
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

std::vector<uint8_t> Rtp(uint16_t seq, uint8_t first = 0x80, uint8_t pt = 8, uint32_t ssrc = 7) {
  std::vector<uint8_t> payload;
  for (int i = 0; i < 160; ++i) payload.push_back(kPattern[i % 5]);
  auto b = BuildRtp(pt, seq, seq * 160u, ssrc, payload.data(), payload.size());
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
    dev_->SetRtpInterval(5ms);
  }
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
  ASSERT_TRUE(sink_->WaitForWritten(160 * 10, 5s));
  const auto got = sink_->Written();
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
  ASSERT_TRUE(sink_->WaitForWritten(480, 5s));
  dev_->StopRtp();
  const auto st = listener_.Stats();
  EXPECT_EQ(st.receiver.datagrams, st.receiver.accepted);
  EXPECT_EQ(st.jitter.late + st.jitter.duplicates + st.jitter.concealed, 0u);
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

  ASSERT_TRUE(sink_->WaitForWritten(480, 5s));
  const auto st = listener_.Stats();
  EXPECT_EQ(st.receiver.foreign, 5u);
  EXPECT_EQ(st.receiver.malformed, malformed.size());
  EXPECT_EQ(st.receiver.otherPayload, 1u);
  EXPECT_EQ(st.receiver.accepted, 3u);
  const auto got = sink_->Written();
  ASSERT_EQ(got.size(), 480u);
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != kValues[i % 5]) FAIL() << "sample " << i;
}

TEST_F(LiveListen, ReorderDuplicatesWrapSecondSsrcVolumeAndMute) {
  ASSERT_TRUE(StartListener());
  const uint16_t port = listener_.Port();
  // Out of order across the wrap, with a duplicate and a packet after its turn.
  for (uint16_t s : {65534, 65533, 65535, 1, 1, 0, 65535}) client_.Send(port, Rtp(s));
  ASSERT_TRUE(sink_->WaitForWritten(5 * 160, 5s));
  ASSERT_TRUE(testwait::WaitUntil([&] { return listener_.Stats().receiver.accepted == 7; }));
  auto st = listener_.Stats();
  EXPECT_EQ(st.jitter.played, 5u);
  EXPECT_EQ(st.jitter.duplicates, 1u);
  EXPECT_EQ(st.jitter.late, 1u);
  EXPECT_EQ(st.jitter.concealed, 0u);
  EXPECT_EQ(sink_->WrittenCount(), 5u * 160);

  // A second stream (new SSRC) starting at a low number plays on.
  for (uint16_t s : {40, 41, 42}) client_.Send(port, Rtp(s, 0x80, 8, 99));
  ASSERT_TRUE(sink_->WaitForWritten(8 * 160, 5s));
  EXPECT_EQ(listener_.Stats().jitter.resets, 1u);

  // Volume 50 halves the samples; mute gives silence and a level of 0.
  listener_.SetVolume(50);
  client_.Send(port, Rtp(43, 0x80, 8, 99));
  ASSERT_TRUE(sink_->WaitForWritten(9 * 160, 5s));
  auto got = sink_->Written();
  EXPECT_EQ(got[8 * 160 + 2], 16128);
  EXPECT_EQ(got[8 * 160 + 1], -4);
  listener_.SetMute(true);
  for (uint16_t s : {44, 45}) client_.Send(port, Rtp(s, 0x80, 8, 99));
  ASSERT_TRUE(sink_->WaitForWritten(11 * 160, 5s));
  got = sink_->Written();
  EXPECT_TRUE(std::all_of(got.begin() + 9 * 160, got.end(), [](int16_t v) { return v == 0; }));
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

TEST(SoundCardSink, FailsWithAMessageOrPlays) {
  // Whatever this machine has: either the card opens, or there is a message; no crash.
  auto sink = MakeSoundCardSink();
  QString error;
  if (sink->Open(8000, 1, &error)) {
    std::vector<int16_t> tone(800, 1000);
    sink->Write(tone.data(), tone.size());
    sink->SetPaused(true);
    sink->SetPaused(false);
    sink->Close();
  } else {
    EXPECT_FALSE(error.isEmpty());
  }
}

}  // namespace

// The simulated device over real UDP on 127.0.0.1: what it answers and records.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "devicelink/UFrames.h"
#include "support/DeviceFrames.h"
#include "support/SimDevice.h"

using namespace std::chrono_literals;

namespace {

// A plain UDP client on an ephemeral loopback port.
class Client {
 public:
  // Port 0 in the bind lets the system choose a free port, so parallel runs do not collide.
  // getsockname then reads back which one it was.
  Client() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Client() { ::close(fd_); }
  uint16_t Port() const { return port_; }
  void Send(uint16_t port, const TBytes& b) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // One datagram, with its source port; empty on timeout.
  TBytes Receive(int timeoutMs, uint16_t* fromPort = nullptr) {
    pollfd p{fd_, POLLIN, 0};
    // A timeout and a poll error both give an empty result, and fromPort is left as it was.
    if (::poll(&p, 1, timeoutMs) <= 0) return {};
    // Larger than any UDP payload, so a datagram is never cut short.
    TBytes b(65536);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    b.resize(n < 0 ? 0 : static_cast<size_t>(n));
    if (fromPort) *fromPort = ntohs(from.sin_port);
    return b;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// With both ports at 0 the system picks them, so the real numbers come from CommandPort() and
// CloudPort() after Start().
SimDeviceOptions FreePorts() {
  SimDeviceOptions o;
  o.commandPort = 0;
  o.cloudPort = 0;
  return o;
}

}  // namespace

// Three logins are judged by the device itself, then seven answers are scripted, then one login is
// accepted and decoded. All go through one client, so the record at the end can be counted.
TEST(SimDevice, LoginStatusesOverUdp) {
  SimDevice dev(FreePorts());
  std::string err;
  ASSERT_TRUE(dev.Start(&err)) << err;
  Client c;
  struct Case {
    const char* name;
    // -1 means no script: the status follows from the account and password.
    int scripted;
    std::string account, password;
    uint8_t status;
  } cases[] = {
      {"accepted", -1, "8003", "123456", 1},
      {"unknown account", -1, "9999", "123456", 2},
      {"wrong password", -1, "8003", "bad", 3},
  };
  uint8_t seq = 10;
  for (const auto& k : cases) {
    dev.SetLoginStatus(k.scripted);
    // The sequence rises before each use, so the requests carry 11, 12, 13 and so on, and an
    // answer to an earlier request could not pass for the current one.
    c.Send(dev.CommandPort(), BuildLoginRequest("", ++seq, k.account, k.password, "1.0.0.1"));
    TBytes d = c.Receive(2000);
    auto frames = CutFrames(d, "");
    ASSERT_EQ(frames.size(), 1u) << k.name;
    EXPECT_EQ(FrameSeq(frames[0]), seq) << k.name;
    EXPECT_EQ(AnswerStatus(frames[0]), k.status) << k.name;
  }
  for (int status = 2; status <= 8; ++status) {
    dev.SetLoginStatus(status);
    // Account and password are right here, so the status can only come from the script.
    c.Send(dev.CommandPort(), BuildLoginRequest("", ++seq, "8003", "123456", "1.0.0.1"));
    auto frames = CutFrames(c.Receive(2000), "");
    ASSERT_EQ(frames.size(), 1u) << status;
    // A refusal ends with the status at byte 20, hence 21 bytes.
    EXPECT_EQ(frames[0].size(), 21u);
    EXPECT_EQ(AnswerStatus(frames[0]), status);
  }
  dev.SetLoginStatus(-1);
  c.Send(dev.CommandPort(), BuildLoginRequest("", ++seq, "8003", "123456", "1.0.0.1"));
  TLoginAnswer a;
  auto frames = CutFrames(c.Receive(2000), "");
  ASSERT_EQ(frames.size(), 1u);
  ASSERT_TRUE(DecodeLoginAnswer(frames[0], a));
  EXPECT_EQ(a.LoginCode, dev.LoginCode());

  // Every datagram was recorded, bytes as sent.
  auto got = dev.Received();
  // Three judged, seven scripted (2 to 8) and one accepted login.
  ASSERT_EQ(got.size(), 3u + 7u + 1u);
  // seq has not moved since the last request, so rebuilding the request gives the same bytes.
  EXPECT_EQ(got.back().bytes, BuildLoginRequest("", seq, "8003", "123456", "1.0.0.1"));
  EXPECT_EQ(got.back().fromPort, c.Port());
  EXPECT_FALSE(got.back().cloud);
}

TEST(SimDevice, KeepAliveLineParamsLogoutAndDial) {
  SimDevice dev(FreePorts());
  ASSERT_TRUE(dev.Start());
  Client c;
  const std::string code = dev.LoginCode();

  // With the current code filled in, the same request is a keep-alive, and its answer is 64 bytes
  // long.
  c.Send(dev.CommandPort(), BuildLoginRequest(code, 1, "8003", "123456", "1.0.0.1"));
  auto frames = CutFrames(c.Receive(2000), code);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].size(), 64u);
  EXPECT_EQ(AnswerStatus(frames[0]), 1);

  dev.SetKeepAliveStatus(5);
  c.Send(dev.CommandPort(), BuildLoginRequest(code, 2, "8003", "123456", "1.0.0.1"));
  frames = CutFrames(c.Receive(2000), code);
  ASSERT_EQ(frames.size(), 1u);
  // Any status but acceptance shortens the keep-alive answer to the 21 bytes of a refused login.
  EXPECT_EQ(frames[0].size(), 21u);
  EXPECT_EQ(AnswerStatus(frames[0]), 5);

  dev.SetLineParam(2, "Front", "8102", "cs8102");
  dev.SetLineStatus(5, 0);
  c.Send(dev.CommandPort(), BuildLineParamRequest(code, 3, 3, 2));
  // The last argument is the sequence of the request, 3 here and 4 for the second line.
  frames = CutFrames(c.Receive(2000), code, 3);
  ASSERT_EQ(frames.size(), 1u);
  TLineParam lp;
  ASSERT_TRUE(DecodeLineParamAnswer(frames[0], lp));
  EXPECT_EQ(frames[0].size(), 385u);
  EXPECT_EQ(lp.LineName(), "Front");
  EXPECT_EQ(lp.SeatAccount(), "cs8102");
  c.Send(dev.CommandPort(), BuildLineParamRequest(code, 4, 3, 5));
  frames = CutFrames(c.Receive(2000), code, 4);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_FALSE(DecodeLineParamAnswer(frames[0], lp));

  c.Send(dev.CommandPort(), BuildLogoutRequest(code, 5, "8003", "123456"));
  frames = CutFrames(c.Receive(2000), code);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(FrameSeq(frames[0]), 5);

  dev.SetDialStatus(1);
  // 0x0106 needs both bytes of the cloud sequence; if one were lost, the check below would see
  // 0x06 or 0x01.
  c.Send(dev.CloudPort(), BuildDialRequest(dev.Options().accessCode, 0x0106, code, 3, "8003", "10086"));
  uint16_t from = 0;
  TBytes d = c.Receive(2000, &from);
  // Dial requests are answered from the cloud port, not the command port.
  EXPECT_EQ(from, dev.CloudPort());
  size_t pos = 0;
  TBytes f;
  int cmd;
  uint16_t seq;
  ASSERT_TRUE(CutCloudFrame(d, pos, code, f, cmd, seq));
  EXPECT_EQ(seq, 0x0106);
  TCloudFrameInfo info;
  ASSERT_TRUE(DecodeCloudFrame(f, info));
  EXPECT_EQ(info.Status, 1);
  // Two keep-alives, two line requests, one logout and one dial make six.
  ASSERT_TRUE(dev.WaitForReceived(6, 1000ms));
  EXPECT_TRUE(dev.Received().back().cloud);
}

TEST(SimDevice, SilentLateAndNotices) {
  SimDevice dev(FreePorts());
  ASSERT_TRUE(dev.Start());
  Client c;
  const std::string code = dev.LoginCode();

  dev.SetSilent(true);
  c.Send(dev.CommandPort(), BuildLoginRequest("", 1, "8003", "123456", "1.0.0.1"));
  EXPECT_TRUE(c.Receive(300).empty());
  // Silence suppresses only the answer; the request is still recorded.
  ASSERT_TRUE(dev.WaitForReceived(1, 1000ms));
  dev.SetSilent(false);

  dev.SetReplyDelay(400ms);
  // Taken before sending, so the measured time covers the whole delay of 400 ms. The first read
  // gives up after 150 ms, and the second picks up the late answer.
  auto t0 = std::chrono::steady_clock::now();
  c.Send(dev.CommandPort(), BuildLoginRequest("", 2, "8003", "123456", "1.0.0.1"));
  EXPECT_TRUE(c.Receive(150).empty());
  TBytes late = c.Receive(3000);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 400ms);
  ASSERT_EQ(CutFrames(late, "").size(), 1u);
  dev.SetReplyDelay(0ms);

  // Notices go to the port the last request came from, from the command port.
  EXPECT_EQ(dev.ClientPort(), c.Port());
  ASSERT_TRUE(dev.SendCallInfo("13800138000", 77, 1));
  ASSERT_TRUE(dev.SendCallEnd());
  ASSERT_TRUE(dev.SendStateSync(0, {1, 1}, {1, 2}, {2}, 2));
  TCallRecord r;
  r.CalledNumber = "10086";
  ASSERT_TRUE(dev.SendCallRecord(r));
  std::vector<TBytes> frames;
  // One read per notice. The frames are collected in order of arrival, and the decoding below
  // relies on that being the order of sending.
  for (int i = 0; i < 4; ++i) {
    uint16_t from = 0;
    auto fs = CutFrames(c.Receive(2000, &from), code);
    EXPECT_EQ(from, dev.CommandPort());
    frames.insert(frames.end(), fs.begin(), fs.end());
  }
  ASSERT_EQ(frames.size(), 4u);
  TCallInfo ci;
  ASSERT_TRUE(DecodeCallInfo(frames[0], ci));
  // Called without a line number, SendCallInfo uses the account from the options.
  EXPECT_EQ(ci.LineNo, dev.Options().account);
  EXPECT_EQ(ci.CallKey, 77u);
  std::string line;
  EXPECT_TRUE(DecodeCallEnd(frames[1], line));
  TStateSyncData s;
  EXPECT_TRUE(DecodeStateSync(frames[2], s));
  TCallRecord got;
  ASSERT_TRUE(DecodeCallRecord(frames[3], got));
  EXPECT_EQ(got.CalledNumber, "10086");
}

TEST(SimDevice, PortInUseIsReported) {
  SimDevice a(FreePorts());
  ASSERT_TRUE(a.Start());
  SimDeviceOptions o = FreePorts();
  // The real port of the running device is taken, so the second one must fail to bind as long as
  // the first is alive.
  o.commandPort = a.CommandPort();
  SimDevice b(o);
  std::string err;
  EXPECT_FALSE(b.Start(&err));
  EXPECT_NE(err.find("bind"), std::string::npos);
}

#include "support/SimDevice.h"

#include <arpa/inet.h>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/Gbk.h"

namespace {

// Returns the bound socket, or -1 with the reason in error and nothing left open. With port 0 the
// kernel chooses, and getsockname reads the choice back into bound.
int BindUdp(const std::string& host, uint16_t port, uint16_t& bound, std::string& error) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return -1;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
    error = "not an IPv4 address: " + host;
    ::close(fd);
    return -1;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    error = "bind " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  bound = ntohs(a.sin_port);
  return fd;
}

// The device's own A-law encoder (ITU G.711), for the default tone.
uint8_t ToAlaw(int pcm) {
  static const int segEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int v = pcm >> 3;
  uint8_t mask = 0xD5;
  if (v < 0) {
    mask = 0x55;
    v = -v - 1;
  }
  int seg = 0;
  while (seg < 8 && v > segEnd[seg]) ++seg;
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int a = seg << 4 | ((seg < 2 ? v >> 1 : v >> seg) & 0x0F);
  return static_cast<uint8_t>(a ^ mask);
}

std::vector<uint8_t> ToneAlaw() {
  // 1 kHz at 8000 Hz: eight samples a period.
  static const int wave[8] = {0, 5657, 8000, 5657, 0, -5657, -8000, -5657};
  std::vector<uint8_t> t;
  for (int i = 0; i < 160; ++i) t.push_back(ToAlaw(wave[i % 8]));
  return t;
}

}  // namespace

SimDevice::SimDevice(SimDeviceOptions options) : opt_(std::move(options)) {}

SimDevice::~SimDevice() { Stop(); }

void SimDevice::Note(std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  notes_.push_back(std::move(text));
}

std::vector<std::string> SimDevice::Notes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return notes_;
}

void SimDevice::SetRtpPattern(std::vector<uint8_t> alaw) {
  std::lock_guard<std::mutex> lock(mu_);
  rtpPattern_ = std::move(alaw);
}

bool SimDevice::WaitForRtp(uint64_t count, std::chrono::milliseconds timeout) const {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (rtpSent_ < count) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void SimDevice::StopRtp() {
  std::lock_guard<std::mutex> lock(rtpMu_);
  rtpStop_ = true;
  if (rtpThread_.joinable()) rtpThread_.join();
}

void SimDevice::StartRtp(const std::string& address, uint16_t port) {
  StopRtp();
  std::lock_guard<std::mutex> lock(rtpMu_);
  in_addr a{};
  if (::inet_pton(AF_INET, address.c_str(), &a) != 1 || (ntohl(a.s_addr) >> 24) != 127) {
    Note("RTP not sent: " + address + ":" + std::to_string(port) + " is not a loopback address");
    return;
  }
  rtpStop_ = false;
  rtpRunning_ = true;
  rtpThread_ = std::thread([this, a, port] {
    RunRtp(a.s_addr, port);
    rtpRunning_ = false;
  });
}

void SimDevice::RunRtp(uint32_t address, uint16_t port) {
  std::string err;
  uint16_t bound = 0;
  int fd = BindUdp(opt_.host, 0, bound, err);
  if (fd < 0) {
    Note("RTP not sent: " + err);
    return;
  }
  std::vector<uint8_t> pattern;
  {
    std::lock_guard<std::mutex> lock(mu_);
    pattern = rtpPattern_.empty() ? ToneAlaw() : rtpPattern_;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = address;
  to.sin_port = htons(port);
  uint16_t seq = 0;
  uint32_t ts = 0;
  size_t at = 0;
  auto next = std::chrono::steady_clock::now();
  while (!rtpStop_) {
    const uint32_t ssrc = rtpSsrc_;
    uint8_t p[12 + 160];
    p[0] = 0x80;
    p[1] = 0x08;
    p[2] = static_cast<uint8_t>(seq >> 8), p[3] = static_cast<uint8_t>(seq);
    for (int i = 0; i < 4; ++i) {
      p[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
      p[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
    }
    for (int i = 0; i < 160; ++i) p[12 + i] = pattern[at++ % pattern.size()];
    ::sendto(fd, p, sizeof p, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ++rtpSent_;
    ++seq;
    ts += 160;
    next += std::chrono::milliseconds(rtpIntervalMs_.load());
    std::this_thread::sleep_until(next);  // the device's own clock
  }
  ::close(fd);
}

bool SimDevice::SendLineCallState(uint16_t line, uint8_t callState) {
  std::vector<uint8_t> calls;
  {
    std::lock_guard<std::mutex> lock(mu_);
    size_t n = std::max<size_t>({lineCallStates_.size(), opt_.login.lineCount, size_t{line} + 1u});
    lineCallStates_.resize(n, 0);
    lineCallStates_[line] = callState;
    calls = lineCallStates_;
  }
  return SendStateSync(0, std::vector<uint8_t>(calls.size(), 1), std::vector<uint8_t>(calls.size(), 1), calls,
                       static_cast<uint16_t>(calls.size()));
}

bool SimDevice::Start(std::string* error) {
  if (thread_.joinable()) return true;
  std::string err;
  cmdFd_ = BindUdp(opt_.host, opt_.commandPort, cmdPort_, err);
  // Tried only after the command socket is bound, so err keeps the first failure.
  if (cmdFd_ >= 0) cloudFd_ = BindUdp(opt_.host, opt_.cloudPort, cloudPort_, err);
  if (cmdFd_ < 0 || cloudFd_ < 0) {
    // A half-opened device gives its command port back, so a later Start can try again.
    if (cmdFd_ >= 0) ::close(cmdFd_);
    cmdFd_ = -1;
    if (error) *error = err;
    return false;
  }
  // Cleared before the thread exists; after an earlier Stop it is still true, and Run would return
  // immediately.
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void SimDevice::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  StopRtp();
  if (cmdFd_ >= 0) ::close(cmdFd_);
  if (cloudFd_ >= 0) ::close(cloudFd_);
  cmdFd_ = cloudFd_ = -1;
}

void SimDevice::SetSilentFor(uint8_t command, bool silent) {
  std::lock_guard<std::mutex> lock(mu_);
  if (silent)
    silentFor_.insert(command);
  else
    silentFor_.erase(command);
}

void SimDevice::SetLineParam(uint16_t line, std::string name, std::string lineNo,
                             std::string seatAccount) {
  std::lock_guard<std::mutex> lock(mu_);
  // The order name, line number, seat account is the one AnswerCommand reads by index.
  lineParams_[line] = {std::move(name), std::move(lineNo), std::move(seatAccount)};
}

void SimDevice::SetLineStatus(uint16_t line, uint8_t status) {
  std::lock_guard<std::mutex> lock(mu_);
  lineStatus_[line] = status;
}

bool SimDevice::SendFrom(int fd, uint16_t port, TByteSpan bytes) {
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  // True means the whole datagram was handed to the system, not that the client received it.
  return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(bytes.size());
}

bool SimDevice::SendToClient(TByteSpan bytes) { return SendFrom(cmdFd_, clientPort_, bytes); }
bool SimDevice::SendCloudToClient(TByteSpan bytes) { return SendFrom(cloudFd_, clientPort_, bytes); }

bool SimDevice::SendCallInfo(const std::string& number, uint32_t callKey, uint8_t kind) {
  return SendCallInfo(opt_.account, number, callKey, kind);
}

bool SimDevice::SendCallInfo(const std::string& lineNo, const std::string& number,
                             uint32_t callKey, uint8_t kind) {
  // The 8-bit counter is shared by call-info, call-end and call-record notices. It starts at 1 and
  // wraps from 255 to 0.
  return SendToClient(devframes::CallInfo(LoginCode(), ++noticeSeq_, lineNo, number, callKey, kind));
}

bool SimDevice::SendCallEnd() { return SendCallEnd(opt_.account); }

bool SimDevice::SendCallEnd(const std::string& lineNo) {
  return SendToClient(devframes::CallEnd(LoginCode(), ++noticeSeq_, lineNo));
}

bool SimDevice::SendStateSync(uint8_t flags, const std::vector<uint8_t>& seats,
                              const std::vector<uint8_t>& groups, const std::vector<uint8_t>& calls,
                              uint16_t lineTotal) {
  return SendToClient(devframes::StateSync(LoginCode(), flags, seats, groups, calls, lineTotal));
}

bool SimDevice::SendCallRecord(const TCallRecord& record) {
  return SendToClient(devframes::CallRecord(LoginCode(), ++noticeSeq_, record));
}

std::vector<SimDatagram> SimDevice::Received() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Returns a copy made under the lock, so the caller can walk through it while the thread keeps
  // recording.
  return received_;
}

size_t SimDevice::ReceivedCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return received_.size();
}

bool SimDevice::WaitForReceived(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  // The condition is tested before waiting too, so datagrams that have already arrived count.
  // Handle wakes the waiter after each new one.
  return cv_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

void SimDevice::ClearReceived() {
  std::lock_guard<std::mutex> lock(mu_);
  received_.clear();
}

void SimDevice::Run() {
  // Larger than any UDP payload, so no datagram is cut short.
  std::vector<uint8_t> buf(65536);
  while (!stop_) {
    // The 5 ms limit lets the loop notice stop_ and queued answers even when nothing arrives.
    pollfd fds[2] = {{cmdFd_, POLLIN, 0}, {cloudFd_, POLLIN, 0}};
    ::poll(fds, 2, 5);
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = ::recvfrom(fds[i].fd, buf.data(), buf.size(), MSG_DONTWAIT,
                             reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) continue;
      Handle(TBytes(buf.begin(), buf.begin() + n), ntohs(from.sin_port), i == 1);
    }
    // Answers that are due.
    std::vector<Pending> due;
    {
      // Due answers are moved out under the lock and sent after it is released, in the order they
      // were queued.
      std::lock_guard<std::mutex> lock(mu_);
      auto now = std::chrono::steady_clock::now();
      for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->due <= now) {
          due.push_back(std::move(*it));
          it = pending_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& p : due) SendFrom(p.cloud ? cloudFd_ : cmdFd_, p.port, p.bytes);
  }
}

void SimDevice::Handle(const TBytes& d, uint16_t fromPort, bool cloud) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Recording comes before the silence checks, so tests also see the requests that get no
    // answer.
    received_.push_back({d, std::chrono::steady_clock::now(), fromPort, cloud});
  }
  cv_.notify_all();
  // Later notices go to this port. Cloud datagrams do not change it; their answers use fromPort
  // directly.
  if (!cloud) clientPort_ = fromPort;
  if (silent_ || d.empty()) return;
  // A cloud frame carries its command in byte 48, so one of 48 bytes or fewer counts as command 0.
  uint8_t cmd = cloud ? (d.size() > 48 ? d[48] : 0) : d[0];
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (silentFor_.count(cmd)) return;
  }
  TBytes answer = cloud ? AnswerCloud(d) : AnswerCommand(d);
  if (answer.empty()) return;
  int delay = delayMs_;
  if (delay <= 0) {
    SendFrom(cloud ? cloudFd_ : cmdFd_, fromPort, answer);
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  // The port is stored with the answer, so a later request from another port does not redirect it.
  // With a delay of 50 ms it leaves on the first pass of Run at least 50 ms from now.
  pending_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delay), cloud,
                      fromPort, std::move(answer)});
}

void SimDevice::SetLoginStatuses(std::vector<int> statuses) {
  std::lock_guard<std::mutex> lock(mu_);
  loginStatuses_.assign(statuses.begin(), statuses.end());
}

TBytes SimDevice::AnswerCommand(const TBytes& d) {
  if (d.size() < HeaderSize) return {};
  std::string code = ReadText(&d[1], LoginCodeWidth);
  uint8_t seq = d[17];
  uint16_t channel = GetU16(&d[18]);
  switch (d[0]) {
    case cmdLogin: {
      if (d.size() < LoginRequestSize) return {};
      if (!code.empty()) {  // keep-alive
        uint8_t status = code == LoginCode() ? keepAliveStatus_.load() : uint8_t{5};
        if (status == 1) return devframes::LoginAnswer(opt_.login, seq);
        return devframes::Answer(code, seq, status);
      }
      int status = loginStatus_;
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (!loginStatuses_.empty()) {
          status = loginStatuses_.front();
          loginStatuses_.pop_front();
        }
      }
      if (status == kNoAnswer) return {};
      if (status < 0) {
        std::string account = ReadText(&d[20], 32);
        // The password field may be full (no zero byte): read up to its width.
        std::string password(reinterpret_cast<const char*>(&d[PasswordOffset]),
                               strnlen(reinterpret_cast<const char*>(&d[PasswordOffset]), PasswordWidth));
        std::string expected = gbk::Cut(opt_.password, PasswordWidth);
        status = account != opt_.account ? 2 : password != expected ? 3 : 1;
      }
      if (status == 1) return devframes::LoginAnswer(opt_.login, seq);
      return devframes::Answer({}, seq, static_cast<uint8_t>(status));
    }
    case cmdLogout:
      return devframes::Answer(code, seq, 1);
    case cmdLineParam: {
      if (d.size() < LineParamRequestSize) return {};
      uint16_t line = GetU16(&d[20]);
      std::lock_guard<std::mutex> lock(mu_);
      auto st = lineStatus_.find(line);
      uint8_t status = st != lineStatus_.end() ? st->second
                       : line < opt_.login.lineCount ? uint8_t{1}
                                                     : uint8_t{0};
      if (status != 1) return devframes::Answer(code, seq, status, channel);
      auto p = lineParams_.find(line);
      if (p != lineParams_.end())
        return devframes::LineParamAnswer(code, seq, channel, p->second[0], p->second[1], p->second[2]);
      std::string two = (line < 10 ? "0" : "") + std::to_string(line);
      return devframes::LineParamAnswer(code, seq, channel, "Line" + std::to_string(line), "80" + two,
                                        "cs80" + two);
    }
    case cmdMonitor: {
      TBytes b(MonitorFrameSize, 0);
      b[0] = cmdMonitor;
      PutText(&b[1], LoginCodeWidth, code);
      b[17] = seq;
      PutU16(&b[18], channel);
      const uint8_t status = monitorStatus_;
      b[20] = status;
      // Byte 22 start (1) or stop (0); bytes 23..38 the listener's address; 39..40 its port.
      if (status == 1 && d.size() >= 41) {
        if (d[22] == 1) {
          std::string address(reinterpret_cast<const char*>(&d[23]), strnlen(reinterpret_cast<const char*>(&d[23]), 16));
          StartRtp(address, static_cast<uint16_t>(d[39] | d[40] << 8));
        } else {
          StopRtp();
        }
      }
      return b;
    }
    default:  // acknowledgements and anything else: no answer
      return {};
  }
}

TBytes SimDevice::AnswerCloud(const TBytes& d) {
  if (d.size() < CloudHeaderSize || d[48] != cmdCloudDial) return {};
  TCloudFrameInfo info;
  DecodeCloudFrame(d, info);
  // Echoes the sequence number and login code of the request; the code is not compared with the
  // issued one.
  return devframes::CloudAnswer(opt_.accessCode, cmdCloudAnswer, info.Seq, info.LoginCode,
                                dialStatus_);
}

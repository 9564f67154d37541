#pragma once
// A simulated recording device on loopback: the command channel and the
// cloud-seat channel on two UDP sockets, served by a thread of its own.
// It answers login, keep-alive, logout, line-parameter, monitor and dial
// requests with frames built from the device layouts, can be scripted to
// refuse, stay silent or answer late, sends notices to the client, and records
// every datagram it receives.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devicelink/UFrames.h"
#include "support/DeviceFrames.h"

struct SimDeviceOptions {
  std::string host = "127.0.0.1";
  uint16_t commandPort = DevicePort;    // 0: any free port
  uint16_t cloudPort = CloudSeatPort;   // 0: any free port
  std::string account = "8003";         // GBK
  std::string password = "123456";      // GBK
  devframes::LoginAnswerFields login;   // what an accepted login answers
  std::string accessCode = CloudAccessCode;
};

struct SimDatagram {
  TBytes bytes;
  std::chrono::steady_clock::time_point time;
  uint16_t fromPort = 0;
  bool cloud = false;  // arrived on the cloud-seat socket
};

class SimDevice {
 public:
  explicit SimDevice(SimDeviceOptions options = {});
  ~SimDevice();
  SimDevice(const SimDevice&) = delete;
  SimDevice& operator=(const SimDevice&) = delete;

  // Binds both sockets and starts serving. False (with a reason) when a port is taken.
  bool Start(std::string* error = nullptr);
  void Stop();
  uint16_t CommandPort() const { return cmdPort_; }
  uint16_t CloudPort() const { return cloudPort_; }
  const SimDeviceOptions& Options() const { return opt_; }
  // The login code the device hands out on an accepted login.
  const std::string& LoginCode() const { return opt_.login.loginCode; }

  // --- scripting (any thread) ---
  // Status of the answer to a login: -1 (default) checks the account (2 when
  // unknown) and the password (3 when wrong) and accepts otherwise (1).
  void SetLoginStatus(int status) { loginStatus_ = status; }
  // Statuses for the next logins, one each, before SetLoginStatus applies
  // again; kNoAnswer in the list leaves that login unanswered.
  static constexpr int kNoAnswer = -2;
  void SetLoginStatuses(std::vector<int> statuses);
  // Status of the answer to a keep-alive that carries the issued code (1 by
  // default; 5 says "not logged in"). A keep-alive with another code gets 5.
  void SetKeepAliveStatus(uint8_t status) { keepAliveStatus_ = status; }
  // Answers nothing at all (every datagram is still recorded).
  void SetSilent(bool silent) { silent_ = silent; }
  // Answers nothing to one command (command channel byte 0, or cmdCloudDial).
  void SetSilentFor(uint8_t command, bool silent);
  // Every answer leaves this long after its request.
  void SetReplyDelay(std::chrono::milliseconds delay) { delayMs_ = static_cast<int>(delay.count()); }
  // Parameters of one line (defaults: "Line<i>", "80<i>" two digits, "cs80<i>").
  void SetLineParam(uint16_t line, std::string name, std::string lineNo, std::string seatAccount);
  // Status of the answer for one line; other than 1 gives a 21-byte answer.
  void SetLineStatus(uint16_t line, uint8_t status);
  // Status of the dial answer (1 by default).
  void SetDialStatus(uint8_t status) { dialStatus_ = status; }

  // --- notices to the client ---
  // Port of the client: the source port of the last command-channel request,
  // unless set here (6000 before any request).
  void SetClientPort(uint16_t port) { clientPort_ = port; }
  uint16_t ClientPort() const { return clientPort_; }
  bool SendToClient(TByteSpan bytes);              // from the command socket
  bool SendCloudToClient(TByteSpan bytes);         // from the cloud-seat socket
  bool SendCallInfo(const std::string& number, uint32_t callKey, uint8_t kind);
  bool SendCallInfo(const std::string& lineNo, const std::string& number, uint32_t callKey,
                    uint8_t kind);
  bool SendCallEnd();
  bool SendCallEnd(const std::string& lineNo);
  bool SendStateSync(uint8_t flags, const std::vector<uint8_t>& seats,
                     const std::vector<uint8_t>& groups, const std::vector<uint8_t>& calls,
                     uint16_t lineTotal = 0);
  bool SendCallRecord(const TCallRecord& record);
  // A state notice with line `line` in call state `callState` (seat state online,
  // group 1); the lines set before keep their states, the others are idle. The
  // arrays cover every line of the device and at least this one.
  bool SendLineCallState(uint16_t line, uint8_t callState);

  // --- live listening ---
  // Status of the answer to a monitor request (1 by default). A start answered
  // with 1 streams RTP to the address and port in bytes 23..40 of the request,
  // but only when that address is in 127.0.0.0/8 (otherwise nothing is sent and
  // a note says so); a stop answered with 1 ends the stream.
  void SetMonitorStatus(uint8_t status) { monitorStatus_ = status; }
  // What the stream carries: 160 A-law bytes per packet, taken in turn from this
  // pattern (default: a 1 kHz tone). SSRC and the packet interval (20 ms) too.
  void SetRtpPattern(std::vector<uint8_t> alaw);
  void SetRtpSsrc(uint32_t ssrc) { rtpSsrc_ = ssrc; }
  void SetRtpInterval(std::chrono::milliseconds interval) { rtpIntervalMs_ = static_cast<int>(interval.count()); }
  bool Streaming() const { return rtpRunning_; }
  uint64_t RtpPacketsSent() const { return rtpSent_; }
  // Waits until at least count RTP packets have gone out; false on timeout.
  bool WaitForRtp(uint64_t count, std::chrono::milliseconds timeout) const;
  // Ends the stream, as a stop request would.
  void StopRtp();
  // Lines of what the device did not do and why (a refused RTP target).
  std::vector<std::string> Notes() const;

  // --- what arrived ---
  std::vector<SimDatagram> Received() const;
  size_t ReceivedCount() const;
  // Waits until at least count datagrams have arrived; false on timeout.
  bool WaitForReceived(size_t count, std::chrono::milliseconds timeout) const;
  void ClearReceived();

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    bool cloud;
    uint16_t port;
    TBytes bytes;
  };
  void Run();
  void Handle(const TBytes& d, uint16_t fromPort, bool cloud);
  TBytes AnswerCommand(const TBytes& d);
  TBytes AnswerCloud(const TBytes& d);
  bool SendFrom(int fd, uint16_t port, TByteSpan bytes);
  void StartRtp(const std::string& address, uint16_t port);
  void RunRtp(uint32_t address, uint16_t port);
  void Note(std::string text);

  SimDeviceOptions opt_;
  int cmdFd_ = -1, cloudFd_ = -1;
  uint16_t cmdPort_ = 0, cloudPort_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};

  std::atomic<int> loginStatus_{-1};
  std::atomic<uint8_t> keepAliveStatus_{1};
  std::atomic<bool> silent_{false};
  std::atomic<int> delayMs_{0};
  std::atomic<uint8_t> dialStatus_{1};
  std::atomic<uint16_t> clientPort_{LocalPort};
  std::atomic<uint8_t> noticeSeq_{0};

  mutable std::mutex mu_;  // guards everything below
  std::deque<int> loginStatuses_;
  mutable std::condition_variable cv_;
  std::set<uint8_t> silentFor_;
  std::map<uint16_t, std::vector<std::string>> lineParams_;
  std::map<uint16_t, uint8_t> lineStatus_;
  std::vector<SimDatagram> received_;
  std::vector<Pending> pending_;
  std::vector<std::string> notes_;
  std::vector<uint8_t> lineCallStates_;
  std::vector<uint8_t> rtpPattern_;

  std::atomic<uint8_t> monitorStatus_{1};
  std::atomic<uint32_t> rtpSsrc_{0x1234ABCD};
  std::atomic<int> rtpIntervalMs_{20};
  std::atomic<uint64_t> rtpSent_{0};
  std::atomic<bool> rtpStop_{false}, rtpRunning_{false};
  std::mutex rtpMu_;       // guards rtpThread_
  std::thread rtpThread_;
};

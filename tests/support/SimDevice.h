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
};

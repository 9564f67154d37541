#pragma once
// The RTP receiver of live listening: a UDP socket bound to all addresses on
// one port (6002 for the device), open only while listening, read by a thread
// of its own. Only datagrams from the device's address, that parse as RTP
// version 2 and carry G.711 A-law (payload type 8), reach the handler.
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/RtpPacket.h"

struct TRtpReceiverStats {
  uint64_t datagrams = 0;  // everything read
  uint64_t accepted = 0;   // handed to the handler
  uint64_t foreign = 0;    // from another address
  uint64_t malformed = 0;  // not parseable RTP (see TRtpParse)
  uint64_t otherPayload = 0;  // RTP of another payload type
};

class TRtpReceiver {
 public:
  using Handler = std::function<void(const TRtpPacket&)>;  // on the receiver's thread
  TRtpReceiver() = default;
  ~TRtpReceiver() { Close(); }
  TRtpReceiver(const TRtpReceiver&) = delete;
  TRtpReceiver& operator=(const TRtpReceiver&) = delete;

  // Binds 0.0.0.0:port (0: a free port) and starts reading. deviceIP is the one
  // address accepted (dotted quad). False with a message for the user otherwise.
  bool Open(const std::string& deviceIP, uint16_t port, Handler handler, QString* error);
  void Close();
  bool Active() const { return fd_ >= 0; }
  uint16_t Port() const { return port_; }
  TRtpReceiverStats Stats() const;

 private:
  void Run();

  int fd_ = -1;
  uint16_t port_ = 0;
  uint32_t allowed_ = 0;  // network byte order
  Handler handler_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> datagrams_{0}, accepted_{0}, foreign_{0}, malformed_{0}, otherPayload_{0};
};

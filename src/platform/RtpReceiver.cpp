#include "platform/RtpReceiver.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "common/Util.h"

bool TRtpReceiver::Open(const std::string& deviceIP, uint16_t port, Handler handler, QString* error) {
  Close();
  in_addr allowed{};
  if (::inet_pton(AF_INET, deviceIP.c_str(), &allowed) != 1) {
    if (error) *error = _("设备地址无效：") + QString::fromStdString(deviceIP);
    return false;
  }
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = _("无法打开监听端口 %1：%2").arg(port).arg(QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    const int e = errno;
    ::close(fd);
    if (error) *error = _("无法打开监听端口 %1：%2").arg(port).arg(QString::fromLocal8Bit(std::strerror(e)));
    return false;
  }
  // Room for a second or so of audio while this thread is kept from running.
  int rcv = 256 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcv, sizeof rcv);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  allowed_ = allowed.s_addr;
  handler_ = std::move(handler);
  datagrams_ = accepted_ = foreign_ = malformed_ = otherPayload_ = 0;
  fd_ = fd;
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void TRtpReceiver::Close() {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  handler_ = nullptr;
}

TRtpReceiverStats TRtpReceiver::Stats() const {
  return {datagrams_.load(), accepted_.load(), foreign_.load(), malformed_.load(), otherPayload_.load()};
}

void TRtpReceiver::Run() {
  std::vector<uint8_t> buf(65536);
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    // Everything that is there, then back to the stop flag.
    for (int i = 0; i < 256 && !stop_; ++i) {
      sockaddr_in from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 0) break;
      ++datagrams_;
      if (from.sin_family != AF_INET || from.sin_addr.s_addr != allowed_) {
        ++foreign_;
        continue;
      }
      TRtpPacket pkt;
      if (ParseRtp(buf.data(), static_cast<size_t>(n), pkt) != TRtpParse::Ok) {
        ++malformed_;
        continue;
      }
      if (pkt.payloadType != RtpPayloadPcma) {
        ++otherPayload_;
        continue;
      }
      ++accepted_;
      if (handler_) handler_(pkt);
    }
  }
}

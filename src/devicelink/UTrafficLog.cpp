#include "devicelink/UTrafficLog.h"

namespace {
constexpr size_t CloudCommandOffset = 48;
constexpr size_t AccessCodeEnd = 48;  // bytes 0..31 and 32..47

bool IsCloudFrame(TByteSpan f) {
  if (f.size() <= CloudCommandOffset) return false;
  const uint8_t cmd = f[CloudCommandOffset];
  // A command-channel frame starts with its command code; a cloud-seat frame
  // with its access code, which begins with a capital letter.
  return (cmd == cmdCloudDial || cmd == cmdCloudAnswer) && f[0] >= 'A' && f[0] <= 'Z';
}
}  // namespace

std::string TrafficHexText(TByteSpan bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 0x0F];
    s += ' ';
  }
  return s;
}

TBytes MaskTrafficFrame(TByteSpan frame) {
  TBytes b = MaskSecrets(frame);
  if (IsCloudFrame(frame))
    for (size_t i = 0; i < AccessCodeEnd && i < b.size(); ++i) b[i] = '*';
  return b;
}

std::string TrafficLine(TDateTime now, bool sent, TByteSpan frame) {
  return FormatDateTime("hh:nn:ss: ", now) + (sent ? "send->" : "Recv<-") +
         TrafficHexText(MaskTrafficFrame(frame));
}

bool ShowsSent(const TTrafficFilter& f) { return !f.Paused && f.ShowSend; }

bool ShowsReceived(const TTrafficFilter& f, uint8_t command) {
  if (command == cmdStateSync && !f.StatSyn) return false;
  if (command == cmdCallInfo && !f.CallInfo) return false;
  return !f.Paused && f.ShowRecv;
}

#include "platform/RtpPacket.h"

namespace {
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}
}  // namespace

const char* RtpParseText(TRtpParse r) {
  switch (r) {
    case TRtpParse::Ok: return "ok";
    case TRtpParse::TooShort: return "shorter than the RTP header";
    case TRtpParse::BadVersion: return "not RTP version 2";
    case TRtpParse::BadCsrc: return "CSRC list past the end";
    case TRtpParse::BadExtension: return "header extension past the end";
    case TRtpParse::BadPadding: return "padding past the payload";
  }
  return "?";
}

TRtpParse ParseRtp(const uint8_t* data, size_t size, TRtpPacket& out) {
  if (!data || size < 12) return TRtpParse::TooShort;
  if ((data[0] >> 6) != 2) return TRtpParse::BadVersion;
  const bool padding = data[0] & 0x20;
  const bool extension = data[0] & 0x10;
  const size_t csrc = data[0] & 0x0F;
  size_t pos = 12 + 4 * csrc;
  if (pos > size) return TRtpParse::BadCsrc;
  if (extension) {
    if (pos + 4 > size) return TRtpParse::BadExtension;
    const size_t words = Be16(data + pos + 2);
    pos += 4;
    if (words * 4 > size - pos) return TRtpParse::BadExtension;
    pos += words * 4;
  }
  size_t end = size;
  if (padding) {
    const size_t pad = data[size - 1];
    if (pad == 0 || pad > size - pos) return TRtpParse::BadPadding;
    end -= pad;
  }
  out.marker = data[1] & 0x80;
  out.payloadType = data[1] & 0x7F;
  out.seq = Be16(data + 2);
  out.timestamp = Be32(data + 4);
  out.ssrc = Be32(data + 8);
  out.payload = data + pos;
  out.payloadSize = end - pos;
  return TRtpParse::Ok;
}

std::vector<uint8_t> BuildRtp(uint8_t payloadType, uint16_t seq, uint32_t timestamp, uint32_t ssrc,
                              const uint8_t* payload, size_t size, bool marker) {
  std::vector<uint8_t> b(12 + size);
  b[0] = 0x80;
  b[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7F));
  b[2] = static_cast<uint8_t>(seq >> 8);
  b[3] = static_cast<uint8_t>(seq);
  for (int i = 0; i < 4; ++i) {
    b[4 + i] = static_cast<uint8_t>(timestamp >> (24 - 8 * i));
    b[8 + i] = static_cast<uint8_t>(ssrc >> (24 - 8 * i));
  }
  for (size_t i = 0; i < size; ++i) b[12 + i] = payload[i];
  return b;
}

#pragma once
// RTP packets (version 2): the fixed header, CSRC list, header extension and
// padding, each bounds-checked against the datagram.
#include <cstddef>
#include <cstdint>
#include <vector>

struct TRtpPacket {
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  const uint8_t* payload = nullptr;  // points into the parsed datagram
  size_t payloadSize = 0;
};

enum class TRtpParse {
  Ok,
  TooShort,        // less than the 12-byte fixed header
  BadVersion,      // version is not 2
  BadCsrc,         // the CSRC list runs past the end
  BadExtension,    // the header extension runs past the end
  BadPadding,      // the padding count is 0 or more than what follows the header
};

const char* RtpParseText(TRtpParse r);

// Parses one datagram. The packet's payload points into data.
TRtpParse ParseRtp(const uint8_t* data, size_t size, TRtpPacket& out);

// Builds a datagram: 12-byte header (no CSRC, no extension) and the payload.
std::vector<uint8_t> BuildRtp(uint8_t payloadType, uint16_t seq, uint32_t timestamp, uint32_t ssrc,
                              const uint8_t* payload, size_t size, bool marker = false);

// The payload type of G.711 A-law, 8000 Hz (the only one the device sends).
constexpr uint8_t RtpPayloadPcma = 8;

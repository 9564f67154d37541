/*
 * Decoding computes all 256 values of both laws once, on first use, and from then on is a table
 * lookup per byte. Encoding to A-law is worked out directly for each sample.
 */
#include "platform/G711.h"

#include <array>

namespace g711 {
namespace {

int16_t AlawCompute(uint8_t a) {
  a ^= 0x55;
  int t = (a & 0x0F) << 4;
  int seg = (a & 0x70) >> 4;
  switch (seg) {
    case 0: t += 8; break;
    case 1: t += 0x108; break;
    // From segment 2 on, each segment doubles the step: 0xAA becomes 0xFF after the XOR, segment
    // 7, and 0x1F8 << 6 is 32256.
    default: t += 0x108; t <<= seg - 1;
  }
  return static_cast<int16_t>((a & 0x80) ? t : -t);
}

int16_t UlawCompute(uint8_t u) {
  u = static_cast<uint8_t>(~u);
  int t = ((u & 0x0F) << 3) + 0x84;
  t <<= (u & 0x70) >> 4;
  // The bias 0x84 added before the shift comes off again here. Unlike A-law, a set sign bit means
  // negative once the byte is inverted.
  return static_cast<int16_t>((u & 0x80) ? (0x84 - t) : (t - 0x84));
}

struct Tables {
  std::array<int16_t, 256> alaw{}, ulaw{};
  Tables() {
    for (int i = 0; i < 256; ++i) {
      alaw[i] = AlawCompute(static_cast<uint8_t>(i));
      ulaw[i] = UlawCompute(static_cast<uint8_t>(i));
    }
  }
};

const Tables& T() {
  static const Tables t;
  return t;
}

}  // namespace

int16_t AlawToLinear(uint8_t a) { return T().alaw[a]; }
int16_t UlawToLinear(uint8_t u) { return T().ulaw[u]; }

uint8_t LinearToAlaw(int16_t pcm) {
  static const int segEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int v = pcm >> 3;  // 13-bit magnitude range
  uint8_t mask;
  if (v >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    // Maps -1..-4096 to 0..4095, so that -32768 still falls in the last segment.
    v = -v - 1;
  }
  int seg = 0;
  while (seg < 8 && v > segEnd[seg]) ++seg;
  if (seg >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  uint8_t a = static_cast<uint8_t>(seg << 4);
  // Segments 0 and 1 share one step size, hence the same shift. For 1000, v is 125, segment 2,
  // giving 0x2F and then 0xFA, which decodes to 1008.
  a |= seg < 2 ? (v >> 1) & 0x0F : (v >> seg) & 0x0F;
  return static_cast<uint8_t>(a ^ mask);
}

void DecodeAlaw(const uint8_t* in, size_t count, int16_t* out) {
  const auto& t = T().alaw;
  for (size_t i = 0; i < count; ++i) out[i] = t[in[i]];
}

void DecodeUlaw(const uint8_t* in, size_t count, int16_t* out) {
  const auto& t = T().ulaw;
  for (size_t i = 0; i < count; ++i) out[i] = t[in[i]];
}

}  // namespace g711

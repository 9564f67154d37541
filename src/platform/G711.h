#pragma once
// G.711 decoding (A-law and µ-law) to 16-bit linear samples, by the ITU tables.
#include <cstddef>
#include <cstdint>

namespace g711 {

// One A-law byte as a 16-bit sample (0xD5 -> 8, 0x55 -> -8, 0xAA -> 32256).
int16_t AlawToLinear(uint8_t a);
// One µ-law byte as a 16-bit sample (0xFF -> 0, 0x80 -> 32124, 0x00 -> -32124).
int16_t UlawToLinear(uint8_t u);
// Linear to A-law (the encoder of the simulated device's tones and of tests).
uint8_t LinearToAlaw(int16_t pcm);

void DecodeAlaw(const uint8_t* in, size_t count, int16_t* out);
void DecodeUlaw(const uint8_t* in, size_t count, int16_t* out);

}  // namespace g711

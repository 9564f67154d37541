/*
 * Turns blocks of 16-bit samples into figures for display. The level side reduces each fed block
 * to one timestamped peak and takes the largest recent one when asked. The spectrum side only
 * stores samples as they arrive. Its windowing, transform and grouping into bands happen on the
 * reading thread, on a private copy.
 */
#include "platform/AudioMeters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

void TLevelMeter::Feed(const int16_t* samples, size_t count, Clock::time_point now) {
  int peak = 0;
  // As an int, the magnitude of -32768 is 32768, which int16_t cannot hold.
  for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
  std::lock_guard<std::mutex> l(mu_);
  peaks_.emplace_back(now, peak);
  while (!peaks_.empty() && peaks_.front().first < now - window_) peaks_.pop_front();
}

int TLevelMeter::Level(Clock::time_point now) const {
  std::lock_guard<std::mutex> l(mu_);
  int peak = 0;
  // Only Feed drops old peaks, so the age is tested again here: once feeding stops, the level
  // still falls to 0.
  for (const auto& [t, p] : peaks_)
    if (t >= now - window_ && t <= now) peak = std::max(peak, p);
  return std::min(100, peak * 100 / 32767);
}

void TLevelMeter::Reset() {
  std::lock_guard<std::mutex> l(mu_);
  peaks_.clear();
}

void Fft(std::vector<std::complex<float>>& a) {
  const size_t n = a.size();
  // Bit-reversal reordering, with j counting as i does but from the top bit down; for n = 8, a[1]
  // swaps with a[4]. The test i < j keeps a pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const float ang = -2.0f * std::numbers::pi_v<float> / static_cast<float>(len);
    const std::complex<float> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<float> w(1.0f, 0.0f);
      for (size_t k = 0; k < len / 2; ++k) {
        // Both halves are read before either is overwritten, which is what lets the transform run
        // in place.
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= wl;
      }
    }
  }
}

void TSpectrum::Feed(const int16_t* samples, size_t count) {
  std::lock_guard<std::mutex> l(mu_);
  for (size_t i = 0; i < count; ++i) {
    ring_[pos_] = samples[i];
    // After the step, pos_ is the oldest sample and the next to be overwritten.
    pos_ = (pos_ + 1) % Size;
  }
}

void TSpectrum::Reset() {
  std::lock_guard<std::mutex> l(mu_);
  std::fill(ring_.begin(), ring_.end(), 0);
  pos_ = 0;
}

std::vector<float> TSpectrum::Bins(int count) const {
  if (count <= 0) return {};
  std::vector<std::complex<float>> a(Size);
  {
    // The lock covers only the copy, so the audio thread does not wait for the transform.
    std::lock_guard<std::mutex> l(mu_);
    for (size_t i = 0; i < Size; ++i) {
      const float hann = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * i / (Size - 1));
      a[i] = ring_[(pos_ + i) % Size] / 32768.0f * hann;
    }
  }
  Fft(a);
  const size_t half = Size / 2;
  std::vector<float> bins(static_cast<size_t>(count), 0.0f);
  for (int b = 0; b < count; ++b) {
    // Bin 0, the constant offset, is left out. With 16 bands, band 0 takes bins 1 to 7 and band 1
    // takes 8 to 15; above 128 bands, neighbours share bins.
    const size_t from = std::max<size_t>(1, half * static_cast<size_t>(b) / static_cast<size_t>(count));
    const size_t to = std::max(from + 1, half * static_cast<size_t>(b + 1) / static_cast<size_t>(count));
    float m = 0.0f;
    for (size_t k = from; k < to && k < half; ++k) m = std::max(m, std::abs(a[k]));
    // A full-scale sine under the Hann window gives about Size / 4.
    const float db = 20.0f * std::log10(std::max(m / (Size / 4.0f), 1e-6f));
    // A magnitude of 6.4 is a tenth of 64, so -20 dB, and gives about 0.67.
    bins[static_cast<size_t>(b)] = std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
  }
  return bins;
}

#pragma once
// What the listening bar shows of the audio being played: the level (the peak
// of the last 200 ms) and a small spectrum (an FFT of the last 256 samples).
// Fed by the audio thread, read by the user interface: both are thread-safe.
#include <chrono>
#include <complex>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class TLevelMeter {
 public:
  using Clock = std::chrono::steady_clock;
  explicit TLevelMeter(std::chrono::milliseconds window = std::chrono::milliseconds(200)) : window_(window) {}
  void Feed(const int16_t* samples, size_t count, Clock::time_point now = Clock::now());
  // 0..100: the largest magnitude fed within the window before now, in percent of full scale.
  int Level(Clock::time_point now = Clock::now()) const;
  void Reset();

 private:
  std::chrono::milliseconds window_;
  mutable std::mutex mu_;
  std::deque<std::pair<Clock::time_point, int>> peaks_;  // one per fed block
};

// In-place radix-2 FFT; the size must be a power of two.
void Fft(std::vector<std::complex<float>>& a);

class TSpectrum {
 public:
  static constexpr size_t Size = 256;  // samples per transform (32 ms at 8000 Hz)
  void Feed(const int16_t* samples, size_t count);
  // count bands from 0 Hz to half the sample rate, each 0..1 (magnitude in dB over a 60 dB range).
  std::vector<float> Bins(int count) const;
  void Reset();

 private:
  mutable std::mutex mu_;
  std::vector<int16_t> ring_ = std::vector<int16_t>(Size, 0);
  size_t pos_ = 0;
};

#include "platform/PcmSink.h"

#include <algorithm>

TMemoryPcmSink::TMemoryPcmSink() : s_(std::make_shared<Shared>()) {}
TMemoryPcmSink::TMemoryPcmSink(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}
TMemoryPcmSink::~TMemoryPcmSink() { Close(); }

bool TMemoryPcmSink::Open(int sampleRate, int channels, QString* error) {
  std::lock_guard<std::mutex> l(s_->mu);
  if (!s_->failOpen.isEmpty()) {
    if (error) *error = s_->failOpen;
    return false;
  }
  s_->open = true;
  s_->sampleRate = sampleRate;
  s_->channels = channels;
  ++s_->opens;
  return true;
}

void TMemoryPcmSink::Close() {
  {
    std::lock_guard<std::mutex> l(s_->mu);
    stopClock_ = true;
  }
  s_->cv.notify_all();
  if (clock_.joinable()) clock_.join();
  std::lock_guard<std::mutex> l(s_->mu);
  stopClock_ = false;
  s_->source = nullptr;
  if (s_->open) ++s_->closes;
  s_->open = false;
}

void TMemoryPcmSink::SetSource(Source source) {
  bool start = false;
  {
    std::lock_guard<std::mutex> l(s_->mu);
    s_->source = std::move(source);
    start = s_->source && s_->autoPlay && !clock_.joinable();
  }
  if (start) clock_ = std::thread([this] { Clock(); });
}

void TMemoryPcmSink::Clock() {
  const auto period = std::chrono::milliseconds(10);
  auto next = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> l(s_->mu);
  while (!stopClock_) {
    next += period;
    if (s_->cv.wait_until(l, next, [&] { return stopClock_; })) break;
    if (s_->paused || !s_->source) continue;
    s_->Pull(static_cast<size_t>(s_->sampleRate * std::max(1, s_->channels) / 100));
  }
}

void TMemoryPcmSink::Write(const int16_t* samples, size_t count) {
  std::lock_guard<std::mutex> l(s_->mu);
  s_->written.insert(s_->written.end(), samples, samples + count);
  s_->writes.push_back(count);
  if (s_->autoPlay && !s_->paused) s_->played = s_->written.size() - s_->cleared;
}

size_t TMemoryPcmSink::Buffered() const {
  std::lock_guard<std::mutex> l(s_->mu);
  return s_->written.size() - s_->cleared - s_->played;
}

void TMemoryPcmSink::Clear() {
  std::lock_guard<std::mutex> l(s_->mu);
  s_->cleared = s_->written.size() - s_->played;
}

void TMemoryPcmSink::SetPaused(bool paused) {
  std::lock_guard<std::mutex> l(s_->mu);
  s_->paused = paused;
}

void TMemoryPcmSink::Shared::SetAutoPlay(bool on) {
  std::lock_guard<std::mutex> l(mu);
  autoPlay = on;
}

void TMemoryPcmSink::Shared::Play(size_t n) {
  std::lock_guard<std::mutex> l(mu);
  if (source)
    Pull(n);
  else
    played = std::min(played + n, written.size() - cleared);
}

void TMemoryPcmSink::Shared::Pull(size_t n) {
  const size_t at = written.size();
  written.resize(at + n);
  source(written.data() + at, n);
  writes.push_back(n);
  played = written.size() - cleared;
}

std::vector<int16_t> TMemoryPcmSink::Shared::Written() const {
  std::lock_guard<std::mutex> l(mu);
  return written;
}

size_t TMemoryPcmSink::Shared::WrittenCount() const {
  std::lock_guard<std::mutex> l(mu);
  return written.size();
}

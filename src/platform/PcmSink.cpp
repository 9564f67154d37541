#include "platform/PcmSink.h"

#include <algorithm>

TMemoryPcmSink::TMemoryPcmSink() : s_(std::make_shared<Shared>()) {}
TMemoryPcmSink::TMemoryPcmSink(std::shared_ptr<Shared> shared) : s_(std::move(shared)) {}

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
  std::lock_guard<std::mutex> l(s_->mu);
  if (s_->open) ++s_->closes;
  s_->open = false;
}

void TMemoryPcmSink::Write(const int16_t* samples, size_t count) {
  {
    std::lock_guard<std::mutex> l(s_->mu);
    s_->written.insert(s_->written.end(), samples, samples + count);
    s_->writes.push_back(count);
    if (s_->autoPlay && !s_->paused) s_->played = s_->written.size() - s_->cleared;
  }
  s_->cv.notify_all();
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
  played = std::min(played + n, written.size() - cleared);
}

std::vector<int16_t> TMemoryPcmSink::Shared::Written() const {
  std::lock_guard<std::mutex> l(mu);
  return written;
}

size_t TMemoryPcmSink::Shared::WrittenCount() const {
  std::lock_guard<std::mutex> l(mu);
  return written.size();
}

bool TMemoryPcmSink::Shared::WaitForWritten(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> l(mu);
  return cv.wait_for(l, timeout, [&] { return written.size() >= count; });
}

#include "platform/PlayoutBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr size_t kFade = 16;          // samples of a cross-fade (2 ms)
constexpr size_t kHistory = 480;      // samples played kept for the pitch search
constexpr size_t kMaxArrivals = 4096;  // arrivals kept at most, whatever the rate
constexpr int kConfirm = 3;           // packets in a row that confirm a new stream

// The pitch period of the last samples played: the lag (2.5..15 ms at 8 kHz)
// at which they best match themselves.
size_t PitchPeriod(const std::vector<int16_t>& h) {
  const size_t minLag = 20, maxLag = 120, span = 160;
  if (h.size() < maxLag + span) return std::min<size_t>(h.size(), 80);
  const size_t end = h.size();
  double best = -1;
  size_t lag = 80;
  for (size_t l = minLag; l <= maxLag; ++l) {
    double xy = 0, yy = 0;
    for (size_t i = end - span; i < end; ++i) {
      xy += double(h[i]) * h[i - l];
      yy += double(h[i - l]) * h[i - l];
    }
    const double score = yy > 0 ? xy / std::sqrt(yy) : 0;
    if (score > best) best = score, lag = l;
  }
  return lag;
}

}  // namespace

TPlayoutBuffer::TPlayoutBuffer(TPlayoutConfig config) : cfg_(config) {}

void TPlayoutBuffer::Reset() {
  const TPlayoutConfig c = cfg_;
  *this = TPlayoutBuffer(c);
}

int64_t TPlayoutBuffer::DelaySamples() const { return haveStream_ ? std::max<int64_t>(0, highEnd_ - head_) : 0; }

bool TPlayoutBuffer::OnStream(uint32_t ssrc, uint16_t seq, uint32_t ts) const {
  if (!haveStream_ || ssrc != ssrc_) return false;
  const int seqDelta = static_cast<int16_t>(static_cast<uint16_t>(seq - static_cast<uint16_t>(highSeq_)));
  const int64_t tsDelta = static_cast<int32_t>(ts - highTs_);
  return std::abs(seqDelta) <= 100 && std::llabs(tsDelta) <= Ms(4000);
}

void TPlayoutBuffer::Anchor(uint32_t ssrc, uint16_t seq, uint32_t ts, int64_t head) {
  if (haveStream_) ++stats_.resets;
  ++stats_.anchors;
  haveStream_ = true;
  ssrc_ = ssrc;
  highSeq_ = seq;
  highTs_ = ts;
  highPos_ = 0;
  highEnd_ = 0;
  head_ = head;
  held_.clear();
  arrivals_.clear();
  shift_ = 0;
  lastFrame_ = INT64_MIN;
  gap_ = 0;
  anchoredAt_ = lastAdapt_ = lastArrival_ = pulled_;
}

TPlayoutBuffer::Result TPlayoutBuffer::Push(uint32_t ssrc, uint16_t seq, uint32_t ts, const int16_t* samples,
                                            size_t count) {
  ++stats_.pushed;
  if (count == 0) {
    ++stats_.strays;
    return Result::Stray;
  }
  const bool dead = haveStream_ && pulled_ - lastArrival_ > Ms(cfg_.deadMs);
  if (haveStream_ && !dead && OnStream(ssrc, seq, ts)) {
    stats_.strays += candidate_.size();
    candidate_.clear();
    return Insert(seq, ts, samples, count);
  }
  if (!haveStream_ || dead) {
    // The first packet, or the first after an outage: it plays after the floor delay.
    stats_.strays += candidate_.size();
    candidate_.clear();
    Anchor(ssrc, seq, ts, -Ms(cfg_.floorMs));
    Insert(seq, ts, samples, count);
    return Result::Anchored;
  }
  // Off the stream: held aside until the next packets confirm a new stream.
  if (!candidate_.empty()) {
    const Pending& b = candidate_.back();
    const auto seqStep = static_cast<uint16_t>(seq - b.seq);
    const int64_t tsStep = static_cast<int32_t>(ts - b.ts);
    if (b.ssrc != ssrc || seqStep == 0 || seqStep > kConfirm || tsStep < 0 || tsStep > Ms(500)) {
      stats_.strays += candidate_.size();
      candidate_.clear();
    }
  }
  candidate_.push_back({ssrc, seq, ts, std::vector<int16_t>(samples, samples + count)});
  if (static_cast<int>(candidate_.size()) < kConfirm) return Result::Stray;
  const Pending first = candidate_.front();
  const int64_t lastPos = static_cast<int32_t>(candidate_.back().ts - first.ts);
  Anchor(first.ssrc, first.seq, first.ts, lastPos - Ms(cfg_.floorMs));
  for (const auto& p : candidate_) Insert(p.seq, p.ts, p.samples.data(), p.samples.size());
  candidate_.clear();
  return Result::Anchored;
}

TPlayoutBuffer::Result TPlayoutBuffer::Insert(uint16_t seq, uint32_t ts, const int16_t* samples, size_t count) {
  const int64_t ext = highSeq_ + static_cast<int16_t>(static_cast<uint16_t>(seq - static_cast<uint16_t>(highSeq_)));
  const int64_t pos = highPos_ + static_cast<int32_t>(ts - highTs_);
  if (ext > highSeq_) highSeq_ = ext, highTs_ = ts, highPos_ = pos;
  lastArrival_ = pulled_;
  frameSize_ = count;
  const auto n = static_cast<int64_t>(count);
  if (pos + n <= head_) {
    ++stats_.late;
    return Result::Late;
  }
  if (held_.count(pos)) {
    ++stats_.duplicates;
    return Result::Duplicate;
  }
  // Never more than the ceiling ahead of the card: a sender running fast sheds here.
  // What came before tells nothing of the jitter now: its audio is gone.
  if (pos + n - head_ > Ms(cfg_.ceilingMs)) {
    Splice(pos + n - Ms(cfg_.ceilingMs) - head_, false);
    arrivals_.clear();
  }
  const int64_t margin = pos - head_;
  held_.emplace(pos, std::vector<int16_t>(samples, samples + count));
  highEnd_ = std::max(highEnd_, pos + n);
  arrivals_.push_back({pulled_, margin + shift_});
  if (arrivals_.size() > kMaxArrivals) arrivals_.pop_front();
  if (margin < Ms(cfg_.guardMs)) {
    // Too close to its time (or partly past it): more delay, at once.
    const int64_t room = Ms(cfg_.ceilingMs) - (highEnd_ - head_);
    const int64_t stretch = std::min({Ms(cfg_.guardMs) - margin, room, Ms(30)});
    if (stretch > 0) Splice(-stretch);
  }
  return Result::Queued;
}

bool TPlayoutBuffer::Real(int64_t pos, int16_t* value) const {
  auto it = held_.upper_bound(pos);
  if (it == held_.begin()) return false;
  --it;
  if (pos >= it->first + static_cast<int64_t>(it->second.size())) return false;
  *value = it->second[static_cast<size_t>(pos - it->first)];
  return true;
}

void TPlayoutBuffer::Splice(int64_t delta, bool paced) {
  // What would have followed fades into what follows now.
  fadeFrom_.clear();
  fadeAt_ = 0;
  for (size_t i = 0; i < kFade; ++i) {
    int16_t v;
    if (!Real(head_ + static_cast<int64_t>(i), &v)) break;
    fadeFrom_.push_back(v);
  }
  if (fadeFrom_.size() < kFade) fadeFrom_.clear();
  head_ += delta;
  shift_ += delta;  // every margin noted so far is now that much smaller
  Prune();
  if (delta > 0)
    stats_.shedSamples += static_cast<uint64_t>(delta);
  else
    stats_.stretchedSamples += static_cast<uint64_t>(-delta);
  if (paced) lastAdapt_ = pulled_;
}

void TPlayoutBuffer::Adapt() {
  while (!arrivals_.empty() && pulled_ - arrivals_.front().at > Ms(cfg_.windowMs)) arrivals_.pop_front();
  if (!haveStream_ || arrivals_.size() < 8 || pulled_ - anchoredAt_ < Ms(cfg_.windowMs) / 2 ||
      pulled_ - lastAdapt_ < Ms(200))
    return;
  int64_t lo = INT64_MAX, hi = INT64_MIN;
  for (const auto& a : arrivals_) lo = std::min(lo, a.margin), hi = std::max(hi, a.margin);
  lo -= shift_, hi -= shift_;
  // The latest arrivals keep the guard, the others the floor; beyond both, audio is shed.
  const int64_t step = Ms(10), guard = Ms(cfg_.guardMs), floor = Ms(cfg_.floorMs);
  if (lo >= guard + step && hi >= floor + step)
    Splice(step);
  else if (hi < floor && highEnd_ - head_ + step <= Ms(cfg_.ceilingMs))
    Splice(-step);
}

int16_t TPlayoutBuffer::Conceal() {
  if (concealRun_ == 0) {
    const size_t p = PitchPeriod(history_);
    period_.assign(history_.end() - static_cast<std::ptrdiff_t>(p), history_.end());
  }
  const int64_t k = concealRun_++;
  if (period_.empty()) return 0;
  const int64_t full = Ms(10), fade = Ms(cfg_.fadeMs);
  if (k >= fade) return 0;
  const double gain = k < full ? 1.0 : 1.0 - double(k - full) / double(fade - full);
  ++stats_.concealedSamples;
  return static_cast<int16_t>(std::lround(period_[static_cast<size_t>(k) % period_.size()] * gain));
}

int16_t TPlayoutBuffer::Next() {
  int16_t v = 0;
  if (Real(head_, &v)) {
    auto it = std::prev(held_.upper_bound(head_));
    if (it->first > lastFrame_) {
      lastFrame_ = it->first;
      ++stats_.played;
    }
    if (concealRun_ > 0 && concealRun_ < Ms(cfg_.fadeMs) && !period_.empty()) {
      // Back from concealment: the repeated audio fades into the real one.
      fadeFrom_.clear();
      fadeAt_ = 0;
      for (size_t i = 0; i < kFade; ++i) fadeFrom_.push_back(Conceal());
    }
    concealRun_ = 0;
    if (gap_ > 0) {
      stats_.concealed += static_cast<uint64_t>((gap_ + static_cast<int64_t>(frameSize_) - 1) /
                                                static_cast<int64_t>(frameSize_));
      gap_ = 0;
    }
  } else {
    if (haveStream_ && lastFrame_ != INT64_MIN && highEnd_ > head_) ++gap_;  // a hole inside the stream
    v = Conceal();
  }
  if (fadeAt_ < fadeFrom_.size()) {
    const auto w = static_cast<int>(fadeAt_ + 1);
    v = static_cast<int16_t>((fadeFrom_[fadeAt_] * (static_cast<int>(kFade) + 1 - w) + v * w) /
                             (static_cast<int>(kFade) + 1));
    ++fadeAt_;
  }
  history_.push_back(v);
  if (history_.size() > 2 * kHistory) history_.erase(history_.begin(), history_.end() - kHistory);
  ++head_;
  ++pulled_;
  return v;
}

void TPlayoutBuffer::Pull(int16_t* out, size_t count) {
  Adapt();
  for (size_t i = 0; i < count; ++i) out[i] = Next();
  Prune();
}

void TPlayoutBuffer::Prune() {
  // Frames behind the card are kept a little while, for a stretch that plays them again.
  const int64_t keep = head_ - Ms(60);
  while (!held_.empty()) {
    auto it = held_.begin();
    if (it->first + static_cast<int64_t>(it->second.size()) >= keep) break;
    held_.erase(it);
  }
}

/*
 * Each packet's 16-bit number is widened to 64 bits, so that map order is play order even across a
 * wrap. Push sorts out foreign, repeated and overdue packets, stores the rest and, once playback
 * has started, lets Release append whatever is due. Time plays no part: a gap is given up only
 * when enough later packets have arrived.
 */
#include "platform/JitterBuffer.h"

#include <algorithm>

int64_t TJitterBuffer::Extend(uint16_t seq) const {
  // The extended number nearest to the highest seen: 65535 is followed by 0.
  const int16_t delta = static_cast<int16_t>(static_cast<uint16_t>(seq - static_cast<uint16_t>(highest_)));
  // With highest_ at 65538, sequence 65535 gives a delta of -3 and so 65535, the packet before the
  // wrap.
  return highest_ + delta;
}

// Frames still held are discarded unplayed. highest_ and next_ keep old values, so Push sets
// highest_ right after and next_ when playback starts again.
void TJitterBuffer::Restart() {
  held_.clear();
  started_ = false;
  last_.clear();
}

void TJitterBuffer::Reset() {
  Restart();
  // The next packet then counts as a first one: Queued, with no reset added to the statistics.
  haveStream_ = false;
}

TJitterBuffer::Result TJitterBuffer::Push(uint32_t ssrc, uint16_t seq, const int16_t* samples, size_t count,
                                          std::vector<Out>& out) {
  ++stats_.pushed;
  Result result = Result::Queued;
  int64_t ext = 0;
  if (!haveStream_ || ssrc != ssrc_) {
    if (haveStream_) {
      ++stats_.resets;
      result = Result::Reset;
    }
    Restart();
    haveStream_ = true;
    ssrc_ = ssrc;
    highest_ = ext = seq;
  } else {
    ext = Extend(seq);
    // Before playback starts there is no next_, so distance is measured from the lowest held
    // packet.
    const int64_t ref = started_ ? next_ : (held_.empty() ? highest_ : held_.begin()->first);
    if (ext - ref > cfg_.resyncJump || ref - ext > cfg_.resyncJump) {
      // The sender started over (same SSRC, far-away numbers): play on from here.
      ++stats_.resets;
      Restart();
      highest_ = ext = seq;
      result = Result::Reset;
    } else if (held_.count(ext)) {
      // Catches repeats of packets still waiting; a repeat of one already played ends up as Late
      // below.
      ++stats_.duplicates;
      return Result::Duplicate;
    } else if (started_ && ext < next_) {
      ++stats_.late;
      return Result::Late;
    }
  }
  highest_ = std::max(highest_, ext);
  held_.emplace(ext, Frame(samples, samples + count));
  if (!started_ && static_cast<int>(held_.size()) >= std::max(1, cfg_.prebuffer)) {
    started_ = true;
    // Starts at the lowest number, not the first to arrive: 11, 10, 12 plays from 10.
    next_ = held_.begin()->first;
  }
  if (started_) Release(out);
  return result;
}

void TJitterBuffer::Release(std::vector<Out>& out) {
  while (!held_.empty()) {
    auto first = held_.begin();
    if (first->first == next_) {
      last_ = first->second;
      out.push_back({std::move(first->second), false, static_cast<uint16_t>(next_)});
      held_.erase(first);
      ++next_;
      ++stats_.played;
      continue;
    }
    // With a window of 4, the fifth packet held behind a gap ends the wait.
    if (static_cast<int>(held_.size()) <= cfg_.reorderWindow) break;
    // Waited long enough: the packets before the first held one are lost.
    const int64_t gap = first->first - next_;
    // A gap of 15 with a limit of 10 yields 10 frames; the other 5 numbers produce no output.
    const int64_t fill = std::min<int64_t>(gap, cfg_.maxConceal);
    for (int64_t i = 0; i < fill; ++i) {
      // The first lost frame repeats the last one at half level, the rest are silence.
      Frame f(last_.empty() ? first->second.size() : last_.size(), 0);
      if (i == 0)
        for (size_t k = 0; k < f.size() && k < last_.size(); ++k) f[k] = static_cast<int16_t>(last_[k] / 2);
      out.push_back({std::move(f), true, static_cast<uint16_t>(next_ + i)});
      ++stats_.concealed;
    }
    // Moves past the gap, so the next pass plays the first held packet.
    next_ = first->first;
  }
}

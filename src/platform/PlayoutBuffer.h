#pragma once
// The playout buffer of live audio, between the RTP receiver and the sound
// card. Every packet gets a playout position from its RTP timestamp (the
// stream's sample clock); the card takes samples at its own pace through Pull,
// and a frame plays when the card's read position reaches it.
//
// - A packet that has not come when its time comes is concealed: the last
//   audio is repeated one pitch period at a time and faded to silence over
//   about 60 ms. A packet coming after its time is dropped; packets reordered
//   within the current delay play in their place.
// - The delay follows the jitter of the arrivals between a floor and a ceiling:
//   audio held beyond what the jitter needs is shed (10 ms at a time, with a
//   short cross-fade), a packet that comes too close to its time stretches the
//   delay. Nothing is held beyond the ceiling, whatever the sender does.
// - After an outage (nothing for a while) the next packet anchors the stream
//   anew at the floor. A jump of sequence or timestamp, or a new SSRC, anchors
//   anew once three packets in a row agree on it; stray packets of a sender
//   jumping back and forth are dropped.
//
// Not thread-safe: the owner serialises Push (receiver thread) and Pull (the
// card's thread).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

struct TPlayoutConfig {
  int sampleRate = 8000;
  int floorMs = 40;     // delay of a fresh stream and the least the jitter rules keep
  int ceilingMs = 200;  // audio held ahead of the card at most
  int guardMs = 10;     // margin kept before the latest arrivals of the recent past
  int fadeMs = 60;      // concealment fades to silence over this
  int deadMs = 200;     // nothing on the stream this long: the next packet anchors anew
  int windowMs = 2000;  // the arrivals the jitter is measured over
};

struct TPlayoutStats {
  uint64_t pushed = 0;      // packets given to Push
  uint64_t played = 0;      // packets whose audio reached the card
  uint64_t duplicates = 0;  // a packet already held
  uint64_t late = 0;        // came after its time: dropped
  uint64_t strays = 0;      // off the stream and not confirmed by the next packets: dropped
  uint64_t concealed = 0;   // packets missing inside the stream, concealed
  uint64_t anchors = 0;     // the stream's start and every new anchoring
  uint64_t resets = 0;      // anchorings after the first (new stream, jump, after an outage)
  uint64_t shedSamples = 0, stretchedSamples = 0, concealedSamples = 0;
};

class TPlayoutBuffer {
 public:
  enum class Result { Queued, Anchored, Duplicate, Late, Stray };

  explicit TPlayoutBuffer(TPlayoutConfig config = {});

  Result Push(uint32_t ssrc, uint16_t seq, uint32_t timestamp, const int16_t* samples, size_t count);
  // The next count samples for the card (silence before the stream and after it faded).
  void Pull(int16_t* out, size_t count);
  void Reset();  // forgets the stream

  // Samples between the card's read position and the end of the latest audio held.
  int64_t DelaySamples() const;
  size_t HeldPackets() const { return held_.size(); }
  const TPlayoutStats& Stats() const { return stats_; }

 private:
  struct Arrival {
    int64_t at;      // card position (samples pulled) when it came
    int64_t margin;  // its playout position minus the read position then, plus shift_ then
  };
  struct Pending {
    uint32_t ssrc;
    uint16_t seq;
    uint32_t ts;
    std::vector<int16_t> samples;
  };

  bool OnStream(uint32_t ssrc, uint16_t seq, uint32_t ts) const;
  void Anchor(uint32_t ssrc, uint16_t seq, uint32_t ts, int64_t delay);
  Result Insert(uint16_t seq, uint32_t ts, const int16_t* samples, size_t count);
  // Moves the read position: + sheds, - stretches. A paced splice (of the
  // jitter rules) holds off the next one for a while; the ceiling's does not.
  void Splice(int64_t delta, bool paced = true);
  void Adapt();
  void Prune();
  bool Real(int64_t pos, int16_t* value) const;
  int16_t Conceal();
  int16_t Next();
  int64_t Ms(int ms) const { return static_cast<int64_t>(ms) * cfg_.sampleRate / 1000; }

  TPlayoutConfig cfg_;
  TPlayoutStats stats_;

  bool haveStream_ = false;
  uint32_t ssrc_ = 0;
  int64_t highSeq_ = 0;   // extended sequence of the highest packet
  uint32_t highTs_ = 0;   // its timestamp
  int64_t highPos_ = 0;   // its playout position
  int64_t highEnd_ = 0;   // end of the latest audio held
  int64_t head_ = 0;      // playout position of the next sample the card takes
  int64_t pulled_ = 0;    // samples the card has taken (the card's clock)
  int64_t lastArrival_ = 0;  // pulled_ when the stream last had a packet
  int64_t lastAdapt_ = 0;    // pulled_ at the last splice of the jitter rules
  int64_t anchoredAt_ = 0;   // pulled_ at the anchoring
  std::map<int64_t, std::vector<int16_t>> held_;  // frames by playout position
  std::deque<Arrival> arrivals_;
  int64_t shift_ = 0;  // sum of the splices since the anchoring
  std::vector<Pending> candidate_;  // packets of a new stream not yet confirmed
  int64_t lastFrame_ = INT64_MIN;   // position of the frame played last
  int64_t gap_ = 0;                 // samples of the current gap inside the stream
  size_t frameSize_ = 160;

  // Concealment: the pitch period repeated, its length, and how far into it.
  std::vector<int16_t> history_;  // the last samples played, newest last
  std::vector<int16_t> period_;
  int64_t concealRun_ = 0;
  // Cross-fade from what would have followed into what follows a splice or a gap.
  std::vector<int16_t> fadeFrom_;
  size_t fadeAt_ = 0;
};

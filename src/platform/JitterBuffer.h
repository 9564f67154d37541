#pragma once
// Jitter buffer of the live audio: puts the packets of one RTP stream back in
// the order of their 16-bit sequence numbers (with wrap-around), drops
// duplicates and packets that come after their turn, conceals lost packets,
// holds a few packets before the first one plays, and starts over when the
// stream's SSRC changes. Not thread-safe: one thread pushes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

struct TJitterConfig {
  int prebuffer = 3;       // packets held before the first one plays
  int reorderWindow = 4;   // packets held behind a gap before it counts as lost
  int maxConceal = 10;     // concealed frames for one gap at most (a longer gap is skipped)
  int resyncJump = 500;    // a sequence this far from the expected one restarts the stream
};

struct TJitterStats {
  uint64_t pushed = 0, played = 0, duplicates = 0, late = 0, concealed = 0, resets = 0;
};

class TJitterBuffer {
 public:
  using Frame = std::vector<int16_t>;
  struct Out {
    Frame samples;
    bool concealed = false;
    uint16_t seq = 0;  // sequence of the frame (of the lost packet when concealed)
  };
  enum class Result { Queued, Duplicate, Late, Reset };

  explicit TJitterBuffer(TJitterConfig config = {}) : cfg_(config) {}

  // Takes one packet's samples; appends every frame that is now due, in order, to out.
  // Reset means the packet began a new stream (new SSRC or a jump) and was queued.
  Result Push(uint32_t ssrc, uint16_t seq, const int16_t* samples, size_t count, std::vector<Out>& out);
  // Forgets the stream.
  void Reset();
  size_t Held() const { return held_.size(); }
  bool Started() const { return started_; }
  const TJitterStats& Stats() const { return stats_; }

 private:
  int64_t Extend(uint16_t seq) const;
  void Release(std::vector<Out>& out);
  void Restart();

  TJitterConfig cfg_;
  TJitterStats stats_;
  bool haveStream_ = false, started_ = false;
  uint32_t ssrc_ = 0;
  int64_t highest_ = 0;  // highest extended sequence seen
  int64_t next_ = 0;     // extended sequence of the next frame to play
  std::map<int64_t, Frame> held_;
  Frame last_;
};

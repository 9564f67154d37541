#pragma once
// Where decoded audio goes: 16-bit signed samples, interleaved. The sound card
// (TQtPcmSink, Qt Multimedia's QAudioSink) is one sink; TMemoryPcmSink keeps
// what it is given, for tests and benchmarks that run without a sound card.
//
// A sink is fed either by Write (the player queues ahead of the card) or by a
// source it pulls from at the pace of its own clock (live listening: the card
// asks for each period as it needs it, so nothing piles up ahead of it).
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class IPcmSink {
 public:
  virtual ~IPcmSink() = default;
  // Opens the output; false with a reason the user can read when it cannot.
  virtual bool Open(int sampleRate, int channels, QString* error) = 0;
  virtual void Close() = 0;
  // Queues samples for playing. Any one thread at a time.
  virtual void Write(const int16_t* samples, size_t count) = 0;
  // Samples queued and not yet played, the card's own buffer included: the
  // position of a player is what was written less this.
  virtual size_t Buffered() const = 0;
  // Drops what is queued (seek, stop).
  virtual void Clear() = 0;
  // A paused sink plays nothing and keeps what is queued.
  virtual void SetPaused(bool paused) = 0;
  // Pull mode: once set, whatever the card needs beyond what was written is
  // asked of source (on the sink's own thread, count samples at a time).
  using Source = std::function<void(int16_t* out, size_t count)>;
  virtual void SetSource(Source source) = 0;
};

// Makes the sink of a new listener or player: the sound card unless replaced.
using TPcmSinkFactory = std::function<std::unique_ptr<IPcmSink>()>;
std::unique_ptr<IPcmSink> MakeSoundCardSink();

// Keeps every sample written. By default it "plays" at once (nothing stays
// queued); with SetAutoPlay(false) samples stay queued until Play(n) takes them.
// With a source, written keeps what the sink pulled: Play(n) pulls n samples
// (a card on the test's clock), or with auto-play a thread of the sink pulls
// sampleRate samples a second on the steady clock, 10 ms at a time.
class TMemoryPcmSink : public IPcmSink {
 public:
  struct Shared;  // what a test keeps after the sink was handed over
  TMemoryPcmSink();
  explicit TMemoryPcmSink(std::shared_ptr<Shared> shared);
  ~TMemoryPcmSink() override;

  bool Open(int sampleRate, int channels, QString* error) override;
  void Close() override;
  void Write(const int16_t* samples, size_t count) override;
  size_t Buffered() const override;
  void Clear() override;
  void SetPaused(bool paused) override;
  void SetSource(Source source) override;

  std::shared_ptr<Shared> State() const { return s_; }

  struct Shared {
    mutable std::mutex mu;
    mutable std::condition_variable cv;
    std::vector<int16_t> written;  // everything written, in order
    std::vector<size_t> writes;    // the size of each write
    size_t played = 0;             // samples of `written` taken by Play (or at once)
    size_t cleared = 0;            // samples dropped by Clear
    bool autoPlay = true, paused = false, open = false;
    int sampleRate = 0, channels = 0, opens = 0, closes = 0;
    QString failOpen;  // not empty: Open fails with this text
    Source source;     // pull mode (see above)

    void SetAutoPlay(bool on);
    void Play(size_t n);  // with a source: pulls n samples from it
    void Pull(size_t n);  // under mu: n samples from the source into written
    std::vector<int16_t> Written() const;
    size_t WrittenCount() const;
  };

 private:
  void Clock();
  std::shared_ptr<Shared> s_;
  std::thread clock_;
  bool stopClock_ = false;  // under s_->mu
};

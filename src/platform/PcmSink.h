#pragma once
// Where decoded audio goes: 16-bit signed samples, interleaved. The sound card
// (TQtPcmSink, Qt Multimedia's QAudioSink) is one sink; TMemoryPcmSink keeps
// what it is given, for tests and benchmarks that run without a sound card.
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IPcmSink {
 public:
  virtual ~IPcmSink() = default;
  // Opens the output; false with a reason the user can read when it cannot.
  virtual bool Open(int sampleRate, int channels, QString* error) = 0;
  virtual void Close() = 0;
  // Queues samples for playing. Any one thread at a time.
  virtual void Write(const int16_t* samples, size_t count) = 0;
  // Samples queued and not yet played.
  virtual size_t Buffered() const = 0;
  // Drops what is queued (seek, stop).
  virtual void Clear() = 0;
  // A paused sink plays nothing and keeps what is queued.
  virtual void SetPaused(bool paused) = 0;
};

// Makes the sink of a new listener or player: the sound card unless replaced.
using TPcmSinkFactory = std::function<std::unique_ptr<IPcmSink>()>;
std::unique_ptr<IPcmSink> MakeSoundCardSink();

// Keeps every sample written. By default it "plays" at once (nothing stays
// queued); with SetAutoPlay(false) samples stay queued until Play(n) takes them.
class TMemoryPcmSink : public IPcmSink {
 public:
  struct Shared;  // what a test keeps after the sink was handed over
  TMemoryPcmSink();
  explicit TMemoryPcmSink(std::shared_ptr<Shared> shared);

  bool Open(int sampleRate, int channels, QString* error) override;
  void Close() override;
  void Write(const int16_t* samples, size_t count) override;
  size_t Buffered() const override;
  void Clear() override;
  void SetPaused(bool paused) override;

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

    void SetAutoPlay(bool on);
    void Play(size_t n);
    std::vector<int16_t> Written() const;
    size_t WrittenCount() const;
    bool WaitForWritten(size_t count, std::chrono::milliseconds timeout) const;
  };

 private:
  std::shared_ptr<Shared> s_;
};

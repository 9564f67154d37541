#pragma once
// Plays decoded samples (a WAV file read by WavFile) through a PCM sink, with
// play, pause, stop, seek and volume, and tells its position, the end and
// errors. Runs on the thread that made it (the user-interface thread): a 20 ms
// timer keeps about a quarter of a second queued in the sink, so a short stall
// of that thread does not reach the sound. The position is what the card has
// played; the end is told 100 ms before the card has played the last sample,
// so that the items of a playlist follow one another without a gap. When no
// other item follows, the output is closed once the last sample has been
// heard, and the position is then the whole length.
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "platform/PcmSink.h"
#include "platform/WavFile.h"

class TPcmPlayback {
 public:
  explicit TPcmPlayback(TPcmSinkFactory sinks = nullptr);
  ~TPcmPlayback();
  TPcmPlayback(const TPcmPlayback&) = delete;
  TPcmPlayback& operator=(const TPcmPlayback&) = delete;

  void Load(TWavAudio audio);  // stops what played; position 0
  void Unload();
  bool Loaded() const { return audio_.sampleRate > 0; }
  // Starts or resumes; false (and OnError) when the output cannot be opened.
  bool Play();
  void Pause();
  void Stop();  // back to the start; the output is closed
  void SetPosition(int64_t ms);
  void SetVolume(float volume);  // 0..1
  int64_t DurationMs() const { return audio_.DurationMs(); }
  int64_t PositionMs() const;
  bool Playing() const { return playing_; }

  std::function<void(int64_t)> OnPosition;
  std::function<void()> OnEnd;
  std::function<void(const QString&)> OnError;

 private:
  void Feed(bool mayEnd);  // the end is told from the timer only, never inside Play
  void CloseSink();

  TPcmSinkFactory sinks_;
  std::unique_ptr<IPcmSink> sink_;
  int sinkRate_ = 0, sinkChannels_ = 0;
  TWavAudio audio_;
  size_t written_ = 0;  // samples handed to the sink
  float volume_ = 1.0f;
  bool playing_ = false;
  // Runs while playing, and after the end was told until the card has played
  // the last samples: the timer's ticks with playing_ false are that drain.
  QTimer timer_;
  std::vector<int16_t> chunk_;
};

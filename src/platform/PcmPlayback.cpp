#include "platform/PcmPlayback.h"

#include <algorithm>

TPcmPlayback::TPcmPlayback(TPcmSinkFactory sinks) : sinks_(std::move(sinks)) {
  timer_.setInterval(20);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Feed(true); });
}

TPcmPlayback::~TPcmPlayback() {
  timer_.stop();
  CloseSink();
}

void TPcmPlayback::CloseSink() {
  if (sink_) sink_->Close();
  sink_.reset();
  sinkRate_ = sinkChannels_ = 0;
}

void TPcmPlayback::Load(TWavAudio audio) {
  timer_.stop();
  playing_ = false;
  if (sink_) {
    // The end of an item that played out is still being heard: the next one follows it.
    if (Loaded() && written_ < audio_.samples.size()) sink_->Clear();
    sink_->SetPaused(false);
  }
  audio_ = std::move(audio);
  written_ = 0;
}

void TPcmPlayback::Unload() {
  Load(TWavAudio{});
  CloseSink();
}

bool TPcmPlayback::Play() {
  if (!Loaded()) return false;
  if (sink_ && (sinkRate_ != audio_.sampleRate || sinkChannels_ != audio_.channels)) CloseSink();
  if (!sink_) {
    sink_ = sinks_ ? sinks_() : MakeSoundCardSink();
    QString why;
    if (!sink_ || !sink_->Open(audio_.sampleRate, audio_.channels, &why)) {
      sink_.reset();
      if (OnError) OnError(why);
      return false;
    }
    sinkRate_ = audio_.sampleRate;
    sinkChannels_ = audio_.channels;
  }
  if (written_ >= audio_.samples.size() && sink_->Buffered() == 0) written_ = 0;  // played to the end: again
  sink_->SetPaused(false);
  playing_ = true;
  timer_.start();
  Feed(false);
  return true;
}

void TPcmPlayback::Pause() {
  if (!playing_) return;
  playing_ = false;
  timer_.stop();
  if (sink_) sink_->SetPaused(true);
  if (OnPosition) OnPosition(PositionMs());
}

void TPcmPlayback::Stop() {
  playing_ = false;
  timer_.stop();
  written_ = 0;
  CloseSink();
  if (OnPosition) OnPosition(0);
}

int64_t TPcmPlayback::PositionMs() const {
  if (!Loaded()) return 0;
  const size_t queued = sink_ ? std::min(sink_->Buffered(), written_) : 0;
  const size_t frames = (written_ - queued) / static_cast<size_t>(audio_.channels);
  return static_cast<int64_t>(frames) * 1000 / audio_.sampleRate;
}

void TPcmPlayback::SetPosition(int64_t ms) {
  if (!Loaded()) return;
  ms = std::clamp<int64_t>(ms, 0, DurationMs());
  const size_t frame = static_cast<size_t>(ms * audio_.sampleRate / 1000);
  written_ = std::min(frame * static_cast<size_t>(audio_.channels), audio_.samples.size());
  if (sink_) sink_->Clear();
  if (OnPosition) OnPosition(PositionMs());
  if (playing_) Feed(false);
}

void TPcmPlayback::SetVolume(float volume) { volume_ = std::clamp(volume, 0.0f, 1.0f); }

void TPcmPlayback::Feed(bool mayEnd) {
  if (!playing_) {
    // The timer runs on after the end was told, and nothing followed: once
    // the last sample has been heard, the output is given back and the
    // position is the whole length.
    if (sink_ && sink_->Buffered() > 0) return;
    timer_.stop();
    CloseSink();
    if (OnPosition) OnPosition(PositionMs());
    return;
  }
  if (!sink_) return;
  const size_t target = static_cast<size_t>(audio_.sampleRate) * static_cast<size_t>(audio_.channels) / 4;
  const size_t queued = sink_->Buffered();
  const size_t total = audio_.samples.size();
  if (written_ < total && queued < target) {
    const size_t n = std::min(target - queued, total - written_);
    chunk_.assign(audio_.samples.begin() + static_cast<std::ptrdiff_t>(written_),
                  audio_.samples.begin() + static_cast<std::ptrdiff_t>(written_ + n));
    if (volume_ < 1.0f)
      for (auto& s : chunk_) s = static_cast<int16_t>(static_cast<float>(s) * volume_);
    sink_->Write(chunk_.data(), chunk_.size());
    written_ += n;
  }
  if (OnPosition) OnPosition(PositionMs());
  // The end is told while the card still has a little to play (its own buffer
  // and a tick of the timer), so that the next item of a playlist is queued
  // before it runs dry.
  const size_t lead = static_cast<size_t>(audio_.sampleRate) * static_cast<size_t>(audio_.channels) / 10;
  if (mayEnd && written_ >= total && sink_->Buffered() <= lead) {
    playing_ = false;  // the timer goes on until the card has played out (or the next item plays)
    if (OnEnd) OnEnd();
  }
}

#include "platform/LiveListener.h"

#include <algorithm>

#include "platform/G711.h"

TLiveListener::TLiveListener(TPcmSinkFactory sinks, TPlayoutConfig playout)
    : sinks_(std::move(sinks)), playout_(playout) {}

TLiveListener::~TLiveListener() { Stop(); }

bool TLiveListener::Start(const std::string& deviceIP, uint16_t port, QString* error) {
  Stop();
  sink_ = sinks_ ? sinks_() : MakeSoundCardSink();
  QString why;
  if (!sink_ || !sink_->Open(LiveSampleRate, 1, &why)) {
    sink_.reset();
    if (error) *error = why;
    return false;
  }
  {
    std::lock_guard<std::mutex> l(mu_);
    playout_.Reset();
    samplesOut_ = 0;
  }
  meter_.Reset();
  spectrum_.Reset();
  sink_->SetSource([this](int16_t* out, size_t count) { Fill(out, count); });
  if (!receiver_.Open(deviceIP, port, [this](const TRtpPacket& p) { OnPacket(p); }, error)) {
    sink_->Close();
    sink_.reset();
    return false;
  }
  return true;
}

void TLiveListener::Stop() {
  receiver_.Close();  // no packet is handled after this
  if (sink_) {
    sink_->Close();
    sink_.reset();
  }
  meter_.Reset();
  spectrum_.Reset();
}

void TLiveListener::SetVolume(int volume) { volume_ = std::clamp(volume, 0, 100); }
void TLiveListener::SetMute(bool mute) { mute_ = mute; }

TLiveListenerStats TLiveListener::Stats() const {
  std::lock_guard<std::mutex> l(mu_);
  return {receiver_.Stats(), playout_.Stats(), samplesOut_};
}

void TLiveListener::OnPacket(const TRtpPacket& p) {
  std::lock_guard<std::mutex> l(mu_);
  decoded_.resize(p.payloadSize);
  g711::DecodeAlaw(p.payload, p.payloadSize, decoded_.data());
  playout_.Push(p.ssrc, p.seq, p.timestamp, decoded_.data(), decoded_.size());
}

void TLiveListener::Fill(int16_t* out, size_t count) {
  {
    std::lock_guard<std::mutex> l(mu_);
    playout_.Pull(out, count);
    samplesOut_ += count;
  }
  const int gain = mute_ ? 0 : volume_.load();
  if (gain != 100)
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<int16_t>(out[i] * gain / 100);
  meter_.Feed(out, count);
  spectrum_.Feed(out, count);
}

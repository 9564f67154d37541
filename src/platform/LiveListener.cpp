#include "platform/LiveListener.h"

#include <algorithm>

#include "platform/G711.h"

TLiveListener::TLiveListener(TPcmSinkFactory sinks, TJitterConfig jitter)
    : sinks_(std::move(sinks)), jitterConfig_(jitter), jitter_(jitter) {}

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
    jitter_ = TJitterBuffer(jitterConfig_);
    samplesOut_ = 0;
  }
  meter_.Reset();
  spectrum_.Reset();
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
  return {receiver_.Stats(), jitter_.Stats(), samplesOut_};
}

void TLiveListener::OnPacket(const TRtpPacket& p) {
  std::lock_guard<std::mutex> l(mu_);
  decoded_.resize(p.payloadSize);
  g711::DecodeAlaw(p.payload, p.payloadSize, decoded_.data());
  ready_.clear();
  jitter_.Push(p.ssrc, p.seq, decoded_.data(), decoded_.size(), ready_);
  const int gain = mute_ ? 0 : volume_.load();
  for (auto& f : ready_) {
    if (gain != 100)
      for (auto& s : f.samples) s = static_cast<int16_t>(s * gain / 100);
    meter_.Feed(f.samples.data(), f.samples.size());
    spectrum_.Feed(f.samples.data(), f.samples.size());
    sink_->Write(f.samples.data(), f.samples.size());
    samplesOut_ += f.samples.size();
  }
}

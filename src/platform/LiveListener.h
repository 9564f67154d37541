#pragma once
// Live listening to one line: the RTP receiver, the jitter buffer, G.711
// A-law decoding, volume and mute, the level meter and the spectrum, and the
// sink that plays the audio (the sound card unless the maker gives another).
// The monitoring page drives it from the user-interface thread:
//   Start(Paras.HostIP, 6002, &error) when the device accepted a start request,
//   Stop() after a stop, on the disconnected state and when the page closes,
//   SetVolume(c_tb_volume), SetMute(c_cb_mute), Level() and SpectrumBins(n)
//   from the 200 ms timer.
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/AudioMeters.h"
#include "platform/JitterBuffer.h"
#include "platform/PcmSink.h"
#include "platform/RtpReceiver.h"

constexpr uint16_t LiveAudioPort = 6002;
constexpr int LiveSampleRate = 8000;

struct TLiveListenerStats {
  TRtpReceiverStats receiver;
  TJitterStats jitter;
  uint64_t samplesOut = 0;
};

class TLiveListener {
 public:
  // The sink factory is asked for a sink at each start; null: the sound card.
  explicit TLiveListener(TPcmSinkFactory sinks = nullptr, TJitterConfig jitter = {});
  ~TLiveListener();
  TLiveListener(const TLiveListener&) = delete;
  TLiveListener& operator=(const TLiveListener&) = delete;

  // Opens the output and the receiver on port (0: any free port, for tests),
  // accepting RTP from deviceIP only. False with a message for the user when
  // the port or the output cannot be opened; nothing stays open then.
  bool Start(const std::string& deviceIP, uint16_t port = LiveAudioPort, QString* error = nullptr);
  void Stop();
  bool Active() const { return receiver_.Active(); }
  uint16_t Port() const { return receiver_.Port(); }

  void SetVolume(int volume);  // 0..100, 100 plays the samples as they come
  int Volume() const { return volume_; }
  void SetMute(bool mute);
  bool Muted() const { return mute_; }
  int Level() const { return meter_.Level(); }                        // 0..100
  std::vector<float> SpectrumBins(int count) const { return spectrum_.Bins(count); }  // each 0..1
  TLiveListenerStats Stats() const;

 private:
  void OnPacket(const TRtpPacket& p);  // receiver thread

  TPcmSinkFactory sinks_;
  TJitterConfig jitterConfig_;
  std::unique_ptr<IPcmSink> sink_;
  TRtpReceiver receiver_;
  std::atomic<int> volume_{100};
  std::atomic<bool> mute_{false};
  TLevelMeter meter_;
  TSpectrum spectrum_;

  mutable std::mutex mu_;  // guards the jitter buffer and the counters
  TJitterBuffer jitter_;
  uint64_t samplesOut_ = 0;
  std::vector<int16_t> decoded_;
  std::vector<TJitterBuffer::Out> ready_;
};

#pragma once
// Live listening to one line: the RTP receiver, G.711 A-law decoding, the
// playout buffer, volume and mute, the level meter and the spectrum, and the
// sink that plays the audio (the sound card unless the maker gives another).
// The receiver's thread puts each packet into the playout buffer; the sink
// pulls from it at the pace of its own clock, so what plays is never more
// than the buffer's delay behind what came.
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
#include "platform/PlayoutBuffer.h"
#include "platform/PcmSink.h"
#include "platform/RtpReceiver.h"

constexpr uint16_t LiveAudioPort = 6002;
constexpr int LiveSampleRate = 8000;

struct TLiveListenerStats {
  TRtpReceiverStats receiver;
  TPlayoutStats playout;
  uint64_t samplesOut = 0;  // samples the sink has taken
};

class TLiveListener {
 public:
  // The sink factory is asked for a sink at each start; null: the sound card.
  explicit TLiveListener(TPcmSinkFactory sinks = nullptr, TPlayoutConfig playout = {});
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
  void OnPacket(const TRtpPacket& p);   // receiver thread
  void Fill(int16_t* out, size_t count);  // the sink's thread

  TPcmSinkFactory sinks_;
  std::unique_ptr<IPcmSink> sink_;
  TRtpReceiver receiver_;
  std::atomic<int> volume_{100};
  std::atomic<bool> mute_{false};
  TLevelMeter meter_;
  TSpectrum spectrum_;

  mutable std::mutex mu_;  // guards the playout buffer and the counters
  TPlayoutBuffer playout_;
  uint64_t samplesOut_ = 0;
  std::vector<int16_t> decoded_;
};

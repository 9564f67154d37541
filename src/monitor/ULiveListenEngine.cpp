#include "monitor/ULiveListenEngine.h"

#include "platform/LiveListener.h"

namespace {

// The audio layer plays on the system's default output with its own
// buffering; the page's device and buffer choices are kept and have no effect.
class TLiveListenEngine : public IListenEngine {
 public:
  bool Start(const std::string& hostIp, uint16_t port, QString* error) override {
    return listener_.Start(hostIp, port, error);
  }
  void Stop() override { listener_.Stop(); }
  bool Active() const override { return listener_.Active(); }
  void SetVolume(int percent) override { listener_.SetVolume(percent); }
  void SetMuted(bool muted) override { listener_.SetMute(muted); }
  void SetBufferCount(int) override {}
  QStringList OutputDevices() const override { return {}; }
  void SetOutputDevice(int) override {}
  int Level() const override { return listener_.Level(); }
  std::vector<float> Spectrum() const override { return listener_.SpectrumBins(kBands); }

 private:
  static constexpr int kBands = 32;
  TLiveListener listener_;
};

}  // namespace

std::unique_ptr<IListenEngine> MakeLiveListenEngine() { return std::make_unique<TLiveListenEngine>(); }

#pragma once
// What the monitoring page needs from live audio: a receiver of the device's
// RTP stream (G.711 A-law, payload type 8, 8000 Hz mono) on a local UDP port
// bound to all addresses, played on an output device with volume, mute and a
// buffer count, and the level and spectrum of what plays.
//
// The page owns one engine, made by ListenEngineFactory when the page is
// created. Until the audio layer is plugged in, the factory makes a
// TNullListenEngine: it "plays" silence, so the page's controls work.
// All calls come from the user-interface thread.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IListenEngine {
 public:
  virtual ~IListenEngine() = default;
  // Opens the receiver on 0.0.0.0:port, accepting packets from hostIp only,
  // and starts playback. False with a reason in *error when it cannot.
  virtual bool Start(const std::string& hostIp, uint16_t port, QString* error) = 0;
  // Closes receiver and playback; nothing when not started.
  virtual void Stop() = 0;
  // True between a successful Start and Stop: a line is playing.
  virtual bool Active() const = 0;
  virtual void SetVolume(int percent) = 0;  // 0..100, all channels
  virtual void SetMuted(bool muted) = 0;    // muted: received audio is not played
  virtual void SetBufferCount(int count) = 0;
  // Output devices by name; SetOutputDevice takes an index into them, or -1
  // for the system's default. A running playback keeps running on the new device.
  virtual QStringList OutputDevices() const = 0;
  virtual void SetOutputDevice(int index) = 0;
  // Peak level of the last 200 ms, 0..100.
  virtual int Level() const = 0;
  // Magnitudes (0..1) of a few frequency bands of the latest played samples.
  virtual std::vector<float> Spectrum() const = 0;
};

// Keeps the settings it is given and plays nothing.
class TNullListenEngine : public IListenEngine {
 public:
  bool Start(const std::string& hostIp, uint16_t port, QString* error) override;
  void Stop() override { active_ = false; }
  bool Active() const override { return active_; }
  void SetVolume(int percent) override { volume_ = percent; }
  void SetMuted(bool muted) override { muted_ = muted; }
  void SetBufferCount(int count) override { buffers_ = count; }
  QStringList OutputDevices() const override { return {}; }
  void SetOutputDevice(int index) override { device_ = index; }
  int Level() const override { return 0; }
  std::vector<float> Spectrum() const override { return {}; }

  int Volume() const { return volume_; }
  bool Muted() const { return muted_; }
  int BufferCount() const { return buffers_; }
  int OutputDevice() const { return device_; }
  const std::string& HostIP() const { return host_; }
  uint16_t Port() const { return port_; }

 private:
  bool active_ = false;
  int volume_ = 100;
  bool muted_ = false;
  int buffers_ = 32;
  int device_ = -1;
  std::string host_;
  uint16_t port_ = 0;
};

// Makes the engine of the monitoring page; replaced at start-up by the audio layer.
using TListenEngineFactory = std::function<std::unique_ptr<IListenEngine>()>;
extern TListenEngineFactory ListenEngineFactory;

// The sound-card sink: Qt Multimedia's QAudioSink, run on a thread of its own
// that pulls from a queue the writers fill, so that neither the network thread
// nor a busy user interface decides when the card gets its samples.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "common/Util.h"
#include "platform/PcmSink.h"

namespace {

// The queue as the card sees it: reads give what is queued, then silence, so
// the card never runs dry and stops.
class TPcmQueueDevice : public QIODevice {
 public:
  void Push(const int16_t* s, size_t n) {
    std::lock_guard<std::mutex> l(mu_);
    q_.insert(q_.end(), s, s + n);
  }
  size_t Size() const {
    std::lock_guard<std::mutex> l(mu_);
    return q_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> l(mu_);
    q_.clear();
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return 1 << 20; }

 protected:
  qint64 readData(char* data, qint64 maxlen) override {
    const size_t want = static_cast<size_t>(maxlen) / 2;
    std::lock_guard<std::mutex> l(mu_);
    const size_t n = std::min(want, q_.size());
    auto* out = reinterpret_cast<int16_t*>(data);
    std::copy(q_.begin(), q_.begin() + static_cast<std::ptrdiff_t>(n), out);
    q_.erase(q_.begin(), q_.begin() + static_cast<std::ptrdiff_t>(n));
    std::memset(out + n, 0, (want - n) * 2);
    return static_cast<qint64>(want * 2);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  mutable std::mutex mu_;
  std::deque<int16_t> q_;
};

class TQtPcmSink : public IPcmSink {
 public:
  ~TQtPcmSink() override { Close(); }

  bool Open(int sampleRate, int channels, QString* error) override {
    Close();
    const QAudioDevice dev = QMediaDevices::defaultAudioOutput();
    if (dev.isNull()) {
      if (error) *error = _("没有可用的音频输出设备。");
      return false;
    }
    QAudioFormat fmt;
    fmt.setSampleRate(sampleRate);
    fmt.setChannelCount(channels);
    fmt.setSampleFormat(QAudioFormat::Int16);
    if (!dev.isFormatSupported(fmt)) {
      if (error) *error = _("音频输出设备不支持此格式：") + QString("%1 Hz, %2").arg(sampleRate).arg(channels);
      return false;
    }
    thread_ = new QThread;
    thread_->setObjectName("audio-out");
    ctx_ = new QObject;
    ctx_->moveToThread(thread_);
    queue_ = std::make_unique<TPcmQueueDevice>();
    queue_->open(QIODevice::ReadOnly);
    queue_->moveToThread(thread_);
    thread_->start();
    bool ok = false;
    QString why;
    QMetaObject::invokeMethod(
        ctx_, [&] {  // runs on the audio thread, which then owns the sink
          sink_ = new QAudioSink(dev, fmt);
          sink_->setBufferSize(sampleRate * channels * 2 / 10);  // 100 ms
          sink_->start(queue_.get());
          ok = sink_->error() == QAudio::NoError;
          if (!ok) why = _("无法打开音频输出设备。");
        },
        Qt::BlockingQueuedConnection);
    if (!ok) {
      Close();
      if (error) *error = why;
      return false;
    }
    return true;
  }

  void Close() override {
    if (!thread_) return;
    QMetaObject::invokeMethod(
        ctx_, [this] {
          if (sink_) {
            sink_->stop();
            delete sink_;
            sink_ = nullptr;
          }
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    delete ctx_;
    ctx_ = nullptr;
    delete thread_;
    thread_ = nullptr;
    queue_.reset();
  }

  void Write(const int16_t* samples, size_t count) override {
    if (queue_) queue_->Push(samples, count);
  }
  size_t Buffered() const override { return queue_ ? queue_->Size() : 0; }
  void Clear() override {
    if (queue_) queue_->Clear();
  }
  void SetPaused(bool paused) override {
    if (!thread_) return;
    QMetaObject::invokeMethod(ctx_, [this, paused] {
      if (!sink_) return;
      if (paused)
        sink_->suspend();
      else
        sink_->resume();
    });
  }

 private:
  QThread* thread_ = nullptr;
  QObject* ctx_ = nullptr;      // lives on thread_: runs what must happen there
  QAudioSink* sink_ = nullptr;  // lives on thread_
  std::unique_ptr<TPcmQueueDevice> queue_;  // read on thread_ by the sink
};

}  // namespace

std::unique_ptr<IPcmSink> MakeSoundCardSink() { return std::make_unique<TQtPcmSink>(); }

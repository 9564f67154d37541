// The sound-card sink: Qt Multimedia's QAudioSink, run on a thread of its own
// that pulls from a queue the writers fill, so that neither the network thread
// nor a busy user interface decides when the card gets its samples.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "common/Util.h"
#include "platform/PcmSink.h"

namespace {

// The queue as the card sees it. Opened unbuffered, so that each read of the
// card takes only the period it asks for: what is queued, then what the source
// gives (pull mode), else silence, so the card never runs dry and stops.
// It counts the samples handed to the card, and where the last written one
// was among them, so that what is still to be heard can be told.
class TPcmQueueDevice : public QIODevice {
 public:
  void Push(const int16_t* s, size_t n) {
    std::lock_guard<std::mutex> l(mu_);
    q_.insert(q_.end(), s, s + n);
  }
  // Written samples not yet heard: queued here, or handed to the card and not played.
  size_t Unheard(uint64_t played) const {
    std::lock_guard<std::mutex> l(mu_);
    return q_.size() + static_cast<size_t>(writtenEnd_ > played ? writtenEnd_ - played : 0);
  }
  void Clear(uint64_t played) {
    std::lock_guard<std::mutex> l(mu_);
    q_.clear();
    writtenEnd_ = std::min(writtenEnd_, played);
  }
  void SetSource(IPcmSink::Source source) {
    std::lock_guard<std::mutex> l(mu_);
    source_ = std::move(source);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override { return (1 << 20) + QIODevice::bytesAvailable(); }

 protected:
  qint64 readData(char* data, qint64 maxlen) override {
    const size_t want = static_cast<size_t>(maxlen) / 2;
    std::lock_guard<std::mutex> l(mu_);
    const size_t n = std::min(want, q_.size());
    auto* out = reinterpret_cast<int16_t*>(data);
    std::copy(q_.begin(), q_.begin() + static_cast<std::ptrdiff_t>(n), out);
    q_.erase(q_.begin(), q_.begin() + static_cast<std::ptrdiff_t>(n));
    handed_ += n;
    if (n > 0) writtenEnd_ = handed_;
    if (want > n) {
      if (source_)
        source_(out + n, want - n);
      else
        std::memset(out + n, 0, (want - n) * 2);
      handed_ += want - n;
    }
    return static_cast<qint64>(want * 2);
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  mutable std::mutex mu_;
  std::deque<int16_t> q_;
  IPcmSink::Source source_;
  uint64_t handed_ = 0;      // samples given to the card
  uint64_t writtenEnd_ = 0;  // handed_ just after the last written sample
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
    rate_ = sampleRate;
    channels_ = channels;
    played_ = 0;
    thread_ = new QThread;
    thread_->setObjectName("audio-out");
    ctx_ = new QObject;
    ctx_->moveToThread(thread_);
    queue_ = std::make_unique<TPcmQueueDevice>();
    queue_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    queue_->moveToThread(thread_);
    thread_->start();
    bool ok = false;
    QString why;
    QMetaObject::invokeMethod(
        ctx_, [&] {  // runs on the audio thread, which then owns the sink
          sink_ = new QAudioSink(dev, fmt);
          sink_->setBufferSize(sampleRate * channels * 2 * 6 / 100);  // 60 ms
          sink_->start(queue_.get());
          ok = sink_->error() == QAudio::NoError;
          if (!ok) why = _("无法打开音频输出设备。");
          // The card's clock, read where the sink lives: samples it has played.
          clock_ = new QTimer(ctx_);
          clock_->setInterval(5);
          QObject::connect(clock_, &QTimer::timeout, ctx_, [this] { ReadClock(); });
          clock_->start();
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
          delete clock_;
          clock_ = nullptr;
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
  size_t Buffered() const override { return queue_ ? queue_->Unheard(played_.load()) : 0; }
  void Clear() override {
    if (queue_) queue_->Clear(played_.load());
  }
  void SetSource(Source source) override {
    if (queue_) queue_->SetSource(std::move(source));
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
  void ReadClock() {
    if (!sink_) return;
    const auto us = static_cast<uint64_t>(std::max<qint64>(0, sink_->processedUSecs()));
    played_ = us * static_cast<uint64_t>(rate_) / 1000000u * static_cast<uint64_t>(channels_);
  }

  int rate_ = 0, channels_ = 0;
  std::atomic<uint64_t> played_{0};  // samples the card has played since the start
  QTimer* clock_ = nullptr;          // lives on thread_
  QThread* thread_ = nullptr;
  QObject* ctx_ = nullptr;      // lives on thread_: runs what must happen there
  QAudioSink* sink_ = nullptr;  // lives on thread_
  std::unique_ptr<TPcmQueueDevice> queue_;  // read on thread_ by the sink
};

}  // namespace

std::unique_ptr<IPcmSink> MakeSoundCardSink() { return std::make_unique<TQtPcmSink>(); }

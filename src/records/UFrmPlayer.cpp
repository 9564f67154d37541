#include "records/UFrmPlayer.h"

#include <QAudioOutput>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>

#include "common/Util.h"
#include "platform/PcmPlayback.h"
#include "platform/WavFile.h"

TfrmPlayer* frmPlayer = nullptr;
std::function<std::unique_ptr<IPlayerBackend>()> TfrmPlayer::BackendFactory = &TfrmPlayer::MakeQtBackend;

namespace {

class QtBackend : public IPlayerBackend {
 public:
  QtBackend() {
    player_.setAudioOutput(&audio_);
    QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, [this](QMediaPlayer::MediaStatus s) {
      if (s == QMediaPlayer::EndOfMedia && OnEndOfMedia) OnEndOfMedia();
      if (s == QMediaPlayer::InvalidMedia && OnError) OnError(player_.errorString());
    });
    QObject::connect(&player_, &QMediaPlayer::errorOccurred, [this](QMediaPlayer::Error e, const QString& text) {
      if (e != QMediaPlayer::NoError && OnError) OnError(text);
    });
    QObject::connect(&player_, &QMediaPlayer::positionChanged, [this](qint64 p) {
      if (OnPosition) OnPosition(p);
    });
    QObject::connect(&player_, &QMediaPlayer::durationChanged, [this](qint64 d) {
      if (OnDuration) OnDuration(d);
    });
    QObject::connect(&player_, &QMediaPlayer::playbackStateChanged, [this](QMediaPlayer::PlaybackState s) {
      if (OnPlaying) OnPlaying(s == QMediaPlayer::PlayingState);
    });
  }
  bool Available() const { return player_.isAvailable(); }
  void SetSource(const QString& path) override {
    player_.setSource(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
  }
  void Play() override { player_.play(); }
  void Pause() override { player_.pause(); }
  void Stop() override { player_.stop(); }
  void SetPosition(qint64 ms) override { player_.setPosition(ms); }
  void SetVolume(float v) override { audio_.setVolume(v); }

 private:
  QMediaPlayer player_;
  QAudioOutput audio_;
};

// WAV files are read here and played through a PCM sink: the media backend's
// own WAV handling stalls on the device's A-law files with an odd number of
// samples. Anything that is not a WAV file of a coding read here goes to the
// media player, made when first needed.
class WavBackend : public IPlayerBackend {
 public:
  WavBackend(TPcmSinkFactory sinks, bool otherFormats) : pcm_(std::move(sinks)), otherFormats_(otherFormats) {
    pcm_.OnPosition = [this](int64_t p) {
      if (OnPosition) OnPosition(p);
    };
    pcm_.OnEnd = [this] {
      if (OnPlaying) OnPlaying(false);
      if (OnEndOfMedia) OnEndOfMedia();
    };
    pcm_.OnError = [this](const QString& why) {
      if (OnPlaying) OnPlaying(false);
      if (OnError) OnError(why);
    };
  }
  ~WavBackend() override { pcm_.OnPosition = nullptr, pcm_.OnEnd = nullptr, pcm_.OnError = nullptr; }

  void SetSource(const QString& path) override {
    if (media_) media_->SetSource(QString());
    mode_ = Mode::None;
    if (path.isEmpty()) {
      pcm_.Unload();
      return;
    }
    pcm_.Load(TWavAudio{});  // the output stays open for the next segment
    TWavAudio audio;
    std::string why;
    const TWavRead r = ReadWavFile(path.toStdString(), audio, &why);
    if (r == TWavRead::Ok) {
      mode_ = Mode::Pcm;
      const int64_t d = audio.DurationMs();
      pcm_.Load(std::move(audio));
      if (OnDuration) OnDuration(d);
      if (OnPosition) OnPosition(0);
      return;
    }
    if ((r == TWavRead::NotWav || r == TWavRead::Unsupported) && otherFormats_ && Media()) {
      mode_ = Mode::Media;
      media_->SetSource(path);
      return;
    }
    mode_ = Mode::Failed;
    if (OnError) OnError(_("无法播放录音文件：") + QFileInfoName(path));
  }
  void Play() override {
    if (mode_ == Mode::Pcm && pcm_.Play() && OnPlaying) OnPlaying(true);
    if (mode_ == Mode::Media) media_->Play();
  }
  void Pause() override {
    if (mode_ == Mode::Pcm) {
      pcm_.Pause();
      if (OnPlaying) OnPlaying(false);
    }
    if (mode_ == Mode::Media) media_->Pause();
  }
  void Stop() override {
    pcm_.Stop();
    if (media_) media_->Stop();
    if (OnPlaying) OnPlaying(false);
  }
  void SetPosition(qint64 ms) override {
    if (mode_ == Mode::Pcm) pcm_.SetPosition(ms);
    if (mode_ == Mode::Media) media_->SetPosition(ms);
  }
  void SetVolume(float v) override {
    volume_ = v;
    pcm_.SetVolume(v);
    if (media_) media_->SetVolume(v);
  }

 private:
  enum class Mode { None, Pcm, Media, Failed };
  static QString QFileInfoName(const QString& path) { return path.section('/', -1); }
  IPlayerBackend* Media() {
    if (!media_) {
      auto m = std::make_unique<QtBackend>();
      if (!m->Available()) return nullptr;
      m->SetVolume(volume_);
      m->OnEndOfMedia = [this] {
        if (OnEndOfMedia) OnEndOfMedia();
      };
      m->OnPosition = [this](qint64 p) {
        if (OnPosition) OnPosition(p);
      };
      m->OnDuration = [this](qint64 d) {
        if (OnDuration) OnDuration(d);
      };
      m->OnPlaying = [this](bool on) {
        if (OnPlaying) OnPlaying(on);
      };
      m->OnError = [this](const QString& why) {
        if (OnError) OnError(why);
      };
      media_ = std::move(m);
    }
    return media_.get();
  }

  TPcmPlayback pcm_;
  bool otherFormats_;
  std::unique_ptr<QtBackend> media_;
  Mode mode_ = Mode::None;
  float volume_ = 1.0f;
};

// A click on the groove puts the handle where the click was (and the release seeks there).
class SeekBarStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

QString Clock(qint64 ms) {
  qint64 s = ms / 1000;
  return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
}

}  // namespace

std::unique_ptr<IPlayerBackend> TfrmPlayer::MakeQtBackend() { return MakeWavBackend(nullptr, true); }

std::unique_ptr<IPlayerBackend> TfrmPlayer::MakeWavBackend(TPcmSinkFactory sinks, bool otherFormats) {
  return std::make_unique<WavBackend>(std::move(sinks), otherFormats);
}

// ---------------------------------------------------------------------------

TMediaPlayerControl::TMediaPlayerControl(std::unique_ptr<IPlayerBackend> backend, QWidget* parent)
    : QWidget(parent), backend_(std::move(backend)) {
  setObjectName("WindowsMediaPlayer1");
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(6, 6, 6, 6);
  sbPosition = new QSlider(Qt::Horizontal, this);
  sbPosition->setObjectName("sbPosition");
  sbPosition->setRange(0, 0);
  auto* seekStyle = new SeekBarStyle;
  seekStyle->setParent(sbPosition);
  sbPosition->setStyle(seekStyle);
  lblTime = new QLabel("00:00 / 00:00", this);
  lblTime->setObjectName("lblTime");
  auto* row = new QHBoxLayout;
  btnPlay = new QPushButton(this);
  btnPlay->setObjectName("btnPlay");
  btnPlay->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  btnStop = new QPushButton(this);
  btnStop->setObjectName("btnStop");
  btnStop->setIcon(style()->standardIcon(QStyle::SP_MediaStop));
  sbVolume = new QSlider(Qt::Horizontal, this);
  sbVolume->setObjectName("sbVolume");
  sbVolume->setRange(0, 100);
  sbVolume->setValue(80);
  sbVolume->setMaximumWidth(80);
  row->addWidget(btnPlay);
  row->addWidget(btnStop);
  row->addStretch();
  row->addWidget(new QLabel(QString::fromUtf8("音量"), this));
  row->addWidget(sbVolume);
  v->addStretch();
  v->addWidget(sbPosition);
  v->addWidget(lblTime);
  lblMessage = new QLabel(this);
  lblMessage->setObjectName("lblMessage");
  lblMessage->setWordWrap(true);
  lblMessage->hide();
  v->addWidget(lblMessage);
  v->addLayout(row);

  backend_->SetVolume(0.8f);
  backend_->OnEndOfMedia = [this] { EndOfMedia(); };
  backend_->OnPosition = [this](qint64 p) {
    position_ = p;
    if (!sbPosition->isSliderDown()) sbPosition->setValue(static_cast<int>(p));
    ShowTime();
  };
  backend_->OnDuration = [this](qint64 d) {
    duration_ = d;
    sbPosition->setRange(0, static_cast<int>(d));
    ShowTime();
  };
  backend_->OnPlaying = [this](bool on) {
    playing_ = on;
    btnPlay->setIcon(style()->standardIcon(on ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
  };
  connect(btnPlay, &QPushButton::clicked, this, [this] { playing_ ? Pause() : Play(); });
  connect(btnStop, &QPushButton::clicked, this, [this] { Stop(); });
  backend_->OnError = [this](const QString& why) {
    // Counted as the end of the item, after the call that reported it has returned.
    const quint64 serial = loadSerial_;
    QMetaObject::invokeMethod(
        this, [this, serial, why] {
          if (serial == loadSerial_) ItemFailed(why);
        },
        Qt::QueuedConnection);
  };
  connect(sbPosition, &QSlider::sliderReleased, this,
          [this] { backend_->SetPosition(sbPosition->value()); });
  // Keys and page steps seek too; a drag seeks when it is released.
  connect(sbPosition, &QSlider::actionTriggered, this, [this](int action) {
    if (action != QAbstractSlider::SliderMove && action != QAbstractSlider::SliderNoAction)
      backend_->SetPosition(sbPosition->sliderPosition());
  });
  connect(sbVolume, &QSlider::valueChanged, this, [this](int v) { backend_->SetVolume(v / 100.0f); });
}

TMediaPlayerControl::~TMediaPlayerControl() {
  if (backend_) {
    backend_->OnEndOfMedia = nullptr;
    backend_->OnPosition = nullptr;
    backend_->OnDuration = nullptr;
    backend_->OnPlaying = nullptr;
    backend_->OnError = nullptr;
  }
}

void TMediaPlayerControl::ShowTime() { lblTime->setText(Clock(position_) + " / " + Clock(duration_)); }

void TMediaPlayerControl::SetURL(const QString& path) {
  ++loadSerial_;
  backend_->Stop();
  url_ = path;
  playlist_.clear();
  if (!path.isEmpty()) playlist_ << path;
  index_ = 0;
  loaded_ = false;
  playing_ = false;
  position_ = duration_ = 0;
  sbPosition->setRange(0, 0);
  ShowTime();
  backend_->SetSource(QString());
}

void TMediaPlayerControl::CurrentPlaylistAppendItem(const QString& item) { playlist_ << item; }

void TMediaPlayerControl::ClearCurrentPlaylist() { SetURL(QString()); }

void TMediaPlayerControl::LoadCurrent() {
  ++loadSerial_;
  position_ = duration_ = 0;
  sbPosition->setRange(0, 0);
  ShowTime();
  loaded_ = true;
  backend_->SetSource(index_ < playlist_.size() ? playlist_[index_] : QString());
}

void TMediaPlayerControl::ItemFailed(const QString& why) {
  ++loadSerial_;  // an engine may report one failure twice (invalid media, then an error)
  lblMessage->setText(why);
  lblMessage->setVisible(!why.isEmpty());
  if (playing_) {
    EndOfMedia();  // the next item plays, or the playlist ends
  } else {
    loaded_ = false;
  }
}

void TMediaPlayerControl::Play() {
  if (playlist_.isEmpty()) return;
  lblMessage->clear();
  lblMessage->hide();
  if (index_ >= playlist_.size()) index_ = 0;
  if (!loaded_) LoadCurrent();
  backend_->Play();
  playing_ = true;
}

void TMediaPlayerControl::Pause() {
  backend_->Pause();
  playing_ = false;
}

void TMediaPlayerControl::Stop() {
  ++loadSerial_;  // an error reported for the item before is no longer acted on
  backend_->Stop();
  playing_ = false;
  index_ = 0;  // the next play starts the playlist from its first item
  loaded_ = false;
}

void TMediaPlayerControl::EndOfMedia() {
  if (index_ + 1 < playlist_.size()) {
    ++index_;
    LoadCurrent();
    backend_->Play();
    playing_ = true;
  } else {
    playing_ = false;
    index_ = 0;
    loaded_ = false;
  }
}

// ---------------------------------------------------------------------------

TfrmPlayer::TfrmPlayer(QWidget* parent, const QWidget* centreOn) : QWidget(parent) {
  std::unique_ptr<IPlayerBackend> backend = BackendFactory ? BackendFactory() : nullptr;
  if (!backend) throw std::runtime_error("no media backend");
  setObjectName("frmPlayer");
  setWindowTitle(QString::fromUtf8("播放器"));
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  resize(307, 139);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  WindowsMediaPlayer1 = new TMediaPlayerControl(std::move(backend), this);
  lay->addWidget(WindowsMediaPlayer1);
  // Centred on the window it was opened from (the main window).
  if (centreOn) move(centreOn->geometry().center() - rect().center());
}

TfrmPlayer::~TfrmPlayer() {
  if (frmPlayer == this) frmPlayer = nullptr;
}

void TfrmPlayer::FormClose() {
  WindowsMediaPlayer1->Stop();
  WindowsMediaPlayer1->SetURL(QString());
}

void TfrmPlayer::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();  // hidden, kept for the next playback
}

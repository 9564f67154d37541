#include "records/UFrmPlayer.h"

#include <QAudioOutput>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>
#include <stdexcept>



TfrmPlayer* frmPlayer = nullptr;
std::function<std::unique_ptr<IPlayerBackend>()> TfrmPlayer::BackendFactory = &TfrmPlayer::MakeQtBackend;

namespace {

class QtBackend : public IPlayerBackend {
 public:
  QtBackend() {
    player_.setAudioOutput(&audio_);
    QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, [this](QMediaPlayer::MediaStatus s) {
      if (s == QMediaPlayer::EndOfMedia && OnEndOfMedia) OnEndOfMedia();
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

QString Clock(qint64 ms) {
  qint64 s = ms / 1000;
  return QString::asprintf("%02lld:%02lld", s / 60, s % 60);
}

}  // namespace

std::unique_ptr<IPlayerBackend> TfrmPlayer::MakeQtBackend() {
  auto b = std::make_unique<QtBackend>();
  if (!b->Available()) return nullptr;
  return b;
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
  connect(sbPosition, &QSlider::sliderReleased, this,
          [this] { backend_->SetPosition(sbPosition->value()); });
  connect(sbVolume, &QSlider::valueChanged, this, [this](int v) { backend_->SetVolume(v / 100.0f); });
}

TMediaPlayerControl::~TMediaPlayerControl() {
  if (backend_) {
    backend_->OnEndOfMedia = nullptr;
    backend_->OnPosition = nullptr;
    backend_->OnDuration = nullptr;
    backend_->OnPlaying = nullptr;
  }
}

void TMediaPlayerControl::ShowTime() { lblTime->setText(Clock(position_) + " / " + Clock(duration_)); }

void TMediaPlayerControl::SetURL(const QString& path) {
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
  backend_->SetSource(index_ < playlist_.size() ? playlist_[index_] : QString());
  loaded_ = true;
}

void TMediaPlayerControl::Play() {
  if (playlist_.isEmpty()) return;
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

#pragma once
// The player window "播放器": one media player control that plays a single
// recording file or the segments of a recording as one playlist, in order,
// with the controls a media player shows its user (play/pause, stop, a seek
// bar with position and length, volume).
//
// The sound itself comes from a backend: by default WAV files (the device's
// A-law recordings, µ-law and PCM) are read here and played through a PCM sink
// (QAudioSink), other formats go to Qt Multimedia's media player; tests put in
// another one through TfrmPlayer::BackendFactory.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/PcmSink.h"

class QLabel;
class QPushButton;
class QSlider;

// What the control needs from a media engine.
class IPlayerBackend {
 public:
  virtual ~IPlayerBackend() = default;
  virtual void SetSource(const QString& path) = 0;  // empty: no media
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
  virtual void SetPosition(qint64 ms) = 0;
  virtual void SetVolume(float volume) = 0;  // 0..1
  // Events of the engine, called on the user-interface thread.
  std::function<void()> OnEndOfMedia;
  std::function<void(qint64)> OnPosition;
  std::function<void(qint64)> OnDuration;
  std::function<void(bool)> OnPlaying;
  // The source cannot be played (missing or broken file, no sound output):
  // the control counts it as the end of that item.
  std::function<void(const QString&)> OnError;
};

// The media player control: its own playlist, advanced at the end of each item.
class TMediaPlayerControl : public QWidget {
 public:
  TMediaPlayerControl(std::unique_ptr<IPlayerBackend> backend, QWidget* parent = nullptr);
  ~TMediaPlayerControl() override;

  // Plays one file: the playlist becomes that file alone; empty forgets the media.
  void SetURL(const QString& path);
  QString URL() const { return url_; }
  // The media item of a file (its path) and appending it to the current playlist.
  QString MediaCollectionAdd(const QString& path) { return path; }
  void CurrentPlaylistAppendItem(const QString& item);
  void ClearCurrentPlaylist();
  const QStringList& CurrentPlaylist() const { return playlist_; }
  int CurrentIndex() const { return index_; }
  void Play();
  void Pause();
  void Stop();
  bool Playing() const { return playing_; }
  IPlayerBackend* Backend() const { return backend_.get(); }

  QPushButton* btnPlay = nullptr;
  QPushButton* btnStop = nullptr;
  QSlider* sbPosition = nullptr;
  QLabel* lblTime = nullptr;
  QSlider* sbVolume = nullptr;
  QLabel* lblMessage = nullptr;  // why the last item could not be played; empty otherwise

 private:
  void LoadCurrent();
  void EndOfMedia();
  void ItemFailed(const QString& why);
  void ShowTime();

  std::unique_ptr<IPlayerBackend> backend_;
  QString url_;
  QStringList playlist_;
  int index_ = 0;
  bool loaded_ = false;  // the item at index_ is the backend's source
  bool playing_ = false;
  qint64 position_ = 0, duration_ = 0;
  quint64 loadSerial_ = 0;  // counts loads, so a late error of an earlier item is ignored
};

class TfrmPlayer : public QWidget {
 public:
  // Throws std::runtime_error when no media backend can be made.
  explicit TfrmPlayer(QWidget* parent = nullptr, const QWidget* centreOn = nullptr);
  ~TfrmPlayer() override;  // FormDestroy: clears frmPlayer

  void FormClose();  // stops and forgets the media

  TMediaPlayerControl* WindowsMediaPlayer1 = nullptr;

  // Makes the backend of a new player; null when none is available. The
  // default is MakeQtBackend.
  static std::function<std::unique_ptr<IPlayerBackend>()> BackendFactory;
  // WAV files through a PCM sink (the sound card's QAudioSink unless sinks
  // makes another), other formats through Qt Multimedia's media player.
  static std::unique_ptr<IPlayerBackend> MakeQtBackend();
  static std::unique_ptr<IPlayerBackend> MakeWavBackend(TPcmSinkFactory sinks, bool otherFormats = true);

 protected:
  void closeEvent(QCloseEvent* event) override;
};

extern TfrmPlayer* frmPlayer;

// The player window: its playlist over real WAV files played through a PCM
// sink that keeps the samples, skipping a segment that is missing; seeking from
// the groove; what it asks of its engine on close; and the same player heard
// on a real sound output (a private PulseAudio daemon's null sink, recorded).
#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "records/UFrmPlayer.h"
#include "platform/PcmSink.h"
#include "platform/WavFile.h"
#include "platform/G711.h"
#include "support/EventWait.h"
#include "support/PulseServer.h"

#include <QElapsedTimer>
#include <cmath>

namespace {

// An engine that records what it is asked.
struct RecordingBackend : IPlayerBackend {
  std::vector<std::string>* calls;
  explicit RecordingBackend(std::vector<std::string>* c) : calls(c) {}
  void SetSource(const QString& p) override { calls->push_back("source " + p.toStdString()); }
  void Play() override { calls->push_back("play"); }
  void Pause() override { calls->push_back("pause"); }
  void Stop() override { calls->push_back("stop"); }
  void SetPosition(qint64 ms) override { calls->push_back("seek " + std::to_string(ms)); }
  void SetVolume(float) override {}
};

class Player : public ::testing::Test {
 protected:
  void TearDown() override {
    delete frmPlayer;
    TfrmPlayer::BackendFactory = &TfrmPlayer::MakeQtBackend;
  }
  TfrmPlayer* MakeRecording() {
    TfrmPlayer::BackendFactory = [this] { return std::make_unique<RecordingBackend>(&calls_); };
    return frmPlayer = new TfrmPlayer(nullptr);
  }
  TfrmPlayer* MakeWav() {
    TfrmPlayer::BackendFactory = [this] {
      return TfrmPlayer::MakeWavBackend([this] { return std::make_unique<TMemoryPcmSink>(sink_); }, false);
    };
    return frmPlayer = new TfrmPlayer(nullptr);
  }
  QString Segment(int i) const { return dir_.path() + QString("/rec_%1.wav").arg(i, 4, 10, QChar('0')); }
  // An 8 kHz A-law segment of n samples, every byte the same.
  void WriteSegment(int i, size_t n, uint8_t code) const {
    ASSERT_TRUE(WriteWavFile(Segment(i).toStdString(), 6, 1, 8000, 8, std::vector<uint8_t>(n, code),
                             {{"LIST", {'I', 'N', 'F', 'O', 'x'}}}));
  }

  QTemporaryDir dir_;
  std::vector<std::string> calls_;
  std::shared_ptr<TMemoryPcmSink::Shared> sink_ = std::make_shared<TMemoryPcmSink::Shared>();
};

TEST_F(Player, PlaylistSkipsAMissingSegmentAndEnds) {
  WriteSegment(0, 801, 0xD5);  // odd: a pad byte follows the data
  WriteSegment(2, 800, 0xAA);  // segment 1 is missing
  TMediaPlayerControl* p = MakeWav()->WindowsMediaPlayer1;
  p->sbVolume->setValue(100);  // the samples as they are in the files
  for (int i = 0; i < 3; ++i) p->CurrentPlaylistAppendItem(p->MediaCollectionAdd(Segment(i)));
  frmPlayer->show();
  p->Play();
  EXPECT_TRUE(p->Playing());
  ASSERT_TRUE(testwait::WaitUntil([&] { return !p->Playing(); }, 10000));
  const auto got = sink_->Written();
  ASSERT_EQ(got.size(), 1601u);
  EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 801, [](int16_t v) { return v == 8; }));
  EXPECT_TRUE(std::all_of(got.begin() + 801, got.end(), [](int16_t v) { return v == 32256; }));
  EXPECT_EQ(p->CurrentIndex(), 0);  // ready to play from the start again
  EXPECT_TRUE(p->lblMessage->text().contains("rec_0001.wav"));
  EXPECT_EQ(p->lblTime->text(), "00:00 / 00:00");  // back at the start of the first item

  // A playlist whose every item is missing ends too, with Playing() false.
  p->SetURL(dir_.path() + "/none.wav");
  p->Play();
  ASSERT_TRUE(testwait::WaitUntil([&] { return !p->Playing(); }));
  EXPECT_EQ(sink_->WrittenCount(), 1601u);
}

TEST_F(Player, TimeShowsPositionAndLength) {
  WriteSegment(0, 8000 * 3 + 1, 0xD5);
  sink_->SetAutoPlay(false);  // the "card" plays only what the test lets it
  TMediaPlayerControl* p = MakeWav()->WindowsMediaPlayer1;
  p->SetURL(Segment(0));
  p->Play();
  EXPECT_EQ(p->sbPosition->maximum(), 3000);
  ASSERT_TRUE(testwait::WaitUntil([&] {
    sink_->Play(200);
    return p->lblTime->text() == "00:01 / 00:03";
  }));
  p->Pause();
  EXPECT_TRUE(sink_->paused);
  EXPECT_FALSE(p->Playing());
}

TEST_F(Player, ClickOnTheGrooveSeeks) {
  TMediaPlayerControl* p = MakeRecording()->WindowsMediaPlayer1;
  frmPlayer->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frmPlayer));
  p->SetURL("/x/a.wav");
  p->Play();
  p->Backend()->OnDuration(10000);
  calls_.clear();
  QSlider* s = p->sbPosition;
  QTest::mouseClick(s, Qt::LeftButton, {}, QPoint(s->width() * 3 / 4, s->height() / 2));
  ASSERT_FALSE(calls_.empty());
  const std::string last = calls_.back();
  ASSERT_EQ(last.rfind("seek ", 0), 0u) << last;
  const int ms = std::stoi(last.substr(5));
  EXPECT_NEAR(ms, 7500, 1000);
  EXPECT_NEAR(s->value(), 7500, 1000);
}

TEST_F(Player, CloseStopsAndForgetsTheMedia) {
  TMediaPlayerControl* p = MakeRecording()->WindowsMediaPlayer1;
  for (const char* f : {"/x/a_0000.wav", "/x/a_0001.wav", "/x/a_0002.wav"}) p->CurrentPlaylistAppendItem(f);
  frmPlayer->show();
  p->Play();
  ASSERT_TRUE(p->Playing());
  calls_.clear();
  frmPlayer->close();
  // Stopped first, then no media; nothing plays after the close.
  ASSERT_FALSE(calls_.empty());
  EXPECT_EQ(calls_.front(), "stop");
  EXPECT_EQ(calls_.back(), "source ");
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "play"), 0);
  EXPECT_FALSE(p->Playing());
  EXPECT_TRUE(p->CurrentPlaylist().isEmpty());
  EXPECT_TRUE(p->URL().isEmpty());
  EXPECT_FALSE(frmPlayer->isVisible());
  // An end of media reported late by the engine plays nothing.
  p->Backend()->OnEndOfMedia();
  EXPECT_EQ(std::count(calls_.begin(), calls_.end(), "play"), 0);
}

// ---------------------------------------------------------------------------
// Heard on the sound card. Each 10 ms of a test recording holds one value,
// 1000 + 10 per block, so that what is heard tells where in the recording it is.

int16_t BlockValue(size_t sample) { return static_cast<int16_t>(1000 + 10 * (sample / 80)); }

class PlayerHeard : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pulse_.Running()) << pulse_.Error();
    TfrmPlayer::BackendFactory = [] { return TfrmPlayer::MakeWavBackend(nullptr, false); };  // the sound card
    frmPlayer = new TfrmPlayer(nullptr);
    p_ = frmPlayer->WindowsMediaPlayer1;
    p_->sbVolume->setValue(100);
  }
  void TearDown() override {
    delete frmPlayer;
    TfrmPlayer::BackendFactory = &TfrmPlayer::MakeQtBackend;
  }
  // A 16-bit PCM segment of `ms` milliseconds, its blocks numbered from `firstBlock`.
  QString Segment(int i, int ms, size_t firstBlock = 0) const {
    const QString path = dir_.path() + QString("/rec_%1.wav").arg(i, 4, 10, QChar('0'));
    std::vector<uint8_t> data;
    for (size_t k = 0; k < static_cast<size_t>(ms) * 8; ++k) {
      const auto v = static_cast<uint16_t>(BlockValue(k + firstBlock * 80));
      data.push_back(static_cast<uint8_t>(v & 0xFF));
      data.push_back(static_cast<uint8_t>(v >> 8));
    }
    EXPECT_TRUE(WriteWavFile(path.toStdString(), 1, 1, 8000, 16, data));
    return path;
  }
  // Plays the playlist and returns the seconds until the player said it ended.
  double PlayToEnd(int timeoutMs = 15000) {
    QElapsedTimer t;
    t.start();
    p_->Play();
    EXPECT_TRUE(testwait::WaitUntil([&] { return !p_->Playing(); }, timeoutMs));
    return static_cast<double>(t.elapsed()) / 1000;
  }
  // Plays the playlist to its end while the sink's monitor is recorded.
  struct TPlayed {
    double took = 0;  // seconds until the player said it ended
    std::vector<int16_t> heard;
    THeard h;
  };
  TPlayed PlayRecorded() {
    TPlayed out;
    PulseServer::Recording rec(pulse_);
    EXPECT_TRUE(rec.Started());
    out.took = PlayToEnd();
    QTest::qWait(300);
    out.heard = rec.Stop();
    out.h = Listen(out.heard);
    return out;
  }
  // The blocks heard in turn (silence left out), each with the samples heard of it.
  static std::vector<std::pair<int, size_t>> Blocks(const std::vector<int16_t>& heard) {
    std::vector<std::pair<int, size_t>> b;
    for (int16_t v : heard) {
      if (v == 0) continue;
      const int block = (v - 1000) / 10;
      if (b.empty() || b.back().first != block)
        b.push_back({block, 1});
      else
        ++b.back().second;
    }
    return b;
  }

  PulseServer& pulse_ = PulseServer::Get();
  QTemporaryDir dir_;
  TMediaPlayerControl* p_ = nullptr;
};

TEST_F(PlayerHeard, OneSecondPlaysInOneSecondAsOneBlock) {
  p_->SetURL(Segment(0, 1000));
  const auto [took, heard, h] = PlayRecorded();
  EXPECT_NEAR(took, 1.0, 0.2);
  EXPECT_NEAR(h.Seconds(), 1.0, 0.02);
  EXPECT_EQ(h.longestSilence, 0u);
  // Sample by sample what the file holds, from where the server started the stream: it
  // may leave out a few milliseconds of the very start, less than one block.
  ASSERT_EQ((heard[h.first] - 1000) % 10, 0);
  size_t firstRun = 0;
  while (heard[h.first + firstRun] == heard[h.first]) ++firstRun;
  const size_t skipped = static_cast<size_t>(heard[h.first] - 1000) / 10 * 80 + 80 - std::min<size_t>(80, firstRun);
  EXPECT_LT(skipped, 80u);
  for (size_t k = 0; k + skipped < 8000 && h.first + k < heard.size(); ++k)
    ASSERT_EQ(heard[h.first + k], BlockValue(k + skipped)) << "sample " << k;
}

TEST_F(PlayerHeard, PlaylistOfSegmentsEndsWithinItsLength) {
  // 4 s + 2 s, the second going on where the first stopped.
  p_->CurrentPlaylistAppendItem(Segment(0, 4000));
  p_->CurrentPlaylistAppendItem(Segment(1, 2000, 400));
  const auto [took, heard, h] = PlayRecorded();
  EXPECT_LE(took, 6.5);
  EXPECT_GE(took, 5.8);
  EXPECT_NEAR(h.Seconds(), 6.0, 0.03);
  EXPECT_LE(h.longestSilence, 80u);  // no silence of 10 ms or more
  const auto b = Blocks(heard);
  ASSERT_EQ(b.size(), 600u);
  for (size_t i = 0; i < b.size(); ++i) {
    ASSERT_EQ(b[i].first, static_cast<int>(i)) << "block " << i;
    if (i > 0) {
      ASSERT_EQ(b[i].second, 80u) << "block " << i;
    }
  }
}

// The device's recordings are A-law: the time shown follows what is heard from
// the start to the end, and the output is given back once the end is heard.
TEST_F(PlayerHeard, AlawRecordingShowsTheTimeHeardAndGivesTheOutputBack) {
  const QString path = dir_.path() + "/alaw.wav";
  std::vector<uint8_t> tone(3 * 8000);  // 3 s of a 1 kHz tone
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = g711::LinearToAlaw(static_cast<int16_t>(std::lround(8000.0 * std::sin(2 * M_PI * static_cast<double>(i % 8) / 8.0))));
  ASSERT_TRUE(WriteWavFile(path.toStdString(), 6, 1, 8000, 8, tone));
  p_->SetURL(path);
  PulseServer::Recording rec(pulse_);
  ASSERT_TRUE(rec.Started());
  QElapsedTimer t;
  t.start();
  p_->Play();
  // Every 250 ms: the bar against the seconds heard so far (the 1 kHz tone
  // passes zero every fourth sample: runs of silence are 1 sample long).
  double worst = 0, firstHeard = -1;
  qint64 next = 250, endedAt = -1;
  while (t.elapsed() < 6000 && (endedAt < 0 || t.elapsed() < endedAt + 600)) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (endedAt < 0 && !p_->Playing()) endedAt = t.elapsed();
    if (t.elapsed() < next || endedAt >= 0) continue;
    next += 250;
    const THeard h = Listen(rec.Now(), 100);
    if (!h.Any()) continue;
    if (firstHeard < 0) firstHeard = static_cast<double>(t.elapsed()) / 1000;
    worst = std::max(worst, std::abs(p_->sbPosition->value() / 1000.0 - h.Seconds()));
  }
  ASSERT_GE(endedAt, 0) << "still playing after 6 s";
  EXPECT_GE(firstHeard, 0);
  EXPECT_LT(firstHeard, 0.5);  // the sound starts at once (within one sampling step)
  EXPECT_LE(worst, 0.3);       // the bar follows what is heard
  const THeard h = Listen(rec.Stop(), 100);
  EXPECT_NEAR(h.Seconds(), 3.0, 0.03);
  // Once the last sample is heard the time shows the whole recording, and no
  // stream of this player is left open on the sound server.
  EXPECT_EQ(p_->lblTime->text().toStdString(), "00:03 / 00:03");
  EXPECT_EQ(p_->sbPosition->value(), 3000);
  EXPECT_EQ(pulse_.PlaybackStreams(), 0);
}

TEST_F(PlayerHeard, SeekAndPauseActOnWhatIsHeard) {
  p_->SetURL(Segment(0, 4000));
  PulseServer::Recording rec(pulse_);
  ASSERT_TRUE(rec.Started());
  p_->Play();
  QTest::qWait(500);
  // Seek to 3 s: what is heard next is the recording from there.
  p_->Backend()->SetPosition(3000);
  QTest::qWait(400);
  // Pause: the sound stops, the position holds; play goes on from there.
  p_->Pause();
  const QString shown = p_->lblTime->text();
  QTest::qWait(600);
  EXPECT_EQ(p_->lblTime->text(), shown);
  EXPECT_EQ(p_->lblTime->text(), "00:03 / 00:04");
  p_->Play();
  ASSERT_TRUE(testwait::WaitUntil([&] { return !p_->Playing(); }, 5000));
  QTest::qWait(300);
  const auto heard = rec.Stop();
  const THeard h = Listen(heard);
  ASSERT_TRUE(h.Any());
  // One pause of about 0.6 s.
  EXPECT_NEAR(static_cast<double>(h.longestSilence) / 8000, 0.6, 0.12);
  // The blocks heard: 0.. up to the seek, then 300.. to the end, with only the pause between.
  const auto b = Blocks(heard);
  ASSERT_FALSE(b.empty());
  size_t jump = 0;
  for (size_t i = 1; i < b.size(); ++i)
    if (b[i].first != b[i - 1].first + 1) {
      EXPECT_EQ(jump, 0u) << "a second jump at " << i << ": " << b[i - 1].first << " -> " << b[i].first;
      jump = i;
    }
  ASSERT_GT(jump, 0u);
  EXPECT_NEAR(b[jump - 1].first, 50, 15);  // the seek came after about 0.5 s
  EXPECT_NEAR(b[jump].first, 300, 2);
  EXPECT_EQ(b.back().first, 399);
}

}  // namespace


// The player window: its playlist over real WAV files played through a PCM
// sink that keeps the samples (no sound card here), skipping a segment that is
// missing; seeking from the groove; and what it asks of its engine on close.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "records/UFrmPlayer.h"
#include "platform/PcmSink.h"
#include "platform/WavFile.h"
#include "support/EventWait.h"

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

}  // namespace

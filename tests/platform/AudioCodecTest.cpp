// The pieces of live listening and playback that need no socket: G.711, RTP
// parsing, the meters, WAV reading and PCM playback.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "platform/AudioMeters.h"
#include "platform/G711.h"
#include "platform/PcmPlayback.h"
#include "platform/RtpPacket.h"
#include "platform/WavFile.h"
#include "support/EventWait.h"

namespace {

TEST(G711, ItuTableValues) {
  const std::pair<uint8_t, int> alaw[] = {{0xD5, 8},     {0x55, -8},   {0xAA, 32256}, {0x2A, -32256},
                                          {0x80, 5504},  {0x00, -5504}, {0xFF, 848},  {0x7F, -848}};
  for (const auto& [code, value] : alaw) EXPECT_EQ(g711::AlawToLinear(code), value) << int(code);
  const std::pair<uint8_t, int> ulaw[] = {{0xFF, 0}, {0x7F, 0}, {0x80, 32124}, {0x00, -32124}, {0xFE, 8}, {0x7E, -8}};
  for (const auto& [code, value] : ulaw) EXPECT_EQ(g711::UlawToLinear(code), value) << int(code);
  // Every A-law code survives a trip through the encoder.
  for (int a = 0; a < 256; ++a) EXPECT_EQ(g711::LinearToAlaw(g711::AlawToLinear(static_cast<uint8_t>(a))), a) << a;
}

TEST(Rtp, ParseBoundsChecked) {
  const std::vector<uint8_t> base = {0x80, 0x08, 0x12, 0x34, 0, 0, 0x01, 0x40, 0xDE, 0xAD, 0xBE, 0xEF};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    TRtpParse result;
    size_t payloadOffset, payloadSize;
  };
  auto with = [&](uint8_t b0, std::vector<uint8_t> extra, size_t payload, std::vector<uint8_t> tail = {}) {
    auto b = base;
    b[0] = b0;
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), payload, 0xD5);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const Case cases[] = {
      {"plain", with(0x80, {}, 160), TRtpParse::Ok, 12, 160},
      {"empty payload", with(0x80, {}, 0), TRtpParse::Ok, 12, 0},
      {"two CSRC", with(0x82, std::vector<uint8_t>(8, 1), 160), TRtpParse::Ok, 20, 160},
      {"extension of one word", with(0x90, {0xBE, 0xDE, 0, 1, 9, 9, 9, 9}, 160), TRtpParse::Ok, 20, 160},
      {"padding of 4", with(0xA0, {}, 160, {0, 0, 0, 4}), TRtpParse::Ok, 12, 160},
      {"truncated header", std::vector<uint8_t>(base.begin(), base.begin() + 11), TRtpParse::TooShort, 0, 0},
      {"version 1", with(0x40, {}, 160), TRtpParse::BadVersion, 0, 0},
      {"version 3", with(0xC0, {}, 160), TRtpParse::BadVersion, 0, 0},
      {"15 CSRC past the end", with(0x8F, {}, 20), TRtpParse::BadCsrc, 0, 0},
      {"extension header past the end", with(0x90, {0xBE, 0xDE}, 0), TRtpParse::BadExtension, 0, 0},
      {"extension body past the end", with(0x90, {0xBE, 0xDE, 0, 100}, 20), TRtpParse::BadExtension, 0, 0},
      {"padding past the payload", with(0xA0, {}, 20, {200}), TRtpParse::BadPadding, 0, 0},
      {"padding of zero", with(0xA0, {}, 20, {0}), TRtpParse::BadPadding, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRtpPacket p;
    ASSERT_EQ(ParseRtp(c.bytes.data(), c.bytes.size(), p), c.result);
    if (c.result != TRtpParse::Ok) continue;
    EXPECT_EQ(p.payloadType, 8);
    EXPECT_EQ(p.seq, 0x1234);
    EXPECT_EQ(p.timestamp, 320u);
    EXPECT_EQ(p.ssrc, 0xDEADBEEFu);
    EXPECT_EQ(p.payload - c.bytes.data(), static_cast<ptrdiff_t>(c.payloadOffset));
    EXPECT_EQ(p.payloadSize, c.payloadSize);
  }
  // The builder writes the device's header: 80 08 | seq | timestamp | SSRC.
  const uint8_t pl[2] = {1, 2};
  EXPECT_EQ(BuildRtp(8, 0xFFFF, 160, 0x01020304, pl, 2),
            (std::vector<uint8_t>{0x80, 0x08, 0xFF, 0xFF, 0, 0, 0, 0xA0, 1, 2, 3, 4, 1, 2}));
}

TEST(Meters, LevelOfTheLast200msAndSpectrumPeak) {
  TLevelMeter m;
  auto t0 = TLevelMeter::Clock::now();
  std::vector<int16_t> loud(160, 16384), quiet(160, 3277);
  m.Feed(loud.data(), loud.size(), t0);
  m.Feed(quiet.data(), quiet.size(), t0 + std::chrono::milliseconds(100));
  EXPECT_EQ(m.Level(t0 + std::chrono::milliseconds(150)), 50);
  EXPECT_EQ(m.Level(t0 + std::chrono::milliseconds(250)), 10);  // the loud block is older than 200 ms
  EXPECT_EQ(m.Level(t0 + std::chrono::milliseconds(400)), 0);

  TSpectrum sp;
  std::vector<int16_t> tone(512);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * 1250.0 * i / 8000.0));
  sp.Feed(tone.data(), tone.size());
  auto bins = sp.Bins(8);  // 500 Hz each: 1250 Hz falls in band 2
  ASSERT_EQ(bins.size(), 8u);
  size_t top = std::max_element(bins.begin(), bins.end()) - bins.begin();
  EXPECT_EQ(top, 2u);
  EXPECT_GT(bins[2], 0.7f);
  EXPECT_LT(bins[6], 0.5f);
}

class Wav : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return (dir_.path() + "/" + name).toStdString(); }
  QTemporaryDir dir_;
};

TEST_F(Wav, DeviceAndCommonCodings) {
  const std::vector<uint8_t> pattern = {0xD5, 0x55, 0xAA, 0x2A, 0x80};
  auto alaw = [&](size_t n) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i < n; ++i) b.push_back(pattern[i % pattern.size()]);
    return b;
  };
  const std::vector<int16_t> alawValues = {8, -8, 32256, -32256, 5504};
  struct Case {
    const char* name;
    int tag, channels, bits;
    std::vector<uint8_t> data;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> before;
    int64_t sizeField;
    size_t samples;
    bool truncated;
  };
  std::vector<uint8_t> pcm16 = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F};
  const Case cases[] = {
      {"A-law, odd count (pad byte)", 6, 1, 8, alaw(8001), {}, -1, 8001, false},
      {"A-law, even count", 6, 1, 8, alaw(8000), {}, -1, 8000, false},
      {"A-law, data chunk longer than the file", 6, 1, 8, alaw(800), {}, 16000, 800, true},
      {"A-law, foreign chunks before data", 6, 1, 8, alaw(805),
       {{"LIST", {'I', 'N', 'F', 'O', 'x'}}, {"fact", {0x25, 0x03, 0, 0}}}, -1, 805, false},
      {"mu-law", 7, 1, 8, {0xFF, 0x80, 0x00}, {}, -1, 3, false},
      {"PCM 16-bit stereo", 1, 2, 16, pcm16, {}, -1, 4, false},
      {"PCM 16-bit, half a sample at the end", 1, 1, 16, {0x01, 0x00, 0x02}, {}, -1, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteWavFile(Path("a.wav"), c.tag, c.channels, 8000, c.bits, c.data, c.before, c.sizeField));
    TWavAudio a;
    std::string why;
    ASSERT_EQ(ReadWavFile(Path("a.wav"), a, &why), TWavRead::Ok) << why;
    EXPECT_EQ(a.sampleRate, 8000);
    EXPECT_EQ(a.channels, c.channels);
    EXPECT_EQ(a.samples.size(), c.samples);
    EXPECT_EQ(a.truncated, c.truncated);
    if (c.tag == 6) {
      for (size_t i = 0; i < a.samples.size(); ++i)
        if (a.samples[i] != alawValues[i % 5]) FAIL() << "sample " << i;
      EXPECT_EQ(a.DurationMs(), static_cast<int64_t>(c.samples * 1000 / 8000));
    }
    if (c.tag == 7) {
      EXPECT_EQ(a.samples, (std::vector<int16_t>{0, 32124, -32124}));
    }
    if (c.tag == 1 && c.channels == 2) {
      EXPECT_EQ(a.samples, (std::vector<int16_t>{1, -1, -32768, 32767}));
    }
  }
}

TEST_F(Wav, WhatIsNotPlayedHere) {
  TWavAudio a;
  EXPECT_EQ(ReadWavFile(Path("missing.wav"), a), TWavRead::CannotOpen);
  const std::string mp3 = "ID3\x03\x00\x00\x00\x00\x00\x00 and more bytes";
  EXPECT_EQ(ParseWav(reinterpret_cast<const uint8_t*>(mp3.data()), mp3.size(), a), TWavRead::NotWav);
  ASSERT_TRUE(WriteWavFile(Path("adpcm.wav"), 2, 1, 8000, 4, {1, 2, 3, 4}));
  EXPECT_EQ(ReadWavFile(Path("adpcm.wav"), a), TWavRead::Unsupported);
  // Only a RIFF header, and a data chunk before any fmt chunk.
  const uint8_t bare[] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  EXPECT_EQ(ParseWav(bare, sizeof bare, a), TWavRead::Broken);
  const uint8_t dataFirst[] = {'R', 'I', 'F', 'F', 14, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 2, 0, 0, 0, 1, 2};
  EXPECT_EQ(ParseWav(dataFirst, sizeof dataFirst, a), TWavRead::Broken);
  // An odd chunk written without its pad byte is still walked past.
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'x', 'y', 'z', ' ', 3, 0, 0, 0, 1, 2, 3,
                            'f', 'm', 't', ' ', 16, 0, 0, 0, 6, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x40, 0x1F, 0, 0, 1, 0, 8, 0,
                            'd', 'a', 't', 'a', 1, 0, 0, 0, 0xD5};
  ASSERT_EQ(ParseWav(b.data(), b.size(), a), TWavRead::Ok);
  EXPECT_EQ(a.samples, std::vector<int16_t>{8});
}

TEST(PcmPlayback, FeedsSeeksPausesAndEnds) {
  auto shared = std::make_shared<TMemoryPcmSink::Shared>();
  shared->SetAutoPlay(false);  // the test plays the queue
  TPcmPlayback p([shared] { return std::make_unique<TMemoryPcmSink>(shared); });
  TWavAudio a;
  a.formatTag = 1, a.channels = 1, a.sampleRate = 8000, a.bitsPerSample = 16;
  for (int i = 0; i < 8000; ++i) a.samples.push_back(static_cast<int16_t>(i));
  int ends = 0;
  p.OnEnd = [&] { ++ends; };
  p.Load(a);
  EXPECT_EQ(p.DurationMs(), 1000);
  p.SetVolume(0.5f);
  ASSERT_TRUE(p.Play());
  EXPECT_EQ(shared->WrittenCount(), 2000u);  // a quarter of a second ahead
  EXPECT_EQ(shared->Written()[1000], 500);   // at half volume
  shared->Play(1000);
  EXPECT_EQ(p.PositionMs(), 125);
  p.SetVolume(1.0f);
  p.SetPosition(500);  // what was queued is dropped; the next samples are from 0.5 s
  EXPECT_EQ(p.PositionMs(), 500);
  EXPECT_EQ(shared->Written()[2000], 4000);
  p.Pause();
  EXPECT_TRUE(shared->paused);
  EXPECT_FALSE(p.Playing());
  ASSERT_TRUE(p.Play());
  shared->SetAutoPlay(true);
  shared->Play(1 << 20);
  ASSERT_TRUE(testwait::WaitUntil([&] { return ends == 1; }));
  EXPECT_EQ(shared->Written().back(), 7999);
  EXPECT_FALSE(p.Playing());

  // No sound output: a clear error, nothing plays.
  shared->failOpen = "no output";
  p.Stop();
  QString error;
  p.OnError = [&](const QString& e) { error = e; };
  EXPECT_FALSE(p.Play());
  EXPECT_EQ(error, "no output");
}

}  // namespace

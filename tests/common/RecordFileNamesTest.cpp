#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdint>
#include <string>
#include <vector>

#include "common/UGlobals.h"
#include "common/URecFileNames.h"

// TZ=Asia/Shanghai (UTC+8) is set for the tests. 1626969600 is 2021-07-22 16:00 UTC,
// 2021-07-23 00:00 local.
namespace {

struct RecordsPathGuard {
  std::string saved = RecordsPath;
  explicit RecordsPathGuard(std::string p) { RecordsPath = std::move(p); }
  ~RecordsPathGuard() { RecordsPath = saved; }
};

TEST(ParseRecordFileName, Grammar) {
  struct Case {
    std::string name;
    bool ok;
    std::string channel, start, month;
    int32_t index;
  };
  const std::vector<Case> cases = {
      {"12_1626969600_0.wav", true, "12", "1626969600", "202107", 0},
      {"12_1626969600_2.wav", true, "12", "1626969600", "202107", 2},
      {"012_1626969600_0002.wav", true, "012", "1626969600", "202107", 2},
      {"3_1626969600_0.part.wav", true, "3", "1626969600", "202107", 0},
      {"12__0.wav", true, "12", "", "197001", 0},
      {"12_abc_x.wav", true, "12", "abc", "197001", 0},
      {"12_1626969600_0", true, "12", "1626969600", "202107", 0},
      // Past January 2038 the start still counts (64-bit times).
      {"5_4102444800_1.wav", true, "5", "4102444800", "210001", 1},
      {"12_1626969600.wav", false, "", "", "", 0},
      {"12_1626969600_0_1.wav", false, "", "", "", 0},
      {"", false, "", "", "", 0},
      {".wav", false, "", "", "", 0},
  };
  for (const auto& c : cases) {
    TRecFile r;
    r.Channel = "keep";
    ASSERT_EQ(ParseRecordFileName(c.name, r), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(r.Channel, "keep") << c.name;
      continue;
    }
    EXPECT_EQ(r.Channel, c.channel) << c.name;
    EXPECT_EQ(r.StartTime, c.start) << c.name;
    EXPECT_EQ(r.Month, c.month) << c.name;
    EXPECT_EQ(r.Index, c.index) << c.name;
  }
}

TEST(RecordFileNames, OneSegmentRecording) {
  RecordsPathGuard g("/rec/");
  const std::string name = "12_1626969600_0.wav";
  TRecFile r;
  ASSERT_TRUE(ParseRecordFileName(name, r));
  EXPECT_EQ(LastSegment(r), 0);
  EXPECT_EQ(RecordFileExtension(name), ".wav");
  EXPECT_EQ(RemoteSegmentName(name, r, 0, ".wav"), name);
  EXPECT_EQ(RemoteRecordingDir(r), "/202107/channel12");
  EXPECT_EQ(RecordingFolder("192.168.1.253", r), "/rec/192.168.1.253/202107/channel12/");
  const std::string base = RecordBaseName("8001", "*88#", 1626969600);
  EXPECT_EQ(base, "8001_A88B_20210723000000");
  EXPECT_EQ(SegmentFileName(base, 0, ".wav"), "8001_A88B_20210723000000_0000.wav");
  EXPECT_EQ(LastSegmentPath("192.168.1.253", name, "8001", "*88#", 1626969600),
            "/rec/192.168.1.253/202107/channel12/8001_A88B_20210723000000_0000.wav");
}

TEST(RecordFileNames, SeveralSegmentsWhateverTheWidth) {
  for (const std::string name : {"12_1626969600_2.wav", "12_1626969600_0002.wav"}) {
    TRecFile r;
    ASSERT_TRUE(ParseRecordFileName(name, r));
    ASSERT_EQ(LastSegment(r), 2);
    for (int s = 0; s <= 2; ++s) {
      EXPECT_EQ(RemoteSegmentName(name, r, s, ".wav"),
                "12_1626969600_000" + std::to_string(s) + ".wav");
      EXPECT_EQ(SegmentFileName("b", s, ".wav"), "b_000" + std::to_string(s) + ".wav");
      // Every remote name parses back to the same folder parts.
      TRecFile back;
      ASSERT_TRUE(ParseRecordFileName(RemoteSegmentName(name, r, s, ".wav"), back));
      EXPECT_EQ(back.Channel, r.Channel);
      EXPECT_EQ(back.StartTime, r.StartTime);
      EXPECT_EQ(back.Month, r.Month);
    }
  }
  EXPECT_EQ(SegmentFileName("b", 12345, ".wav"), "b_12345.wav");
  EXPECT_EQ(RecordFileExtension("3_1626969600_0.part.wav"), ".wav");
  EXPECT_EQ(RecordFileExtension("3_1626969600_0"), "");
}

TEST(RecordBaseName, NumbersAndTimes) {
  struct Case {
    std::string calling, called;
    int64_t start;
    std::string base;
  };
  const std::vector<Case> cases = {
      {"8001", "*88#", 1626969600, "8001_A88B_20210723000000"},
      {"8001", "010-123 45ab", 1626969600, "8001_01012345_20210723000000"},
      {"80 01-x", "1", 0, "80 01-x_1_19700101080000"},
      {"8001", "1", 4102444800, "8001_1_21000101080000"},
      // The calling number can never lead out of the recording folder.
      {"../../etc", "1", 0, "_.._etc_1_19700101080000"},
      {"/abs", "1", 0, "_abs_1_19700101080000"},
      {"..hidden", "1", 0, "hidden_1_19700101080000"},
      {std::string("80\0" "01", 5), "1", 0, "8001_1_19700101080000"},
      {"", "", 0, "__19700101080000"},
  };
  for (const auto& c : cases) {
    const std::string b = RecordBaseName(c.calling, c.called, c.start);
    EXPECT_EQ(b, c.base) << c.calling;
    EXPECT_EQ(b.find('/'), std::string::npos);
  }
}

TEST(RecordFileNames, TimesAtTheEndsOfTheRangeAreHandled) {
  // Start times come from the device; ones at the ends of the 64-bit range still give names.
  for (const char* name : {"1_9223372036854775807_0.wav", "1_-9223372036854775808_0.wav"}) {
    TRecFile r;
    ASSERT_TRUE(ParseRecordFileName(name, r)) << name;
    EXPECT_EQ(r.Month.size(), 6u) << name;
  }
  for (int64_t t : {INT64_MAX, INT64_MIN}) {
    const std::string b = RecordBaseName("8001", "1", t);
    EXPECT_EQ(b.rfind("8001_1_", 0), 0u) << b;
    EXPECT_EQ(b.size(), std::string("8001_1_").size() + 14) << b;
  }
}

TEST(RecordingFolder, StaysUnderRecordsPath) {
  RecordsPathGuard g("/rec/");
  TRecFile r;
  r.Channel = "12";
  r.Month = "202107";
  EXPECT_EQ(RecordingFolder("10.0.0.1", r), "/rec/10.0.0.1/202107/channel12/");
  for (const char* bad : {"", ".", "..", "a/b", "..\\x"}) EXPECT_EQ(RecordingFolder(bad, r), "") << bad;
  r.Channel = "1/../../x";
  EXPECT_EQ(RecordingFolder("10.0.0.1", r), "");
  // A name whose tail could name a folder gets no extension.
  EXPECT_EQ(RecordFileExtension("1_2_0.x/../y"), "");
  EXPECT_EQ(LastSegmentPath("10.0.0.1", "a/b_1626969600_0.wav", "1", "2", 0), "");
}

TEST(LastSegmentPath, NamesTheLastSegmentUnderRecordsPath) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  RecordsPathGuard g(dir.path().toStdString() + "/");
  const std::string p = LastSegmentPath("192.168.1.253", "7_1626969600_3.wav", "8001", "02011", 1626969600);
  EXPECT_EQ(p, RecordsPath + "192.168.1.253/202107/channel7/8001_02011_20210723000000_0003.wav");
  EXPECT_EQ(LastSegmentPath("192.168.1.253", "7_1626969600_3_9.wav", "8001", "02011", 1626969600), "");
}

}  // namespace

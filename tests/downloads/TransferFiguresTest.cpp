// The transfer figures both download threads show, and how often they are shown.
#include <gtest/gtest.h>

#include "downloads/UTransferFigures.h"

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

constexpr int64_t KB = 1024;

TEST(TransferFigures, SpeedTimeLeftAndPercent) {
  struct Case {
    const char* what;
    int64_t done, total, elapsedMs;
    double previousSpeed;
    double speed;
    int32_t percent;
    const char* line;
  };
  const Case cases[] = {
      {"right at the start the speed is 0 and no time is left to show", 0, 100 * KB, 0, 0, 0, 0,
       "下载速度：0.00 KB/s; "},
      {"KB a second, whole seconds left", 512 * KB, 8 * 512 * KB, 1000, 0, 512, 12,
       "下载速度：512.00 KB/s; 估计剩余时间：00:00:07"},
      {"from 1024 KB a second on in MB", 3072 * KB, 3072 * KB + 65 * 1536 * KB, 2000, 0, 1536, 2,
       "下载速度：1.50 MB/s; 估计剩余时间：00:01:05"},
      {"no time passed: the previous speed stays", 10 * KB, 110 * KB, 0, 50, 50, 9,
       "下载速度：50.00 KB/s; 估计剩余时间：00:00:02"},
      {"size unknown: no time left and 0 percent", 64 * KB, 0, 1000, 0, 64, 0, "下载速度：64.00 KB/s; "},
      {"a file past its announced size leaves 0 seconds", 200 * KB, 100 * KB, 1000, 0, 200, 200,
       "下载速度：200.00 KB/s; 估计剩余时间：00:00:00"},
      {"the seconds left are kept in 16 bits", 1 * KB, 70001 * KB, 1000, 0, 1, 0,
       "下载速度：1.00 KB/s; 估计剩余时间：01:14:24"},
      {"the elapsed seconds are kept in 16 bits", 4464 * KB, 8928 * KB, 70000 * 1000, 0, 1, 50,
       "下载速度：1.00 KB/s; 估计剩余时间：01:14:24"},
      {"the milliseconds count", 300 * KB, 600 * KB, 1500, 0, 200, 50,
       "下载速度：200.00 KB/s; 估计剩余时间：00:00:01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TTransferFigures f = ComputeTransferFigures(c.done, c.total, c.elapsedMs, c.previousSpeed);
    EXPECT_DOUBLE_EQ(f.Speed, c.speed);
    EXPECT_EQ(f.Percent, c.percent);
    EXPECT_EQ(f.SpeedText, U(c.line));
  }
}

// The dialog is told at most every ShowIntervalMs, and always of the complete transfer.
TEST(TransferFigures, ShownAtMostTenTimesASecond) {
  struct Step {
    int64_t nowMs, done;
    bool shown;
    int32_t percent;
  };
  TTransferProgress p;
  p.Begin(1000, 5000);
  EXPECT_EQ(p.Figures().Percent, 0);
  EXPECT_DOUBLE_EQ(p.Figures().Speed, 0);
  const Step steps[] = {
      {5010, 100, false, 10},  // the begin was shown 10 ms ago
      {5099, 200, false, 20},
      {5100, 300, true, 30},   // 100 ms after the begin
      {5150, 400, false, 40},
      {5199, 500, false, 50},
      {5200, 600, true, 60},
      {5201, 1000, true, 100},  // complete: shown at once
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.nowMs);
    EXPECT_EQ(p.Progress(s.done, s.nowMs), s.shown);
    EXPECT_EQ(p.Figures().Percent, s.percent);  // the figures are always the latest
  }
  p.End();
  EXPECT_EQ(p.Figures().Percent, 100);
  EXPECT_DOUBLE_EQ(p.Figures().Speed, 0);

  // A new transfer starts from 0 and from its own time.
  p.Begin(0, 9000);
  EXPECT_EQ(p.Figures().Percent, 0);
  EXPECT_FALSE(p.Progress(10, 9050));  // size unknown: never "complete"
  EXPECT_TRUE(p.Progress(20, 9100));
  EXPECT_EQ(p.Figures().SpeedText, U("下载速度：0.20 KB/s; "));
}

}  // namespace

#pragma once
// The figures of a running FTP transfer that both download threads show in the
// progress dialog FormEditUp: the speed, the time left and the percentage, and
// how often they are shown. Computed on the downloading thread and handed to
// the dialog by value; the dialog shows the latest.
#include <QString>
#include <cstdint>

// Seconds of a time of day held in milliseconds: the whole seconds, kept in 16
// bits, plus the milliseconds.
double TransferSeconds(int64_t msOfDay);
// The speed "0.00 KB/s" of kilobytes a second, in MB ("0.00 MB/s") from 1024 KB/s on.
QString TransferSpeedText(double kbPerSecond);
// "hh:mm:ss" of the seconds left.
QString TransferTimeLeftText(uint16_t seconds);
// Whole percent of done in total (cut, not rounded); 0 when total is not positive.
int32_t TransferPercent(int64_t done, int64_t total);

struct TTransferFigures {
  double Speed = 0;     // KB/s
  int32_t Percent = 0;  // of the total size
  // "下载速度：512.00 KB/s; 估计剩余时间：00:00:07"; the time left is missing
  // while the speed is 0 or the size unknown.
  QString SpeedText;
};

// The figures after done of total bytes in elapsedMs. The elapsed time counts
// as a time of day, its whole seconds kept in 16 bits; while it is 0 the speed
// stays previousSpeed. The seconds left are cut to whole seconds, kept in 16
// bits, and never below 0 (a file that grew past its announced size).
TTransferFigures ComputeTransferFigures(int64_t done, int64_t total, int64_t elapsedMs, double previousSpeed);

// One transfer's progress as the downloading thread sees it.
class TTransferProgress {
 public:
  // At most about ten updates of the dialog a second.
  static constexpr int64_t ShowIntervalMs = 100;

  // A transfer of total bytes (0 or less: unknown) begins at nowMs. The figures
  // are 0 and count as shown.
  void Begin(int64_t total, int64_t nowMs);
  // done bytes have arrived by nowMs. True when the figures are due to be shown:
  // ShowIntervalMs after they were last shown, or when the transfer is complete.
  bool Progress(int64_t done, int64_t nowMs);
  // The transfer has ended: 100 percent, speed 0.
  void End();

  const TTransferFigures& Figures() const { return figures_; }
  int64_t Total() const { return total_; }

 private:
  TTransferFigures figures_;
  int64_t total_ = 0;
  int64_t startMs_ = 0;
  int64_t shownMs_ = 0;
};

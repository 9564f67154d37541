#include "downloads/UTransferFigures.h"

#include "common/Util.h"

// 61250 ms gives 61 + 0.25 = 61.25.
double TransferSeconds(int64_t msOfDay) {
  const uint16_t wholeSeconds = static_cast<uint16_t>(msOfDay / 1000);
  return wholeSeconds + static_cast<double>(msOfDay % 1000) / 1000.0;
}

// 1536 KB/s becomes "1.50 MB/s".
QString TransferSpeedText(double kbPerSecond) {
  return kbPerSecond >= 1024 ? QString::number(kbPerSecond / 1024.0, 'f', 2) + " MB/s"
                             : QString::number(kbPerSecond, 'f', 2) + " KB/s";
}

QString TransferTimeLeftText(uint16_t seconds) { return QString::fromStdString(SecondsToHMS(seconds)); }

// Dividing as double keeps the fraction: 2 of 3 gives 66, where integer division would give 0.
int32_t TransferPercent(int64_t done, int64_t total) {
  return total > 0 ? static_cast<int32_t>(static_cast<double>(done) / static_cast<double>(total) * 100.0) : 0;
}

TTransferFigures ComputeTransferFigures(int64_t done, int64_t total, int64_t elapsedMs, double previousSpeed) {
  TTransferFigures f;
  f.Speed = previousSpeed;
  if (elapsedMs < 0) elapsedMs = 0;
  const double seconds = TransferSeconds(elapsedMs % 86400000);
  if (seconds > 0) f.Speed = static_cast<double>(done) / 1024.0 / seconds;
  QString remaining;
  if (f.Speed > 0 && total > 0) {
    const double left = static_cast<double>(total - done) / 1024.0 / f.Speed;
    const uint16_t secs = left > 0 ? static_cast<uint16_t>(static_cast<int64_t>(left)) : 0;
    remaining = _("估计剩余时间：") + TransferTimeLeftText(secs);
  }
  f.SpeedText = _("下载速度：") + TransferSpeedText(f.Speed) + "; " + remaining;
  f.Percent = TransferPercent(done, total);
  return f;
}

void TTransferProgress::Begin(int64_t total, int64_t nowMs) {
  total_ = total;
  startMs_ = nowMs;
  shownMs_ = nowMs;
  figures_ = TTransferFigures{};
}

bool TTransferProgress::Progress(int64_t done, int64_t nowMs) {
  figures_ = ComputeTransferFigures(done, total_, nowMs - startMs_, figures_.Speed);
  const bool complete = total_ > 0 && done >= total_;
  if (!complete && nowMs - shownMs_ < ShowIntervalMs) return false;
  shownMs_ = nowMs;
  return true;
}

void TTransferProgress::End() {
  figures_.Percent = 100;
  figures_.Speed = 0;
}

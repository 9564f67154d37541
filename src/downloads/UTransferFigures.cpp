/*
 * Pure conversions from raw transfer counters to displayable figures.
 */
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

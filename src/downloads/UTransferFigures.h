#pragma once
// The figures of a running FTP transfer that both download threads show in the
// progress dialog FormEditUp: the seconds elapsed, the speed, the time left and
// the percentage. The texts around them are each thread's own.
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

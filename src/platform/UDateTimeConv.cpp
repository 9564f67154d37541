#include "platform/UDateTimeConv.h"

#include <algorithm>
#include <cmath>

namespace {
const QDate Epoch(1899, 12, 30);
}

QDateTime DateTimeToQ(TDateTime value) {
  const double dayPart = std::floor(value);
  const qint64 days = static_cast<qint64>(dayPart);
  const int ms = static_cast<int>(std::lround((value - dayPart) * 86400000.0));
  return QDateTime(Epoch.addDays(days), QTime(0, 0).addMSecs(std::min(ms, 86399999)));
}

TDateTime QToDateTime(const QDateTime& value) {
  return static_cast<double>(Epoch.daysTo(value.date())) + value.time().msecsSinceStartOfDay() / 86400000.0;
}

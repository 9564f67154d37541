#pragma once
// Date-time values (days since 1899-12-30, local time) to and from the
// QDateTime of the picker controls, to the millisecond.
#include <QDateTime>

#include "common/Util.h"

QDateTime DateTimeToQ(TDateTime value);
TDateTime QToDateTime(const QDateTime& value);

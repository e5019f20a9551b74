#include "platform/DateTime.h"

#include <cmath>

namespace {

const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

} // namespace

TDateTime ToDateTime(const QDateTime& value) {
    const QDateTime local = value.toLocalTime();
    const double days = double(kEpoch.daysTo(local.date()));
    const double fraction = double(local.time().msecsSinceStartOfDay()) / kMsPerDay;
    // Dates before the epoch keep the time as a positive fraction of a negative day count,
    // as the stored format has always done.
    return days >= 0 ? days + fraction : days - fraction;
}

TDateTime Now() { return ToDateTime(QDateTime::currentDateTime()); }

QDateTime FromDateTime(TDateTime value) {
    if (!std::isfinite(value)) return QDateTime();
    const double whole = std::trunc(value);
    const double fraction = std::fabs(value - whole);
    const QDate date = kEpoch.addDays(qint64(whole));
    const int ms = int(std::llround(fraction * kMsPerDay));
    return QDateTime(date, QTime(0, 0)).addMSecs(ms);
}

int TodayDayNumber() { return int(kEpoch.daysTo(QDate::currentDate())); }

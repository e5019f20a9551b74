/*
 * Compares the clock with the weekly window on each tick and reports just the changes: Started_
 * remembers that the opening was announced, so the closing follows it once. Disabling leaves the
 * timer running but makes its ticks do nothing. The settings have to be filled in before
 * EnableScheduler, which checks at once.
 */
#include "options/Unit_Scheduler.h"

#include "foundation/Unit_Registry.h"
#include "platform/ErrorReport.h"

#include <cmath>

namespace {

// The day count and the time of day of a moment; times are compared to the millisecond
// so that a stored 17:00 is not a hair after 17:00.
qint64 DayOf(TDateTime t) {
    return qint64(std::floor(t));
}
qint64 MsOfDay(TDateTime t) {
    // Rounding can reach a full day just before midnight; the remainder turns that into 0.
    return std::llround((t - std::floor(t)) * 86400000.0) % 86400000;
}

// Sunday = 1 ... Saturday = 7; day 0 (30 December 1899) was a Saturday.
int WeekDay(qint64 day) {
    // Day 0 gives 6 + 1 = 7, Saturday, and day 1 gives 1, Sunday. The added 7 keeps days before
    // day 0 in range.
    return int(((day + 6) % 7 + 7) % 7) + 1;
}

} // namespace

TScheduler::TScheduler(QObject* parent) : QObject(parent) {
    Timer_.setInterval(60000);
    connect(&Timer_, &QTimer::timeout, this, [this] { OnTimer(); });
    Timer_.start();
}

TDateTime TScheduler::NoEnd() {
    return ToDateTime(QDateTime(QDate(2999, 12, 31), QTime(0, 0)));
}

void TScheduler::EnableScheduler() {
    try {
        Disabled_ = false;
        OnTimer();
    } catch (...) {
        ReportCurrentException("procedure TScheduler.EnableScheduler");
    }
}

void TScheduler::OnTimer() {
    try {
        if (Disabled_) return;
        const TDateTime now = Clock();
        const qint64 today = DayOf(now);
        const qint64 t = MsOfDay(now);
        if (DayOf(RecurrenceStart) > today || RecurrenceEnd < TDateTime(today)) return;
        const int d = WeekDay(today);
        // Yesterday's index, with Saturday (7) coming before Sunday (1).
        const int p = d == 1 ? 7 : d - 1;
        const qint64 start = MsOfDay(StartTime), end = MsOfDay(EndTime);
        // A window past midnight belongs to the day it starts on. With 22:00 to 06:00 and just
        // Monday chosen, Monday 23:00 passes the first part, and Tuesday 05:00 the second through
        // yesterday's entry.
        const bool inside = (start <= t && Days[size_t(d)] && (t <= end || end < start)) ||
                            (end < start && t <= end && Days[size_t(p)]);
        if (inside) {
            if (!Started_ && OnSchedulerTime) {
                OnSchedulerTime(this);
                // Set after the handler returns, so a handler that throws is called again at the
                // next tick.
                Started_ = true;
            }
        } else if (Started_ && OnSchedulerTimeOut) {
            OnSchedulerTimeOut(this);
            Started_ = false;
        }
    } catch (...) {
        ReportCurrentException("procedure TScheduler.OnTimer(Sender : TObject);");
    }
}

void LoadSchedulerSettings(TScheduler& s) {
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    const QString o = "Options";
    for (int i = 0; i < 7; ++i)
        s.Days[size_t(i + 1)] = ReadBool(o, QString("ScheduledWeekly_") + days[i], false);
    const TDateTime now = Now();
    s.RecurrenceStart = ReadDateTime(o, "ScheduledRecurrence_StartTime", now);
    s.RecurrenceEnd = ReadBool(o, "ScheduledRecurrence_NoEnd", true)
                          ? TScheduler::NoEnd()
                          : ReadDateTime(o, "ScheduledRecurrence_EndTime", now);
    s.StartTime = ReadDateTime(o, "StartTime", now);
    s.EndTime = ReadDateTime(o, "EndTime", now);
    if (ReadBool(o, "UseSchedule", false))
        s.EnableScheduler();
    else
        s.DisableScheduler();
}

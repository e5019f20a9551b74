#pragma once

#include "platform/DateTime.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <functional>

// Decides once a minute whether now lies inside the user's weekly download window and
// tells its owner when the window opens and when it closes.
class TScheduler : public QObject {
public:
    explicit TScheduler(QObject* parent = nullptr);

    // Only the time of day of StartTime and EndTime counts, only the date of
    // RecurrenceStart; RecurrenceEnd is compared with today's midnight.
    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    TDateTime RecurrenceStart = 0;
    TDateTime RecurrenceEnd = 0;
    // Index 1 (Sunday) to 7 (Saturday); index 0 unused.
    std::array<bool, 8> Days{true, true, true, true, true, true, true, true};

    std::function<void(TScheduler*)> OnSchedulerTime;    // the window opens
    std::function<void(TScheduler*)> OnSchedulerTimeOut; // the window closes

    // The clock; tests give their own.
    std::function<TDateTime()> Clock = [] { return Now(); };

    void EnableScheduler();
    // Freezes the state: no closing event, started kept.
    void DisableScheduler() { Disabled_ = true; }
    void OnTimer();

    bool Started() const { return Started_; }
    bool Disabled() const { return Disabled_; }

    // The date 31 December 2999 that stands for "no end date".
    static TDateTime NoEnd();

private:
    QTimer Timer_;
    bool Started_ = false;
    bool Disabled_ = false;
};

// The scheduler settings of the options: days, recurrence, times, then enabled or
// disabled by UseSchedule.
void LoadSchedulerSettings(TScheduler& scheduler);

#include "options/Unit_Scheduler.h"
#include "support/TempHome.h"

#include <QStringList>

namespace {

// A scheduler on a clock the test sets; every event is noted.
class SchedulerTest : public TempHomeTest {
protected:
    SchedulerTest() {
        s.Clock = [this] { return now; };
        s.OnSchedulerTime = [this](TScheduler*) { events.append("open"); };
        s.OnSchedulerTimeOut = [this](TScheduler*) { events.append("close"); };
        s.RecurrenceStart = At(2026, 1, 1, 0, 0);
        s.RecurrenceEnd = TScheduler::NoEnd();
    }
    static TDateTime At(int y, int mo, int d, int h, int mi) {
        return ToDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi)));
    }
    void OnlyDay(int day) {
        s.Days.fill(false);
        s.Days[size_t(day)] = true;
    }
    // Ticks at each moment; returns the events in order.
    QStringList Tick(std::initializer_list<TDateTime> moments) {
        events.clear();
        for (TDateTime m : moments) {
            now = m;
            s.OnTimer();
        }
        return events;
    }

    TScheduler s;
    TDateTime now = 0;
    QStringList events;
};

// 2026-06-01 is a Monday; 2026-06-05 a Friday.
TEST_F(SchedulerTest, DayWindowOpensOnceAndClosesOnce) {
    OnlyDay(2);
    s.StartTime = At(1899, 12, 30, 8, 0);
    s.EndTime = At(1899, 12, 30, 17, 0);
    EXPECT_EQ(Tick({At(2026, 6, 1, 7, 59)}), QStringList{});
    EXPECT_EQ(Tick({At(2026, 6, 1, 8, 0), At(2026, 6, 1, 12, 0), At(2026, 6, 1, 17, 0)}),
              QStringList{"open"});
    EXPECT_EQ(Tick({At(2026, 6, 1, 17, 1), At(2026, 6, 1, 18, 0)}), QStringList{"close"});
    // Tuesday is not enabled.
    EXPECT_EQ(Tick({At(2026, 6, 2, 9, 0)}), QStringList{});
}

TEST_F(SchedulerTest, NightWindowBelongsToTheDayItStarts) {
    OnlyDay(6); // Friday
    s.StartTime = At(1899, 12, 30, 22, 0);
    s.EndTime = At(1899, 12, 30, 6, 0);
    EXPECT_EQ(Tick({At(2026, 6, 5, 21, 59), At(2026, 6, 5, 22, 0), At(2026, 6, 6, 0, 30),
                    At(2026, 6, 6, 6, 0)}),
              QStringList{"open"});
    EXPECT_EQ(Tick({At(2026, 6, 6, 6, 1)}), QStringList{"close"});
    EXPECT_EQ(Tick({At(2026, 6, 6, 22, 0), At(2026, 6, 7, 1, 0)}), QStringList{});
    // Thursday night's morning part is not Friday's.
    EXPECT_EQ(Tick({At(2026, 6, 5, 3, 0)}), QStringList{});
}

TEST_F(SchedulerTest, RecurrenceEndedOrDisabledFreezesTheState) {
    OnlyDay(2);
    s.StartTime = At(1899, 12, 30, 8, 0);
    s.EndTime = At(1899, 12, 30, 17, 0);
    EXPECT_EQ(Tick({At(2026, 6, 1, 9, 0)}), QStringList{"open"});
    // The recurrence ended yesterday: the downloads keep running.
    s.RecurrenceEnd = At(2026, 6, 7, 12, 0);
    EXPECT_EQ(Tick({At(2026, 6, 8, 18, 0)}), QStringList{});
    EXPECT_TRUE(s.Started());
    s.RecurrenceEnd = TScheduler::NoEnd();
    // Disabling fires nothing; enabling outside the window closes at once.
    s.DisableScheduler();
    EXPECT_EQ(Tick({At(2026, 6, 8, 18, 0)}), QStringList{});
    events.clear();
    s.EnableScheduler();
    EXPECT_EQ(events, QStringList{"close"});
    // Not started before its recurrence start.
    s.RecurrenceStart = At(2026, 7, 1, 0, 0);
    EXPECT_EQ(Tick({At(2026, 6, 8, 9, 0)}), QStringList{});
}

TEST_F(SchedulerTest, WithoutAnOpeningHandlerItStaysIdle) {
    s.OnSchedulerTime = nullptr;
    s.StartTime = At(1899, 12, 30, 8, 0);
    s.EndTime = At(1899, 12, 30, 17, 0);
    Tick({At(2026, 6, 1, 9, 0)});
    EXPECT_FALSE(s.Started());
    EXPECT_EQ(Tick({At(2026, 6, 1, 18, 0)}), QStringList{});
}

} // namespace

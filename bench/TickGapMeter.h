#pragma once

#include <QElapsedTimer>
#include <QTimer>

// A 10 ms timer on the calling thread's event loop that remembers the longest time between
// two of its turns. A transfer that blocks the loop (the UI thread) shows as a long gap.
// The moments of Start and Stop count as turns, so a block at either end is seen too.
class TickGapMeter {
public:
    static constexpr int kIntervalMs = 10;

    TickGapMeter();
    void Start();
    void Stop();
    double LongestGapMs() const { return longestNs_ / 1e6; }
    // When the longest gap ended, in seconds after Start (to tell which phase held the loop).
    double LongestGapEndS() const { return longestEndNs_ / 1e9; }
    int Ticks() const { return ticks_; }

private:
    void Turn();

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 longestNs_ = 0;
    qint64 longestEndNs_ = 0;
    int ticks_ = 0;
};

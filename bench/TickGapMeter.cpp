/*
 * Measures event loop stalls as the distance between successive calls of Turn, made by a periodic
 * timer and once more by Stop.
 */
#include "TickGapMeter.h"

#include <algorithm>

TickGapMeter::TickGapMeter() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        ++ticks_;
        Turn();
    });
}

void TickGapMeter::Start() {
    longestNs_ = 0;
    longestEndNs_ = 0;
    ticks_ = 0;
    clock_.start();
    lastNs_ = 0;
    timer_.start();
}

void TickGapMeter::Stop() {
    Turn();
    timer_.stop();
}

void TickGapMeter::Turn() {
    const qint64 now = clock_.nsecsElapsed();
    // Turns at 10, 20 and 95 ms leave a longest gap of 75 ms ending at 95; an equal later gap does
    // not replace it.
    if (now - lastNs_ > longestNs_) {
        longestNs_ = now - lastNs_;
        longestEndNs_ = now;
    }
    lastNs_ = now;
}

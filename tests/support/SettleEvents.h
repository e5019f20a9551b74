#pragma once

#include <QCoreApplication>
#include <QEventLoop>

// Delivers every event already queued (a state reported late, a deferred delete), so that
// a test sees it without waiting a fixed time.
inline void SettleEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

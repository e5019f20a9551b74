/*
 * Keeps a short window of counts with their times and works out the speed from its two ends alone.
 * Update moves the window on and stores the rate as text, while TimeLeft divides the remaining
 * bytes by the speed of the same window and changes nothing, so its answer is as fresh as the last
 * Update.
 */
#include "engine/TransferSpeed.h"

#include "foundation/Unit_GeneralFunctions.h"
#include "platform/ErrorReport.h"

#include <QLocale>

#include <chrono>
#include <cmath>

TTransferSpeed::TTransferSpeed(int values, Clock clock)
    : NumberOfValuesToMeasureOn(values), clock_(std::move(clock)) {
    // A monotonic clock: midnight, summer time and clock changes never disturb the rate.
    if (!clock_) clock_ = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
}

void TTransferSpeed::Update(qint64 CurrentTransferCount) {
    try {
        // One sample leaves for each that comes once NumberOfValuesToMeasureOn - 2 are held: a
        // setting of 10 keeps 8 samples, which span 7 intervals.
        if (qsizetype(Samples.size()) >= NumberOfValuesToMeasureOn - 2 && !Samples.empty())
            Samples.pop_front();
        Samples.push_back({CurrentTransferCount, clock_()});
        const qint64 ms = Samples.back().TakenMs - Samples.front().TakenMs;
        // Samples taken within the same millisecond would lead to a division by zero.
        if (Samples.size() < 2 || ms <= 0) {
            RateText_ = "N/A";
            return;
        }
        const double bytes = double(Samples.back().Count - Samples.front().Count);
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        // 51200 bytes in 500 ms are 102.4 per millisecond, shown as 100.0 with the locale's
        // decimal sign.
        RateText_ = locale.toString(bytes / double(ms) * 1000.0 / 1024.0, 'f', 1);
    } catch (...) {
        ReportCurrentException("procedure TTransferSpeed.Update(CurrentTransferCount : Integer)");
    }
}

QString TTransferSpeed::TimeLeft(qint64 BytesLeft) const {
    try {
        if (Samples.size() < 2 || BytesLeft <= 0) return "N/A";
        const qint64 ms = Samples.back().TakenMs - Samples.front().TakenMs;
        if (ms <= 0) return "N/A";
        const double speed =
            double(Samples.back().Count - Samples.front().Count) / (double(ms) / 1000.0);
        // A count that fell (a restarted part) gives no estimate rather than a negative time.
        if (speed <= 0) return "N/A";
        return SecondsToTimeString(qint64(std::nearbyint(double(BytesLeft) / speed)));
    } catch (...) {
        ReportCurrentException("function TTransferSpeed.TimeLeft(BytesLeft : integer) : String");
    }
    return QString();
}

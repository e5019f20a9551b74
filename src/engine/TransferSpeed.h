#pragma once

#include <QString>
#include <QtGlobal>

#include <deque>
#include <functional>

// Turns a growing byte count, fed every 100 ms by the downloader, into a current rate and
// an estimate of the time left. The rate is a moving average over the last
// NumberOfValuesToMeasureOn − 2 samples, so it follows changes within seconds without
// jumping with every tick.
class TTransferSpeed {
public:
    // Milliseconds on a clock that only moves forward.
    using Clock = std::function<qint64()>;

    explicit TTransferSpeed(int numberOfValuesToMeasureOn, Clock clock = {});

    // Adds a sample of the byte count taken now and recomputes RateText.
    void Update(qint64 currentTransferCount);

    // Kilobytes per second with one decimal in the user's locale ("12.5"), or "N/A"
    // before two samples exist or when no time has passed between them.
    const QString& RateText() const { return rateText_; }

    // hh:mm:ss until bytesLeft have arrived at the current rate; "N/A" when that cannot
    // be told (fewer than two samples, nothing left, or no progress).
    QString TimeLeft(qint64 bytesLeft) const;

    static const QString kNotAvailable;

private:
    struct TByteCount {
        qint64 count;
        qint64 takenMs;
    };

    std::deque<TByteCount> samples_; // oldest first
    int numberOfValuesToMeasureOn_;
    Clock clock_;
    QString rateText_;
};

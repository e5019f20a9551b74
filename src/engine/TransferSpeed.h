#pragma once

#include <QString>

#include <deque>
#include <functional>

// One sample: the byte count fed in and when it was taken.
struct TByteCount {
    qint64 Count = 0;
    qint64 TakenMs = 0; // milliseconds on the meter's clock
};

// Turns a growing byte count, fed every 100 ms or so, into a rate (a moving average over
// the recent samples) and an estimate of the time left.
class TTransferSpeed {
public:
    using Clock = std::function<qint64()>; // milliseconds, steady

    explicit TTransferSpeed(int NumberOfValuesToMeasureOn, Clock clock = {});

    void Update(qint64 CurrentTransferCount);
    // HH:MM:SS, or "N/A" while the speed is unknown or nothing is left.
    QString TimeLeft(qint64 BytesLeft) const;
    // Kilobytes per second with one decimal, or "N/A".
    const QString& RateText() const { return RateText_; }

private:
    std::deque<TByteCount> Samples;
    int NumberOfValuesToMeasureOn;
    QString RateText_ = "N/A";
    Clock clock_;
};

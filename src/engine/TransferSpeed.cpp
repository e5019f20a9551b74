#include "engine/TransferSpeed.h"

#include "platform/ErrorReport.h"

#include <QElapsedTimer>
#include <QLocale>

#include <cmath>

const QString TTransferSpeed::kNotAvailable = QStringLiteral("N/A");

namespace {

// A monotonic clock: a change of the system time or midnight does not disturb the rate.
qint64 MonotonicMs() {
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return timer.elapsed();
}

// Hours, minutes and seconds, each two digits at least: 3725 -> "01:02:05".
QString HoursMinutesSeconds(qint64 seconds) {
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TTransferSpeed::TTransferSpeed(int numberOfValuesToMeasureOn, Clock clock)
    : numberOfValuesToMeasureOn_(numberOfValuesToMeasureOn),
      clock_(clock ? std::move(clock) : Clock(&MonotonicMs)),
      rateText_(kNotAvailable) {}

void TTransferSpeed::Update(qint64 currentTransferCount) {
    try {
        const auto kept = static_cast<size_t>(qMax(0, numberOfValuesToMeasureOn_ - 2));
        if (!samples_.empty() && samples_.size() >= kept) samples_.pop_front();
        samples_.push_back({currentTransferCount, clock_()});
        const qint64 ms = samples_.back().takenMs - samples_.front().takenMs;
        if (samples_.size() < 2 || ms <= 0) {
            rateText_ = kNotAvailable;
            return;
        }
        const double bytes = static_cast<double>(samples_.back().count - samples_.front().count);
        QLocale locale; // the user's decimal separator, no thousands grouping
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        rateText_ = locale.toString(bytes / static_cast<double>(ms) * 1000.0 / 1024.0, 'f', 1);
    } catch (...) {
        ReportCurrentException("procedure TTransferSpeed.Update(CurrentTransferCount : Integer)");
    }
}

QString TTransferSpeed::TimeLeft(qint64 bytesLeft) const {
    try {
        if (samples_.size() < 2 || bytesLeft <= 0) return kNotAvailable;
        const qint64 ms = samples_.back().takenMs - samples_.front().takenMs;
        const qint64 bytes = samples_.back().count - samples_.front().count;
        // A count that shrank (a part started over) says nothing about the time left.
        if (ms <= 0 || bytes <= 0) return kNotAvailable;
        const double speed = static_cast<double>(bytes) / (static_cast<double>(ms) / 1000.0);
        // Halves go to the even neighbour, as the default rounding mode does.
        return HoursMinutesSeconds(static_cast<qint64>(std::nearbyint(static_cast<double>(bytesLeft) / speed)));
    } catch (...) {
        ReportCurrentException("function TTransferSpeed.TimeLeft(BytesLeft : integer) : String");
        return QString();
    }
}

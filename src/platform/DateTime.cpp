#include "platform/DateTime.h"

#include <QElapsedTimer>
#include <QLocale>

#include <cmath>

namespace {

const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;

} // namespace

TDateTime ToDateTime(const QDateTime& value) {
    const QDateTime local = value.toLocalTime();
    const double days = double(kEpoch.daysTo(local.date()));
    const double fraction = double(local.time().msecsSinceStartOfDay()) / kMsPerDay;
    // Dates before the epoch keep the time as a positive fraction of a negative day count,
    // as the stored format has always done.
    return days >= 0 ? days + fraction : days - fraction;
}

TDateTime Now() { return ToDateTime(QDateTime::currentDateTime()); }

QDateTime FromDateTime(TDateTime value) {
    if (!std::isfinite(value)) return QDateTime();
    const double whole = std::trunc(value);
    const double fraction = std::fabs(value - whole);
    const QDate date = kEpoch.addDays(qint64(whole));
    const int ms = int(std::llround(fraction * kMsPerDay));
    return QDateTime(date, QTime(0, 0)).addMSecs(ms);
}

int TodayDayNumber() { return int(kEpoch.daysTo(QDate::currentDate())); }

namespace {

QString DateFormat(const QLocale& locale) {
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // two-digit years would be read back as 19xx
    if (!format.contains("yyyy")) format.replace("yy", "yyyy");
    return format;
}

QString TimeFormat(const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove('t'); // time zone names do not read back reliably
    return format.trimmed();
}

} // namespace

QString DateTimeToText(TDateTime value) {
    const QLocale locale;
    const QDateTime moment = FromDateTime(value);
    if (!moment.isValid()) return QString();
    QString text = locale.toString(moment.date(), DateFormat(locale));
    if (moment.time() != QTime(0, 0)) text += ' ' + locale.toString(moment.time(), TimeFormat(locale));
    return text;
}

bool TextToDateTime(const QString& text, TDateTime& value) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return false;
    const QLocale locale;
    // The form the program writes comes first: it is what nearly every file holds, and each
    // attempt below is a full parse (loading a long list reads two dates per record).
    if (const QDateTime own = locale.toDateTime(trimmed, DateFormat(locale) + ' ' + TimeFormat(locale));
        own.isValid()) {
        value = ToDateTime(own);
        return true;
    }
    const QLocale c = QLocale::c();
    const QString dateFormats[] = {DateFormat(locale), locale.dateFormat(QLocale::ShortFormat),
                                   "yyyy-MM-dd", "M/d/yyyy", "d.M.yyyy", "dd/MM/yyyy"};
    const QString timeFormats[] = {TimeFormat(locale), locale.timeFormat(QLocale::ShortFormat),
                                   "HH:mm:ss", "h:mm:ss AP", "H:mm"};
    for (const QString& dateFormat : dateFormats) {
        QDate date = locale.toDate(trimmed, dateFormat);
        if (!date.isValid()) date = c.toDate(trimmed, dateFormat);
        if (date.isValid()) {
            value = ToDateTime(QDateTime(date, QTime(0, 0)));
            return true;
        }
        for (const QString& timeFormat : timeFormats) {
            const QString format = dateFormat + ' ' + timeFormat;
            QDateTime moment = locale.toDateTime(trimmed, format);
            if (!moment.isValid()) moment = c.toDateTime(trimmed, format);
            if (moment.isValid()) {
                value = ToDateTime(moment);
                return true;
            }
        }
    }
    const QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODate);
    if (iso.isValid()) {
        value = ToDateTime(iso);
        return true;
    }
    return false;
}

void ReadLocalTimeZoneOnce() {
    if (qEnvironmentVariableIsSet("TZ")) return;
    qputenv("TZ", ":/etc/localtime");
}

qint64 TickCount() {
    static QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

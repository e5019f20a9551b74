#pragma once

#include <QDateTime>

// A point in time as the program stores it: days since 1899-12-30 00:00 local time,
// the fraction being the time of day.
using TDateTime = double;

TDateTime Now();
TDateTime ToDateTime(const QDateTime& value);
QDateTime FromDateTime(TDateTime value);

// Whole days since 1899-12-30 of the local date.
int TodayDayNumber();

// A moment as text in the user's regional short date and long time format (the year
// always with four digits, no time zone); the time is left out at exactly midnight.
QString DateTimeToText(TDateTime value);
// Reads such text back. Text written under another regional format is tried in the
// common forms too; gives false when nothing fits.
bool TextToDateTime(const QString& text, TDateTime& value);

// Milliseconds on a steady clock, for measuring how long the network was silent.
qint64 TickCount();

// Call first thing in main. Without TZ, the C library looks at /etc/localtime again at
// every local-time conversion (several per record of the download list); naming that file
// in TZ makes it read the zone once. A TZ the user set is kept.
void ReadLocalTimeZoneOnce();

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

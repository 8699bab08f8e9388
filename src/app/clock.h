#pragma once
// The program's one clock: windows and routines ask it for "now" so that
// tests can set the time.

#include <QDateTime>

namespace Clock {
QDateTime now();
void setNow(const QDateTime& fixed);  // tests: a fixed local time
void useSystemTime();

// The click's date-time text: day without padding, Spanish three-letter month,
// four-digit year, 24-hour time with seconds, single blanks ("5 ene 2027 09:05:33").
QString clickText(const QDateTime& moment);
// Today's day as YYYYMMDD.
QString dayText(const QDateTime& moment);
}  // namespace Clock

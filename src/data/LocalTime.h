#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

// Local date-times read by the thousand (every date column of every fetched row).
// Building them the obvious way asks the C library to convert local time, which
// checks the system's time-zone file on every call: one system call per value.
namespace LocalTime {

// The same QDateTime as QDateTime(date, time) gives, built from the UTC instant
// with the day's offset from UTC (found once per day). Values of a day on which
// the clock changes take the obvious path, so skipped and repeated hours
// resolve exactly as before.
QDateTime fromWallClock(const QDate &date, const QTime &time);

// Lets the C library keep the time zone it has read instead of checking the
// zone file at every conversion (glibc does so while TZ is unset). Same zone,
// same rules; a change of the system's zone is seen at the next start.
// Call once, early, before other threads run.
void keepZoneLoaded();

} // namespace LocalTime

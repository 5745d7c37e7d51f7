#include "LocalTime.h"

#include <cstdlib>
#if defined(__GLIBC__)
#include <unistd.h>
#endif

namespace LocalTime {

namespace {

constexpr qint64 MsPerDay = 86400000;
// Farther than any daylight-saving shift (at most two hours anywhere).
constexpr qint64 TransitionMargin = 3 * 3600 * 1000;

// The wall-clock time as if it were UTC, in milliseconds since the epoch.
qint64 wallMs(const QDate &date, const QTime &time)
{
    return (date.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * MsPerDay + time.msecsSinceStartOfDay();
}

bool showsWallClock(const QDateTime &dt, const QDate &date, const QTime &time)
{
    return dt.date() == date && dt.time() == time;
}

} // namespace

QDateTime fromWallClock(const QDate &date, const QTime &time)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime(date, time);
    // Values of one fetch are mostly in one offset: start from the last one found.
    static thread_local qint64 lastOffsetMs = 0;
    const qint64 wall = wallMs(date, time);
    QDateTime dt = QDateTime::fromMSecsSinceEpoch(wall - lastOffsetMs, Qt::LocalTime);
    if (!showsWallClock(dt, date, time)) {
        dt = QDateTime::fromMSecsSinceEpoch(wall - qint64(dt.offsetFromUtc()) * 1000, Qt::LocalTime);
        if (!showsWallClock(dt, date, time))
            return QDateTime(date, time);   // a time the clock skipped
    }
    const qint64 offsetMs = qint64(dt.offsetFromUtc()) * 1000;
    const qint64 utc = wall - offsetMs;
    // Near a change the same wall-clock time may exist twice: the obvious path decides.
    if (QDateTime::fromMSecsSinceEpoch(utc - TransitionMargin, Qt::LocalTime).offsetFromUtc() != dt.offsetFromUtc()
        || QDateTime::fromMSecsSinceEpoch(utc + TransitionMargin, Qt::LocalTime).offsetFromUtc() != dt.offsetFromUtc())
        return QDateTime(date, time);
    lastOffsetMs = offsetMs;
    return dt;
}

void keepZoneLoaded()
{
#if defined(__GLIBC__)
    // An unset TZ makes glibc stat /etc/localtime at every conversion; this value
    // names the same file (and Qt's own zone lookup reads it as the default).
    const char *tz = std::getenv("TZ");
    if (!tz && ::access("/etc/localtime", R_OK) == 0)
        setenv("TZ", ":/etc/localtime", 0);
#endif
}

} // namespace LocalTime

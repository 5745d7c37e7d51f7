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

// The local date-time of a UTC instant, and its offset from UTC. The offset is
// taken from the wall-clock fields: asking QDateTime for it converts back
// through the C library.
QDateTime localAt(qint64 utc, qint64 &offsetMs)
{
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(utc, Qt::LocalTime);
    offsetMs = wallMs(dt.date(), dt.time()) - utc;
    return dt;
}

} // namespace

QDateTime fromWallClock(const QDate &date, const QTime &time)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime(date, time);
    // Values of one fetch are mostly in one offset: start from the last one found.
    static thread_local qint64 lastOffsetMs = 0;
    const qint64 wall = wallMs(date, time);
    qint64 offset = 0;
    QDateTime dt = localAt(wall - lastOffsetMs, offset);
    if (offset != lastOffsetMs) {
        dt = localAt(wall - offset, offset);
        if (wallMs(dt.date(), dt.time()) != wall)
            return QDateTime(date, time);   // a time the clock skipped
    }
    const qint64 utc = wall - offset;
    // Near a change the same wall-clock time may exist twice: the obvious path decides.
    qint64 before = 0;
    qint64 after = 0;
    localAt(utc - TransitionMargin, before);
    localAt(utc + TransitionMargin, after);
    if (before != offset || after != offset)
        return QDateTime(date, time);
    lastOffsetMs = offset;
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

#include "LocalTime.h"

#include <QHash>

#include <array>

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

struct DayOffset {
    qint64 offsetMs = 0;
    bool steady = false;   // one offset for the whole day and hours around it
};

// A local day's offset from UTC, found once per day: when the offset is the same
// hours before the day starts, at its middle and hours after it ends, every
// wall-clock time of that day is one instant, wall-clock minus that offset.
DayOffset offsetOfDay(const QDate &date)
{
    static thread_local QHash<qint64, DayOffset> days;
    const qint64 key = date.toJulianDay();
    const auto found = days.constFind(key);
    if (found != days.constEnd())
        return *found;
    if (days.size() > 50000)
        days.clear();
    const qint64 start = wallMs(date, QTime(0, 0));
    qint64 guess = 0;
    localAt(start, guess);
    qint64 before = 0;
    qint64 middle = 0;
    qint64 after = 0;
    localAt(start - guess - TransitionMargin, before);
    localAt(start + MsPerDay / 2 - guess, middle);
    localAt(start + MsPerDay - guess + TransitionMargin, after);
    DayOffset day;
    day.offsetMs = middle;
    day.steady = before == middle && after == middle;
    days.insert(key, day);
    return day;
}

} // namespace

QDateTime fromWallClock(const QDate &date, const QTime &time)
{
    if (!date.isValid() || !time.isValid())
        return QDateTime(date, time);
    // Lists repeat their dates (a polyclinic list has a handful of days): a
    // value built once is copied, not converted through the C library again.
    struct Recent {
        qint64 wall = 0;
        QDateTime value;
    };
    static thread_local std::array<Recent, 256> recent;
    const qint64 wall = wallMs(date, time);
    Recent &slot = recent[size_t((wall / 1000) ^ (wall >> 24)) & (recent.size() - 1)];
    if (slot.value.isValid() && slot.wall == wall)
        return slot.value;
    const DayOffset day = offsetOfDay(date);
    // The clock changes that day: the obvious path decides.
    const QDateTime value = day.steady ? QDateTime::fromMSecsSinceEpoch(wall - day.offsetMs, Qt::LocalTime) : QDateTime(date, time);
    slot.wall = wall;
    slot.value = value;
    return value;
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

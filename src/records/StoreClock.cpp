/*
 * Keeps, for each connection, the difference between the server's clock and the workstation's, and
 * derives the store's current time and date from it. makeStoreClockReading builds a one-row
 * statement, or none on SQLite. takeStoreClock turns that statement's answer into a millisecond
 * skew stored as a property of the connection. storeNow and storeToday add that skew to the
 * workstation clock on every call, so until a reading succeeds the skew reads as 0 and the store
 * clock is the workstation's own. The workstation clock is a replaceable function held in a
 * function-local static.
 */
#include "StoreClock.h"

#include "data/Connection.h"
#include "data/Dataset.h"
#include "data/ParamTypes.h"
#include "data/SqlDialect.h"

#include <cstdlib>

namespace {

// Kept on the connection, so that every window working on it reads the same clock.
constexpr char SkewProperty[] = "kelvraStoreClockSkewMs";

// Built on first use. Replacing it through setWorkstationClock changes what every later
// workstationNow call returns, for all connections at once.
std::function<QDateTime()> &workstationClock()
{
    static std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    return clock;
}

// Takes a native QDateTime as is. Text is tried as ISO with milliseconds, then as "yyyy-MM-dd
// HH:mm:ss", then through parseDayMonthYear. If none of them reads it, the result is an invalid
// QDateTime.
QDateTime asDateTime(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString();
    // 23 characters is the length of a date-time with three millisecond digits, so longer
    // fractions or trailing text are cut off before the ISO parse.
    QDateTime read = QDateTime::fromString(text.left(23), Qt::ISODateWithMs);
    if (!read.isValid())
        read = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!read.isValid())
        read = parseDayMonthYear(text);
    return read;
}

} // namespace

Dataset *makeStoreClockReading(Connection &connection, QObject *parent)
{
    // Callers must accept nullptr here; without a reading the skew stays 0 and the store clock is
    // the workstation's.
    if (connection.dialect().engine() == SqlDialect::Engine::Sqlite)
        return nullptr;
    auto *reading = new Dataset(QStringLiteral("qryStoreClock"), &connection, parent);
    // GETDATE() is the server's own local time on each engine (PostgreSQL's in the workstation's zone).
    reading->setSql(QStringLiteral(R"sql(SELECT GETDATE() AS StoreNow)sql"));
    return reading;
}

void takeStoreClock(Connection &connection, const Dataset &reading)
{
    // The reading must already be open on its row; the field name matches the StoreNow alias in
    // the statement.
    const QDateTime server = asDateTime(reading.field(QStringLiteral("StoreNow")));
    if (!server.isValid())
        return;   // an unreadable answer leaves the workstation's clock, as before
    // Positive when the server is ahead. For example, a workstation at 10:00:00 and a server at
    // 10:07:30 give 450000. A later call overwrites the stored value.
    connection.setProperty(SkewProperty, workstationNow().msecsTo(server));
}

qint64 storeClockSkewMs(const Connection &connection)
{
    // A connection with no stored value yields an invalid QVariant, whose toLongLong is 0.
    return connection.property(SkewProperty).toLongLong();
}

QDateTime storeNow(const Connection &connection)
{
    // Computed afresh on each call, so the result advances with the workstation clock while the
    // stored offset stays fixed.
    return workstationNow().addMSecs(storeClockSkewMs(connection));
}

QDate storeToday(const Connection &connection)
{
    return storeNow(connection).date();
}

QString clockSkewNotice(qint64 skewMs)
{
    // The limit is inclusive: a skew of exactly 300000 ms, in either direction, gives no notice.
    if (std::llabs(skewMs) <= ClockSkewNoticeMs)
        return {};
    // To the nearest minute: the server answered a moment before it was compared.
    const qint64 minutes = (std::llabs(skewMs) + 30000) / 60000;
    // Worked through: a skew of 3690000 ms gives (3690000 + 30000) / 60000 = 62 minutes, hence 0
    // days, 1 hour and 2 minutes, shown as "1 ч 2 мин".
    const qint64 days = minutes / (24 * 60);
    const qint64 hours = minutes / 60 % 24;
    QStringList parts;
    if (days > 0)
        parts << QStringLiteral("%1 дн.").arg(days);
    if (hours > 0)
        parts << QStringLiteral("%1 ч").arg(hours);
    if (minutes % 60 > 0)
        parts << QStringLiteral("%1 мин").arg(minutes % 60);
    return QStringLiteral("Часы этого компьютера %1 от часов сервера на %2. Даты документов и месяцы списков "
                          "берутся по часам сервера. Попросите администратора настроить время на этом компьютере.")
        .arg(skewMs > 0 ? QStringLiteral("отстают") : QStringLiteral("спешат"), parts.join(u' '));
}

void setWorkstationClock(std::function<QDateTime()> clock)
{
    // An empty function puts the real clock back, so workstationNow never calls an empty
    // std::function.
    workstationClock() = clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); };
}

QDateTime workstationNow()
{
    return workstationClock()();
}

/*
 * Asks each PostgreSQL server in the settings, one at a time, for its role, its WAL position and
 * its schema version, then judges whether the group is consistent. askServer opens a session to a
 * single address and fills a ServerState through readRole and SchemaVersion::read. It records any
 * failure in the state instead of throwing, then removes its connection. runReplicaCheck collects
 * states for the Server= addresses and ReadServer, counts the primaries that answered and the
 * distinct schema versions, and prints one line per server, using lagText for standbys.
 * walPosition turns PostgreSQL's "high/low" hexadecimal LSN into one 64-bit number, so that
 * positions can be subtracted.
 */
#include "ReplicaCheck.h"

#include "data/DbError.h"
#include "data/SchemaVersion.h"
#include "data/ServerSession.h"

#include <QSqlError>
#include <QSqlQuery>

#include <optional>

namespace {

// What one server said about itself.
struct ServerState {
    ConnectionSettings::ServerAddress address;
    QString failure;           // why it did not answer; empty when it did
    bool standby = false;
    QString walPosition;       // the primary's current position, a standby's replayed one
    QVariant replayAgeSeconds; // a standby's time since its last replayed transaction (null: none yet)
    // Stays 0 when the server did not answer; such states are left out of the version comparison.
    int schemaVersion = 0;
};

QString addressText(const ConnectionSettings::ServerAddress &address)
{
    // An IPv6 host is bracketed so that the port's colon is unambiguous: host "::1" with port 5432
    // gives "[::1]:5432".
    return address.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(address.host).arg(address.port)
                                                   : QStringLiteral("%1:%2").arg(address.host).arg(address.port);
}

void readRole(QSqlDatabase db, ServerState &state)
{
    QSqlQuery q(db);
    // One round trip gives the role, the position and the replay age. The third column is NULL on
    // a primary, because the CASE has no ELSE. It is also NULL on a standby with no replayed
    // transaction, because the timestamp is then NULL.
    if (!q.exec(QStringLiteral(R"(SELECT pg_is_in_recovery(),
       CASE WHEN pg_is_in_recovery() THEN pg_last_wal_replay_lsn() ELSE pg_current_wal_lsn() END::text,
       CASE WHEN pg_is_in_recovery() THEN EXTRACT(EPOCH FROM now() - pg_last_xact_replay_timestamp()) END)"))
        || !q.next())
        throw DbError(q.lastError().text());
    state.standby = q.value(0).toBool();
    state.walPosition = q.value(1).toString();
    state.replayAgeSeconds = q.value(2);
}

ServerState askServer(const ConnectionSettings &settings, const ConnectionSettings::ServerAddress &address)
{
    ServerState state;
    state.address = address;
    // Each address gets its own connection name, so several servers never share one registration.
    const QString name = QStringLiteral("replica-check-%1").arg(addressText(address));
    try {
        // The one server alone, as any session would reach it: no read-write demand.
        QSqlDatabase db = openServerSession(settings.withServer(address), QStringLiteral("Kelvra"), name);
        // The inner try catches failures after connecting, so the opened session is still closed.
        // The outer catch covers a failed connection. removeDatabase below is therefore reached in
        // both cases.
        try {
            readRole(db, state);
            state.schemaVersion = SchemaVersion::read(db, SqlDialect::Engine::PostgreSql, QStringLiteral("kelvra"));
        } catch (const DbError &e) {
            state.failure = e.message();
        }
        db.close();
    } catch (const DbError &e) {
        state.failure = e.message();
    }
    QSqlDatabase::removeDatabase(name);
    return state;
}

// The byte lag is given only when both positions parse. It is clamped at 0 when the standby
// reports a position past the primary's, which can happen because the servers are asked at
// different moments. Example: primary "0/3000000" and replayed "0/2FFF000" give 4096 bytes.
QString lagText(const ServerState &standby, const std::optional<quint64> &primaryPosition)
{
    QStringList parts;
    const auto replayed = walPosition(standby.walPosition);
    if (primaryPosition && replayed)
        parts << QStringLiteral("отставание %1 байт WAL от основного").arg(*primaryPosition > *replayed ? *primaryPosition - *replayed : 0);
    else
        parts << QStringLiteral("отставание в байтах WAL неизвестно (основной не ответил)");
    // Grows while the primary writes nothing too: a hint, not the lag itself.
    if (standby.replayAgeSeconds.isNull())
        parts << QStringLiteral("транзакций ещё не воспроизводил");
    else
        parts << QStringLiteral("последняя транзакция воспроизведена %1 с назад").arg(standby.replayAgeSeconds.toDouble(), 0, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

} // namespace

std::optional<quint64> walPosition(const QString &lsn)
{
    // Exactly one slash is required; an empty or malformed string gives nullopt. Example:
    // "16/B374D848" gives 0x16 << 32 plus 0xB374D848, which is 97500059720.
    const QStringList halves = lsn.split(QLatin1Char('/'));
    if (halves.size() != 2)
        return std::nullopt;
    bool high = false;
    bool low = false;
    const quint64 value = (halves[0].toULongLong(&high, 16) << 32) + halves[1].toULongLong(&low, 16);
    if (!high || !low)
        return std::nullopt;
    return value;
}

int runReplicaCheck(const ConnectionSettings &signedIn, QTextStream &out)
{
    if (signedIn.driver != ConnectionSettings::Driver::PostgreSql)
        throw DbError(QStringLiteral("Команда replica-check проверяет серверы PostgreSQL, а в настройках другое хранилище."));
    QList<ConnectionSettings::ServerAddress> addresses = signedIn.servers;
    // The replica the lists are read from is one of the family too.
    if (signedIn.readServer && !addresses.contains(*signedIn.readServer))
        addresses << *signedIn.readServer;
    QList<ServerState> states;
    for (const ConnectionSettings::ServerAddress &address : std::as_const(addresses))
        states << askServer(signedIn, address);

    std::optional<quint64> primaryPosition;
    int primaries = 0;
    QList<int> versions;
    for (const ServerState &s : std::as_const(states)) {
        if (!s.failure.isEmpty())
            continue;
        if (!s.standby) {
            ++primaries;
            // Keeps the last primary's position. It is used only when exactly one primary answered
            // (see below), so the choice among several never matters.
            primaryPosition = walPosition(s.walPosition);
        }
        // Only answering servers count toward the distinct versions. A single failed server
        // therefore never causes a version mismatch by itself.
        if (!versions.contains(s.schemaVersion))
            versions << s.schemaVersion;
    }
    for (const ServerState &s : std::as_const(states)) {
        if (!s.failure.isEmpty()) {
            out << addressText(s.address) << "  не отвечает: " << s.failure << "\n";
            continue;
        }
        out << addressText(s.address) << "  " << (s.standby ? QStringLiteral("резервный") : QStringLiteral("основной"));
        if (s.standby)
            out << "  " << lagText(s, primaries == 1 ? primaryPosition : std::nullopt);
        out << "  версия схемы " << s.schemaVersion;
        // Marks the server that the settings' ReadServer= names.
        if (signedIn.readServer && s.address == *signedIn.readServer)
            out << "  (ReadServer=)";
        out << "\n";
    }
    bool fine = true;
    if (primaries == 0) {
        out << "Ни один основной сервер не ответил.\n";
        fine = false;
    } else if (primaries > 1) {
        // Two servers taking writes: each has pages the other lacks.
        out << "Основными отвечают несколько серверов: записи расходятся, оставьте основным один.\n";
        fine = false;
    }
    if (versions.size() > 1) {
        out << "Версии схемы на серверах различаются.\n";
        fine = false;
    }
    // 0 only when exactly one primary answered and every answering server reported the same schema
    // version.
    return fine ? 0 : 1;
}

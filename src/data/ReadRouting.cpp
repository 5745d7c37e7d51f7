#include "ReadRouting.h"

#include "Connection.h"
#include "DbError.h"
#include "EventLog.h"
#include "PostgresDriver.h"

#include <QSqlDriver>
#include <QSqlQuery>

#include <libpq-fe.h>

#include <algorithm>

namespace {

// The insert position, not the flushed one: a commit the read saw may not be flushed yet.
const QString kPositionStatement = QStringLiteral("SELECT pg_current_wal_insert_lsn()::text");

QString withoutTrailingSemicolons(QString text)
{
    text = text.trimmed();
    while (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text;
}

} // namespace

ReadRouting::ReadRouting(Connection &primary, QObject *parent) : QObject(parent), m_primary(primary)
{
    setObjectName(QStringLiteral("readRouting"));
}

ReadRouting::~ReadRouting() = default;

void ReadRouting::configure(const ConnectionSettings &settings)
{
    delete m_replica;
    m_replica = nullptr;
    m_position = 0;
    m_writesSeen = m_primary.writes();
    m_down = false;
    m_counts = {};
    if (settings.driver != ConnectionSettings::Driver::PostgreSql || !settings.readServer)
        return;
    ConnectionSettings near = settings.withServer(*settings.readServer);
    near.readServer.reset();
    // A replica takes no writes: any server answering there will do.
    near.writableServerOnly = false;
    m_replica = new Connection(QStringLiteral("conADORead"), m_primary.catalogue(), this);
    m_replica->configure(near);
}

quint64 ReadRouting::parsePosition(const QString &text)
{
    // "16/B374D848": the high and low 32 bits in hex.
    bool high = false, low = false;
    const quint64 position = (text.section(QLatin1Char('/'), 0, 0).toULongLong(&high, 16) << 32)
                             | text.section(QLatin1Char('/'), 1, 1).toULongLong(&low, 16);
    return high && low ? position : 0;
}

QString ReadRouting::positionText(quint64 position)
{
    return QStringLiteral("%1/%2").arg(position >> 32, 0, 16).arg(position & 0xFFFFFFFFu, 0, 16).toUpper();
}

ReadRouting::Target ReadRouting::choose() const
{
    if (!m_replica)
        return Target::Primary;
    if (m_down && !m_downSince.hasExpired(qint64(RetrySeconds) * 1000))
        return Target::Primary;
    // A write of the clerk's since the position was taken: the replica may not have it.
    if (m_primary.writes() != m_writesSeen)
        return Target::Primary;
    return Target::Replica;
}

bool ReadRouting::openReplica()
{
    try {
        if (!m_replica->isConnected())
            m_replica->connect();
        // Opens a session found lost again.
        m_replica->database();
        return true;
    } catch (const DbError &e) {
        if (!m_down)
            EventLog::write(QStringLiteral("Сервер чтения %1 не отвечает, списки и страницы читаются с основного сервера: %2")
                                .arg(m_replica->settings().server, e.message()));
        m_down = true;
        m_downSince.start();
        return false;
    }
}

void ReadRouting::replicaFailed(const QSqlError &error)
{
    // A refused statement (a conflict with the replay) keeps the session; a lost one is opened again later.
    if (!m_replica->lostAfterFailure(error))
        return;
    if (!m_down)
        EventLog::write(QStringLiteral("Сервер чтения %1 не отвечает, списки и страницы читаются с основного сервера: %2")
                            .arg(m_replica->settings().server, m_replica->withoutPassword(error.text())));
    m_down = true;
    m_downSince.start();
}

QString ReadRouting::waitStatement() const
{
    if (m_position == 0)
        return {};
    // Waits on the replica, in the read's round trip, until it has replayed as
    // far as the primary was when last read; a replica promoted meanwhile is the primary.
    return QStringLiteral("DO $kr$DECLARE until timestamptz := clock_timestamp() + interval '%1 milliseconds'; BEGIN "
                          "LOOP "
                          "IF NOT pg_is_in_recovery() OR pg_last_wal_replay_lsn() >= '%2'::pg_lsn THEN RETURN; END IF; "
                          "IF clock_timestamp() > until THEN RAISE EXCEPTION 'replica behind' USING ERRCODE = '%3'; END IF; "
                          "PERFORM pg_sleep(0.001); "
                          "END LOOP; END$kr$")
        .arg(ReplayWaitMs)
        .arg(positionText(m_position), QLatin1String(BehindCode));
}

bool ReadRouting::primaryInTransaction()
{
    if (m_primary.beginPending())
        return true;
    QSqlDatabase db;
    try {
        db = m_primary.databaseFor(nullptr);
    } catch (const DbError &) {
        return false;   // no session there: nothing begun either
    }
    const auto *driver = qobject_cast<const PostgresDriver *>(db.driver());
    return !driver || !driver->connection() || PQtransactionStatus(driver->connection()) != PQTRANS_IDLE;
}

QString ReadRouting::positionStatement()
{
    // A standby answering for the primary has no write position to give, and no write to wait for.
    if (!m_replica || m_primary.isReadOnly() || primaryInTransaction())
        return {};
    m_writesPending = m_primary.writes();
    return kPositionStatement;
}

void ReadRouting::takePosition(QSqlQuery &query)
{
    if (!query.next())
        return;
    if (const quint64 position = parsePosition(query.value(0).toString())) {
        m_position = std::max(m_position, position);
        m_writesSeen = m_writesPending;
    }
}

bool ReadRouting::read(const QString &translated, const BoundStatement::Values &values,
                       const std::function<void(QSqlQuery &)> &take, QSqlError *error)
{
    // Inside a transaction the primary answers: what it reads may be written back.
    if (choose() == Target::Replica && !primaryInTransaction() && openReplica()) {
        QSqlQuery query(m_replica->database());
        query.setForwardOnly(true);
        if (BoundStatement::exec(query, m_replica->dialect(), translated, values, waitStatement())) {
            ++m_counts.replica;
            if (m_down)
                EventLog::write(QStringLiteral("Сервер чтения %1 снова отвечает.").arg(m_replica->settings().server));
            m_down = false;
            take(query);
            return true;
        }
        const QSqlError failure = query.lastError();
        if (failure.nativeErrorCode() != QLatin1String(BehindCode))
            replicaFailed(failure);
        ++m_counts.fellBack;
    }
    return readPrimary(translated, values, take, error);
}

bool ReadRouting::readPrimary(const QString &translated, const BoundStatement::Values &values,
                              const std::function<void(QSqlQuery &)> &take, QSqlError *error)
{
    ++m_counts.primary;
    QString begin;
    QSqlDatabase db = m_primary.databaseFor(&begin);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const QString position = begin.isEmpty() && m_replica ? positionStatement() : QString();
    if (position.isEmpty() || !db.driver()) {
        if (!BoundStatement::exec(query, m_primary.dialect(), translated, values, begin)) {
            *error = query.lastError();
            return false;
        }
        take(query);
        return true;
    }
    // The position goes after the read, in its round trip: whatever the read saw is before it.
    const QString text = withoutTrailingSemicolons(BoundStatement::inlined(*db.driver(), translated, values));
    if (!query.exec(text + QStringLiteral(";\n") + position)) {
        *error = query.lastError();
        return false;
    }
    take(query);
    if (query.nextResult())
        takePosition(query);
    return true;
}

bool ReadRouting::readBytes(const QString &numbered, const QVariantList &values, QVariant *bytes)
{
    if (choose() != Target::Replica || !openReplica())
        return false;
    const QSqlDatabase db = m_replica->database();
    const auto *driver = qobject_cast<const PostgresDriver *>(db.driver());
    if (!driver)
        return false;
    QSqlError error;
    QVariant found;
    if (!driver->readBytes(numbered, values, &found, &error)) {
        replicaFailed(error);
        ++m_counts.fellBack;
        return false;
    }
    // Pictures are never changed in place: one the replica has is the one the primary has.
    if (found.isNull()) {
        ++m_counts.fellBack;
        return false;
    }
    ++m_counts.replica;
    *bytes = found;
    return true;
}

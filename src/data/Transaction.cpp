#include "Transaction.h"

#include "Connection.h"
#include "DbError.h"
#include "EngineError.h"
#include "EventLog.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

Transaction::Transaction(Connection &connection) : m_connection(connection)
{
    if (m_connection.canDeferBegin()) {
        // Sent with the first statement: one round trip less on a slow link.
        m_connection.deferBegin();
        m_plainSql = true;
        m_open = true;
        return;
    }
    QSqlDatabase db = m_connection.database();
    QSqlQuery q(db);
    bool begun = false;
    switch (m_connection.settings().driver) {
    case ConnectionSettings::Driver::Sqlite:
        // A store file replaced under the program takes no more writes.
        m_connection.checkStoreFiles();
        begun = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        m_plainSql = true;
        break;
    case ConnectionSettings::Driver::SqlServer:
        // Wait for other writers as long as the program waits for a connection, not for ever.
        q.exec(QStringLiteral("SET LOCK_TIMEOUT %1").arg(Connection::TimeoutSeconds * 1000));
        begun = db.transaction();
        break;
    default:
        begun = db.transaction();
        break;
    }
    if (!begun) {
        const QSqlError error = m_plainSql ? q.lastError() : db.lastError();
        throw DbError(QStringLiteral("Не удалось начать транзакцию: %1")
                          .arg(m_connection.withoutPassword(EngineError::describe(error, Connection::engineOf(m_connection.settings())))),
                      error.nativeErrorCode());
    }
    m_open = true;
}

Transaction::~Transaction()
{
    // Runs while an error unwinds: whatever the rollback meets is logged, never thrown.
    try {
        rollback();
    } catch (const std::exception &e) {
        EventLog::write(QStringLiteral("Откат транзакции не выполнен (%1): %2").arg(m_connection.storeName(), QString::fromUtf8(e.what())));
    } catch (...) {
        EventLog::write(QStringLiteral("Откат транзакции не выполнен (%1).").arg(m_connection.storeName()));
    }
}

void Transaction::commit()
{
    if (!m_open)
        return;
    if (m_connection.beginPending()) {
        // No statement ran: nothing was begun.
        m_connection.dropPendingBegin();
        m_open = false;
        return;
    }
    QSqlDatabase db = m_connection.database();
    QSqlQuery q(db);
    m_connection.noteWrite();
    const bool done = m_plainSql ? q.exec(QStringLiteral("COMMIT")) : db.commit();
    if (!done) {
        const QSqlError error = m_plainSql ? q.lastError() : db.lastError();
        rollback();
        throw DbError(QStringLiteral("Не удалось сохранить изменения: %1")
                          .arg(m_connection.withoutPassword(EngineError::describe(error, Connection::engineOf(m_connection.settings())))),
                      error.nativeErrorCode());
    }
    m_open = false;
}

void Transaction::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_connection.beginPending()) {
        m_connection.dropPendingBegin();
        return;
    }
    if (!m_connection.isConnected())
        return;
    // A session the server lost has no transaction left to roll back; opening
    // it again here would only wait for the server and fail.
    if (m_connection.lostAfterFailure()) {
        EventLog::write(QStringLiteral("Связь с сервером потеряна (%1): откатывать нечего, транзакция прервана сервером.")
                            .arg(m_connection.storeName()));
        return;
    }
    QSqlDatabase db = m_connection.database();
    if (m_plainSql)
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    else
        db.rollback();
}

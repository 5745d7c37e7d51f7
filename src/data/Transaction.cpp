#include "Transaction.h"

#include "Connection.h"
#include "DbError.h"

#include <QSqlDatabase>
#include <QSqlError>

Transaction::Transaction(Connection &connection) : m_connection(connection)
{
    QSqlDatabase db = m_connection.database();
    if (!db.transaction())
        throw DbError(QStringLiteral("Не удалось начать транзакцию: %1").arg(db.lastError().text()));
    m_open = true;
}

Transaction::~Transaction()
{
    rollback();
}

void Transaction::commit()
{
    if (!m_open)
        return;
    QSqlDatabase db = m_connection.database();
    if (!db.commit()) {
        const QString why = db.lastError().text();
        rollback();
        throw DbError(QStringLiteral("Не удалось сохранить изменения: %1").arg(why));
    }
    m_open = false;
}

void Transaction::rollback()
{
    if (!m_open)
        return;
    m_open = false;
    if (m_connection.isConnected())
        m_connection.database().rollback();
}

#include "AdminStore.h"

#include "data/DbError.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

AdminStatement::AdminStatement(Connection &connection, const QString &text)
    : m_dataset(QStringLiteral("admin"), &connection)
{
    m_dataset.setSql(text);
}

AdminStatement &AdminStatement::param(const ParamDecl &decl, const QVariant &value)
{
    m_dataset.declareParam(decl);
    m_dataset.setParam(decl.name, value);
    return *this;
}

int AdminStatement::execute()
{
    return m_dataset.execute();
}

QVector<QVector<QVariant>> AdminStatement::rows()
{
    m_dataset.open();
    QVector<QVector<QVariant>> result;
    for (int row = 0; row < m_dataset.recordCount(); ++row) {
        QVector<QVariant> values;
        for (int column = 0; column < m_dataset.fieldCount(); ++column)
            values << m_dataset.value(row, column);
        result << values;
    }
    m_dataset.close();
    return result;
}

QVariant AdminStatement::scalar()
{
    const auto all = rows();
    return all.isEmpty() || all.first().isEmpty() ? QVariant() : all.first().first();
}

AdminTransaction::AdminTransaction(Connection &connection) : m_connection(connection)
{
    QSqlDatabase db = m_connection.database();
    QSqlQuery q(db);
    bool begun = false;
    switch (m_connection.settings().driver) {
    case ConnectionSettings::Driver::Sqlite:
        // The write lock is taken here, waiting the store's busy timeout for
        // another writer. A deferred BEGIN would read first and then fail at
        // once on its first write when someone else wrote meanwhile.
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
        const QString why = m_plainSql ? q.lastError().text() : db.lastError().text();
        throw DbError(QStringLiteral("Не удалось начать транзакцию (база данных занята другой программой дольше %1 с?): %2")
                          .arg(Connection::TimeoutSeconds)
                          .arg(why));
    }
    m_open = true;
}

AdminTransaction::~AdminTransaction()
{
    if (!m_open)
        return;
    QSqlDatabase db = m_connection.database();
    if (m_plainSql)
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    else
        db.rollback();
}

void AdminTransaction::commit()
{
    QSqlDatabase db = m_connection.database();
    QSqlQuery q(db);
    const bool done = m_plainSql ? q.exec(QStringLiteral("COMMIT")) : db.commit();
    if (!done)
        throw DbError(QStringLiteral("Не удалось сохранить изменения: %1")
                          .arg(m_plainSql ? q.lastError().text() : db.lastError().text()));
    m_open = false;
}

ParamDecl intParam(const char *name) { return {QString::fromLatin1(name), ParamType::Int32, 0, true}; }
ParamDecl textParam(const char *name, int size) { return {QString::fromLatin1(name), ParamType::String, size, true}; }
ParamDecl dateParam(const char *name) { return {QString::fromLatin1(name), ParamType::DateTime, 0, true}; }
ParamDecl boolParam(const char *name) { return {QString::fromLatin1(name), ParamType::Boolean, 0, true}; }
ParamDecl blobParam(const char *name) { return {QString::fromLatin1(name), ParamType::LongBinary, 0, true}; }

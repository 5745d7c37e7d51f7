#include "PostgresPassword.h"

#include "DbError.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

QString postgresPasswordVerifier(const QSqlDatabase &db, const QString &login, const QString &password)
{
    // Both drivers hand out their libpq connection as a pointer in a QVariant:
    // Qt's QPSQL names its type "PGconn*", the program's driver "pg_conn*".
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    const QByteArray type = handle.isValid() ? QByteArray(handle.typeName()) : QByteArray();
    PGconn *connection = type == "PGconn*" || type == "pg_conn*" ? *static_cast<PGconn *const *>(handle.constData()) : nullptr;
    if (!connection || PQstatus(connection) != CONNECTION_OK)
        throw DbError(QStringLiteral("Нет соединения с сервером PostgreSQL: пароль не зашифрован и не передан."));
    char *verifier = PQencryptPasswordConn(connection, password.toUtf8().constData(), login.toUtf8().constData(), "scram-sha-256");
    if (!verifier)
        throw DbError(QStringLiteral("Не удалось зашифровать пароль: %1").arg(QString::fromUtf8(PQerrorMessage(connection)).trimmed()));
    const QString text = QString::fromLatin1(verifier);
    PQfreemem(verifier);
    return text;
}

#include "PostgresPassword.h"

#include "DbError.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

QString postgresPasswordVerifier(const QSqlDatabase &db, const QString &login, const QString &password)
{
    // Both drivers hand out their connection as a QVariant named "PGconn*".
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    PGconn *connection = handle.isValid() && qstrcmp(handle.typeName(), "PGconn*") == 0 ? *static_cast<PGconn *const *>(handle.constData())
                                                                                       : nullptr;
    if (!connection || PQstatus(connection) != CONNECTION_OK)
        throw DbError(QStringLiteral("Нет соединения с сервером PostgreSQL: пароль не зашифрован и не передан."));
    char *verifier = PQencryptPasswordConn(connection, password.toUtf8().constData(), login.toUtf8().constData(), "scram-sha-256");
    if (!verifier)
        throw DbError(QStringLiteral("Не удалось зашифровать пароль: %1").arg(QString::fromUtf8(PQerrorMessage(connection)).trimmed()));
    const QString text = QString::fromLatin1(verifier);
    PQfreemem(verifier);
    return text;
}

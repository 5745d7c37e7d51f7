/*
 * Opens a bare session to a database server: PostgreSQL through the program's own driver, or SQL
 * Server through ODBC, registered under the caller's connection name. openServerSession picks the
 * builder by driver and opens the session. On failure it copies out the error text and native
 * code, unregisters the name and throws DbError with the password masked. writableServerAnswers
 * reuses it with writableServerOnly set, under a fresh name per call.
 */
#include "ServerSession.h"

#include "Connection.h"
#include "DbError.h"
#include "EventLog.h"
#include "PostgresDriver.h"
#include "SqlDrivers.h"

#include <QAtomicInt>
#include <QSqlError>

namespace {

QSqlDatabase addPostgreSql(const ConnectionSettings &settings, const QString &connectionName)
{
    // The program's own driver: the session's settings travel with the sign-in.
    QSqlDatabase db = QSqlDatabase::addDatabase(new PostgresDriver, connectionName);
    // Several servers travel as libpq's host and port lists in the options.
    if (!settings.hasStandbys()) {
        // With standbys, the hosts and ports travel as lists in the connect options, so host name
        // and port stay unset; a port of zero or less falls back to PostgreSQL's default 5432.
        db.setHostName(settings.server);
        db.setPort(settings.port > 0 ? settings.port : 5432);
    }
    db.setDatabaseName(settings.database);
    db.setUserName(settings.login);
    db.setPassword(settings.password);
    db.setConnectOptions(Connection::postgresConnectOptions(settings));
    return db;
}

QSqlDatabase addSqlServer(const ConnectionSettings &settings, const QString &catalogue, const QString &connectionName)
{
    SqlDrivers::require(QStringLiteral("QODBC"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName);
    if (!settings.encrypt) {
        // Said once per connection opened: the administrator chose it, the log keeps it visible.
        EventLog::write(QStringLiteral("Внимание: подключение к SQL Server «%1» (база %2) без шифрования (Encrypt=no): "
                                       "имя пользователя, пароль и данные передаются по сети открытым текстом.")
                            .arg(settings.server, catalogue));
    }
    db.setDatabaseName(Connection::sqlServerConnectionString(settings, catalogue));
    // The one %1 fills both attributes, so the sign-in and the open connection share
    // Connection::TimeoutSeconds.
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(Connection::TimeoutSeconds));
    return db;
}

} // namespace

QSqlDatabase openServerSession(const ConnectionSettings &settings, const QString &catalogue, const QString &connectionName)
{
    QString failure;
    QString code;
    {
        // db lives only inside this block, because Qt's removeDatabase below expects no
        // QSqlDatabase handle on the name to remain; that is why the message and code are copied
        // out first.
        QSqlDatabase db = settings.driver == ConnectionSettings::Driver::PostgreSql ? addPostgreSql(settings, connectionName)
                                                                                    : addSqlServer(settings, catalogue, connectionName);
        if (db.open())
            return db;
        failure = Connection::failureText(settings, catalogue, db.lastError());
        code = db.lastError().nativeErrorCode();
        if (settings.driver == ConnectionSettings::Driver::SqlServer) {
            // A missing ODBC driver gets its own message in place of the generic failure text.
            const QString driver = settings.odbcDriver.isEmpty() ? ConnectionSettings::defaultOdbcDriver() : settings.odbcDriver;
            if (const QString missing = SqlDrivers::missingOdbcDriverText(driver, db.lastError().text()); !missing.isEmpty())
                failure = missing;
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    // Any appearance of the password in the driver's message is masked before the DbError leaves.
    if (!settings.password.isEmpty())
        failure.replace(settings.password, QStringLiteral("***"));
    throw DbError(failure, code);
}

bool writableServerAnswers(const ConnectionSettings &settings)
{
    static QAtomicInt probes;
    // The atomic counter gives each call, on any thread, its own name (kelvra-probe-0, then
    // kelvra-probe-1), so concurrent probes never share a registration.
    const QString name = QStringLiteral("kelvra-probe-%1").arg(probes.fetchAndAddRelaxed(1));
    ConnectionSettings writable = settings;
    writable.writableServerOnly = true;
    bool answers = false;
    try {
        // The returned handle is a temporary that is closed and dropped within this statement, so
        // none remains when the name is removed below; on failure openServerSession has already
        // removed it.
        openServerSession(writable, QStringLiteral("Kelvra"), name).close();
        answers = true;
    } catch (const DbError &) {
    }
    QSqlDatabase::removeDatabase(name);
    return answers;
}

#include "Connection.h"

#include "DbError.h"
#include "EmbeddedStore.h"
#include "SchemaVersion.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString quoted(QString path)
{
    return QLatin1Char('\'') + path.replace(QLatin1Char('\''), QLatin1String("''")) + QLatin1Char('\'');
}

QString odbcValue(const QString &value)
{
    // Braces protect ; and = inside ODBC connection-string values.
    QString escaped = value;
    escaped.replace(QLatin1Char('}'), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

} // namespace

Connection::Connection(const QString &name, const QString &catalogue, QObject *parent)
    : QObject(parent), m_name(name), m_catalogue(catalogue)
{
    setObjectName(name);
}

Connection::~Connection()
{
    disconnect();
}

QString Connection::connectionName() const
{
    // Unique per object: tests run several data modules in one process.
    return QStringLiteral("%1-%2").arg(m_name).arg(quintptr(this), 0, 16);
}

void Connection::configure(const ConnectionSettings &settings)
{
    disconnect();
    m_settings = settings;
    m_dialect = SqlDialect(settings.driver == ConnectionSettings::Driver::SqlServer ? SqlDialect::Engine::SqlServer
                                                                                     : SqlDialect::Engine::Sqlite);
}

bool Connection::isConnected() const
{
    return m_connected;
}

QSqlDatabase Connection::database() const
{
    if (!m_connected)
        throw DbError(QStringLiteral("Нет подключения к базе данных (%1).").arg(m_name));
    return QSqlDatabase::database(connectionName(), false);
}

void Connection::connect()
{
    if (m_connected)
        return;
    try {
        if (m_settings.driver == ConnectionSettings::Driver::SqlServer)
            openSqlServer();
        else
            openSqlite();
        m_connected = true;
    } catch (...) {
        if (QSqlDatabase::contains(connectionName())) {
            QSqlDatabase::database(connectionName(), false).close();
            QSqlDatabase::removeDatabase(connectionName());
        }
        throw;
    }
}

void Connection::disconnect()
{
    if (!QSqlDatabase::contains(connectionName())) {
        m_connected = false;
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName());
    m_connected = false;
}

void Connection::openSqlite()
{
    const QString folder = m_settings.storeFolder;
    EmbeddedStore::ensure(folder);

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
    // The main database is in memory; the catalogue files are attached under the
    // names the statements use (dbo., Quorin.), so three-part names need little rewriting.
    db.setDatabaseName(QStringLiteral(":memory:"));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(TimeoutSeconds * 1000));
    if (!db.open())
        throw DbError(QStringLiteral("Не удалось открыть базу данных: %1").arg(db.lastError().text()));

    QList<QPair<QString, QString>> files;
    if (m_catalogue.compare(QLatin1String("Production"), Qt::CaseInsensitive) == 0) {
        files << qMakePair(EmbeddedStore::productionFile(folder), QStringLiteral("dbo"));
    } else {
        files << qMakePair(EmbeddedStore::kelvraFile(folder), QStringLiteral("dbo"))
              << qMakePair(EmbeddedStore::quorinFile(folder), QStringLiteral("Quorin"));
    }
    QSqlQuery q(db);
    for (const auto &[path, schema] : files) {
        if (!q.exec(QStringLiteral("ATTACH DATABASE %1 AS %2").arg(quoted(path), schema))
            || !q.exec(QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(schema))
            || !q.exec(QStringLiteral("PRAGMA %1.journal_mode=WAL").arg(schema))) {
            const QString why = q.lastError().text();
            throw DbError(QStringLiteral("Не удалось открыть базу данных «%1»: %2").arg(path, why));
        }
    }
    q.finish();
    // A store made by an earlier version is brought up to date before anything reads it.
    if (isMainCatalogue())
        m_schemaFound = SchemaVersion::upgrade(db, SqlDialect::Engine::Sqlite,
                                               QDir::toNativeSeparators(EmbeddedStore::kelvraFile(folder)));
}

QString Connection::storeName() const
{
    if (m_settings.driver == ConnectionSettings::Driver::Sqlite)
        return QDir::toNativeSeparators(EmbeddedStore::kelvraFile(m_settings.storeFolder));
    return QStringLiteral("%1 на сервере %2").arg(m_catalogue, m_settings.server);
}

bool Connection::isMainCatalogue() const
{
    return m_catalogue.compare(QLatin1String("Kelvra"), Qt::CaseInsensitive) == 0;
}

void Connection::openSqlServer()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName());
    QString server = m_settings.server;
    QString connection;
    const QString driver = m_settings.odbcDriver.isEmpty() ? ConnectionSettings::defaultOdbcDriver() : m_settings.odbcDriver;
    if (driver.contains(QLatin1String("tds"), Qt::CaseInsensitive)) {
        connection = QStringLiteral("DRIVER=%1;SERVER=%2;PORT=%3;DATABASE=%4;UID=%5;PWD=%6;TDS_Version=7.3;ClientCharset=UTF-8;")
                         .arg(odbcValue(driver), odbcValue(server))
                         .arg(m_settings.port > 0 ? m_settings.port : 1433)
                         .arg(odbcValue(m_catalogue), odbcValue(m_settings.login), odbcValue(m_settings.password));
    } else {
        if (m_settings.port > 0)
            server += QStringLiteral(",%1").arg(m_settings.port);
        connection = QStringLiteral("DRIVER=%1;SERVER=%2;DATABASE=%3;UID=%4;PWD=%5;")
                         .arg(odbcValue(driver), odbcValue(server), odbcValue(m_catalogue),
                              odbcValue(m_settings.login), odbcValue(m_settings.password));
    }
    db.setDatabaseName(connection);
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1").arg(TimeoutSeconds));
    if (!db.open())
        throw DbError(QStringLiteral("Не удалось подключиться к серверу «%1» (база %2): %3")
                          .arg(m_settings.server, m_catalogue, db.lastError().text()));
    // An older server still works (kelvra-admin upgrade adds what it lacks); a newer one is refused.
    if (isMainCatalogue()) {
        m_schemaFound = SchemaVersion::read(db, SqlDialect::Engine::SqlServer);
        if (m_schemaFound > SchemaVersion::current())
            throw SchemaVersion::TooNewError(storeName(), m_schemaFound);
    }
}

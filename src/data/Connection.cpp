#include "Connection.h"

#include "BoundStatement.h"
#include "DbError.h"
#include "EmbeddedStore.h"
#include "EngineError.h"
#include "EventLog.h"
#include "PostgresDriver.h"
#include "SchemaVersion.h"
#include "ServerSession.h"
#include "SqlDrivers.h"
#include "StoreCheck.h"
#include "StoreIdentity.h"

#include <QDir>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>

#include <algorithm>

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

// The schema holding a catalogue in a PostgreSQL database.
QString postgresSchema(const QString &catalogue)
{
    return catalogue.toLower();
}

} // namespace

EngineError::Engine Connection::engineOf(const ConnectionSettings &settings)
{
    switch (settings.driver) {
    case ConnectionSettings::Driver::SqlServer:
        return EngineError::Engine::SqlServer;
    case ConnectionSettings::Driver::PostgreSql:
        return EngineError::Engine::PostgreSql;
    case ConnectionSettings::Driver::Sqlite:
        break;
    }
    return EngineError::Engine::Sqlite;
}

// A connection failure in words the clerk and the administrator understand,
// read from the engine's code, with the server's own text kept for the administrator.
QString Connection::failureText(const ConnectionSettings &s, const QString &catalogue, const QSqlError &error)
{
    EngineError::Place place;
    place.server = s.port > 0 ? QStringLiteral("%1:%2").arg(s.server).arg(s.port) : s.server;
    place.login = s.login;
    place.database = s.driver == ConnectionSettings::Driver::PostgreSql ? s.database : catalogue;
    place.timeoutSeconds = Connection::TimeoutSeconds;
    const EngineError::Kind kind = EngineError::classify(error, engineOf(s));
    QString why = EngineError::reason(kind, place);
    if (why.isEmpty())
        why = QStringLiteral("не удалось подключиться к серверу «%1» (база %2)").arg(place.server, catalogue);
    return EngineError::sentence(why, EngineError::engineText(error));
}

QString Connection::failureText(const ConnectionSettings &s, const QString &catalogue, const QString &serverText)
{
    // No code to read: the plain sentence, the text for the administrator.
    return failureText(s, catalogue, QSqlError(QString(), serverText, QSqlError::ConnectionError));
}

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
    SqlDialect::Engine engine = SqlDialect::Engine::Sqlite;
    if (settings.driver == ConnectionSettings::Driver::SqlServer)
        engine = SqlDialect::Engine::SqlServer;
    else if (settings.driver == ConnectionSettings::Driver::PostgreSql)
        engine = SqlDialect::Engine::PostgreSql;
    m_dialect = SqlDialect(engine, m_dialect.columns());
}

bool Connection::isConnected() const
{
    return m_connected;
}

QString Connection::withoutPassword(QString text) const
{
    if (m_settings.password.size() >= 1)
        text.replace(m_settings.password, QStringLiteral("***"));
    return text;
}

void Connection::shareSessionWith(Connection *host)
{
    if (host == m_host)
        return;
    disconnect();
    m_host = host;
}

QSqlDatabase Connection::database()
{
    QSqlDatabase db = databaseFor(nullptr);
    Connection &owner = session();
    if (owner.m_beginPending) {
        owner.m_beginPending = false;
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN")))
            throw DbError(QStringLiteral("Не удалось начать транзакцию: %1")
                              .arg(withoutPassword(EngineError::describe(begin.lastError(), engineOf(m_settings)))),
                          begin.lastError().nativeErrorCode());
    }
    return db;
}

QSqlDatabase Connection::databaseFor(QString *begin)
{
    QSqlDatabase db = openDatabase();
    Connection &owner = session();
    if (begin && owner.m_beginPending) {
        owner.m_beginPending = false;
        *begin = QStringLiteral("BEGIN");
    }
    return db;
}

bool Connection::canDeferBegin()
{
    if (m_dialect.engine() != SqlDialect::Engine::PostgreSql)
        return false;
    const QSqlDatabase db = openDatabase();
    return db.driver() && db.driver()->hasFeature(QSqlDriver::MultipleResultSets);
}

void Connection::deferBegin()
{
    session().m_beginPending = true;
}

bool Connection::beginPending() const
{
    return session().m_beginPending;
}

void Connection::dropPendingBegin()
{
    session().m_beginPending = false;
}

QSqlDatabase Connection::openDatabase()
{
    if (!m_connected)
        throw DbError(QStringLiteral("Нет подключения к базе данных (%1).").arg(m_name));
    if (m_host)
        return m_host->openDatabase();
    if (m_lost)
        reopenLost();
    return QSqlDatabase::database(connectionName(), false);
}

void Connection::reopenLost()
{
    // The server went away; this action tries it again, on whichever server of the list takes writes now.
    const QString before = m_server;
    const bool wasReadOnly = m_readOnly;
    dropDatabase();
    open();
    m_lost = false;
    announceMove(before, wasReadOnly);
}

void Connection::reopen()
{
    if (m_host) {
        m_host->reopen();
        return;
    }
    if (!m_connected)
        return connect();
    const QString before = m_server;
    const bool wasReadOnly = m_readOnly;
    m_beginPending = false;
    dropDatabase();
    try {
        open();
    } catch (...) {
        // Nothing answers now: the next action tries again, as after a lost session.
        m_lost = true;
        m_readOnly = wasReadOnly;
        throw;
    }
    m_lost = false;
    announceMove(before, wasReadOnly);
}

void Connection::announceMove(const QString &before, bool wasReadOnly)
{
    if (wasReadOnly != m_readOnly) {
        EventLog::write(m_readOnly ? QStringLiteral("Основной сервер не отвечает: работа только для чтения на %1 (%2).").arg(m_server, m_name)
                                   : QStringLiteral("Основной сервер снова отвечает: %1 (%2).").arg(m_server, m_name));
        emit readOnlyChanged(m_readOnly);
        return;
    }
    // A promoted standby now takes the writes: said once.
    if (!m_readOnly && !before.isEmpty() && !m_server.isEmpty() && m_server != before) {
        const QString text = replacedText(m_settings, m_server);
        EventLog::write(QStringLiteral("%1 (прежде %2, %3).").arg(text, before, m_name));
        emit serverReplaced(text);
    }
}

QString Connection::connectedServer() const
{
    if (m_host)
        return m_host->connectedServer();
    const QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    const auto *driver = qobject_cast<const PostgresDriver *>(db.driver());
    return driver ? driver->connectedServer() : QString();
}

QString Connection::replacedText(const ConnectionSettings &settings, const QString &server)
{
    // The host alone names it unless several servers of the list share that host.
    const QString host = server.section(QLatin1Char(':'), 0, -2);
    const auto sameHost = std::count_if(settings.servers.cbegin(), settings.servers.cend(),
                                        [&](const ConnectionSettings::ServerAddress &a) { return a.host == host; });
    return QStringLiteral("Сервер заменён резервным: %1").arg(sameHost > 1 ? server : host);
}

bool Connection::lostAfterFailure(const QSqlError &error)
{
    if (m_host)
        return m_connected && m_host->lostAfterFailure(error);
    if (!m_settings.isServer() || !m_connected || m_lost)
        return m_lost;
    // The failure's own code decides where it has one: a refused statement
    // (a duplicate key, a role's refusal) keeps the session, a closed
    // connection or a restarting server does not.
    const EngineError::Engine engine = engineOf(m_settings);
    const EngineError::Kind kind = EngineError::classify(error, engine);
    if (kind != EngineError::Kind::Other) {
        if (!EngineError::losesSession(kind))
            return false;
        m_lost = true;
        return true;
    }
    // A failure the code does not tell: the session is asked.
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    QSqlQuery probe(db);
    if (db.isOpen() && probe.exec(QStringLiteral("SELECT 1")))
        return false;
    // A transaction the failure aborted is no sign of a lost server.
    const EngineError::Kind probed = EngineError::classify(probe.lastError(), engine);
    if (db.isOpen() && !EngineError::losesSession(probed) && probed != EngineError::Kind::Other)
        return false;
    m_lost = true;
    return true;
}

void Connection::connect()
{
    if (m_connected)
        return;
    if (m_host) {
        m_host->connect();
        m_connected = true;
        return;
    }
    open();
    m_connected = true;
    m_lost = false;
}

void Connection::open()
{
    try {
        switch (m_settings.driver) {
        case ConnectionSettings::Driver::SqlServer:
            openSqlServer();
            break;
        case ConnectionSettings::Driver::PostgreSql:
            openPostgreSql();
            break;
        case ConnectionSettings::Driver::Sqlite:
            openSqlite();
            break;
        }
    } catch (const SchemaVersion::TooNewError &) {
        // Its own kind, so that the start-up can tell it; it names no password.
        dropDatabase();
        throw;
    } catch (const DbError &e) {
        dropDatabase();
        throw DbError(withoutPassword(e.message()));
    } catch (...) {
        dropDatabase();
        throw;
    }
}

void Connection::dropDatabase()
{
    if (!QSqlDatabase::contains(connectionName()))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName());
}

void Connection::disconnect()
{
    // A shared session stays the host's, and so does its pending BEGIN.
    if (!m_host) {
        m_beginPending = false;
        dropDatabase();
    }
    m_connected = false;
    m_lost = false;
    if (!m_host)
        m_readOnly = false;
    m_storeFiles.clear();
    m_storeFileIds.clear();
}

void Connection::openSqlite()
{
    const QString folder = m_settings.storeFolder;
    // The engine would open it and then fail in English on the first write.
    if (const QString readOnly = EmbeddedStore::readOnlyPart(folder); !readOnly.isEmpty())
        throw DbError(EmbeddedStore::readOnlyText(readOnly));
    // A missing driver is said first: nothing else can be opened without it.
    SqlDrivers::require(QStringLiteral("QSQLITE"));
    // A settings file naming an empty folder is a share that did not mount.
    StoreCheck::requirePresent(folder, m_settings.sourceFile.isEmpty());

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
    // The main database is in memory; the catalogue files are attached under the
    // names the statements use (dbo., Quorin.), so three-part names need little rewriting.
    db.setDatabaseName(QStringLiteral(":memory:"));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(TimeoutSeconds * 1000));
    if (!db.open())
        throw DbError(QStringLiteral("Не удалось открыть базу данных: %1").arg(EngineError::describe(db.lastError(), EngineError::Engine::Sqlite)),
                      db.lastError().nativeErrorCode());
    EmbeddedStore::registerTextCollation(db);
    QSqlQuery keys(db);
    if (!keys.exec(QStringLiteral("PRAGMA foreign_keys=ON")))
        throw DbError(QStringLiteral("Не удалось открыть базу данных: %1").arg(EngineError::describe(keys.lastError(), EngineError::Engine::Sqlite)),
                      keys.lastError().nativeErrorCode());

    QList<QPair<QString, QString>> files;
    if (m_catalogue.compare(QLatin1String("Production"), Qt::CaseInsensitive) == 0) {
        files << qMakePair(EmbeddedStore::productionFile(folder), QStringLiteral("dbo"));
    } else {
        // Production too: the schema's upgrade reaches its audit trail from here.
        files << qMakePair(EmbeddedStore::kelvraFile(folder), QStringLiteral("dbo"))
              << qMakePair(EmbeddedStore::quorinFile(folder), QStringLiteral("Quorin"))
              << qMakePair(EmbeddedStore::productionFile(folder), QStringLiteral("Production"));
    }
    QSqlQuery q(db);
    for (const auto &[path, schema] : files) {
        if (!q.exec(QStringLiteral("ATTACH DATABASE %1 AS %2").arg(quoted(path), schema))
            || !q.exec(QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(schema))
            || !q.exec(QStringLiteral("PRAGMA %1.journal_mode=WAL").arg(schema))) {
            const QString why = EngineError::describe(q.lastError(), EngineError::Engine::Sqlite);
            if (EngineError::classify(q.lastError(), EngineError::Engine::Sqlite) == EngineError::Kind::ReadOnly)
                throw DbError(EmbeddedStore::readOnlyText(QDir::toNativeSeparators(path)));
            if (EngineError::classify(q.lastError(), EngineError::Engine::Sqlite) == EngineError::Kind::Damaged)
                throw DbError(StoreCheck::malformedText(path, {why}), q.lastError().nativeErrorCode());
            throw DbError(QStringLiteral("Не удалось открыть базу данных «%1»: %2").arg(QDir::toNativeSeparators(path), why),
                          q.lastError().nativeErrorCode());
        }
    }
    q.finish();
    QStringList opened, schemas;
    for (const auto &[path, schema] : files) {
        opened << path;
        schemas << schema;
    }
    checkOpenedStore(db, opened, schemas);
    // A store made by an earlier version is brought up to date before anything reads it.
    if (isMainCatalogue()) {
        try {
            m_schemaFound = SchemaVersion::upgrade(db, SqlDialect::Engine::Sqlite,
                                                   QDir::toNativeSeparators(EmbeddedStore::kelvraFile(folder)));
        } catch (const SchemaVersion::TooNewError &) {
            throw;
        } catch (const DbError &e) {
            if (EngineError::classifyCode(e.engineCode(), EngineError::Engine::Sqlite) == EngineError::Kind::ReadOnly)
                throw DbError(EmbeddedStore::readOnlyText(QDir::toNativeSeparators(EmbeddedStore::kelvraFile(folder))));
            throw;
        }
        // A store older than its identity got one in the upgrade.
        if (m_storeIdentity.isEmpty())
            m_storeIdentity = SchemaVersion::storeIdentity(db, QStringLiteral("dbo"));
    }
    // A change past a dropped audit trigger would leave no trace: such a store takes no writes.
    for (const auto &[path, schema] : files) {
        const QString catalogue = schema == QLatin1String("dbo") ? m_catalogue : schema;
        const QStringList missing = SchemaVersion::missingAuditTriggers(db, catalogue, schema);
        if (!missing.isEmpty())
            throw DbError(EmbeddedStore::missingTrailText(QDir::toNativeSeparators(path), missing));
    }
}

void Connection::checkOpenedStore(QSqlDatabase db, const QStringList &files, const QStringList &schemas)
{
    // The quick check reads every page: once a day for a file that kept its size.
    const QString identity = SchemaVersion::storeIdentity(db, schemas.first());
    if (!StoreCheck::checkedToday(identity, files.first())) {
        for (int i = 0; i < files.size(); ++i) {
            if (const QStringList found = StoreCheck::problems(db, schemas[i]); !found.isEmpty())
                throw DbError(StoreCheck::malformedText(files[i], found));
        }
        StoreCheck::markChecked(identity, files.first());
    }
    m_storeIdentity = identity;
    m_storeFiles = files;
    m_storeFileIds.clear();
    for (const QString &file : files)
        m_storeFileIds << StoreCheck::fileId(file);
}

void Connection::checkStoreFiles() const
{
    const Connection &owner = session();
    for (int i = 0; i < owner.m_storeFiles.size(); ++i) {
        if (StoreCheck::fileId(owner.m_storeFiles[i]) != owner.m_storeFileIds[i])
            throw DbError(StoreCheck::replacedText(owner.m_storeFiles[i]));
    }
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

QString Connection::sqlServerConnectionString(const ConnectionSettings &settings, const QString &catalogue)
{
    QString server = settings.server;
    QString connection;
    const QString driver = settings.odbcDriver.isEmpty() ? ConnectionSettings::defaultOdbcDriver() : settings.odbcDriver;
    const bool freeTds = driver.contains(QLatin1String("tds"), Qt::CaseInsensitive);
    // Windows authentication sends no login and no password: the account signed in to the workstation is used.
    const QString credentials = settings.trustedConnection
        ? QStringLiteral("Trusted_Connection=yes;")
        : QStringLiteral("UID=%1;PWD=%2;").arg(odbcValue(settings.login), odbcValue(settings.password));
    if (freeTds) {
        connection = QStringLiteral("DRIVER=%1;SERVER=%2;PORT=%3;DATABASE=%4;%5TDS_Version=7.3;ClientCharset=UTF-8;")
                         .arg(odbcValue(driver), odbcValue(server))
                         .arg(settings.port > 0 ? settings.port : 1433)
                         .arg(odbcValue(catalogue), credentials);
    } else {
        if (settings.port > 0)
            server += QStringLiteral(",%1").arg(settings.port);
        connection = QStringLiteral("DRIVER=%1;SERVER=%2;DATABASE=%3;%4")
                         .arg(odbcValue(driver), odbcValue(server), odbcValue(catalogue), credentials);
    }
    return connection + sqlServerEncryption(settings, freeTds);
}

void Connection::openSqlServer()
{
    readSchemaVersion(openServerSession(m_settings, m_catalogue, connectionName()));
}

QString Connection::sqlServerEncryption(const ConnectionSettings &settings, bool freeTds)
{
    // FreeTDS names it Encryption; Microsoft's drivers Encrypt and TrustServerCertificate.
    // Off is said outright: newer drivers would otherwise choose for themselves.
    if (freeTds)
        return settings.encrypt ? QStringLiteral("Encryption=require;") : QStringLiteral("Encryption=off;");
    if (!settings.encrypt)
        return QStringLiteral("Encrypt=no;");
    return QStringLiteral("Encrypt=yes;TrustServerCertificate=%1;").arg(settings.trustServerCertificate ? QLatin1String("yes")
                                                                                                        : QLatin1String("no"));
}

QString Connection::applicationName()
{
    // libpq takes ASCII up to 63 bytes; an option value cannot hold ';' or blanks unquoted.
    QString name;
    for (const QChar c : StoreIdentity::workstation()) {
        if (c.unicode() > 32 && c.unicode() < 127 && c != QLatin1Char(';') && c != QLatin1Char('\'') && c != QLatin1Char('\\'))
            name += c;
    }
    return name.isEmpty() ? QStringLiteral("Kelvra") : name.left(63);
}

QString Connection::postgresConnectOptions(const ConnectionSettings &settings)
{
    // The workstation's name goes with every connection: the audit trail records it.
    QString options = QStringLiteral("connect_timeout=%1;sslmode=%2;application_name=%3")
                          .arg(TimeoutSeconds)
                          .arg(settings.sslMode, applicationName());
    // A libpq connection-string value in quotes keeps blanks; the settings refuse ';'.
    auto file = [](const QString &path) {
        QString value = QDir::toNativeSeparators(path);
        value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
        return QLatin1Char('\'') + value + QLatin1Char('\'');
    };
    if (!settings.sslRootCert.isEmpty())
        options += QStringLiteral(";sslrootcert=") + file(settings.sslRootCert);
    // Signing in with a client certificate or Kerberos is libpq's own.
    if (!settings.sslCert.isEmpty())
        options += QStringLiteral(";sslcert=") + file(settings.sslCert);
    if (!settings.sslKey.isEmpty())
        options += QStringLiteral(";sslkey=") + file(settings.sslKey);
    if (!settings.gssEncMode.isEmpty())
        options += QStringLiteral(";gssencmode=") + settings.gssEncMode;
    if (!settings.krbSrvName.isEmpty())
        options += QStringLiteral(";krbsrvname=") + settings.krbSrvName;
    // A primary and its standbys: libpq tries them in order and keeps the one that takes writes.
    if (settings.hasStandbys()) {
        QStringList hosts;
        QStringList ports;
        for (const ConnectionSettings::ServerAddress &address : settings.servers) {
            hosts << address.host;
            ports << QString::number(address.port);
        }
        options += QStringLiteral(";host=%1;port=%2;target_session_attrs=%3")
                       .arg(hosts.join(QLatin1Char(',')), ports.join(QLatin1Char(',')),
                            settings.writableServerOnly ? QStringLiteral("read-write") : QStringLiteral("any"));
    }
    return options;
}

QSqlDatabase Connection::openPostgresSession()
{
    m_readOnly = false;
    try {
        return openServerSession(m_settings, m_catalogue, connectionName());
    } catch (const DbError &e) {
        // No server of the list takes writes. A standby that answers still
        // shows every list and page: the program works read-only on it.
        if (!m_settings.hasStandbys() || !m_settings.writableServerOnly)
            throw;
        switch (EngineError::classifyCode(e.engineCode(), EngineError::Engine::PostgreSql)) {
        case EngineError::Kind::Unreachable:
        case EngineError::Kind::Timeout:
        case EngineError::Kind::NotOurServer:
        case EngineError::Kind::Lost:
        case EngineError::Kind::Restarting:
        case EngineError::Kind::Other:
            break;
        default:
            throw;   // a wrong password or a refused login is the same on every server
        }
    }
    ConnectionSettings anyServer = m_settings;
    anyServer.writableServerOnly = false;
    QSqlDatabase db = openServerSession(anyServer, m_catalogue, connectionName());
    // The primary may have come back between the two tries.
    const auto *driver = qobject_cast<const PostgresDriver *>(db.driver());
    m_readOnly = driver && driver->inHotStandby();
    return db;
}

void Connection::openPostgreSql()
{
    QSqlDatabase db = openPostgresSession();
    m_server = connectedServer();

    const QString schema = postgresSchema(m_catalogue);
    const QString noTables = QStringLiteral("В базе данных «%1» сервера «%2» нет таблиц программы (схема %3). "
                                            "Администратор создаёт их командой: kelvra-admin --config ФАЙЛ init")
                                 .arg(m_settings.database, m_settings.server, schema);
    // Statements name the connection's own catalogue as dbo; date-times are the workstation's local time.
    // A row another workstation holds locked is waited for as long as the embedded store waits.
    const QString zone = QString::fromLatin1(QTimeZone::systemTimeZoneId()).remove(QLatin1Char('\''));
    QSqlQuery q(db);
    // All of it in one statement, one round trip: whether the catalogue's schema
    // is there, the settings and, for the main catalogue, its schema version. A
    // zone the server does not know, or a server without the version table,
    // fails the statement as a whole and nothing is set; the steps below then
    // go one by one.
    const QString version = isMainCatalogue() ? QStringLiteral(", (%1)").arg(SchemaVersion::readStatement(schema)) : QString();
    // The published builds' schema after the main one: a connection sharing
    // this session finds them (no table name is in both).
    const QString searchPath = isMainCatalogue() ? schema + QStringLiteral(", ") + postgresSchema(QStringLiteral("Production")) : schema;
    if (!zone.isEmpty()
        && q.exec(QStringLiteral("SELECT (SELECT count(*) FROM pg_catalog.pg_namespace WHERE nspname = '%1'), "
                                 "set_config('search_path', '%5', false), set_config('lock_timeout', '%2s', false), "
                                 "set_config('TimeZone', '%3', false)%4")
                      .arg(schema)
                      .arg(TimeoutSeconds)
                      .arg(zone, version, searchPath))
        && q.next()) {
        if (q.value(0).toInt() == 0)
            throw DbError(noTables);
        if (isMainCatalogue())
            takeSchemaVersion(SchemaVersion::fromStored(q.value(4)));
        q.finish();
        return;
    }
    if (!q.exec(QStringLiteral("SELECT count(*) FROM pg_catalog.pg_namespace WHERE nspname = '%1'").arg(schema)) || !q.next())
        throw DbError(failureText(m_settings, m_catalogue, q.lastError()));
    if (q.value(0).toInt() == 0)
        throw DbError(noTables);
    if (!q.exec(QStringLiteral("SET search_path TO %1").arg(searchPath))
        || !q.exec(QStringLiteral("SET lock_timeout = '%1s'").arg(TimeoutSeconds)))
        throw DbError(failureText(m_settings, m_catalogue, q.lastError()));
    if (zone.isEmpty() || !q.exec(QStringLiteral("SET TIME ZONE '%1'").arg(zone))) {
        // A zone name the server does not know: the current offset will do.
        const int minutes = QDateTime::currentDateTime().offsetFromUtc() / 60;
        const QString offset = QStringLiteral("%1%2:%3").arg(minutes < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                   .arg(qAbs(minutes) / 60, 2, 10, QLatin1Char('0')).arg(qAbs(minutes) % 60, 2, 10, QLatin1Char('0'));
        if (!q.exec(QStringLiteral("SET TIME ZONE INTERVAL '%1' HOUR TO MINUTE").arg(offset)))
            throw DbError(failureText(m_settings, m_catalogue, q.lastError()));
    }
    q.finish();
    readSchemaVersion(db);
}

void Connection::readSchemaVersion(QSqlDatabase db)
{
    // An older server still works (kelvra-admin upgrade adds what it lacks); a newer one is refused.
    if (!isMainCatalogue())
        return;
    takeSchemaVersion(SchemaVersion::read(db, m_dialect.engine()));
}

void Connection::takeSchemaVersion(int found)
{
    m_schemaFound = found;
    if (m_schemaFound > SchemaVersion::current())
        throw SchemaVersion::TooNewError(storeName(), m_schemaFound);
}

QVariant Connection::lastInsertedKey(const QString &table, const QString &keyColumn)
{
    QSqlQuery identity(database());
    bool done = false;
    if (m_dialect.engine() == SqlDialect::Engine::PostgreSql) {
        // The catalogue's schema is on the search path: the bare table name finds it.
        const QString bare = table.section(QLatin1Char('.'), -1).toLower();
        done = BoundStatement::exec(identity, m_dialect, QStringLiteral("SELECT currval(pg_get_serial_sequence(:t, :k))"),
                                    {{QStringLiteral("t"), bare}, {QStringLiteral("k"), keyColumn.toLower()}});
    } else {
        done = identity.exec(m_dialect.lastIdentityStatement());
    }
    if (!done || !identity.next())
        throw DbError(QStringLiteral("Не удалось узнать ключ добавленной записи: %1")
                          .arg(withoutPassword(EngineError::describe(identity.lastError(), engineOf(m_settings)))),
                      identity.lastError().nativeErrorCode());
    return identity.value(0);
}

#include "ConnectionSettings.h"

#include "DbError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
const char *const FileName = "Kelvra.ini";

bool readYesNo(const QSettings &ini, const QString &key, const QString &path)
{
    const QString value = ini.value(key).toString().trimmed().toLower();
    if (value.isEmpty() || value == QLatin1String("no") || value == QLatin1String("false") || value == QLatin1String("0"))
        return false;
    if (value == QLatin1String("yes") || value == QLatin1String("true") || value == QLatin1String("1"))
        return true;
    throw DbError(QStringLiteral("В файле настроек «%1» неверное значение %2=%3 (yes или no).").arg(path, key, value));
}

// The keys of a server connection beyond address and login: the PostgreSQL
// database and TLS mode, SQL Server's encryption.
void readServerKeys(QSettings &ini, ConnectionSettings &s, const QString &path)
{
    if (s.driver == ConnectionSettings::Driver::PostgreSql) {
        const QString database = ini.value(QStringLiteral("Database")).toString().trimmed();
        if (!database.isEmpty())
            s.database = database;
        const QString mode = ini.value(QStringLiteral("SslMode"), QStringLiteral("prefer")).toString().trimmed().toLower();
        static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                          QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
        if (!modes.contains(mode))
            throw DbError(QStringLiteral("В файле настроек «%1» неверный режим SslMode=%2 (%3).")
                              .arg(path, mode, modes.join(QStringLiteral(", "))));
        s.sslMode = mode;
    } else if (s.driver == ConnectionSettings::Driver::SqlServer) {
        s.encrypt = readYesNo(ini, QStringLiteral("Encrypt"), path);
        s.trustServerCertificate = readYesNo(ini, QStringLiteral("TrustServerCertificate"), path);
    }
}
} // namespace

QString ConnectionSettings::defaultStoreFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("Kelvra"));
}

QString ConnectionSettings::defaultOdbcDriver()
{
#ifdef Q_OS_WIN
    return QStringLiteral("SQL Server");
#else
    // FreeTDS is not always registered in odbcinst.ini; its library path works as a driver name.
    for (const char *path : {"/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so",
                             "/usr/lib/aarch64-linux-gnu/odbc/libtdsodbc.so",
                             "/usr/lib/odbc/libtdsodbc.so", "/usr/local/lib/libtdsodbc.so"}) {
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return QStringLiteral("FreeTDS");
#endif
}

QString ConnectionSettings::locateFile(const QString &explicitPath)
{
    if (!explicitPath.isEmpty())
        return explicitPath;
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(FileName));
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (!config.isEmpty())
        candidates << QDir(config).filePath(QStringLiteral("Kelvra/") + QLatin1String(FileName));
    for (const QString &candidate : candidates) {
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

ConnectionSettings ConnectionSettings::fromFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || !info.isReadable())
        throw DbError(QStringLiteral("Не удаётся прочитать файл настроек «%1».").arg(path));
    QSettings ini(path, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw DbError(QStringLiteral("Файл настроек «%1» повреждён.").arg(path));

    ConnectionSettings s;
    s.sourceFile = info.absoluteFilePath();
    ini.beginGroup(QStringLiteral("Connection"));
    const QString driver = ini.value(QStringLiteral("Driver"), QStringLiteral("sqlite")).toString().trimmed().toLower();
    if (driver == QLatin1String("sqlite")) {
        s.driver = Driver::Sqlite;
        QString store = ini.value(QStringLiteral("Store")).toString().trimmed();
        if (store.isEmpty())
            store = defaultStoreFolder();
        else if (QDir::isRelativePath(store))
            store = info.absoluteDir().filePath(store);
        s.storeFolder = QDir::cleanPath(store);
    } else if (driver == QLatin1String("sqlserver") || driver == QLatin1String("postgresql")) {
        s.driver = driver == QLatin1String("postgresql") ? Driver::PostgreSql : Driver::SqlServer;
        s.server = ini.value(QStringLiteral("Server")).toString().trimmed();
        if (s.server.isEmpty())
            throw DbError(QStringLiteral("В файле настроек «%1» не указан сервер (Server=).").arg(path));
        bool ok = true;
        const QString port = ini.value(QStringLiteral("Port")).toString().trimmed();
        s.port = port.isEmpty() ? 0 : port.toInt(&ok);
        if (!ok || s.port < 0 || s.port > 65535)
            throw DbError(QStringLiteral("В файле настроек «%1» неверный порт: %2.").arg(path, port));
        if (s.driver == Driver::SqlServer) {
            s.odbcDriver = ini.value(QStringLiteral("OdbcDriver")).toString().trimmed();
            if (s.odbcDriver.isEmpty())
                s.odbcDriver = defaultOdbcDriver();
        }
        readServerKeys(ini, s, path);
    } else {
        throw DbError(QStringLiteral("В файле настроек «%1» неизвестный драйвер «%2» (sqlite, sqlserver или postgresql).")
                          .arg(path, driver));
    }
    s.login = ini.value(QStringLiteral("Login"), QStringLiteral("Operator")).toString();
    s.password = ini.value(QStringLiteral("Password")).toString();
    ini.endGroup();
    return s;
}

ConnectionSettings ConnectionSettings::load(const QString &explicitPath)
{
    const QString file = locateFile(explicitPath);
    if (!file.isEmpty())
        return fromFile(file);
    ConnectionSettings s;
    s.storeFolder = defaultStoreFolder();
    return s;
}

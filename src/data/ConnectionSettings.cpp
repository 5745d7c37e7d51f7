#include "ConnectionSettings.h"

#include "DbError.h"
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {
const char *const FileName = "Kelvra.ini";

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

ConnectionSettings::Places ConnectionSettings::Places::standard()
{
    Places places;
    if (QCoreApplication::instance())
        places.programFolder = QCoreApplication::applicationDirPath();
    // The first configuration location is the user's own; the rest are the system's
    // (XDG_CONFIG_DIRS, /etc/xdg on Linux; ProgramData on Windows).
    const QStringList config = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    for (qsizetype i = 0; i < config.size(); ++i) {
        const QString folder = QDir(config[i]).filePath(QStringLiteral("Kelvra"));
        if (i == 0)
            places.userFolder = folder;
        else
            places.systemFolders << folder;
    }
    return places;
}

QString ConnectionSettings::locateFile(const QString &explicitPath)
{
    return locateFile(explicitPath, Places::standard());
}

QString ConnectionSettings::locateFile(const QString &explicitPath, const Places &places)
{
    if (!explicitPath.isEmpty())
        return explicitPath;
    QStringList folders{places.programFolder, places.userFolder};
    folders += places.systemFolders;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString candidate = QDir(folder).filePath(QLatin1String(FileName));
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return {};
}

namespace {

const QString Section = QStringLiteral("Connection");

[[noreturn]] void refuse(const QString &path, const QString &what)
{
    throw DbError(QStringLiteral("Файл настроек «%1»: %2").arg(QDir::toNativeSeparators(path), what));
}

void readSqlite(const SettingsFile &ini, ConnectionSettings &s)
{
    QString store = ini.value(Section, QStringLiteral("Store"));
    if (store.isEmpty())
        store = ConnectionSettings::defaultStoreFolder();
    else if (QDir::isRelativePath(store))
        store = QFileInfo(ini.path()).absoluteDir().filePath(store);
    s.storeFolder = QDir::cleanPath(store);
}

bool readYesNo(const SettingsFile &ini, const QString &key)
{
    const QString value = ini.value(Section, key).trimmed().toLower();
    if (value.isEmpty() || value == QLatin1String("no") || value == QLatin1String("false") || value == QLatin1String("0"))
        return false;
    if (value == QLatin1String("yes") || value == QLatin1String("true") || value == QLatin1String("1"))
        return true;
    refuse(ini.path(), QStringLiteral("неверное значение %1=%2 (yes или no).").arg(key, value));
}

void readServerAddress(const SettingsFile &ini, ConnectionSettings &s)
{
    s.server = ini.value(Section, QStringLiteral("Server"));
    bool ok = true;
    const QString port = ini.value(Section, QStringLiteral("Port"));
    s.port = port.isEmpty() ? 0 : port.toInt(&ok);
    if (!ok || s.port < 0 || s.port > 65535)
        refuse(ini.path(), QStringLiteral("неверный порт «%1» (Port=): нужно число от 1 до 65535.").arg(port));
}

void readSqlServer(const SettingsFile &ini, ConnectionSettings &s)
{
    readServerAddress(ini, s);
    s.odbcDriver = ini.value(Section, QStringLiteral("OdbcDriver"));
    if (s.odbcDriver.isEmpty())
        s.odbcDriver = ConnectionSettings::defaultOdbcDriver();
    // An encrypted connection, and whether a certificate no authority signed is accepted.
    s.encrypt = readYesNo(ini, QStringLiteral("Encrypt"));
    s.trustServerCertificate = readYesNo(ini, QStringLiteral("TrustServerCertificate"));
}

// The one database holding the three catalogues as schemas, and the TLS mode.
void readPostgreSql(const SettingsFile &ini, ConnectionSettings &s)
{
    readServerAddress(ini, s);
    const QString database = ini.value(Section, QStringLiteral("Database"));
    if (!database.isEmpty())
        s.database = database;
    const QString mode = ini.value(Section, QStringLiteral("SslMode"), QStringLiteral("prefer")).trimmed().toLower();
    static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                      QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    if (!modes.contains(mode))
        refuse(ini.path(), QStringLiteral("неверный режим SslMode=%1 (%2).").arg(mode, modes.join(QStringLiteral(", "))));
    s.sslMode = mode;
}

// Every driver the settings may name, with the keys it cannot do without.
// A new driver is one more entry here and its reader.
struct KnownDriver {
    QString name;   // the value of Driver=, compared without letter case
    ConnectionSettings::Driver driver;
    QStringList required;
    void (*read)(const SettingsFile &, ConnectionSettings &);
};

const QList<KnownDriver> &knownDrivers()
{
    static const QList<KnownDriver> drivers = {
        {QStringLiteral("sqlite"), ConnectionSettings::Driver::Sqlite, {}, readSqlite},
        {QStringLiteral("sqlserver"), ConnectionSettings::Driver::SqlServer, {QStringLiteral("Server")}, readSqlServer},
        {QStringLiteral("postgresql"), ConnectionSettings::Driver::PostgreSql, {QStringLiteral("Server")}, readPostgreSql},
    };
    return drivers;
}

QString knownDriverNames()
{
    QStringList names;
    for (const KnownDriver &d : knownDrivers())
        names << d.name;
    return names.join(QStringLiteral(", "));
}

} // namespace

ConnectionSettings ConnectionSettings::fromFile(const QString &path)
{
    const SettingsFile ini = SettingsFile::read(path);
    if (!ini.hasSection(Section))
        refuse(path, QStringLiteral("нет секции [Connection]."));
    const QString driverName = ini.value(Section, QStringLiteral("Driver"));
    if (driverName.isEmpty())
        refuse(path, QStringLiteral("не указан драйвер (Driver=): %1.").arg(knownDriverNames()));
    const auto known = std::find_if(knownDrivers().cbegin(), knownDrivers().cend(), [&](const KnownDriver &d) {
        return d.name.compare(driverName, Qt::CaseInsensitive) == 0;
    });
    if (known == knownDrivers().cend())
        refuse(path, QStringLiteral("неизвестный драйвер «%1» (Driver=): нужен один из %2.").arg(driverName, knownDriverNames()));
    for (const QString &key : known->required) {
        if (ini.value(Section, key).isEmpty())
            refuse(path, QStringLiteral("для драйвера %1 не указан параметр %2=.").arg(known->name, key));
    }

    ConnectionSettings s;
    s.sourceFile = QFileInfo(path).absoluteFilePath();
    s.driver = known->driver;
    known->read(ini, s);
    s.login = ini.value(Section, QStringLiteral("Login"), QStringLiteral("Operator"));
    s.password = ini.value(Section, QStringLiteral("Password"));
    return s;
}

ConnectionSettings ConnectionSettings::load(const QString &explicitPath)
{
    return load(explicitPath, Places::standard());
}

ConnectionSettings ConnectionSettings::load(const QString &explicitPath, const Places &places)
{
    const QString file = locateFile(explicitPath, places);
    if (!file.isEmpty())
        return fromFile(file);
    ConnectionSettings s;
    s.storeFolder = defaultStoreFolder();
    return s;
}

QString ConnectionSettings::describe() const
{
    QString where;
    if (driver == Driver::Sqlite) {
        where = QStringLiteral("Хранилище %1").arg(QDir::toNativeSeparators(storeFolder));
    } else {
        const auto known = std::find_if(knownDrivers().cbegin(), knownDrivers().cend(),
                                        [this](const KnownDriver &d) { return d.driver == driver; });
        where = QStringLiteral("Сервер %1 %2").arg(known != knownDrivers().cend() ? known->name : QStringLiteral("?"), server);
        if (port > 0)
            where += QStringLiteral(":%1").arg(port);
        where += QStringLiteral(", пользователь %1").arg(login);
    }
    if (!sourceFile.isEmpty())
        where += QStringLiteral(", файл настроек %1").arg(QDir::toNativeSeparators(sourceFile));
    return where;
}

/*
 * Words the message shown when a Qt SQL driver or an ODBC driver is missing, and checks ahead of
 * connecting that the ODBC driver can be found. missingText maps a Qt driver name to its engine
 * and package, and require throws with it. missingOdbcDriverText recognises driver-manager errors
 * that mean the driver is absent. requireOdbcDriver uses it to word its own message, then, off
 * Windows, looks for the driver file or its odbcinst.ini entry. The messages are in Russian.
 */
#include "SqlDrivers.h"

#include "DbError.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSqlDatabase>

namespace {

// On Windows the hint is to reinstall the program; elsewhere it names the package to install.
QString installHint(const char *package)
{
#ifdef Q_OS_WIN
    // The drivers are shipped beside the program there.
    Q_UNUSED(package);
    return QStringLiteral("переустановите программу");
#else
    return QStringLiteral("установите пакет %1").arg(QLatin1String(package));
#endif
}

} // namespace

QString SqlDrivers::missingText(const QString &qtDriver)
{
    struct Known {
        const char *driver;
        const char *engine;
        const char *package;
    };
    static const Known known[] = {
        {"QSQLITE", "SQLite", "libqt6sql6-sqlite"},
        {"QODBC", "ODBC", "libqt6sql6-odbc"},
    };
    // Only QSQLITE and QODBC are known; any other name gets a message with the name alone and no
    // hint.
    for (const Known &k : known)
        if (qtDriver == QLatin1String(k.driver))
            return QStringLiteral("Не установлен драйвер %1 для Qt: %2").arg(QLatin1String(k.engine), installHint(k.package));
    return QStringLiteral("Не установлен драйвер %1 для Qt").arg(qtDriver);
}

void SqlDrivers::require(const QString &qtDriver)
{
    if (!QSqlDatabase::isDriverAvailable(qtDriver))
        throw DbError(missingText(qtDriver));
}

QString SqlDrivers::missingOdbcDriverText(const QString &odbcDriver, const QString &odbcError)
{
    // unixODBC: IM002 when the driver is not registered, "Can't open lib" when its library is gone.
    const bool missing = odbcError.contains(QLatin1String("Data source name not found"), Qt::CaseInsensitive)
        || odbcError.contains(QLatin1String("IM002")) || odbcError.contains(QLatin1String("Can't open lib"), Qt::CaseInsensitive)
        || odbcError.contains(QLatin1String("specified driver could not be loaded"), Qt::CaseInsensitive);
    if (!missing)
        return {};
    // A driver name containing "tds" in any case gets the FreeTDS message with the tdsodbc
    // package; any other names the OdbcDriver setting.
    if (odbcDriver.contains(QLatin1String("tds"), Qt::CaseInsensitive))
        return QStringLiteral("Не установлен драйвер ODBC FreeTDS для SQL Server: %1").arg(installHint("tdsodbc"));
    return QStringLiteral("Не установлен драйвер ODBC «%1»: установите его или укажите другой в параметре OdbcDriver файла настроек")
        .arg(odbcDriver);
}

void SqlDrivers::requireOdbcDriver(const QString &odbcDriver)
{
#ifdef Q_OS_WIN
    Q_UNUSED(odbcDriver);
#else
    // The fixed "Can't open lib" text makes missing non-empty, so every throw below carries a
    // message.
    const QString missing = missingOdbcDriverText(odbcDriver, QStringLiteral("Can't open lib"));
    // An absolute path is a driver library itself: only its existence is checked.
    if (QDir::isAbsolutePath(odbcDriver)) {
        if (!QFileInfo::exists(odbcDriver))
            throw DbError(missing);
        return;
    }
    // A driver name: registered in one of unixODBC's odbcinst.ini files, with its library there.
    QStringList registries;
    // ODBCINSTINI and ODBCSYSINI come first, a directory standing for the odbcinst.ini inside it,
    // then the system files and the user's own.
    for (const char *variable : {"ODBCINSTINI", "ODBCSYSINI"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty())
            registries << (QFileInfo(value).isDir() ? QDir(value).filePath(QStringLiteral("odbcinst.ini")) : value);
    }
    registries << QStringLiteral("/etc/odbcinst.ini") << QStringLiteral("/usr/local/etc/odbcinst.ini")
               << QDir::home().filePath(QStringLiteral(".odbcinst.ini"));
    for (const QString &registry : registries) {
        if (!QFileInfo::exists(registry))
            continue;
        const QSettings ini(registry, QSettings::IniFormat);
        for (const QString &group : ini.childGroups()) {
            // Sections match the driver name in any letter case.
            if (group.compare(odbcDriver, Qt::CaseInsensitive) != 0)
                continue;
            const QString library = ini.value(group + QStringLiteral("/Driver")).toString();
            // A section is accepted unless it names an absolute library path that does not exist;
            // then the search goes on through the other registries, and it throws only when none
            // accepts, also when no registry file exists.
            if (library.isEmpty() || !QDir::isAbsolutePath(library) || QFileInfo::exists(library))
                return;
        }
    }
    throw DbError(missing);
#endif
}

/*
 * Reads the [Connection] section of a settings file into ConnectionSettings, and finds that file
 * when no path is given. load() asks locateFile() for a path, searching the program folder, then
 * the user's folder, then the system folders, and falls back to the default store folder when it
 * finds nothing. fromFile() checks the section, refuses unknown or repeated keys (suggesting the
 * nearest known name), picks the knownDrivers() entry that Driver= names, checks its required keys
 * and runs its reader, and then reads Login= and Password=. Every refusal throws DbError naming
 * the file and, where it is known, the line. parseServerList() turns a comma-separated Server= or
 * ReadServer= value into host and port pairs.
 */
#include "ConnectionSettings.h"

#include "DbError.h"
#include "SettingsFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QVector>

#include <algorithm>
#include <optional>
#include <limits>

namespace {
const char *const FileName = "Kelvra.ini";

} // namespace

QString ConnectionSettings::defaultStoreFolder()
{
    // GenericDataLocation can come back empty, and the home folder then takes its place, so the
    // result is never a bare relative name.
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
        // The first of these paths that exists wins, in the order listed. If none exists, the
        // registered driver name is used instead.
        if (QFileInfo::exists(QString::fromLatin1(path)))
            return QString::fromLatin1(path);
    }
    return QStringLiteral("FreeTDS");
#endif
}

ConnectionSettings::Places ConnectionSettings::Places::standard()
{
    Places places;
    // applicationDirPath() needs a QCoreApplication instance. Without one, programFolder stays
    // empty, and locateFile() skips empty folders.
    if (QCoreApplication::instance())
        places.programFolder = QCoreApplication::applicationDirPath();
    // The first configuration location is the user's own; the rest are the system's
    // (XDG_CONFIG_DIRS, /etc/xdg on Linux; ProgramData on Windows).
    const QStringList config = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // Only index 0 goes to userFolder. Every later location goes to systemFolders, in the order
    // the platform gives them.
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
    // An explicit path is returned unchecked, even if no such file exists. fromFile() is left to
    // fail on it when it reads it.
    if (!explicitPath.isEmpty())
        return explicitPath;
    // The search order decides which file wins: a file beside the program comes before the user's,
    // and the user's comes before the system's.
    QStringList folders{places.programFolder, places.userFolder};
    folders += places.systemFolders;
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        const QString candidate = QDir(folder).filePath(QLatin1String(FileName));
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    // An empty result means no settings file was found, and load() then builds the default
    // settings.
    return {};
}

const QStringList &ConnectionSettings::knownKeys()
{
    // This list serves both refuseUnknownKeys(), which compares without letter case, and
    // nearestKnownKey(). Its order also sets the order of the list shown in the unknown-key
    // message.
    static const QStringList keys = {
        QStringLiteral("Driver"),   QStringLiteral("Store"),          QStringLiteral("Server"),
        QStringLiteral("Port"),     QStringLiteral("OdbcDriver"),     QStringLiteral("Database"),
        QStringLiteral("Login"),    QStringLiteral("Password"),       QStringLiteral("Encrypt"),
        QStringLiteral("TrustServerCertificate"), QStringLiteral("SslMode"), QStringLiteral("SslRootCert"),
        QStringLiteral("Trusted_Connection"), QStringLiteral("SslCert"), QStringLiteral("SslKey"),
        QStringLiteral("GssEncMode"), QStringLiteral("KrbSrvName"), QStringLiteral("ReadServer"),
    };
    return keys;
}

namespace {

// Edits (insert, delete, replace, swap two neighbours) from one word to the other, ignoring case.
int editDistance(const QString &a, const QString &b)
{
    // Both words are lowercased, so the distance ignores case. For example, "Pasword" against
    // "Password" is 1 (one insert), and "Lgoin" against "Login" is 1 (one swap).
    const QString x = a.toLower();
    const QString y = b.toLower();
    const qsizetype n = x.size();
    const qsizetype m = y.size();
    // Each cell d[i][j] holds the distance between the first i letters of x and the first j
    // letters of y. Row 0 and column 0 are the cost of inserting or deleting every letter.
    QVector<QVector<int>> d(n + 1, QVector<int>(m + 1));
    for (qsizetype i = 0; i <= n; ++i)
        d[i][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][j] = int(j);
    for (qsizetype i = 1; i <= n; ++i) {
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = x[i - 1] == y[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Swapping two adjacent letters counts as one edit rather than two replacements.
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

} // namespace

QString ConnectionSettings::nearestKnownKey(const QString &key)
{
    // Names other programs use for the same thing.
    static const QHash<QString, QString> otherNames = {
        {QStringLiteral("user"), QStringLiteral("Login")},        {QStringLiteral("username"), QStringLiteral("Login")},
        {QStringLiteral("uid"), QStringLiteral("Login")},         {QStringLiteral("pwd"), QStringLiteral("Password")},
        {QStringLiteral("host"), QStringLiteral("Server")},       {QStringLiteral("hostname"), QStringLiteral("Server")},
        {QStringLiteral("encryption"), QStringLiteral("Encrypt")}, {QStringLiteral("sslrootcertificate"), QStringLiteral("SslRootCert")},
        {QStringLiteral("folder"), QStringLiteral("Store")},      {QStringLiteral("path"), QStringLiteral("Store")},
        {QStringLiteral("storefolder"), QStringLiteral("Store")},
        {QStringLiteral("trustedconnection"), QStringLiteral("Trusted_Connection")},
        {QStringLiteral("integratedsecurity"), QStringLiteral("Trusted_Connection")},
    };
    // Aliases are looked up first, by the lowercased key. This lets "UID" map to Login even though
    // its edit distance from Login is large.
    if (const auto other = otherNames.constFind(key.toLower()); other != otherNames.cend())
        return *other;
    QString best;
    int bestDistance = std::numeric_limits<int>::max();
    for (const QString &known : knownKeys()) {
        const int d = editDistance(key, known);
        // The comparison is strict, so on a tie the key that comes earlier in knownKeys() is kept.
        if (d < bestDistance) {
            bestDistance = d;
            best = known;
        }
    }
    // Close enough to be the same word mistyped, not another word.
    const qsizetype length = std::max(key.size(), best.size());
    // The allowance grows with the longer of the two words. For example, "Prot" against Port has
    // length 4, which allows 1; its distance is 1 (a swap), so Port is suggested. A word that
    // needs more edits than allowed gives an empty result.
    const int allowed = length <= 4 ? 1 : length <= 8 ? 2 : 3;
    return bestDistance <= allowed ? best : QString();
}

namespace {

// Every key this file reads or checks lives in this one section.
const QString Section = QStringLiteral("Connection");

[[noreturn]] void refuse(const QString &path, const QString &what)
{
    throw DbError(QStringLiteral("Файл настроек «%1»: %2").arg(QDir::toNativeSeparators(path), what));
}

// The same, naming the line a key stands on.
[[noreturn]] void refuseKey(const SettingsFile &ini, const QString &key, const QString &what)
{
    // When SettingsFile gives no line for the key, the message names only the file.
    const int line = ini.line(Section, key);
    if (line <= 0)
        refuse(ini.path(), what);
    throw DbError(QStringLiteral("Файл настроек «%1», строка %2: %3").arg(QDir::toNativeSeparators(ini.path())).arg(line).arg(what));
}

// A path in the settings is relative to the settings file's folder.
QString pathOf(const SettingsFile &ini, const QString &value)
{
    // A relative value is resolved against the absolute folder of the settings file, not the
    // working folder. cleanPath() then folds any "..". For example, Store=../data in
    // /etc/x/settings gives /etc/data.
    const QString path = QDir::isRelativePath(value) ? QFileInfo(ini.path()).absoluteDir().filePath(value) : value;
    return QDir::cleanPath(path);
}

// A value a ';' or '#' stuck to it has cut short is refused for the keys
// that name places: the clerk would be sent to the cut name.
void refuseCutPath(const SettingsFile &ini, const QString &key)
{
    // An empty rest means nothing was cut from the value, and the value is accepted.
    const QString rest = ini.cutOff(Section, key);
    if (rest.isEmpty())
        return;
    const QString value = ini.value(Section, key);
    refuseKey(ini, key, QStringLiteral("значение %1= обрезано: без кавычек «;» и «#» начинают комментарий, и от «%2%3» "
                                       "осталось «%2». Если это одно имя, возьмите его в кавычки: %1=\"%2%3\".")
                            .arg(key, value, rest));
}

// Bundles what each driver reader needs. store tells readSqlite() whether a missing folder is
// refused.
struct Reading {
    const SettingsFile &ini;
    ConnectionSettings &s;
    ConnectionSettings::StoreFolder store;
};

void readSqlite(const Reading &r)
{
    const SettingsFile &ini = r.ini;
    const QString key = QStringLiteral("Store");
    refuseCutPath(ini, key);
    const QString store = ini.value(Section, key);
    // A missing or empty Store= falls back to the default folder, without any further checks.
    if (store.isEmpty()) {
        // No store named: the user's own, made on the first start as without a settings file.
        r.s.storeFolder = QDir::cleanPath(ConnectionSettings::defaultStoreFolder());
        return;
    }
    r.s.storeFolder = pathOf(ini, store);
    const QFileInfo folder(r.s.storeFolder);
    // An existing file in place of the folder is refused in every mode. A missing folder is
    // refused only under MustExist; otherwise the path is kept as named.
    if (folder.exists() && !folder.isDir())
        refuseKey(ini, key, QStringLiteral("«%1» (Store=) — файл, а не папка хранилища.").arg(QDir::toNativeSeparators(r.s.storeFolder)));
    if (!folder.exists() && r.store == ConnectionSettings::StoreFolder::MustExist)
        refuseKey(ini, key, QStringLiteral("папки хранилища «%1» (Store=) нет. Проверьте имя папки; новое хранилище "
                                           "создаёт администратор командой kelvra-admin init.")
                                .arg(QDir::toNativeSeparators(r.s.storeFolder)));
}

bool readYesNo(const SettingsFile &ini, const QString &key, bool fallback)
{
    // The value is trimmed and lowercased before comparison, so " Yes " counts as yes. The
    // function cannot fall off its end, because refuseKey() never returns.
    const QString value = ini.value(Section, key).trimmed().toLower();
    if (value.isEmpty())
        return fallback;
    if (value == QLatin1String("no") || value == QLatin1String("false") || value == QLatin1String("0"))
        return false;
    if (value == QLatin1String("yes") || value == QLatin1String("true") || value == QLatin1String("1"))
        return true;
    refuseKey(ini, key, QStringLiteral("неверное значение %1=%2 (yes или no).").arg(key, value));
}

void readServerAddress(const SettingsFile &ini, ConnectionSettings &s)
{
    s.server = ini.value(Section, QStringLiteral("Server"));
    bool ok = true;
    const QString port = ini.value(Section, QStringLiteral("Port"));
    // An empty Port= becomes 0. Text that is not a number fails toInt and is refused.
    s.port = port.isEmpty() ? 0 : port.toInt(&ok);
    if (!ok || s.port < 0 || s.port > 65535)
        refuseKey(ini, QStringLiteral("Port"), QStringLiteral("неверный порт «%1» (Port=): нужно число от 1 до 65535.").arg(port));
}

// Server= naming a primary and its standbys; one plain host stays as it was.
void readPostgresServers(const SettingsFile &ini, ConnectionSettings &s)
{
    const QString key = QStringLiteral("Server");
    // portGiven records whether Port= was written, because s.port alone cannot tell an absent
    // Port= from one the list later supplies.
    const bool portGiven = !ini.value(Section, QStringLiteral("Port")).isEmpty();
    QString error;
    // An entry without its own port takes Port=, or 5432 when Port= is absent. On failure the list
    // is empty and error holds the reason.
    s.servers = ConnectionSettings::parseServerList(s.server, s.port > 0 ? s.port : 5432, &error);
    if (s.servers.isEmpty())
        refuseKey(ini, key, error);
    for (const ConnectionSettings::ServerAddress &address : std::as_const(s.servers)) {
        // When Port= is written, a list entry with a different port is refused. For example,
        // Server=db1,db2:5433 with Port=5432 is refused at db2.
        if (portGiven && address.port != s.port)
            refuseKey(ini, key, QStringLiteral("порт сервера «%1:%2» (Server=) не совпадает с Port=%3; укажите порт в одном месте.")
                                    .arg(address.host).arg(address.port).arg(s.port));
    }
    // A bare host keeps Port= as it was given (0: libpq's default).
    const bool bareHost = s.servers.size() == 1 && s.servers.first().host == s.server.trimmed();
    // From here on, server holds only the first entry's host, the primary, and servers holds the
    // whole list.
    s.server = s.servers.first().host;
    if (!bareHost)
        s.port = s.servers.first().port;
}

// ReadServer=: one replica, written as an entry of Server= is.
void readReplica(const SettingsFile &ini, ConnectionSettings &s)
{
    const QString key = QStringLiteral("ReadServer");
    const QString value = ini.value(Section, key).trimmed();
    if (value.isEmpty())
        return;
    QString error;
    // This runs after readPostgresServers(), so a ReadServer= without a port takes the primary's
    // port, or 5432 when s.port is still 0.
    QList<ConnectionSettings::ServerAddress> found = ConnectionSettings::parseServerList(value, s.port > 0 ? s.port : 5432, &error);
    if (found.isEmpty())
        refuseKey(ini, key, error.replace(QStringLiteral("Server="), key + QLatin1Char('=')));
    if (found.size() > 1)
        refuseKey(ini, key, QStringLiteral("в ReadServer= указывается один сервер, а указано %1.").arg(found.size()));
    s.readServer = found.first();
}

void readSqlServer(const Reading &r)
{
    const SettingsFile &ini = r.ini;
    ConnectionSettings &s = r.s;
    // SQL Server reads only one Server= and Port=; no server list is parsed for it.
    readServerAddress(ini, s);
    s.odbcDriver = ini.value(Section, QStringLiteral("OdbcDriver"));
    if (s.odbcDriver.isEmpty())
        s.odbcDriver = ConnectionSettings::defaultOdbcDriver();
    // Encrypted unless the settings say otherwise, as current Microsoft drivers do:
    // a login must not go out in the clear because a key was left out.
    s.encrypt = readYesNo(ini, QStringLiteral("Encrypt"), true);
    // Both TrustServerCertificate= and Trusted_Connection= are off unless written as yes.
    s.trustServerCertificate = readYesNo(ini, QStringLiteral("TrustServerCertificate"), false);
    s.trustedConnection = readYesNo(ini, QStringLiteral("Trusted_Connection"), false);
}

// A certificate or key file for libpq: relative to the settings file, there, and
// free of the ';' that separates the PostgreSQL driver's options.
QString readPostgresFile(const SettingsFile &ini, const QString &key)
{
    // An absent key gives an empty path, and none of the checks below run.
    const QString value = ini.value(Section, key);
    if (value.isEmpty())
        return {};
    refuseCutPath(ini, key);
    const QString path = pathOf(ini, value);
    if (!QFileInfo(path).isFile())
        refuseKey(ini, key, QStringLiteral("нет файла «%1» (%2=).").arg(QDir::toNativeSeparators(path), key));
    // The check runs on the resolved path, so a ';' in the settings file's own folder is refused
    // as well.
    if (path.contains(QLatin1Char(';')))
        refuseKey(ini, key, QStringLiteral("путь к файлу не может содержать «;» (%1=).").arg(key));
    return path;
}

// The one database holding the three catalogues as schemas, and the TLS mode.
void readPostgreSql(const Reading &r)
{
    const SettingsFile &ini = r.ini;
    ConnectionSettings &s = r.s;
    readServerAddress(ini, s);
    readPostgresServers(ini, s);
    readReplica(ini, s);
    // Database= only overrides the value when it is written. Otherwise s.database keeps what
    // default-constructed settings carry.
    const QString database = ini.value(Section, QStringLiteral("Database"));
    if (!database.isEmpty())
        s.database = database;
    // SslMode= defaults to prefer when it is absent. It is lowercased and must be one of the six
    // modes listed below.
    const QString mode = ini.value(Section, QStringLiteral("SslMode"), QStringLiteral("prefer")).trimmed().toLower();
    static const QStringList modes = {QStringLiteral("disable"), QStringLiteral("allow"), QStringLiteral("prefer"),
                                      QStringLiteral("require"), QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
    if (!modes.contains(mode))
        refuseKey(ini, QStringLiteral("SslMode"), QStringLiteral("неверный режим SslMode=%1 (%2).").arg(mode, modes.join(QStringLiteral(", "))));
    s.sslMode = mode;
    // SslRootCert= gets the same checks as readPostgresFile(), but with its own certificate
    // messages.
    const QString rootCert = ini.value(Section, QStringLiteral("SslRootCert"));
    if (!rootCert.isEmpty()) {
        const QString key = QStringLiteral("SslRootCert");
        refuseCutPath(ini, key);
        s.sslRootCert = pathOf(ini, rootCert);
        if (!QFileInfo(s.sslRootCert).isFile())
            refuseKey(ini, key, QStringLiteral("нет файла сертификата «%1» (SslRootCert=).").arg(QDir::toNativeSeparators(s.sslRootCert)));
        // The connection options of the PostgreSQL driver are separated by ';'.
        if (s.sslRootCert.contains(QLatin1Char(';')))
            refuseKey(ini, key, QStringLiteral("путь к сертификату не может содержать «;» (SslRootCert=)."));
    }
    s.sslCert = readPostgresFile(ini, QStringLiteral("SslCert"));
    s.sslKey = readPostgresFile(ini, QStringLiteral("SslKey"));
    const QString gss = ini.value(Section, QStringLiteral("GssEncMode")).trimmed().toLower();
    static const QStringList gssModes = {QStringLiteral("disable"), QStringLiteral("prefer"), QStringLiteral("require")};
    // An empty GssEncMode= is accepted and stored empty. Any other value must be one of the three
    // modes listed.
    if (!gss.isEmpty() && !gssModes.contains(gss))
        refuseKey(ini, QStringLiteral("GssEncMode"),
                  QStringLiteral("неверный режим GssEncMode=%1 (%2).").arg(gss, gssModes.join(QStringLiteral(", "))));
    s.gssEncMode = gss;
    s.krbSrvName = ini.value(Section, QStringLiteral("KrbSrvName")).trimmed();
    // The pattern also accepts an empty name. Any character outside the listed set, such as a
    // space, ';' or '=', is refused.
    static const QRegularExpression serviceName(QStringLiteral("^[A-Za-z0-9._/@-]*$"));
    if (!serviceName.match(s.krbSrvName).hasMatch())
        refuseKey(ini, QStringLiteral("KrbSrvName"),
                  QStringLiteral("неверное имя службы Kerberos KrbSrvName=%1: только латинские буквы, цифры и . _ / @ -.").arg(s.krbSrvName));
}

// Every driver the settings may name, with the keys it cannot do without.
// A new driver is one more entry here and its reader.
struct KnownDriver {
    QString name;   // the value of Driver=, compared without letter case
    ConnectionSettings::Driver driver;
    QStringList required;
    void (*read)(const Reading &);
};

const QList<KnownDriver> &knownDrivers()
{
    // The order of these entries is the order of the driver names in messages. name is compared
    // without letter case.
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

// Keys the program does not know would be passed over in silence, and a
// mistyped Store= would send the clerk to the default store.
void refuseUnknownKeys(const SettingsFile &ini)
{
    // A key that is both unknown and repeated is reported as unknown, because that check comes
    // first. A key repeated in the file is refused with the line of its first appearance.
    for (const QString &key : ini.keys(Section)) {
        const bool known = std::any_of(ConnectionSettings::knownKeys().cbegin(), ConnectionSettings::knownKeys().cend(),
                                       [&](const QString &k) { return k.compare(key, Qt::CaseInsensitive) == 0; });
        if (!known) {
            const QString nearest = ConnectionSettings::nearestKnownKey(key);
            refuseKey(ini, key, nearest.isEmpty()
                                    ? QStringLiteral("неизвестный параметр «%1». Известные параметры: %2.")
                                          .arg(key, ConnectionSettings::knownKeys().join(QStringLiteral(", ")))
                                    : QStringLiteral("неизвестный параметр «%1». Возможно, имелся в виду %2=.").arg(key, nearest));
        }
        if (const int first = ini.firstLineOfRepeat(Section, key); first > 0)
            refuseKey(ini, key, QStringLiteral("параметр %1= указан дважды (и в строке %2); оставьте один.").arg(key).arg(first));
    }
}

} // namespace

ConnectionSettings ConnectionSettings::fromFile(const QString &path, StoreFolder store)
{
    const SettingsFile ini = SettingsFile::read(path);
    // A missing section that differs from [Connection] by at most two edits is reported as a
    // likely typo. The first such section, in the file's order, is the one named.
    if (!ini.hasSection(Section)) {
        // [Conection] is most likely the section meant.
        for (const QString &name : ini.sections()) {
            if (editDistance(name, Section) <= 2)
                refuse(path, QStringLiteral("нет секции [Connection] (есть [%1] — опечатка?).").arg(name));
        }
        refuse(path, QStringLiteral("нет секции [Connection]."));
    }
    // Unknown keys are refused before Driver= is read, so a mistyped Driver key is reported as
    // unknown rather than as a missing driver.
    refuseUnknownKeys(ini);
    const QString driverName = ini.value(Section, QStringLiteral("Driver"));
    if (driverName.isEmpty())
        refuse(path, QStringLiteral("не указан драйвер (Driver=): %1.").arg(knownDriverNames()));
    const auto known = std::find_if(knownDrivers().cbegin(), knownDrivers().cend(), [&](const KnownDriver &d) {
        return d.name.compare(driverName, Qt::CaseInsensitive) == 0;
    });
    if (known == knownDrivers().cend())
        refuseKey(ini, QStringLiteral("Driver"),
                  QStringLiteral("неизвестный драйвер «%1» (Driver=): нужен один из %2.").arg(driverName, knownDriverNames()));
    // refuse() is used instead of refuseKey() because an absent key has no line to name.
    for (const QString &key : known->required) {
        if (ini.value(Section, key).isEmpty())
            refuse(path, QStringLiteral("для драйвера %1 не указан параметр %2=.").arg(known->name, key));
    }

    ConnectionSettings s;
    s.sourceFile = QFileInfo(path).absoluteFilePath();
    s.driver = known->driver;
    // The reader can throw DbError. Login and password are read only once it has returned.
    known->read({ini, s, store});
    // Login defaults to "Operator" when it is absent. Password is simply empty when absent.
    s.login = ini.value(Section, QStringLiteral("Login"), QStringLiteral("Operator"));
    s.password = ini.value(Section, QStringLiteral("Password"));
    return s;
}

ConnectionSettings ConnectionSettings::load(const QString &explicitPath, StoreFolder store)
{
    return load(explicitPath, Places::standard(), store);
}

ConnectionSettings ConnectionSettings::load(const QString &explicitPath, const Places &places, StoreFolder store)
{
    // Without a settings file, only storeFolder is set; every other field keeps its
    // default-constructed value.
    const QString file = locateFile(explicitPath, places);
    if (!file.isEmpty())
        return fromFile(file, store);
    ConnectionSettings s;
    s.storeFolder = defaultStoreFolder();
    return s;
}

namespace {

// Characters libpq's host list and the driver's options cannot carry in a host name.
bool isPlainHost(const QString &host)
{
    // Accepts one or more characters other than whitespace, ',', ';', '=', quotes, backslash and
    // square brackets.
    static const QRegularExpression plain(QStringLiteral("^[^\\s,;='\"\\\\\\[\\]]+$"));
    return plain.match(host).hasMatch();
}

// "host", "host:port", "[v6]", "[v6]:port"; a bare v6 address only as the one server.
std::optional<ConnectionSettings::ServerAddress> parseServer(const QString &entry, bool alone, int defaultPort, QString *why)
{
    QString host = entry;
    QString port;
    // Bracketed form: the host is taken from inside the brackets, and after ']' only nothing or
    // ":port" may follow.
    if (entry.startsWith(QLatin1Char('['))) {
        const qsizetype close = entry.indexOf(QLatin1Char(']'));
        if (close < 0) {
            *why = QStringLiteral("нет закрывающей скобки «]»");
            return std::nullopt;
        }
        host = entry.mid(1, close - 1);
        const QString rest = entry.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':'))) {
            *why = QStringLiteral("после «]» может стоять только «:порт»");
            return std::nullopt;
        }
        port = rest.mid(1);
        // An empty port after a colon becomes a single space, so toInt() fails and the entry is
        // refused instead of taking the default. For example, "db1:" is refused, as is "[::1]:".
        if (rest == QLatin1String(":"))
            port = QStringLiteral(" ");
    } else if (entry.count(QLatin1Char(':')) == 1) {
        host = entry.section(QLatin1Char(':'), 0, 0);
        port = entry.section(QLatin1Char(':'), 1);
        if (port.isEmpty())
            port = QStringLiteral(" ");
    } else if (entry.contains(QLatin1Char(':')) && !alone) {
        *why = QStringLiteral("адрес IPv6 в списке берите в квадратные скобки: [::1]:5432");
        return std::nullopt;
    }
    if (host.isEmpty() || !isPlainHost(host)) {
        *why = QStringLiteral("нет имени сервера или в нём недопустимые знаки");
        return std::nullopt;
    }
    bool ok = true;
    // An entry with no port takes defaultPort. For example, "db2" with a default of 5432 gives db2
    // on port 5432.
    const int number = port.isEmpty() ? defaultPort : port.toInt(&ok);
    if (!ok || number < 1 || number > 65535) {
        *why = QStringLiteral("порт должен быть числом от 1 до 65535");
        return std::nullopt;
    }
    return ConnectionSettings::ServerAddress{host, number};
}

} // namespace

QList<ConnectionSettings::ServerAddress> ConnectionSettings::parseServerList(const QString &value, int defaultPort, QString *error)
{
    // Entries are split on ',' and each is trimmed. An empty entry, such as one after a trailing
    // comma, fails the host check. alone is true only when there is a single entry.
    const QStringList entries = value.split(QLatin1Char(','));
    QList<ServerAddress> servers;
    for (const QString &raw : entries) {
        const QString entry = raw.trimmed();
        QString why;
        const auto address = parseServer(entry, entries.size() == 1, defaultPort, &why);
        if (!address) {
            *error = QStringLiteral("неверный адрес сервера «%1» в Server=%2: %3. Пример: Server=db1:5432,db2:5433.")
                         .arg(entry, value.trimmed(), why);
            // On the first bad entry, the whole result is empty and error is written, so callers
            // test isEmpty(). error must point somewhere whenever a failure is possible.
            return {};
        }
        // An address equal to one already parsed is refused, and the list is again empty.
        if (servers.contains(*address)) {
            *error = QStringLiteral("сервер «%1» назван в Server= дважды.").arg(entry);
            return {};
        }
        servers.append(*address);
    }
    return servers;
}

ConnectionSettings ConnectionSettings::withServer(const ServerAddress &address) const
{
    // The copy names only the given address in server, port and servers. Every other field,
    // readServer included, stays as it is.
    ConnectionSettings one = *this;
    one.server = address.host;
    one.port = address.port;
    one.servers = {address};
    return one;
}

QString ConnectionSettings::describe() const
{
    QString where;
    // An embedded store is described by its folder alone. A server is described by driver name,
    // primary, standbys, replica and login. The password is never part of the text.
    if (driver == Driver::Sqlite) {
        where = QStringLiteral("Хранилище %1").arg(QDir::toNativeSeparators(storeFolder));
    } else {
        // The driver name comes from the knownDrivers() entry. A driver missing from that table is
        // shown as "?".
        const auto known = std::find_if(knownDrivers().cbegin(), knownDrivers().cend(),
                                        [this](const KnownDriver &d) { return d.driver == driver; });
        where = QStringLiteral("Сервер %1 %2").arg(known != knownDrivers().cend() ? known->name : QStringLiteral("?"), server);
        // A port of 0 (Port= left to the driver's default) is left out of the text.
        if (port > 0)
            where += QStringLiteral(":%1").arg(port);
        // The loop starts at index 1 because index 0 is the primary, already shown as server.
        for (qsizetype i = 1; i < servers.size(); ++i)
            where += QStringLiteral(", резервный %1:%2").arg(servers[i].host).arg(servers[i].port);
        if (readServer)
            where += QStringLiteral(", чтение списков с %1:%2").arg(readServer->host).arg(readServer->port);
        where += trustedConnection && driver == Driver::SqlServer ? QStringLiteral(", вход Windows (Trusted_Connection)")
                                                                   : QStringLiteral(", пользователь %1").arg(login);
    }
    if (!sourceFile.isEmpty())
        where += QStringLiteral(", файл настроек %1").arg(QDir::toNativeSeparators(sourceFile));
    return where;
}

/*
 * Works out the login and password a server connection is opened with. It tries each source in
 * turn through the caller's Connect, then asks through Ask until the server accepts or the clerk
 * cancels. attempt is the one place a DbError is sorted by refusal: a login or password refusal
 * becomes a false return plus the reason for the next window, and anything else is rethrown to
 * signIn's caller. The last login that got in is kept per server in an INI file, and the password
 * in the PasswordStore. Both keys are built from serverId, so what is kept for one PostgreSQL
 * database is not used for another.
 */
#include "LoginResolver.h"

#include "PasswordStore.h"
#include "data/DbError.h"
#include "data/EventLog.h"
#include "data/SqlDrivers.h"
#include "data/WholeFile.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

QString driverName(ConnectionSettings::Driver driver)
{
    // Any driver other than SqlServer, the embedded store included, is named postgresql here.
    return driver == ConnectionSettings::Driver::SqlServer ? QStringLiteral("sqlserver") : QStringLiteral("postgresql");
}

// The server and, on PostgreSQL, the database: one login may differ between databases.
QString serverId(const ConnectionSettings &s)
{
    QString id = QStringLiteral("%1://%2:%3").arg(driverName(s.driver), s.server.toLower()).arg(s.port);
    if (s.driver == ConnectionSettings::Driver::PostgreSql)
        id += QLatin1Char('/') + s.database;
    return id;
}

QString where(const ConnectionSettings &s)
{
    // A port of 0 or less is left out. The text is only shown to the clerk and written to the log,
    // never used as a key.
    QString text = s.port > 0 ? QStringLiteral("%1:%2").arg(s.server).arg(s.port) : s.server;
    if (s.driver == ConnectionSettings::Driver::PostgreSql)
        text += QStringLiteral(", база %1").arg(s.database);
    return text;
}

QString settingsKey(const ConnectionSettings &s)
{
    return QStringLiteral("Logins/") + serverId(s).replace(QLatin1Char('/'), QLatin1Char('|'));
}

} // namespace

LoginResolver::LoginResolver(PasswordStore &keyring, Ask ask) : m_keyring(keyring), m_ask(std::move(ask)) {}

QString LoginResolver::keyringKey(const ConnectionSettings &s)
{
    QString id = serverId(s);
    const qsizetype host = id.indexOf(QLatin1String("://")) + 3;
    return id.insert(host, s.login + QLatin1Char('@'));
}

QString LoginResolver::defaultRememberedLogins()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("login.ini"));
}

LoginResolver::Refusal LoginResolver::refusal(const QString &failure)
{
    // Matching is a case-insensitive substring search over the whole failure text. NoPassword is
    // tested first so that libpq's request for a password is told apart from an outright refusal.
    auto has = [&](const char *needle) { return failure.contains(QString::fromUtf8(needle), Qt::CaseInsensitive); };
    if (has("no password supplied"))
        return Refusal::NoPassword;
    // libpq's and the servers' own words, in English and as a Russian server writes them.
    static const char *const refused[] = {
        "password authentication failed", "authentication failed for user", "is not permitted to log in",
        "Login failed", "password has expired", "password of the account has expired", "must be changed",
        "не прошёл проверку подлинности", "вход запрещён", "Ошибка входа пользователя", "Срок действия пароля",
    };
    for (const char *needle : refused) {
        if (has(needle))
            return Refusal::Refused;
    }
    // A mistyped login, where the server says so (trust or certificate sign-in).
    if ((has("role \"") && has("does not exist")) || (has("роль \"") && has("не существует")))
        return Refusal::Refused;
    // Anything unmatched, such as a network or database failure, is None, and attempt rethrows it.
    return Refusal::None;
}

bool LoginResolver::attempt(const ConnectionSettings &settings, const Connect &connect, QString &reason) const
{
    // Only DbError is caught. A refusal fills reason and is logged; any other failure leaves
    // reason unchanged and propagates, so signIn ends at once instead of asking again.
    try {
        connect(settings);
        return true;
    } catch (const DbError &e) {
        const Refusal why = refusal(e.message());
        if (why == Refusal::None)
            throw;
        reason = e.message();
        EventLog::write(QStringLiteral("Вход не выполнен: %1").arg(e.message()));
        return false;
    }
}

QString LoginResolver::rememberedLogin(const ConnectionSettings &settings) const
{
    // An empty file name, the default until setRememberedLogins is called, turns remembering off
    // for both reading and writing.
    if (m_rememberedLogins.isEmpty())
        return {};
    QSettings file(m_rememberedLogins, QSettings::IniFormat);
    return file.value(settingsKey(settings)).toString();
}

void LoginResolver::rememberLogin(const ConnectionSettings &settings) const
{
    if (m_rememberedLogins.isEmpty())
        return;
    QSettings file(m_rememberedLogins, QSettings::IniFormat);
    file.setValue(settingsKey(settings), settings.login);
    WholeFiles::syncRemembered(file);
}

std::optional<ConnectionSettings> LoginResolver::signIn(const ConnectionSettings &settings, const Connect &connect)
{
    // These connections take no password, so Connect runs once and any DbError it throws, refusal
    // or not, goes straight to the caller.
    if (!settings.isServer() || (settings.driver == ConnectionSettings::Driver::SqlServer && settings.trustedConnection)) {
        connect(settings);
        return settings;
    }
    ConnectionSettings s = settings;
    QString reason;
    // True only when the keyring held a password for this login. It ticks «Запомнить» in the
    // window, so that leaving it unticked later removes the entry.
    bool stored = false;
    if (!s.password.isEmpty()) {
        // An old installation's file: it still works, and the administrator learns it should go.
        EventLog::write(QStringLiteral("Пароль записан в файле настроек «%1» (Password=): уберите эту строку, "
                                       "программа спросит пароль при входе и может хранить его в связке ключей.")
                            .arg(QDir::toNativeSeparators(s.sourceFile)));
        // A refused Password= falls through to the window with the server's reason, and the
        // keyring is not read in that case.
        if (attempt(s, connect, reason))
            return s;
    } else {
        // The remembered login replaces the settings file's login before the keyring lookup, so
        // the key names the login last used.
        if (const QString last = rememberedLogin(s); !last.isEmpty())
            s.login = last;
        if (const std::optional<QString> kept = m_keyring.read(keyringKey(s))) {
            stored = true;
            s.password = *kept;
            if (attempt(s, connect, reason))
                return s;
        } else if (s.driver == ConnectionSettings::Driver::PostgreSql) {
            // libpq's own ways need no password; a server that wants one is asked without a reason shown.
            if (attempt(s, connect, reason))
                return s;
            // On this path the no-password refusal is expected, and showing it as a reason would
            // mislead, so the first window shows none.
            if (refusal(reason) == Refusal::NoPassword)
                reason.clear();
        }
    }
    // A driver that is not installed is said before the clerk types a password
    // in vain. PostgreSQL's is the program's own, always there.
    if (s.driver == ConnectionSettings::Driver::SqlServer) {
        SqlDrivers::require(QStringLiteral("QODBC"));
        SqlDrivers::requireOdbcDriver(s.odbcDriver.isEmpty() ? ConnectionSettings::defaultOdbcDriver() : s.odbcDriver);
    }
    for (;;) {
        // reason is only overwritten by attempt, so each window shows the refusal from the round
        // before it.
        const std::optional<LoginAnswer> answer = m_ask({where(s), s.login, reason, stored && m_mayRemember});
        if (!answer) {
            EventLog::write(QStringLiteral("Вход на сервер %1 отменён.").arg(where(s)));
            return std::nullopt;
        }
        // Only the login is trimmed; the password is sent exactly as typed.
        s.login = answer->login.trimmed();
        s.password = answer->password;
        if (!attempt(s, connect, reason))
            continue;
        // The login is remembered after every sign-in through the window, whether or not the
        // password is kept.
        rememberLogin(s);
        // With m_mayRemember false, the keyring is neither written nor cleared.
        if (m_mayRemember && answer->remember) {
            if (const QString failed = m_keyring.write(keyringKey(s), s.password); !failed.isEmpty())
                EventLog::write(QStringLiteral("Пароль не сохранён в связке ключей: %1").arg(failed));
        } else if (m_mayRemember) {
            // «Запомнить» left unticked: a password kept before is forgotten too.
            m_keyring.remove(keyringKey(s));
        }
        return s;
    }
}

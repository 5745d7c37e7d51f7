/*
 * Lets a command-line tool sign in through LoginResolver. askOnTerminal is its Ask, reading one
 * line from standard input, and probeLogin is its Connect, opening and closing a session under a
 * fixed connection name. signInOnTerminal joins them in a keyring-backed resolver that never
 * writes the keyring, and turns a cancel (end of input) into a DbError.
 */
#include "TerminalLogin.h"

#include "LoginResolver.h"
#include "PasswordStore.h"
#include "data/DbError.h"
#include "data/ServerSession.h"

#include <QSqlDatabase>

#include <cstdio>
#include <iostream>
#include <string>
#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

std::optional<LoginAnswer> askOnTerminal(const LoginRequest &request, QTextStream &err)
{
    if (!request.reason.isEmpty())
        err << request.reason << '\n';
#ifdef Q_OS_UNIX
    // The prompt and echo control apply only when stdin is a terminal; piped input is read with
    // neither.
    const bool terminal = ::isatty(STDIN_FILENO);
#else
    const bool terminal = false;
#endif
    if (terminal)
        err << QStringLiteral("Пароль пользователя %1 (%2): ").arg(request.login, request.where);
    err.flush();
#ifdef Q_OS_UNIX
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        // Only ECHO is cleared, so the line is still read in canonical mode and ends at Enter.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
#endif
    std::string line;
    const bool given = static_cast<bool>(std::getline(std::cin, line));
#ifdef Q_OS_UNIX
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        err << '\n';
        err.flush();
    }
#endif
    if (!given)
        return std::nullopt;
    QString password = QString::fromStdString(line);
    // A trailing carriage return from CRLF input is dropped so that it is not taken as part of the
    // password.
    if (password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    // The login comes back as asked and remember as false, so the terminal never changes the
    // login.
    return LoginAnswer{request.login, password, false};
}

void probeLogin(const ConnectionSettings &settings)
{
    // The connection the windows open, closed again at once.
    const QString name = QStringLiteral("kelvra-login-probe");
    // PostgreSQL is probed against the settings' database; SQL Server against one fixed catalogue.
    const QString catalogue = settings.driver == ConnectionSettings::Driver::PostgreSql ? settings.database : QStringLiteral("Kelvra");
    openServerSession(settings, catalogue, name).close();
    // Dropping the named connection after closing it lets the next probe reuse the name.
    QSqlDatabase::removeDatabase(name);
}

ConnectionSettings signInOnTerminal(const ConnectionSettings &settings, QTextStream &err)
{
    if (!settings.isServer())
        return settings;
    KeychainPasswordStore keyring;
    LoginResolver resolver(keyring, [&err](const LoginRequest &request) { return askOnTerminal(request, err); });
    // The administrator's settings file names the login; the keyring is only read.
    resolver.setMayRemember(false);
    const std::optional<ConnectionSettings> signedIn = resolver.signIn(settings, probeLogin);
    if (!signedIn)
        throw DbError(QStringLiteral("Пароль пользователя %1 не введён.").arg(settings.login));
    return *signedIn;
}

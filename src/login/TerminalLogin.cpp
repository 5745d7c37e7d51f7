#include "TerminalLogin.h"

#include "LoginResolver.h"
#include "PasswordStore.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/PostgresDriver.h"
#include "data/SqlDrivers.h"

#include <QSqlDatabase>
#include <QSqlError>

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
    if (password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    return LoginAnswer{request.login, password, false};
}

void probeLogin(const ConnectionSettings &settings)
{
    const QString name = QStringLiteral("kelvra-login-probe");
    QString failure;
    {
        QSqlDatabase db;
        if (settings.driver == ConnectionSettings::Driver::PostgreSql) {
            // kelvra-admin's other commands still go through QPSQL: its absence is said first.
            SqlDrivers::require(QStringLiteral("QPSQL"));
            // The windows' own driver: its failures carry the codes failureText reads.
            db = QSqlDatabase::addDatabase(new PostgresDriver, name);
            db.setHostName(settings.server);
            db.setPort(settings.port > 0 ? settings.port : 5432);
            db.setDatabaseName(settings.database);
            db.setUserName(settings.login);
            db.setPassword(settings.password);
            db.setConnectOptions(Connection::postgresConnectOptions(settings));
        } else {
            SqlDrivers::require(QStringLiteral("QODBC"));
            db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
            db.setDatabaseName(Connection::sqlServerConnectionString(settings, QStringLiteral("Kelvra")));
            db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(Connection::TimeoutSeconds));
        }
        if (!db.open())
            failure = Connection::failureText(settings, settings.database, db.lastError());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!failure.isEmpty()) {
        if (!settings.password.isEmpty())
            failure.replace(settings.password, QStringLiteral("***"));
        throw DbError(failure);
    }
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

#pragma once

#include "LoginTypes.h"
#include "data/ConnectionSettings.h"

#include <functional>
#include <optional>

class PasswordStore;

// Signs in to a server as the clerk, never with a password from a settings
// file unless an old one still has it. In order: Password= of the settings
// file (said in the log as something to remove), the password the keyring
// keeps for this login and server, PostgreSQL's own ways without a password
// (a client certificate, Kerberos, ~/.pgpass), and then the login window,
// again after each refusal with the server's reason, until the server lets
// the clerk in or the clerk cancels. The embedded store and SQL Server's
// Windows authentication are opened as they are, with no window.
class LoginResolver {
public:
    // Opens the connection with these settings; throws DbError when it fails.
    using Connect = std::function<void(const ConnectionSettings &)>;
    // Shows the login window; nullopt when the clerk cancels.
    using Ask = std::function<std::optional<LoginAnswer>(const LoginRequest &)>;

    LoginResolver(PasswordStore &keyring, Ask ask);

    // The file where the login last used on each server is remembered for this
    // user (never a password); empty: nothing is remembered.
    void setRememberedLogins(const QString &file) { m_rememberedLogins = file; }
    // Whether a login that let the clerk in may be kept in the keyring («Запомнить»).
    void setMayRemember(bool may) { m_mayRemember = may; }

    // The settings the connection was opened with (login and password filled
    // in), or nullopt when the clerk cancelled. A failure that is not about
    // the login or password is thrown as it came.
    std::optional<ConnectionSettings> signIn(const ConnectionSettings &settings, const Connect &connect);

    // What a failed connection's text says about the login and password.
    enum class Refusal {
        None,         // something else: the server, the network, the database
        NoPassword,   // the server wants a password and none was given
        Refused,      // wrong login or password, expired, not allowed to log in
    };
    static Refusal refusal(const QString &failure);

    // The login last used on the settings' server, empty when none; and keeping it.
    QString rememberedLogin(const ConnectionSettings &settings) const;
    void rememberLogin(const ConnectionSettings &settings) const;

    // The keyring entry of a login on a server.
    static QString keyringKey(const ConnectionSettings &settings);
    // The user's own file of remembered logins (beside scanner.ini).
    static QString defaultRememberedLogins();

private:
    bool attempt(const ConnectionSettings &settings, const Connect &connect, QString &reason) const;

    PasswordStore &m_keyring;
    Ask m_ask;
    QString m_rememberedLogins;
    bool m_mayRemember = true;
};

/*
 * Signs the clerk in at start-up. The desktop keyring is wrapped so each read or write reports
 * what is awaited to the StartupWait callback and clears it afterwards. A LoginResolver gets that
 * keyring and the dialog service's login prompt. Each connection attempt configures dmMain, shares
 * the server session and connects conADOUpdate. The wait text is cleared at the end, a server
 * login is logged, and the result says whether any login got in.
 */
#include "StartupLogin.h"

#include "login/LoginResolver.h"
#include "login/PasswordStore.h"
#include "widgets/DialogService.h"
#include "data/EventLog.h"
#include "records/TdmMain.h"

namespace {

// The desktop's keyring, saying while it is asked that the start waits for it.
class AnnouncedKeyring : public PasswordStore {
public:
    explicit AnnouncedKeyring(const StartupWait &waiting) : m_waiting(waiting) {}
    std::optional<QString> read(const QString &key) override
    {
        say(QStringLiteral("Ожидание связки ключей: чтение сохранённого пароля…"));
        std::optional<QString> kept = m_keyring.read(key);
        // An empty text tells the caller the wait is over.
        say(QString());
        return kept;
    }
    QString write(const QString &key, const QString &password) override
    {
        say(QStringLiteral("Ожидание связки ключей: сохранение пароля…"));
        const QString why = m_keyring.write(key, password);
        say(QString());
        return why;
    }
    // Removing is not announced as a wait.
    void remove(const QString &key) override { m_keyring.remove(key); }

private:
    void say(const QString &what) const
    {
        // An empty std::function would throw if called, so a default StartupWait is skipped.
        if (m_waiting)
            m_waiting(what);
    }
    KeychainPasswordStore m_keyring;
    // Held by reference; the caller's callback must outlive this keyring, as it does within
    // signInAtStart.
    const StartupWait &m_waiting;
};

} // namespace

bool signInAtStart(TdmMain &dm, DialogService &dialogs, const StartupWait &waiting)
{
    AnnouncedKeyring keyring(waiting);
    LoginResolver resolver(keyring, [&dialogs](const LoginRequest &request) { return dialogs.askLogin(request); });
    resolver.setRememberedLogins(LoginResolver::defaultRememberedLogins());
    // An exception from this attempt leaves the lambda and is handled by the resolver.
    const std::optional<ConnectionSettings> signedIn = resolver.signIn(dm.conADOMain->settings(), [&dm, &waiting](const ConnectionSettings &s) {
        if (waiting && s.isServer())
            waiting(QStringLiteral("Подключение к серверу %1…").arg(s.server));
        dm.configure(s);
        dm.shareServerSession();
        dm.conADOUpdate->connect();
    });
    // Cleared whether the sign-in succeeded or was cancelled.
    if (waiting)
        waiting(QString());
    if (signedIn && signedIn->isServer())
        EventLog::write(QStringLiteral("Вход: %1").arg(signedIn->describe()));
    return signedIn.has_value();
}

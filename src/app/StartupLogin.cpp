#include "StartupLogin.h"

#include "login/LoginResolver.h"
#include "login/PasswordStore.h"
#include "widgets/DialogService.h"
#include "data/EventLog.h"
#include "records/DataModuleMain.h"

bool signInAtStart(TdmMain &dm, DialogService &dialogs)
{
    KeychainPasswordStore keyring;
    LoginResolver resolver(keyring, [&dialogs](const LoginRequest &request) { return dialogs.askLogin(request); });
    resolver.setRememberedLogins(LoginResolver::defaultRememberedLogins());
    const std::optional<ConnectionSettings> signedIn = resolver.signIn(dm.conADOMain->settings(), [&dm](const ConnectionSettings &s) {
        dm.configure(s);
        dm.shareServerSession();
        dm.conADOUpdate->connect();
    });
    if (signedIn && signedIn->isServer())
        EventLog::write(QStringLiteral("Вход: %1").arg(signedIn->describe()));
    return signedIn.has_value();
}

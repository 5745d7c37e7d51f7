#pragma once

#include <QString>

#include <functional>

class DialogService;
class TdmMain;

// What the start-up is waiting for, in a few words; empty when it waits no more.
using StartupWait = std::function<void(const QString &what)>;

// The start-up's sign-in: opens conADOUpdate as the clerk (the login window
// through the dialog service, the keyring, an old Password=) and leaves both
// connections of dmMain configured with the login that got in. False when the
// clerk cancelled; a failure that is not the login's is thrown. `waiting` is
// told what each wait outside the program is for (the keyring, the server).
bool signInAtStart(TdmMain &dm, DialogService &dialogs, const StartupWait &waiting = {});

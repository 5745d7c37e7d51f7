#pragma once

class DialogService;
class TdmMain;

// The start-up's sign-in: opens conADOUpdate as the clerk (the login window
// through the dialog service, the keyring, an old Password=) and leaves both
// connections of dmMain configured with the login that got in. False when the
// clerk cancelled; a failure that is not the login's is thrown.
bool signInAtStart(TdmMain &dm, DialogService &dialogs);

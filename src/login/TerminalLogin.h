#pragma once

#include "LoginTypes.h"
#include "data/ConnectionSettings.h"

#include <QTextStream>

#include <optional>

// kelvra-admin's way to the password: the keyring, else a question on the
// terminal (typed without echo) or one line of standard input, so that
// scripts need no terminal. nullopt when none was given (end of input).
std::optional<LoginAnswer> askOnTerminal(const LoginRequest &request, QTextStream &err);

// Signs in to the server of the settings with a connection of its own that
// is closed again, asking as above; the embedded store is returned as it is.
// Throws DbError when the server cannot be reached or nothing was given.
ConnectionSettings signInOnTerminal(const ConnectionSettings &settings, QTextStream &err);

// Opens and closes a connection to the server with these settings; throws DbError.
void probeLogin(const ConnectionSettings &settings);

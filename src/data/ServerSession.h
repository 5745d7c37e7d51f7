#pragma once

#include "ConnectionSettings.h"

#include <QSqlDatabase>
#include <QString>

// A bare session to the settings' server as the QSqlDatabase `connectionName`,
// opened with the driver and options the windows use: on PostgreSQL the
// program's own driver with every connection setting of the file (TLS,
// Kerberos, timeout, the workstation's name), on SQL Server ODBC with its
// encryption. Nothing is read or set after the sign-in. Every Connection,
// signing in and kelvra-admin init open theirs here. `catalogue` names SQL
// Server's database and the store in messages. Throws DbError (the password
// never in it), the connection then removed again.
QSqlDatabase openServerSession(const ConnectionSettings &settings, const QString &catalogue, const QString &connectionName);

// Whether a server of the settings' list takes writes now: a session opened
// and closed at once. Safe on any thread (its own connection name); used to
// notice the primary back while the program works read-only on a standby.
bool writableServerAnswers(const ConnectionSettings &settings);

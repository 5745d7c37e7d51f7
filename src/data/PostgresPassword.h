#pragma once

#include <QString>

class QSqlDatabase;

// The SCRAM-SHA-256 verifier of a password, computed here by libpq
// (PQencryptPasswordConn) over an open PostgreSQL connection of either driver
// (the program's own or Qt's QPSQL), for a login's new password: the server
// and its log see the verifier, never the password. Throws DbError.
QString postgresPasswordVerifier(const QSqlDatabase &db, const QString &login, const QString &password);

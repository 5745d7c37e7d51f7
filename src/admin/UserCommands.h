#pragma once

#include "data/ConnectionSettings.h"
#include "data/SqlDialect.h"
#include "records/RightsRepository.h"

#include <QStringList>
#include <QTextStream>

class TdmMain;

// kelvra-admin user, audit and purge. Each returns the exit code; a usage
// error throws AdminUsageError, a store error DbError.
struct AdminUsageError {
    QString message;
};

// user add LOGIN --role ROLE [--password P] | role LOGIN ROLE | remove LOGIN | list.
// Without --password the password is the first line of standard input.
int runUserCommand(TdmMain &dm, const QStringList &args, QTextStream &in, QTextStream &out, QTextStream &err);
// audit [--since DATE] [--login L] [--csv FILE]
int runAuditCommand(TdmMain &dm, const QStringList &args, QTextStream &out, QTextStream &err);
// purge --older-than DAYS
int runPurgeCommand(TdmMain &dm, const QStringList &args, QTextStream &out, QTextStream &err);

// "reader", "clerk", "archivist", "admin" (as the command takes them); None otherwise.
Rights::Role roleFromWord(const QString &word);

// The statements that make a login of a role on a server, in order. SQL Server:
// a login, a user in each catalogue and the role's membership there; a login
// with a backslash (DOMAIN\name) and no password is a Windows account.
QStringList addUserStatements(SqlDialect::Engine engine, const QString &login, Rights::Role role, const QString &password);
QStringList changeRoleStatements(SqlDialect::Engine engine, const QString &login, Rights::Role role);
QStringList removeUserStatements(SqlDialect::Engine engine, const QString &login);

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

// user add LOGIN --role ROLE | role LOGIN ROLE | password LOGIN | remove LOGIN | list.
// A new password is typed on the terminal without echo, or is the first line
// of standard input; --password is refused (the command line is public).
int runUserCommand(TdmMain &dm, const QStringList &args, QTextStream &out, QTextStream &err);
// audit [--since DATE] [--login L] [--csv FILE]
int runAuditCommand(TdmMain &dm, const QStringList &args, QTextStream &out, QTextStream &err);
// purge --older-than DAYS
int runPurgeCommand(TdmMain &dm, const QStringList &args, QTextStream &out, QTextStream &err);

// "reader", "clerk", "archivist", "admin" (as the command takes them); None otherwise.
Rights::Role roleFromWord(const QString &word);

// A password as SQL Server stores it (CREATE LOGIN ... PASSWORD = 0x... HASHED),
// so that the password itself never travels; a random salt unless one of 4 bytes is given.
QByteArray sqlServerPasswordHash(const QString &password, QByteArray salt = {});

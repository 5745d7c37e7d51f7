#pragma once

#include "data/ConnectionSettings.h"

#include <QDateTime>
#include <QStringList>
#include <QTextStream>
#include <functional>

class TdmMain;

// kelvra-admin backup, verify, restore and check. Each returns the exit code
// (0 done, 1 failed) and throws BackupUsageError for bad arguments.
struct BackupUsageError {
    QString message;
};

struct BackupContext {
    std::function<ConnectionSettings()> settings;   // the store named by --config/--store, signed in
    std::function<TdmMain &()> connect;             // the program's connection to it
    QTextStream &out;
    QTextStream &err;
};

bool isBackupCommand(const QString &command);
// Options the commands read themselves (--keep, --store for restore).
bool isBackupOption(const QString &option);
int runBackupCommand(const QString &command, const QStringList &args, BackupContext &context);

// --keep 7d,4w: the copies (folders named kelvra-YYYY-MM-DD-HHMMSS) to keep:
// the newest of each of the last `days` days and of the last `weeks` ISO weeks
// that have one. Returns the folder names to delete, given all of them.
struct KeepRule {
    int days = 0;
    int weeks = 0;
};
KeepRule parseKeep(const QString &text);   // throws BackupUsageError
QStringList copiesToPrune(const QStringList &names, const KeepRule &rule);
QString copyFolderName(const QDateTime &at);

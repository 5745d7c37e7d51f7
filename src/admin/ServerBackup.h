#pragma once

#include "BackupManifest.h"
#include "data/ConnectionSettings.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Copies of a PostgreSQL store: pg_dump in its custom format, taken from the
// same snapshot the manifest's counts and hashes are read in.
namespace ServerBackup {

constexpr const char *DumpFileName = "kelvra.dump";

// Dumps the database into `folder`/kelvra.dump and fills the manifest.
// `db` is an open connection to the store (signed in). Throws DbError; a
// server newer than the installed pg_dump is named with the package to install.
void dumpStore(QSqlDatabase db, const ConnectionSettings &settings, const QString &folder, BackupManifest &manifest);

// Every difference between the dump in `folder` and its manifest: pg_restore
// reads the whole archive (no server needed) and every table's rows and every
// page are counted and hashed as they stream by.
QStringList dumpDifferences(const QString &folder, const BackupManifest &manifest);

// The check a backup makes of its own dump before it is named: pg_restore
// reads the archive's table of contents (the counts and hashes were read in
// the dump's own snapshot). `verify` reads the whole archive.
QStringList quickProblems(const QString &folder);

// The same comparison against a store on a server (after a restore).
QStringList storeDifferences(QSqlDatabase db, const BackupManifest &manifest, const QString &manifestFolder);

// Whether the server database holds none of the program's schemas.
bool isEmptyDatabase(QSqlDatabase db);

// Restores the dump into the (empty) database the settings name. Throws DbError.
void restoreDump(const ConnectionSettings &settings, const QString &folder);

} // namespace ServerBackup

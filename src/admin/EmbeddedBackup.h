#pragma once

#include "BackupManifest.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class Connection;

// Copies of the embedded store: one SQLite file per catalogue, made by
// SQLite's online backup API while clerks work.
namespace EmbeddedBackup {

// The catalogues as the main connection attaches them, and their files.
struct Catalogue {
    QString schema;   // "dbo", "Quorin", "Production"
    QString name;     // "Kelvra", "Quorin", "Production"
    QString file;     // "Kelvra.sqlite", ...
};
const QVector<Catalogue> &catalogues();

// Copies every catalogue of the open store into `folder` (which exists and
// is empty), all from one moment, a few pages at a time so that a clerk's
// write waits at most a moment. Fills the manifest's files, counts and pages
// (writing pages.sha256). Throws DbError.
void copyStore(Connection &main, const QString &folder, BackupManifest &manifest);

// Every difference between the catalogue files in `folder` and the manifest
// (and pages.sha256) of `manifestFolder`: SQLite's integrity check of each
// file, opened read-only, every table's count, every page's hash.
QStringList differences(const QString &folder, const BackupManifest &manifest, const QString &manifestFolder);

// The check a backup makes of its own copy before it is named: SQLite's quick
// check of each file (the counts and hashes in the manifest were read from
// the copy itself). `verify` does the whole comparison.
QStringList quickProblems(const QString &folder);

} // namespace EmbeddedBackup

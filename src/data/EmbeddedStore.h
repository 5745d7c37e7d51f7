#pragma once

#include <QString>

class QSqlDatabase;

// The embedded SQLite store: one file per catalogue in one folder.
namespace EmbeddedStore {

QString kelvraFile(const QString &folder);
QString quorinFile(const QString &folder);
QString productionFile(const QString &folder);

// Creates the folder and every missing catalogue file with its schema and
// reference rows. A file is built under a temporary name and renamed when
// complete, so a failure never leaves a half-written store. Throws DbError.
void ensure(const QString &folder);

// The first file of the store this program may not write (the folder, which
// must take SQLite's journal files, or a catalogue file or its journal), in
// native separators; empty when all can be written. A read-only mount, a
// share or permissions the user lacks all show here. A folder or file not
// there yet is not counted.
QString readOnlyPart(const QString &folder);

// "Хранилище открыто только для чтения: …", naming the file.
QString readOnlyText(const QString &file);

// Why a store whose audit triggers are gone is not opened, naming the file and the triggers.
QString missingTrailText(const QString &file, const QStringList &triggers);

// Registers the text collation (SqlDialect::textCollation) on an open SQLite
// connection; the store's text columns are declared with it. Also the functions
// the audit trail's triggers call (kelvra_login, kelvra_workstation,
// kelvra_sha256): a connection without them cannot change an audited table.
// Throws DbError.
void registerTextCollation(QSqlDatabase &db);

// Statements of a schema script, split at ";" ending a line (trigger bodies and
// PostgreSQL's $$ function bodies kept whole).
QStringList splitScript(const QString &script);

// The statements of a catalogue's schema script as a new store gets them
// ("Kelvra.sql", "Quorin.sql", "Production.sql"). Throws DbError.
QStringList scriptStatements(const QString &scriptName);

} // namespace EmbeddedStore

#pragma once

#include "DbError.h"
#include "SqlDialect.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVector>

// The version of the program's own catalogue (Kelvra). SQLite keeps it in the
// file's user_version; a server keeps it in the one-row table Kelvra_Schema_Version.
// A store without either is version 1, the schema from before versions were kept.
//
// Upgrading is a list of steps, each bringing a store from version N-1 to N;
// new work appends a step and raises nothing else.
namespace SchemaVersion {

// An index the statements need: same name, table and columns on every engine.
struct Index {
    QString name;
    QString table;
    QString columns;   // as written between the parentheses
};

struct Step {
    int version;              // the version this step brings the store to
    QString what;             // one line for the administrator
    QVector<Index> indexes;
    // Tables and other objects the step adds, written for the engine, after its indexes.
    QStringList (*objects)(SqlDialect::Engine engine, const QString &schema) = nullptr;
    // Work that depends on what the store holds, run last, inside the same
    // transaction; throws DbError.
    void (*rework)(QSqlQuery &query, SqlDialect::Engine engine, const QString &schema) = nullptr;
};

const QVector<Step> &steps();
int current();

// A store written by a newer program: refused, never touched.
class TooNewError : public DbError {
public:
    TooNewError(const QString &store, int found);
};

// The statements of one step on an engine. `schema` is where the catalogue's
// tables live ("dbo": the attached file on SQLite, the schema on a server).
QStringList stepStatements(const Step &step, SqlDialect::Engine engine, const QString &schema = QStringLiteral("dbo"));

// The audit trail's objects in one catalogue ("Kelvra", "Quorin", "Production")
// as version 5 makes them: its Kelvra_Audit table, the triggers filling it and
// refusing changes to it, and in Kelvra the recycle bin and its triggers.
// PostgreSQL: all three catalogues' objects come with "Kelvra" (one database).
// `schema` as for stepStatements (SQLite: where the catalogue is attached).
QStringList auditObjects(SqlDialect::Engine engine, const QString &catalogue, const QString &schema);

// The embedded store's audit triggers of a catalogue ("Kelvra", "Quorin",
// "Production") at the current version, and those of them missing in `schema`
// of `db` (empty when the trail is whole). Throws DbError.
QStringList sqliteAuditTriggerNames(const QString &catalogue);
QStringList missingAuditTriggers(QSqlDatabase db, const QString &catalogue, const QString &schema);

// The store's identity, made once by version 7 and kept by backups and
// restores; empty for a store of an older version. `schema` holds the main
// catalogue ("dbo" on SQLite, "kelvra" on PostgreSQL).
QString storeIdentity(QSqlDatabase db, const QString &schema);

// Reads the version of the catalogue in `schema` of `db`.
int read(QSqlDatabase db, SqlDialect::Engine engine, const QString &schema = QStringLiteral("dbo"));
// On a server, the statement whose one value is what read() reads, with the
// table named in its schema (it may run before the search path is set); and
// that value as read() gives it (null: no version stored).
QString readStatement(const QString &schema);
int fromStored(const QVariant &stored);

// Brings the catalogue up to date in one transaction: nothing changes when a step
// fails. A newer store throws TooNewError; `store` names it in messages.
// Returns the version found before the upgrade.
int upgrade(QSqlDatabase db, SqlDialect::Engine engine, const QString &store,
            const QString &schema = QStringLiteral("dbo"));

} // namespace SchemaVersion

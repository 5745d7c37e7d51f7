/*
 * Brings a Kelvra store's schema up to the version this program knows, on SQLite, PostgreSQL or
 * SQL Server. steps() lists the versions in ascending order; each one holds indexes, a function
 * that returns statements for the engine and schema, and an optional rework that runs against the
 * live query. upgrade() reads the stored version and, inside one transaction (and, on servers,
 * under an upgrade lock), reads it again. It then runs the statements and rework of every later
 * step and writes the version it reached before committing. Versions 5 and 6 build their per-table
 * audit triggers for all three engines from one table, auditedTables(), so adding a column there
 * changes every engine's trail.
 */
#include "SchemaVersion.h"

#include "EmbeddedStore.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QUuid>

#include <QSqlError>
#include <QSqlQuery>

namespace SchemaVersion {

namespace {

// Every statement a step makes goes through here. A failure throws DbError with the server's
// trimmed text and native code, and upgrade() catches it, rolls the transaction back and wraps the
// message.
void run(QSqlQuery &query, const QString &statement)
{
    if (!query.exec(statement))
        throw DbError(query.lastError().text().trimmed(), query.lastError().nativeErrorCode());
}

// The recognised text of every page, and (on SQLite) its word index, kept by
// triggers; a page's text goes with the page.
QStringList pageTextObjects(SqlDialect::Engine engine, const QString &schema)
{
    // On SQLite the schema is the attached database's name and goes only on the object being made.
    // Tables named inside a trigger or after ON are looked up in that same database. The FTS5
    // table takes its content from Kelvra_Prikaz_ScanText by id_scan, so it holds none of the text
    // itself. The three triggers keep its index in step: an insert adds the new stems, a delete
    // sends fts5's 'delete' command with the old stems, and an update does both.
    if (engine == SqlDialect::Engine::Sqlite) {
        return {
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1.Kelvra_Prikaz_ScanText (\n"
                           "  id_scan INTEGER PRIMARY KEY,\n  id_doc INTEGER NOT NULL,\n  PageText TEXT,\n  Stems TEXT,\n"
                           "  Engine VARCHAR(60),\n  RecognizedAt DATETIME,\n  Failure TEXT\n)").arg(schema),
            QStringLiteral("CREATE INDEX IF NOT EXISTS %1.Kelvra_Prikaz_ScanText_doc ON Kelvra_Prikaz_ScanText (id_doc)").arg(schema),
            QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1.Kelvra_Prikaz_ScanFts USING fts5(\n"
                           "  Stems, content='Kelvra_Prikaz_ScanText', content_rowid='id_scan')").arg(schema),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1.Kelvra_Prikaz_ScanText_ai AFTER INSERT ON Kelvra_Prikaz_ScanText BEGIN\n"
                           "  INSERT INTO Kelvra_Prikaz_ScanFts (rowid, Stems) VALUES (new.id_scan, new.Stems);\nEND").arg(schema),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1.Kelvra_Prikaz_ScanText_ad AFTER DELETE ON Kelvra_Prikaz_ScanText BEGIN\n"
                           "  INSERT INTO Kelvra_Prikaz_ScanFts (Kelvra_Prikaz_ScanFts, rowid, Stems) VALUES ('delete', old.id_scan, old.Stems);\nEND")
                .arg(schema),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1.Kelvra_Prikaz_ScanText_au AFTER UPDATE ON Kelvra_Prikaz_ScanText BEGIN\n"
                           "  INSERT INTO Kelvra_Prikaz_ScanFts (Kelvra_Prikaz_ScanFts, rowid, Stems) VALUES ('delete', old.id_scan, old.Stems);\n"
                           "  INSERT INTO Kelvra_Prikaz_ScanFts (rowid, Stems) VALUES (new.id_scan, new.Stems);\nEND")
                .arg(schema),
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1.Kelvra_Prikaz_Scans_delete_text AFTER DELETE ON Kelvra_Prikaz_Scans BEGIN\n"
                           "  DELETE FROM Kelvra_Prikaz_ScanText WHERE id_scan = old.id;\nEND")
                .arg(schema),
        };
    }
    // Here a page's text goes through the foreign key's cascade rather than a trigger. The GIN
    // index is over the expression to_tsvector('russian', coalesce(PageText, '')), so a search
    // uses it only when it writes that same expression. The coalesce turns a page with no text
    // into an empty vector instead of a null.
    if (engine == SqlDialect::Engine::PostgreSql) {
        // The connection's search path is the catalogue's own schema.
        return {
            QStringLiteral("CREATE TABLE IF NOT EXISTS Kelvra_Prikaz_ScanText (\n"
                           "  id_scan integer PRIMARY KEY REFERENCES Kelvra_Prikaz_Scans (id) ON DELETE CASCADE,\n"
                           "  id_doc integer NOT NULL,\n  PageText text,\n  Stems text,\n  Engine varchar(60),\n"
                           "  RecognizedAt timestamp(3) without time zone,\n  Failure text\n)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS Kelvra_Prikaz_ScanText_doc ON Kelvra_Prikaz_ScanText (id_doc)"),
            QStringLiteral("CREATE INDEX IF NOT EXISTS Kelvra_Prikaz_ScanText_words ON Kelvra_Prikaz_ScanText\n"
                           "  USING gin (to_tsvector('russian', coalesce(PageText, '')))"),
        };
    }
    // SQL Server.
    return {
        QStringLiteral("IF OBJECT_ID('%1.Kelvra_Prikaz_ScanText') IS NULL CREATE TABLE %1.Kelvra_Prikaz_ScanText (\n"
                       "  id_scan int NOT NULL PRIMARY KEY REFERENCES %1.Kelvra_Prikaz_Scans (id) ON DELETE CASCADE,\n"
                       "  id_doc int NOT NULL,\n  PageText nvarchar(max),\n  Stems nvarchar(max),\n  Engine varchar(60),\n"
                       "  RecognizedAt datetime,\n  Failure nvarchar(400)\n)").arg(schema),
        QStringLiteral("IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = 'Kelvra_Prikaz_ScanText_doc') "
                       "CREATE INDEX Kelvra_Prikaz_ScanText_doc ON %1.Kelvra_Prikaz_ScanText (id_doc)").arg(schema),
    };
}

// Gives the first column of the first row as text. It is empty when there is no row, and also when
// the value is null, so callers read empty as "not there". finish() releases the result so the
// same query can run the next statement.
QString scalarText(QSqlQuery &query, const QString &statement)
{
    if (!query.exec(statement))
        throw DbError(query.lastError().text().trimmed(), query.lastError().nativeErrorCode());
    const QString value = query.next() ? query.value(0).toString() : QString();
    query.finish();
    return value;
}

QStringList columnsOf(QSqlQuery &query, const QString &schema, const QString &table)
{
    QStringList columns;
    if (!query.exec(QStringLiteral("PRAGMA %1.table_info(%2)").arg(schema, table)))
        throw DbError(query.lastError().text().trimmed(), query.lastError().nativeErrorCode());
    while (query.next())
        columns << query.value(1).toString();
    query.finish();
    return columns;
}

// "CREATE TABLE Name (" -> Name; empty for other statements.
QString createdTable(const QString &statement)
{
    // The pattern is anchored and needs single spaces, so "CREATE TABLE IF NOT EXISTS X (" does
    // not match. There \w+ takes "IF" and the following " NOT" fails the " (". Only the script's
    // plain table definitions give a name.
    static const QRegularExpression create(QStringLiteral("^CREATE TABLE (\\w+) \\("));
    const QRegularExpressionMatch match = create.match(statement);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The script's indexes and triggers of a table, made again in `schema`.
QStringList objectsOn(const QStringList &script, const QString &table, const QString &schema)
{
    // Group 1 is INDEX or TRIGGER, group 2 the object's name and group 4 the table after ON. The
    // lazy middle stays on the first line, so a trigger's "AFTER INSERT " is passed over, while a
    // later ON inside the trigger's body is never reached.
    static const QRegularExpression object(QStringLiteral("^CREATE (INDEX|TRIGGER) (\\w+) ([^\\n]*?)\\bON (\\w+)\\b"));
    QStringList statements;
    for (const QString &statement : script) {
        const QRegularExpressionMatch match = object.match(statement);
        if (!match.hasMatch() || match.captured(4) != table)
            continue;
        QString made = statement;
        // The text up to the end of the name is swapped for a schema-qualified IF NOT EXISTS form,
        // and the rest is kept as written. "CREATE INDEX Kelvra_Prikaz_Main_Number ON
        // Kelvra_Prikaz_Main (Number)" with schema "main" becomes "CREATE INDEX IF NOT EXISTS
        // main.Kelvra_Prikaz_Main_Number ON Kelvra_Prikaz_Main (Number)".
        made.replace(0, match.capturedEnd(2),
                     QStringLiteral("CREATE %1 IF NOT EXISTS %2.%3").arg(match.captured(1), schema, match.captured(2)));
        statements << made;
    }
    return statements;
}

// Stores made before text compared as on SQL Server keep their text columns
// without the collation, and SQLite cannot change a column's collation in
// place: each such table is made again from today's script and its rows, keys,
// key sequence, indexes and triggers carried over. Tables that have it already
// are left alone. The pages table has no text column and is never copied.
void rebuildWithTextCollation(QSqlQuery &query, SqlDialect::Engine engine, const QString &schema)
{
    // On the servers this does nothing; on SQLite it is version 4's rework, run after the step's
    // statements in upgrade()'s transaction with foreign keys switched off.
    if (engine != SqlDialect::Engine::Sqlite)
        return;   // servers compare text so from their scripts on
    const QString collation = SqlDialect::textCollation();
    // Only the script's tables whose definition carries today's collation are candidates; the
    // others need nothing.
    const QStringList script = EmbeddedStore::scriptStatements(QStringLiteral("Kelvra.sql"));
    for (const QString &statement : script) {
        const QString table = createdTable(statement);
        if (table.isEmpty() || !statement.contains(collation))
            continue;
        // The definition SQLite keeps for the table in this store. Empty means the table is not in
        // this store, and text that already holds the collation means it was made from today's
        // script or rebuilt before; both are skipped.
        const QString stored = scalarText(query, QStringLiteral("SELECT sql FROM %1.sqlite_master WHERE type = 'table' AND name = '%2'")
                                                     .arg(schema, table));
        if (stored.isEmpty() || stored.contains(collation))
            continue;
        const QString rebuilt = table + QStringLiteral("_rebuilt");
        QString create = statement;
        // The script's "CREATE TABLE Name (" is the very text createdTable matched, so this
        // replacement always finds it. It makes the new table beside the old one under a
        // schema-qualified temporary name.
        create.replace(QStringLiteral("CREATE TABLE %1 (").arg(table), QStringLiteral("CREATE TABLE %1.%2 (").arg(schema, rebuilt));
        run(query, create);
        const QStringList old = columnsOf(query, schema, table);
        // Only the columns both tables have are copied, matched without regard to case. A column
        // that exists only in today's script takes its default, and one that exists only in the
        // old table is left behind. The same list names the columns on both sides of the copy, so
        // their order in either table does not matter.
        QStringList kept;
        for (const QString &column : columnsOf(query, schema, rebuilt)) {
            if (old.contains(column, Qt::CaseInsensitive))
                kept << column;
        }
        run(query, QStringLiteral("INSERT INTO %1.%2 (%3) SELECT %3 FROM %1.%4").arg(schema, rebuilt, kept.join(QStringLiteral(", ")), table));
        // Keys of deleted rows are never handed out again: the sequence goes along.
        const bool sequenced = !scalarText(query, QStringLiteral("SELECT name FROM %1.sqlite_master WHERE name = 'sqlite_sequence'").arg(schema)).isEmpty();
        const QString sequence = sequenced ? scalarText(query, QStringLiteral("SELECT seq FROM %1.sqlite_sequence WHERE name = '%2'").arg(schema, table))
                                           : QString();
        // Dropping the old table also drops its indexes and triggers. That is why the script's
        // ones are made again at the end, under the name the rebuilt table takes after the rename.
        run(query, QStringLiteral("DROP TABLE %1.%2").arg(schema, table));
        run(query, QStringLiteral("ALTER TABLE %1.%2 RENAME TO %3").arg(schema, rebuilt, table));
        if (!sequence.isEmpty())
            run(query, QStringLiteral("UPDATE %1.sqlite_sequence SET seq = max(seq, %2) WHERE name = '%3'").arg(schema, sequence, table));
        for (const QString &object : objectsOn(script, table, schema))
            run(query, object);
    }
}


// ---- Version 5: the audit trail and the recycle bin ----------------------

// Every catalogue keeps the audit rows of its own tables in its own
// Kelvra_Audit: SQLite triggers and SQL Server's ownership chains reach no
// other file or database, and PostgreSQL does the same for one shape.
struct AuditColumn {
    // The column's name as the table spells it; it also names the field in the audit row's
    // changes.
    const char *name;
    char kind;   // t text, n number, b boolean, d date-time, p picture, h long text (p and h: size and hash only)
};

// One audited table and how its trigger reads it: the key becomes RecordKey, and the owner column,
// when there is one, becomes OwnerKey.
struct AuditedTable {
    const char *catalogue;   // Kelvra, Quorin, Production
    const char *table;
    const char *key;
    // An empty string, not null: the code tests its first character to decide between the owner's
    // column and NULL.
    const char *owner;       // the column naming the record this one belongs to, or ""
    QVector<AuditColumn> columns;
    // Version 5's step builds the triggers for entries of 5, and version 6's step for entries of
    // 6, so a new entry needs the version of the step that will make its trigger.
    int version = 5;         // the schema version that audits it
    // When set, each engine makes only the delete trigger, so what enters the bin is not recorded
    // a second time; only what leaves it is.
    bool deletesOnly = false;   // the recycle bin: what leaves it, restored or purged
};

const QVector<AuditedTable> &auditedTables()
{
    // The catalogue name picks which connection's step makes the trigger. SQLite and SQL Server
    // compare it without regard to case with the catalogue being upgraded, and PostgreSQL
    // lowercases it into the schema's name.
    static const QVector<AuditedTable> list = {
        {"Kelvra", "Kelvra_Prikaz_Main", "id", "",
         {{"Number", 't'}, {"Page_Number", 'n'}, {"DT", 'd'}, {"Importance", 'b'}, {"id_type", 'n'}}},
        {"Kelvra", "Kelvra_Prikaz_Scans", "id", "id_doc", {{"id_doc", 'n'}, {"DocPageNo", 'n'}, {"DocScan", 'p'}}},
        {"Kelvra", "Kelvra_Poly_Main", "id", "",
         {{"id_type", 'n'}, {"TabNo", 'n'}, {"DateIN", 'd'}, {"Status", 'b'}, {"Deb", 'n'}, {"DateOUT", 'd'}}},
        {"Kelvra", "Kelvra_Prikaz_Types", "id", "", {{"d_type", 't'}, {"idCategory", 'n'}, {"t_Importance", 'n'}}},
        {"Kelvra", "Kelvra_Poly_Types", "id", "", {{"Type_Importence", 'n'}, {"Type_Name", 't'}}},
        {"Quorin", "Kelvra_FIO_DATA", "TAB", "", {{"FIO", 't'}, {"DEPARTMENT", 't'}}},
        {"Production", "Prog_Update", "Prog_Name", "", {{"Prog_ver", 't'}, {"Prog_Exe", 'p'}}},
        // Version 6: categories, the recognised text the search finds pages by,
        // and what leaves the recycle bin.
        {"Kelvra", "Kelvra_Prikaz_Categories", "IdCategory", "", {{"CategoryName", 't'}, {"IdGroup", 'n'}}, 6},
        {"Kelvra", "Kelvra_Prikaz_ScanText", "id_scan", "id_doc", {{"PageText", 'h'}, {"Stems", 'h'}, {"Engine", 't'}, {"Failure", 't'}}, 6},
        {"Kelvra", "Kelvra_Bin_Documents", "id", "", {{"Number", 't'}, {"DT", 'd'}, {"DeletedAt", 'd'}, {"DeletedBy", 't'}}, 6, true},
        {"Kelvra", "Kelvra_Bin_Pages", "id", "id_doc", {{"DocPageNo", 'n'}, {"DocScan", 'p'}, {"DeletedAt", 'd'}, {"DeletedBy", 't'}}, 6, true},
    };
    return list;
}

// The audit names are plain ASCII literals, so reading them as Latin-1 keeps every character.
QString L(const char *s) { return QString::fromLatin1(s); }

// The same refusal text goes into the audit table's guards on SQLite, PostgreSQL and SQL Server.
const QString kRefused = QStringLiteral("Журнал изменений может менять и удалять только администратор.");

// --- SQLite

QString sqliteNow() { return QStringLiteral("strftime('%Y-%m-%d %H:%M:%f', 'now', 'localtime')"); }

// (field, old, new) rows of one change; a picture becomes its size and hash.
QString sqliteChangeRows(const AuditedTable &t, bool hasOld, bool hasNew)
{
    // Builds one SELECT per field, joined by UNION ALL. Only the first row names its columns f, o
    // and n, which is enough for the outer query to refer to them.
    QStringList rows;
    auto add = [&](const QString &field, const QString &oldValue, const QString &newValue) {
        // A row that the event does not have gives NULL on that side: an insert has no old row and
        // a delete has no new one.
        const QString o = hasOld ? oldValue : QStringLiteral("NULL");
        const QString n = hasNew ? newValue : QStringLiteral("NULL");
        // For Kelvra_Prikaz_Types on update the result reads "SELECT 'd_type' AS f, old.d_type AS
        // o, new.d_type AS n UNION ALL SELECT 'idCategory', old.idCategory, new.idCategory UNION
        // ALL …".
        rows << (rows.isEmpty() ? QStringLiteral("SELECT '%1' AS f, %2 AS o, %3 AS n") : QStringLiteral("SELECT '%1', %2, %3"))
                    .arg(field, o, n);
    };
    for (const AuditColumn &c : t.columns) {
        const QString name = L(c.name);
        // A picture or long text becomes two fields, NameSize and NameHash, so the trail records
        // that it changed without holding its content. kelvra_sha256 is a function the connection
        // must provide; without it the trigger fails.
        if (c.kind == 'p' || c.kind == 'h') {
            // Sizes in bytes: a text's length would count its characters.
            const QString size = c.kind == 'p' ? QStringLiteral("length(%1.%2)") : QStringLiteral("length(CAST(%1.%2 AS BLOB))");
            add(name + QStringLiteral("Size"), size.arg(QStringLiteral("old"), name), size.arg(QStringLiteral("new"), name));
            add(name + QStringLiteral("Hash"), QStringLiteral("kelvra_sha256(old.%1)").arg(name), QStringLiteral("kelvra_sha256(new.%1)").arg(name));
        } else {
            add(name, QStringLiteral("old.%1").arg(name), QStringLiteral("new.%1").arg(name));
        }
    }
    return rows.join(QStringLiteral("\n      UNION ALL "));
}

// The triggers that write a table's audit rows.
QStringList sqliteTableTriggers(const QString &schema, const AuditedTable &t)
{
    // Each event gives one trigger named Kelvra_Audit_<table>_<i|u|d>.
    QStringList s;
    const struct { const char *event; char kind; bool hasOld; bool hasNew; } events[] = {
        {"INSERT", 'I', false, true}, {"UPDATE", 'U', true, true}, {"DELETE", 'D', true, false}};
    for (const auto &e : events) {
        // A bin table gets only its delete trigger.
        if (t.deletesOnly && e.kind != 'D')
            continue;
        // The key and owner are read from the new row for inserts and updates and from the old row
        // for deletes.
        const QString row = e.hasNew ? QStringLiteral("new") : QStringLiteral("old");
        const QString owner = *t.owner ? QStringLiteral("%1.%2").arg(row, L(t.owner)) : QStringLiteral("NULL");
        // json_group_object folds the rows that differ into {"field": [old, new]}. IS NOT treats
        // two nulls as equal, and COLLATE BINARY makes a change of letter case count even on a
        // column compared without case. An aggregate without GROUP BY always gives one row, so
        // inserts and deletes write a row even when it is "{}". Updates add WHERE c <> '{}', so an
        // update that changes no audited field writes nothing.
        s << QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1.Kelvra_Audit_%2_%3 AFTER %4 ON %2 BEGIN\n"
                            "  INSERT INTO Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)\n"
                            "  SELECT %5, kelvra_login(), kelvra_workstation(), '%2', %6.%7, %8, '%9', c FROM (\n"
                            "    SELECT json_group_object(f, json_array(o, n)) AS c FROM (\n      %10)\n"
                            "    WHERE o IS NOT n COLLATE BINARY)%11;\nEND")
                 .arg(schema, L(t.table), QString(QLatin1Char(e.kind)).toLower(), L(e.event), sqliteNow(), row, L(t.key), owner)
                 .arg(QLatin1Char(e.kind))
                 .arg(sqliteChangeRows(t, e.hasOld, e.hasNew), e.kind == 'U' ? QStringLiteral("\n  WHERE c <> '{}'") : QString());
    }
    return s;
}

// The audit table's own rows get guard triggers that abort any update or delete. SQLite has no
// roles, so on SQLite nobody can change them.
QStringList sqliteAuditObjects(const QString &schema, const QString &catalogue)
{
    QStringList s;
    s << QStringLiteral("CREATE TABLE IF NOT EXISTS %1.Kelvra_Audit (\n"
                        "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n  ChangedAt DATETIME NOT NULL,\n  LoginName VARCHAR(128),\n"
                        "  Workstation VARCHAR(200),\n  TableName VARCHAR(60) NOT NULL,\n  RecordKey VARCHAR(100),\n"
                        "  OwnerKey VARCHAR(100),\n  ChangeKind CHAR(1) NOT NULL,\n  Changes TEXT\n)").arg(schema)
      << QStringLiteral("CREATE INDEX IF NOT EXISTS %1.Kelvra_Audit_record ON Kelvra_Audit (TableName, RecordKey)").arg(schema)
      << QStringLiteral("CREATE INDEX IF NOT EXISTS %1.Kelvra_Audit_owner ON Kelvra_Audit (OwnerKey)").arg(schema)
      << QStringLiteral("CREATE INDEX IF NOT EXISTS %1.Kelvra_Audit_time ON Kelvra_Audit (ChangedAt)").arg(schema);
    // Audit rows are kept: nothing changes or deletes them.
    for (const char *event : {"UPDATE", "DELETE"})
        s << QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1.Kelvra_Audit_no_%2 BEFORE %3 ON Kelvra_Audit BEGIN\n"
                            "  SELECT RAISE(ABORT, '%4');\nEND")
                 .arg(schema, L(event).toLower(), L(event), kRefused);
    // Only this catalogue's version-5 tables are taken. For "Quorin" that is Kelvra_FIO_DATA
    // alone.
    for (const AuditedTable &t : auditedTables()) {
        if (t.version == 5 && catalogue.compare(L(t.catalogue), Qt::CaseInsensitive) == 0)
            s << sqliteTableTriggers(schema, t);
    }
    return s;
}

// Each deletion of a document or page adds a bin row under its own BinId. The old id is kept but
// not unique, so a record deleted, restored and deleted again has two rows. The time, login and
// workstation come from the same expressions the audit triggers use.
QStringList sqliteBinObjects(const QString &schema)
{
    const QString who = QStringLiteral("%1, kelvra_login(), kelvra_workstation()").arg(sqliteNow());
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1.Kelvra_Bin_Documents (\n"
                       "  BinId INTEGER PRIMARY KEY AUTOINCREMENT,\n  id INTEGER NOT NULL,\n  Number VARCHAR(20) COLLATE %2,\n"
                       "  Page_Number SMALLINT,\n  DT DATETIME,\n  Importance BOOLEAN,\n  id_type SMALLINT,\n"
                       "  DeletedAt DATETIME NOT NULL,\n  DeletedBy VARCHAR(128),\n  Workstation VARCHAR(200)\n)")
            .arg(schema, SqlDialect::textCollation()),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1.Kelvra_Bin_Pages (\n"
                       "  BinId INTEGER PRIMARY KEY AUTOINCREMENT,\n  id INTEGER NOT NULL,\n  id_doc INTEGER,\n  DocPageNo SMALLINT,\n"
                       "  DocScan BLOB,\n  WithDocument BOOLEAN NOT NULL DEFAULT 0,\n"
                       "  DeletedAt DATETIME NOT NULL,\n  DeletedBy VARCHAR(128),\n  Workstation VARCHAR(200)\n)").arg(schema),
        QStringLiteral("CREATE INDEX IF NOT EXISTS %1.Kelvra_Bin_Pages_doc ON Kelvra_Bin_Pages (id_doc)").arg(schema),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1.Kelvra_Bin_Prikaz_Main AFTER DELETE ON Kelvra_Prikaz_Main BEGIN\n"
                       "  INSERT INTO Kelvra_Bin_Documents (id, Number, Page_Number, DT, Importance, id_type, DeletedAt, DeletedBy, Workstation)\n"
                       "  VALUES (old.id, old.Number, old.Page_Number, old.DT, old.Importance, old.id_type, %2);\nEND")
            .arg(schema, who),
        // A page whose document is gone went with it, and comes back with it.
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1.Kelvra_Bin_Prikaz_Scans AFTER DELETE ON Kelvra_Prikaz_Scans BEGIN\n"
                       "  INSERT INTO Kelvra_Bin_Pages (id, id_doc, DocPageNo, DocScan, WithDocument, DeletedAt, DeletedBy, Workstation)\n"
                       "  VALUES (old.id, old.id_doc, old.DocPageNo, old.DocScan,\n"
                       "          NOT EXISTS (SELECT 1 FROM Kelvra_Prikaz_Main WHERE id = old.id_doc), %2);\nEND")
            .arg(schema, who),
    };
}

// --- PostgreSQL

QString pgSchema(const char *catalogue) { return L(catalogue).toLower(); }

// The arguments for one column in jsonb_build_object, as name/value pairs. For DocScan from OLD
// this gives "'DocScanSize', octet_length(OLD.DocScan), 'DocScanHash', encode(sha256(OLD.DocScan),
// 'hex')". Long text is first turned into its UTF-8 bytes, because sha256 takes bytea.
QString pgValue(const AuditColumn &c, const QString &row)
{
    const QString name = L(c.name);
    if (c.kind == 'p')
        return QStringLiteral("'%1Size', octet_length(%2.%1), '%1Hash', encode(sha256(%2.%1), 'hex')").arg(name, row);
    if (c.kind == 'h')
        return QStringLiteral("'%1Size', octet_length(%2.%1), '%1Hash', encode(sha256(convert_to(%2.%1, 'UTF8')), 'hex')").arg(name, row);
    return QStringLiteral("'%1', %2.%1").arg(name, row);
}

// A table's audit function and trigger.
QStringList postgresTableTrigger(const QString &schema, const AuditedTable &t)
{
    // The function name is lowercased and schema-qualified. Its search_path holds only pg_catalog
    // and pg_temp, so every table and function it reaches must be named with its schema.
    const QString function = QStringLiteral("%1.kelvra_audit_%2").arg(schema, L(t.table).toLower());
    QStringList olds, news;
    for (const AuditColumn &c : t.columns) {
        olds << pgValue(c, QStringLiteral("OLD"));
        news << pgValue(c, QStringLiteral("NEW"));
    }
    // The owner's value is cast to text because kelvra_audit_write takes every key as text.
    const QString owner = *t.owner ? QStringLiteral("(CASE WHEN TG_OP = 'DELETE' THEN OLD.%1 ELSE NEW.%1 END)::text").arg(L(t.owner))
                                   : QStringLiteral("NULL");
    // SECURITY DEFINER makes the function run as its owner. That lets it call kelvra_audit_write,
    // which is revoked from PUBLIC, and pass the audit table's guard. o and n start empty, so an
    // insert fills only n and a delete only o, and left(TG_OP, 1) gives I, U or D.
    return {QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger\n"
                           "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$\n"
                           "DECLARE\n  o jsonb := '{}'::jsonb;\n  n jsonb := '{}'::jsonb;\nBEGIN\n"
                           "  IF TG_OP <> 'INSERT' THEN\n    o := jsonb_build_object(%2);\n  END IF;\n"
                           "  IF TG_OP <> 'DELETE' THEN\n    n := jsonb_build_object(%3);\n  END IF;\n"
                           "  PERFORM %4.kelvra_audit_write('%5', (CASE WHEN TG_OP = 'DELETE' THEN OLD.%6 ELSE NEW.%6 END)::text,\n"
                           "    %7, left(TG_OP, 1), o, n);\n  RETURN NULL;\nEND\n$$")
                .arg(function, olds.join(QStringLiteral(", ")), news.join(QStringLiteral(", ")), schema, L(t.table), L(t.key), owner),
            QStringLiteral("CREATE OR REPLACE TRIGGER kelvra_audit AFTER %1 ON %2.%3\n"
                           "  FOR EACH ROW EXECUTE FUNCTION %4()")
                .arg(t.deletesOnly ? QStringLiteral("DELETE") : QStringLiteral("INSERT OR UPDATE OR DELETE"), schema, L(t.table), function)};
}

// Each call builds one schema's trail: its audit table, the one function that writes rows, the
// guard on the table and the triggers of this schema's version-5 tables.
QStringList postgresAuditObjects(const QString &schema)
{
    QStringList s;
    // The writer diffs over the keys of o || n and counts a missing key as JSON null, so only
    // fields that really differ end up in Changes. It returns early only for an empty update, so
    // an insert or delete always leaves a row. session_user records the login that signed in,
    // where current_user inside a definer function would be the owner. It reads the workstation
    // from the kelvra schema, so all three schemas share that one function.
    s << QStringLiteral("CREATE TABLE IF NOT EXISTS %1.Kelvra_Audit (\n"
                        "  id bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n"
                        "  ChangedAt timestamp(3) without time zone NOT NULL,\n  LoginName varchar(128),\n  Workstation varchar(200),\n"
                        "  TableName varchar(60) NOT NULL,\n  RecordKey varchar(100),\n  OwnerKey varchar(100),\n"
                        "  ChangeKind char(1) NOT NULL,\n  Changes text\n)").arg(schema)
      << QStringLiteral("CREATE INDEX IF NOT EXISTS Kelvra_Audit_record ON %1.Kelvra_Audit (TableName, RecordKey)").arg(schema)
      << QStringLiteral("CREATE INDEX IF NOT EXISTS Kelvra_Audit_owner ON %1.Kelvra_Audit (OwnerKey)").arg(schema)
      << QStringLiteral("CREATE INDEX IF NOT EXISTS Kelvra_Audit_time ON %1.Kelvra_Audit (ChangedAt)").arg(schema);
    // Writes one audit row: the fields whose values differ, each as [old, new].
    // Called only from the triggers' functions, which run as the schema's owner.
    s << QStringLiteral("CREATE OR REPLACE FUNCTION %1.kelvra_audit_write(tbl text, rkey text, owner text, kind text, o jsonb, n jsonb)\n"
                        "RETURNS void LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$\n"
                        "DECLARE\n  c jsonb;\nBEGIN\n"
                        "  SELECT coalesce(jsonb_object_agg(k, jsonb_build_array(o -> k, n -> k)), '{}'::jsonb) INTO c\n"
                        "    FROM jsonb_object_keys(o || n) AS k\n"
                        "    WHERE coalesce(o -> k, 'null'::jsonb) IS DISTINCT FROM coalesce(n -> k, 'null'::jsonb);\n"
                        "  IF kind = 'U' AND c = '{}'::jsonb THEN\n    RETURN;\n  END IF;\n"
                        "  INSERT INTO %1.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)\n"
                        "  VALUES (localtimestamp, session_user, kelvra.kelvra_workstation(), tbl, rkey, owner, kind, c::text);\n"
                        "END\n$$").arg(schema)
      << QStringLiteral("REVOKE ALL ON FUNCTION %1.kelvra_audit_write(text, text, text, text, jsonb, jsonb) FROM PUBLIC").arg(schema);
    // Audit rows are written through the functions above (as the owner);
    // changed or deleted by the administrator role alone.
    s << QStringLiteral("CREATE OR REPLACE FUNCTION %1.kelvra_audit_guard() RETURNS trigger\n"
                        "LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$\nBEGIN\n"
                        "  IF pg_has_role(current_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), 'MEMBER')\n"
                        "     OR (CASE WHEN EXISTS (SELECT 1 FROM pg_roles WHERE rolname = 'kelvra_admin')\n"
                        "              THEN TG_OP <> 'INSERT' AND pg_has_role(current_user, 'kelvra_admin', 'MEMBER') ELSE false END) THEN\n"
                        "    IF TG_OP = 'DELETE' THEN\n      RETURN OLD;\n    END IF;\n    RETURN NEW;\n  END IF;\n"
                        "  RAISE EXCEPTION '%2';\nEND\n$$").arg(schema, kRefused)
      << QStringLiteral("CREATE OR REPLACE TRIGGER kelvra_audit_guard BEFORE INSERT OR UPDATE OR DELETE ON %1.Kelvra_Audit\n"
                        "  FOR EACH ROW EXECUTE FUNCTION %1.kelvra_audit_guard()").arg(schema);
    // pgSchema lowercases the catalogue, so the entry "Kelvra" is matched by the schema "kelvra".
    for (const AuditedTable &t : auditedTables()) {
        if (t.version == 5 && pgSchema(t.catalogue) == schema)
            s << postgresTableTrigger(schema, t);
    }
    return s;
}

// The bin lives only in the kelvra schema. Number is compared through the collation
// public.kelvra_ci, which has to exist in that database beforehand. The trigger functions run as
// the owner, so a clerk who deletes a document needs no right on the bin tables. They return NULL,
// which an AFTER trigger ignores.
QStringList postgresBinObjects()
{
    const QString who = QStringLiteral("localtimestamp, session_user, kelvra.kelvra_workstation()");
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS kelvra.Kelvra_Bin_Documents (\n"
                       "  BinId bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n  id integer NOT NULL,\n"
                       "  Number bpchar COLLATE public.kelvra_ci,\n  Page_Number smallint,\n  DT timestamp(3) without time zone,\n"
                       "  Importance boolean,\n  id_type smallint,\n  DeletedAt timestamp(3) without time zone NOT NULL,\n"
                       "  DeletedBy varchar(128),\n  Workstation varchar(200)\n)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS kelvra.Kelvra_Bin_Pages (\n"
                       "  BinId bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,\n  id integer NOT NULL,\n  id_doc integer,\n"
                       "  DocPageNo smallint,\n  DocScan bytea,\n  WithDocument boolean NOT NULL DEFAULT false,\n"
                       "  DeletedAt timestamp(3) without time zone NOT NULL,\n  DeletedBy varchar(128),\n  Workstation varchar(200)\n)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS Kelvra_Bin_Pages_doc ON kelvra.Kelvra_Bin_Pages (id_doc)"),
        QStringLiteral("CREATE OR REPLACE FUNCTION kelvra.kelvra_bin_document() RETURNS trigger\n"
                       "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$\nBEGIN\n"
                       "  INSERT INTO kelvra.Kelvra_Bin_Documents (id, Number, Page_Number, DT, Importance, id_type, DeletedAt, DeletedBy, Workstation)\n"
                       "  VALUES (OLD.id, OLD.Number, OLD.Page_Number, OLD.DT, OLD.Importance, OLD.id_type, %1);\n"
                       "  RETURN NULL;\nEND\n$$").arg(who),
        QStringLiteral("CREATE OR REPLACE TRIGGER kelvra_bin AFTER DELETE ON kelvra.Kelvra_Prikaz_Main\n"
                       "  FOR EACH ROW EXECUTE FUNCTION kelvra.kelvra_bin_document()"),
        // A page whose document is gone went with it, and comes back with it.
        QStringLiteral("CREATE OR REPLACE FUNCTION kelvra.kelvra_bin_page() RETURNS trigger\n"
                       "LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$\nBEGIN\n"
                       "  INSERT INTO kelvra.Kelvra_Bin_Pages (id, id_doc, DocPageNo, DocScan, WithDocument, DeletedAt, DeletedBy, Workstation)\n"
                       "  VALUES (OLD.id, OLD.id_doc, OLD.DocPageNo, OLD.DocScan,\n"
                       "          NOT EXISTS (SELECT 1 FROM kelvra.Kelvra_Prikaz_Main WHERE id = OLD.id_doc), %1);\n"
                       "  RETURN NULL;\nEND\n$$").arg(who),
        QStringLiteral("CREATE OR REPLACE TRIGGER kelvra_bin AFTER DELETE ON kelvra.Kelvra_Prikaz_Scans\n"
                       "  FOR EACH ROW EXECUTE FUNCTION kelvra.kelvra_bin_page()"),
    };
}

// One PostgreSQL database holds all three catalogues as schemas, so Kelvra's step makes every
// trail here, after the workstation function they all call. concat_ws skips nulls: an empty
// application name is dropped, and when there is no client address the whole parenthesised part is
// null and dropped too.
QStringList postgresObjects()
{
    // The workstation: the name the program gives its connection, and the client's address.
    QStringList s = {QStringLiteral(
        "CREATE OR REPLACE FUNCTION kelvra.kelvra_workstation() RETURNS text\n"
        "LANGUAGE sql STABLE SET search_path = pg_catalog, pg_temp AS $$\n"
        "  SELECT concat_ws(' ', nullif(current_setting('application_name', true), ''), '(' || host(inet_client_addr()) || ')')\n$$")};
    // Schema names are the lowercase catalogue names, the same ones pgSchema gives for
    // auditedTables' entries.
    for (const char *catalogue : {"kelvra", "quorin", "production"})
        s << postgresAuditObjects(L(catalogue));
    s << postgresBinObjects();
    return s;
}

// --- SQL Server

// A value as JSON text: a string quoted and escaped, a number or boolean bare, null as null.
QString msJson(const AuditColumn &c, const QString &row)
{
    const QString name = QStringLiteral("%1.%2").arg(row, L(c.name));
    switch (c.kind) {
    case 'n':
        return QStringLiteral("COALESCE(CONVERT(nvarchar(40), %1), N'null')").arg(name);
    case 'b':
        return QStringLiteral("CASE %1 WHEN 1 THEN N'true' WHEN 0 THEN N'false' ELSE N'null' END").arg(name);
    case 'd':
        return QStringLiteral("COALESCE(N'\"' + CONVERT(nvarchar(30), %1, 121) + N'\"', N'null')").arg(name);
    default:
        return QStringLiteral("COALESCE(N'\"' + STRING_ESCAPE(CONVERT(nvarchar(max), %1), 'json') + N'\"', N'null')").arg(name);
    }
}

// One field's part of the changes: empty when old and new are the same
// (compared as bytes: a change of letter case or of trailing blanks counts).
QString msField(const QString &field, const QString &oldJson, const QString &newJson, const QString &oldValue, const QString &newValue)
{
    // EXISTS (SELECT a EXCEPT SELECT b) holds only when the two differ, and EXCEPT treats two
    // nulls as equal, so null to null is no change. The varbinary conversion compares bytes. The
    // CASE has no ELSE, so an unchanged field gives NULL, and a changed one gives a fragment such
    // as ,"Number":["old","new"].
    return QStringLiteral("    CASE WHEN EXISTS (SELECT CONVERT(varbinary(max), %4) EXCEPT SELECT CONVERT(varbinary(max), %5))\n"
                          "      THEN N',\"%1\":[' + %2 + N',' + %3 + N']' END")
        .arg(field, oldJson, newJson, oldValue, newValue);
}

// A table's audit trigger.
QString sqlServerTableTrigger(const AuditedTable &t)
{
    // The fragments of every audited field, in auditedTables' column order.
    QStringList fields;
    for (const AuditColumn &c : t.columns) {
        const QString o = QStringLiteral("d.%1").arg(L(c.name)), n = QStringLiteral("i.%1").arg(L(c.name));
        if (c.kind == 'p' || c.kind == 'h') {
            // HASHBYTES gives the SHA-256 bytes, style 2 turns them into hex without the 0x
            // prefix, and LOWER matches the lowercase hex the other engines write. DATALENGTH
            // counts bytes.
            const QString hash = QStringLiteral("LOWER(CONVERT(varchar(64), HASHBYTES('SHA2_256', %1), 2))");
            fields << msField(L(c.name) + QStringLiteral("Size"), QStringLiteral("COALESCE(CONVERT(nvarchar(40), DATALENGTH(%1)), N'null')").arg(o),
                              QStringLiteral("COALESCE(CONVERT(nvarchar(40), DATALENGTH(%1)), N'null')").arg(n),
                              QStringLiteral("DATALENGTH(%1)").arg(o), QStringLiteral("DATALENGTH(%1)").arg(n));
            fields << msField(L(c.name) + QStringLiteral("Hash"), QStringLiteral("COALESCE(N'\"' + %1 + N'\"', N'null')").arg(hash.arg(o)),
                              QStringLiteral("COALESCE(N'\"' + %1 + N'\"', N'null')").arg(hash.arg(n)), hash.arg(o), hash.arg(n));
        } else {
            fields << msField(L(c.name), msJson(c, QStringLiteral("d")), msJson(c, QStringLiteral("i")), o, n);
        }
    }
    const QString key = L(t.key);
    const QString owner = *t.owner ? QStringLiteral("CONVERT(nvarchar(100), COALESCE(i.%1, d.%1))").arg(L(t.owner)) : QStringLiteral("NULL");
    // The trigger fires once per statement. The FULL JOIN pairs inserted and deleted rows by key:
    // a row on only one side is an insert or a delete, and a row on both is an update, so an
    // update that changes the key shows as a D and an I. CONCAT reads NULL fragments as empty, and
    // STUFF removes the leading comma. STUFF of an empty string gives NULL, so a row in which no
    // audited field differs, of any kind, writes nothing.
    return QStringLiteral("CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_%1 ON dbo.%1 AFTER %5 AS\nBEGIN\n"
                        "  SET NOCOUNT ON;\n"
                        "  INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)\n"
                        "  SELECT GETDATE(), ORIGINAL_LOGIN(), HOST_NAME(), '%1', CONVERT(nvarchar(100), COALESCE(i.%2, d.%2)), %3,\n"
                        "         CASE WHEN d.%2 IS NULL THEN 'I' WHEN i.%2 IS NULL THEN 'D' ELSE 'U' END, N'{' + c.fields + N'}'\n"
                        "  FROM inserted i FULL JOIN deleted d ON i.%2 = d.%2\n"
                        "  CROSS APPLY (SELECT STUFF(CONCAT(\n%4), 1, 1, N'') AS fields) c\n"
                        "  WHERE c.fields IS NOT NULL;\nEND")
             .arg(L(t.table), key, owner, fields.join(QStringLiteral(",\n")),
             t.deletesOnly ? QStringLiteral("DELETE") : QStringLiteral("INSERT, UPDATE, DELETE"));
}

QStringList sqlServerAuditObjects(const QString &catalogue)
{
    // The audit trail is built per database, so each catalogue's objects are made in dbo of its
    // own database.
    QStringList s;
    // A sequence, not an identity: the program reads its inserts' keys with
    // @@IDENTITY, which an identity filled by a trigger would take over.
    s << QStringLiteral("IF OBJECT_ID('dbo.Kelvra_Audit_Seq') IS NULL CREATE SEQUENCE dbo.Kelvra_Audit_Seq AS bigint START WITH 1")
      << QStringLiteral("IF OBJECT_ID('dbo.Kelvra_Audit') IS NULL CREATE TABLE dbo.Kelvra_Audit (\n"
                        "  id bigint NOT NULL PRIMARY KEY DEFAULT (NEXT VALUE FOR dbo.Kelvra_Audit_Seq),\n"
                        "  ChangedAt datetime NOT NULL,\n  LoginName nvarchar(128),\n  Workstation nvarchar(200),\n"
                        "  TableName varchar(60) NOT NULL,\n  RecordKey nvarchar(100),\n  OwnerKey nvarchar(100),\n"
                        "  ChangeKind char(1) NOT NULL,\n  Changes nvarchar(max)\n)")
      << QStringLiteral("IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = 'Kelvra_Audit_record') "
                        "CREATE INDEX Kelvra_Audit_record ON dbo.Kelvra_Audit (TableName, RecordKey)")
      << QStringLiteral("IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = 'Kelvra_Audit_owner') "
                        "CREATE INDEX Kelvra_Audit_owner ON dbo.Kelvra_Audit (OwnerKey)")
      << QStringLiteral("IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = 'Kelvra_Audit_time') "
                        "CREATE INDEX Kelvra_Audit_time ON dbo.Kelvra_Audit (ChangedAt)")
      << QStringLiteral("CREATE OR ALTER TRIGGER dbo.Kelvra_Audit_guard ON dbo.Kelvra_Audit AFTER UPDATE, DELETE AS\nBEGIN\n"
                        "  SET NOCOUNT ON;\n"
                        "  IF IS_MEMBER('kelvra_admin') = 1 OR IS_MEMBER('db_owner') = 1 RETURN;\n"
                        "  ROLLBACK TRANSACTION;\n  THROW 50023, N'%1', 1;\nEND").arg(kRefused);
    // Only this catalogue's version-5 tables get triggers here; version-6 tables come from
    // versionSixStep.
    for (const AuditedTable &t : auditedTables()) {
        if (t.version == 5 && catalogue.compare(L(t.catalogue), Qt::CaseInsensitive) == 0)
            s << sqlServerTableTrigger(t);
    }
    return s;
}

// Both triggers read the deleted pseudo-table, so a statement that deletes many rows adds them all
// to the bin at once.
QStringList sqlServerBinObjects()
{
    const QString who = QStringLiteral("GETDATE(), ORIGINAL_LOGIN(), HOST_NAME()");
    return {
        QStringLiteral("IF OBJECT_ID('dbo.Kelvra_Bin_Documents') IS NULL CREATE TABLE dbo.Kelvra_Bin_Documents (\n"
                       "  BinId bigint IDENTITY(1,1) NOT NULL PRIMARY KEY,\n  id int NOT NULL,\n  Number varchar(20),\n  Page_Number smallint,\n"
                       "  DT datetime,\n  Importance bit,\n  id_type smallint,\n  DeletedAt datetime NOT NULL,\n"
                       "  DeletedBy nvarchar(128),\n  Workstation nvarchar(200)\n)"),
        QStringLiteral("IF OBJECT_ID('dbo.Kelvra_Bin_Pages') IS NULL CREATE TABLE dbo.Kelvra_Bin_Pages (\n"
                       "  BinId bigint IDENTITY(1,1) NOT NULL PRIMARY KEY,\n  id int NOT NULL,\n  id_doc int,\n  DocPageNo smallint,\n"
                       "  DocScan varbinary(max),\n  WithDocument bit NOT NULL DEFAULT (0),\n  DeletedAt datetime NOT NULL,\n"
                       "  DeletedBy nvarchar(128),\n  Workstation nvarchar(200)\n)"),
        QStringLiteral("IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = 'Kelvra_Bin_Pages_doc') "
                       "CREATE INDEX Kelvra_Bin_Pages_doc ON dbo.Kelvra_Bin_Pages (id_doc)"),
        QStringLiteral("CREATE OR ALTER TRIGGER dbo.Kelvra_Bin_Prikaz_Main ON dbo.Kelvra_Prikaz_Main AFTER DELETE AS\nBEGIN\n"
                       "  SET NOCOUNT ON;\n"
                       "  INSERT INTO dbo.Kelvra_Bin_Documents (id, Number, Page_Number, DT, Importance, id_type, DeletedAt, DeletedBy, Workstation)\n"
                       "  SELECT id, Number, Page_Number, DT, Importance, id_type, %1 FROM deleted;\nEND").arg(who),
        // After triggers run once the cascade is done: a page whose document
        // is gone went with it.
        QStringLiteral("CREATE OR ALTER TRIGGER dbo.Kelvra_Bin_Prikaz_Scans ON dbo.Kelvra_Prikaz_Scans AFTER DELETE AS\nBEGIN\n"
                       "  SET NOCOUNT ON;\n"
                       "  INSERT INTO dbo.Kelvra_Bin_Pages (id, id_doc, DocPageNo, DocScan, WithDocument, DeletedAt, DeletedBy, Workstation)\n"
                       "  SELECT d.id, d.id_doc, d.DocPageNo, d.DocScan,\n"
                       "         CASE WHEN EXISTS (SELECT 1 FROM dbo.Kelvra_Prikaz_Main m WHERE m.id = d.id_doc) THEN 0 ELSE 1 END, %1\n"
                       "  FROM deleted d;\nEND").arg(who),
    };
}

// A statement run in another database of the server, from the Kelvra connection.
QString inDatabase(const QString &database, QString statement)
{
    // The statement goes inside an N'…' literal, so each quote is doubled. For example,
    // OBJECT_ID('dbo.Kelvra_Audit') travels as OBJECT_ID(''dbo.Kelvra_Audit''). Calling that
    // database's own sys.sp_executesql runs it there, so dbo names resolve in that database and
    // not in Kelvra's.
    statement.replace(QLatin1Char('\''), QLatin1String("''"));
    return QStringLiteral("EXEC %1.sys.sp_executesql N'%2'").arg(database, statement);
}

} // namespace

// Gives the catalogue's audit-trail statements for the engine and schema, plus the recycle bin for
// the Kelvra catalogue.
QStringList auditObjects(SqlDialect::Engine engine, const QString &catalogue, const QString &schema)
{
    switch (engine) {
    case SqlDialect::Engine::Sqlite: {
        QStringList s = sqliteAuditObjects(schema, catalogue);
        if (catalogue.compare(QLatin1String("Kelvra"), Qt::CaseInsensitive) == 0)
            s << sqliteBinObjects(schema);
        return s;
    }
    case SqlDialect::Engine::PostgreSql:
        // The other catalogues get nothing on PostgreSQL, because postgresObjects already made
        // their schemas' trails from the Kelvra connection.
        return catalogue.compare(QLatin1String("Kelvra"), Qt::CaseInsensitive) == 0 ? postgresObjects() : QStringList();
    case SqlDialect::Engine::SqlServer: {
        QStringList s = sqlServerAuditObjects(catalogue);
        if (catalogue.compare(QLatin1String("Kelvra"), Qt::CaseInsensitive) == 0)
            s << sqlServerBinObjects();
        return s;
    }
    }
    // Reached only for an Engine value outside the three cases.
    return {};
}

namespace {

// Version 5's objects of the Kelvra catalogue (PostgreSQL: of all three, one database).
QStringList auditStep(SqlDialect::Engine engine, const QString &schema)
{
    // Version 5's objects function. The other catalogues on SQLite and SQL Server follow in the
    // same step's rework, auditOtherCatalogues.
    return auditObjects(engine, QStringLiteral("Kelvra"), schema);
}

// ---- Version 6: no holes in the rights and the trail ----------------------

// PostgreSQL: keys are the store's (a login inserting a key of its own could
// block a restore or the next add; only a restore brings back the key it had),
// the bin is emptied only by the purge function, which runs as the schema's
// owner, and the login functions write their audit rows through one function.
QStringList postgresVersionSixObjects()
{
    // The key guard checks session_user, because inside a definer function current_user would be
    // the owner. A key the table's sequence gave this session passes. currval raises
    // object_not_in_prerequisite_state when the session has not yet drawn from that sequence, and
    // the handler passes over it. A restore passes when a bin row has the same id and the same
    // Number and id_type (document) or id_doc and DocScan (page); every other explicit key is
    // refused. TG_TABLE_NAME is compared in lowercase, because unquoted names fold to lowercase.
    // The bin guard runs as the caller and not as a definer, so only the owner, or
    // kelvra_bin_purge running as it, may empty the bin. Others may remove only bin rows whose
    // record is back in its table. The purge deletes pages first and then documents, and returns
    // both counts. kelvra_audit_login writes login changes under the table name pg_roles.
    return {
        QStringLiteral(R"sql(CREATE OR REPLACE FUNCTION kelvra.kelvra_key_guard() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF pg_has_role(session_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), 'MEMBER') THEN
    RETURN NEW;
  END IF;
  -- The key the store's sequence has just given this session.
  BEGIN
    IF NEW.id = currval(pg_get_serial_sequence(TG_TABLE_SCHEMA || '.' || TG_TABLE_NAME, 'id')) THEN
      RETURN NEW;
    END IF;
  EXCEPTION WHEN object_not_in_prerequisite_state THEN
    NULL;
  END;
  -- A restore from the recycle bin brings back the row with the key it had.
  IF TG_TABLE_NAME = 'kelvra_prikaz_main' THEN
    IF EXISTS (SELECT 1 FROM kelvra.Kelvra_Bin_Documents b WHERE b.id = NEW.id AND b.Number IS NOT DISTINCT FROM NEW.Number
               AND b.id_type IS NOT DISTINCT FROM NEW.id_type) THEN
      RETURN NEW;
    END IF;
  ELSIF EXISTS (SELECT 1 FROM kelvra.Kelvra_Bin_Pages b WHERE b.id = NEW.id AND b.id_doc IS NOT DISTINCT FROM NEW.id_doc
                AND b.DocScan IS NOT DISTINCT FROM NEW.DocScan) THEN
    RETURN NEW;
  END IF;
  RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = 'Ключ новой записи выбирает хранилище.';
END
$$)sql"),
        QStringLiteral(R"sql(CREATE OR REPLACE TRIGGER kelvra_key BEFORE INSERT ON kelvra.Kelvra_Prikaz_Main
  FOR EACH ROW EXECUTE FUNCTION kelvra.kelvra_key_guard())sql"),
        QStringLiteral(R"sql(CREATE OR REPLACE TRIGGER kelvra_key BEFORE INSERT ON kelvra.Kelvra_Prikaz_Scans
  FOR EACH ROW EXECUTE FUNCTION kelvra.kelvra_key_guard())sql"),
        QStringLiteral(R"sql(CREATE OR REPLACE FUNCTION kelvra.kelvra_bin_guard() RETURNS trigger
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  -- The owner (kelvra-admin purge runs as it); anyone else takes out only what was restored.
  IF pg_has_role(current_user, (SELECT relowner FROM pg_class WHERE oid = TG_RELID), 'MEMBER')
     OR (TG_OP = 'DELETE' AND TG_TABLE_NAME = 'kelvra_bin_documents' AND EXISTS (SELECT 1 FROM kelvra.Kelvra_Prikaz_Main WHERE id = OLD.id))
     OR (TG_OP = 'DELETE' AND TG_TABLE_NAME = 'kelvra_bin_pages' AND EXISTS (SELECT 1 FROM kelvra.Kelvra_Prikaz_Scans WHERE id = OLD.id)) THEN
    IF TG_OP = 'DELETE' THEN
      RETURN OLD;
    END IF;
    RETURN NEW;
  END IF;
  RAISE EXCEPTION USING ERRCODE = 'insufficient_privilege', MESSAGE = 'Корзину очищает только команда kelvra-admin purge.';
END
$$)sql"),
        QStringLiteral(R"sql(CREATE OR REPLACE TRIGGER kelvra_bin_guard BEFORE UPDATE OR DELETE ON kelvra.Kelvra_Bin_Documents
  FOR EACH ROW EXECUTE FUNCTION kelvra.kelvra_bin_guard())sql"),
        QStringLiteral(R"sql(CREATE OR REPLACE TRIGGER kelvra_bin_guard BEFORE UPDATE OR DELETE ON kelvra.Kelvra_Bin_Pages
  FOR EACH ROW EXECUTE FUNCTION kelvra.kelvra_bin_guard())sql"),
        QStringLiteral(R"sql(CREATE OR REPLACE FUNCTION kelvra.kelvra_bin_purge(older_than_days integer, OUT documents integer, OUT pages integer)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  IF older_than_days IS NULL OR older_than_days < 0 THEN
    RAISE EXCEPTION USING ERRCODE = 'invalid_parameter_value', MESSAGE = 'Срок в днях не может быть отрицательным.';
  END IF;
  DELETE FROM kelvra.Kelvra_Bin_Pages WHERE DeletedAt < localtimestamp - make_interval(days => older_than_days);
  GET DIAGNOSTICS pages = ROW_COUNT;
  DELETE FROM kelvra.Kelvra_Bin_Documents WHERE DeletedAt < localtimestamp - make_interval(days => older_than_days);
  GET DIAGNOSTICS documents = ROW_COUNT;
END
$$)sql"),
        QStringLiteral("REVOKE ALL ON FUNCTION kelvra.kelvra_bin_purge(integer) FROM PUBLIC"),
        QStringLiteral(R"sql(CREATE OR REPLACE FUNCTION kelvra.kelvra_audit_login(login text, kind text, o jsonb, n jsonb) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
BEGIN
  PERFORM kelvra.kelvra_audit_write('pg_roles', login, NULL, kind, o, n);
END
$$)sql"),
        QStringLiteral("REVOKE ALL ON FUNCTION kelvra.kelvra_audit_login(text, text, jsonb, jsonb) FROM PUBLIC"),
    };
}

// SQL Server: the bin is emptied by a procedure that runs as the database's
// owner; keys are the store's already (IDENTITY_INSERT needs ALTER on the table).
QString sqlServerPurgeProcedure()
{
    // Runs as the owner, so a caller needs only the right to execute it. The cutoff is GETDATE()
    // less the given days: 30 removes rows deleted more than 30 days ago, and 0 removes all rows
    // deleted before now. It returns one row with the documents and pages removed.
    return QStringLiteral(R"sql(CREATE OR ALTER PROCEDURE dbo.Kelvra_Bin_Purge @OlderThanDays int WITH EXECUTE AS OWNER AS
BEGIN
  SET NOCOUNT ON;
  IF @OlderThanDays IS NULL OR @OlderThanDays < 0 THROW 50024, N'Срок в днях не может быть отрицательным.', 1;
  DECLARE @cutoff datetime = DATEADD(day, -@OlderThanDays, GETDATE()), @pages int, @documents int;
  DELETE FROM dbo.Kelvra_Bin_Pages WHERE DeletedAt < @cutoff;
  SET @pages = @@ROWCOUNT;
  DELETE FROM dbo.Kelvra_Bin_Documents WHERE DeletedAt < @cutoff;
  SET @documents = @@ROWCOUNT;
  SELECT @documents AS documents, @pages AS pages;
END)sql");
}

// Version 6's objects of the Kelvra catalogue: the audit trail of categories,
// of the recognised text and of what leaves the bin, and on servers the guards above.
QStringList versionSixStep(SqlDialect::Engine engine, const QString &schema)
{
    // Every version-6 entry in auditedTables gets its trigger for the engine. PostgreSQL takes the
    // entry's own lowercased schema, and SQL Server's trigger names dbo itself.
    QStringList s;
    for (const AuditedTable &t : auditedTables()) {
        if (t.version != 6)
            continue;
        switch (engine) {
        case SqlDialect::Engine::Sqlite:
            s << sqliteTableTriggers(schema, t);
            break;
        case SqlDialect::Engine::PostgreSql:
            s << postgresTableTrigger(pgSchema(t.catalogue), t);
            break;
        case SqlDialect::Engine::SqlServer:
            s << sqlServerTableTrigger(t);
            break;
        }
    }
    // The server-side guards and the purge come after the triggers; SQLite gets only the triggers.
    if (engine == SqlDialect::Engine::PostgreSql)
        s << postgresVersionSixObjects();
    if (engine == SqlDialect::Engine::SqlServer)
        s << sqlServerPurgeProcedure();
    return s;
}

// The other catalogues' audit trail: SQL Server from the Kelvra connection into
// their databases; SQLite into the files attached beside it (a store made
// from scratch carries it from its scripts).
void auditOtherCatalogues(QSqlQuery &query, SqlDialect::Engine engine, const QString &)
{
    // PostgreSQL's other schemas were made in auditStep from the same connection. The unnamed
    // schema is not needed, because each catalogue is reached by its own name.
    if (engine == SqlDialect::Engine::PostgreSql)
        return;
    QStringList attached;
    if (engine == SqlDialect::Engine::Sqlite) {
        // Column 1 of database_list is each attached database's name, such as main, temp and the
        // catalogues attached beside it.
        run(query, QStringLiteral("PRAGMA database_list"));
        while (query.next())
            attached << query.value(1).toString();
        query.finish();
    }
    for (const QString &catalogue : {QStringLiteral("Quorin"), QStringLiteral("Production")}) {
        if (engine == SqlDialect::Engine::Sqlite) {
            // A catalogue not attached to this connection is skipped, and its name also serves as
            // its schema when the objects are made.
            if (!attached.contains(catalogue, Qt::CaseInsensitive))
                continue;
            for (const QString &statement : auditObjects(engine, catalogue, catalogue))
                run(query, statement);
        } else {
            // On SQL Server the statements are built for dbo and each one is sent into the
            // catalogue's database.
            for (const QString &statement : auditObjects(engine, catalogue, QStringLiteral("dbo")))
                run(query, inDatabase(catalogue, statement));
        }
    }
}


// ---- Version 7: the store's identity and its backups ----------------------

// One row made when the store is: the identity a backup carries and a restore
// keeps, so that a store replaced under a running program is told from its own.
// Beside it the backups made of the store, newest last, for the main window.
QStringList storeIdentityObjects(SqlDialect::Engine engine, const QString &schema)
{
    // Version 7's objects function. giveStoreIdentity, the step's rework, then fills Kelvra_Store.
    switch (engine) {
    case SqlDialect::Engine::Sqlite:
        return {
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1.Kelvra_Store (\n"
                           "  StoreId VARCHAR(36) NOT NULL PRIMARY KEY,\n  CreatedAt DATETIME NOT NULL\n)").arg(schema),
            QStringLiteral("CREATE TABLE IF NOT EXISTS %1.Kelvra_Backups (\n"
                           "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n  MadeAt DATETIME NOT NULL,\n  Folder TEXT NOT NULL,\n"
                           "  ManifestHash VARCHAR(64),\n  Verified BOOLEAN NOT NULL DEFAULT 0\n)").arg(schema),
        };
    case SqlDialect::Engine::PostgreSql:
        // The connection's search path is the catalogue's own schema.
        return {
            QStringLiteral("CREATE TABLE IF NOT EXISTS Kelvra_Store (\n"
                           "  StoreId varchar(36) NOT NULL PRIMARY KEY,\n  CreatedAt timestamp(3) without time zone NOT NULL\n)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS Kelvra_Backups (\n"
                           "  id serial PRIMARY KEY,\n  MadeAt timestamp(3) without time zone NOT NULL,\n  Folder text NOT NULL,\n"
                           "  ManifestHash varchar(64),\n  Verified boolean NOT NULL DEFAULT false\n)"),
        };
    case SqlDialect::Engine::SqlServer:
        return {
            QStringLiteral("IF OBJECT_ID('%1.Kelvra_Store') IS NULL CREATE TABLE %1.Kelvra_Store (\n"
                           "  StoreId varchar(36) NOT NULL PRIMARY KEY,\n  CreatedAt datetime NOT NULL\n)").arg(schema),
            QStringLiteral("IF OBJECT_ID('%1.Kelvra_Backups') IS NULL CREATE TABLE %1.Kelvra_Backups (\n"
                           "  id int IDENTITY(1,1) NOT NULL PRIMARY KEY,\n  MadeAt datetime NOT NULL,\n  Folder nvarchar(1000) NOT NULL,\n"
                           "  ManifestHash varchar(64),\n  Verified bit NOT NULL DEFAULT (0)\n)").arg(schema),
        };
    }
    return {};
}

// A store gets its identity once; a store that has one keeps it.
void giveStoreIdentity(QSqlQuery &query, SqlDialect::Engine engine, const QString &schema)
{
    // On PostgreSQL the name is left unqualified, and the search path finds the table in the
    // catalogue's schema.
    const QString table = engine == SqlDialect::Engine::PostgreSql ? QStringLiteral("Kelvra_Store")
                                                                     : schema + QStringLiteral(".Kelvra_Store");
    const QString now = engine == SqlDialect::Engine::Sqlite       ? sqliteNow()
                        : engine == SqlDialect::Engine::PostgreSql ? QStringLiteral("localtimestamp")
                                                                   : QStringLiteral("GETDATE()");
    // WHERE NOT EXISTS inserts only into an empty table, so an identity once given stays even if
    // the step runs again. A UUID without braces is 36 characters, which fits StoreId's
    // varchar(36).
    run(query, QStringLiteral("INSERT INTO %1 (StoreId, CreatedAt) SELECT '%2', %3 WHERE NOT EXISTS (SELECT 1 FROM %1)")
                   .arg(table, QUuid::createUuid().toString(QUuid::WithoutBraces), now));
}

} // namespace

// Versions ascend, and upgrade() runs each step whose version is above the store's, in this order.
// A new step goes at the end with the next number, and that number becomes current(). Each entry
// holds the version, the text shown for it, its indexes, its objects function and its rework,
// which runs after the step's statements.
const QVector<Step> &steps()
{
    static const QVector<Step> list = {
        {2, QStringLiteral("индексы для списков, поиска по номеру и страниц документа"),
         {
             // The polyclinic list reads one type's last months, not its whole history.
             {QStringLiteral("Kelvra_Poly_Main_type_date"), QStringLiteral("Kelvra_Poly_Main"), QStringLiteral("id_type, DateIN")},
             // The number search and the empty search opened at start.
             {QStringLiteral("Kelvra_Prikaz_Main_Number"), QStringLiteral("Kelvra_Prikaz_Main"), QStringLiteral("Number")},
             // A document's pages in page order (stores of version 1 made by hand may lack it).
             {QStringLiteral("Kelvra_Prikaz_Scans_doc"), QStringLiteral("Kelvra_Prikaz_Scans"), QStringLiteral("id_doc, DocPageNo")},
             // The document list's date window.
             {QStringLiteral("Kelvra_Prikaz_Main_DT"), QStringLiteral("Kelvra_Prikaz_Main"), QStringLiteral("DT")},
         }},
        {3, QStringLiteral("текст страниц для поиска по словам"), {}, &pageTextObjects},
        {4, QStringLiteral("сравнение текста без учёта регистра и конечных пробелов"), {}, nullptr, &rebuildWithTextCollation},
        {5, QStringLiteral("журнал изменений и корзина"), {}, &auditStep, &auditOtherCatalogues},
        {6, QStringLiteral("журнал изменений категорий, текста страниц и корзины; ключи и корзина под защитой сервера"), {},
         &versionSixStep},
        {7, QStringLiteral("опознание хранилища и его резервные копии"), {}, &storeIdentityObjects, &giveStoreIdentity},
    };
    return list;
}

int current()
{
    // The last step's version; 1 when there are no steps.
    return steps().isEmpty() ? 1 : steps().constLast().version;
}

// Thrown before anything is changed, both on the first read and on the re-read under the lock, so
// the store is left as it was found.
TooNewError::TooNewError(const QString &store, int found)
    : DbError(QStringLiteral("База данных «%1» создана более новой версией программы (версия базы %2, эта программа "
                             "знает версии до %3). Установите новую версию программы; база данных не изменена.")
                  .arg(store)
                  .arg(found)
                  .arg(current()))
{
}

// The statements are built with a placeholder schema, "dbo", only to read their names. The pattern
// takes the name after the schema, so every trigger of versions 5 and 6 counts, audit, guard and
// bin alike. For Kelvra_Prikaz_Main this gives Kelvra_Audit_Kelvra_Prikaz_Main_i, _u and _d.
QStringList sqliteAuditTriggerNames(const QString &catalogue)
{
    static const QRegularExpression trigger(QStringLiteral("^CREATE TRIGGER IF NOT EXISTS \\w+\\.(\\w+) "));
    QStringList statements = auditObjects(SqlDialect::Engine::Sqlite, catalogue, QStringLiteral("dbo"));
    if (catalogue.compare(QLatin1String("Kelvra"), Qt::CaseInsensitive) == 0)
        statements << versionSixStep(SqlDialect::Engine::Sqlite, QStringLiteral("dbo"));
    QStringList names;
    for (const QString &statement : statements) {
        const QRegularExpressionMatch match = trigger.match(statement);
        if (match.hasMatch())
            names << match.captured(1);
    }
    return names;
}

// Compares the expected names with the triggers sqlite_master lists for the schema, without regard
// to case. An empty result means every expected trigger is present.
QStringList missingAuditTriggers(QSqlDatabase db, const QString &catalogue, const QString &schema)
{
    QSqlQuery query(db);
    QStringList present;
    run(query, QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type = 'trigger'").arg(schema));
    while (query.next())
        present << query.value(0).toString();
    query.finish();
    QStringList missing;
    for (const QString &name : sqliteAuditTriggerNames(catalogue)) {
        if (!present.contains(name, Qt::CaseInsensitive))
            missing << name;
    }
    return missing;
}

namespace {

const QString kVersionTable = QStringLiteral("Kelvra_Schema_Version");

// Servers keep the version in this one-row table; SQLite keeps it in user_version instead.
QString versionTable(SqlDialect::Engine engine, const QString &schema)
{
    // PostgreSQL: the connection's search path is the catalogue's own schema.
    return engine == SqlDialect::Engine::PostgreSql ? kVersionTable : schema + QLatin1Char('.') + kVersionTable;
}

// Builds one step index's statement for the engine. Each engine's form does nothing when the index
// already exists, so a step that runs again does not fail on it.
QString createIndex(const Index &index, SqlDialect::Engine engine, const QString &schema)
{
    switch (engine) {
    case SqlDialect::Engine::Sqlite:
        // SQLite names the schema on the index; the table is looked up beside it.
        return QStringLiteral("CREATE INDEX IF NOT EXISTS %1.%2 ON %3 (%4)").arg(schema, index.name, index.table, index.columns);
    case SqlDialect::Engine::SqlServer:
        // The index is looked for by name and by the table's object id, so an index of the same
        // name on another table does not count.
        return QStringLiteral("IF NOT EXISTS (SELECT 1 FROM sys.indexes WHERE name = '%2' AND object_id = OBJECT_ID('%1.%3')) "
                              "CREATE INDEX %2 ON %1.%3 (%4)")
            .arg(schema, index.name, index.table, index.columns);
    case SqlDialect::Engine::PostgreSql:
        // The connection's search path is the catalogue's own schema.
        return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)").arg(index.name, index.table, index.columns);
    }
    return {};
}


} // namespace

// The indexes come first, then the objects function's statements; upgrade() runs the step's rework
// after all of them.
QStringList stepStatements(const Step &step, SqlDialect::Engine engine, const QString &schema)
{
    QStringList statements;
    for (const Index &index : step.indexes)
        statements << createIndex(index, engine, schema);
    if (step.objects)
        statements << step.objects(engine, schema);
    return statements;
}

// Empty when the statement fails, for instance when the table does not exist, or when the table
// has no row.
QString storeIdentity(QSqlDatabase db, const QString &schema)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT StoreId FROM %1.Kelvra_Store").arg(schema)) || !q.next())
        return {};
    return q.value(0).toString();
}

// Gives 1 or more. On SQLite a file that never set user_version reads 0, which becomes 1. On a
// server, a failed read means the version table is missing, which is read as 1.
int read(QSqlDatabase db, SqlDialect::Engine engine, const QString &schema)
{
    QSqlQuery query(db);
    if (engine == SqlDialect::Engine::Sqlite) {
        if (!query.exec(QStringLiteral("PRAGMA %1.user_version").arg(schema)) || !query.next())
            throw DbError(QStringLiteral("Не удалось прочитать версию базы данных: %1").arg(query.lastError().text()));
        const int version = query.value(0).toInt();
        query.finish();
        return qMax(1, version);
    }
    // No table: a server set up before versions were kept.
    if (!query.exec(QStringLiteral("SELECT Version FROM %1").arg(versionTable(engine, schema))) || !query.next())
        return 1;
    return fromStored(query.value(0));
}

// The LIMIT form of the read, with the schema named, for callers that run it themselves and pass
// the value to fromStored.
QString readStatement(const QString &schema)
{
    return QStringLiteral("SELECT Version FROM %1.%2 LIMIT 1").arg(schema, kVersionTable);
}

// A null, 0 or negative stored value all count as version 1.
int fromStored(const QVariant &stored)
{
    return stored.isNull() ? 1 : qMax(1, stored.toInt());
}

namespace {

// How long a second upgrade waits for the first to finish its steps.
constexpr int UpgradeLockWaitSeconds = 600;
// The advisory lock's key on PostgreSQL: "Kelvra" and 1, fixed for every version.
constexpr qint64 UpgradeLockKey = 0x4B656C7672610001LL;

// On a server two upgrades at once would both run the steps and the second
// fail half-way: the first takes this lock, held to its commit, and the second
// waits for it and then finds the version it left. SQLite's BEGIN IMMEDIATE does
// the same there.
void takeUpgradeLock(QSqlQuery &query, SqlDialect::Engine engine)
{
    // SET LOCAL lasts only to the end of the transaction. The usual timeout is read first and set
    // back once the advisory lock is held, so only this one wait may last 600 s.
    // pg_advisory_xact_lock is released at commit or rollback.
    if (engine == SqlDialect::Engine::PostgreSql) {
        // The session's short lock timeout is for clerks; only this wait is longer.
        const QString usual = scalarText(query, QStringLiteral("SHOW lock_timeout"));
        run(query, QStringLiteral("SET LOCAL lock_timeout = '%1s'").arg(UpgradeLockWaitSeconds));
        run(query, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(UpgradeLockKey));
        run(query, QStringLiteral("SET LOCAL lock_timeout = '%1'").arg(usual));
    } else if (engine == SqlDialect::Engine::SqlServer) {
        // sp_getapplock takes its timeout in milliseconds, 600000 here. A negative result means
        // the lock was not granted, and RAISERROR at severity 16 then fails the batch, which run()
        // turns into a DbError. With @LockOwner set to Transaction, the lock ends with the
        // transaction.
        run(query, QStringLiteral(R"sql(DECLARE @granted int;
EXEC @granted = sp_getapplock @Resource = N'Kelvra schema upgrade', @LockMode = N'Exclusive',
                              @LockOwner = N'Transaction', @LockTimeout = %1;
IF @granted < 0 RAISERROR(N'Другое обновление базы данных не завершилось за %2 с.', 16, 1);)sql")
                       .arg(UpgradeLockWaitSeconds * 1000)
                       .arg(UpgradeLockWaitSeconds));
    }
}

} // namespace

// Example: a store at version 4 with current() at 7 runs steps 5, 6 and 7, and records 7. The
// function returns the version the store had when it was re-read under the lock, not the version
// reached. A store already current returns at once without opening a transaction.
int upgrade(QSqlDatabase db, SqlDialect::Engine engine, const QString &store, const QString &schema)
{
    const bool sqlite = engine == SqlDialect::Engine::Sqlite;
    // A first read outside any transaction, so that a store too new or already current is turned
    // away with nothing begun.
    int found = read(db, engine, schema);
    if (found > current())
        throw TooNewError(store, found);
    if (found == current())
        return found;

    QSqlQuery query(db);
    // SQLite: a table made again is dropped first, and with foreign keys on that
    // would delete what refers to it. They can only be turned off outside a
    // transaction, and are turned back on as they were whatever happens.
    bool foreignKeys = false;
    if (sqlite) {
        foreignKeys = scalarText(query, QStringLiteral("PRAGMA foreign_keys")) == QLatin1String("1");
        if (foreignKeys)
            run(query, QStringLiteral("PRAGMA foreign_keys = OFF"));
    }
    // The guard runs on every way out, return or throw, on a fresh query, and turns the checks
    // back on only when they were on before.
    const auto restoreKeys = qScopeGuard([&] {
        if (foreignKeys)
            QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    });
    // SQLite: take the write lock first, so that two programs opening an old store
    // at once upgrade it once; the second finds it done.
    if (sqlite ? !query.exec(QStringLiteral("BEGIN IMMEDIATE")) : !db.transaction())
        throw DbError(QStringLiteral("Не удалось начать обновление базы данных «%1»: %2")
                          .arg(store, sqlite ? query.lastError().text() : db.lastError().text()),
                      sqlite ? query.lastError().nativeErrorCode() : db.lastError().nativeErrorCode());
    // Stays at the found version unless some step runs.
    int reached = found;
    try {
        // SQLite's BEGIN IMMEDIATE has already taken the write lock; servers take theirs inside
        // the transaction they just began.
        if (!sqlite)
            takeUpgradeLock(query, engine);
        // Read again under the lock: another upgrade may have done the work meanwhile.
        found = read(db, engine, schema);
        if (found > current())
            throw TooNewError(store, found);
        reached = found;
        // Steps at or below the found version are skipped. A failure in any statement or rework
        // throws, and none of the steps run so far are kept.
        for (const Step &step : steps()) {
            if (step.version <= found)
                continue;
            for (const QString &statement : stepStatements(step, engine, schema))
                run(query, statement);
            if (step.rework)
                step.rework(query, engine, schema);
            reached = step.version;
        }
        if (sqlite) {
            // user_version is written in the same transaction, so the version and the changes
            // commit together or not at all.
            run(query, QStringLiteral("PRAGMA %1.user_version = %2").arg(schema).arg(reached));
            run(query, QStringLiteral("COMMIT"));
        } else {
            // read() gives 1 for a server with no version table, so the table is made here and
            // given its one row.
            if (found == 1) {
                run(query, QStringLiteral("CREATE TABLE %1 (Version int NOT NULL)").arg(versionTable(engine, schema)));
                run(query, QStringLiteral("INSERT INTO %1 (Version) VALUES (%2)").arg(versionTable(engine, schema)).arg(reached));
            } else {
                run(query, QStringLiteral("UPDATE %1 SET Version = %2").arg(versionTable(engine, schema)).arg(reached));
            }
            // A commit that fails is thrown like any step's failure and goes through the same
            // rollback and message.
            if (!db.commit())
                throw DbError(db.lastError().text(), db.lastError().nativeErrorCode());
        }
    } catch (const TooNewError &) {
        // The store is too new: the transaction is rolled back and the error is thrown on
        // unchanged, so callers still see a TooNewError.
        sqlite ? void(query.exec(QStringLiteral("ROLLBACK"))) : void(db.rollback());
        throw;
    } catch (const DbError &e) {
        // Any other failure is rolled back and reported with the store and the versions it went
        // from and to, keeping the engine's code.
        sqlite ? void(query.exec(QStringLiteral("ROLLBACK"))) : void(db.rollback());
        throw DbError(QStringLiteral("Не удалось обновить базу данных «%1» с версии %2 до версии %3: %4")
                          .arg(store).arg(found).arg(current()).arg(e.message()),
                      e.engineCode());
    }
    // The version found before this call's steps ran.
    return found;
}

} // namespace SchemaVersion

#include "SchemaVersion.h"

#include "EmbeddedStore.h"

#include <QRegularExpression>
#include <QScopeGuard>

#include <QSqlError>
#include <QSqlQuery>

namespace SchemaVersion {

namespace {

void run(QSqlQuery &query, const QString &statement)
{
    if (!query.exec(statement))
        throw DbError(query.lastError().text().trimmed());
}

// The recognised text of every page, and (on SQLite) its word index, kept by
// triggers; a page's text goes with the page.
QStringList pageTextObjects(SqlDialect::Engine engine, const QString &schema)
{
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

QString scalarText(QSqlQuery &query, const QString &statement)
{
    if (!query.exec(statement))
        throw DbError(query.lastError().text().trimmed());
    const QString value = query.next() ? query.value(0).toString() : QString();
    query.finish();
    return value;
}

QStringList columnsOf(QSqlQuery &query, const QString &schema, const QString &table)
{
    QStringList columns;
    if (!query.exec(QStringLiteral("PRAGMA %1.table_info(%2)").arg(schema, table)))
        throw DbError(query.lastError().text().trimmed());
    while (query.next())
        columns << query.value(1).toString();
    query.finish();
    return columns;
}

// "CREATE TABLE Name (" -> Name; empty for other statements.
QString createdTable(const QString &statement)
{
    static const QRegularExpression create(QStringLiteral("^CREATE TABLE (\\w+) \\("));
    const QRegularExpressionMatch match = create.match(statement);
    return match.hasMatch() ? match.captured(1) : QString();
}

// The script's indexes and triggers of a table, made again in `schema`.
QStringList objectsOn(const QStringList &script, const QString &table, const QString &schema)
{
    static const QRegularExpression object(QStringLiteral("^CREATE (INDEX|TRIGGER) (\\w+) ([^\\n]*?)\\bON (\\w+)\\b"));
    QStringList statements;
    for (const QString &statement : script) {
        const QRegularExpressionMatch match = object.match(statement);
        if (!match.hasMatch() || match.captured(4) != table)
            continue;
        QString made = statement;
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
    if (engine != SqlDialect::Engine::Sqlite)
        return;   // servers compare text so from their scripts on
    const QString collation = SqlDialect::textCollation();
    const QStringList script = EmbeddedStore::scriptStatements(QStringLiteral("Kelvra.sql"));
    for (const QString &statement : script) {
        const QString table = createdTable(statement);
        if (table.isEmpty() || !statement.contains(collation))
            continue;
        const QString stored = scalarText(query, QStringLiteral("SELECT sql FROM %1.sqlite_master WHERE type = 'table' AND name = '%2'")
                                                     .arg(schema, table));
        if (stored.isEmpty() || stored.contains(collation))
            continue;
        const QString rebuilt = table + QStringLiteral("_rebuilt");
        QString create = statement;
        create.replace(QStringLiteral("CREATE TABLE %1 (").arg(table), QStringLiteral("CREATE TABLE %1.%2 (").arg(schema, rebuilt));
        run(query, create);
        const QStringList old = columnsOf(query, schema, table);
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
        run(query, QStringLiteral("DROP TABLE %1.%2").arg(schema, table));
        run(query, QStringLiteral("ALTER TABLE %1.%2 RENAME TO %3").arg(schema, rebuilt, table));
        if (!sequence.isEmpty())
            run(query, QStringLiteral("UPDATE %1.sqlite_sequence SET seq = max(seq, %2) WHERE name = '%3'").arg(schema, sequence, table));
        for (const QString &object : objectsOn(script, table, schema))
            run(query, object);
    }
}

} // namespace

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
    };
    return list;
}

int current()
{
    return steps().isEmpty() ? 1 : steps().constLast().version;
}

TooNewError::TooNewError(const QString &store, int found)
    : DbError(QStringLiteral("База данных «%1» создана более новой версией программы (версия базы %2, эта программа "
                             "знает версии до %3). Установите новую версию программы; база данных не изменена.")
                  .arg(store)
                  .arg(found)
                  .arg(current()))
{
}

namespace {

const QString kVersionTable = QStringLiteral("Kelvra_Schema_Version");

QString versionTable(SqlDialect::Engine engine, const QString &schema)
{
    // PostgreSQL: the connection's search path is the catalogue's own schema.
    return engine == SqlDialect::Engine::PostgreSql ? kVersionTable : schema + QLatin1Char('.') + kVersionTable;
}

QString createIndex(const Index &index, SqlDialect::Engine engine, const QString &schema)
{
    switch (engine) {
    case SqlDialect::Engine::Sqlite:
        // SQLite names the schema on the index; the table is looked up beside it.
        return QStringLiteral("CREATE INDEX IF NOT EXISTS %1.%2 ON %3 (%4)").arg(schema, index.name, index.table, index.columns);
    case SqlDialect::Engine::SqlServer:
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

QStringList stepStatements(const Step &step, SqlDialect::Engine engine, const QString &schema)
{
    QStringList statements;
    for (const Index &index : step.indexes)
        statements << createIndex(index, engine, schema);
    if (step.objects)
        statements << step.objects(engine, schema);
    return statements;
}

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

QString readStatement(const QString &schema)
{
    return QStringLiteral("SELECT Version FROM %1.%2 LIMIT 1").arg(schema, kVersionTable);
}

int fromStored(const QVariant &stored)
{
    return stored.isNull() ? 1 : qMax(1, stored.toInt());
}

int upgrade(QSqlDatabase db, SqlDialect::Engine engine, const QString &store, const QString &schema)
{
    const bool sqlite = engine == SqlDialect::Engine::Sqlite;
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
    const auto restoreKeys = qScopeGuard([&] {
        if (foreignKeys)
            QSqlQuery(db).exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    });
    // SQLite: take the write lock first, so that two programs opening an old store
    // at once upgrade it once; the second finds it done.
    if (sqlite ? !query.exec(QStringLiteral("BEGIN IMMEDIATE")) : !db.transaction())
        throw DbError(QStringLiteral("Не удалось начать обновление базы данных «%1»: %2")
                          .arg(store, sqlite ? query.lastError().text() : db.lastError().text()));
    int reached = found;
    try {
        found = read(db, engine, schema);
        if (found > current())
            throw TooNewError(store, found);
        reached = found;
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
            run(query, QStringLiteral("PRAGMA %1.user_version = %2").arg(schema).arg(reached));
            run(query, QStringLiteral("COMMIT"));
        } else {
            if (found == 1) {
                run(query, QStringLiteral("CREATE TABLE %1 (Version int NOT NULL)").arg(versionTable(engine, schema)));
                run(query, QStringLiteral("INSERT INTO %1 (Version) VALUES (%2)").arg(versionTable(engine, schema)).arg(reached));
            } else {
                run(query, QStringLiteral("UPDATE %1 SET Version = %2").arg(versionTable(engine, schema)).arg(reached));
            }
            if (!db.commit())
                throw DbError(db.lastError().text());
        }
    } catch (const TooNewError &) {
        sqlite ? void(query.exec(QStringLiteral("ROLLBACK"))) : void(db.rollback());
        throw;
    } catch (const DbError &e) {
        sqlite ? void(query.exec(QStringLiteral("ROLLBACK"))) : void(db.rollback());
        throw DbError(QStringLiteral("Не удалось обновить базу данных «%1» с версии %2 до версии %3: %4")
                          .arg(store).arg(found).arg(current()).arg(e.message()));
    }
    return found;
}

} // namespace SchemaVersion

/*
 * Creates the program's three PostgreSQL schemas from SQL scripts built into the program as Qt
 * resources, all in one transaction, and returns a report of what was done. createPostgresSchema
 * opens a named session and hands it to run, which first asks plan what to do with each catalogue.
 * plan refuses a database that holds another program's tables or a schema of ours with other
 * tables, and it sorts the rest into schemas to create and schemas to keep. run then executes the
 * missing schemas' scripts, the operator grants, the audit and store scripts and, through
 * makeRoles, the roles script. Each failing statement goes through one fail lambda, which rolls
 * back and then throws, so no half-built schema is committed.
 */
#include "PostgresSchema.h"

#include "data/DbError.h"
#include "data/ServerSession.h"
#include "data/EmbeddedStore.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <functional>

// Kept outside the anonymous namespace because Q_INIT_RESOURCE must be used at global scope.
// readScript calls it before every open, so the embedded "db" resources are registered before the
// first script is read.
static void initSchemaResources() { Q_INIT_RESOURCE(db); }

namespace {

// A fixed name, so that createPostgresSchema can remove exactly this connection registration once
// it has finished.
const char *const ConnectionName = "kelvra-admin-schema";

// One schema, the script that creates it, and the table names a complete schema of that script's
// version holds; plan compares a sorted copy against what the server reports.
struct Catalogue {
    const char *schema;
    const char *script;
    QStringList tables;   // as PostgreSQL stores the names: lower case
};

const QList<Catalogue> &catalogues()
{
    // Built once, on the first call. Its order is the order in which run executes the scripts:
    // kelvra, then quorin, then production.
    static const QList<Catalogue> list = {
        {"kelvra", "01_kelvra.sql",
         {"kelvra_prikaz_groups", "kelvra_prikaz_categories", "kelvra_prikaz_types", "kelvra_prikaz_main",
          "kelvra_prikaz_scans", "kelvra_poly_types", "kelvra_poly_main", "kelvra_poly_month",
          "kelvra_prikaz_scantext", "kelvra_schema_version"}},
        {"quorin", "02_quorin.sql", {"kelvra_fio_data"}},
        {"production", "03_production.sql", {"prog_update"}},
    };
    return list;
}

// The tables later versions added to each schema (05_audit.sql and 07_store.sql,
// or kelvra-admin upgrade): the audit trail and recycle bin, the store's identity and backups.
QStringList auditTables(const QString &schema)
{
    // The kelvra schema gains five later tables and every other schema gains only the audit table.
    // plan accepts a schema that holds either its base tables alone or its base tables plus these.
    if (schema == QLatin1String("kelvra"))
        return {QStringLiteral("kelvra_audit"), QStringLiteral("kelvra_bin_documents"), QStringLiteral("kelvra_bin_pages"),
                QStringLiteral("kelvra_store"), QStringLiteral("kelvra_backups")};
    return {QStringLiteral("kelvra_audit")};
}

QString readScript(const char *name)
{
    initSchemaResources();
    // Read from the compiled-in resources, decoded as UTF-8. A missing script throws DbError
    // naming it.
    QFile file(QStringLiteral(":/kelvra/db/postgresql/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Не найден сценарий создания базы данных %1.").arg(QLatin1String(name)));
    return QString::fromUtf8(file.readAll());
}

QStringList column(QSqlDatabase &db, const QString &statement)
{
    // Returns the first column of every row as text, or an empty list when there are no rows; a
    // failing statement throws DbError.
    QSqlQuery q(db);
    if (!q.exec(statement))
        throw DbError(QStringLiteral("Ошибка базы данных: %1").arg(q.lastError().text()));
    QStringList values;
    while (q.next())
        values << q.value(0).toString();
    return values;
}

// What to do with each catalogue: create it, keep it (already complete), or refuse.
QStringList plan(QSqlDatabase &db, const ConnectionSettings &s, QStringList &kept)
{
    // Any table outside the system schemas and our three means the database is in use by something
    // else, so the check runs before anything is touched. The message lists at most five such
    // tables.
    const QStringList foreign = column(db, QStringLiteral(
        "SELECT table_schema || '.' || table_name FROM information_schema.tables "
        "WHERE table_schema NOT IN ('pg_catalog', 'information_schema', 'kelvra', 'quorin', 'production') ORDER BY 1"));
    if (!foreign.isEmpty())
        throw DbError(QStringLiteral("В базе данных «%1» уже есть таблицы другой программы (%2); схема Kelvra не создана. "
                                     "Укажите пустую базу данных.")
                          .arg(s.database, foreign.mid(0, 5).join(QStringLiteral(", "))));
    QStringList toCreate;
    for (const Catalogue &c : catalogues()) {
        const QString schema = QLatin1String(c.schema);
        const QStringList tables = column(db, QStringLiteral(
            "SELECT table_name FROM information_schema.tables WHERE table_schema = '%1' ORDER BY 1").arg(schema));
        // Existence is checked in pg_namespace, not by the tables. An existing but empty schema is
        // therefore not recreated; it fails the comparison below and is reported as «пустая».
        const bool exists = !column(db, QStringLiteral("SELECT nspname FROM pg_namespace WHERE nspname = '%1'").arg(schema)).isEmpty();
        if (!exists) {
            toCreate << schema;
            continue;
        }
        QStringList expected = c.tables;
        expected.sort();
        // A schema made before the audit trail is complete for its version.
        QStringList current = c.tables + auditTables(schema);
        current.sort();
        QStringList present;
        // Names are lowered before comparing. Example: kelvra holding its 10 base tables matches
        // expected, and holding 15 (base plus audit) matches current, so either way it is kept.
        // With 11 tables it matches neither, and the function throws.
        for (const QString &t : tables)
            present << t.toLower();
        if (present != expected && present != current)
            throw DbError(QStringLiteral("В базе данных «%1» уже есть схема %2 с другими таблицами (%3); ничего не изменено.")
                              .arg(s.database, schema, tables.isEmpty() ? QStringLiteral("пустая") : tables.join(QStringLiteral(", "))));
        kept << schema;
    }
    return toCreate;
}

// The roles of the office's logins, their rights and the function that alone
// manages their logins (06_roles.sql), on a schema of version 6. Roles belong
// to the whole server: making them needs CREATEROLE. Returns the lines for the report.
QString makeRoles(QSqlDatabase &db, QSqlQuery &q, const ConnectionSettings &s, const std::function<void(const QString &)> &fail)
{
    // A missing row reads as an empty string and toInt gives 0, so it counts as an old schema. The
    // roles step is then skipped with an explanation instead of an error.
    const QStringList version = column(db, QStringLiteral("SELECT Version FROM kelvra.Kelvra_Schema_Version"));
    if (version.value(0).toInt() < 6)
        return QStringLiteral("Роли пользователей не созданы: схема старой версии %1; выполните kelvra-admin upgrade, "
                              "затем kelvra-admin init.\n").arg(version.value(0));
    // Either CREATEROLE or superuser is enough. The boolean comes back as "true" or "false" text.
    // Without the right, the function returns a notice rather than throwing, so the schema work
    // above still commits.
    const bool mayCreateRoles = column(db, QStringLiteral("SELECT rolcreaterole OR rolsuper FROM pg_roles WHERE rolname = current_user"))
                                    .value(0) == QLatin1String("true");
    if (!mayCreateRoles)
        return QStringLiteral("У пользователя «%1» нет права создавать роли (CREATEROLE): роли kelvra_reader, kelvra_clerk, "
                              "kelvra_archivist и kelvra_admin не созданы и права им не выданы. Выдайте его "
                              "(ALTER ROLE \"%1\" CREATEROLE) и выполните kelvra-admin init ещё раз.\n").arg(s.login);
    // Runs in the same transaction as the schema scripts. A failing statement calls fail, which
    // also rolls back everything created before it.
    for (const QString &statement : EmbeddedStore::splitScript(readScript("06_roles.sql"))) {
        if (!q.exec(statement))
            fail(q.lastError().text());
    }
    return QStringLiteral("Роли kelvra_reader, kelvra_clerk, kelvra_archivist и kelvra_admin созданы, права выданы; "
                          "пользователей добавляет команда kelvra-admin user add (через функцию сервера "
                          "kelvra.kelvra_manage_login, без права CREATEROLE у пользователей).\n");
}

QString run(QSqlDatabase &db, const ConnectionSettings &s)
{
    QStringList kept;
    // plan only reads, so it runs before the transaction begins and can throw without anything to
    // undo.
    const QStringList toCreate = plan(db, s, kept);

    QSqlQuery q(db);
    if (!db.transaction())
        throw DbError(QStringLiteral("Не удалось начать транзакцию: %1").arg(db.lastError().text()));
    // Must never return: every call site relies on the throw to stop at the first failing
    // statement, after the rollback.
    auto fail = [&](const QString &why) {
        db.rollback();
        throw DbError(QStringLiteral("Схема не создана, база данных не изменена: %1").arg(why));
    };
    // Every catalogue was kept, so no script runs. The transaction still wraps makeRoles, so a
    // failing roles script leaves the server unchanged.
    if (toCreate.isEmpty()) {
        // Made already: only the roles may be missing.
        const QString roles = makeRoles(db, q, s, fail);
        if (!db.commit())
            fail(db.lastError().text());
        return QStringLiteral("Схема программы в базе данных «%1» уже создана; схема не изменена.\n").arg(s.database) + roles;
    }
    // Walks catalogues() rather than toCreate, so the scripts always run in the catalogue order.
    for (const Catalogue &c : catalogues()) {
        if (!toCreate.contains(QLatin1String(c.schema)))
            continue;
        for (const QString &statement : EmbeddedStore::splitScript(readScript(c.script))) {
            if (!q.exec(statement))
                fail(q.lastError().text());
        }
    }
    // The workstations' login gets its rights when it exists already.
    const bool operatorExists = !column(db, QStringLiteral("SELECT rolname FROM pg_roles WHERE rolname = 'Operator'")).isEmpty();
    if (operatorExists) {
        for (const QString &statement : EmbeddedStore::splitScript(readScript("04_operator.sql"))) {
            if (!q.exec(statement))
                fail(q.lastError().text());
        }
    }
    // The audit trail and the recycle bin: the scripts above stand at the version before them.
    if (toCreate.contains(QStringLiteral("kelvra"))) {
        for (const char *script : {"05_audit.sql", "07_store.sql"}) {
            for (const QString &statement : EmbeddedStore::splitScript(readScript(script))) {
                if (!q.exec(statement))
                    fail(q.lastError().text());
            }
        }
    }
    // Comes last because makeRoles reads kelvra's version table, which now exists either from
    // before or from the scripts above.
    const QString roles = makeRoles(db, q, s, fail);
    if (!db.commit())
        fail(db.lastError().text());

    QString report = QStringLiteral("Схема программы создана в базе данных «%1»: %2.\n").arg(s.database, toCreate.join(QStringLiteral(", ")));
    if (!kept.isEmpty())
        report += QStringLiteral("Уже были и оставлены как есть: %1.\n").arg(kept.join(QStringLiteral(", ")));
    report += operatorExists ? QStringLiteral("Права выданы пользователю \"Operator\".\n")
                             : QStringLiteral("Пользователя \"Operator\" на сервере нет: создайте его и выдайте права сценарием "
                                              "04_operator.sql.\n");
    return report + roles;
}

} // namespace

QString createPostgresSchema(const ConnectionSettings &settings)
{
    const QString name = QLatin1String(ConnectionName);
    QString report;
    QString failure;
    {
        // The connection the windows open, every TLS setting of the file honoured.
        QSqlDatabase db = openServerSession(settings, settings.database, name);
        // Only DbError is caught. Its message is kept so that the connection can be closed, and
        // its handle dropped at the end of the block, before removeDatabase runs and the error is
        // rethrown.
        try {
            report = run(db, settings);
        } catch (const DbError &e) {
            failure = e.message();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!failure.isEmpty()) {
        // Masks the password in case the server's error text repeats it; this is done only when a
        // password is set.
        if (!settings.password.isEmpty())
            failure.replace(settings.password, QStringLiteral("***"));
        throw DbError(failure);
    }
    return report;
}

/*
 * Creates the embedded SQLite store, one file per catalogue, and prepares each connection opened
 * on it. ensure makes the folder and hands each catalogue to ensureFile, which builds a missing
 * file under a temporary name through runScript and renames it into place only once it is
 * complete. runScript opens a private QSQLITE connection, registers the collation and audit
 * functions, runs the split script and completeNewFile in one transaction, commits and turns on
 * WAL. readOnlyPart and the text helpers report unwritable files and a lost audit trail.
 */
#include "EmbeddedStore.h"

#include <QStringList>

#include "DbError.h"
#include "EngineError.h"
#include "SchemaVersion.h"
#include "SqlDialect.h"
#include "SqlDrivers.h"
#include "StoreIdentity.h"
#include "TextCollation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <sqlite3.h>

// Q_INIT_RESOURCE cannot be used inside a namespace, so it sits in this free function, which
// readScript calls before each read.
static void initDbResources() { Q_INIT_RESOURCE(db); }

namespace EmbeddedStore {

namespace {

// SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed when
// this function returns.
void resultText(sqlite3_context *context, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_result_text(context, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// The static is filled on the first call only; every later call reuses it for the rest of the
// process.
void sqlLogin(sqlite3_context *context, int, sqlite3_value **)
{
    static const QString login = StoreIdentity::osLogin();
    resultText(context, login);
}

void sqlWorkstation(sqlite3_context *context, int, sqlite3_value **)
{
    static const QString host = StoreIdentity::workstation();
    resultText(context, host);
}

// A NULL picture gives a NULL hash. For an empty blob the pointer may be null, so an empty literal
// is used with size 0. fromRawData wraps the bytes without copying them while the hash is
// computed.
void sqlPictureHash(sqlite3_context *context, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const auto *bytes = static_cast<const char *>(sqlite3_value_blob(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    resultText(context, StoreIdentity::pictureHash(QByteArray::fromRawData(bytes ? bytes : "", size)));
}

} // namespace

// The type-name check makes sure the driver's handle is a sqlite3 pointer before it is cast. A
// closed connection or another driver leaves handle null and throws. Everything registered here is
// per connection.
void registerTextCollation(QSqlDatabase &db)
{
    sqlite3 *handle = nullptr;
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        handle = *static_cast<sqlite3 *const *>(v.data());
    const QByteArray name = SqlDialect::textCollation().toLatin1();
    if (!handle || sqlite3_create_collation(handle, name.constData(), SQLITE_UTF8, nullptr, TextCollation::compareUtf8) != SQLITE_OK)
        throw DbError(QStringLiteral("Не удалось подготовить базу данных: нет сравнения текста."));
    // Failures carry SQLite's extended result codes (a unique key from a foreign
    // key, a full disk, a damaged file): EngineError reads them, never the words.
    sqlite3_extended_result_codes(handle, 1);
    // The audit trail's triggers ask the connection who writes and from where.
    const int flags = SQLITE_UTF8;
    // Only the hash is marked deterministic, since equal blobs give equal text; the two identity
    // functions are not.
    if (sqlite3_create_function(handle, "kelvra_login", 0, flags, nullptr, sqlLogin, nullptr, nullptr) != SQLITE_OK
        || sqlite3_create_function(handle, "kelvra_workstation", 0, flags, nullptr, sqlWorkstation, nullptr, nullptr) != SQLITE_OK
        || sqlite3_create_function(handle, "kelvra_sha256", 1, flags | SQLITE_DETERMINISTIC, nullptr, sqlPictureHash, nullptr, nullptr)
               != SQLITE_OK)
        throw DbError(QStringLiteral("Не удалось подготовить базу данных: нет функций журнала изменений."));
}

// A missing folder is not counted. The folder is checked first, because SQLite must create journal
// files in it. Then each catalogue and its -wal and -shm files are checked in turn, and the first
// unwritable part wins. Example: a writable folder whose Quorin.sqlite-wal is read-only returns
// that file.
QString readOnlyPart(const QString &folder)
{
    const QFileInfo dir(folder);
    if (!dir.exists())
        return {};
    if (!dir.isWritable())
        return QDir::toNativeSeparators(dir.absoluteFilePath());
    for (const QString &file : {kelvraFile(folder), quorinFile(folder), productionFile(folder)}) {
        for (const QString &part : {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")}) {
            const QFileInfo info(part);
            if (info.exists() && !info.isWritable())
                return QDir::toNativeSeparators(info.absoluteFilePath());
        }
    }
    return {};
}

QString readOnlyText(const QString &file)
{
    return QStringLiteral("Хранилище открыто только для чтения: нет права записи в «%1». Программе нужно право записи "
                          "в папку хранилища и в её файлы (на сетевом или защищённом от записи диске его может не быть).")
        .arg(file);
}

QString missingTrailText(const QString &file, const QStringList &triggers)
{
    return QStringLiteral("Хранилище «%1» не открыто: в нём нет триггеров журнала изменений (%2), и изменения прошли бы "
                          "мимо журнала. Их удалили вне программы; восстановите файл из резервной копии.")
        .arg(file, triggers.join(QStringLiteral(", ")));
}

QString kelvraFile(const QString &folder) { return QDir(folder).filePath(QStringLiteral("Kelvra.sqlite")); }
QString quorinFile(const QString &folder) { return QDir(folder).filePath(QStringLiteral("Quorin.sqlite")); }
QString productionFile(const QString &folder) { return QDir(folder).filePath(QStringLiteral("Production.sqlite")); }

// Works on whole lines, so ';' ends a statement only at the end of a trimmed line. Comment lines
// before a statement are dropped, while those inside one are kept. Text left without a closing ';'
// becomes the last statement.
QStringList splitScript(const QString &script)
{
    QStringList statements;
    QString current;
    bool inTrigger = false;
    bool inBody = false;   // PostgreSQL: a function body between $$ and $$
    const QStringList lines = script.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(QLatin1String("--")) && current.trimmed().isEmpty())
            continue;
        current += line + QLatin1Char('\n');
        // "AS $$" opens a body and "$$ LANGUAGE plpgsql;" closes it. Because inBody is checked
        // after the toggle, that closing line also ends the statement. A line holding two "$$"
        // changes nothing.
        if (line.count(QLatin1String("$$")) % 2 == 1)
            inBody = !inBody;
        if (trimmed.startsWith(QLatin1String("CREATE TRIGGER"), Qt::CaseInsensitive))
            inTrigger = true;
        // A trigger's inner statements end with ';' too, so only a line that is exactly END;
        // closes it: "CREATE TRIGGER … BEGIN", "INSERT …;", "END;" give one statement.
        const bool ends = inBody ? false
                          : inTrigger ? trimmed.compare(QLatin1String("END;"), Qt::CaseInsensitive) == 0
                                      : trimmed.endsWith(QLatin1Char(';'));
        if (ends) {
            statements << current.trimmed();
            current.clear();
            inTrigger = false;
        }
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

namespace {

// The scripts are read from the Qt resource tree as UTF-8; a missing name throws.
QString readScript(const QString &name)
{
    initDbResources();
    QFile file(QStringLiteral(":/kelvra/db/sqlite/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("Не найден сценарий создания базы данных %1.").arg(name));
    return QString::fromUtf8(file.readAll());
}

} // namespace

QStringList scriptStatements(const QString &scriptName)
{
    return splitScript(readScript(scriptName));
}

namespace {

void exec(QSqlQuery &q, const QString &statement)
{
    if (!q.exec(statement))
        throw DbError(EngineError::describe(q.lastError(), EngineError::Engine::Sqlite), q.lastError().nativeErrorCode());
}

// Only Kelvra.sql is versioned: every SchemaVersion step above the file's user_version runs with
// its rework, then the version is stored. Example: made 3 with steps 2 to 5 runs steps 4 and 5.
// With no row, 1 is assumed.
void completeNewFile(QSqlQuery &q, const QString &scriptName)
{
    if (scriptName == QLatin1String("Kelvra.sql")) {
        exec(q, QStringLiteral("PRAGMA main.user_version"));
        const int made = q.next() ? q.value(0).toInt() : 1;
        q.finish();
        for (const SchemaVersion::Step &step : SchemaVersion::steps()) {
            if (step.version <= made)
                continue;
            for (const QString &statement : SchemaVersion::stepStatements(step, SqlDialect::Engine::Sqlite, QStringLiteral("main")))
                exec(q, statement);
            if (step.rework)
                step.rework(q, SqlDialect::Engine::Sqlite, QStringLiteral("main"));
        }
        // qMax never lowers a version that the script already set above current.
        exec(q, QStringLiteral("PRAGMA main.user_version = %1").arg(qMax(made, SchemaVersion::current())));
        return;
    }
    // The other catalogues carry their own audit trail.
    const QString catalogue = QString(scriptName).remove(QStringLiteral(".sql"));
    for (const QString &statement : SchemaVersion::auditObjects(SqlDialect::Engine::Sqlite, catalogue, QStringLiteral("main")))
        exec(q, statement);
}

// A unique connection name keeps parallel creations and the program's own connections apart.
// Errors are gathered in failure instead of being thrown, so removeDatabase runs on every path.
void runScript(const QString &path, const QString &scriptName)
{
    const QString connection = QStringLiteral("kelvra-create-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.open()) {
            failure = EngineError::describe(db.lastError(), EngineError::Engine::Sqlite);
        } else {
            try {
                registerTextCollation(db);
            } catch (const DbError &e) {
                failure = e.message();
            }
            QSqlQuery q(db);
            // The script and the schema steps share one transaction; without a commit, closing the
            // connection discards them.
            db.transaction();
            // A failed registration leaves an empty list here; the first failing statement stops
            // the run.
            for (const QString &statement : failure.isEmpty() ? splitScript(readScript(scriptName)) : QStringList()) {
                if (!q.exec(statement)) {
                    failure = EngineError::describe(q.lastError(), EngineError::Engine::Sqlite);
                    break;
                }
            }
            if (failure.isEmpty()) {
                // The scripts stand at an earlier version; a new store is made
                // complete here, so that it is born at the current one.
                try {
                    completeNewFile(q, scriptName);
                } catch (const DbError &e) {
                    failure = e.message();
                }
            }
            if (failure.isEmpty() && !db.commit())
                failure = EngineError::describe(db.lastError(), EngineError::Engine::Sqlite);
            // Set after commit, because SQLite cannot enter WAL inside a transaction; the mode is
            // kept in the file for later connections.
            if (failure.isEmpty() && !q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
                failure = EngineError::describe(q.lastError(), EngineError::Engine::Sqlite);
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!failure.isEmpty())
        throw DbError(QStringLiteral("Не удалось создать базу данных «%1»: %2").arg(path, failure));
}

// An existing file is kept whatever its contents.
void ensureFile(const QString &path, const QString &scriptName)
{
    if (QFileInfo::exists(path))
        return;
    const QString temporary = path + QStringLiteral(".creating-") + QUuid::createUuid().toString(QUuid::Id128);
    try {
        runScript(temporary, scriptName);
    } catch (...) {
        QFile::remove(temporary);
        QFile::remove(temporary + QStringLiteral("-wal"));
        QFile::remove(temporary + QStringLiteral("-shm"));
        throw;
    }
    // The journal files belong to the temporary name and would not follow the rename.
    QFile::remove(temporary + QStringLiteral("-wal"));
    QFile::remove(temporary + QStringLiteral("-shm"));
    // Another program may have created it meanwhile: keep theirs.
    if (!QFile::rename(temporary, path)) {
        QFile::remove(temporary);
        if (!QFileInfo::exists(path))
            throw DbError(QStringLiteral("Не удалось создать базу данных «%1».").arg(path));
    }
}

} // namespace

// mkpath also succeeds for an existing folder. The three files are made in order; a failure throws
// and keeps those already made.
void ensure(const QString &folder)
{
    if (folder.isEmpty())
        throw DbError(QStringLiteral("Не указана папка базы данных."));
    SqlDrivers::require(QStringLiteral("QSQLITE"));
    if (!QDir().mkpath(folder))
        throw DbError(QStringLiteral("Не удалось создать папку базы данных «%1».").arg(folder));
    ensureFile(kelvraFile(folder), QStringLiteral("Kelvra.sql"));
    ensureFile(quorinFile(folder), QStringLiteral("Quorin.sql"));
    ensureFile(productionFile(folder), QStringLiteral("Production.sql"));
}

} // namespace EmbeddedStore

/*
 * Backs up the embedded SQLite store and checks its copies. copyStore takes the raw SQLite handle
 * of the main connection and opens one read transaction that touches every attached catalogue. It
 * copies each catalogue, a step at a time through the online backup API, into its own file. It
 * then reopens each copy read-only through CopyReader to count its rows and, for the catalogue
 * with the scans, streams page hashes through PageReader into pages.sha256, filling the manifest.
 * differences reopens the copies the same way, runs the full check and compares counts and page
 * hashes with a manifest; quickProblems runs only the quick check.
 */
#include "EmbeddedBackup.h"

#include "PageDigest.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/EmbeddedStore.h"
#include "data/StoreCheck.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

#include <sqlite3.h>

namespace EmbeddedBackup {

namespace {

// Pages copied by one step of the backup (4 MB of 4 KB pages): the source's
// read lock is never held longer than that takes.
constexpr int StepPages = 1024;

// The Qt SQLite driver hands out its connection as a QVariant holding a sqlite3 pointer; the type
// name is checked before the cast, and anything else throws.
sqlite3 *handleOf(QSqlDatabase &db)
{
    const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.data());
    throw DbError(QStringLiteral("Резервная копия встроенного хранилища: нет доступа к SQLite."));
}

// SQLite's result codes in words; its own English stays in brackets.
QString writeFailure(sqlite3 *db, const QString &file)
{
    // Masking with 0xff reduces an extended code to its primary one, e.g. SQLITE_IOERR_WRITE (778)
    // & 0xff = 10, SQLITE_IOERR; with no handle the failure is reported as CANTOPEN.
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_CANTOPEN;
    QString why;
    switch (code & 0xff) {
    case SQLITE_FULL:
        why = QStringLiteral("на диске нет места");
        break;
    case SQLITE_IOERR:
        why = QStringLiteral("ошибка записи на диск");
        break;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_READONLY:
        why = QStringLiteral("файл не удаётся создать");
        break;
    default:
        why = QStringLiteral("ошибка SQLite %1").arg(code);
        break;
    }
    return QStringLiteral("Не удалось записать копию «%1»: %2 (%3).")
        .arg(QDir::toNativeSeparators(file), why, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString());
}

void exec(QSqlQuery &q, const QString &statement)
{
    if (!q.exec(statement))
        throw DbError(QStringLiteral("Резервная копия: %1").arg(q.lastError().text()));
}

void copyCatalogue(sqlite3 *source, const Catalogue &c, const QString &target)
{
    sqlite3 *copy = nullptr;
    const QByteArray path = QFile::encodeName(target);
    // A failed open may still hand back a handle that carries the error, so the message is taken
    // from it before it is closed; closing a null handle does nothing.
    if (sqlite3_open_v2(path.constData(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        const QString failure = writeFailure(copy, target);
        sqlite3_close(copy);
        throw DbError(failure);
    }
    // Copies the source's attached schema c.schema into the copy's main database; when init fails,
    // the error sits on the destination handle, where writeFailure reads it.
    sqlite3_backup *backup = sqlite3_backup_init(copy, "main", source, c.schema.toUtf8().constData());
    int rc = backup ? SQLITE_OK : SQLITE_ERROR;
    // A busy or locked step waits 5 ms and tries again; the loop ends on SQLITE_DONE, meaning
    // every page was copied, or on any other code.
    while (backup && (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED)) {
        rc = sqlite3_backup_step(backup, StepPages);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
            sqlite3_sleep(5);
    }
    if (backup)
        sqlite3_backup_finish(backup);
    // A copy is a plain file: no -wal beside it to lose when it is carried away.
    if (rc == SQLITE_DONE && sqlite3_exec(copy, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
        rc = SQLITE_ERROR;
    // The message is built before closing, because sqlite3_errmsg needs the open handle; a close
    // that fails after a clean copy is reported too, with no handle left to ask.
    const QString failure = rc == SQLITE_DONE ? QString() : writeFailure(copy, target);
    if (sqlite3_close(copy) != SQLITE_OK && failure.isEmpty())
        throw DbError(writeFailure(nullptr, target));
    if (!failure.isEmpty())
        throw DbError(failure);
}

// A catalogue file opened read-only for checking, with the functions its
// indexes and triggers name.
class CopyReader {
public:
    // A UUID makes each connection name unique, so several readers, even of one file, can be open
    // at once without Qt reusing a connection.
    explicit CopyReader(const QString &path)
        : m_name(QStringLiteral("kelvra-copy-") + QUuid::createUuid().toString(QUuid::Id128))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // A missing file is reported without opening it; the read-only option keeps the check from
        // creating or changing a copy.
        if (!QFileInfo::exists(path) || !db.open())
            m_failure = QStringLiteral("файл «%1» не открывается").arg(QDir::toNativeSeparators(path));
        else
            EmbeddedStore::registerTextCollation(db);
    }
    // Every QSqlDatabase and QSqlQuery made from db() must be gone before this runs; that is why
    // callers declare their PageReader after the CopyReader in the same scope.
    ~CopyReader()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    const QString &failure() const { return m_failure; }

private:
    QString m_name;
    QString m_failure;
};

// Table names are collected and the listing query finished before any count runs on the
// connection; internal sqlite_ tables and virtual tables are left out. Catalogue Quorin and table
// T give the key "Quorin.T", and a count that returns no row is stored as -1.
QMap<QString, qint64> countRows(QSqlDatabase db, const QString &catalogue)
{
    QMap<QString, qint64> counts;
    QSqlQuery tables(db);
    exec(tables, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                                "AND sql NOT LIKE 'CREATE VIRTUAL%' ORDER BY name"));
    QStringList names;
    while (tables.next())
        names << tables.value(0).toString();
    tables.finish();
    QSqlQuery count(db);
    for (const QString &table : names) {
        // Double quotes let a table whose name is a keyword or holds odd characters still be
        // counted.
        exec(count, QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table));
        counts.insert(catalogue + QLatin1Char('.') + table, count.next() ? count.value(0).toLongLong() : -1);
        count.finish();
    }
    return counts;
}

// The pages of a Kelvra file one by one, in key order.
class PageReader {
public:
    // Forward-only, so the scans are not cached as they pass; rows come in id order, the order
    // pages.sha256 keeps.
    explicit PageReader(QSqlDatabase db) : m_query(db)
    {
        m_query.setForwardOnly(true);
        exec(m_query, QStringLiteral("SELECT id, DocScan FROM Kelvra_Prikaz_Scans ORDER BY id"));
    }
    bool next(PageHash &page)
    {
        if (!m_query.next())
            return false;
        page.id = m_query.value(0).toLongLong();
        // Only the hash is kept; the picture's bytes are dropped when the next row is read.
        page.sha256 = pageSha256(m_query.value(1).toByteArray());
        return true;
    }

private:
    QSqlQuery m_query;
};

} // namespace

// schema is the attached name queries use, name is the prefix of the manifest's count keys, and
// file is the copy's name in the folder.
const QVector<Catalogue> &catalogues()
{
    static const QVector<Catalogue> list = {
        {QStringLiteral("dbo"), QStringLiteral("Kelvra"), QStringLiteral("Kelvra.sqlite")},
        {QStringLiteral("Quorin"), QStringLiteral("Quorin"), QStringLiteral("Quorin.sqlite")},
        {QStringLiteral("Production"), QStringLiteral("Production"), QStringLiteral("Production.sqlite")},
    };
    return list;
}

void copyStore(Connection &main, const QString &folder, BackupManifest &manifest)
{
    QSqlDatabase db = main.database();
    sqlite3 *source = handleOf(db);
    QSqlQuery q(db);
    // One read transaction over the three files: the copies are of one moment,
    // and in WAL mode it holds no clerk's write back.
    exec(q, QStringLiteral("BEGIN"));
    try {
        for (const Catalogue &c : catalogues()) {
            // BEGIN in SQLite takes no snapshot until something is read, so one read of each
            // catalogue's sqlite_master fixes all three at this moment, before any copying starts.
            exec(q, QStringLiteral("SELECT count(*) FROM %1.sqlite_master").arg(c.schema));
            q.finish();
        }
        for (const Catalogue &c : catalogues()) {
            // A file goes into the manifest only once its copy has finished, in catalogue order.
            copyCatalogue(source, c, QDir(folder).filePath(c.file));
            manifest.files << c.file;
        }
    } catch (...) {
        // On any failure the read transaction is ended before the error goes on, so the main
        // connection is not left inside it.
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    // Nothing was written, so rolling back just ends the read; its result is not checked.
    q.exec(QStringLiteral("ROLLBACK"));

    // The counts and hashes are read from the copy: they describe what it holds.
    for (const Catalogue &c : catalogues()) {
        // A copy that will not open stops the backup with the reader's message.
        CopyReader copy(QDir(folder).filePath(c.file));
        if (!copy.failure().isEmpty())
            throw DbError(copy.failure());
        const QMap<QString, qint64> counted = countRows(copy.db(), c.name);
        for (auto it = counted.cbegin(); it != counted.cend(); ++it)
            manifest.counts.insert(it.key(), it.value());
        // Only the catalogue named Kelvra has its pages hashed: pages.sha256 is written into the
        // folder, and the manifest receives the page count and the file's own hash.
        if (c.name == QLatin1String("Kelvra")) {
            PageReader pages(copy.db());
            manifest.pages = writePageHashes(folder, [&pages](PageHash &p) { return pages.next(p); }, &manifest.pagesHash);
        }
    }
}

QStringList differences(const QString &folder, const BackupManifest &manifest, const QString &manifestFolder)
{
    QStringList found;
    const QString listed = fileSha256(QDir(manifestFolder).filePath(QLatin1String(BackupManifest::PagesFileName)));
    if (listed != manifest.pagesHash)
        found << QStringLiteral("список страниц %1 не совпадает с описью").arg(QLatin1String(BackupManifest::PagesFileName));
    QMap<QString, qint64> counted;
    for (const Catalogue &c : catalogues()) {
        // A catalogue file the manifest does not list is reported and never opened.
        if (!manifest.files.contains(c.file)) {
            found << QStringLiteral("в описи нет файла %1").arg(c.file);
            continue;
        }
        CopyReader copy(QDir(folder).filePath(c.file));
        if (!copy.failure().isEmpty()) {
            found << copy.failure();
            continue;
        }
        // The third argument asks StoreCheck for its full check; at most five problems per file
        // are listed, and a file with any problem is neither counted nor hashed.
        const QStringList problems = StoreCheck::problems(copy.db(), QStringLiteral("main"), true);
        for (const QString &problem : problems.mid(0, 5))
            found << QStringLiteral("%1: %2").arg(c.file, problem);
        if (!problems.isEmpty())
            continue;
        // An error while counting or hashing is reported against that file, and the loop goes on
        // to the next catalogue.
        try {
            const QMap<QString, qint64> rows = countRows(copy.db(), c.name);
            for (auto it = rows.cbegin(); it != rows.cend(); ++it)
                counted.insert(it.key(), it.value());
            if (c.name == QLatin1String("Kelvra")) {
                PageReader pages(copy.db());
                found << comparePageHashes(manifestFolder, [&pages](PageHash &p) { return pages.next(p); });
            }
        } catch (const DbError &e) {
            found << QStringLiteral("%1: %2").arg(c.file, e.message());
        }
    }
    // Counts of a skipped catalogue are dropped, so an unreadable file is reported once rather
    // than again as every one of its tables missing: if Quorin.sqlite failed to open, no counted
    // key starts with "Quorin." and every "Quorin.…" entry is left out.
    QMap<QString, qint64> expected;
    for (auto it = manifest.counts.cbegin(); it != manifest.counts.cend(); ++it) {
        // Only the catalogues whose files could be read are compared.
        const QString catalogue = it.key().section(QLatin1Char('.'), 0, 0);
        if (std::any_of(counted.keyBegin(), counted.keyEnd(), [&](const QString &k) { return k.startsWith(catalogue + QLatin1Char('.')); }))
            expected.insert(it.key(), it.value());
    }
    found << compareCounts(expected, counted);
    return found;
}

// Like differences, but with StoreCheck's default check and no manifest: up to five problems per
// file, and one entry for a file that will not open.
QStringList quickProblems(const QString &folder)
{
    QStringList found;
    for (const Catalogue &c : catalogues()) {
        CopyReader copy(QDir(folder).filePath(c.file));
        if (!copy.failure().isEmpty()) {
            found << copy.failure();
            continue;
        }
        for (const QString &problem : StoreCheck::problems(copy.db(), QStringLiteral("main")).mid(0, 5))
            found << QStringLiteral("%1: %2").arg(c.file, problem);
    }
    return found;
}

} // namespace EmbeddedBackup

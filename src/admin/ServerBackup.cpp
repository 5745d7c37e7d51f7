/*
 * Backs up and checks the PostgreSQL store with the pg_dump and pg_restore client programs,
 * alongside row counts and page hashes computed by the server. dumpStore opens a read-only
 * repeatable-read transaction and exports its snapshot. It fills the manifest's row counts and the
 * page hash file from that snapshot, and has pg_dump write a custom-format archive from the same
 * snapshot. dumpDifferences streams pg_restore's data output to recount rows and rehash pages
 * against the manifest, while quickProblems only asks pg_restore to list the archive.
 * storeDifferences compares a live database with a manifest, and restoreDump loads an archive.
 * Passwords reach the client programs through libpq's environment variables.
 */
#include "ServerBackup.h"

#include "PageDigest.h"
#include "data/Connection.h"
#include "data/DbError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace ServerBackup {

namespace {

const QStringList &schemas()
{
    // The schemas whose tables are counted and whose COPY blocks readDump recognises in an
    // archive.
    static const QStringList list = {QStringLiteral("kelvra"), QStringLiteral("quorin"), QStringLiteral("production")};
    return list;
}

// "kelvra" -> "Kelvra": the manifest names catalogues as the embedded store does.
QString catalogueName(const QString &schema)
{
    // Example: "quorin" becomes "Quorin", so keys read "Quorin.kelvra_fio_data" both from the
    // server and from the archive.
    return schema.left(1).toUpper() + schema.mid(1);
}

QSqlQuery run(QSqlDatabase db, const QString &statement)
{
    QSqlQuery q(db);
    // Every failing statement becomes a DbError with the server's text trimmed.
    if (!q.exec(statement))
        throw DbError(QStringLiteral("Резервная копия: %1").arg(q.lastError().text().trimmed()));
    return q;
}

int majorOf(const QString &versionText)
{
    // Takes the first number in the text. Example: " 16.3" gives 16. Text without digits gives 0,
    // which callers treat as "no usable program".
    static const QRegularExpression number(QStringLiteral("(\\d+)(?:\\.(\\d+))?"));
    const QRegularExpressionMatch m = number.match(versionText);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// The client program of the server's major version where Debian installs it,
// else the newest installed, else the one on the PATH.
QString clientProgram(const QString &name, int serverMajor)
{
    // pg_restore callers pass 0. That path is normally absent, so they get the newest installed
    // client.
    const QString own = QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(serverMajor).arg(name);
    if (QFileInfo(own).isExecutable())
        return own;
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Sorted numerically, newest first: "9", "16", "13" become 16, 13, 9. Names that are not
    // numbers count as 0 and sort last.
    std::sort(versions.begin(), versions.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
    for (const QString &v : versions) {
        const QString path = QStringLiteral("/usr/lib/postgresql/%1/bin/%2").arg(v, name);
        if (QFileInfo(path).isExecutable())
            return path;
    }
    // The bare name, which QProcess looks up on the PATH.
    return name;
}

int clientMajor(const QString &program)
{
    QProcess p;
    p.start(program, {QStringLiteral("--version")});
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return 0;
    // pg_dump prints something like "pg_dump (PostgreSQL) 16.3", so the text after the first ')'
    // holds the version. A client that does not start, times out after 10 s or exits with an error
    // gives 0.
    return majorOf(QString::fromLocal8Bit(p.readAllStandardOutput()).section(QLatin1Char(')'), 1));
}

// The connection's settings as libpq's environment, so that no password is on the command line.
QProcessEnvironment clientEnvironment(const ConnectionSettings &s)
{
    // Starts from the whole system environment, so PATH and the rest still reach the client. Only
    // the libpq variables are set here.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PGPASSWORD"), s.password);
    env.insert(QStringLiteral("PGSSLMODE"), s.sslMode);
    env.insert(QStringLiteral("PGCONNECT_TIMEOUT"), QString::number(Connection::TimeoutSeconds));
    if (!s.sslRootCert.isEmpty())
        env.insert(QStringLiteral("PGSSLROOTCERT"), s.sslRootCert);
    if (!s.sslCert.isEmpty())
        env.insert(QStringLiteral("PGSSLCERT"), s.sslCert);
    if (!s.sslKey.isEmpty())
        env.insert(QStringLiteral("PGSSLKEY"), s.sslKey);
    return env;
}

QStringList connectionArguments(const ConnectionSettings &s)
{
    // Port 5432 is used when none is set. -w makes the client fail instead of prompting for a
    // password that no one could type.
    return {QStringLiteral("-h"), s.server, QStringLiteral("-p"), QString::number(s.port > 0 ? s.port : 5432),
            QStringLiteral("-U"), s.login, QStringLiteral("-d"), s.database, QStringLiteral("-w")};
}

void runClient(const QString &program, const QStringList &arguments, const ConnectionSettings &s, const QString &what)
{
    QProcess p;
    p.setProcessEnvironment(clientEnvironment(s));
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        throw DbError(QStringLiteral("Не удалось запустить %1: установите пакет postgresql-client.").arg(program));
    // Waits with no time limit, since a large dump or restore can run for a long time. Standard
    // error is read only after the program has exited.
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw DbError(QStringLiteral("%1 не удалось (%2, код %3): %4")
                          .arg(what, QFileInfo(program).fileName())
                          .arg(p.exitCode())
                          .arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed()));
}

QMap<QString, qint64> countRows(QSqlDatabase db)
{
    QMap<QString, qint64> counts;
    // Only base tables, so views are not counted.
    QSqlQuery tables = run(db, QStringLiteral("SELECT table_schema, table_name FROM information_schema.tables "
                                              "WHERE table_schema IN ('kelvra', 'quorin', 'production') AND table_type = 'BASE TABLE' "
                                              "ORDER BY 1, 2"));
    QStringList names;
    while (tables.next())
        names << tables.value(0).toString() + QLatin1Char('.') + tables.value(1).toString();
    for (const QString &table : names) {
        QSqlQuery count = run(db, QStringLiteral("SELECT count(*) FROM %1").arg(table));
        counts.insert(catalogueName(table.section(QLatin1Char('.'), 0, 0)) + QLatin1Char('.') + table.section(QLatin1Char('.'), 1),
                      count.next() ? count.value(0).toLongLong() : -1);
    }
    return counts;
}

// The hashes are made by the server: only 64 characters a page cross the wire.
class ServerPages {
public:
    // Forward-only, so the query does not keep every row it has passed. Rows come ordered by id. A
    // NULL DocScan is hashed as empty bytes, just as readDump hashes a \N field.
    explicit ServerPages(QSqlDatabase db) : m_query(db)
    {
        m_query.setForwardOnly(true);
        if (!m_query.exec(QStringLiteral("SELECT id, encode(sha256(coalesce(DocScan, ''::bytea)), 'hex') "
                                         "FROM kelvra.Kelvra_Prikaz_Scans ORDER BY id")))
            throw DbError(QStringLiteral("Резервная копия: %1").arg(m_query.lastError().text().trimmed()));
    }
    bool next(PageHash &page)
    {
        if (!m_query.next())
            return false;
        page.id = m_query.value(0).toLongLong();
        page.sha256 = m_query.value(1).toString();
        return true;
    }

private:
    QSqlQuery m_query;
};

// COPY's text format: a backslash escapes the next character.
QByteArray copyField(const QByteArray &field)
{
    // Any other escaped character stands for itself, so "\\\\x41" becomes "\\x41". This is how a
    // bytea value arrives once COPY's doubling of its backslash is undone.
    QByteArray out;
    out.reserve(field.size());
    for (int i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char c = field[++i];
            out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            out += field[i];
        }
    }
    return out;
}

// What pg_restore gives as it reads the archive's data: rows per table, and the pages' hashes.
struct DumpContents {
    QMap<QString, qint64> counts;
    QVector<PageHash> pages;
    QString failure;
};

DumpContents readDump(const QString &dump)
{
    DumpContents contents;
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // --data-only with -f - writes the COPY blocks to standard output. They are parsed line by
    // line as they arrive, so the archive's contents are never held in memory at once.
    p.start(clientProgram(QStringLiteral("pg_restore"), 0), {QStringLiteral("--data-only"), QStringLiteral("-f"), QStringLiteral("-"), dump});
    if (!p.waitForStarted(10000)) {
        contents.failure = QStringLiteral("pg_restore не запускается: установите пакет postgresql-client");
        return contents;
    }
    // Matches block heads such as "COPY kelvra.kelvra_prikaz_scans (id, docscan) FROM stdin;".
    // Only lower-case names match, which is how PostgreSQL stores ours.
    static const QRegularExpression copyLine(QStringLiteral("^COPY ([a-z_]+)\\.([a-z_0-9]+) \\(([^)]*)\\) FROM stdin;$"));
    QString table;
    int idColumn = -1, scanColumn = -1;
    auto handle = [&](QByteArray line) {
        if (line.endsWith('\n'))
            line.chop(1);
        // An empty table name means the parser is between COPY blocks. Lines there are either the
        // next block's head or ignored.
        if (table.isEmpty()) {
            const QRegularExpressionMatch m = copyLine.match(QString::fromUtf8(line));
            if (!m.hasMatch() || !schemas().contains(m.captured(1)))
                return;
            table = catalogueName(m.captured(1)) + QLatin1Char('.') + m.captured(2);
            // A table starts at 0, so an empty table is still listed and compared.
            contents.counts.insert(table, 0);
            const QStringList columns = m.captured(3).split(QStringLiteral(", "));
            const bool pages = m.captured(1) == QLatin1String("kelvra") && m.captured(2) == QLatin1String("kelvra_prikaz_scans");
            idColumn = pages ? int(columns.indexOf(QStringLiteral("id"))) : -1;
            scanColumn = pages ? int(columns.indexOf(QStringLiteral("docscan"))) : -1;
            return;
        }
        // "\\." ends a COPY block. Every other line inside a block is one row.
        if (line == "\\.") {
            table.clear();
            return;
        }
        ++contents.counts[table];
        if (idColumn >= 0 && scanColumn >= 0) {
            const QList<QByteArray> fields = line.split('\t');
            const QByteArray scan = fields.value(scanColumn);
            // Skips the "\\x" prefix left after copyField and decodes the hex. Example:
            // "\\\\x4142" becomes the bytes "AB". NULL gives empty bytes, matching ServerPages.
            const QByteArray bytes = scan == "\\N" ? QByteArray() : QByteArray::fromHex(copyField(scan).mid(2));
            contents.pages.append({fields.value(idColumn).toLongLong(),
                                   pageSha256(bytes)});
        }
    };
    // Continues while the process runs or whole lines remain, waiting at most one second per round
    // so that the exit is noticed.
    while (p.state() != QProcess::NotRunning || p.canReadLine()) {
        if (!p.canReadLine() && !p.waitForReadyRead(1000))
            continue;
        while (p.canReadLine())
            handle(p.readLine());
    }
    // A last line without a newline is handled here.
    if (p.bytesAvailable() > 0)
        handle(p.readAll());
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        contents.failure = QStringLiteral("pg_restore не читает архив: %1").arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    // Sorted by id so that the pages come in the same order as ServerPages delivers them.
    std::sort(contents.pages.begin(), contents.pages.end(), [](const PageHash &a, const PageHash &b) { return a.id < b.id; });
    return contents;
}

} // namespace

void dumpStore(QSqlDatabase db, const ConnectionSettings &settings, const QString &folder, BackupManifest &manifest)
{
    QSqlQuery version = run(db, QStringLiteral("SHOW server_version_num"));
    // server_version_num such as 160003 divided by 10000 gives major 16. No row gives 0.
    const int serverMajor = version.next() ? version.value(0).toInt() / 10000 : 0;
    const QString pgDump = clientProgram(QStringLiteral("pg_dump"), serverMajor);
    const int ownMajor = clientMajor(pgDump);
    if (ownMajor == 0)
        throw DbError(QStringLiteral("Программа pg_dump не найдена: установите пакет postgresql-client."));
    // An older pg_dump is refused before anything is started; a newer one may dump an older
    // server.
    if (ownMajor < serverMajor)
        throw DbError(QStringLiteral("Сервер PostgreSQL версии %1 новее программы pg_dump (версия %2): установите пакет "
                                     "postgresql-client-%1.")
                          .arg(serverMajor)
                          .arg(ownMajor));
    // The dump, the counts and the hashes all see one snapshot of the store.
    run(db, QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
    try {
        QSqlQuery snapshot = run(db, QStringLiteral("SELECT pg_export_snapshot()"));
        const QString id = snapshot.next() ? snapshot.value(0).toString() : QString();
        manifest.counts = countRows(db);
        ServerPages pages(db);
        manifest.pages = writePageHashes(folder, [&pages](PageHash &p) { return pages.next(p); }, &manifest.pagesHash);
        const QString dump = QDir(folder).filePath(QLatin1String(DumpFileName));
        // The whole database: the collation the tables use lives in its public schema.
        const QStringList arguments = {QStringLiteral("-Fc"), QStringLiteral("--snapshot=") + id, QStringLiteral("-f"), dump};
        runClient(pgDump, arguments + connectionArguments(settings), settings, QStringLiteral("Копирование базы"));
        manifest.files << QLatin1String(DumpFileName);
    } catch (...) {
        // Any failure rolls the transaction back before rethrowing. The exported snapshot is
        // usable by pg_dump only while this transaction stays open, which is why COMMIT comes only
        // after pg_dump has finished.
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    run(db, QStringLiteral("COMMIT"));
}

QStringList dumpDifferences(const QString &folder, const BackupManifest &manifest)
{
    QStringList found;
    // The page list file is checked against its recorded hash first, so a changed list is reported
    // even if the archive also fails to read.
    if (fileSha256(QDir(folder).filePath(QLatin1String(BackupManifest::PagesFileName))) != manifest.pagesHash)
        found << QStringLiteral("список страниц %1 не совпадает с описью").arg(QLatin1String(BackupManifest::PagesFileName));
    const DumpContents contents = readDump(QDir(folder).filePath(QLatin1String(DumpFileName)));
    if (!contents.failure.isEmpty())
        return found << contents.failure;
    found << compareCounts(manifest.counts, contents.counts);
    int next = 0;
    // Feeds the archive's sorted page hashes one by one; returning false marks the end.
    found << comparePageHashes(folder, [&](PageHash &p) {
        if (next >= contents.pages.size())
            return false;
        p = contents.pages[next++];
        return true;
    });
    return found;
}

QStringList quickProblems(const QString &folder)
{
    QProcess p;
    // --list reads only the archive's table of contents, so this check is quick and does not touch
    // the data.
    p.start(clientProgram(QStringLiteral("pg_restore"), 0), {QStringLiteral("--list"), QDir(folder).filePath(QLatin1String(DumpFileName))});
    if (!p.waitForStarted(10000))
        return {QStringLiteral("pg_restore не запускается: установите пакет postgresql-client")};
    p.waitForFinished(-1);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {QStringLiteral("pg_restore не читает архив: %1").arg(QString::fromLocal8Bit(p.readAllStandardError()).trimmed())};
    return {};
}

QStringList storeDifferences(QSqlDatabase db, const BackupManifest &manifest, const QString &manifestFolder)
{
    // Counts and hashes are read outside any explicit transaction, so each statement sees the
    // store as it is at that moment.
    QStringList found = compareCounts(manifest.counts, countRows(db));
    ServerPages pages(db);
    found << comparePageHashes(manifestFolder, [&pages](PageHash &p) { return pages.next(p); });
    return found;
}

bool isEmptyDatabase(QSqlDatabase db)
{
    QSqlQuery q = run(db, QStringLiteral("SELECT count(*) FROM pg_catalog.pg_namespace WHERE nspname IN ('kelvra', 'quorin', 'production')"));
    // True only when none of the three schemas exists. A missing row gives false.
    return q.next() && q.value(0).toInt() == 0;
}

void restoreDump(const ConnectionSettings &settings, const QString &folder)
{
    // All or nothing: one transaction, stopped at the first error.
    runClient(clientProgram(QStringLiteral("pg_restore"), 0),
              QStringList{QStringLiteral("--single-transaction"), QStringLiteral("--exit-on-error"), QStringLiteral("--no-owner")}
                  + connectionArguments(settings) + QStringList{QDir(folder).filePath(QLatin1String(DumpFileName))},
              settings, QStringLiteral("Восстановление базы"));
}

} // namespace ServerBackup

/*
 * Stores and searches the recognised text of scanned pages, and coordinates which process
 * recognises each page. A worker lists pages with no text row (pagesWithoutText), takes one with
 * claim(), which inserts a row whose Failure names its host and process, and renews that row with
 * heartbeat() while reading. It then ends the claim with saveText() or saveFailure(), or gives it
 * back with releaseClaim(). releaseStaleClaims() deletes claims whose holder is gone or silent, so
 * those pages count as unrecognised again. Search builds one statement per engine, in which every
 * query word must match the page text, the document number or the type.
 */
#include "PageTextStore.h"

#include "data/ReadRouting.h"

#include "RussianStemmer.h"
#include "data/BoundStatement.h"
#include "data/DbError.h"
#include "data/SchemaVersion.h"

#include <QCoreApplication>
#include <QSqlError>
#include <QSysInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

#ifdef Q_OS_WIN
#define NOMINMAX
#include <windows.h>
#else
#include <cerrno>
#include <signal.h>
#include <sys/types.h>
#endif

namespace {

QString escapeLike(QString s)
{
    // Each '[' becomes '[[]', which SQL Server's LIKE reads as one literal bracket rather than the
    // start of a character class.
    s.replace(QLatin1Char('['), QStringLiteral("[[]"));
    return s;
}

// An FTS5 query term for one search prefix: quoted (a hyphenated number is a
// phrase of its parts), then a prefix match.
QString ftsTerm(const QString &prefix)
{
    // Quotes inside the prefix are doubled for FTS5: a"b gives "a""b"*, and 12-34 gives "12-34"*,
    // a quoted phrase matched as a prefix.
    QString q = prefix;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QStringLiteral("\"*");
}

} // namespace

PageTextStore::PageTextStore(QSqlDatabase db, const SqlDialect &dialect) : m_db(std::move(db)), m_dialect(dialect) {}

void PageTextStore::ensureSchema()
{
    // The text table comes with the store's upgrade; a server not yet upgraded says how.
    if (SchemaVersion::read(m_db, m_dialect.engine()) < TextSchemaVersion)
        throw DbError(QStringLiteral("Поиск по тексту страниц требует обновления базы данных: "
                                     "администратору следует выполнить «kelvra-admin upgrade»."));
}

namespace {

// Every bind name carries a leading colon, and each failed statement throws DbError, so callers
// never check a result flag.
QSqlQuery run(QSqlDatabase &db, const SqlDialect &dialect, const QString &statement,
              const QList<QPair<QString, QVariant>> &binds = {})
{
    // Forward-only, because every caller reads the rows once, in order.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    BoundStatement::Values values;
    for (const auto &[name, value] : binds)
        values.append({name.mid(1), value});   // without the colon
    // On a server: one round trip, the values written into the text.
    if (!BoundStatement::exec(q, dialect, dialect.translate(statement), values))
        throw DbError(QStringLiteral("Ошибка базы данных (текст страниц): %1").arg(q.lastError().text()));
    return q;
}

QString sinceCondition(const QDate &since)
{
    // The caller must bind :since exactly when the date is valid, or the statement has a name with
    // no value.
    return since.isValid() ? QStringLiteral(" AND m.DT >= :since") : QString();
}

} // namespace

QVector<PageTextStore::Page> PageTextStore::pagesWithoutText(int afterScanId, const QDate &since, int limit)
{
    // Only the paging syntax differs by engine. For limit 1000, SQL Server gets "SELECT TOP 1000
    // s.id…", and the others get "… ORDER BY s.id LIMIT 1000".
    const QString top = m_dialect.engine() == SqlDialect::Engine::SqlServer ? QStringLiteral("TOP %1 ").arg(limit) : QString();
    const QString tail = m_dialect.engine() == SqlDialect::Engine::SqlServer ? QString() : QStringLiteral(" LIMIT %1").arg(limit);
    // Paging is by key: a caller passes the last scan id it saw as afterScanId to get the next
    // batch, which stays correct while rows are being added.
    QList<QPair<QString, QVariant>> binds{{QStringLiteral(":after"), afterScanId}};
    if (since.isValid())
        binds.append({QStringLiteral(":since"), m_dialect.bindValue(QDateTime(since, QTime(0, 0)), ParamType::DateTime)});
    QSqlQuery q = run(m_db, m_dialect,
                      QStringLiteral("SELECT %1s.id, s.id_doc FROM dbo.Kelvra_Prikaz_Scans s "
                                     "INNER JOIN dbo.Kelvra_Prikaz_Main m ON m.id = s.id_doc "
                                     "WHERE s.id > :after%2 AND NOT EXISTS "
                                     "(SELECT 1 FROM dbo.Kelvra_Prikaz_ScanText t WHERE t.id_scan = s.id) "
                                     "ORDER BY s.id%3")
                          .arg(top, sinceCondition(since), tail),
                      binds);
    QVector<Page> pages;
    while (q.next())
        pages.append({q.value(0).toInt(), q.value(1).toInt()});
    return pages;
}

int PageTextStore::countPagesWithoutText(const QDate &since)
{
    QList<QPair<QString, QVariant>> binds;
    if (since.isValid())
        binds.append({QStringLiteral(":since"), m_dialect.bindValue(QDateTime(since, QTime(0, 0)), ParamType::DateTime)});
    QSqlQuery q = run(m_db, m_dialect,
                      QStringLiteral("SELECT COUNT(*) FROM dbo.Kelvra_Prikaz_Scans s "
                                     "INNER JOIN dbo.Kelvra_Prikaz_Main m ON m.id = s.id_doc WHERE NOT EXISTS "
                                     "(SELECT 1 FROM dbo.Kelvra_Prikaz_ScanText t WHERE t.id_scan = s.id)%1")
                          .arg(sinceCondition(since)),
                      binds);
    // No row gives 0.
    return q.next() ? q.value(0).toInt() : 0;
}

int PageTextStore::lastScanId()
{
    QSqlQuery q = run(m_db, m_dialect, QStringLiteral("SELECT MAX(id) FROM dbo.Kelvra_Prikaz_Scans"));
    // On an empty table MAX gives NULL, which toInt turns into 0, the documented "none".
    return q.next() ? q.value(0).toInt() : 0;
}

QByteArray PageTextStore::pageBytes(int scanId)
{
    QSqlQuery q = run(m_db, m_dialect, QStringLiteral("SELECT DocScan FROM dbo.Kelvra_Prikaz_Scans WHERE id = :id"),
                      {{QStringLiteral(":id"), scanId}});
    // An unknown id gives an empty array, not an error.
    return q.next() ? q.value(0).toByteArray() : QByteArray();
}

QString PageTextStore::claimText(const QString &host, qint64 pid)
{
    // %1 and %2 are filled first, then the pid fills %3. For host WS01 and pid 4321 the result is
    // "распознаётся: WS01 4321", which isStaleClaim parses back.
    return QStringLiteral("%1: %2 %3").arg(failureInProgress(), host).arg(pid);
}

QString PageTextStore::ownClaimText()
{
    return claimText(QSysInfo::machineHostName(), QCoreApplication::applicationPid());
}

bool PageTextStore::processRunning(qint64 pid)
{
    // Zero and negative ids are refused: with kill they would address a process group or every
    // process, not one process.
    if (pid <= 0)
        return false;
#ifdef Q_OS_WIN
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED;
    DWORD code = 0;
    // The process is taken as gone when it has exited or when its exit code cannot be read.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
#else
    // No signal is sent; EPERM means it runs under another user.
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
#endif
}

bool PageTextStore::isStaleClaim(const QString &failure, qint64 ageSeconds, const QString &thisHost,
                                 const std::function<bool(qint64)> &alive, int timeoutSeconds)
{
    // A recorded failure is never released, whatever its age; only claim rows are.
    if (!failure.startsWith(failureInProgress()))
        return false;
    // Age alone decides for any holder once the timeout is reached: with a timeout of 300, an age
    // of 300 is stale.
    if (ageSeconds >= timeoutSeconds)
        return true;
    // "распознаётся: HOST PID"
    static const QRegularExpression holder(QStringLiteral("^: (\\S+) (\\d+)$"));
    // The part after the prefix must be exactly ": HOST PID". A bare "распознаётся" does not
    // match, so it waits for the timeout.
    const QRegularExpressionMatch m = holder.match(QStringView(failure).mid(failureInProgress().size()));
    // Holder WS01 against thisHost "ws01" counts as this machine, since case is ignored. A claim
    // held by another host stays until it times out, because its process cannot be checked from
    // here.
    if (!m.hasMatch() || m.captured(1).compare(thisHost, Qt::CaseInsensitive) != 0)
        return false;
    // For "распознаётся: WS01 4321" at age 40, this returns true only when alive(4321) is false.
    return !alive(m.captured(2).toLongLong());
}

bool PageTextStore::claim(const Page &page, const QString &engine)
{
    // This does not go through run(), because a refused insert is an expected outcome, not an
    // error. Any failed insert, not only a key clash, reads as false.
    QSqlQuery q(m_db);
    q.prepare(m_dialect.translate(QStringLiteral(
        "INSERT INTO dbo.Kelvra_Prikaz_ScanText (id_scan, id_doc, Engine, RecognizedAt, Failure) "
        "VALUES (:id, :doc, :engine, GETDATE(), :failure)")));
    q.bindValue(QStringLiteral(":id"), page.scanId);
    q.bindValue(QStringLiteral(":doc"), page.docId);
    q.bindValue(QStringLiteral(":engine"), engine);
    q.bindValue(QStringLiteral(":failure"), ownClaimText());
    // The key refuses a second claim: somebody else recognises that page.
    return q.exec();
}

void PageTextStore::releaseClaim(int scanId)
{
    // Matching on this process's own claim text means a page already saved, or claimed by someone
    // else, is left alone.
    run(m_db, m_dialect, QStringLiteral("DELETE FROM dbo.Kelvra_Prikaz_ScanText WHERE id_scan = :id AND Failure = :claim"),
        {{QStringLiteral(":id"), scanId}, {QStringLiteral(":claim"), ownClaimText()}});
}

void PageTextStore::heartbeat()
{
    // This renews every claim this process holds in one statement. PageText IS NULL skips rows
    // already finished.
    run(m_db, m_dialect,
        QStringLiteral("UPDATE dbo.Kelvra_Prikaz_ScanText SET RecognizedAt = GETDATE() WHERE Failure = :claim AND PageText IS NULL"),
        {{QStringLiteral(":claim"), ownClaimText()}});
}

QVector<int> PageTextStore::releaseStaleClaims(int timeoutSeconds)
{
    // The age by the server's clock alone: workstations' clocks differ.
    QString age;
    // Each branch gives whole seconds since RecognizedAt, all measured by the database's
    // GETDATE(), so a workstation's clock never enters.
    switch (m_dialect.engine()) {
    case SqlDialect::Engine::Sqlite:
        age = QStringLiteral("CAST((julianday(GETDATE()) - julianday(RecognizedAt)) * 86400 AS INTEGER)");
        break;
    case SqlDialect::Engine::PostgreSql:
        age = QStringLiteral("CAST(EXTRACT(EPOCH FROM (GETDATE() - RecognizedAt)) AS BIGINT)");
        break;
    case SqlDialect::Engine::SqlServer:
        age = QStringLiteral("DATEDIFF(second, RecognizedAt, GETDATE())");
        break;
    }
    // Recorded failures are few; the claims among them are told apart here.
    QSqlQuery q = run(m_db, m_dialect,
                      QStringLiteral("SELECT id_scan, Failure, %1 FROM dbo.Kelvra_Prikaz_ScanText "
                                     "WHERE PageText IS NULL AND Failure IS NOT NULL").arg(age));
    struct Stale {
        int scanId;
        QString failure;
    };
    QVector<Stale> stale;
    const QString host = QSysInfo::machineHostName();
    while (q.next()) {
        const QString failure = q.value(1).toString();
        // A row with no RecognizedAt gets an age equal to the timeout, so a claim with no time is
        // always stale.
        if (isStaleClaim(failure, q.value(2).isNull() ? timeoutSeconds : q.value(2).toLongLong(), host, processRunning, timeoutSeconds))
            stale.append({q.value(0).toInt(), failure});
    }
    // All rows are collected, and the reading query finished, before any delete runs on the same
    // connection.
    q.finish();
    QVector<int> released;
    for (const Stale &s : stale) {
        // Only the claim seen: a page taken again meanwhile is left to whoever took it.
        QSqlQuery d = run(m_db, m_dialect,
                          QStringLiteral("DELETE FROM dbo.Kelvra_Prikaz_ScanText WHERE id_scan = :id AND Failure = :claim AND PageText IS NULL"),
                          {{QStringLiteral(":id"), s.scanId}, {QStringLiteral(":claim"), s.failure}});
        // Zero rows means the claim changed after it was read: it was saved, released or taken
        // again. Such a page is not reported.
        if (d.numRowsAffected() > 0)
            released.append(s.scanId);
    }
    return released;
}

void PageTextStore::saveText(int scanId, const QString &text, const QString &engine)
{
    // This updates the claimed row in place and clears the claim text. It assumes claim() inserted
    // the row; otherwise nothing is updated and nothing is thrown. Stems holds the stemmed words
    // that the SQL Server search matches.
    run(m_db, m_dialect,
        QStringLiteral("UPDATE dbo.Kelvra_Prikaz_ScanText SET PageText = :text, Stems = :stems, Engine = :engine, "
                       "RecognizedAt = GETDATE(), Failure = NULL WHERE id_scan = :id"),
        {{QStringLiteral(":text"), text},
         {QStringLiteral(":stems"), RussianStemmer::stemText(text)},
         {QStringLiteral(":engine"), engine},
         {QStringLiteral(":id"), scanId}});
}

void PageTextStore::saveFailure(int scanId, const QString &failure, const QString &engine)
{
    // The row stays, with Failure set, so pagesWithoutText skips the page until the row is
    // removed.
    run(m_db, m_dialect,
        QStringLiteral("UPDATE dbo.Kelvra_Prikaz_ScanText SET PageText = NULL, Stems = NULL, Engine = :engine, "
                       "RecognizedAt = GETDATE(), Failure = :failure WHERE id_scan = :id"),
        {{QStringLiteral(":engine"), engine},
         {QStringLiteral(":failure"), failure.left(400)},
         {QStringLiteral(":id"), scanId}});
}

void PageTextStore::addText(const Page &page, const QString &text, const QString &engine)
{
    // This inserts directly without a claim. A page that already has a row fails the insert, and
    // run() throws DbError.
    run(m_db, m_dialect,
        QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_ScanText (id_scan, id_doc, PageText, Stems, Engine, RecognizedAt) "
                       "VALUES (:id, :doc, :text, :stems, :engine, GETDATE())"),
        {{QStringLiteral(":id"), page.scanId},
         {QStringLiteral(":doc"), page.docId},
         {QStringLiteral(":text"), text},
         {QStringLiteral(":stems"), RussianStemmer::stemText(text)},
         {QStringLiteral(":engine"), engine}});
}

QHash<int, QString> PageTextStore::texts(const QVector<int> &scanIds)
{
    QHash<int, QString> found;
    if (scanIds.isEmpty())
        return found;
    // The ids are integers, so they are written into the statement: [5, 9] gives "IN (5,9)". Pages
    // with no text, or no row, are simply absent from the result.
    QStringList keys;
    for (int id : scanIds)
        keys << QString::number(id);
    QSqlQuery q = run(m_db, m_dialect,
                      QStringLiteral("SELECT id_scan, PageText FROM dbo.Kelvra_Prikaz_ScanText WHERE PageText IS NOT NULL "
                                     "AND id_scan IN (%1)").arg(keys.join(QLatin1Char(','))));
    while (q.next())
        found.insert(q.value(0).toInt(), q.value(1).toString());
    return found;
}

QStringList PageTextStore::searchWords(const QString &query)
{
    QStringList out;
    for (const QString &w : RussianStemmer::words(query)) {
        // Words whose search prefix is empty are dropped, and a prefix shared by two words is kept
        // once.
        const QString p = RussianStemmer::searchPrefix(w);
        if (!p.isEmpty() && !out.contains(p))
            out << p;
    }
    return out;
}

PageTextStore::Statement PageTextStore::searchStatement(const QString &query) const
{
    const QStringList words = RussianStemmer::words(query);
    // A query with no words gives an empty Statement, which search() takes as no hits.
    if (words.isEmpty())
        return {};
    const bool postgres = m_dialect.engine() == SqlDialect::Engine::PostgreSql;
    Statement st;
    QStringList conditions;
    for (int i = 0; i < words.size(); ++i) {
        const QString prefix = RussianStemmer::searchPrefix(words[i]);
        // Each word i has its own names: :t<i> for the text match and :w<i>_<k> for each spelling.
        const QString t = QStringLiteral(":t%1").arg(i);
        // The engines' LIKE may ignore case for Latin letters only: the usual
        // spellings of a Russian number or type name are tried as well.
        const QString &w = words[i];
        // For "приказ" the spellings are приказ, ПРИКАЗ, приказ and Приказ. Repeats only add equal
        // conditions.
        const QStringList spellings{w, w.toUpper(), w.toLower(), w.left(1).toUpper() + w.mid(1).toLower()};
        QStringList like;
        const QString number = isSqlite() ? QStringLiteral("m2.Number") : QStringLiteral("m.Number");
        const QString type = isSqlite() ? QStringLiteral("t2.d_type") : QStringLiteral("ty.d_type");
        for (int k = 0; k < spellings.size(); ++k) {
            const QString name = QStringLiteral(":w%1_%2").arg(i).arg(k);
            // PostgreSQL: the columns' own collation ignores case but allows no LIKE.
            like << (postgres ? QStringLiteral("(%2::text COLLATE \"und-x-icu\") ILIKE %1 OR (%3::text COLLATE \"und-x-icu\") ILIKE %1")
                              : QStringLiteral("%2 LIKE %1 OR %3 LIKE %1"))
                        .arg(name, number, type);
            // Each spelling is matched anywhere in the value: ПРИКАЗ is bound as %ПРИКАЗ%.
            st.binds.append({name, QStringLiteral("%%1%").arg(escapeLike(spellings[k]))});
        }
        const QString byNumberOrType = like.join(QStringLiteral(" OR "));
        if (isSqlite()) {
            // The word index drives the search: the pages it names, and the
            // pages of the documents whose number or type holds the word.
            QStringList numberLike, typeLike;
            for (int k = 0; k < spellings.size(); ++k) {
                numberLike << QStringLiteral("m2.Number LIKE :w%1_%2").arg(i).arg(k);
                typeLike << QStringLiteral("t2.d_type LIKE :w%1_%2").arg(i).arg(k);
            }
            // The FTS rowid is compared with the scan id, so the index rows are keyed by page. The
            // union adds every page of a document whose number or type holds the word, even pages
            // with no text.
            conditions << QStringLiteral("s.id IN (SELECT rowid FROM dbo.Kelvra_Prikaz_ScanFts WHERE Kelvra_Prikaz_ScanFts MATCH %1 "
                                         "UNION SELECT s2.id FROM dbo.Kelvra_Prikaz_Scans s2 WHERE s2.id_doc IN "
                                         "(SELECT m2.id FROM dbo.Kelvra_Prikaz_Main m2 WHERE %2 OR m2.id_type IN "
                                         "(SELECT t2.id FROM dbo.Kelvra_Prikaz_Types t2 WHERE %3)))")
                              .arg(t, numberLike.join(QStringLiteral(" OR ")), typeLike.join(QStringLiteral(" OR ")));
            st.binds.append({t, ftsTerm(prefix)});
            // SQLite words stop here: the OR list built above is not used on this engine.
            continue;
        }
        QString textMatch;
        if (postgres) {
            // The server's Russian text search, every part of the word as a prefix.
            textMatch = QStringLiteral("to_tsvector('russian', coalesce(x.PageText, '')) @@ to_tsquery('russian', %1)").arg(t);
            QStringList parts;
            // Postgres breaks the prefix at non-word characters into tsquery prefix terms: "12-34"
            // gives "12:* & 34:*", and both parts must be found.
            for (const QString &part : prefix.split(QRegularExpression(QStringLiteral("[^\\w]+"), QRegularExpression::UseUnicodePropertiesOption), Qt::SkipEmptyParts))
                parts << part + QStringLiteral(":*");
            st.binds.append({t, parts.join(QStringLiteral(" & "))});
        } else {
            // No index of our own on SQL Server: the stems column, one word at a time.
            textMatch = QStringLiteral("(' ' + x.Stems) LIKE %1").arg(t);
            st.binds.append({t, QStringLiteral("% %1%").arg(escapeLike(prefix))});
        }
        // The conditions are joined with AND below, so every word must match somewhere, each in
        // text, number or type.
        conditions << QStringLiteral("(%1 OR %2)").arg(textMatch, byNumberOrType);
    }
    const bool server = m_dialect.engine() == SqlDialect::Engine::SqlServer;
    // The inner query sorts and cuts to MaxHits without page texts, and the outer join adds the
    // text only for the rows kept. The outer ORDER BY restores the order, which the join does not
    // keep.
    if (isSqlite()) {
        // The newest pages are chosen on slim rows; only their texts are read.
        st.sql = QStringLiteral("SELECT r.docId, r.scanId, r.d_type, r.Number, r.DT, r.DocPageNo, x.PageText FROM ("
                                "SELECT m.id AS docId, s.id AS scanId, ty.d_type, m.Number, m.DT, s.DocPageNo "
                                "FROM dbo.Kelvra_Prikaz_Scans s "
                                "INNER JOIN dbo.Kelvra_Prikaz_Main m ON m.id = s.id_doc "
                                "LEFT JOIN dbo.Kelvra_Prikaz_Types ty ON ty.id = m.id_type "
                                "WHERE %1 ORDER BY m.DT DESC, m.id DESC, s.DocPageNo LIMIT %2) r "
                                "LEFT JOIN dbo.Kelvra_Prikaz_ScanText x ON x.id_scan = r.scanId "
                                "ORDER BY r.DT DESC, r.docId DESC, r.DocPageNo")
                     .arg(conditions.join(QStringLiteral(" AND ")))
                     .arg(MaxHits);
        return st;
    }
    // The column order here matches the SQLite branch, which search() reads by position.
    st.sql = QStringLiteral("SELECT %1m.id, s.id, ty.d_type, m.Number, m.DT, s.DocPageNo, x.PageText "
                            "FROM dbo.Kelvra_Prikaz_Scans s "
                            "INNER JOIN dbo.Kelvra_Prikaz_Main m ON m.id = s.id_doc "
                            "LEFT JOIN dbo.Kelvra_Prikaz_Types ty ON ty.id = m.id_type "
                            "LEFT JOIN dbo.Kelvra_Prikaz_ScanText x ON x.id_scan = s.id "
                            "WHERE %2 ORDER BY m.DT DESC, m.id DESC, s.DocPageNo%3")
                 .arg(server ? QStringLiteral("TOP %1 ").arg(MaxHits) : QString(), conditions.join(QStringLiteral(" AND ")),
                      server ? QString() : QStringLiteral(" LIMIT %1").arg(MaxHits));
    return st;
}

QVector<PageTextStore::Hit> PageTextStore::search(const QString &query, ReadRouting *nearby)
{
    // An empty statement returns with no query at all.
    const Statement st = searchStatement(query);
    if (st.sql.isEmpty())
        return {};
    QVector<Hit> hits;
    auto take = [&](QSqlQuery &q) {
        while (q.next()) {
            Hit h;
            h.docId = q.value(0).toInt();
            h.scanId = q.value(1).toInt();
            h.type = q.value(2).toString();
            h.number = q.value(3).toString();
            // DT goes through the dialect, because engines return dates in different forms.
            h.date = m_dialect.readValue(QStringLiteral("DT"), q.value(4)).toDateTime();
            h.pageNo = q.value(5).toInt();
            h.pageText = q.value(6).toString();
            hits.append(h);
        }
    };
    // Through the routing, the binds lose their colons, and the statement is translated here,
    // since run() is not used on this path.
    if (nearby && nearby->isActive()) {
        BoundStatement::Values values;
        for (const auto &[name, value] : st.binds)
            values.append({name.mid(1), value});   // without the colon
        QSqlError error;
        if (!nearby->read(m_dialect.translate(st.sql), values, take, &error))
            throw DbError(QStringLiteral("Ошибка базы данных (текст страниц): %1").arg(error.text()));
        return hits;
    }
    // Without active routing, the search runs on this store's own connection.
    QSqlQuery q = run(m_db, m_dialect, st.sql, st.binds);
    take(q);
    return hits;
}

QString textSnippet(const QString &pageText, const QStringList &searchWords, int width)
{
    // An empty text gives an empty snippet and no matching is done.
    if (pageText.isEmpty())
        return {};
    // Word spans of the text, and which of them match a search word.
    struct Span {
        qsizetype start, end;
        bool matched;
    };
    QVector<Span> spans;
    qsizetype i = 0;
    const qsizetype n = pageText.size();
    while (i < n) {
        if (!pageText[i].isLetterOrNumber()) {
            ++i;
            continue;
        }
        qsizetype j = i;
        // A hyphen between letters or digits stays inside the word, so "12-34" is one span.
        while (j < n && (pageText[j].isLetterOrNumber() || (pageText[j] == u'-' && j + 1 < n && pageText[j + 1].isLetterOrNumber())))
            ++j;
        const QString stem = RussianStemmer::stem(pageText.mid(i, j - i));
        bool matched = false;
        for (const QString &w : searchWords)
            if (stem.startsWith(w) || pageText.mid(i, j - i).startsWith(w, Qt::CaseInsensitive)) {
                matched = true;
                break;
            }
        spans.append({i, j, matched});
        i = j;
    }
    // With no match the window starts at the beginning of the text.
    qsizetype centre = 0;
    for (const Span &s : spans)
        if (s.matched) {
            centre = s.start;
            break;
        }
    // The first match sits about a third into the window. With width 90 and a match at 200, the
    // window is 170 to 260 before it is widened.
    qsizetype from = std::max<qsizetype>(0, centre - width / 3);
    qsizetype to = std::min<qsizetype>(n, from + width);
    // Whole words at the edges.
    while (from > 0 && pageText[from - 1].isLetterOrNumber())
        --from;
    while (to < n && pageText[to].isLetterOrNumber())
        ++to;
    QString out;
    if (from > 0)
        out += QStringLiteral("…");
    qsizetype pos = from;
    for (const Span &s : spans) {
        // Spans wholly outside the window are skipped. Text between kept spans, and after the last
        // one, is copied escaped.
        if (s.end <= from || s.start >= to)
            continue;
        out += pageText.mid(pos, s.start - pos).toHtmlEscaped();
        const QString word = pageText.mid(s.start, s.end - s.start).toHtmlEscaped();
        out += s.matched ? QStringLiteral("<b>%1</b>").arg(word) : word;
        pos = s.end;
    }
    out += pageText.mid(pos, to - pos).toHtmlEscaped();
    if (to < n)
        out += QStringLiteral("…");
    // Line breaks and runs of spaces from the page collapse into single spaces.
    return out.simplified();
}

#pragma once

#include "data/SqlDialect.h"

class ReadRouting;

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// The recognised text of the stored pages: one row per page in
// Kelvra_Prikaz_ScanText, and the word index over it (FTS5 on the embedded store).
// Works on a connection of the Kelvra catalogue; every failure throws DbError.
class PageTextStore {
public:
    PageTextStore(QSqlDatabase db, const SqlDialect &dialect);

    // The store's version that brought the text table.
    static constexpr int TextSchemaVersion = 3;
    // Throws DbError, saying what to do, when the store has no text table yet.
    void ensureSchema();

    struct Page {
        int scanId = 0;
        int docId = 0;
    };
    // Pages that have no text row yet, oldest first; with a date, only pages of
    // documents dated on or after it. At most `limit` pages, above `afterScanId`.
    QVector<Page> pagesWithoutText(int afterScanId = 0, const QDate &since = {}, int limit = 1000);
    int countPagesWithoutText(const QDate &since = {});
    // The newest page's key, 0 for none.
    int lastScanId();
    QByteArray pageBytes(int scanId);

    // Takes a page for recognition: false when another workstation or job has
    // taken it already. The claim names this workstation and process, and its
    // time is renewed by heartbeat() while the page is being read.
    bool claim(const Page &page, const QString &engine);
    void releaseClaim(int scanId);
    // Renews the time of every claim this process holds.
    void heartbeat();
    // Claims whose recognition will never finish are given up, so that their
    // pages are recognised again: one of this workstation whose process is
    // gone at once, any other once its time has not been renewed for
    // `timeoutSeconds`. Returns the pages given up.
    QVector<int> releaseStaleClaims(int timeoutSeconds = ClaimTimeoutSeconds);

    static constexpr int HeartbeatSeconds = 30;
    static constexpr int ClaimTimeoutSeconds = 5 * 60;

    // The failure text a claim is stored with: who holds it.
    static QString claimText(const QString &host, qint64 pid);
    // This process's own claim text.
    static QString ownClaimText();
    // Whether a stored claim is one nobody will finish: a claim of `thisHost`
    // whose process `alive` says is gone, or any claim not renewed for the
    // timeout (a claim of another workstation cannot be looked into; one
    // written before claims named their holder has neither host nor pid).
    // Not a claim at all (a recorded failure): false.
    static bool isStaleClaim(const QString &failure, qint64 ageSeconds, const QString &thisHost,
                             const std::function<bool(qint64 pid)> &alive, int timeoutSeconds = ClaimTimeoutSeconds);
    // Whether a process of this machine is running.
    static bool processRunning(qint64 pid);
    void saveText(int scanId, const QString &text, const QString &engine);
    void saveFailure(int scanId, const QString &failure, const QString &engine);
    // Stores the text of a page that has none, recognised elsewhere (an archive brought in).
    void addText(const Page &page, const QString &text, const QString &engine);

    // The recognised text of each of the given pages that has one, by page key.
    QHash<int, QString> texts(const QVector<int> &scanIds);

    struct Hit {
        int docId = 0;
        int scanId = 0;
        QString type;
        QString number;
        QDateTime date;
        int pageNo = 0;
        QString pageText;   // empty when the page has not been recognised
    };
    static constexpr int MaxHits = 200;
    // Pages every word of the query matches: in its text (any form of the
    // word), or in its document's number or type. Newest documents first.
    // With `nearby` routing, read where it sends the reads (a replica).
    QVector<Hit> search(const QString &query, ReadRouting *nearby = nullptr);

    // The statement a search sends, written for the engine, with its values.
    struct Statement {
        QString sql;
        QList<QPair<QString, QVariant>> binds;
    };
    Statement searchStatement(const QString &query) const;

    // The search words of a query, as the index looks them up.
    static QStringList searchWords(const QString &query);

    static QString failureInProgress() { return QStringLiteral("распознаётся"); }

private:
    bool isSqlite() const { return m_dialect.engine() == SqlDialect::Engine::Sqlite; }

    QSqlDatabase m_db;
    SqlDialect m_dialect;
};

// A piece of a page's text around the first matched word, HTML-escaped, with
// every matched word in <b>. Empty text gives an empty snippet.
QString textSnippet(const QString &pageText, const QStringList &searchWords, int width = 90);

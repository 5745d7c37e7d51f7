#pragma once

#include "BoundStatement.h"
#include "ConnectionSettings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSqlError>
#include <QVariant>
#include <functional>

class Connection;
class QSqlQuery;

// Reads that may come from a replica near the workstation (ReadServer=): the
// lists, the pages' pictures, the text search. Writes, and reads that must
// see them, stay on the primary session.
//
// What the clerk saw never goes back: every read from the primary brings the
// primary's WAL position back in its own round trip, and a read from the
// replica first waits there, in the same round trip, until the replica has
// replayed that far (ReplayWaitMs at most; then the primary is read). A read
// after a write of the clerk's session goes to the primary at once, which
// also renews that position. A replica that does not answer is said once in
// the log and left alone for RetrySeconds; reads meanwhile go to the primary.
class ReadRouting : public QObject {
    Q_OBJECT
public:
    static constexpr int ReplayWaitMs = 100;
    static constexpr int RetrySeconds = 60;
    // The SQLSTATE the replica's wait raises when it did not catch up.
    static constexpr const char *BehindCode = "KR001";

    explicit ReadRouting(Connection &primary, QObject *parent = nullptr);
    ~ReadRouting() override;

    // A ReadServer= of PostgreSQL makes it route; anything else reads from the primary.
    void configure(const ConnectionSettings &settings);
    bool isActive() const { return m_replica != nullptr; }

    // Runs the read; `take` reads the statement's result from the query. False,
    // with `error`, only for a failure on the primary: one on the replica sends
    // the read to the primary.
    bool read(const QString &translated, const BoundStatement::Values &values,
              const std::function<void(QSqlQuery &)> &take, QSqlError *error);

    // Reads sent together to the primary take the WAL position with them: the
    // statement to append (empty when none can be taken now), and its result
    // once the query stands on it.
    QString positionStatement();
    void takePosition(QSqlQuery &query);

    // A picture by its key, from the replica when no write of the clerk's may
    // be missing there. False when it has to come from the primary (the
    // replica has not got it yet, is down, or there is none).
    bool readBytes(const QString &numbered, const QVariantList &values, QVariant *bytes);

    // Where the reads went, for the benchmark and the tests.
    struct Counts {
        int replica = 0;
        int primary = 0;
        int fellBack = 0;   // tried on the replica first
    };
    const Counts &counts() const { return m_counts; }

    static quint64 parsePosition(const QString &text);
    static QString positionText(quint64 position);

private:
    enum class Target { Replica, Primary };
    Target choose() const;
    bool openReplica();
    void replicaFailed(const QSqlError &error);
    bool readPrimary(const QString &translated, const BoundStatement::Values &values,
                     const std::function<void(QSqlQuery &)> &take, QSqlError *error);
    QString waitStatement() const;
    bool primaryInTransaction();

    Connection &m_primary;
    Connection *m_replica = nullptr;
    quint64 m_position = 0;       // the primary's WAL position after the last read shown from it
    quint64 m_writesSeen = 0;     // the primary's write count when m_position was taken
    quint64 m_writesPending = 0;  // the count a position being taken will stand for
    bool m_down = false;
    QElapsedTimer m_downSince;
    Counts m_counts;
};

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

class Connection;
class Dataset;

// The backups made of the store, as `kelvra-admin backup` records them in the
// store's own Kelvra_Backups table, and the store's identity row. A store of
// a version before them has neither: the reads then give nothing. Writes
// throw DbError.
class BackupsRepository : public QObject {
    Q_OBJECT
public:
    explicit BackupsRepository(Connection &main, QObject *parent = nullptr);

    // One backup made and checked against its manifest.
    void record(const QDateTime &madeAt, const QString &folder, const QString &manifestHash, bool verified);
    // When the newest verified backup was made; invalid when there is none
    // (or the store has no such table yet).
    QDateTime lastVerified();
    // When the store was made (its identity row); invalid when unknown.
    QDateTime storeCreated();

    // Whether the administrator should be told: a verified backup older than
    // `days`, or none at all in a store older than that.
    static bool backupOverdue(const QDateTime &lastVerified, const QDateTime &storeCreated, const QDateTime &now, int days = 7);

private:
    QDateTime readTime(Dataset &query, const QString &field);

    Connection &m_main;
    Dataset *m_record;
    Dataset *m_lastVerified;
    Dataset *m_storeCreated;
};

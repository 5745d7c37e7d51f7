#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class QSqlDatabase;

// What a backup folder holds besides the copy: manifest.json (the store's
// identity, schema and program versions, the time, every table's row count)
// and pages.sha256 (the SHA-256 of every page picture by key, one line each,
// in key order, as sha256sum writes them). Both are read and written a line at
// a time: a store of a hundred thousand pages is never held in memory.
struct BackupManifest {
    static constexpr const char *FileName = "manifest.json";
    static constexpr const char *PagesFileName = "pages.sha256";

    QString engine;            // "sqlite" or "postgresql"
    QString storeId;
    int schemaVersion = 0;
    QString program;
    QDateTime madeAt;
    QString source;            // the store as messages name it
    QStringList files;         // the copy's files in the folder
    QMap<QString, qint64> counts;   // "Catalogue.Table" -> rows
    qint64 pages = 0;
    QString pagesHash;         // SHA-256 of pages.sha256 itself

    QByteArray toJson() const;
    // Throws DbError naming the file when it cannot be read or understood.
    static BackupManifest read(const QString &folder);
    // Written whole or not at all; throws DbError naming the file.
    void write(const QString &folder) const;
};

// One page's hash as the manifest keeps it.
struct PageHash {
    qint64 id = 0;
    QString sha256;
};
using PageHashSource = std::function<bool(PageHash &next)>;   // false at the end

// Writes pages.sha256 from the source; returns the count and (in `fileHash`)
// the SHA-256 of the file. Throws DbError naming the file.
qint64 writePageHashes(const QString &folder, const PageHashSource &source, QString *fileHash);

// Compares the source with pages.sha256 of `folder`; every difference in
// words («страница 17: …»), the first `limit` of them.
QStringList comparePageHashes(const QString &folder, const PageHashSource &source, int limit = 20);

// The SHA-256 of a file, read in pieces; empty when it cannot be read.
QString fileSha256(const QString &path);

// Row counts compared: every table the manifest counted, and every table the
// copy has that the manifest does not know.
QStringList compareCounts(const QMap<QString, qint64> &expected, const QMap<QString, qint64> &found);

#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVector>

class Connection;
class Dataset;

// «Корзина»: the documents and pages the store's triggers keep when they are
// deleted, with who deleted them, from where and when. A document's pages
// went with it and come back with it. Every failure throws DbError.
class RecycleBinRepository : public QObject {
    Q_OBJECT
public:
    explicit RecycleBinRepository(Connection &main, QObject *parent = nullptr);

    struct Item {
        int binId = 0;
        bool isDocument = false;
        int documentId = 0;      // the document, or the page's document
        int pageNo = 0;          // a page: its number; a document: its counter
        int pages = 0;           // a document: the pages that went with it
        QString number;          // the document's number, when the store still knows it
        QDateTime date;          // the document's date
        QDateTime deletedAt;
        QString deletedBy;
        QString workstation;
    };
    // What is in the bin, newest deletion first: documents, and pages deleted
    // on their own (those that went with their document are counted there).
    QVector<Item> items();
    // The same into a dataset a window shows, opened. Its fields: BinId,
    // IsDocument (1 or 0), DocumentId, Number, DT, DocPageNo (a document: its
    // counter), CountPageNo, DeletedAt, DeletedBy, Workstation, ItemText.
    void openItems(Dataset &dataset);

    struct RestoredPage {
        int pageId = 0;
        int documentId = 0;
        int pageNo = 0;
        int counter = 0;   // the document's Page_Number after the restore
    };
    // Brings a page back to its document, byte for byte: at its old number,
    // or the next number above it no page of the document has. The counter is
    // raised by the store first, as when a page is added, holding the
    // document's row until the commit. A page whose document is gone (in the
    // bin itself) is refused: the document is restored instead.
    RestoredPage restorePage(int binId);

    // Brings a document back with the pages that went with it; returns its key
    // (the one it had, except on SQL Server, where the store gives a new one).
    int restoreDocument(int binId);

    struct Purged {
        int documents = 0;
        int pages = 0;
    };
    // Erases for good what was deleted more than `days` days ago; the audit
    // trail keeps each item erased, with who erased it and when.
    Purged purge(int days);

private:
    int scalarInt(const QString &sql, const QList<QPair<QString, QVariant>> &binds);
    Dataset *query(const QString &sql, const QList<QPair<QString, QVariant>> &binds);
    int exec(const QString &sql, const QList<QPair<QString, QVariant>> &binds);
    bool keepsKeys() const;

    Connection &m_main;
};

#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVector>
#include <optional>

class Connection;
class Dataset;

// The documents and pages as an archive takes them out of a store and brings
// them into another: read one document at a time, written with the numbers
// and names they had. Every failure throws DbError.
class ArchiveRepository : public QObject {
    Q_OBJECT
public:
    ArchiveRepository(Connection &main, QObject *parent = nullptr);

    // Values that may be null in the store are QVariants, null when they are.
    struct Page {
        int id = 0;
        QVariant number;     // DocPageNo as stored: shared, odd or missing numbers stay so
    };
    struct Document {
        int id = 0;
        QVariant number;
        QVariant date;
        QVariant importance;
        QVariant pageCounter;
        // The type's name and its category's and group's, null where there is none.
        QVariant type;
        QVariant category;
        QVariant group;
        QVector<Page> pages;  // in page order: by number, then by key
    };

    // Every document's key, oldest first.
    QVector<int> documentKeys();
    // The document with its pages' keys and numbers (not their bytes); nothing
    // when it is gone.
    std::optional<Document> document(int id);
    // A page's stored bytes; nothing when the page is gone.
    std::optional<QByteArray> pageBytes(int pageId);

    // Whether the store holds no document and no page.
    bool isEmpty();

    // The writes below run inside the caller's transaction.

    // The key of the type of that name in that category of that group, made
    // (with its category and group) where there is none; null for no type.
    // The names are compared exactly, so that they come back as they were.
    // The dictionaries are read once and then kept: after a rollback, make a
    // new repository.
    QVariant typeFor(const QVariant &group, const QVariant &category, const QVariant &type);
    // Stores the document with its counter as given; returns its key.
    int addDocument(const QVariant &typeId, const QVariant &number, const QVariant &date, const QVariant &importance,
                    int pageCounter);
    // Stores a page under the number given; returns its key.
    int addPage(int documentId, const QVariant &number, const QByteArray &bytes);

private:
    struct Named {
        int id = 0;
        QVariant name;
        QVariant parent;
    };
    void readDictionaries();
    static std::optional<int> find(const QVector<Named> &rows, const QVariant &name, const QVariant &parent);
    int nextKey(Dataset &maxKey, const QString &field);

    Connection &m_main;
    Dataset *m_keys;
    Dataset *m_document;
    Dataset *m_pages;
    Dataset *m_bytes;
    Dataset *m_counts;
    Dataset *m_groups;
    Dataset *m_categories;
    Dataset *m_types;
    Dataset *m_nextGroup;
    Dataset *m_nextCategory;
    Dataset *m_insertGroup;
    Dataset *m_insertCategory;
    Dataset *m_insertType;
    Dataset *m_insertDocument;
    Dataset *m_insertPage;
    bool m_dictionariesRead = false;
    QVector<Named> m_groupRows;
    QVector<Named> m_categoryRows;
    QVector<Named> m_typeRows;
};

#pragma once

#include <QByteArray>
#include <QObject>
#include <QPair>
#include <QVector>
#include <optional>

class Connection;
class Dataset;

// The scanned pages of the documents. Every write that another workstation can
// race is one transaction of the store: the page and its document's counter
// change together, and the counter is raised or lowered by the store itself,
// never written back from a value a window read. Every failure throws DbError.
class PagesRepository : public QObject {
    Q_OBJECT
public:
    PagesRepository(Connection &main, QObject *parent = nullptr);

    struct Added {
        int pageId = 0;
        int pageNo = 0;     // the page's number: the document's pages counted, plus one
        int counter = 0;    // the document's Page_Number after the add
        // The document's pages the store counted, as (key, number) by key,
        // where it returns them with the insert: a list of them still holding
        // exactly these needs no reading again.
        std::optional<QVector<QPair<int, int>>> pagesBefore;
    };
    // Stores a page for the document. The counter is raised first, which holds
    // the document's row until the commit, so two workstations adding pages to
    // one document take turns and number their pages apart. A document deleted
    // meanwhile is refused and nothing is stored.
    Added add(int documentId, const QByteArray &bytes);

    struct Removed {
        int documentId = 0;
        int counter = 0;    // the document's Page_Number after the delete
    };
    // Deletes a page and lowers its document's counter. A page that is gone
    // already (deleted by another workstation) changes nothing: its document's
    // counter is not lowered twice. Returns nothing then.
    std::optional<Removed> remove(int pageId);

    // Gives a page another number (the clerk's own; other pages keep theirs).
    void renumber(int pageId, int newNumber);

    // The pages a document has (qryADODocPageNo).
    int countPages(int documentId);
    // The document's counter as stored; 0 for a document that has none or is gone.
    int counter(int documentId);

    // The statements, for the checks that run every statement against a store.
    QList<Dataset *> datasets() const;

private:
    // Raises or lowers the document's counter by the store (qryADOPageCountUpdate).
    struct CounterChange {
        bool found = false;              // the document's row was there
        std::optional<int> counter;      // as stored now, where the store returns it with the UPDATE
    };
    CounterChange changeCounter(int documentId, int by);
    // Counts, stores and numbers the page in one statement (qryADOInsertScanNumbered).
    void insertNumbered(int documentId, const QByteArray &bytes, Added &added);

    Connection &m_main;
    Dataset *m_count;           // qryADODocPageNo
    Dataset *m_insert;          // qryADOInsertScan
    Dataset *m_insertNumbered;  // the same, numbering the page itself, where the store returns values
    Dataset *m_delete;          // qryADOScanDelete
    Dataset *m_changeCounter;   // qryADOPageCountUpdate
    Dataset *m_renumber;        // qryADODcPageNoModyfi
    Dataset *m_readCounter;
    Dataset *m_pageDocument;
};

#pragma once

#include <QObject>

// What the clerk is working on: the current document and the page on view,
// by their keys. The window that shows the documents keeps it up to date; the
// other windows ask it to show a document or a page instead of driving that
// window's controls, and follow its signals.
class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(QObject *parent = nullptr) : QObject(parent) { setObjectName(QStringLiteral("session")); }

    // 0 when there is none.
    int currentDocument() const { return m_document; }
    int currentPage() const { return m_page; }

    // Called by the document list when its focus moves, and by the pages when
    // the page on view changes.
    void setCurrentDocument(int documentId)
    {
        if (documentId == m_document)
            return;
        m_document = documentId;
        m_page = 0;
        Q_EMIT currentDocumentChanged(documentId);
    }
    void setCurrentPage(int pageId) { m_page = pageId; }

    // Asks for a document to be shown in the list, on the given page (0: its
    // first). The number lets the list find an old document by number. True
    // when the list now stands on it.
    bool showDocument(int documentId, int pageId = 0, const QString &number = {})
    {
        m_shown = false;
        Q_EMIT documentRequested(documentId, pageId, number);
        return m_shown && m_document == documentId;
    }
    // The list's answer to documentRequested.
    void documentShown() { m_shown = true; }

    // The pages of a document changed in the store: its counter as stored now.
    void announcePageCounter(int documentId, int counter) { Q_EMIT pageCounterChanged(documentId, counter); }
    // Documents may have changed in the store: the list reads them again and
    // stands on the current document (with the loading label when asked).
    void requestListRefresh(bool showLoading) { Q_EMIT listRefreshRequested(showLoading); }

Q_SIGNALS:
    void currentDocumentChanged(int documentId);
    void documentRequested(int documentId, int pageId, const QString &number);
    void pageCounterChanged(int documentId, int counter);
    void listRefreshRequested(bool showLoading);

private:
    int m_document = 0;
    int m_page = 0;
    bool m_shown = false;
};

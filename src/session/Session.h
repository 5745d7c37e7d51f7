#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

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
    // The current document's number as the list shows it; empty when there is none.
    QString currentDocumentNumber() const { return m_number; }

    // Called by the document list whenever its focus moves, even back onto the
    // same document: its pages are shown afresh each time.
    void chooseDocument(int documentId, const QString &number = {})
    {
        setCurrentDocument(documentId, number);
        Q_EMIT documentChosen(documentId);
    }
    // The same without asking the pages to follow: the caller shows them itself.
    void setCurrentDocument(int documentId, const QString &number = {})
    {
        m_number = documentId > 0 ? number : QString();
        if (documentId == m_document)
            return;
        m_document = documentId;
        m_page = 0;
        Q_EMIT currentDocumentChanged(documentId);
    }
    // Called by the pages when the page on view changes.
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
    // Files dropped on a document of the list, which is now the current one:
    // the pages take them in.
    void offerPageFiles(const QStringList &paths) { Q_EMIT pageFilesOffered(paths); }

Q_SIGNALS:
    void currentDocumentChanged(int documentId);
    void documentChosen(int documentId);
    void documentRequested(int documentId, int pageId, const QString &number);
    void pageCounterChanged(int documentId, int counter);
    void listRefreshRequested(bool showLoading);
    void pageFilesOffered(const QStringList &paths);

private:
    int m_document = 0;
    int m_page = 0;
    QString m_number;
    bool m_shown = false;
};

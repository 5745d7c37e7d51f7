#pragma once

#include <QStringList>
#include <QWidget>

struct AppContext;
struct Rights;
class TdmMain;
class DialogService;
class QAction;
class QLabel;
class QMenu;

namespace Ui {
class PagesPanel;
}

// The pages of the current document on the tab «Приказы»: the small picture
// with its label, the page buttons and the page picture's pop-up menu. It
// shows the document the session names, and tells the session which page is
// on view and what changed in the store.
class PagesPanel : public QWidget {
    Q_OBJECT
public:
    explicit PagesPanel(QWidget *parent = nullptr);
    ~PagesPanel() override;

    // Wires the panel to the program's data and session; once, after the data module exists.
    void attach(AppContext &ctx);

    // Shows the pages of the document the list now stands on.
    void showDocumentPages(int documentId);
    // Stands on a page of the document shown; false when it has no such page.
    bool showPage(int pageId);
    // Writes the page label for the page on view.
    void showPageLabel();
    // After pages were added: stands on the first of them and says how many.
    void showAddedPages(int firstPageId, int added);
    // Files dropped on the picture, or on a row of the list through the session.
    void pageFilesDropped(const QStringList &paths);
    // The current page in the viewer, as a click on the small picture does.
    void openViewer() { imgSmallClick(); }
    // A page back or on (-1, +1), as the page buttons do.
    void turnPage(int step);

    // The label that says a list is being read; it lies over the page picture.
    QLabel *loadingLabel() const;
    // The first of this panel in the window's Tab order.
    QWidget *firstInTabOrder() const;
    // The panel's own keys; once, after the panel is in its window.
    void setUpKeys();

    // Turns off, with the reason as the hint, what the login's role may not do.
    void applyRights(const Rights &rights);

    // The start of the program: a busy cursor and the loading label until the list is read.
    void beginLoading();
    void loadFirstTime();

private:
    // Pages.
    void btnAddScanClick();
    void btnScanNextClick();
    void btnScanPrevClick();
    void btnScanDelClick();
    void btnModyfiNoClick();
    void imgSmallClick();
    // Paper in and out.
    void btnScanClick();
    void dxbrbtnSavePdfClick();
    void dxbrbtnPrintDocClick();


    void connectHandlers();
    void tellPlaceOnView();
    TdmMain &dm() const;
    DialogService &dialogs() const;
    AppContext &ctx() const { return *m_ctx; }

    Ui::PagesPanel *ui;
    AppContext *m_ctx = nullptr;
    // The page picture's pop-up menu: the whole document out as PDF or on paper.
    QMenu *dxbrpmnPagePopUp = nullptr;
    QAction *dxbrbtnSavePdf = nullptr;
    QAction *dxbrbtnPrintDoc = nullptr;
    // Until the start-up's data load, the list's first reading only chooses
    // the document; the load reads its pages once.
    bool m_firstLoadDone = false;
};

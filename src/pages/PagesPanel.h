#pragma once

#include <QStringList>
#include <QWidget>

struct AppContext;
struct Rights;
class TdmMain;
class DialogService;
class DbImage;
class QAction;
class QLabel;
class QMenu;
class QPushButton;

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

    DbImage *imgSmall;
    QLabel *cxlblDocPageNo;
    QLabel *lblDataLoad;
    QPushButton *btnScanPrev;
    QPushButton *btnScanNext;
    QPushButton *btnScanDel;
    QPushButton *btnModyfiNo;
    QPushButton *btnAddScan;
    QPushButton *btnScan;               // "Сканировать"
    QLabel *lblPageStatus;              // how many pages the last run added
    // The page picture's pop-up menu: the whole document out as PDF or on paper.
    QMenu *dxbrpmnPagePopUp;
    QAction *dxbrbtnSavePdf;
    QAction *dxbrbtnPrintDoc;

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
    // Files dropped on the picture, or on a row of the list through the session.
    void pageFilesDropped(const QStringList &paths);

    // Shows the pages of the document the list now stands on.
    void showDocumentPages(int documentId);
    // Stands on a page of the document shown; false when it has no such page.
    bool showPage(int pageId);
    // Writes the page label for the page on view.
    void showPageLabel();

    // Turns off, with the reason as the hint, what the login's role may not do.
    void applyRights(const Rights &rights);

    // The start of the program: a busy cursor and the loading label until the list is read.
    void beginLoading();
    void loadFirstTime();

private:
    void connectHandlers();
    void tellPlaceOnView();
    TdmMain &dm() const;
    DialogService &dialogs() const;
    AppContext &ctx() const { return *m_ctx; }

    Ui::PagesPanel *ui;
    AppContext *m_ctx = nullptr;
    // Until the start-up's data load, the list's first reading only chooses
    // the document; the load reads its pages once.
    bool m_firstLoadDone = false;
};

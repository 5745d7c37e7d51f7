#pragma once

#include <QChar>
#include <QColor>
#include <QWidget>
#include <optional>

struct AppContext;
struct Rights;
class TdmMain;
class DialogService;
class Dataset;
class QAction;
class QLabel;
class QMenu;

namespace Ui {
class OrdersPanel;
}

// The tab «Приказы» less its pages: the adding panel, the finding panel and
// the document list. The list's focus tells the session which document is
// current; the pages follow the session.
class OrdersPanel : public QWidget {
    Q_OBJECT
public:
    explicit OrdersPanel(QWidget *parent = nullptr);
    ~OrdersPanel() override;

    // Wires the panel to the program's data and session; once, after the data module exists.
    void attach(AppContext &ctx);
    // The label that says the list is being read; it lies over the page picture.
    void setLoadingLabel(QLabel *label) { m_loading = label; }

    // Style cxstyl3 of the style repository: the list's background.
    const QColor cxstyl3{166, 202, 240};   // sky blue

    // Turns off, with the reason as the hint, what the login's role may not do.
    void applyRights(const Rights &rights);

    // The tab «Приказы» came to the front: the groups are read again.
    void tabShown() { tsPrikazShow(); }
    // Ctrl+N: the number box of a new document, its text selected.
    void focusNewNumber();
    // Ctrl+Shift+F: search mode on, as a click on «Поиск» would, then the number to find.
    void startFinding();
    // The panel's own keys; once, after the panel is in its window.
    void setUpKeys();
    // The list, last of this panel in the window's Tab order.
    QWidget *lastInTabOrder() const;

    // Stands on a document another window asks for, leaving search mode first,
    // and finding an old one by its number; false when the list cannot show it.
    bool showDocument(int documentId, const QString &number);
    // The list follows what the pages announce through the session.
    void showStoredPageCounter(int documentId, int counter);
    void refreshDocumentList(bool showLoading);

    // The start of the program: the list's first reading, with a busy cursor until then.
    void beginLoading();
    void loadFirstTime();

Q_SIGNALS:
    // Enter on a document of the list: its pages in the viewer.
    void pagesViewRequested();
    // A key of the panel was pressed on another tab: the panel wants to be in front.
    void showRequested();

private:
    // Group, category and type selectors.
    void tsPrikazShow();
    void cbGroupNamePropertiesChange();
    void cbCategoryNamePropertiesChange();
    void FillGroupNames();
    void FillCategoryNames();
    void FillDocTypes();
    // Document list and current document.
    void cxGrid1DBTableView1FocusedRecordChanged();
    std::optional<QColor> cxGrid1DBTableView1StylesGetContentStyle(Dataset &dataset, int row, int column);
    void dxbrbtnEditClick();
    void dxbrbtnDelClick();
    // Adding a document.
    void btnAddDocClick();
    void cxtxtdtNumberKeyPress(QChar key);
    // Finding documents.
    void cxchckbxFindClick();
    void btnFindClick();
    void cxtxtdtFindNoClick();
    void cxdtdtFindDT1Click();
    void cxdtdtFindDT2Click();
    void cxtxtdtFindNoKeyPress(QChar key);
    void cxdtdtFindDT1KeyPress(QChar key);
    void cxdtdtFindDT2KeyPress(QChar key);
    // The list leaves the program.
    void dxbrbtnXlsxClick();
    void dxbrbtnCsvClick();
    // What the store's audit trail holds about the document.
    void dxbrbtnHistoryClick();

    // Files dropped on the list: on a row (-1: below the last row).
    void filesDroppedOnRow(const QStringList &paths, int row);

    void setUpGrid();
    void connectHandlers();
    TdmMain &dm() const;
    DialogService &dialogs() const;
    AppContext &ctx() const { return *m_ctx; }

    Ui::OrdersPanel *ui;
    AppContext *m_ctx = nullptr;
    // The list's pop-up menu, made here (the form has no menus).
    QMenu *dxbrpmnPopUp = nullptr;
    QAction *dxbrbtnXlsx = nullptr;
    QAction *dxbrbtnCsv = nullptr;
    QAction *dxbrbtnHistory = nullptr;
    QLabel *m_loading = nullptr;
};

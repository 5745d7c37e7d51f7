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
class DbGridView;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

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

    // Adding panel.
    QGroupBox *grp1;
    QLabel *lblGroupName;
    QLabel *lblCategoryName;
    QComboBox *cbGroupName;
    QComboBox *cbCategoryName;
    QLabel *lbl1;
    QLabel *lbl2;
    QLabel *lbl3;
    QLabel *lbl4;
    QComboBox *cbDocType;
    QLineEdit *cxtxtdtNumber;
    QDateEdit *cxdtdDate;
    QCheckBox *cxchckbxImporten;
    QPushButton *btnAddDoc;
    // Finding panel.
    QGroupBox *grp2;
    QLabel *lbl5;
    QLabel *lbl6;
    QLabel *lbl7;
    QLabel *lbl8;
    QLineEdit *cxtxtdtFindNo;
    QDateEdit *cxdtdtFindDT1;
    QDateEdit *cxdtdtFindDT2;
    QCheckBox *cxchckbxFind;
    QPushButton *btnFind;
    // The document list.
    DbGridView *cxGrid1;
    DbGridView *cxGrid1DBTableView1;   // the list's view: the grid itself
    // The list's pop-up menu.
    QMenu *dxbrpmnPopUp;
    QAction *dxbrbtnEdit;
    QAction *dxbrbtnDel;
    QAction *dxbrbtnXlsx;
    QAction *dxbrbtnCsv;
    QAction *dxbrbtnHistory;

    // Style cxstyl3 of the style repository: the list's background.
    const QColor cxstyl3{166, 202, 240};   // sky blue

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

    // Turns off, with the reason as the hint, what the login's role may not do.
    void applyRights(const Rights &rights);

    // Stands on a document another window asks for, leaving search mode first,
    // and finding an old one by its number; false when the list cannot show it.
    bool showDocument(int documentId, const QString &number);
    // The list follows what the pages announce through the session.
    void showStoredPageCounter(int documentId, int counter);
    void refreshDocumentList(bool showLoading);
    // Files dropped on the list: on a row (-1: below the last row).
    void filesDroppedOnRow(const QStringList &paths, int row);

    // The start of the program: the list's first reading, with a busy cursor until then.
    void beginLoading();
    void loadFirstTime();

private:
    void setUpGrid();
    void connectHandlers();
    TdmMain &dm() const;
    DialogService &dialogs() const;
    AppContext &ctx() const { return *m_ctx; }

    Ui::OrdersPanel *ui;
    AppContext *m_ctx = nullptr;
    QLabel *m_loading = nullptr;
};

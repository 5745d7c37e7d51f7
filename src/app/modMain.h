#pragma once

#include <QChar>
#include <QColor>
#include <QMainWindow>
#include <QString>
#include <QVector>
#include <optional>

struct AppContext;
class TdmMain;
class DialogService;
class Dataset;
class DbGridView;
class DbGroupedGridView;
class DbImage;
class DbLookupBox;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QWidget;

namespace Ui {
class TfrmMain;
}

// The main window. Its handlers belong to several subsystems: each subsystem
// folder defines its own (orders/OrderHandlers.cpp, pages/PageHandlers.cpp,
// polyclinic/PolyHandlers.cpp, doctypes/DocTypesHandlers.cpp); the shell's own
// are in modMain.cpp.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Menu bar.
    QMenuBar *dxbrmngrMainBar1;
    QMenu *dxbrsbtmSpravochnik;
    QAction *dxbrbtnDocTypes;
    QAction *dxbrbtnPoly;
    // Pop-up menus; the last two sit on the dictionary windows' grids.
    QMenu *dxbrpmnPopUp;
    QAction *dxbrbtnEdit;
    QAction *dxbrbtnDel;
    QMenu *dxbrpmnFlurPopUp;
    QAction *dxbrbtnFlurPopUpEdit;
    QAction *dxbrbtnBarFlurPopUpDel;
    QMenu *dxbrpmnDocTypesPopUp;
    QAction *dxbrbtnEditTypes;
    QAction *dxbrbtnDelType;
    QMenu *dxbrpmnPolyTypesPopUp;
    QAction *dxbrbtnPolyTypesEdit;
    QAction *dxbrbtnPolyTypesDel;

    QTabWidget *pgcMain;
    QWidget *tsPrikaz;
    QWidget *tPoly;

    // Tab "Приказы": adding panel.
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
    // Document list and pages.
    DbGridView *cxGrid1;
    DbGridView *cxGrid1DBTableView1;   // the list's view: the grid itself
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

    // Tab "Списки поликлиники".
    QGroupBox *grp3;
    QGroupBox *grp4;
    QLabel *lbl9;
    DbLookupBox *cbbPolyType;
    QLabel *lbl10;
    QLineEdit *cxtxtdtAddTabNo;
    QLabel *Label1;
    DbLookupBox *cbbPolyMonth;
    QLabel *lblAddResult;               // what «Добавить» did with the number, beside the tones
    QPushButton *btnFlurAdd;
    QPushButton *btnUpdateFlurList;
    DbGroupedGridView *cxgrdDocTypes1;
    DbGroupedGridView *cxgrdbtblvwGrid2DBTableView1;   // the list's view: the grid itself
    QLabel *cxlblLoading;

    // Timers, single-shot, off at start.
    QTimer *tmrDataLoad;
    QTimer *tmrClose;
    QTimer *tmrAPPTerminate;

    // Style repository cxstylrpstry1: background colours of the row styles.
    const QColor cxstyl1{255, 255, 0};     // yellow
    const QColor cxstyl2{255, 0, 0};       // red
    const QColor cxstyl3{166, 202, 240};   // sky blue

    // The positions the last start-up window showed, in order.
    QVector<int> startupProgress;
    // Whether the start-up sequence ran through, and whether FormShow has
    // finished (either way).
    bool startupSucceeded() const { return m_startupSucceeded; }
    bool formShowDone() const { return m_formShowDone; }

    // Gives a grid of this window or of a dictionary window its pop-up menu.
    void attachPopUpMenu(QWidget *grid, QMenu *menu);

    // Shell handlers (modMain.cpp).
    void FormShow();
    void tmrDataLoadTimer();
    void tmrCloseTimer();
    void tmrAPPTerminateTimer();

    // Group, category and type selectors (orders/OrderHandlers.cpp).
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
    // Shows a document another window asks the session for (the text search).
    void showRequestedDocument(int documentId, int pageId, const QString &number);
    // The list follows what the pages announce through the session.
    void showStoredPageCounter(int documentId, int counter);
    void refreshDocumentList(bool showLoading);
    // Finding documents.
    void cxchckbxFindClick();
    void btnFindClick();
    void cxtxtdtFindNoClick();
    void cxdtdtFindDT1Click();
    void cxdtdtFindDT2Click();
    void cxtxtdtFindNoKeyPress(QChar key);
    void cxdtdtFindDT1KeyPress(QChar key);
    void cxdtdtFindDT2KeyPress(QChar key);

    // Pages (pages/PageHandlers.cpp).
    void btnAddScanClick();
    void btnScanNextClick();
    void btnScanPrevClick();
    void btnScanDelClick();
    void btnModyfiNoClick();
    void imgSmallClick();
    // Paper in and out (pages/PaperHandlers.cpp).
    void setUpPaper();
    void btnScanClick();
    void dxbrbtnSavePdfClick();
    void dxbrbtnPrintDocClick();
    // Files dropped on the page picture or on a row of the list (row -1: the picture).
    void pageFilesDropped(const QStringList &paths, int listRow);

    // Polyclinic lists (polyclinic/PolyHandlers.cpp).
    void btnFlurAddClick();
    void cxtxtdtAddTabNoKeyPress(QChar key);
    void cbbPolyTypePropertiesChange();
    void btnUpdateFlurListClick();
    std::optional<QColor> cxgrdbtblvwGrid2DBTableView1StylesGetContentStyle(Dataset &dataset, int row, int column);
    void dxbrbtnFlurPopUpEditClick();
    void dxbrbtnBarFlurPopUpDelClick();
    void dxbrbtnPolyClick();
    void dxbrbtnPolyTypesEditClick();
    void dxbrbtnPolyTypesDelClick();

    // Document types dictionary (doctypes/DocTypesHandlers.cpp).
    void dxbrbtnDocTypesClick();
    void dxbrbtnEditTypesClick();
    void dxbrbtnDelTypeClick();

    // Lists that leave the program (exports/ListOutputHandlers.cpp): pop-up
    // items of the document list and of the polyclinic list.
    QAction *dxbrbtnXlsx = nullptr;
    QAction *dxbrbtnCsv = nullptr;
    QAction *dxbrbtnFlurPrint = nullptr;
    QAction *dxbrbtnFlurPdf = nullptr;
    QAction *dxbrbtnFlurXlsx = nullptr;
    QAction *dxbrbtnFlurCsv = nullptr;
    QAction *dxbrbtnFlurBulkAdd = nullptr;
    void setUpListOutputs();
    void dxbrbtnXlsxClick();
    void dxbrbtnCsvClick();
    void dxbrbtnFlurPrintClick();
    void dxbrbtnFlurPdfClick();
    void dxbrbtnFlurXlsxClick();
    void dxbrbtnFlurCsvClick();
    // Many employees at once (polyclinic/BulkAdd.cpp).
    void dxbrbtnFlurBulkAddClick();

    // Saves every row still being edited in place. On a refused save, shows why
    // and asks whether to give the changes up; false when the user keeps them.
    bool savePendingEdits();

Q_SIGNALS:
    // Emitted when FormShow has finished, after a good or a failed start.
    void formShowFinished();

public:
    // The first request to show runs the start-up instead; the window is shown
    // by FormShow once the start-up has succeeded.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void connectHandlers();
    void setUpGrids();
    AppContext &ctx() const { return m_ctx; }
    TdmMain &dm() const;
    DialogService &dialogs() const;

    Ui::TfrmMain *ui;
    AppContext &m_ctx;
    bool m_shownOnce = false;
    bool m_startupQueued = false;
    bool m_startupRan = false;
    bool m_startupSucceeded = false;
    bool m_formShowDone = false;
};

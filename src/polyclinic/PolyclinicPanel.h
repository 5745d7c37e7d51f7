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
class DbGroupedGridView;
class DbLookupBox;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
struct ListTable;

namespace Ui {
class PolyclinicPanel;
}

// The tab «Списки поликлиники»: who is due for which examination in which
// month, adding employees by personnel number, and the list with its pop-up menu.
class PolyclinicPanel : public QWidget {
    Q_OBJECT
public:
    explicit PolyclinicPanel(QWidget *parent = nullptr);
    ~PolyclinicPanel() override;

    // Wires the panel to the program's data; once, after the data module exists.
    void attach(AppContext &ctx);

    // Styles of the style repository cxstylrpstry1: background colours of the rows.
    const QColor cxstyl1{255, 255, 0};     // yellow
    const QColor cxstyl2{255, 0, 0};       // red
    const QColor cxstyl3{166, 202, 240};   // sky blue

    // Turns off, with the reason as the hint, what the login's role may not do.
    void applyRights(const Rights &rights);

    // The list on screen as it leaves the program: the type last loaded and,
    // when the month box names a month, only that month's group; otherwise
    // every month shown.
    ListTable listTable(const QDate &today) const;

    // «Обновить список», as the button runs it.
    void refreshList() { btnUpdateFlurListClick(); }
    // The label that says the list is being read.
    QLabel *loadingLabel() const;
    // The panel's own keys; once, after the panel is in its window.
    void setUpKeys();

private:
    void btnFlurAddClick();
    void cxtxtdtAddTabNoKeyPress(QChar key);
    void cbbPolyTypePropertiesChange();
    void btnUpdateFlurListClick();
    std::optional<QColor> cxgrdbtblvwGrid2DBTableView1StylesGetContentStyle(Dataset &dataset, int row, int column);
    void dxbrbtnFlurPopUpEditClick();
    void dxbrbtnBarFlurPopUpDelClick();
    // The list leaves the program.
    void dxbrbtnFlurPrintClick();
    void dxbrbtnFlurPdfClick();
    void dxbrbtnFlurXlsxClick();
    void dxbrbtnFlurCsvClick();
    // Many employees at once.
    void dxbrbtnFlurBulkAddClick();
    // What the store's audit trail holds about the list record.
    void dxbrbtnFlurHistoryClick();


    void setUpGrid();
    void connectHandlers();
    std::optional<ListTable> listOrWarn();
    TdmMain &dm() const;
    DialogService &dialogs() const;
    AppContext &ctx() const { return *m_ctx; }

    Ui::PolyclinicPanel *ui;
    AppContext *m_ctx = nullptr;
    // The list's pop-up menu, made here; its first two items are the form's.
    QMenu *dxbrpmnFlurPopUp = nullptr;
    QAction *dxbrbtnFlurPrint = nullptr;
    QAction *dxbrbtnFlurPdf = nullptr;
    QAction *dxbrbtnFlurXlsx = nullptr;
    QAction *dxbrbtnFlurCsv = nullptr;
    QAction *dxbrbtnFlurBulkAdd = nullptr;
    QAction *dxbrbtnFlurHistory = nullptr;
};

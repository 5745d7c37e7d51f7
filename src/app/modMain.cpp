/*
 * Builds the main window and runs the application's start before showing it. The constructor
 * copies the designer's widgets into public pointer fields, creates the single-shot timers and the
 * pop-up menus, gives the grids their columns and datasets, and routes every signal through
 * runHandler. The first show request only queues FormShow, which runs the start-up dialog modally
 * and stores its positions and result. Only after a good start does FormShow show the window and
 * start tmrDataLoad, which opens the main query and reopens the page query for its current row.
 * The start-up flags are shared by setVisible, FormShow and closeEvent, and m_ctx.frmSelfUpdate
 * points at the start-up dialog only while it runs.
 */
#include "modMain.h"
#include "session/Session.h"
#include "ui_modMain.h"

#include "AppWindows.h"
#include "DialogService.h"
#include "ErrorHandler.h"
#include "EventHooks.h"
#include "SelfUpdate.h"
#include "records/DataModuleMain.h"
#include "pages/frmDocView.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbImage.h"
#include "widgets/DateTyping.h"
#include "widgets/DbLookupBox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

// Each timer is owned by its QObject parent and fires once per start(). None is started here:
// tmrDataLoad is started by FormShow, and the others are started by handlers in other files.
QTimer *makeTimer(QObject *owner, const char *name, int ms)
{
    auto *timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(ms);
    timer->setSingleShot(true);
    return timer;
}

// The menu holds the edit action first and the delete action second. The same QAction objects stay
// reachable through the window's public fields, so menu and fields trigger the same handlers.
QMenu *makePopUp(QWidget *owner, const char *name, QAction *edit, QAction *del)
{
    auto *menu = new QMenu(owner);
    menu->setObjectName(QString::fromLatin1(name));
    menu->addAction(edit);
    menu->addAction(del);
    return menu;
}

// Grids call this around their posts and moves, so that a refused save reaches the user.
void gridWrapper(const std::function<void()> &work)
{
    runHandler(work);
}

} // namespace

TfrmMain::TfrmMain(AppContext &ctx, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::TfrmMain)
    , m_ctx(ctx)
{
    ui->setupUi(this);

    // The handlers in the subsystem files reach the widgets through these public fields, not
    // through ui, so every field must be bound before any handler can run.
    dxbrmngrMainBar1 = ui->dxbrmngrMainBar1;
    dxbrsbtmSpravochnik = ui->dxbrsbtmSpravochnik;
    dxbrbtnDocTypes = ui->dxbrbtnDocTypes;
    dxbrbtnPoly = ui->dxbrbtnPoly;
    dxbrbtnEdit = ui->dxbrbtnEdit;
    dxbrbtnDel = ui->dxbrbtnDel;
    dxbrbtnFlurPopUpEdit = ui->dxbrbtnFlurPopUpEdit;
    dxbrbtnBarFlurPopUpDel = ui->dxbrbtnBarFlurPopUpDel;
    dxbrbtnEditTypes = ui->dxbrbtnEditTypes;
    dxbrbtnDelType = ui->dxbrbtnDelType;
    dxbrbtnPolyTypesEdit = ui->dxbrbtnPolyTypesEdit;
    dxbrbtnPolyTypesDel = ui->dxbrbtnPolyTypesDel;
    // These menus are built in code rather than loaded from the form. attachPopUpMenu later
    // records each menu's object name on the grid it serves.
    dxbrpmnPopUp = makePopUp(this, "dxbrpmnPopUp", dxbrbtnEdit, dxbrbtnDel);
    dxbrpmnFlurPopUp = makePopUp(this, "dxbrpmnFlurPopUp", dxbrbtnFlurPopUpEdit, dxbrbtnBarFlurPopUpDel);
    dxbrpmnDocTypesPopUp = makePopUp(this, "dxbrpmnDocTypesPopUp", dxbrbtnEditTypes, dxbrbtnDelType);
    dxbrpmnPolyTypesPopUp = makePopUp(this, "dxbrpmnPolyTypesPopUp", dxbrbtnPolyTypesEdit, dxbrbtnPolyTypesDel);

    pgcMain = ui->pgcMain;
    tsPrikaz = ui->tsPrikaz;
    tPoly = ui->tPoly;

    grp1 = ui->grp1;
    lblGroupName = ui->lblGroupName;
    lblCategoryName = ui->lblCategoryName;
    cbGroupName = ui->cbGroupName;
    cbCategoryName = ui->cbCategoryName;
    lbl1 = ui->lbl1;
    lbl2 = ui->lbl2;
    lbl3 = ui->lbl3;
    lbl4 = ui->lbl4;
    cbDocType = ui->cbDocType;
    cxtxtdtNumber = ui->cxtxtdtNumber;
    cxdtdDate = ui->cxdtdDate;
    cxchckbxImporten = ui->cxchckbxImporten;
    btnAddDoc = ui->btnAddDoc;
    grp2 = ui->grp2;
    lbl5 = ui->lbl5;
    lbl6 = ui->lbl6;
    lbl7 = ui->lbl7;
    lbl8 = ui->lbl8;
    cxtxtdtFindNo = ui->cxtxtdtFindNo;
    cxdtdtFindDT1 = ui->cxdtdtFindDT1;
    cxdtdtFindDT2 = ui->cxdtdtFindDT2;
    cxchckbxFind = ui->cxchckbxFind;
    btnFind = ui->btnFind;
    cxGrid1 = ui->cxGrid1;
    cxGrid1DBTableView1 = cxGrid1;
    imgSmall = ui->imgSmall;
    cxlblDocPageNo = ui->cxlblDocPageNo;
    lblDataLoad = ui->lblDataLoad;
    btnScanPrev = ui->btnScanPrev;
    btnScanNext = ui->btnScanNext;
    btnScanDel = ui->btnScanDel;
    btnModyfiNo = ui->btnModyfiNo;
    btnAddScan = ui->btnAddScan;
    btnScan = ui->btnScan;
    lblPageStatus = ui->lblPageStatus;

    grp3 = ui->grp3;
    grp4 = ui->grp4;
    lbl9 = ui->lbl9;
    cbbPolyType = ui->cbbPolyType;
    lbl10 = ui->lbl10;
    cxtxtdtAddTabNo = ui->cxtxtdtAddTabNo;
    Label1 = ui->Label1;
    cbbPolyMonth = ui->cbbPolyMonth;
    lblAddResult = ui->lblAddResult;
    btnFlurAdd = ui->btnFlurAdd;
    btnUpdateFlurList = ui->btnUpdateFlurList;
    cxgrdDocTypes1 = ui->cxgrdDocTypes1;
    cxgrdbtblvwGrid2DBTableView1 = cxgrdDocTypes1;
    cxlblLoading = ui->cxlblLoading;

    // Intervals are 100, 100 and 1 ms. Because the timers are single-shot, a second start() before
    // the timeout only restarts the wait.
    tmrDataLoad = makeTimer(this, "tmrDataLoad", 100);
    tmrClose = makeTimer(this, "tmrClose", 100);
    tmrAPPTerminate = makeTimer(this, "tmrAPPTerminate", 1);

    // Single-line border: fixed size, minimise and close but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(661, 643);

    // Date boxes start empty: their minimum date stands for "no date" and shows blank.
    for (QDateEdit *date : {cxdtdDate, cxdtdtFindDT1, cxdtdtFindDT2}) {
        // A single space is used rather than an empty string, because an empty special-value text
        // turns the special value off and the minimum date would then show as a real date.
        date->setSpecialValueText(QStringLiteral(" "));
        date->setDate(date->minimumDate());
    }

    // The loading labels lie over the picture and the list.
    lblDataLoad->raise();
    // The loading label stays up from construction until tmrDataLoadTimer has opened the queries.
    lblDataLoad->show();
    cxlblDocPageNo->raise();
    cxlblLoading->raise();
    cxlblLoading->hide();

    // Grids are filled before connectHandlers, so signals the grids emit while they get their
    // columns and data sources reach no handler yet.
    setUpGrids();
    attachPopUpMenu(cxGrid1, dxbrpmnPopUp);
    attachPopUpMenu(cxgrdDocTypes1, dxbrpmnFlurPopUp);
    connectHandlers();
    setUpListOutputs();
    // After the key handlers, so that a date typed whole is set before Enter runs them.
    for (QDateEdit *date : {cxdtdDate, cxdtdtFindDT1, cxdtdtFindDT2})
        acceptWholeDateTyping(date);
    setUpPaper();
}

TfrmMain::~TfrmMain()
{
    delete ui;
}

TdmMain &TfrmMain::dm() const
{
    // There is no null check: the context must already hold the data module when any handler or
    // setUpGrids calls this.
    return *m_ctx.dmMain;
}

DialogService &TfrmMain::dialogs() const
{
    return *m_ctx.dialogs;
}

void TfrmMain::setUpGrids()
{
    TdmMain &d = dm();
    using E = DbColumn::Editor;

    // Document list: all headers centred, widths are proportions of the grid's width.
    QVector<DbColumn> documents;
    {
        // The type column stores id_type but shows the d_type of the dsTypes row whose id matches
        // it.
        DbColumn type = DbColumn::make("cxgrdbclmnGrid1DBTableView1type", QStringLiteral("Тип"), "id_type", 100, E::Lookup);
        type.lookupSource = d.dsTypes;
        type.lookupKey = QStringLiteral("id");
        type.lookupDisplay = QStringLiteral("d_type");
        documents << type;
    }
    documents << DbColumn::make("cxgrdbclmnGrid1DBTableView1Number", QStringLiteral("Номер"), "Number", 55, E::Text);
    documents << DbColumn::make("cxgrdbclmnGrid1DBTablePageNumber", QStringLiteral("Стр."), "Page_Number", 40, E::Text, true);
    documents << DbColumn::make("cxgrdbclmnGrid1DBTableView1Date", QStringLiteral("Дата"), "DT", 115, E::DateTime);
    documents << DbColumn::make("cxgrdbclmnGrid1DBTableView1Importance", QStringLiteral("Важно"), "Importance", 43, E::CheckBox);
    // The wrapper is installed before the columns and the data source, so the grid's first posts
    // and moves already go through runHandler.
    cxGrid1->setHandlerWrapper(gridWrapper);
    cxGrid1->setColumns(documents);
    cxGrid1->setEditingEnabled(false);
    cxGrid1->setDataSource(d.dsMain);

    // Polyclinic list: grouped by the hidden list month, a count under TabNo.
    QVector<DbColumn> poly;
    poly << DbColumn::make("cxgrdbclmnGrid2DBTableView1TabNo", QStringLiteral("Табельный №"), "TabNo", 38, E::Text, true);
    poly << DbColumn::make("cxgrdbclmnGrid2DBTableView1Status", QStringLiteral("Статус"), "Status", 0, E::CheckBox);
    poly << DbColumn::make("cxgrdbclmnGrid2DBTableView1Deb", QStringLiteral("Долг"), "Deb", 25, E::Text);
    poly << DbColumn::make("cxgrdbclmnGrid2DBTableView1FIO", QStringLiteral("Ф.И.О"), "FIO", 141, E::Text, true);
    poly << DbColumn::make("cxgrdbclmnGrid2DBTableView1DateIN", QStringLiteral("Дата прохождения"), "DateIN", 60, E::DateTime, true, false);
    poly << DbColumn::make("cxgrdbclmnGrid2DBTableView1DEPARTMENT", QStringLiteral("Подразделение"), "DEPARTMENT", 97, E::Text, true);
    cxgrdDocTypes1->setHandlerWrapper(gridWrapper);
    cxgrdDocTypes1->setColumns(poly);
    cxgrdDocTypes1->setGroupField(QStringLiteral("DateIN"));
    cxgrdDocTypes1->setFooterCountColumn(QStringLiteral("TabNo"));
    cxgrdDocTypes1->setGroupByBoxVisible(true);
    cxgrdDocTypes1->setEditingEnabled(false);
    cxgrdDocTypes1->setDataSource(d.dsFlurView);

    // The type box keys on id, while the month box uses Month_Name as both key and text, so its
    // key value is the month's name itself.
    cbbPolyType->setDataSource(d.dsPolyTypes, QStringLiteral("id"), QStringLiteral("Type_Name"));
    cbbPolyMonth->setDataSource(d.dsPolyMonth, QStringLiteral("Month_Name"), QStringLiteral("Month_Name"));

    imgSmall->setReducedDecoding(true);
    imgSmall->setDataSource(d.dsScan, QStringLiteral("DocScan"));
}

void TfrmMain::attachPopUpMenu(QWidget *grid, QMenu *menu)
{
    // On a grouped grid the menu goes on its inner tree view; on any other widget it goes on the
    // widget itself.
    QWidget *view = grid;
    if (auto *grouped = qobject_cast<DbGroupedGridView *>(grid))
        view = grouped->treeView();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setProperty("popUpMenu", menu->objectName());
    // Using the menu as the connection's context means the connection is dropped automatically if
    // the menu is destroyed.
    connect(view, &QWidget::customContextMenuRequested, menu, [view, menu](const QPoint &pos) {
        // Item views report the position in their viewport's coordinates.
        auto *area = qobject_cast<QAbstractScrollArea *>(view);
        // Without the viewport mapping, the menu would open offset by the width of the header and
        // the frame.
        menu->popup((area ? area->viewport() : view)->mapToGlobal(pos));
    });
}

void TfrmMain::connectHandlers()
{
    // Every handler is entered through runHandler.
    auto on = [this](auto *sender, auto signal, void (TfrmMain::*handler)()) {
        connect(sender, signal, this, [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    };
    // Key handlers receive the typed character; onKeyPress decides when to call them.
    auto onKey = [this](QWidget *widget, void (TfrmMain::*handler)(QChar)) {
        onKeyPress(widget, [this, handler](QChar key) { (this->*handler)(key); });
    };
    auto onClickIn = [this](QWidget *widget, void (TfrmMain::*handler)()) {
        onClick(widget, [this, handler] { (this->*handler)(); });
    };
    // Other windows ask for a document through the session.
    connect(m_ctx.session, &Session::documentRequested, this, [this](int documentId, int pageId, const QString &number) {
        runHandler([&] { showRequestedDocument(documentId, pageId, number); });
    });
    // The page on view, whichever way it changed (a move, a requery, a locate).
    auto followPage = [this] {
        // The page reported is 0 when the scan query is closed or has no rows; otherwise it is the
        // current row's id (for example 42). That keeps the session from keeping a stale page
        // after an empty requery.
        const Dataset &scan = *dm().qryADOScan;
        m_ctx.session->setCurrentPage(scan.isOpen() && scan.recordCount() > 0 ? scan.field(QStringLiteral("id")).toInt() : 0);
    };
    // Both signals are connected because a requery resets the rows without necessarily emitting a
    // row change.
    connect(dm().qryADOScan, &Dataset::currentRowChanged, this, followPage);
    connect(dm().qryADOScan, &Dataset::rowsReset, this, followPage);
    connect(m_ctx.session, &Session::pageCounterChanged, this, [this](int documentId, int counter) {
        runHandler([&] { showStoredPageCounter(documentId, counter); });
    });
    connect(m_ctx.session, &Session::listRefreshRequested, this, [this](bool showLoading) {
        runHandler([&] { refreshDocumentList(showLoading); });
    });
    // Colouring runs while the grid paints: a failure there cannot be reported
    // from inside the paint, so the cell keeps its normal look.
    auto style = [this](std::optional<QColor> (TfrmMain::*handler)(Dataset &, int, int)) {
        // Only std::exception is caught; for such a failure the cell falls back to its default
        // colours.
        return [this, handler](Dataset &dataset, int row, int column) -> std::optional<QColor> {
            try {
                return (this->*handler)(dataset, row, column);
            } catch (const std::exception &) {
                return std::nullopt;
            }
        };
    };

    // Shell.
    on(tmrDataLoad, &QTimer::timeout, &TfrmMain::tmrDataLoadTimer);
    on(tmrClose, &QTimer::timeout, &TfrmMain::tmrCloseTimer);
    on(tmrAPPTerminate, &QTimer::timeout, &TfrmMain::tmrAPPTerminateTimer);

    // Selectors: every change of the tab to "Приказы" refills the groups.
    connect(pgcMain, &QTabWidget::currentChanged, this, [this](int index) {
        // The handler runs only when the current tab changes, so clicking the tab that is already
        // current does not refill the groups.
        if (pgcMain->widget(index) == tsPrikaz)
            runHandler([this] { tsPrikazShow(); });
    });
    on(cbGroupName, &QComboBox::currentIndexChanged, &TfrmMain::cbGroupNamePropertiesChange);
    on(cbCategoryName, &QComboBox::currentIndexChanged, &TfrmMain::cbCategoryNamePropertiesChange);

    // Document list.
    on(cxGrid1, &DbGridView::focusedRecordChanged, &TfrmMain::cxGrid1DBTableView1FocusedRecordChanged);
    cxGrid1->setContentStyle(style(&TfrmMain::cxGrid1DBTableView1StylesGetContentStyle));
    on(dxbrbtnEdit, &QAction::triggered, &TfrmMain::dxbrbtnEditClick);
    on(dxbrbtnDel, &QAction::triggered, &TfrmMain::dxbrbtnDelClick);

    // Adding and finding documents.
    on(btnAddDoc, &QPushButton::clicked, &TfrmMain::btnAddDocClick);
    onKey(cxtxtdtNumber, &TfrmMain::cxtxtdtNumberKeyPress);
    on(cxchckbxFind, &QCheckBox::clicked, &TfrmMain::cxchckbxFindClick);
    on(btnFind, &QPushButton::clicked, &TfrmMain::btnFindClick);
    onClickIn(cxtxtdtFindNo, &TfrmMain::cxtxtdtFindNoClick);
    onClickIn(cxdtdtFindDT1, &TfrmMain::cxdtdtFindDT1Click);
    onClickIn(cxdtdtFindDT2, &TfrmMain::cxdtdtFindDT2Click);
    onKey(cxtxtdtFindNo, &TfrmMain::cxtxtdtFindNoKeyPress);
    onKey(cxdtdtFindDT1, &TfrmMain::cxdtdtFindDT1KeyPress);
    onKey(cxdtdtFindDT2, &TfrmMain::cxdtdtFindDT2KeyPress);

    // Pages.
    on(btnAddScan, &QPushButton::clicked, &TfrmMain::btnAddScanClick);
    on(btnScanNext, &QPushButton::clicked, &TfrmMain::btnScanNextClick);
    on(btnScanPrev, &QPushButton::clicked, &TfrmMain::btnScanPrevClick);
    on(btnScanDel, &QPushButton::clicked, &TfrmMain::btnScanDelClick);
    on(btnModyfiNo, &QPushButton::clicked, &TfrmMain::btnModyfiNoClick);
    on(imgSmall, &DbImage::clicked, &TfrmMain::imgSmallClick);

    // Polyclinic lists; both lookup boxes reload the list.
    on(btnFlurAdd, &QPushButton::clicked, &TfrmMain::btnFlurAddClick);
    onKey(cxtxtdtAddTabNo, &TfrmMain::cxtxtdtAddTabNoKeyPress);
    // Changing either the type or the month reloads the same list through one handler.
    on(cbbPolyType, &DbLookupBox::keyValueChanged, &TfrmMain::cbbPolyTypePropertiesChange);
    on(cbbPolyMonth, &DbLookupBox::keyValueChanged, &TfrmMain::cbbPolyTypePropertiesChange);
    on(btnUpdateFlurList, &QPushButton::clicked, &TfrmMain::btnUpdateFlurListClick);
    cxgrdDocTypes1->setContentStyle(style(&TfrmMain::cxgrdbtblvwGrid2DBTableView1StylesGetContentStyle));
    on(dxbrbtnFlurPopUpEdit, &QAction::triggered, &TfrmMain::dxbrbtnFlurPopUpEditClick);
    on(dxbrbtnBarFlurPopUpDel, &QAction::triggered, &TfrmMain::dxbrbtnBarFlurPopUpDelClick);
    on(dxbrbtnPoly, &QAction::triggered, &TfrmMain::dxbrbtnPolyClick);
    on(dxbrbtnPolyTypesEdit, &QAction::triggered, &TfrmMain::dxbrbtnPolyTypesEditClick);
    on(dxbrbtnPolyTypesDel, &QAction::triggered, &TfrmMain::dxbrbtnPolyTypesDelClick);

    // Document types dictionary.
    on(dxbrbtnDocTypes, &QAction::triggered, &TfrmMain::dxbrbtnDocTypesClick);
    on(dxbrbtnEditTypes, &QAction::triggered, &TfrmMain::dxbrbtnEditTypesClick);
    on(dxbrbtnDelType, &QAction::triggered, &TfrmMain::dxbrbtnDelTypeClick);
}

bool TfrmMain::savePendingEdits()
{
    // An open cell editor hands its text over when it loses the focus.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    QCoreApplication::processEvents();

    bool refused = false;
    // The loop keeps going after a refusal, so every editing dataset is tried and each refusal
    // shows its own error.
    for (Dataset *dataset : dm().datasets()) {
        if (!dataset->isEditing())
            continue;
        try {
            dataset->post();
        } catch (const std::exception &e) {
            dialogs().error(errorText(e));
            refused = true;
        }
    }
    if (!refused)
        return true;
    if (dialogs().warning(QStringLiteral("Изменения не сохранены. Закрыть программу без сохранения?"),
                          DialogService::Buttons::OkCancel) != DialogService::Answer::Ok)
        return false;
    // Cancel is called on every dataset in the module, not only on those that refused.
    for (Dataset *dataset : dm().datasets())
        dataset->cancel();
    return true;
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // A row edited in place is saved when the grid leaves it; closing must not lose it.
    if (m_startupSucceeded && !savePendingEdits()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TfrmMain::setVisible(bool visible)
{
    // Repeat show requests before the start has run are swallowed, and m_startupQueued keeps
    // FormShow from being queued twice. The queued call makes FormShow run from the event loop
    // after the caller of show() has returned. Once m_startupRan is set, FormShow's own show()
    // passes straight through.
    if (visible && !m_startupRan) {
        // The start-up window comes first: this window appears only once the
        // connection has succeeded, and never after a failed start.
        if (!m_startupQueued) {
            m_startupQueued = true;
            QMetaObject::invokeMethod(this, [this] { FormShow(); }, Qt::QueuedConnection);
        }
        return;
    }
    QMainWindow::setVisible(visible);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Spontaneous show events come from the window system, for example on restore from minimised.
    // Only the first show the program itself causes centres the window.
    if (m_shownOnce || event->spontaneous())
        return;
    m_shownOnce = true;
    // A window that has never been shown may have no screen yet, so the primary screen is used
    // instead.
    if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Example: an available area of 1920×1040 at the origin has centre (959, 519). Subtracting
        // half of 661×643, which is (330, 321), puts the top-left corner at (629, 198).
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TfrmMain::FormShow()
{
    // While no window of the program is up, closing the start-up window must
    // not end the message loop; a failed start ends it through tmrAPPTerminate.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    try {
        {
            // No owner; destroyed as soon as it has closed.
            std::unique_ptr<TfrmSelfUpdate> startup(new TfrmSelfUpdate(m_ctx));
            // The context pointer is cleared before the unique_ptr destroys the dialog, so nothing
            // reaches it through m_ctx once it is gone.
            m_ctx.frmSelfUpdate = startup.get();
            // exec runs a nested event loop and returns only when the start-up dialog closes.
            startup->exec();
            startupProgress = startup->shownPositions();
            m_startupSucceeded = startup->succeeded();
            m_ctx.frmSelfUpdate = nullptr;
        }
        m_startupRan = true;

        // The window also stays hidden when a quit was scheduled on tmrAPPTerminate during the
        // start, even if the sequence itself succeeded.
        if (!m_startupSucceeded || tmrAPPTerminate->isActive()) {
            // The program is ending: the window stays hidden and unusable, no data is touched.
            setEnabled(false);
            QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
            m_formShowDone = true;
            Q_EMIT formShowFinished();
            return;
        }
        show();
        // The quit setting is restored only after show(), so closing this window ends the program
        // as it did before.
        QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);

        // These busy cursors stay until tmrDataLoadTimer unsets them.
        for (QWidget *w : {static_cast<QWidget *>(this), tsPrikaz, static_cast<QWidget *>(cxGrid1),
                           static_cast<QWidget *>(imgSmall)})
            w->setCursor(Qt::BusyCursor);
        cxdtdDate->setDate(QDate::currentDate());
        lblDataLoad->show();
        // Processing events lets the shown window and its loading label paint before the query
        // work begins.
        QCoreApplication::processEvents();
        tmrDataLoad->start();
        // imgSmall carries its hint "Увеличить" from the form; Qt shows hints without a switch.
        TdmMain &d = dm();
        // The page query is reopened with the main query's current id. tmrDataLoadTimer repeats
        // this after it has opened the main query.
        d.qryADOScan->close();
        d.qryADOScan->setParam(QStringLiteral("pID"), d.qryADOMain->field(QStringLiteral("id")));
        d.qryADOScan->open();
    } catch (...) {
        m_ctx.frmSelfUpdate = nullptr;
        m_startupRan = true;
        QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
        close();
        // A window never shown does not end the program by closing.
        m_ctx.requestQuit();
    }
    // The good path and the exception path both reach this point, and the failed-start path emits
    // before it returns, so each FormShow call emits formShowFinished exactly once.
    m_formShowDone = true;
    Q_EMIT formShowFinished();
}

void TfrmMain::tmrDataLoadTimer()
{
    tmrDataLoad->stop();
    TdmMain &d = dm();
    // The main query is opened first so that its current id exists before the page query is
    // reopened with it.
    d.qryADOMain->open();
    d.qryADOScan->close();
    d.qryADOScan->setParam(QStringLiteral("pID"), d.qryADOMain->field(QStringLiteral("id")));
    d.qryADOScan->open();
    lblDataLoad->hide();
    unsetCursor();
    tsPrikaz->unsetCursor();
    cxGrid1->unsetCursor();
    // The picture gets a pointing hand cursor because a click on it runs imgSmallClick.
    imgSmall->setCursor(Qt::PointingHandCursor);
}

void TfrmMain::tmrCloseTimer()
{
    tmrClose->stop();
    // The document window must already be in the context when this fires.
    m_ctx.frmDocShow->hide();
}

void TfrmMain::tmrAPPTerminateTimer()
{
    tmrAPPTerminate->stop();
    // The quit goes through the context, the same way as FormShow's failure path.
    m_ctx.requestQuit();
}

#include "OrdersPanel.h"
#include "ui_OrdersPanel.h"

#include "orders/OrderRules.h"
#include "records/TdmMain.h"
#include "records/StoreClock.h"
#include "session/Session.h"
#include "widgets/AppContext.h"
#include "data/Dataset.h"
#include "widgets/DateTyping.h"
#include "widgets/DbGridView.h"
#include "widgets/EventHooks.h"
#include "widgets/ErrorHandler.h"
#include "widgets/Keys.h"
#include "widgets/PageDrop.h"
#include "widgets/PopUpMenu.h"
#include "widgets/RightsGate.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

OrdersPanel::OrdersPanel(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::OrdersPanel)
{
    ui->setupUi(this);


    dxbrpmnPopUp = new QMenu(this);
    dxbrpmnPopUp->setObjectName(QStringLiteral("dxbrpmnPopUp"));
    dxbrpmnPopUp->addAction(ui->dxbrbtnEdit);
    dxbrpmnPopUp->addAction(ui->dxbrbtnDel);
    dxbrpmnPopUp->addSeparator();
    dxbrbtnXlsx = addPopUpItem(dxbrpmnPopUp, "dxbrbtnXlsx", QStringLiteral("Экспорт в Excel…"));
    dxbrbtnCsv = addPopUpItem(dxbrpmnPopUp, "dxbrbtnCsv", QStringLiteral("Экспорт в CSV…"));
    dxbrpmnPopUp->addSeparator();
    dxbrbtnHistory = addPopUpItem(dxbrpmnPopUp, "dxbrbtnHistory", QStringLiteral("История…"));

    // Date boxes start empty: their minimum date stands for "no date" and shows blank.
    for (QDateEdit *date : {ui->cxdtdDate, ui->cxdtdtFindDT1, ui->cxdtdtFindDT2}) {
        date->setSpecialValueText(QStringLiteral(" "));
        date->setDate(date->minimumDate());
    }
}

OrdersPanel::~OrdersPanel()
{
    delete ui;
}

TdmMain &OrdersPanel::dm() const
{
    return *m_ctx->dmMain;
}

DialogService &OrdersPanel::dialogs() const
{
    return *m_ctx->dialogs;
}

void OrdersPanel::attach(AppContext &ctx)
{
    m_ctx = &ctx;
    setUpGrid();
    attachPopUpMenu(ui->cxGrid1, dxbrpmnPopUp);
    connectHandlers();
    // After the key handlers, so that a date typed whole is set before Enter runs them.
    for (QDateEdit *date : {ui->cxdtdDate, ui->cxdtdtFindDT1, ui->cxdtdtFindDT2})
        acceptWholeDateTyping(date);
}

void OrdersPanel::setUpGrid()
{
    TdmMain &d = dm();
    using E = DbColumn::Editor;

    // All headers centred, widths are proportions of the grid's width.
    QVector<DbColumn> documents;
    {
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
    // Grids call the wrapper around their posts and moves, so that a refused save reaches the user.
    ui->cxGrid1->setHandlerWrapper([](const std::function<void()> &work) { runHandler(work); });
    ui->cxGrid1->setColumns(documents);
    ui->cxGrid1->setEditingEnabled(false);
    ui->cxGrid1->setDataSource(d.dsMain);
}

void OrdersPanel::connectHandlers()
{
    // Every handler is entered through runHandler.
    auto on = [this](auto *sender, auto signal, void (OrdersPanel::*handler)()) {
        connect(sender, signal, this, [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    };
    auto onKey = [this](QWidget *widget, void (OrdersPanel::*handler)(QChar)) {
        onKeyPress(widget, [this, handler](QChar key) { (this->*handler)(key); });
    };
    auto onClickIn = [this](QWidget *widget, void (OrdersPanel::*handler)()) {
        onClick(widget, [this, handler] { (this->*handler)(); });
    };

    Session *session = ctx().session;
    connect(session, &Session::pageCounterChanged, this, [this](int documentId, int counter) {
        runHandler([&] { showStoredPageCounter(documentId, counter); });
    });
    connect(session, &Session::listRefreshRequested, this, [this](bool showLoading) {
        runHandler([&] { refreshDocumentList(showLoading); });
    });

    on(ui->cbGroupName, &QComboBox::currentIndexChanged, &OrdersPanel::cbGroupNamePropertiesChange);
    on(ui->cbCategoryName, &QComboBox::currentIndexChanged, &OrdersPanel::cbCategoryNamePropertiesChange);

    on(ui->cxGrid1, &DbGridView::focusedRecordChanged, &OrdersPanel::cxGrid1DBTableView1FocusedRecordChanged);
    // Colouring runs while the grid paints: a failure there cannot be reported
    // from inside the paint, so the cell keeps its normal look.
    ui->cxGrid1->setContentStyle([this](Dataset &dataset, int row, int column) -> std::optional<QColor> {
        try {
            return cxGrid1DBTableView1StylesGetContentStyle(dataset, row, column);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    });
    on(ui->dxbrbtnEdit, &QAction::triggered, &OrdersPanel::dxbrbtnEditClick);
    on(ui->dxbrbtnDel, &QAction::triggered, &OrdersPanel::dxbrbtnDelClick);
    on(dxbrbtnXlsx, &QAction::triggered, &OrdersPanel::dxbrbtnXlsxClick);
    on(dxbrbtnCsv, &QAction::triggered, &OrdersPanel::dxbrbtnCsvClick);
    on(dxbrbtnHistory, &QAction::triggered, &OrdersPanel::dxbrbtnHistoryClick);

    on(ui->btnAddDoc, &QPushButton::clicked, &OrdersPanel::btnAddDocClick);
    onKey(ui->cxtxtdtNumber, &OrdersPanel::cxtxtdtNumberKeyPress);
    on(ui->cxchckbxFind, &QCheckBox::clicked, &OrdersPanel::cxchckbxFindClick);
    on(ui->btnFind, &QPushButton::clicked, &OrdersPanel::btnFindClick);
    onClickIn(ui->cxtxtdtFindNo, &OrdersPanel::cxtxtdtFindNoClick);
    onClickIn(ui->cxdtdtFindDT1, &OrdersPanel::cxdtdtFindDT1Click);
    onClickIn(ui->cxdtdtFindDT2, &OrdersPanel::cxdtdtFindDT2Click);
    onKey(ui->cxtxtdtFindNo, &OrdersPanel::cxtxtdtFindNoKeyPress);
    onKey(ui->cxdtdtFindDT1, &OrdersPanel::cxdtdtFindDT1KeyPress);
    onKey(ui->cxdtdtFindDT2, &OrdersPanel::cxdtdtFindDT2KeyPress);

    // Files dragged from a file manager onto a row go to that document.
    acceptDroppedFiles(ui->cxGrid1->viewport(), [this](const QStringList &paths, const QPoint &pos) {
        const QModelIndex index = ui->cxGrid1->indexAt(pos);
        runHandler([this, paths, index] { filesDroppedOnRow(paths, index.isValid() ? index.row() : -1); });
    });
}

void OrdersPanel::beginLoading()
{
    for (QWidget *w : {static_cast<QWidget *>(this), static_cast<QWidget *>(ui->cxGrid1)})
        w->setCursor(Qt::BusyCursor);
    setDateInBox(ui->cxdtdDate, storeToday(*dm().conADOMain));
}

void OrdersPanel::loadFirstTime()
{
    Dataset &list = *dm().qryADOMain;
    list.open();
    // The start-up shows the pages itself, so that a failure ends its reading.
    ctx().session->setCurrentDocument(currentDocumentId(list).toInt(), documentNumber(list));
    unsetCursor();
    ui->cxGrid1->unsetCursor();
}

void OrdersPanel::applyRights(const Rights &rights)
{
    RightsGate::apply(ui->btnAddDoc, rights.addDocuments, rights);
    RightsGate::apply(ui->dxbrbtnDel, rights.deleteDocuments, rights);
}

void OrdersPanel::focusNewNumber()
{
    ui->cxtxtdtNumber->setFocus(Qt::ShortcutFocusReason);
    ui->cxtxtdtNumber->selectAll();
}

void OrdersPanel::startFinding()
{
    if (!ui->cxchckbxFind->isChecked())
        ui->cxchckbxFind->click();
    if (ui->cxtxtdtFindNo->isEnabled()) {
        ui->cxtxtdtFindNo->setFocus(Qt::ShortcutFocusReason);
        ui->cxtxtdtFindNo->selectAll();
    }
}

QWidget *OrdersPanel::lastInTabOrder() const { return ui->cxGrid1; }

void OrdersPanel::setUpKeys()
{
    // Window keys: they work from the other tab too, which then gives way to this one.
    QWidget *window = this->window();
    Keys::addKey(window, QKeySequence::New, Qt::WindowShortcut, [this] {
        Q_EMIT showRequested();
        focusNewNumber();
    });
    Keys::showKeysInHint(ui->cxtxtdtNumber, {QKeySequence::New});
    // Ctrl+F belongs to the search by the words of a page; this is its neighbour.
    const QKeySequence find(Qt::CTRL | Qt::SHIFT | Qt::Key_F);
    Keys::addKey(window, find, Qt::WindowShortcut, [this] {
        Q_EMIT showRequested();
        startFinding();
    });
    Keys::showKeysInHint(ui->cxchckbxFind, {find});
    // Enter on a document of the list opens its pages in the viewer.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter})
        Keys::addKey(ui->cxGrid1, QKeySequence(key), Qt::WidgetShortcut, [this] { Q_EMIT pagesViewRequested(); });
    Keys::gridKeys(ui->cxGrid1, ui->dxbrbtnEdit, ui->dxbrbtnDel);
}

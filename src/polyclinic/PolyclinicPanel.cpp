/*
 * Runs the polyclinic list panel. The constructor builds the widgets and the pop-up menu. attach
 * must run before any handler, because it stores the context that dm() and dialogs() read; it then
 * binds the grid and both lookup boxes and connects every handler. The print and export items
 * build a ListTable from the grouped grid. That table is limited to the chosen month and titled
 * with the type the list was last loaded for. The history item opens the change log of the current
 * row.
 */
#include "PolyclinicPanel.h"
#include "ui_PolyclinicPanel.h"

#include "exports/ListOutputs.h"
#include "polyclinic/PolyRules.h"
#include "records/TdmMain.h"
#include "records/StoreClock.h"
#include "data/DataSource.h"
#include "data/Dataset.h"
#include "data/ParamTypes.h"
#include "widgets/AppContext.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbLookupBox.h"
#include "widgets/Keys.h"
#include "widgets/DialogService.h"
#include "widgets/EventHooks.h"
#include "widgets/ErrorHandler.h"
#include "widgets/HistoryWindow.h"
#include "widgets/PopUpMenu.h"
#include "widgets/RightsGate.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

PolyclinicPanel::PolyclinicPanel(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::PolyclinicPanel)
{
    ui->setupUi(this);


    // The menu is parented to the panel, so it lives as long as the panel. Its edit and delete
    // actions come from the form; the other items are created here.
    dxbrpmnFlurPopUp = new QMenu(this);
    dxbrpmnFlurPopUp->setObjectName(QStringLiteral("dxbrpmnFlurPopUp"));
    dxbrpmnFlurPopUp->addAction(ui->dxbrbtnFlurPopUpEdit);
    dxbrpmnFlurPopUp->addAction(ui->dxbrbtnBarFlurPopUpDel);
    dxbrpmnFlurPopUp->addSeparator();
    dxbrbtnFlurPrint = addPopUpItem(dxbrpmnFlurPopUp, "dxbrbtnFlurPrint", QStringLiteral("Печать…"));
    dxbrbtnFlurPdf = addPopUpItem(dxbrpmnFlurPopUp, "dxbrbtnFlurPdf", QStringLiteral("Сохранить в PDF…"));
    dxbrbtnFlurXlsx = addPopUpItem(dxbrpmnFlurPopUp, "dxbrbtnFlurXlsx", QStringLiteral("Экспорт в Excel…"));
    dxbrbtnFlurCsv = addPopUpItem(dxbrpmnFlurPopUp, "dxbrbtnFlurCsv", QStringLiteral("Экспорт в CSV…"));
    dxbrpmnFlurPopUp->addSeparator();
    dxbrbtnFlurBulkAdd = addPopUpItem(dxbrpmnFlurPopUp, "dxbrbtnFlurBulkAdd", QStringLiteral("Добавить из списка…"));
    dxbrpmnFlurPopUp->addSeparator();
    dxbrbtnFlurHistory = addPopUpItem(dxbrpmnFlurPopUp, "dxbrbtnFlurHistory", QStringLiteral("История…"));

    // The loading label lies over the list.
    ui->cxlblLoading->raise();
    // The label is hidden at start; raise only keeps it above the grid whenever it is shown.
    ui->cxlblLoading->hide();
}

PolyclinicPanel::~PolyclinicPanel()
{
    delete ui;
}

TdmMain &PolyclinicPanel::dm() const
{
    // m_ctx is set only by attach, so this and dialogs() rely on attach having run first.
    return *m_ctx->dmMain;
}

DialogService &PolyclinicPanel::dialogs() const
{
    return *m_ctx->dialogs;
}

void PolyclinicPanel::attach(AppContext &ctx)
{
    // The context must be stored first, because setUpGrid reads the data module through dm().
    m_ctx = &ctx;
    setUpGrid();
    attachPopUpMenu(ui->cxgrdDocTypes1, dxbrpmnFlurPopUp);
    connectHandlers();
}

void PolyclinicPanel::setUpGrid()
{
    TdmMain &d = dm();
    using E = DbColumn::Editor;
    // Grouped by the hidden list month, a count under TabNo.
    QVector<DbColumn> poly;
    // Six columns in display order. Status uses a checkbox editor and DateIN a date-time editor;
    // the rest are plain text.
    poly << DbColumn::make("cxgrdbclmnGrid2DBTableView1TabNo", QStringLiteral("Табельный №"), "TabNo", 38, E::Text, true);
    poly << DbColumn::make("cxgrdbclmnGrid2DBTableView1Status", QStringLiteral("Статус"), "Status", 0, E::CheckBox);
    poly << DbColumn::make("cxgrdbclmnGrid2DBTableView1Deb", QStringLiteral("Долг"), "Deb", 25, E::Text);
    poly << DbColumn::make("cxgrdbclmnGrid2DBTableView1FIO", QStringLiteral("Ф.И.О"), "FIO", 141, E::Text, true);
    poly << DbColumn::make("cxgrdbclmnGrid2DBTableView1DateIN", QStringLiteral("Дата прохождения"), "DateIN", 60, E::DateTime, true, false);
    poly << DbColumn::make("cxgrdbclmnGrid2DBTableView1DEPARTMENT", QStringLiteral("Подразделение"), "DEPARTMENT", 97, E::Text, true);
    // Grids call the wrapper around their posts and moves, so that a refused save reaches the user.
    ui->cxgrdDocTypes1->setHandlerWrapper([](const std::function<void()> &work) { runHandler(work); });
    ui->cxgrdDocTypes1->setColumns(poly);
    // Rows are grouped by DateIN, the first day of the list month, so each list month forms one
    // group.
    ui->cxgrdDocTypes1->setGroupField(QStringLiteral("DateIN"));
    ui->cxgrdDocTypes1->setFooterCountColumn(QStringLiteral("TabNo"));
    ui->cxgrdDocTypes1->setGroupByBoxVisible(true);
    ui->cxgrdDocTypes1->setEditingEnabled(false);
    ui->cxgrdDocTypes1->setDataSource(d.dsFlurView);

    // The type box is keyed by id and shows Type_Name. The month box uses Month_Name as both key
    // and text, so its current text is what listMonthText reads.
    ui->cbbPolyType->setDataSource(d.dsPolyTypes, QStringLiteral("id"), QStringLiteral("Type_Name"));
    ui->cbbPolyMonth->setDataSource(d.dsPolyMonth, QStringLiteral("Month_Name"), QStringLiteral("Month_Name"));
}

void PolyclinicPanel::connectHandlers()
{
    // Every handler is entered through runHandler.
    auto on = [this](auto *sender, auto signal, void (PolyclinicPanel::*handler)()) {
        // The member pointer is captured by value, so each connection calls its own handler inside
        // runHandler.
        connect(sender, signal, this, [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    };
    on(ui->btnFlurAdd, &QPushButton::clicked, &PolyclinicPanel::btnFlurAddClick);
    onKeyPress(ui->cxtxtdtAddTabNo, [this](QChar key) { cxtxtdtAddTabNoKeyPress(key); });
    // Both lookup boxes reload the list.
    on(ui->cbbPolyType, &DbLookupBox::keyValueChanged, &PolyclinicPanel::cbbPolyTypePropertiesChange);
    on(ui->cbbPolyMonth, &DbLookupBox::keyValueChanged, &PolyclinicPanel::cbbPolyTypePropertiesChange);
    on(ui->btnUpdateFlurList, &QPushButton::clicked, &PolyclinicPanel::btnUpdateFlurListClick);
    // Colouring runs while the grid paints: a failure there cannot be reported
    // from inside the paint, so the cell keeps its normal look.
    ui->cxgrdDocTypes1->setContentStyle([this](Dataset &dataset, int row, int column) -> std::optional<QColor> {
        try {
            return cxgrdbtblvwGrid2DBTableView1StylesGetContentStyle(dataset, row, column);
        } catch (const std::exception &) {
            return std::nullopt;
        }
    });
    on(ui->dxbrbtnFlurPopUpEdit, &QAction::triggered, &PolyclinicPanel::dxbrbtnFlurPopUpEditClick);
    on(ui->dxbrbtnBarFlurPopUpDel, &QAction::triggered, &PolyclinicPanel::dxbrbtnBarFlurPopUpDelClick);
    on(dxbrbtnFlurPrint, &QAction::triggered, &PolyclinicPanel::dxbrbtnFlurPrintClick);
    on(dxbrbtnFlurPdf, &QAction::triggered, &PolyclinicPanel::dxbrbtnFlurPdfClick);
    on(dxbrbtnFlurXlsx, &QAction::triggered, &PolyclinicPanel::dxbrbtnFlurXlsxClick);
    on(dxbrbtnFlurCsv, &QAction::triggered, &PolyclinicPanel::dxbrbtnFlurCsvClick);
    on(dxbrbtnFlurBulkAdd, &QAction::triggered, &PolyclinicPanel::dxbrbtnFlurBulkAddClick);
    on(dxbrbtnFlurHistory, &QAction::triggered, &PolyclinicPanel::dxbrbtnFlurHistoryClick);
}

// ---- The list leaves the program -------------------------------------------------------------

namespace {

// The name of the list type the list was last loaded for.
QString loadedTypeName(const DbGroupedGridView &grid, const DbLookupBox &typeBox)
{
    Dataset *view = grid.dataset();
    DataSource *types = typeBox.dataSource();
    if (!view || !types || !types->dataSet() || !types->dataSet()->isOpen())
        return typeBox.currentText();
    // This is the id_type parameter the view was last queried with, not the box's current choice.
    const QVariant loaded = view->param(QStringLiteral("id_type"));
    Dataset &t = *types->dataSet();
    const int id = t.fieldIndex(QStringLiteral("id"));
    const int name = t.fieldIndex(QStringLiteral("Type_Name"));
    // A linear search of the types rows. If the parameter is 3, the row whose id is 3 gives its
    // Type_Name. A null parameter, a missing field or no matching row falls through to the box
    // text.
    for (int row = 0; id >= 0 && name >= 0 && row < t.recordCount(); ++row) {
        if (!isNullValue(loaded) && t.value(row, id).toLongLong() == loaded.toLongLong())
            return t.value(row, name).toString();
    }
    return typeBox.currentText();
}

} // namespace

ListTable PolyclinicPanel::listTable(const QDate &today) const
{
    std::optional<QDate> month;
    // A month text outside the table yields no month, so no filter is set and every group is
    // exported.
    if (const std::optional<QString> text = listMonthText(ui->cbbPolyMonth->currentText(), today))
        month = parseDayMonthYear(*text).date();

    GroupFilter filter;
    if (month) {
        // Keeps a group only when its list day has the same year and month. With March of this
        // year chosen, only the March group of this year stays.
        filter = [month](const QVariant &groupValue) {
            const QDate date = listDayOf(groupValue);
            return date.year() == month->year() && date.month() == month->month();
        };
    }
    ListTable table = listOfGroupedGrid(*ui->cxgrdDocTypes1, filter);
    table.title = QStringLiteral("Список поликлиники: %1").arg(listText(loadedTypeName(*ui->cxgrdDocTypes1, *ui->cbbPolyType)));
    // The subtitle tells the reader whether one month or the whole list was exported.
    table.subtitle = month ? QStringLiteral("Месяц: %1").arg(listMonthName(*month)) : QStringLiteral("Все месяцы списка");
    return table;
}

// The list on screen, or nothing with a warning when no list type has been
// loaded yet (the grid is empty and has no title to give).
std::optional<ListTable> PolyclinicPanel::listOrWarn()
{
    Dataset *view = ui->cxgrdDocTypes1->dataset();
    // The view's id_type parameter is set only when a type has been chosen; a null one means no
    // list has been loaded yet.
    if (!view || isNullValue(view->param(QStringLiteral("id_type")))) {
        dialogs().warning(QStringLiteral("Необходимо выбрать тип списка!"));
        return std::nullopt;
    }
    // Today comes from the store's clock through the main connection, the same source the add path
    // uses for the current month.
    return listTable(storeToday(*dm().conADOMain));
}

void PolyclinicPanel::dxbrbtnFlurPrintClick()
{
    if (const std::optional<ListTable> list = listOrWarn())
        previewList(dialogs(), *list);
}

void PolyclinicPanel::dxbrbtnFlurPdfClick()
{
    if (const std::optional<ListTable> list = listOrWarn())
        saveListAs(dialogs(), *list, ListFile::Pdf);
}

void PolyclinicPanel::dxbrbtnFlurXlsxClick()
{
    if (const std::optional<ListTable> list = listOrWarn())
        saveListAs(dialogs(), *list, ListFile::Xlsx);
}

void PolyclinicPanel::dxbrbtnFlurCsvClick()
{
    if (const std::optional<ListTable> list = listOrWarn())
        saveListAs(dialogs(), *list, ListFile::Csv);
}

// ---- The list record's history -------------------------------------------------------------------

void PolyclinicPanel::dxbrbtnFlurHistoryClick()
{
    Dataset &view = *dm().qryADOFlurView;
    // A closed or empty list, or no current row, leaves nothing to show history for.
    if (!view.isOpen() || view.recordCount() == 0 || view.currentRow() < 0) {
        dialogs().warning(QStringLiteral("Выберите запись в списке."));
        return;
    }
    // The row id, as text, identifies the record whose history the window reads from the
    // Kelvra_Poly_Main table.
    const QString key = view.field(QStringLiteral("id")).toString();
    HistoryWindow window(*dm().conADOMain, QStringLiteral("Kelvra_Poly_Main"), key,
                         QStringLiteral("табельный № %1").arg(view.field(QStringLiteral("TabNo")).toString().trimmed()), this);
    window.setObjectName(QStringLiteral("frmHistory"));
    window.exec();
}

void PolyclinicPanel::applyRights(const Rights &rights)
{
    RightsGate::apply(ui->btnFlurAdd, rights.addListRecords, rights);
    // Single and bulk addition share one right, so a user who may not add records gets neither
    // path.
    RightsGate::apply(dxbrbtnFlurBulkAdd, rights.addListRecords, rights);
    RightsGate::apply(ui->dxbrbtnFlurPopUpEdit, rights.editListStatus, rights);
    RightsGate::apply(ui->dxbrbtnBarFlurPopUpDel, rights.deleteListRecords, rights);
}

QLabel *PolyclinicPanel::loadingLabel() const { return ui->cxlblLoading; }

void PolyclinicPanel::setUpKeys()
{
    // The list is reloaded with F5, as a browser reloads its page.
    Keys::clickByKey(ui->btnUpdateFlurList, QKeySequence(Qt::Key_F5));
    Keys::showKeysInHint(ui->btnUpdateFlurList, {QKeySequence(Qt::Key_F5)});
    // The grid's keys are mapped to the same edit and delete actions the pop-up menu uses, so the
    // rights applied to those actions cover the keys too.
    Keys::gridKeys(ui->cxgrdDocTypes1, ui->dxbrbtnFlurPopUpEdit, ui->dxbrbtnBarFlurPopUpDel);
}

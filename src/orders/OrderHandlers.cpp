// The orders panel's handlers: selectors, document list, adding and finding documents.
#include "OrdersPanel.h"
#include "ui_OrdersPanel.h"

#include "widgets/AppContext.h"
#include "widgets/DialogService.h"
#include "widgets/DateTyping.h"
#include "widgets/ErrorHandler.h"
#include "widgets/Guards.h"
#include "session/Session.h"
#include "records/TdmMain.h"
#include "records/StoreClock.h"
#include "data/DbError.h"
#include "orders/OrderRules.h"
#include "records/TypeSelectors.h"
#include "widgets/Selectors.h"
#include "exports/ListOutputs.h"
#include "data/ParamTypes.h"
#include "widgets/DbGridView.h"
#include "widgets/FocusReturn.h"
#include "widgets/HistoryWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

const QChar Enter(13);

} // namespace

// ---- Group, category and type selectors ----------------------------------------------------------

void OrdersPanel::tsPrikazShow()
{
    FillGroupNames();
}

void OrdersPanel::cbGroupNamePropertiesChange()
{
    FillCategoryNames();
}

void OrdersPanel::cbCategoryNamePropertiesChange()
{
    FillDocTypes();
}

// Each fill keeps the chosen item or selects the last; that change runs the fill of the level below.
void OrdersPanel::FillGroupNames()
{
    fillSelector(*dm().qryFrmMainDocTypesCombosFiller, {groupSelectorSql()}, ui->cbGroupName);
}

void OrdersPanel::FillCategoryNames()
{
    if (ui->cbGroupName->currentIndex() == -1)
        return;
    fillSelector(*dm().qryFrmMainDocTypesCombosFiller, categorySelectorLines(selectedId(ui->cbGroupName).toInt()),
                 ui->cbCategoryName);
}

void OrdersPanel::FillDocTypes()
{
    if (ui->cbCategoryName->currentIndex() == -1)
        return;
    fillSelector(*dm().qryFrmMainDocTypesCombosFiller, typeSelectorLines(selectedId(ui->cbCategoryName).toInt()), ui->cbDocType);
}

// ---- Document list and current document ----------------------------------------------------------

void OrdersPanel::cxGrid1DBTableView1FocusedRecordChanged()
{
    const Dataset &list = *listDataset(ui->cxGrid1->dataSource(), dm());
    // The pages of the document follow the session.
    ctx().session->chooseDocument(currentDocumentId(list).toInt(), documentNumber(list));
}

std::optional<QColor> OrdersPanel::cxGrid1DBTableView1StylesGetContentStyle(Dataset & /*dataset*/, int /*row*/, int /*column*/)
{
    // Every cell of the list, important or not, in both modes.
    return cxstyl3;
}

void OrdersPanel::dxbrbtnEditClick()
{
    ui->cxGrid1->setEditingEnabled(ui->dxbrbtnEdit->isChecked());
}

void OrdersPanel::dxbrbtnDelClick()
{
    if (!dialogs().confirm(QStringLiteral("Вы действительно хотите удалить документ?")))
        return;
    TdmMain &d = dm();
    // The requeries below would otherwise post an unsaved edit of the deleted document.
    const std::optional<QVariant> key =
        listDataset(ui->cxGrid1->dataSource(), d)->keyForDeletion(QStringLiteral("id"));
    if (!key)
        return;
    const LoadingLabelGuard loading(m_loading);
    d.documents->remove(key->toInt());
    // The searches keep their parameters, so the document leaves their results too.
    d.qryADOMain->requery();
    d.qryADOFindNbr->requery();
    d.qryADOFindDT->requery();
}

// ---- Adding a document ---------------------------------------------------------------------------

void OrdersPanel::btnAddDocClick()
{
    const QString number = ui->cxtxtdtNumber->text();
    if (number.isEmpty()) {
        if (dialogs().warning(QStringLiteral("Введите номер документа!"), DialogService::Buttons::OkCancel)
            == DialogService::Answer::Ok)
            returnFocusTo(ui->cxtxtdtNumber);
        return;
    }

    TdmMain &d = dm();
    DocumentsRepository::NewDocument document;
    document.number = number;
    document.important = ui->cxchckbxImporten->isChecked();

    // The insert is the whole operation: its failure means nothing was stored,
    // and the message says why. Once it is committed the document is stored,
    // whatever the list's re-read after it does: that failure says so, and a
    // retry would store the document twice.
    const QString failed = QStringLiteral("Ошибка добавления документа в базу данных!");
    int id = 0;
    try {
        // The chosen day at the time of the click, by the store's clock; a
        // date typed impossible is refused here, under the box's caption.
        document.date = QDateTime(dateInBox(ui->cxdtdDate, ui->lbl3->text()), storeNow(*d.conADOMain).time());
        if (ui->cbDocType->currentText().isEmpty()) {
            dialogs().warning(QStringLiteral("Укажите тип добавляемого документа!"));
            return;
        }
        document.typeId = selectedId(ui->cbDocType).toInt();
        const LoadingLabelGuard loading(m_loading);
        id = d.documents->add(document, ui->lbl2->text());
    } catch (const BadValueError &e) {
        // A value the store cannot take: which box, and why, under the usual message.
        dialogs().error(QStringLiteral("%1\n%2").arg(failed, e.message()));
        return;
    } catch (const std::exception &e) {
        dialogs().error(QStringLiteral("%1\nДокумент не сохранён. %2").arg(failed, errorText(e)));
        return;
    }
    try {
        const LoadingLabelGuard loading(m_loading);
        // The list stands on the clerk's own document, even when another
        // workstation added a newer one meanwhile.
        d.qryADOMain->requery();
        d.qryADOMain->locate(QStringLiteral("id"), id);
    } catch (const std::exception &e) {
        dialogs().error(QStringLiteral("Документ № %1 добавлен в базу данных, но список не обновился: он обновится при "
                                       "следующем обращении к базе. Не добавляйте документ повторно.\n%2")
                            .arg(number.trimmed(), errorText(e)));
    }
}

void OrdersPanel::cxtxtdtNumberKeyPress(QChar key)
{
    // While searching, adding is switched off; Enter must not get round that.
    if (key != Enter || !ui->btnAddDoc->isEnabled())
        return;
    btnAddDocClick();
    // The next number typed replaces this one.
    returnFocusTo(ui->cxtxtdtNumber);
}

// ---- Finding documents ---------------------------------------------------------------------------

void OrdersPanel::cxchckbxFindClick()
{
    TdmMain &d = dm();
    const bool searching = ui->cxchckbxFind->isChecked();
    // The panel follows the box first, so that a failing requery below cannot
    // leave adding switched off outside search mode.
    ui->cxtxtdtFindNo->setEnabled(searching);
    ui->cxdtdtFindDT1->setEnabled(searching);
    ui->cxdtdtFindDT2->setEnabled(searching);
    ui->btnFind->setEnabled(searching);
    ui->btnAddDoc->setEnabled(!searching);
    if (searching) {
        ui->cxGrid1->setDataSource(d.dsFind);
        setDateInBox(ui->cxdtdtFindDT1, storeToday(*d.conADOMain));
        setDateInBox(ui->cxdtdtFindDT2, storeToday(*d.conADOMain));
    } else {
        ui->cxGrid1->setDataSource(d.dsMain);
        d.qryADOMain->requery();
    }
}

void OrdersPanel::btnFindClick()
{
    TdmMain &d = dm();
    const bool byNumber = ui->cxtxtdtFindNo->isEnabled() && !ui->cxtxtdtFindNo->text().isEmpty();
    Dataset *found = byNumber ? d.qryADOFindNbr : d.qryADOFindDT;
    d.dsFind->setDataSet(found);

    QString failure;
    if (byNumber) {
        found->setParam(QStringLiteral("pNumber"), ui->cxtxtdtFindNo->text(), ui->lbl5->text());
        failure = QStringLiteral("Укажите номер документа!");
    } else {
        // Not caught here: a date typed impossible, or one that cannot be read
        // back, reaches the default handler.
        found->setParam(QStringLiteral("pDT1"), findStartBound(dateInBox(ui->cxdtdtFindDT1, ui->lbl6->text())));
        found->setParam(QStringLiteral("pDT2"), findEndBound(dateInBox(ui->cxdtdtFindDT2, ui->lbl7->text())));
        failure = QStringLiteral("Укажите начальную и конечную дату поиска!");
    }

    try {
        const LoadingLabelGuard loading(m_loading);
        if (!found->isOpen())
            found->open();
        found->requery();
        // The pages shown are the found document's.
        cxGrid1DBTableView1FocusedRecordChanged();
    } catch (const BadValueError &e) {
        dialogs().warning(failure + QLatin1Char('\n') + e.message());
    } catch (const std::exception &) {
        dialogs().warning(failure);
    }

    ui->cxtxtdtFindNo->setEnabled(true);
    ui->cxdtdtFindDT1->setEnabled(true);
    ui->cxdtdtFindDT2->setEnabled(true);
}

void OrdersPanel::cxtxtdtFindNoClick()
{
    ui->cxtxtdtFindNo->setEnabled(true);
    ui->cxdtdtFindDT1->setEnabled(false);
    ui->cxdtdtFindDT2->setEnabled(false);
}

void OrdersPanel::cxdtdtFindDT1Click()
{
    ui->cxtxtdtFindNo->setEnabled(false);
    ui->cxdtdtFindDT1->setEnabled(true);
    ui->cxdtdtFindDT2->setEnabled(true);
}

void OrdersPanel::cxdtdtFindDT2Click()
{
    cxdtdtFindDT1Click();
}

void OrdersPanel::cxtxtdtFindNoKeyPress(QChar key)
{
    if (key != Enter)
        return;
    btnFindClick();
    returnFocusTo(ui->cxtxtdtFindNo);
}

void OrdersPanel::cxdtdtFindDT1KeyPress(QChar key)
{
    if (key == Enter)
        btnFindClick();
}

void OrdersPanel::cxdtdtFindDT2KeyPress(QChar key)
{
    if (key == Enter)
        btnFindClick();
}

// ---- Requests of other windows -------------------------------------------------------------------

bool OrdersPanel::showDocument(int documentId, const QString &number)
{
    TdmMain &d = dm();
    // Out of search mode, the way its check box leaves it.
    if (ui->cxchckbxFind->isChecked()) {
        ui->cxchckbxFind->setChecked(false);
        cxchckbxFindClick();
    }
    bool found = d.qryADOMain->locate(QStringLiteral("id"), documentId);
    if (!found && !number.isEmpty()) {
        // Older than the main list: the search by number may still show it.
        ui->cxchckbxFind->setChecked(true);
        cxchckbxFindClick();
        ui->cxtxtdtFindNo->setText(number);
        btnFindClick();
        Dataset *list = d.dsFind->dataSet();
        found = list && list->isOpen() && list->locate(QStringLiteral("id"), documentId);
    }
    return found;
}

void OrdersPanel::showStoredPageCounter(int documentId, int counter)
{
    // The row shows the counter the store now holds, without reading the whole list again.
    Dataset &list = *listDataset(ui->cxGrid1->dataSource(), dm());
    if (!list.isOpen() || currentDocumentId(list).toInt() != documentId)
        return;
    const QString pageNumber = QStringLiteral("Page_Number");
    QVariant value = counter;
    const QVariant old = list.field(pageNumber);
    if (old.isValid())
        value.convert(old.metaType());
    list.setCachedValue(list.currentRow(), pageNumber, value);
}

void OrdersPanel::refreshDocumentList(bool showLoading)
{
    // Read again, then back on the current document; the list's focus handler reloads its pages.
    Dataset &list = *listDataset(ui->cxGrid1->dataSource(), dm());
    const int id = ctx().session->currentDocument();
    {
        std::optional<LoadingLabelGuard> loading;
        if (showLoading)
            loading.emplace(m_loading);
        list.requery();
    }
    list.locate(QStringLiteral("id"), id);
}

void OrdersPanel::filesDroppedOnRow(const QStringList &paths, int row)
{
    if (paths.isEmpty()) {
        dialogs().warning(QStringLiteral("Сюда можно перетащить только файлы JPEG и PDF."));
        return;
    }
    // Below the last row of the list there is no document to add to.
    if (row < 0) {
        dialogs().warning(QStringLiteral("Перетащите файлы на строку документа."));
        return;
    }
    // The pages go to that document, which becomes the current one.
    const QModelIndex current = ui->cxGrid1->currentIndex();
    ui->cxGrid1->setCurrentIndex(ui->cxGrid1->model()->index(row, current.isValid() ? current.column() : 0));
    ctx().session->offerPageFiles(paths);
}

// ---- The list leaves the program -----------------------------------------------------------------

namespace {

// The document list on screen: the main list, or in search mode the result
// of the last search, titled by its criteria.
ListTable documentListTable(const DbGridView &grid, bool searching)
{
    ListTable table = listOfGrid(grid);
    Dataset *shown = grid.dataset();
    if (!searching || !shown) {
        table.title = QStringLiteral("Документы");
        table.subtitle = QStringLiteral("Документы за последние 720 дней");
        return table;
    }
    table.title = QStringLiteral("Результаты поиска");
    if (shown->name() == QLatin1String("qryADOFindNbr"))
        table.subtitle = QStringLiteral("Номер: %1").arg(listText(shown->param(QStringLiteral("pNumber")).toString()));
    else
        table.subtitle = QStringLiteral("Даты: с %1 по %2")
                             .arg(listDayText(shown->param(QStringLiteral("pDT1"))), listDayText(shown->param(QStringLiteral("pDT2"))));
    return table;
}

} // namespace

void OrdersPanel::dxbrbtnXlsxClick()
{
    saveListAs(dialogs(), documentListTable(*ui->cxGrid1, ui->cxchckbxFind->isChecked()), ListFile::Xlsx);
}

void OrdersPanel::dxbrbtnCsvClick()
{
    saveListAs(dialogs(), documentListTable(*ui->cxGrid1, ui->cxchckbxFind->isChecked()), ListFile::Csv);
}

// ---- The document's history ------------------------------------------------------------------------

void OrdersPanel::dxbrbtnHistoryClick()
{
    const int id = ctx().session->currentDocument();
    if (id <= 0) {
        dialogs().warning(QStringLiteral("Выберите документ в списке."));
        return;
    }
    HistoryWindow window(*dm().conADOMain, QStringLiteral("Kelvra_Prikaz_Main"), QString::number(id),
                         QStringLiteral("документ № %1").arg(ctx().session->currentDocumentNumber().trimmed()), this);
    window.setObjectName(QStringLiteral("frmHistory"));
    window.exec();
}

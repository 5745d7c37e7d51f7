// Order registry handlers of the main window: selectors, document list,
// adding and finding documents.
#include "app/modMain.h"

#include "app/AppWindows.h"
#include "app/DialogService.h"
#include "app/FormFit.h"
#include "app/Guards.h"
#include "session/Session.h"
#include "records/DataModuleMain.h"
#include "data/DbError.h"
#include "orders/OrderRules.h"
#include "pages/PageRules.h"
#include "orders/Selectors.h"
#include "widgets/DbGridView.h"
#include "widgets/FocusReturn.h"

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

void TfrmMain::tsPrikazShow()
{
    FillGroupNames();
}

void TfrmMain::cbGroupNamePropertiesChange()
{
    FillCategoryNames();
}

void TfrmMain::cbCategoryNamePropertiesChange()
{
    FillDocTypes();
}

// Each fill keeps the chosen item or selects the last; that change runs the fill of the level below.
void TfrmMain::FillGroupNames()
{
    fillSelector(*dm().qryFrmMainDocTypesCombosFiller, {groupSelectorSql()}, cbGroupName);
}

void TfrmMain::FillCategoryNames()
{
    if (cbGroupName->currentIndex() == -1)
        return;
    fillSelector(*dm().qryFrmMainDocTypesCombosFiller, categorySelectorLines(selectedId(cbGroupName).toInt()),
                 cbCategoryName);
}

void TfrmMain::FillDocTypes()
{
    if (cbCategoryName->currentIndex() == -1)
        return;
    fillSelector(*dm().qryFrmMainDocTypesCombosFiller, typeSelectorLines(selectedId(cbCategoryName).toInt()), cbDocType);
}

// ---- Document list and current document ----------------------------------------------------------

void TfrmMain::cxGrid1DBTableView1FocusedRecordChanged()
{
    Dataset *list = listDataset(cxGrid1DBTableView1->dataSource(), dm());
    Dataset *scan = dm().qryADOScan;
    const QVariant id = currentDocumentId(*list);
    ctx().session->setCurrentDocument(id.toInt());
    scan->setParam(QStringLiteral("pID"), id);
    {
        const LoadingLabelGuard loading(lblDataLoad);
        scan->requery();
    }
    setTextFromRightEdge(cxlblDocPageNo, pageLabelText(*scan));
    lblPageStatus->clear();   // it told about another document
}

std::optional<QColor> TfrmMain::cxGrid1DBTableView1StylesGetContentStyle(Dataset & /*dataset*/, int /*row*/, int /*column*/)
{
    // Every cell of the list, important or not, in both modes.
    return cxstyl3;
}

void TfrmMain::dxbrbtnEditClick()
{
    cxGrid1DBTableView1->setEditingEnabled(dxbrbtnEdit->isChecked());
}

void TfrmMain::dxbrbtnDelClick()
{
    if (!dialogs().confirm(QStringLiteral("Вы действительно хотите удалить документ?")))
        return;
    TdmMain &d = dm();
    // The requeries below would otherwise post an unsaved edit of the deleted document.
    const std::optional<QVariant> key =
        listDataset(cxGrid1DBTableView1->dataSource(), d)->keyForDeletion(QStringLiteral("id"));
    if (!key)
        return;
    const LoadingLabelGuard loading(lblDataLoad);
    d.documents->remove(key->toInt());
    // The searches keep their parameters, so the document leaves their results too.
    d.qryADOMain->requery();
    d.qryADOFindNbr->requery();
    d.qryADOFindDT->requery();
}

// ---- Adding a document ---------------------------------------------------------------------------

void TfrmMain::btnAddDocClick()
{
    const QString number = cxtxtdtNumber->text();
    if (number.isEmpty()) {
        if (dialogs().warning(QStringLiteral("Введите номер документа!"), DialogService::Buttons::OkCancel)
            == DialogService::Answer::Ok)
            returnFocusTo(cxtxtdtNumber);
        return;
    }

    TdmMain &d = dm();
    DocumentsRepository::NewDocument document;
    document.number = number;
    // The chosen day at the time of the click.
    document.date = QDateTime(cxdtdDate->date(), QTime::currentTime());
    document.important = cxchckbxImporten->isChecked();

    try {
        if (cbDocType->currentText().isEmpty()) {
            dialogs().warning(QStringLiteral("Укажите тип добавляемого документа!"));
            return;
        }
        document.typeId = selectedId(cbDocType).toInt();
        const LoadingLabelGuard loading(lblDataLoad);
        const int id = d.documents->add(document, lbl2->text());
        // The list stands on the clerk's own document, even when another
        // workstation added a newer one meanwhile.
        d.qryADOMain->requery();
        d.qryADOMain->locate(QStringLiteral("id"), id);
    } catch (const BadValueError &e) {
        // A value the store cannot take: which box, and why, under the usual message.
        dialogs().error(QStringLiteral("Ошибка добавления документа в базу данных!\n%1").arg(e.message()));
    } catch (const std::exception &) {
        dialogs().error(QStringLiteral("Ошибка добавления документа в базу данных!"));
    }
}

void TfrmMain::cxtxtdtNumberKeyPress(QChar key)
{
    // While searching, adding is switched off; Enter must not get round that.
    if (key != Enter || !btnAddDoc->isEnabled())
        return;
    btnAddDocClick();
    // The next number typed replaces this one.
    returnFocusTo(cxtxtdtNumber);
}

// ---- Finding documents ---------------------------------------------------------------------------

void TfrmMain::cxchckbxFindClick()
{
    TdmMain &d = dm();
    const bool searching = cxchckbxFind->isChecked();
    // The panel follows the box first, so that a failing requery below cannot
    // leave adding switched off outside search mode.
    cxtxtdtFindNo->setEnabled(searching);
    cxdtdtFindDT1->setEnabled(searching);
    cxdtdtFindDT2->setEnabled(searching);
    btnFind->setEnabled(searching);
    btnAddDoc->setEnabled(!searching);
    if (searching) {
        cxGrid1DBTableView1->setDataSource(d.dsFind);
        cxdtdtFindDT1->setDate(QDate::currentDate());
        cxdtdtFindDT2->setDate(QDate::currentDate());
    } else {
        cxGrid1DBTableView1->setDataSource(d.dsMain);
        d.qryADOMain->requery();
    }
}

void TfrmMain::btnFindClick()
{
    TdmMain &d = dm();
    const bool byNumber = cxtxtdtFindNo->isEnabled() && !cxtxtdtFindNo->text().isEmpty();
    Dataset *found = byNumber ? d.qryADOFindNbr : d.qryADOFindDT;
    d.dsFind->setDataSet(found);

    QString failure;
    if (byNumber) {
        found->setParam(QStringLiteral("pNumber"), cxtxtdtFindNo->text(), lbl5->text());
        failure = QStringLiteral("Укажите номер документа!");
    } else {
        found->setParam(QStringLiteral("pDT1"), findStartBound(cxdtdtFindDT1->date()));
        // Not caught here: a date that cannot be read back reaches the default handler.
        found->setParam(QStringLiteral("pDT2"), findEndBound(cxdtdtFindDT2->date()));
        failure = QStringLiteral("Укажите начальную и конечную дату поиска!");
    }

    try {
        const LoadingLabelGuard loading(lblDataLoad);
        if (!found->isOpen())
            found->open();
        found->requery();
        d.qryADOScan->requery();
    } catch (const BadValueError &e) {
        dialogs().warning(failure + QLatin1Char('\n') + e.message());
    } catch (const std::exception &) {
        dialogs().warning(failure);
    }

    cxtxtdtFindNo->setEnabled(true);
    cxdtdtFindDT1->setEnabled(true);
    cxdtdtFindDT2->setEnabled(true);
}

void TfrmMain::cxtxtdtFindNoClick()
{
    cxtxtdtFindNo->setEnabled(true);
    cxdtdtFindDT1->setEnabled(false);
    cxdtdtFindDT2->setEnabled(false);
}

void TfrmMain::cxdtdtFindDT1Click()
{
    cxtxtdtFindNo->setEnabled(false);
    cxdtdtFindDT1->setEnabled(true);
    cxdtdtFindDT2->setEnabled(true);
}

void TfrmMain::cxdtdtFindDT2Click()
{
    cxdtdtFindDT1Click();
}

void TfrmMain::cxtxtdtFindNoKeyPress(QChar key)
{
    if (key != Enter)
        return;
    btnFindClick();
    returnFocusTo(cxtxtdtFindNo);
}

void TfrmMain::cxdtdtFindDT1KeyPress(QChar key)
{
    if (key == Enter)
        btnFindClick();
}

void TfrmMain::cxdtdtFindDT2KeyPress(QChar key)
{
    if (key == Enter)
        btnFindClick();
}

// ---- Requests of other windows -------------------------------------------------------------------

void TfrmMain::showRequestedDocument(int documentId, int pageId, const QString &number)
{
    TdmMain &d = dm();
    pgcMain->setCurrentWidget(tsPrikaz);
    // Out of search mode, the way its check box leaves it.
    if (cxchckbxFind->isChecked()) {
        cxchckbxFind->setChecked(false);
        cxchckbxFindClick();
    }
    bool found = d.qryADOMain->locate(QStringLiteral("id"), documentId);
    if (!found && !number.isEmpty()) {
        // Older than the main list: the search by number may still show it.
        cxchckbxFind->setChecked(true);
        cxchckbxFindClick();
        cxtxtdtFindNo->setText(number);
        btnFindClick();
        Dataset *list = d.dsFind->dataSet();
        found = list && list->isOpen() && list->locate(QStringLiteral("id"), documentId);
    }
    if (!found)
        return;
    // The list's focus handler has loaded the document's pages: stand on the one asked for.
    Dataset &scan = *d.qryADOScan;
    if (pageId > 0 && scan.isOpen() && scan.locate(QStringLiteral("id"), pageId))
        setTextFromRightEdge(cxlblDocPageNo, pageLabelText(scan));
    ctx().session->documentShown();
}

void TfrmMain::showStoredPageCounter(int documentId, int counter)
{
    // The row shows the counter the store now holds, without reading the whole list again.
    Dataset &list = *listDataset(cxGrid1DBTableView1->dataSource(), dm());
    if (!list.isOpen() || currentDocumentId(list).toInt() != documentId)
        return;
    const QString pageNumber = QStringLiteral("Page_Number");
    QVariant value = counter;
    const QVariant old = list.field(pageNumber);
    if (old.isValid())
        value.convert(old.metaType());
    list.setCachedValue(list.currentRow(), pageNumber, value);
}

void TfrmMain::refreshDocumentList(bool showLoading)
{
    // Read again, then back on the current document; the list's focus handler reloads its pages.
    Dataset &list = *listDataset(cxGrid1DBTableView1->dataSource(), dm());
    const int id = ctx().session->currentDocument();
    {
        std::optional<LoadingLabelGuard> loading;
        if (showLoading)
            loading.emplace(lblDataLoad);
        list.requery();
    }
    list.locate(QStringLiteral("id"), id);
}

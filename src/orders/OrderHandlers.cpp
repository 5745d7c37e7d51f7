// Order registry handlers of the main window: selectors, document list,
// adding and finding documents.
#include "app/modMain.h"

#include "app/AppWindows.h"
#include "app/DialogService.h"
#include "app/Guards.h"
#include "data/DataModuleMain.h"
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
    scan->setParam(QStringLiteral("pID"), currentDocumentId(*list));
    {
        const LoadingLabelGuard loading(lblDataLoad);
        scan->requery();
    }
    cxlblDocPageNo->setText(pageLabelText(*scan));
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
    d.qryADODel->setParam(QStringLiteral("id"), *key);
    const LoadingLabelGuard loading(lblDataLoad);
    d.qryADODel->execute();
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
    Dataset *insert = d.qryADOInsert;
    insert->setParam(QStringLiteral("Number"), number, lbl2->text());
    insert->setParam(QStringLiteral("Page_Number"), 0);
    // The chosen day at the time of the click.
    insert->setParam(QStringLiteral("DT"), QDateTime(cxdtdDate->date(), QTime::currentTime()));
    insert->setParam(QStringLiteral("Importance"), cxchckbxImporten->isChecked());

    try {
        if (cbDocType->currentText().isEmpty()) {
            dialogs().warning(QStringLiteral("Укажите тип добавляемого документа!"));
            return;
        }
        insert->setParam(QStringLiteral("id_type"), selectedId(cbDocType));
        const LoadingLabelGuard loading(lblDataLoad);
        insert->execute();
        // The list stands on its first row, the newest document.
        d.qryADOMain->requery();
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

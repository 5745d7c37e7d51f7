// Document types dictionary: its window's handlers.
#include "doctypes/TfrmDocTypes.h"
#include "ui_TfrmDocTypes.h"

#include "widgets/AppContext.h"
#include "widgets/DialogService.h"
#include "records/TdmMain.h"
#include "records/TypeSelectors.h"
#include "widgets/Selectors.h"
#include "widgets/DbGridView.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <stdexcept>

// ---- The dictionary window -----------------------------------------------------------------------

void TfrmDocTypes::FormShow()
{
    // Filling the group list on each show picks up groups added while the window was hidden.
    FillGroupNames();
}

void TfrmDocTypes::cxcbxGroupNamePropertiesChange()
{
    // Each change of group rebuilds the category list for the new group.
    FillCategoryNames();
}

void TfrmDocTypes::btnAddTypeClick()
{
    TdmMain &d = *m_ctx.dmMain;
    // A type without a category would be stored but never listed.
    const QVariant category = selectedId(ui->cxcbxCategoryName);
    // The error is thrown out to runHandler, which wraps this click.
    if (category.isNull())
        throw std::runtime_error("Не выбрана категория типа документа.");
    d.types->addDocumentType(category, ui->cxtxtdtNewTypes->text(), ui->lbl1->text());
    // Both datasets are re-read so the new type appears in this grid and in tblTypes.
    d.qwrModtypes->requery();
    d.tblTypes->requery();
}

void TfrmDocTypes::FillGroupNames()
{
    fillSelector(*m_ctx.dmMain->qryFrmDocTypesCombosFiller, {groupSelectorSql()}, ui->cxcbxGroupName);
}

void TfrmDocTypes::FillCategoryNames()
{
    // With no group selected (index -1, as with an empty list), the category list is left as it
    // was.
    if (ui->cxcbxGroupName->currentIndex() == -1)
        return;
    // The selected group's id is read as an integer to build the category query.
    fillSelector(*m_ctx.dmMain->qryFrmDocTypesCombosFiller, categorySelectorLines(selectedId(ui->cxcbxGroupName).toInt()),
                 ui->cxcbxCategoryName);
}

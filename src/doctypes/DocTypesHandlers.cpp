// Document types dictionary: its window's handlers and the main window's menu items for it.
#include "app/modMain.h"
#include "doctypes/DocTypes.h"

#include "app/AppWindows.h"
#include "app/DialogService.h"
#include "records/DataModuleMain.h"
#include "orders/OrderRules.h"
#include "orders/Selectors.h"
#include "widgets/DbGridView.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <stdexcept>

// ---- Main window's menu items --------------------------------------------------------------------

void TfrmMain::dxbrbtnDocTypesClick()
{
    TfrmDocTypes *window = ctx().frmDocTypes;
    // Modeless; a window already open is only brought to the front.
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void TfrmMain::dxbrbtnEditTypesClick()
{
    ctx().frmDocTypes->cxgrdbtblvwGrid1DBTableView1->setEditingEnabled(dxbrbtnEditTypes->isChecked());
}

void TfrmMain::dxbrbtnDelTypeClick()
{
    if (!dialogs().confirm(QStringLiteral("Вы действительно хотите удалить тип документа?")))
        return;
    TdmMain &d = dm();
    // The requery below would otherwise post an unsaved edit of the deleted type.
    const std::optional<QVariant> key = d.qwrModtypes->keyForDeletion(QStringLiteral("id"));
    if (!key)
        return;
    d.qryADODelType->setParam(QStringLiteral("id"), *key);
    d.qryADODelType->execute();
    d.qwrModtypes->requery();
    d.tblTypes->requery();
}

// ---- The dictionary window -----------------------------------------------------------------------

void TfrmDocTypes::FormShow()
{
    FillGroupNames();
}

void TfrmDocTypes::cxcbxGroupNamePropertiesChange()
{
    FillCategoryNames();
}

void TfrmDocTypes::btnAddTypeClick()
{
    TdmMain &d = *m_ctx.dmMain;
    // A type without a category would be stored but never listed.
    const QVariant category = selectedId(cxcbxCategoryName);
    if (category.isNull())
        throw std::runtime_error("Не выбрана категория типа документа.");
    // The parameter named Importance carries the category's id.
    d.qryADOTypeInsert->setParam(QStringLiteral("Importance"), category);
    d.qryADOTypeInsert->setParam(QStringLiteral("Type"), cxtxtdtNewTypes->text(), lbl1->text());
    d.qryADOTypeInsert->execute();
    d.qwrModtypes->requery();
    d.tblTypes->requery();
}

void TfrmDocTypes::FillGroupNames()
{
    fillSelector(*m_ctx.dmMain->qryFrmDocTypesCombosFiller, {groupSelectorSql()}, cxcbxGroupName);
}

void TfrmDocTypes::FillCategoryNames()
{
    if (cxcbxGroupName->currentIndex() == -1)
        return;
    fillSelector(*m_ctx.dmMain->qryFrmDocTypesCombosFiller, categorySelectorLines(selectedId(cxcbxGroupName).toInt()),
                 cxcbxCategoryName);
}

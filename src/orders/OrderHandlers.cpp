// Order registry handlers of the main window: selectors, document list,
// adding and finding documents.
#include "app/modMain.h"

#include "app/AppWindows.h"
#include "app/DialogService.h"
#include "data/DataModuleMain.h"

// Group, category and type selectors.
void TfrmMain::tsPrikazShow() {}
void TfrmMain::cbGroupNamePropertiesChange() {}
void TfrmMain::cbCategoryNamePropertiesChange() {}
void TfrmMain::FillGroupNames() {}
void TfrmMain::FillCategoryNames() {}
void TfrmMain::FillDocTypes() {}

// Document list and current document.
void TfrmMain::cxGrid1DBTableView1FocusedRecordChanged() {}
std::optional<QColor> TfrmMain::cxGrid1DBTableView1StylesGetContentStyle(Dataset & /*dataset*/, int /*row*/, int /*column*/)
{
    return std::nullopt;
}
void TfrmMain::dxbrbtnEditClick() {}
void TfrmMain::dxbrbtnDelClick() {}

// Adding a document.
void TfrmMain::btnAddDocClick() {}
void TfrmMain::cxtxtdtNumberKeyPress(QChar /*key*/) {}

// Finding documents.
void TfrmMain::cxchckbxFindClick() {}
void TfrmMain::btnFindClick() {}
void TfrmMain::cxtxtdtFindNoClick() {}
void TfrmMain::cxdtdtFindDT1Click() {}
void TfrmMain::cxdtdtFindDT2Click() {}
void TfrmMain::cxtxtdtFindNoKeyPress(QChar /*key*/) {}
void TfrmMain::cxdtdtFindDT1KeyPress(QChar /*key*/) {}
void TfrmMain::cxdtdtFindDT2KeyPress(QChar /*key*/) {}

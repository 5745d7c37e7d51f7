// Polyclinic lists: the main window's list handlers and the list types dictionary.
#include "app/modMain.h"
#include "polyclinic/PolyTypes.h"

#include "app/AppWindows.h"
#include "app/DialogService.h"
#include "data/DataModuleMain.h"

// Adding employees to a list.
void TfrmMain::btnFlurAddClick() {}
void TfrmMain::cxtxtdtAddTabNoKeyPress(QChar /*key*/) {}

// List view and record maintenance.
void TfrmMain::cbbPolyTypePropertiesChange() {}
void TfrmMain::btnUpdateFlurListClick() {}
std::optional<QColor> TfrmMain::cxgrdbtblvwGrid2DBTableView1StylesGetContentStyle(Dataset & /*dataset*/, int /*row*/,
                                                                                 int /*column*/)
{
    return std::nullopt;
}
void TfrmMain::dxbrbtnFlurPopUpEditClick() {}
void TfrmMain::dxbrbtnBarFlurPopUpDelClick() {}

// List types dictionary.
void TfrmMain::dxbrbtnPolyClick() {}
void TfrmMain::dxbrbtnPolyTypesEditClick() {}
void TfrmMain::dxbrbtnPolyTypesDelClick() {}
void TfrmPolyTypes::btnAddTypeClick() {}

// Document types dictionary: its window's handlers and the main window's menu items for it.
#include "app/modMain.h"
#include "doctypes/DocTypes.h"

#include "app/AppWindows.h"
#include "app/DialogService.h"
#include "data/DataModuleMain.h"

void TfrmMain::dxbrbtnDocTypesClick() {}
void TfrmMain::dxbrbtnEditTypesClick() {}
void TfrmMain::dxbrbtnDelTypeClick() {}

void TfrmDocTypes::FormShow() {}
void TfrmDocTypes::cxcbxGroupNamePropertiesChange() {}
void TfrmDocTypes::btnAddTypeClick() {}
void TfrmDocTypes::FillGroupNames() {}
void TfrmDocTypes::FillCategoryNames() {}

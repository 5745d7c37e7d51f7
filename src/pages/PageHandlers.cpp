// Scanned pages: the main window's page handlers, the hidden page window, the
// renumbering window and the page viewer.
#include "app/modMain.h"
#include "pages/DocPageModyfi.h"
#include "pages/DocPageNo.h"
#include "pages/frmDocView.h"

#include "app/AppWindows.h"
#include "app/DialogService.h"
#include "data/DataModuleMain.h"

// Adding a page.
void TfrmMain::btnAddScanClick() {}
void TfrmPageNo::btnOkClick() {}

// Navigation, deletion and renumbering.
void TfrmMain::btnScanNextClick() {}
void TfrmMain::btnScanPrevClick() {}
void TfrmMain::btnScanDelClick() {}
void TfrmMain::btnModyfiNoClick() {}
void TfrmDocPageModyfi::FormShow() {}
void TfrmDocPageModyfi::cxtxtdtDocPageNoKeyPress(QChar /*key*/) {}
void TfrmDocPageModyfi::btnOkClick() {}
void TfrmDocPageModyfi::btnCancelClick() {}

// Page viewer.
void TfrmMain::imgSmallClick() {}
void TfrmDocShow::FormCreate() {}
void TfrmDocShow::img1Click() {}
void TfrmDocShow::pmiCopyClick() {}
void TfrmDocShow::pmiSaveClick() {}

#pragma once

// The controls of the program's windows that the benchmarks drive, in one
// place: when a window's controls move elsewhere, only these lines follow.
#include "app/AppWindows.h"
#include "app/modMain.h"
#include "fixture/KelvraFixture.h"
#include "pages/frmDocView.h"
#include "textsearch/TextSearch.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

class DbGridView;
class DbGroupedGridView;
class DbImage;
class DbLookupBox;

namespace Clerk {

inline QTabWidget *tabs(KelvraFixture &f) { return f.main().pgcMain; }
inline QWidget *ordersTab(KelvraFixture &f) { return f.main().tsPrikaz; }
inline QWidget *listsTab(KelvraFixture &f) { return f.main().tPoly; }

// Tab «Приказы».
inline DbGridView *documentList(KelvraFixture &f) { return f.main().ordersPanel->cxGrid1; }
inline DbImage *smallPicture(KelvraFixture &f) { return f.main().pagesPanel->imgSmall; }
inline QPushButton *nextPageButton(KelvraFixture &f) { return f.main().pagesPanel->btnScanNext; }
inline QPushButton *addPageButton(KelvraFixture &f) { return f.main().pagesPanel->btnAddScan; }
inline QLineEdit *newNumberBox(KelvraFixture &f) { return f.main().ordersPanel->cxtxtdtNumber; }
inline QComboBox *documentTypeBox(KelvraFixture &f) { return f.main().ordersPanel->cbDocType; }
inline QPushButton *addDocumentButton(KelvraFixture &f) { return f.main().ordersPanel->btnAddDoc; }

// The page viewer.
inline QWidget *viewer(KelvraFixture &f) { return f.app().frmDocShow; }
inline DbImage *viewerPicture(KelvraFixture &f) { return f.app().frmDocShow->img1; }

// Tab «Списки поликлиники».
inline DbLookupBox *listTypeBox(KelvraFixture &f) { return f.main().polyclinicPanel->cbbPolyType; }
inline DbLookupBox *listMonthBox(KelvraFixture &f) { return f.main().polyclinicPanel->cbbPolyMonth; }
inline QLineEdit *tabNumberBox(KelvraFixture &f) { return f.main().polyclinicPanel->cxtxtdtAddTabNo; }
inline QPushButton *refreshListButton(KelvraFixture &f) { return f.main().polyclinicPanel->btnUpdateFlurList; }
inline DbGroupedGridView *polyclinicList(KelvraFixture &f) { return f.main().polyclinicPanel->cxgrdDocTypes1; }
// «Обновить список» as the button's handler runs it.
inline void refreshList(KelvraFixture &f) { f.main().polyclinicPanel->btnUpdateFlurListClick(); }

// «Поиск по тексту».
inline TfrmTextSearch *textSearch(KelvraFixture &f) { return f.app().frmTextSearch; }

} // namespace Clerk

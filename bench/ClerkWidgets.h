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
inline DbGridView *documentList(KelvraFixture &f) { return f.main().cxGrid1; }
inline DbImage *smallPicture(KelvraFixture &f) { return f.main().imgSmall; }
inline QPushButton *nextPageButton(KelvraFixture &f) { return f.main().btnScanNext; }
inline QPushButton *addPageButton(KelvraFixture &f) { return f.main().btnAddScan; }
inline QLineEdit *newNumberBox(KelvraFixture &f) { return f.main().cxtxtdtNumber; }
inline QComboBox *documentTypeBox(KelvraFixture &f) { return f.main().cbDocType; }
inline QPushButton *addDocumentButton(KelvraFixture &f) { return f.main().btnAddDoc; }

// The page viewer.
inline QWidget *viewer(KelvraFixture &f) { return f.app().frmDocShow; }
inline DbImage *viewerPicture(KelvraFixture &f) { return f.app().frmDocShow->img1; }

// Tab «Списки поликлиники».
inline DbLookupBox *listTypeBox(KelvraFixture &f) { return f.main().cbbPolyType; }
inline DbLookupBox *listMonthBox(KelvraFixture &f) { return f.main().cbbPolyMonth; }
inline QLineEdit *tabNumberBox(KelvraFixture &f) { return f.main().cxtxtdtAddTabNo; }
inline QPushButton *refreshListButton(KelvraFixture &f) { return f.main().btnUpdateFlurList; }
inline DbGroupedGridView *polyclinicList(KelvraFixture &f) { return f.main().cxgrdDocTypes1; }
// «Обновить список» as the button's handler runs it.
inline void refreshList(KelvraFixture &f) { f.main().btnUpdateFlurListClick(); }

// «Поиск по тексту».
inline TfrmTextSearch *textSearch(KelvraFixture &f) { return f.app().frmTextSearch; }

} // namespace Clerk

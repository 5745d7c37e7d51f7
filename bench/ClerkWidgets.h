/*
 * Gives the benchmarks one accessor for each control they drive in the main window, the page
 * viewer and the text search window. Each accessor passes a type and an object-name string to
 * named, or reads a window from the fixture's app(). Callers reach controls only through these
 * functions, so the names are spelled in one place.
 */
#pragma once

// The controls of the program's windows that the benchmarks drive, in one
// place: when a window's controls move elsewhere, only these lines follow.
#include "app/AppWindows.h"
#include "app/TfrmMain.h"
#include "fixture/KelvraFixture.h"
#include "pages/TfrmDocShow.h"
#include "textsearch/TextSearchWindow.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbImage.h"
#include "widgets/DbLookupBox.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

namespace Clerk {

// tabs, ordersTab and listsTab work as a set: the latency run switches pages by passing ordersTab
// or listsTab to setCurrentWidget on the widget tabs returns.
inline QTabWidget *tabs(KelvraFixture &f) { return named<QTabWidget>(f.main(), "pgcMain"); }
inline QWidget *ordersTab(KelvraFixture &f) { return named<QWidget>(f.main(), "tsPrikaz"); }
inline QWidget *listsTab(KelvraFixture &f) { return named<QWidget>(f.main(), "tPoly"); }

// Tab «Приказы».
inline DbGridView *documentList(KelvraFixture &f) { return named<DbGridView>(f.main(), "cxGrid1"); }
inline DbImage *smallPicture(KelvraFixture &f) { return named<DbImage>(f.main(), "imgSmall"); }
inline QPushButton *nextPageButton(KelvraFixture &f) { return named<QPushButton>(f.main(), "btnScanNext"); }
inline QPushButton *addPageButton(KelvraFixture &f) { return named<QPushButton>(f.main(), "btnAddScan"); }
inline QLineEdit *newNumberBox(KelvraFixture &f) { return named<QLineEdit>(f.main(), "cxtxtdtNumber"); }
inline QComboBox *documentTypeBox(KelvraFixture &f) { return named<QComboBox>(f.main(), "cbDocType"); }
inline QPushButton *addDocumentButton(KelvraFixture &f) { return named<QPushButton>(f.main(), "btnAddDoc"); }

// The page viewer.
inline QWidget *viewer(KelvraFixture &f) { return f.app().frmDocShow; }
// Unlike the others, this control is looked for under the viewer window frmDocShow, not under
// f.main().
inline DbImage *viewerPicture(KelvraFixture &f) { return named<DbImage>(f.app().frmDocShow, "img1"); }

// Tab «Списки поликлиники».
inline DbLookupBox *listTypeBox(KelvraFixture &f) { return named<DbLookupBox>(f.main(), "cbbPolyType"); }
inline DbLookupBox *listMonthBox(KelvraFixture &f) { return named<DbLookupBox>(f.main(), "cbbPolyMonth"); }
inline QLineEdit *tabNumberBox(KelvraFixture &f) { return named<QLineEdit>(f.main(), "cxtxtdtAddTabNo"); }
inline QPushButton *refreshListButton(KelvraFixture &f) { return named<QPushButton>(f.main(), "btnUpdateFlurList"); }
// The polyclinic list uses the grouped grid type, while the document list on «Приказы» uses the
// plain DbGridView.
inline DbGroupedGridView *polyclinicList(KelvraFixture &f) { return named<DbGroupedGridView>(f.main(), "cxgrdDocTypes1"); }
// «Обновить список» as the button's handler runs it.
inline void refreshList(KelvraFixture &f) { named<PolyclinicPanel>(f.main(), "polyclinicPanel")->refreshList(); }

// «Поиск по тексту».
inline TextSearchWindow *textSearch(KelvraFixture &f) { return f.app().frmTextSearch; }

} // namespace Clerk

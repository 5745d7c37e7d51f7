#include "Shortcuts.h"
#include "widgets/Keys.h"

#include "AppWindows.h"
#include "widgets/ErrorHandler.h"
#include "doctypes/DocTypes.h"
#include "modMain.h"
#include "orders/OrdersPanel.h"
#include "pages/PagesPanel.h"
#include "polyclinic/PolyclinicPanel.h"
#include "polyclinic/PolyTypes.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbImage.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeView>

#include <functional>

using namespace Keys;

namespace {

void mainWindowKeys(AppContext &ctx)
{
    TfrmMain *w = ctx.frmMain;

    // Menu bar: F10 opens it, as in most desktop programs; each item has its own key.
    addKey(w, QKeySequence(Qt::Key_F10), Qt::WindowShortcut,
           [w] { w->dxbrmngrMainBar1->setActiveAction(w->dxbrsbtmSpravochnik->menuAction()); });
    w->dxbrbtnDocTypes->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    w->dxbrbtnPoly->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));

    // Tabs, from anywhere in the window.
    auto turnTab = [w](int step) {
        const int count = w->pgcMain->count();
        w->pgcMain->setCurrentIndex((w->pgcMain->currentIndex() + step + count) % count);
    };
    addKey(w, QKeySequence(Qt::CTRL | Qt::Key_PageDown), Qt::WindowShortcut, [turnTab] { turnTab(1); });
    addKey(w, QKeySequence(Qt::CTRL | Qt::Key_PageUp), Qt::WindowShortcut, [turnTab] { turnTab(-1); });

    // A new document: straight to its number field.
    addKey(w, QKeySequence::New, Qt::WindowShortcut, [w] {
        w->pgcMain->setCurrentWidget(w->tsPrikaz);
        w->ordersPanel->cxtxtdtNumber->setFocus(Qt::ShortcutFocusReason);
        w->ordersPanel->cxtxtdtNumber->selectAll();
    });
    showKeysInHint(w->ordersPanel->cxtxtdtNumber, {QKeySequence::New});

    // Finding: search mode on (as a click on "Поиск" would), then the number field.
    // Ctrl+F belongs to the search by the words of a page; this is its neighbour.
    addKey(w, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F), Qt::WindowShortcut, [w] {
        w->pgcMain->setCurrentWidget(w->tsPrikaz);
        if (!w->ordersPanel->cxchckbxFind->isChecked())
            w->ordersPanel->cxchckbxFind->click();
        if (w->ordersPanel->cxtxtdtFindNo->isEnabled()) {
            w->ordersPanel->cxtxtdtFindNo->setFocus(Qt::ShortcutFocusReason);
            w->ordersPanel->cxtxtdtFindNo->selectAll();
        }
    });
    showKeysInHint(w->ordersPanel->cxchckbxFind, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)});

    // Pages: PgUp and PgDn anywhere on the tab; the page's own commands while
    // the focus is on the small picture or on the buttons under it.
    clickByKey(w->pagesPanel->btnScanPrev, QKeySequence(Qt::Key_PageUp));
    clickByKey(w->pagesPanel->btnScanNext, QKeySequence(Qt::Key_PageDown));
    showKeysInHint(w->pagesPanel->btnScanPrev, {QKeySequence(Qt::Key_PageUp)});
    showKeysInHint(w->pagesPanel->btnScanNext, {QKeySequence(Qt::Key_PageDown)});
    const QList<QWidget *> pageArea{w->pagesPanel->imgSmall, w->pagesPanel->btnScanPrev, w->pagesPanel->btnScanNext, w->pagesPanel->btnScanDel, w->pagesPanel->btnModyfiNo, w->pagesPanel->btnAddScan};
    clickWithin(pageArea, w->pagesPanel->btnScanDel, QKeySequence(Qt::Key_Delete));
    clickWithin(pageArea, w->pagesPanel->btnModyfiNo, QKeySequence(Qt::Key_F2));
    clickWithin(pageArea, w->pagesPanel->btnAddScan, QKeySequence(Qt::Key_Insert));
    showKeysInHint(w->pagesPanel->btnScanDel, {QKeySequence(Qt::Key_Delete)});
    showKeysInHint(w->pagesPanel->btnModyfiNo, {QKeySequence(Qt::Key_F2)});
    showKeysInHint(w->pagesPanel->btnAddScan, {QKeySequence(Qt::Key_Insert)});
    keepOwnPageKeys(w);

    // The small picture takes the focus after the buttons under it; Enter or
    // Space on it opens the viewer, like a click.
    w->pagesPanel->imgSmall->setFocusPolicy(Qt::StrongFocus);
    QWidget::setTabOrder(w->pagesPanel->btnAddScan, w->pagesPanel->imgSmall);
    showKeysInHint(w->pagesPanel->imgSmall, {QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Space)});

    // Enter on a document of the list opens its pages in the viewer.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter})
        addKey(w->ordersPanel->cxGrid1, QKeySequence(key), Qt::WidgetShortcut, [w] { w->pagesPanel->imgSmallClick(); });

    // The polyclinic list is reloaded with F5, as a browser reloads its page.
    clickByKey(w->polyclinicPanel->btnUpdateFlurList, QKeySequence(Qt::Key_F5));
    showKeysInHint(w->polyclinicPanel->btnUpdateFlurList, {QKeySequence(Qt::Key_F5)});

    gridKeys(w->ordersPanel->cxGrid1, w->ordersPanel->dxbrbtnEdit, w->ordersPanel->dxbrbtnDel);
    gridKeys(w->polyclinicPanel->cxgrdDocTypes1, w->polyclinicPanel->dxbrbtnFlurPopUpEdit, w->polyclinicPanel->dxbrbtnBarFlurPopUpDel);
}

} // namespace

void setUpShortcuts(AppContext &ctx)
{
    mainWindowKeys(ctx);
    // The dictionary windows' menus belong to the main window; their keys work in the dictionaries' grids.
    ctx.frmDocTypes->bindGridKeys(ctx.frmMain->dxbrbtnEditTypes, ctx.frmMain->dxbrbtnDelType);
    ctx.frmPolyTypes->bindGridKeys(ctx.frmMain->dxbrbtnPolyTypesEdit, ctx.frmMain->dxbrbtnPolyTypesDel);
}

#include "Shortcuts.h"
#include "widgets/Keys.h"

#include "AppWindows.h"
#include "widgets/ErrorHandler.h"
#include "doctypes/DocTypes.h"
#include "modMain.h"
#include "orders/OrdersPanel.h"
#include "pages/PagesPanel.h"
#include "polyclinic/PolyclinicPanel.h"
#include "pages/frmDocView.h"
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

void viewerKeys(AppContext &ctx)
{
    TfrmDocShow *viewer = ctx.frmDocShow;
    PagesPanel *pages = ctx.pagesPanel;
    // Esc hides the viewer (a dialog's own key); the pages turn here as on the main window.
    addKey(viewer, QKeySequence(Qt::Key_PageUp), Qt::WindowShortcut, [pages] { pages->turnPage(-1); });
    addKey(viewer, QKeySequence(Qt::Key_PageDown), Qt::WindowShortcut, [pages] { pages->turnPage(1); });
    // Copy and Save whatever the menu last allowed: both do nothing without a picture.
    viewer->pmiCopy->setShortcut(QKeySequence::Copy);
    viewer->pmiSave->setShortcut(QKeySequence::Save);
    addKey(viewer, QKeySequence::Copy, Qt::WindowShortcut, [viewer] { viewer->pmiCopyClick(); });
    addKey(viewer, QKeySequence::Save, Qt::WindowShortcut, [viewer] { viewer->pmiSaveClick(); });
    viewer->img1->setFocusPolicy(Qt::StrongFocus);
    popUpByKey(viewer->img1);
    showKeysInHint(viewer->img1, {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Space)});
}

// Enter in a dictionary's boxes adds, as Enter in the main window's number boxes does.
void dictionaryKeys(AppContext &ctx)
{
    const QList<std::pair<QAbstractButton *, QList<QWidget *>>> forms{
        {ctx.frmDocTypes->btnAddType, {ctx.frmDocTypes->cxtxtdtNewTypes}},
        {ctx.frmPolyTypes->btnAddType, {ctx.frmPolyTypes->cxtxtdtImportence, ctx.frmPolyTypes->cxtxtdtNewTypes}}};
    for (const auto &[button, boxes] : forms) {
        for (QWidget *box : boxes) {
            for (auto key : {Qt::Key_Return, Qt::Key_Enter})
                addKey(box, QKeySequence(key), Qt::WidgetShortcut, [button] { button->click(); });
        }
        showKeysInHint(button, {QKeySequence(Qt::Key_Enter)});
    }
}

} // namespace

void setUpShortcuts(AppContext &ctx)
{
    ctx.frmMain->setUpKeys();
    viewerKeys(ctx);
    dictionaryKeys(ctx);
}

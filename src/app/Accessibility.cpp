/*
 * Gives the windows' controls names and descriptions that a screen reader can announce. Per-window
 * tables name controls after a label, which also becomes the control's buddy, or give a fixed
 * name. Every focusable control still without a name then takes its button caption or its tooltip.
 * Descriptions join the tooltip and the shortcut keys. The list views of drop-downs are named
 * after the drop-down. unnamedControls applies the same filters to report what is still unnamed.
 */
#include "Accessibility.h"

#include "AppWindows.h"
#include "widgets/Keys.h"
#include "doctypes/TfrmDocTypes.h"
#include "TfrmMain.h"
#include "orders/OrdersPanel.h"
#include "pages/PagesPanel.h"
#include "polyclinic/PolyclinicPanel.h"
#include "pages/TfrmDocPageModyfi.h"
#include "pages/TfrmPageNo.h"
#include "pages/TfrmDocShow.h"
#include "polyclinic/TfrmPolyTypes.h"
#include "textsearch/TextSearchWindow.h"
#include "widgets/AccessibleTree.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QTreeView>

namespace {

// Turns the UTF-8 literals of the tables, written in Cyrillic, into QString.
QString s(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// "Таб. №" as it reads; "&" marks and a closing colon are not spoken.
QString spoken(QString text)
{
    // All '&' characters are removed. For example, "&Таб. №: " gives "Таб. №".
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

bool takesFocus(const QWidget *w)
{
    // A widget with a focus proxy is skipped, because the focus goes to the proxy, which is named
    // in its own turn.
    return w->focusPolicy() != Qt::NoFocus && !w->focusProxy();
}

QString accessibleName(QWidget *w)
{
    // Reads the name through the accessibility interface, so a name the interface derives, and not
    // only one set with setAccessibleName, counts as present.
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(w);
    return face ? face->text(QAccessible::Name) : QString();
}

// The name a control without a label gets: its caption, else its hint.
QString ownName(QWidget *w)
{
    // A button whose caption is empty once cleaned falls back to its tooltip, which may itself be
    // empty.
    if (auto *button = qobject_cast<QAbstractButton *>(w); button && !spoken(button->text()).isEmpty())
        return spoken(button->text());
    return w->toolTip();
}

// The hint and the keys, for screen readers that read descriptions.
void describe(QWidget *w)
{
    // A description that is already set is kept. Otherwise, for example, the hint "Найти" with the
    // keys "Ctrl+F" gives "Найти (Ctrl+F)".
    if (!w->accessibleDescription().isEmpty())
        return;
    const QString keys = Keys::shortcutText(w);
    const QString hint = w->toolTip();
    if (keys.isEmpty())
        w->setAccessibleDescription(hint);
    else if (hint.isEmpty())
        w->setAccessibleDescription(keys);
    else
        w->setAccessibleDescription(QStringLiteral("%1 (%2)").arg(hint, keys));
}

// Controls absent from the window are skipped by nameControls, so an entry here does not require
// its control to exist.
QList<ControlName> mainWindowNames()
{
    return {
        {"cbGroupName", "lblGroupName", {}},
        {"cbCategoryName", "lblCategoryName", {}},
        {"cbDocType", "lbl1", {}},
        {"cxtxtdtNumber", "lbl2", {}},
        {"cxdtdDate", "lbl3", {}},
        {"cxchckbxImporten", "lbl4", {}},
        {"cxtxtdtFindNo", "lbl5", {}},
        // "с:" and "по:" say little when heard alone.
        {"cxdtdtFindDT1", "lbl6", s("Дата с")},
        {"cxdtdtFindDT2", "lbl7", s("Дата по")},
        {"cxchckbxFind", "lbl8", {}},
        {"cbbPolyType", "lbl9", {}},
        {"cxtxtdtAddTabNo", "lbl10", {}},
        {"cbbPolyMonth", "Label1", {}},
        // The page buttons' captions are signs.
        {"btnScanPrev", nullptr, s("Предыдущая страница")},
        {"btnScanNext", nullptr, s("Следующая страница")},
        {"btnScanDel", nullptr, s("Удалить страницу")},
        {"btnModyfiNo", nullptr, s("Изменить номер страницы")},
        {"imgSmall", nullptr, s("Страница документа")},
        {"cxGrid1", nullptr, s("Список документов")},
        {"pgcMain", nullptr, s("Разделы")},
    };
}

} // namespace

void nameControls(QWidget *window, const QList<ControlName> &names)
{
    // The table is applied first, so that the fallback pass below sees these names and does not
    // replace them.
    for (const ControlName &entry : names) {
        auto *control = window->findChild<QWidget *>(QString::fromLatin1(entry.control));
        if (!control)
            continue;
        // A label names the control unless the table says better.
        auto *label = entry.label ? window->findChild<QLabel *>(QString::fromLatin1(entry.label)) : nullptr;
        // The label becomes the buddy even when the entry also gives an explicit name. The
        // explicit name still wins for the spoken text.
        if (label)
            label->setBuddy(control);
        const QString name = !entry.name.isEmpty() ? entry.name : label ? spoken(label->text()) : QString();
        if (!name.isEmpty())
            control->setAccessibleName(name);
    }
    QList<QWidget *> controls = window->findChildren<QWidget *>();
    controls.prepend(window);
    for (QWidget *w : controls) {
        // Widgets inside other top-level windows parented here are left to their own call. The
        // window itself is included through the prepend.
        if (w->window() != window || !takesFocus(w))
            continue;
        // Only unnamed widgets are named from their own text; names from the table or from the
        // interface stay.
        if (accessibleName(w).isEmpty())
            w->setAccessibleName(ownName(w));
        describe(w);
    }
    // A drop-down's list is read under the drop-down's name.
    for (QComboBox *combo : window->findChildren<QComboBox *>())
        if (combo->view()->accessibleName().isEmpty())
            combo->view()->setAccessibleName(accessibleName(combo));
    // Combo boxes by their labels, hidden controls out of the tree.
    correctAccessibleTree(window);
}

// The tree view of the polyclinic grid is named here directly, because nameControls would name
// only the grid widget, not its tree.
void nameAllControls(AppContext &ctx)
{
    // The grouped grid takes the focus in its tree; the tree is what a reader meets.
    ctx.frmMain->findChild<DbGroupedGridView *>(QStringLiteral("cxgrdDocTypes1"))->treeView()->setAccessibleName(s("Список поликлиники"));
    nameControls(ctx.frmMain, mainWindowNames());
    announceAsStatus(ctx.pagesPanel->loadingLabel());
    announceAsStatus(ctx.polyclinicPanel->loadingLabel());

    nameControls(ctx.frmDocShow, {{"img1", nullptr, s("Страница документа")},
                                  {"ScrollBox1", nullptr, s("Просмотр документа")}});
    nameControls(ctx.frmDocTypes, {{"cxcbxGroupName", "lbl3", {}},
                                   {"cxcbxCategoryName", "lbl2", {}},
                                   {"cxtxtdtNewTypes", "lbl1", {}},
                                   {"cxgrdDocTypes1", nullptr, s("Типы документов")}});
    nameControls(ctx.frmPageNo, {{"cxtxtdtDocPageNo", nullptr, s("Номер страницы документа")}});
    nameControls(ctx.frmDocPageModyfi, {{"cxtxtdtDocPageNo", "cxlbl1", {}}});
    // The text search window may not exist. When it does, it gets only the tree correction and no
    // name table.
    if (ctx.frmTextSearch)
        correctAccessibleTree(ctx.frmTextSearch);
    nameControls(ctx.frmPolyTypes, {{"cxtxtdtImportence", "lbl2", {}},
                                    {"cxtxtdtNewTypes", "lbl1", {}},
                                    {"cxgrdDocTypes1", nullptr, s("Типы списков")}});
}

// Returns focusable controls of this window whose name is empty or only blank, plus drop-down
// lists without a name. These are the same filters nameControls uses, so after it runs, any entry
// here shows a control that neither its table nor its text nor its hint could name.
QList<QWidget *> unnamedControls(QWidget *window)
{
    QList<QWidget *> unnamed;
    QList<QWidget *> controls = window->findChildren<QWidget *>();
    controls.prepend(window);
    for (QWidget *w : controls) {
        if (w->window() == window && takesFocus(w) && accessibleName(w).trimmed().isEmpty())
            unnamed << w;
    }
    for (QComboBox *combo : window->findChildren<QComboBox *>())
        if (accessibleName(combo->view()).trimmed().isEmpty())
            unnamed << combo->view();
    return unnamed;
}

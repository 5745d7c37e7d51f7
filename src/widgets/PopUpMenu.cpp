/*
 * Wires a menu to open where a grid was right-clicked and adds named items to it. For a grouped
 * grid, its tree view gets the policy and the connection, since that view receives the click.
 */
#include "PopUpMenu.h"

#include "DbGroupedGridView.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QMenu>
#include <QTreeView>

void attachPopUpMenu(QWidget *grid, QMenu *menu)
{
    QWidget *view = grid;
    if (auto *grouped = qobject_cast<DbGroupedGridView *>(grid))
        view = grouped->treeView();
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setProperty("popUpMenu", menu->objectName());
    // The menu is the connection's context, so destroying it disconnects the handler.
    QObject::connect(view, &QWidget::customContextMenuRequested, menu, [view, menu](const QPoint &pos) {
        // Item views report the position in their viewport's coordinates.
        auto *area = qobject_cast<QAbstractScrollArea *>(view);
        menu->popup((area ? area->viewport() : view)->mapToGlobal(pos));
    });
}

QAction *addPopUpItem(QMenu *menu, const char *name, const QString &caption)
{
    // The action is parented to the menu and deleted with it.
    auto *action = new QAction(caption, menu);
    action->setObjectName(QString::fromLatin1(name));
    menu->addAction(action);
    return action;
}

#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

#include <functional>

class QAbstractButton;
class QAction;
class QShortcut;
class QWidget;

// Keys for the windows' actions, shown where the user looks for them: after
// a control's hint when it pops up, and in its accessible description. Each
// window and panel binds its own controls with these.
namespace Keys {

// The keys recorded for a control, in their shown form ("PgUp", "Ctrl+N");
// empty for a control without keys.
QString shortcutText(const QWidget *widget);
// Records keys for a control: its hint pops up with them, and its accessible
// description names them.
void showKeysInHint(QWidget *widget, const QList<QKeySequence> &keys);

// A key of `owner` in `context`; the work runs as a handler does.
QShortcut *addKey(QWidget *owner, const QKeySequence &key, Qt::ShortcutContext context, std::function<void()> work);
// The button's key works wherever its window is active and the button can be clicked.
void clickByKey(QAbstractButton *button, const QKeySequence &key);
// The keys of one button that work while the focus is on any of the owners.
void clickWithin(const QList<QWidget *> &owners, QAbstractButton *button, const QKeySequence &key);
// PgUp and PgDn keep their own meaning in the window's grids, date boxes and lists.
void keepOwnPageKeys(QWidget *window);
// The menu key and Shift+F10 open the control's pop-up menu, at the current row of a grid.
void popUpByKey(QWidget *view);
// A grid's pop-up items by key while it has the focus: Ctrl+E the edit switch,
// Delete the deletion; Tab leaves the grid.
void gridKeys(QWidget *grid, QAction *edit, QAction *del);

} // namespace Keys

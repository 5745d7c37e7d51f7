#include "Keys.h"

#include "DbGroupedGridView.h"
#include "ErrorHandler.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QShortcut>
#include <QToolTip>
#include <QTreeView>

namespace {

const char *const KeysProperty = "kelvraKeys";

// Adds the keys to the control's recorded ones; true when it had none before.
bool recordKeys(QWidget *widget, const QList<QKeySequence> &keys)
{
    QStringList shown;
    for (const QKeySequence &key : keys)
        shown << key.toString(QKeySequence::NativeText);
    const QString before = widget->property(KeysProperty).toString();
    if (!before.isEmpty())
        shown.prepend(before);
    widget->setProperty(KeysProperty, shown.join(QStringLiteral(", ")));
    return before.isEmpty();
}

// Pops a control's hint up with its keys after it; the hint itself is not changed.
class KeyHintFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        const QString keys = Keys::shortcutText(widget);
        if (!widget || keys.isEmpty())
            return false;
        QString hint = widget->toolTip();
        if (hint.isEmpty())
            hint = widget->accessibleName();
        if (hint.isEmpty())
            if (auto *button = qobject_cast<QAbstractButton *>(widget))
                hint = button->text();
        const QString text = hint.isEmpty() ? keys : QStringLiteral("%1 (%2)").arg(hint, keys);
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text, widget);
        return true;
    }
};

// PgUp and PgDn keep their own meaning in the controls that use them: rows of
// a grid, steps of a date, items of a list. Elsewhere they turn the pages.
class OwnPageKeysFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_PageUp || key->key() == Qt::Key_PageDown) && key->modifiers() == Qt::NoModifier) {
            key->accept();
            return true;
        }
        return false;
    }
};

// The widget that receives a grid's keys and shows its pop-up menu.
QWidget *gridView(QWidget *grid)
{
    if (auto *grouped = qobject_cast<DbGroupedGridView *>(grid))
        return grouped->treeView();
    return grid;
}

} // namespace

namespace Keys {

QString shortcutText(const QWidget *widget)
{
    return widget ? widget->property(KeysProperty).toString() : QString();
}

void showKeysInHint(QWidget *widget, const QList<QKeySequence> &keys)
{
    if (recordKeys(widget, keys))
        widget->installEventFilter(new KeyHintFilter(widget));
}

void keepOwnPageKeys(QWidget *window)
{
    auto *filter = new OwnPageKeysFilter(window);
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (qobject_cast<QAbstractItemView *>(w) || qobject_cast<QAbstractSpinBox *>(w) || qobject_cast<QComboBox *>(w))
            w->installEventFilter(filter);
    }
}

QShortcut *addKey(QWidget *owner, const QKeySequence &key, Qt::ShortcutContext context, std::function<void()> work)
{
    auto *shortcut = new QShortcut(key, owner);
    shortcut->setContext(context);
    QObject::connect(shortcut, &QShortcut::activated, owner, [work = std::move(work)] { runHandler(work); });
    return shortcut;
}

// The button's key works wherever its window is active and the button can be clicked.
void clickByKey(QAbstractButton *button, const QKeySequence &key)
{
    addKey(button, key, Qt::WindowShortcut, [button] { button->click(); });
}

// The keys of one action that work while the focus is on any of the owners.
void clickWithin(const QList<QWidget *> &owners, QAbstractButton *button, const QKeySequence &key)
{
    for (QWidget *owner : owners)
        addKey(owner, key, Qt::WidgetShortcut, [button] { button->click(); });
}

// The menu key and Shift+F10 open the control's pop-up menu, at the current row of a grid.
void popUpByKey(QWidget *view)
{
    auto popUp = [view] {
        if (view->contextMenuPolicy() != Qt::CustomContextMenu)
            return;
        QPoint pos = view->rect().center();
        if (auto *items = qobject_cast<QAbstractItemView *>(view)) {
            // Item views give positions in their viewport's coordinates.
            const QRect row = items->visualRect(items->currentIndex());
            pos = row.isValid() ? row.center() : QPoint(8, 8);
        }
        Q_EMIT view->customContextMenuRequested(pos);
    };
    addKey(view, QKeySequence(Qt::Key_Menu), Qt::WidgetShortcut, popUp);
    addKey(view, QKeySequence(Qt::SHIFT | Qt::Key_F10), Qt::WidgetShortcut, popUp);
}

// A grid's pop-up items by key, while the grid has the focus: the edit switch
// and the deletion. Insert and Ctrl+Delete stay the grid's own.
void gridKeys(QWidget *grid, QAction *edit, QAction *del)
{
    QWidget *view = gridView(grid);
    popUpByKey(view);
    // Tab leaves the grid for the next control instead of walking its cells
    // (arrows do that; an open cell editor still goes on to the next cell).
    if (auto *items = qobject_cast<QAbstractItemView *>(view))
        items->setTabKeyNavigation(false);
    for (auto [action, key] : {std::pair{edit, QKeySequence(Qt::CTRL | Qt::Key_E)}, std::pair{del, QKeySequence(Qt::Key_Delete)}}) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        view->addAction(action);
    }
    // A grid has no hint of its own to pop up over its rows: the keys go to its description.
    recordKeys(view, {QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)});
}

} // namespace Keys

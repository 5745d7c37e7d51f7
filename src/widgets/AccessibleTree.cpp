#include "AccessibleTree.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

namespace {

// Puts our interface in the place of the one Qt made for the widget. The cache
// answers every later query, whatever factory would have made it; Qt deletes
// ours with the widget.
// False when ours is there already.
template <class Face>
bool replaceInterface(QWidget *widget)
{
    QAccessibleInterface *old = QAccessible::queryAccessibleInterface(widget);
    if (dynamic_cast<Face *>(old))
        return false;
    if (old)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
    QAccessible::registerAccessibleInterface(new Face(widget));
    return true;
}

QString withoutMarks(QString text)
{
    text.remove(QLatin1Char('&'));
    text = text.trimmed();
    if (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed();
}

class ComboBoxFace : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ComboBoxFace(QWidget *box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

    QComboBox *box() const { return static_cast<QComboBox *>(object()); }
    QString current() const
    {
        return box()->isEditable() && box()->lineEdit() ? box()->lineEdit()->text() : box()->currentText();
    }

    // Its list, and its line when it is editable, as Qt's own interface has them.
    int childCount() const override { return box()->isEditable() ? 2 : 1; }
    QAccessibleInterface *child(int index) const override
    {
        if (index == 0)
            return QAccessible::queryAccessibleInterface(box()->view());
        if (index == 1 && box()->isEditable())
            return QAccessible::queryAccessibleInterface(box()->lineEdit());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        if (child->object() == box()->view())
            return 0;
        if (box()->isEditable() && child->object() == box()->lineEdit())
            return 1;
        return -1;
    }
    QAccessibleInterface *focusChild() const override { return box()->isEditable() ? child(1) : nullptr; }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            // The accessible name, else the buddy label's text; the item only when there is neither.
            const QString name = withoutMarks(QAccessibleWidget::text(t));
            return name.isEmpty() ? current() : name;
        }
        case QAccessible::Value:
            return current();
        case QAccessible::Accelerator:
            return QKeySequence(Qt::Key_Down).toString(QKeySequence::NativeText);
        default:
            return QAccessibleWidget::text(t);
        }
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.expandable = true;
        const bool open = box()->view() && box()->view()->isVisible();
        s.expanded = open;
        s.collapsed = !open;
        s.editable = box()->isEditable();
        return s;
    }

    QStringList actionNames() const override { return {showMenuAction(), pressAction()}; }
    void doAction(const QString &name) override
    {
        if (name != showMenuAction() && name != pressAction())
            return;
        if (box()->view() && box()->view()->isVisible())
            box()->hidePopup();
        else
            box()->showPopup();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // The current item, read only, as text: where a reader finds what the box holds.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString all = current();
        if (endOffset < 0 || endOffset > all.size())
            endOffset = int(all.size());
        startOffset = qBound(0, startOffset, endOffset);
        return all.mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(current().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int *startOffset, int *endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }
};

// Which children a container shows: Qt's own choice (no windows, menus or
// focus frames) less those the program has hidden.
QList<QWidget *> shownChildren(const QWidget *container)
{
    QList<QWidget *> shown;
    for (QObject *object : container->children()) {
        auto *w = qobject_cast<QWidget *>(object);
        if (!w || w->isWindow() || w->isHidden() || qobject_cast<QFocusFrame *>(w) || qobject_cast<QMenu *>(w)
            || w->objectName() == QLatin1String("qt_rubberband"))
            continue;
        shown << w;
    }
    return shown;
}

QAccessible::Role containerRole(const QWidget *w)
{
    if (qobject_cast<const QToolBar *>(w))
        return QAccessible::ToolBar;
    if (qobject_cast<const QGroupBox *>(w))
        return QAccessible::Grouping;
    if (qobject_cast<const QFrame *>(w))
        return QAccessible::Border;
    return QAccessible::Client;
}

class ShownChildrenFace : public QAccessibleWidget {
public:
    explicit ShownChildrenFace(QWidget *w) : QAccessibleWidget(w, containerRole(w)) {}

    int childCount() const override { return int(shownChildren(widget()).size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> shown = shownChildren(widget());
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        return int(shownChildren(widget()).indexOf(qobject_cast<QWidget *>(child->object())));
    }
    QString text(QAccessible::Text t) const override
    {
        // A group box is named by its title, a tool bar by its window title, as Qt's own interfaces name them.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto *group = qobject_cast<QGroupBox *>(widget()))
                return withoutMarks(group->title());
            if (qobject_cast<QToolBar *>(widget()))
                return widget()->windowTitle();
        }
        return QAccessibleWidget::text(t);
    }
};

// Tells readers that a child joined or left its container's tree. Qt says only
// that it is showing or not; a reader that keeps the tree needs the children change.
class ChildrenWatcher : public QObject {
public:
    static ChildrenWatcher *instance()
    {
        static ChildrenWatcher *watcher = [] {
            auto *w = new ChildrenWatcher;
            w->setParent(QCoreApplication::instance());
            return w;
        }();
        return watcher;
    }

    void watch(QWidget *container)
    {
        container->installEventFilter(this);
        for (QObject *child : container->children())
            if (child->isWidgetType())
                child->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded: {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            if (child->isWidgetType())
                child->installEventFilter(this);
            break;
        }
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
            if (QAccessible::isActive()) {
                auto *w = static_cast<QWidget *>(watched);
                if (!w->isWindow() && w->parentWidget()
                    && dynamic_cast<ShownChildrenFace *>(QAccessible::queryAccessibleInterface(w->parentWidget()))) {
                    // Qt's bridge turns these into "children-changed" add and remove on the parent.
                    QAccessibleEvent change(w, event->type() == QEvent::ShowToParent ? QAccessible::ObjectCreated
                                                                                     : QAccessible::ObjectDestroyed);
                    QAccessible::updateAccessibility(&change);
                }
            }
            break;
        default:
            break;
        }
        return false;
    }
};

class StatusLabelFace : public QAccessibleWidget {
public:
    explicit StatusLabelFace(QWidget *label) : QAccessibleWidget(label, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<QLabel *>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// Containers whose interface is Qt's plain one and may be replaced.
bool isPlainContainer(const QWidget *w)
{
    if (w->isWindow())
        return false;
    const char *name = w->metaObject()->className();
    if (qstrcmp(name, "QWidget") == 0 || qstrcmp(name, "QFrame") == 0 || qstrcmp(name, "QToolBar") == 0)
        return true;
    // The rooms of the main window's tabs are plain widgets of their own class.
    if (w->metaObject()->superClass() == &QWidget::staticMetaObject && QByteArray(name).endsWith("Panel"))
        return true;
    // A checkable group box has a check that Qt's own interface operates.
    auto *group = qobject_cast<const QGroupBox *>(w);
    return group && qstrcmp(name, "QGroupBox") == 0 && !group->isCheckable();
}

} // namespace

void nameComboBoxByLabel(QComboBox *box)
{
    if (!box || !replaceInterface<ComboBoxFace>(box))
        return;
    // The current item is the text: say when it changes.
    QObject::connect(box, &QComboBox::currentTextChanged, box,
                     [box, shown = box->currentText()](const QString &text) mutable {
                         if (QAccessible::isActive() && text != shown) {
                             QAccessibleTextUpdateEvent event(box, 0, shown, text);
                             QAccessible::updateAccessibility(&event);
                         }
                         shown = text;
                     });
}

void leaveOutHiddenChildren(QWidget *container)
{
    if (!container || !isPlainContainer(container))
        return;
    replaceInterface<ShownChildrenFace>(container);
    ChildrenWatcher::instance()->watch(container);
}

void correctAccessibleTree(QWidget *window)
{
    if (!window)
        return;
    for (QComboBox *box : window->findChildren<QComboBox *>())
        nameComboBoxByLabel(box);
    for (QWidget *w : window->findChildren<QWidget *>())
        if (isPlainContainer(w))
            leaveOutHiddenChildren(w);
    // A line's clear button is a sign without words.
    for (QLineEdit *line : window->findChildren<QLineEdit *>())
        if (line->isClearButtonEnabled())
            for (QToolButton *button : line->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
                if (button->accessibleName().isEmpty())
                    button->setAccessibleName(QStringLiteral("Очистить"));
}

void announceAsStatus(QLabel *label)
{
    if (label)
        replaceInterface<StatusLabelFace>(label);
}

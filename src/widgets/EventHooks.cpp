#include "EventHooks.h"

#include "ErrorHandler.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {

QChar keyChar(const QKeyEvent *e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return QChar(13);
    const QString text = e->text();
    return text.isEmpty() ? QChar() : text.at(0);
}

class KeyPressFilter : public QObject {
public:
    KeyPressFilter(QWidget *owner, std::function<void(QChar)> handler)
        : QObject(owner), m_owner(owner), m_handler(std::move(handler)) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !m_owner || !m_owner->isEnabled())
            return false;
        const QChar c = keyChar(static_cast<QKeyEvent *>(event));
        if (!c.isNull())
            runHandler([&] { m_handler(c); });
        return false;
    }

private:
    QPointer<QWidget> m_owner;
    std::function<void(QChar)> m_handler;
};

class ClickFilter : public QObject {
public:
    ClickFilter(QWidget *owner, std::function<void()> handler)
        : QObject(owner), m_owner(owner), m_handler(std::move(handler)) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::MouseButtonPress)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // A press the inner editor accepted does not reach the outer widget;
        // one that it refused (disabled) does, so both are skipped when disabled.
        if (m_owner && m_owner->isEnabled())
            runHandler([&] { m_handler(); });
        return false;
    }

private:
    QPointer<QWidget> m_owner;
    std::function<void()> m_handler;
};

} // namespace

void onKeyPress(QWidget *widget, std::function<void(QChar)> handler)
{
    // Keys go to the focused widget itself (date boxes keep the focus on the
    // box, not on their inner editor).
    widget->installEventFilter(new KeyPressFilter(widget, std::move(handler)));
}

void onClick(QWidget *widget, std::function<void()> handler)
{
    auto *filter = new ClickFilter(widget, std::move(handler));
    widget->installEventFilter(filter);
    if (auto *edit = widget->findChild<QLineEdit *>())
        edit->installEventFilter(filter);
}

#pragma once

#include <QCoreApplication>
#include <QCursor>
#include <QPointer>
#include <QVector>
#include <QWidget>

// Shows a loading label and paints it at once, with whatever else of its
// window is waiting to be painted (a button just disabled); hides it again on
// scope exit, also when an error leaves the scope. Only painting is done:
// running the event loop here would also run the clerk's next keys inside
// the handler.
class LoadingLabelGuard {
public:
    explicit LoadingLabelGuard(QWidget *label) : m_label(label)
    {
        if (m_label) {
            m_label->show();
            m_label->raise();
            m_label->repaint();
        }
    }
    ~LoadingLabelGuard()
    {
        if (m_label)
            m_label->hide();
    }
    LoadingLabelGuard(const LoadingLabelGuard &) = delete;
    LoadingLabelGuard &operator=(const LoadingLabelGuard &) = delete;

private:
    QPointer<QWidget> m_label;
};

// Gives widgets a wait cursor for the scope; their own cursors come back after.
class WaitCursorGuard {
public:
    explicit WaitCursorGuard(std::initializer_list<QWidget *> widgets,
                             Qt::CursorShape shape = Qt::BusyCursor)
    {
        for (QWidget *w : widgets) {
            if (!w)
                continue;
            m_saved.append({w, w->testAttribute(Qt::WA_SetCursor), w->cursor()});
            w->setCursor(shape);
        }
    }
    ~WaitCursorGuard()
    {
        for (const Saved &s : m_saved) {
            if (!s.widget)
                continue;
            if (s.hadCursor)
                s.widget->setCursor(s.cursor);
            else
                s.widget->unsetCursor();
        }
    }
    WaitCursorGuard(const WaitCursorGuard &) = delete;
    WaitCursorGuard &operator=(const WaitCursorGuard &) = delete;

private:
    struct Saved {
        QPointer<QWidget> widget;
        bool hadCursor;
        QCursor cursor;
    };
    QVector<Saved> m_saved;
};

#pragma once

#include <QList>
#include <QString>

struct AppContext;
class QWidget;

// What a screen reader says for a control: the label beside it, a readable
// name for the buttons whose captions are signs ("<", "---", "№"), and the
// hint (with its keys) as the description.
struct ControlName {
    const char *control;   // objectName
    const char *label;     // objectName of the label naming it, or nullptr
    QString name;          // used when there is no label
};

// Names the window's focusable controls from the table, then every control
// still without a name from its own text or hint. Labels become buddies of
// their controls, so that the label-for relation is known too.
void nameControls(QWidget *window, const QList<ControlName> &names);

// Names the controls of every window of the program. Run once, after the windows have set up their keys.
void nameAllControls(AppContext &ctx);

// The controls of a window that take the keyboard focus and that a screen
// reader would still announce without a name.
QList<QWidget *> unnamedControls(QWidget *window);

#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

struct AppContext;
class QWidget;

// Every action of the windows gets a key, so that the program can be worked
// without a mouse. The keys are shown where the user looks for them: after
// the hint when it pops up, and beside the items of the pop-up menus. The
// hint texts themselves stay as they are. Run once, after the windows exist.
void setUpShortcuts(AppContext &ctx);

// The keys recorded for a control, in their shown form ("PgUp", "Ctrl+N");
// empty for a control without keys.
QString shortcutText(const QWidget *widget);

// Records keys for a control: its hint pops up with them, and its accessible
// description names them.
void showKeysInHint(QWidget *widget, const QList<QKeySequence> &keys);

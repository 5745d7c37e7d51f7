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

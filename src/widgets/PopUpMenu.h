#pragma once

#include <QString>

class QAction;
class QMenu;
class QWidget;

// Gives a grid its pop-up menu, opened where the right button was pressed.
void attachPopUpMenu(QWidget *grid, QMenu *menu);

// Adds an item to a pop-up menu under the given object name.
QAction *addPopUpItem(QMenu *menu, const char *name, const QString &caption);

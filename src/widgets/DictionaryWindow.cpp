/*
 * Shared base of the dictionary windows: setParts stores the grid and the «Добавить» button that
 * applyRights, attachPopUpMenu, bindGridKeys and setEditing then use, so it must run before them;
 * until then both pointers are null.
 */
#include "DictionaryWindow.h"

#include "DbGridView.h"
#include "Keys.h"
#include "PopUpMenu.h"
#include "RightsGate.h"

#include <QPushButton>

// A separate window with title, system menu, minimise and close buttons, and no maximise button.
DictionaryWindow::DictionaryWindow(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
}

void DictionaryWindow::setParts(DbGridView *grid, QPushButton *add, const QList<QWidget *> &addBoxes)
{
    m_grid = grid;
    m_add = add;
    // Enter in the entry's boxes adds, as Enter in the main window's number boxes does.
    for (QWidget *box : addBoxes) {
        // Return is the main keyboard's key and Enter the keypad's; both press the button, though
        // the hint names only Enter.
        for (auto key : {Qt::Key_Return, Qt::Key_Enter})
            Keys::addKey(box, QKeySequence(key), Qt::WidgetShortcut, [add] { add->click(); });
    }
    Keys::showKeysInHint(add, {QKeySequence(Qt::Key_Enter)});
}

void DictionaryWindow::applyRights(const Rights &rights) { RightsGate::apply(m_add, rights.editDictionaries, rights); }

void DictionaryWindow::attachPopUpMenu(QMenu *menu) { ::attachPopUpMenu(m_grid, menu); }

void DictionaryWindow::bindGridKeys(QAction *edit, QAction *del) { Keys::gridKeys(m_grid, edit, del); }

void DictionaryWindow::setEditing(bool on) { m_grid->setEditingEnabled(on); }

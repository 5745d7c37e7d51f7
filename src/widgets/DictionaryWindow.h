#pragma once

#include <QDialog>
#include <QList>

struct Rights;
class DbGridView;
class QAction;
class QMenu;
class QPushButton;

// What the two dictionary windows (document types, list types) have alike: a
// modeless window with a grid of the dictionary's rows, whose pop-up menu and
// its items belong to the main window, and a «Добавить» button that Enter in
// the new entry's boxes presses.
class DictionaryWindow : public QDialog {
public:
    // «Добавить» follows the dictionaries' right, as the menu items do.
    void applyRights(const Rights &rights);
    // The main window's pop-up menu and its items, on the grid.
    void attachPopUpMenu(QMenu *menu);
    void bindGridKeys(QAction *edit, QAction *del);
    // The grid's in-place editing of the entries.
    void setEditing(bool on);

protected:
    explicit DictionaryWindow(QWidget *parent);
    // Once the form is set up: the grid, the button, and the boxes whose Enter presses it.
    void setParts(DbGridView *grid, QPushButton *add, const QList<QWidget *> &addBoxes);

private:
    DbGridView *m_grid = nullptr;
    QPushButton *m_add = nullptr;
};

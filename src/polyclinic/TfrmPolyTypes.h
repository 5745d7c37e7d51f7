#pragma once

#include <QDialog>

struct AppContext;
struct Rights;
class QAction;
class QMenu;

namespace Ui {
class TfrmPolyTypes;
}

// The list types dictionary. Modeless; closing it only hides it. Its pop-up
// menu items belong to the main window.
class TfrmPolyTypes : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPolyTypes(AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmPolyTypes() override;

    // «Добавить» follows the dictionaries' right, as the menu items do.
    void applyRights(const Rights &rights);
    // The main window's pop-up menu and its items, on the grid.
    void attachPopUpMenu(QMenu *menu);
    void bindGridKeys(QAction *edit, QAction *del);
    // The grid's in-place editing of the types.
    void setEditing(bool on);

private:
    // Handler (polyclinic/PolyHandlers.cpp).
    void btnAddTypeClick();

    Ui::TfrmPolyTypes *ui;
    AppContext &m_ctx;
};

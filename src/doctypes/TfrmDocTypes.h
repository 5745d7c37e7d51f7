#pragma once

#include <QDialog>

struct AppContext;
struct Rights;
class QAction;
class QMenu;

namespace Ui {
class TfrmDocTypes;
}

// The document types dictionary of the program's own group. Modeless;
// closing it only hides it. Its pop-up menu items belong to the main window.
class TfrmDocTypes : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDocTypes(AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmDocTypes() override;

    // «Добавить» follows the dictionaries' right, as the menu items do.
    void applyRights(const Rights &rights);
    // The main window's pop-up menu and its items, on the grid.
    void attachPopUpMenu(QMenu *menu);
    void bindGridKeys(QAction *edit, QAction *del);
    // The grid's in-place editing of the type's name.
    void setEditing(bool on);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Handlers (doctypes/DocTypesHandlers.cpp).
    void FormShow();
    void cxcbxGroupNamePropertiesChange();
    void btnAddTypeClick();
    void FillGroupNames();
    void FillCategoryNames();

    Ui::TfrmDocTypes *ui;
    AppContext &m_ctx;
};

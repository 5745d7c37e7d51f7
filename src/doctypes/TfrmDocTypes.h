#pragma once

#include "widgets/DictionaryWindow.h"

struct AppContext;
struct Rights;
class QAction;
class QMenu;

namespace Ui {
class TfrmDocTypes;
}

// The document types dictionary of the program's own group. Modeless;
// closing it only hides it. Its pop-up menu items belong to the main window.
class TfrmDocTypes : public DictionaryWindow {
    Q_OBJECT
public:
    explicit TfrmDocTypes(AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmDocTypes() override;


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

#pragma once

#include "widgets/DictionaryWindow.h"

struct AppContext;
struct Rights;
class QAction;
class QMenu;

namespace Ui {
class TfrmPolyTypes;
}

// The list types dictionary. Modeless; closing it only hides it. Its pop-up
// menu items belong to the main window.
class TfrmPolyTypes : public DictionaryWindow {
    Q_OBJECT
public:
    explicit TfrmPolyTypes(AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmPolyTypes() override;


private:
    // Handler (polyclinic/PolyHandlers.cpp).
    void btnAddTypeClick();

    Ui::TfrmPolyTypes *ui;
    AppContext &m_ctx;
};

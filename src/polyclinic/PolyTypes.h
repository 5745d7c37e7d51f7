#pragma once

#include <QDialog>

struct AppContext;
class DbGridView;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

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

    QGroupBox *grp1;
    QGroupBox *grp2;
    QLabel *lbl2;
    QLineEdit *cxtxtdtImportence;
    QLabel *lbl1;
    QLineEdit *cxtxtdtNewTypes;
    QPushButton *btnAddType;
    DbGridView *cxgrdDocTypes1;
    DbGridView *cxgrdbtblvwGrid1DBTableView1;   // the grid's view: the grid itself

    // Handler (polyclinic/PolyHandlers.cpp).
    void btnAddTypeClick();

private:
    Ui::TfrmPolyTypes *ui;
    AppContext &m_ctx;
};

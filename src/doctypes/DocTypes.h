#pragma once

#include <QDialog>

struct AppContext;
class DbGridView;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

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

    QGroupBox *grp1;
    QGroupBox *grp2;
    QLabel *lbl3;
    QComboBox *cxcbxGroupName;
    QLabel *lbl2;
    QComboBox *cxcbxCategoryName;
    QLabel *lbl1;
    QLineEdit *cxtxtdtNewTypes;
    QPushButton *btnAddType;
    DbGridView *cxgrdDocTypes1;
    DbGridView *cxgrdbtblvwGrid1DBTableView1;   // the grid's view: the grid itself

    // Handlers (doctypes/DocTypesHandlers.cpp).
    void FormShow();
    void cxcbxGroupNamePropertiesChange();
    void btnAddTypeClick();
    void FillGroupNames();
    void FillCategoryNames();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::TfrmDocTypes *ui;
    AppContext &m_ctx;
};

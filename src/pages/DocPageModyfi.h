/*
 * Declares the renumbering prompt. Its widget pointers are public, so the page handlers defined
 * elsewhere can reach them. The constructor fills those pointers from the form, and the prompt
 * keeps a reference to the program's context.
 */
#pragma once

#include <QChar>
#include <QDialog>

struct AppContext;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace Ui {
class TfrmDocPageModyfi;
}

// The modeless prompt for a page's new number.
class TfrmDocPageModyfi : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDocPageModyfi(AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmDocPageModyfi() override;

    QGroupBox *grp1;
    QLabel *cxlbl1;
    QLineEdit *cxtxtdtDocPageNo;
    QPushButton *btnOk;
    QPushButton *btnCancel;

    // Handlers (defined with the page handlers).
    void FormShow();
    void cxtxtdtDocPageNoKeyPress(QChar key);
    void btnOkClick();
    void btnCancelClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    Ui::TfrmDocPageModyfi *ui;
    // Held by reference, so the context must outlive the dialog.
    AppContext &m_ctx;
};

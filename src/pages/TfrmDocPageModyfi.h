#pragma once

#include <QChar>
#include <QDialog>

struct AppContext;

namespace Ui {
class TfrmDocPageModyfi;
}

// The modeless prompt for a page's new number.
class TfrmDocPageModyfi : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDocPageModyfi(AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmDocPageModyfi() override;

    // The number the prompt opens with: the page's own.
    void setPageNo(qlonglong pageNo);

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Handlers (defined with the page handlers).
    void FormShow();
    void cxtxtdtDocPageNoKeyPress(QChar key);
    void btnOkClick();
    void btnCancelClick();

    Ui::TfrmDocPageModyfi *ui;
    AppContext &m_ctx;
};

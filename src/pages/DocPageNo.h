#pragma once

#include "pages/PageRules.h"

#include <QDialog>
#include <QString>

struct AppContext;
class QLineEdit;
class QPushButton;

namespace Ui {
class TfrmPageNo;
}

// Never shown: carries the new page's number from the main window's add-page
// click to btnOkClick, which asks for the picture file and stores the page.
class TfrmPageNo : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPageNo(AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmPageNo() override;

    QLineEdit *cxtxtdtDocPageNo;
    QPushButton *btnOk;

    // The filter of the open-picture dialog dlgOpenPicScan in Qt's form; JPEG
    // and PDF together come first and are the default.
    const QString dlgOpenPicScanFilter = pageFilesFilter();

    // Handler (defined with the page handlers).
    void btnOkClick();

private:
    Ui::TfrmPageNo *ui;
    AppContext &m_ctx;
};

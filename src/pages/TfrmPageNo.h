#pragma once

#include "pages/PageRules.h"

#include <QDialog>
#include <QString>

struct AppContext;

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

    // Asks for the picture files and stores them as the current document's pages.
    void addPages() { btnOkClick(); }
    // The filter of the open-picture dialog dlgOpenPicScan.
    const QString &pictureFilter() const { return dlgOpenPicScanFilter; }

private:
    // Handler (defined with the page handlers).
    void btnOkClick();

    // The filter in Qt's form; JPEG and PDF together come first and are the default.
    const QString dlgOpenPicScanFilter = pageFilesFilter();

    Ui::TfrmPageNo *ui;
    AppContext &m_ctx;
};

#pragma once

#include <QDialog>

struct AppContext;
class DbImage;
class PageZoom;
class QAction;
class QToolBar;
class QMenu;
class QScrollArea;
class QWidget;

namespace Ui {
class TfrmDocShow;
}

// The page viewer: the current page at full size, modeless, resizable.
// Closing it only hides it.
class TfrmDocShow : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDocShow(AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmDocShow() override;

    QWidget *frmDocShow;      // the layout control filling the window
    QScrollArea *ScrollBox1;
    DbImage *img1;
    QMenu *pmImage;           // img1's context menu: Copy, Save and Print
    QAction *pmiCopy;
    QAction *pmiSave;
    QAction *pmiPrint;
    // The view: zoom and turn; none of it touches the stored page.
    QToolBar *tbView;
    QAction *actFitPage;
    QAction *actFitWidth;
    QAction *actActualSize;
    QAction *actZoomIn;
    QAction *actZoomOut;
    QAction *actRotate;
    PageZoom *zoom;

    // Handlers (defined with the page handlers).
    void FormCreate();
    void img1Click();
    void pmiCopyClick();
    void pmiSaveClick();
    void pmiPrintClick();

private:
    void createView();
    void updateCommands();

    Ui::TfrmDocShow *ui;
    AppContext &m_ctx;
};

#pragma once

#include <QDialog>

struct AppContext;
class DbImage;
class PageZoom;
class QAction;
class QLabel;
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
    QLabel *lblViewState = nullptr;   // the page on view and its zoom, "Стр. 2 из 5   75 %"
    PageZoom *zoom = nullptr;

    // Handlers (defined with the page handlers).
    void FormCreate();
    void img1Click();
    void pmiCopyClick();
    void pmiSaveClick();
    void pmiPrintClick();

Q_SIGNALS:
    // A click on the page asks the main window to hide the viewer, by its timer.
    void closeRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createView();
    void updateCommands();
    void updateViewState();
    void pageOnViewChanged();

    Ui::TfrmDocShow *ui;
    AppContext &m_ctx;
    int m_pageOnView = 0;   // the page the view's turn belongs to
};

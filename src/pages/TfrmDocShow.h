#pragma once

#include <QDialog>

struct AppContext;
class DbImage;
class PageZoom;
class QAction;
class QLabel;
class QToolBar;
class QMenu;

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

    // What a screen reader says the page on view is, as on the small picture.
    void setSpokenPlace(const QString &place);

Q_SIGNALS:
    // A click on the page asks the main window to hide the viewer, by its timer.
    void closeRequested();
    // PgUp (-1) and PgDn (+1) turn the main window's pages.
    void pageStepRequested(int step);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Handlers (defined with the page handlers).
    void FormCreate();
    void img1Click();
    void pmiCopyClick();
    void pmiSaveClick();
    void pmiPrintClick();

    void createView();
    void bindKeys();
    void updateCommands();
    void updateViewState();
    void pageOnViewChanged();

    Ui::TfrmDocShow *ui;
    AppContext &m_ctx;
    QMenu *pmImage;           // img1's context menu: Copy, Save and Print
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
    int m_pageOnView = 0;   // the page the view's turn belongs to
};

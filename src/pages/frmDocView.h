#pragma once

#include <QDialog>

struct AppContext;
class DbImage;
class QAction;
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
    QMenu *pmImage;           // img1's context menu: exactly Copy and Save
    QAction *pmiCopy;
    QAction *pmiSave;

    // Handlers (defined with the page handlers).
    void FormCreate();
    void img1Click();
    void pmiCopyClick();
    void pmiSaveClick();

private:
    Ui::TfrmDocShow *ui;
    AppContext &m_ctx;
};

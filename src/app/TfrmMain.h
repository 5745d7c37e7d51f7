#pragma once

#include <QMainWindow>
#include <QString>
#include <QVector>

struct AppContext;
struct Rights;
class TdmMain;
class DialogService;
class QAction;
class QMenu;
class QTimer;
class ReadOnlyServerBar;

namespace Ui {
class TfrmMain;
}

// The main window: menus, tabs, start-up and the timers. Each tab's room is a
// panel of its own feature (orders/, pages/, polyclinic/); they talk through
// the session and the verbs they offer, and this window only puts them together.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(AppContext &ctx, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // The positions the last start-up window showed, in order.
    QVector<int> startupProgress;
    // Whether the start-up sequence ran through, and whether FormShow has
    // finished (either way).
    bool startupSucceeded() const { return m_startupSucceeded; }
    bool formShowDone() const { return m_formShowDone; }
    // Whether the start-up's data load, or the program's end, is still to come.
    bool dataLoadPending() const;
    bool ending() const;

    // Shows a document another window asks the session for (the text search).
    void showRequestedDocument(int documentId, int pageId, const QString &number);

    // The window's keys and its rooms' keys; once, after every window exists.
    void setUpKeys();
    // The dictionary windows' grids get this window's pop-up menus and their keys.
    void attachDictionaryMenus();
    // The viewer asked to close: it hides once the handler that asked has finished.
    void hideViewerSoon();
    // The program ends once the handler under way has finished.
    void endSoon();

    // Reads what the connected login may do and turns off, with the reason as
    // the hint, what its role may not; everything stays on when the store cannot say.
    void applyRights();
    // Turns the controls on and off for these rights (kept as the window's).
    void applyRights(const Rights &rights);

    // Shows in «Справочник» when the last verified backup was made, and tells
    // the administrator, once a day, when it is more than a week old.
    void showBackupState();

    // Saves every row still being edited in place. On a refused save, shows why
    // and asks whether to give the changes up; false when the user keeps them.
    bool savePendingEdits();

Q_SIGNALS:
    // Emitted when FormShow has finished, after a good or a failed start.
    void formShowFinished();

public:
    // The first request to show runs the start-up instead; the window is shown
    // by FormShow once the start-up has succeeded.
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Shell handlers (modMain.cpp).
    void FormShow();
    void tmrDataLoadTimer();
    void tmrCloseTimer();
    void tmrAPPTerminateTimer();

    // The menu «Справочник» and the dictionary windows' pop-up menus (DictionaryMenus.cpp).
    void dxbrbtnPolyClick();
    void dxbrbtnPolyTypesEditClick();
    void dxbrbtnPolyTypesDelClick();
    void dxbrbtnDocTypesClick();
    void dxbrbtnEditTypesClick();
    void dxbrbtnDelTypeClick();
    void dxbrbtnRecycleBinClick();

    void connectHandlers();
    // The session moved to a standby, or back to a server taking writes.
    void conADOMainReadOnlyChanged(bool readOnly);
    AppContext &ctx() const { return m_ctx; }
    TdmMain &dm() const;
    DialogService &dialogs() const;

    Ui::TfrmMain *ui;
    AppContext &m_ctx;
    ReadOnlyServerBar *m_readOnlyBar = nullptr;
    // Made here, the form has them not.
    QAction *dxbrbtnRecycleBin;   // «Корзина»: what was deleted, and its way back
    QAction *dxbrbtnLastBackup;   // when the last verified backup was made (information only)
    QMenu *dxbrpmnDocTypesPopUp;  // the dictionary windows' grids' pop-up menus
    QMenu *dxbrpmnPolyTypesPopUp;
    // Timers, single-shot, off at start.
    QTimer *tmrDataLoad;
    QTimer *tmrClose;
    QTimer *tmrAPPTerminate;
    bool m_shownOnce = false;
    bool m_startupQueued = false;
    bool m_startupRan = false;
    bool m_startupSucceeded = false;
    bool m_formShowDone = false;
};

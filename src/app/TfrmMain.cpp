#include "TfrmMain.h"
#include "session/Session.h"
#include "ui_TfrmMain.h"

#include "AppWindows.h"
#include "ReadOnlyServerBar.h"
#include "widgets/DialogService.h"
#include "widgets/ErrorHandler.h"
#include "widgets/EventHooks.h"
#include "widgets/Keys.h"
#include "widgets/PopUpMenu.h"
#include "TfrmSelfUpdate.h"
#include "records/TdmMain.h"
#include "orders/OrdersPanel.h"
#include "pages/PagesPanel.h"
#include "doctypes/TfrmDocTypes.h"
#include "polyclinic/TfrmPolyTypes.h"
#include "pages/TfrmDocShow.h"
#include "polyclinic/PolyclinicPanel.h"
#include "widgets/DbGridView.h"
#include "widgets/RightsGate.h"
#include "data/EventLog.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

#include <memory>

namespace {

QTimer *makeTimer(QObject *owner, const char *name, int ms)
{
    auto *timer = new QTimer(owner);
    timer->setObjectName(QString::fromLatin1(name));
    timer->setInterval(ms);
    timer->setSingleShot(true);
    return timer;
}

QMenu *makePopUp(QWidget *owner, const char *name, QAction *edit, QAction *del)
{
    auto *menu = new QMenu(owner);
    menu->setObjectName(QString::fromLatin1(name));
    menu->addAction(edit);
    menu->addAction(del);
    return menu;
}

} // namespace

TfrmMain::TfrmMain(AppContext &ctx, QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::TfrmMain)
    , m_ctx(ctx)
{
    ui->setupUi(this);

    dxbrbtnRecycleBin = ui->dxbrsbtmSpravochnik->addAction(QStringLiteral("Корзина"));
    dxbrbtnRecycleBin->setObjectName(QStringLiteral("dxbrbtnRecycleBin"));
    ui->dxbrsbtmSpravochnik->addSeparator();
    dxbrbtnLastBackup = ui->dxbrsbtmSpravochnik->addAction(QString());
    dxbrbtnLastBackup->setObjectName(QStringLiteral("dxbrbtnLastBackup"));
    dxbrbtnLastBackup->setEnabled(false);
    dxbrbtnLastBackup->setVisible(false);
    dxbrpmnDocTypesPopUp = makePopUp(this, "dxbrpmnDocTypesPopUp", ui->dxbrbtnEditTypes, ui->dxbrbtnDelType);
    dxbrpmnPolyTypesPopUp = makePopUp(this, "dxbrpmnPolyTypesPopUp", ui->dxbrbtnPolyTypesEdit, ui->dxbrbtnPolyTypesDel);

    m_ctx.mainWindow = this;
    m_ctx.ordersPanel = ui->ordersPanel;
    m_ctx.pagesPanel = ui->pagesPanel;
    m_ctx.polyclinicPanel = ui->polyclinicPanel;

    tmrDataLoad = makeTimer(this, "tmrDataLoad", 100);
    tmrClose = makeTimer(this, "tmrClose", 100);
    tmrAPPTerminate = makeTimer(this, "tmrAPPTerminate", 1);

    // Single-line border: fixed size, minimise and close but no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(661, 643);

    // Over the tabs, only while the server takes no writes.
    m_readOnlyBar = new ReadOnlyServerBar(*ctx.dmMain->conADOMain, ui->centralwidget);
    ui->layoutCentral->insertWidget(0, m_readOnlyBar);

    ui->ordersPanel->attach(ctx);
    ui->pagesPanel->attach(ctx);
    ui->polyclinicPanel->attach(ctx);
    // The list is read under the loading label that lies over the page picture.
    ui->ordersPanel->setLoadingLabel(ui->pagesPanel->loadingLabel());
    // From the list into the page buttons, as the clerk's eye goes.
    QWidget::setTabOrder(ui->ordersPanel->lastInTabOrder(), ui->pagesPanel->firstInTabOrder());
    connectHandlers();
}

TfrmMain::~TfrmMain()
{
    delete ui;
}

bool TfrmMain::dataLoadPending() const { return tmrDataLoad->isActive(); }

bool TfrmMain::ending() const { return tmrAPPTerminate->isActive(); }

void TfrmMain::hideViewerSoon()
{
    if (!tmrClose->isActive())
        tmrClose->start();
}

void TfrmMain::endSoon() { tmrAPPTerminate->start(); }

void TfrmMain::setUpKeys()
{
    // Menu bar: F10 opens it, as in most desktop programs; each item has its own key.
    Keys::addKey(this, QKeySequence(Qt::Key_F10), Qt::WindowShortcut,
                 [this] { ui->dxbrmngrMainBar1->setActiveAction(ui->dxbrsbtmSpravochnik->menuAction()); });
    ui->dxbrbtnDocTypes->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T));
    ui->dxbrbtnPoly->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));

    // Tabs, from anywhere in the window.
    auto turnTab = [this](int step) {
        const int count = ui->pgcMain->count();
        ui->pgcMain->setCurrentIndex((ui->pgcMain->currentIndex() + step + count) % count);
    };
    Keys::addKey(this, QKeySequence(Qt::CTRL | Qt::Key_PageDown), Qt::WindowShortcut, [turnTab] { turnTab(1); });
    Keys::addKey(this, QKeySequence(Qt::CTRL | Qt::Key_PageUp), Qt::WindowShortcut, [turnTab] { turnTab(-1); });

    ui->ordersPanel->setUpKeys();
    ui->pagesPanel->setUpKeys();
    Keys::keepOwnPageKeys(this);
    ui->polyclinicPanel->setUpKeys();
}

void TfrmMain::attachDictionaryMenus()
{
    // The dictionary windows' menus belong to this window; their keys work in the dictionaries' grids.
    m_ctx.frmDocTypes->attachPopUpMenu(dxbrpmnDocTypesPopUp);
    m_ctx.frmPolyTypes->attachPopUpMenu(dxbrpmnPolyTypesPopUp);
    m_ctx.frmDocTypes->bindGridKeys(ui->dxbrbtnEditTypes, ui->dxbrbtnDelType);
    m_ctx.frmPolyTypes->bindGridKeys(ui->dxbrbtnPolyTypesEdit, ui->dxbrbtnPolyTypesDel);
}

TdmMain &TfrmMain::dm() const
{
    return *m_ctx.dmMain;
}

DialogService &TfrmMain::dialogs() const
{
    return *m_ctx.dialogs;
}

void TfrmMain::connectHandlers()
{
    // Every handler is entered through runHandler.
    auto on = [this](auto *sender, auto signal, void (TfrmMain::*handler)()) {
        connect(sender, signal, this, [this, handler] { runHandler([this, handler] { (this->*handler)(); }); });
    };
    // Other windows ask for a document through the session.
    connect(m_ctx.session, &Session::documentRequested, this, [this](int documentId, int pageId, const QString &number) {
        runHandler([&] { showRequestedDocument(documentId, pageId, number); });
    });

    on(tmrDataLoad, &QTimer::timeout, &TfrmMain::tmrDataLoadTimer);
    on(tmrClose, &QTimer::timeout, &TfrmMain::tmrCloseTimer);
    on(tmrAPPTerminate, &QTimer::timeout, &TfrmMain::tmrAPPTerminateTimer);

    // Every change of the tab to "Приказы" refills the groups.
    connect(ui->pgcMain, &QTabWidget::currentChanged, this, [this](int index) {
        if (ui->pgcMain->widget(index) == ui->tsPrikaz)
            runHandler([this] { ui->ordersPanel->tabShown(); });
    });
    // A key of the orders for the other tab brings «Приказы» to the front; Enter on the list opens the viewer.
    connect(ui->ordersPanel, &OrdersPanel::showRequested, this, [this] { ui->pgcMain->setCurrentWidget(ui->tsPrikaz); });
    connect(ui->ordersPanel, &OrdersPanel::pagesViewRequested, ui->pagesPanel, &PagesPanel::openViewer);

    on(ui->dxbrbtnPoly, &QAction::triggered, &TfrmMain::dxbrbtnPolyClick);
    on(ui->dxbrbtnPolyTypesEdit, &QAction::triggered, &TfrmMain::dxbrbtnPolyTypesEditClick);
    on(ui->dxbrbtnPolyTypesDel, &QAction::triggered, &TfrmMain::dxbrbtnPolyTypesDelClick);
    on(ui->dxbrbtnDocTypes, &QAction::triggered, &TfrmMain::dxbrbtnDocTypesClick);
    on(ui->dxbrbtnEditTypes, &QAction::triggered, &TfrmMain::dxbrbtnEditTypesClick);
    on(ui->dxbrbtnDelType, &QAction::triggered, &TfrmMain::dxbrbtnDelTypeClick);
    on(dxbrbtnRecycleBin, &QAction::triggered, &TfrmMain::dxbrbtnRecycleBinClick);

    // Told after the statement that moved the session, not inside it.
    connect(dm().conADOMain, &Connection::readOnlyChanged, this,
            [this](bool readOnly) { runHandler([&] { conADOMainReadOnlyChanged(readOnly); }); }, Qt::QueuedConnection);
}

void TfrmMain::conADOMainReadOnlyChanged(bool readOnly)
{
    applyRights();
    // The window keeps its size for the tabs: the bar adds its own height.
    const bool wasShown = !m_readOnlyBar->isHidden();
    m_readOnlyBar->follow(readOnly);
    if (wasShown == readOnly)
        return;
    const int bar = m_readOnlyBar->sizeHint().height();
    setFixedSize(width(), height() + (readOnly ? bar : -bar));
}

void TfrmMain::showRequestedDocument(int documentId, int pageId, const QString &number)
{
    ui->pgcMain->setCurrentWidget(ui->tsPrikaz);
    if (!ui->ordersPanel->showDocument(documentId, number))
        return;
    // The list's focus has brought the document's pages: stand on the one asked for.
    ui->pagesPanel->showPage(pageId);
    m_ctx.session->documentShown();
}

bool TfrmMain::savePendingEdits()
{
    // An open cell editor hands its text over when it loses the focus.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    QCoreApplication::processEvents();

    bool refused = false;
    for (Dataset *dataset : dm().datasets()) {
        if (!dataset->isEditing())
            continue;
        try {
            dataset->post();
        } catch (const std::exception &e) {
            dialogs().error(errorText(e));
            refused = true;
        }
    }
    if (!refused)
        return true;
    if (dialogs().warning(QStringLiteral("Изменения не сохранены. Закрыть программу без сохранения?"),
                          DialogService::Buttons::OkCancel) != DialogService::Answer::Ok)
        return false;
    for (Dataset *dataset : dm().datasets())
        dataset->cancel();
    return true;
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // A row edited in place is saved when the grid leaves it; closing must not lose it.
    if (m_startupSucceeded && !savePendingEdits()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TfrmMain::setVisible(bool visible)
{
    if (visible && !m_startupRan) {
        // The start-up window comes first: this window appears only once the
        // connection has succeeded, and never after a failed start.
        if (!m_startupQueued) {
            m_startupQueued = true;
            QMetaObject::invokeMethod(this, [this] { FormShow(); }, Qt::QueuedConnection);
        }
        return;
    }
    QMainWindow::setVisible(visible);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_shownOnce || event->spontaneous())
        return;
    m_shownOnce = true;
    if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void TfrmMain::FormShow()
{
    // While no window of the program is up, closing the start-up window must
    // not end the message loop; a failed start ends it through tmrAPPTerminate.
    const bool quitOnLastWindow = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    try {
        {
            // No owner; destroyed as soon as it has closed.
            std::unique_ptr<TfrmSelfUpdate> startup(new TfrmSelfUpdate(m_ctx));
            m_ctx.frmSelfUpdate = startup.get();
            startup->exec();
            startupProgress = startup->shownPositions();
            m_startupSucceeded = startup->succeeded();
            m_ctx.frmSelfUpdate = nullptr;
        }
        m_startupRan = true;

        if (!m_startupSucceeded || tmrAPPTerminate->isActive()) {
            // The program is ending: the window stays hidden and unusable, no data is touched.
            setEnabled(false);
            QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
            m_formShowDone = true;
            Q_EMIT formShowFinished();
            return;
        }
        if (dm().conADOMain->isReadOnly())
            conADOMainReadOnlyChanged(true);
        else
            applyRights();
        showBackupState();
        show();
        QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);

        setCursor(Qt::BusyCursor);
        ui->ordersPanel->beginLoading();
        ui->pagesPanel->beginLoading();
        QCoreApplication::processEvents();
        tmrDataLoad->start();
    } catch (...) {
        m_ctx.frmSelfUpdate = nullptr;
        m_startupRan = true;
        QGuiApplication::setQuitOnLastWindowClosed(quitOnLastWindow);
        close();
        // A window never shown does not end the program by closing.
        m_ctx.requestQuit();
    }
    m_formShowDone = true;
    Q_EMIT formShowFinished();
}

void TfrmMain::tmrDataLoadTimer()
{
    tmrDataLoad->stop();
    // The list's first reading chooses the current document; its pages follow.
    ui->ordersPanel->loadFirstTime();
    ui->pagesPanel->loadFirstTime();
    unsetCursor();
}

void TfrmMain::tmrCloseTimer()
{
    tmrClose->stop();
    m_ctx.frmDocShow->hide();
}

void TfrmMain::tmrAPPTerminateTimer()
{
    tmrAPPTerminate->stop();
    m_ctx.requestQuit();
}

void TfrmMain::applyRights()
{
    // Reading them failed: the last known role, or everything (the server refuses what is not granted).
    Rights rights = m_ctx.rights.serverReadOnly ? Rights() : m_ctx.rights;
    try {
        rights = dm().rights->current();
    } catch (const std::exception &e) {
        // The server refuses what is not granted anyway; the windows only cannot say so first.
        EventLog::write(QStringLiteral("Права пользователя не прочитаны: %1").arg(errorText(e)));
    }
    // Only a standby answers: everything reads, nothing writes.
    applyRights(dm().conADOMain->isReadOnly() ? rights.onReadOnlyServer() : rights);
}

void TfrmMain::applyRights(const Rights &given)
{
    if (&given != &m_ctx.rights)
        m_ctx.rights = given;
    const Rights &rights = m_ctx.rights;
    ui->ordersPanel->applyRights(rights);
    ui->pagesPanel->applyRights(rights);
    ui->polyclinicPanel->applyRights(rights);
    for (QAction *edit : {ui->dxbrbtnEditTypes, ui->dxbrbtnDelType, ui->dxbrbtnPolyTypesEdit, ui->dxbrbtnPolyTypesDel})
        RightsGate::apply(edit, rights.editDictionaries, rights);
    // The dictionary windows' own «Добавить» buttons, like their menu items.
    if (m_ctx.frmDocTypes)
        m_ctx.frmDocTypes->applyRights(rights);
    if (m_ctx.frmPolyTypes)
        m_ctx.frmPolyTypes->applyRights(rights);
    RightsGate::apply(dxbrbtnRecycleBin, rights.useRecycleBin, rights);
}

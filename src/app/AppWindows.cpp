#include "AppWindows.h"

#include "session/Session.h"

#include "Accessibility.h"
#include "widgets/DialogService.h"
#include "records/TdmMain.h"
#include "doctypes/TfrmDocTypes.h"
#include "TfrmMain.h"
#include "pages/TfrmDocPageModyfi.h"
#include "pages/TfrmPageNo.h"
#include "pages/PagesPanel.h"
#include "pages/TfrmDocShow.h"
#include "polyclinic/TfrmPolyTypes.h"
#include "textsearch/PageTextWorker.h"
#include "textsearch/TextSearchWindow.h"
#include "widgets/DbGridView.h"
#include "widgets/ErrorHandler.h"
#include "widgets/PopUpMenu.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {
bool g_programRunning = false;
}

Program::Program(const ProgramOptions &options)
{
    // One program at a time: its handlers' errors go to its dialogs.
    Q_ASSERT(!g_programRunning);
    g_programRunning = true;
    if (options.dialogs) {
        m_ctx.dialogs = options.dialogs;
    } else {
        m_ownDialogs = std::make_unique<QtDialogService>();
        m_ctx.dialogs = m_ownDialogs.get();
    }
    setDefaultErrorDialogs(m_ctx.dialogs);
    m_ctx.quit = options.quit;
    m_ctx.runningProgram = options.runningProgram;
    m_ctx.launchUpdate = options.launchUpdate;

    m_ctx.dmMain = new TdmMain;
    m_ctx.dmMain->configure(options.settings);
    m_ctx.session = new Session;
    m_ctx.frmMain = new TfrmMain(m_ctx);
    m_ctx.frmDocShow = new TfrmDocShow(m_ctx, m_ctx.frmMain);
    m_ctx.frmDocTypes = new TfrmDocTypes(m_ctx, m_ctx.frmMain);
    m_ctx.frmPageNo = new TfrmPageNo(m_ctx, m_ctx.frmMain);
    m_ctx.frmDocPageModyfi = new TfrmDocPageModyfi(m_ctx, m_ctx.frmMain);
    m_ctx.frmPolyTypes = new TfrmPolyTypes(m_ctx, m_ctx.frmMain);

    // The dictionary windows' pop-up menus belong to the main window.
    m_ctx.frmMain->attachDictionaryMenus();
    // A click on the viewer's page hides it by the main window's timer, not
    // inside the click; a second click before the tick changes nothing.
    TfrmMain *main = m_ctx.frmMain;
    QObject::connect(m_ctx.frmDocShow, &TfrmDocShow::closeRequested, main, [main] {
        main->hideViewerSoon();
    });
    // The viewer's PgUp and PgDn turn the pages as on the main window.
    QObject::connect(m_ctx.frmDocShow, &TfrmDocShow::pageStepRequested, m_ctx.pagesPanel, &PagesPanel::turnPage);
    installTextSearch(m_ctx, options.recognizeNewPages);
    // The background recognition signs in as the clerk did, so it starts after the sign-in.
    QObject::connect(main, &TfrmMain::formShowFinished, main, [this] {
        if (m_ctx.pageTextWorker && m_ctx.frmMain->startupSucceeded())
            m_ctx.pageTextWorker->start(m_ctx.dmMain->conADOMain->settings());
    });

    tellServerReplaced();

    // Keys for every action, and names a screen reader can read.
    m_ctx.frmMain->setUpKeys();
    nameAllControls(m_ctx);
}

void Program::tellServerReplaced()
{
    // Said after the action that reconnected, not inside its statement; both
    // catalogues moving to the same standby is one event.
    auto lastSaid = std::make_shared<QString>();
    for (Connection *connection : {m_ctx.dmMain->conADOMain, m_ctx.dmMain->conADOUpdate}) {
        QObject::connect(connection, &Connection::serverReplaced, m_ctx.frmMain, [this, lastSaid](const QString &text) {
            if (text == *lastSaid)
                return;
            *lastSaid = text;
            m_ctx.dialogs->information(text);
        }, Qt::QueuedConnection);
    }
}

Program::~Program()
{
    removeTextSearch(m_ctx);
    delete m_ctx.frmPolyTypes;
    delete m_ctx.frmDocPageModyfi;
    delete m_ctx.frmPageNo;
    delete m_ctx.frmDocTypes;
    delete m_ctx.frmDocShow;
    delete m_ctx.frmMain;
    delete m_ctx.session;
    delete m_ctx.dmMain;
    m_ctx = AppContext{};
    setDefaultErrorDialogs(nullptr);
    g_programRunning = false;
}

std::unique_ptr<Program> createProgram(const ProgramOptions &options)
{
    return std::make_unique<Program>(options);
}

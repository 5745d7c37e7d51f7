/*
 * Runs the start-up in a small frameless modal dialog. A 50 ms single-shot timer, started at
 * construction, fires tmrCheckUpdateTimer once the dialog's event loop runs. That handler
 * connects, opens the main module's datasets one after another while stepping the progress bar,
 * and asks CheckForUpdate whether an update was launched. A normal start sets m_succeeded and
 * accepts. A launched update or any exception disables the main window, starts its termination
 * timer and rejects. Every position shown is also kept in m_shown.
 */
#include "SelfUpdate.h"
#include "ui_SelfUpdate.h"

#include "AppWindows.h"
#include "DialogService.h"
#include "ErrorHandler.h"
#include "FileVersion.h"
#include "data/DataModuleMain.h"
#include "data/SchemaVersion.h"
#include "modMain.h"
#include "update/CheckForUpdate.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

TfrmSelfUpdate::TfrmSelfUpdate(AppContext &ctx, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , ui(new Ui::TfrmSelfUpdate)
    , m_ctx(ctx)
{
    ui->setupUi(this);
    cxdbprgrsbrProgStart = ui->cxdbprgrsbrProgStart;
    setFixedSize(580, 34);
    setModal(true);

    tmrCheckUpdate = new QTimer(this);
    tmrCheckUpdate->setObjectName(QStringLiteral("tmrCheckUpdate"));
    tmrCheckUpdate->setInterval(50);
    tmrCheckUpdate->setSingleShot(true);
    // The handler runs through runHandler; being single-shot, the timer fires only once per start.
    connect(tmrCheckUpdate, &QTimer::timeout, this, [this] { runHandler([this] { tmrCheckUpdateTimer(); }); });

    // Starts the timer before exec is called, so the sequence begins only after the dialog's own
    // loop is running and the bar can paint.
    FormCreate();
}

TfrmSelfUpdate::~TfrmSelfUpdate()
{
    delete ui;
}

namespace {

// A store from a newer program says what to do; every other failure reads as the
// connection failing.
QString startFailureText(const std::exception_ptr &failure)
{
    try {
        // Rethrows the captured exception only to sort it by type; its text reaches the user only
        // for a schema that is too new.
        std::rethrow_exception(failure);
    } catch (const SchemaVersion::TooNewError &e) {
        return e.message();
    } catch (...) {
    }
    return QStringLiteral("Ошибка подключения к серверу!");
}

} // namespace

void TfrmSelfUpdate::FormCreate()
{
    tmrCheckUpdate->start();
    cxdbprgrsbrProgStart->setValue(0);
}

void TfrmSelfUpdate::showProgress(int position)
{
    cxdbprgrsbrProgStart->setValue(position);
    m_shown.append(position);
    // Each open blocks, so the bar repaints here between steps or it would stay at its last
    // painted value.
    QCoreApplication::processEvents();
}

void TfrmSelfUpdate::rest(int ms)
{
    // Keep the bar painted meanwhile, but take no input.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // Timers and paint events still run, but clicks and keys are held back until the rest is over.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TfrmSelfUpdate::tmrCheckUpdateTimer()
{
    tmrCheckUpdate->stop();
    const QString programName = GetExeBaseName(runningExePathForNaming());
    const QString runningVersion = GetFileVersionText(QCoreApplication::applicationFilePath());

    TdmMain &dm = *m_ctx.dmMain;
    try {
        dm.conADOUpdate->connect();
        dm.Prog_Update->close();
        dm.Prog_Update->setParam(QStringLiteral("Prog_Name"), programName);
        dm.Prog_Update->open();
        showProgress(10);
        dm.conADOMain->connect();
        showProgress(30);
        dm.qryADOScan->open();
        dm.tblTypes->open();
        showProgress(40);
        dm.qryADOFindNbr->open();
        dm.qryADOFindDT->open();
        showProgress(50);
        dm.qryADOMain->open();
        dm.qryADODocPageNo->open();
        showProgress(60);
        dm.qwrModtypes->open();
        dm.qryADOFlurView->open();
        showProgress(70);
        dm.qryADOFlurCheckExist->open();
        dm.qryADOPrevTabCheck->open();
        showProgress(80);
        dm.tblPolyMonth->open();
        showProgress(85);
        dm.tblPolyTypes->open();
        dm.tblModPolyTypes->open();
        showProgress(90);
        // True means an update was launched and the program must end instead of opening its main
        // window.
        const bool updating = CheckForUpdate(dm, programName, runningVersion);
        // The update connection is only needed for the check and is closed before the final pause.
        dm.conADOUpdate->disconnect();
        showProgress(100);
        rest(RestMs);
        if (updating) {
            // The update script replaces and restarts the program once it has ended.
            m_ctx.frmMain->setEnabled(false);
            m_ctx.frmMain->tmrAPPTerminate->start();
            // Rejecting leaves m_succeeded false, so the caller sees the start as not completed.
            reject();
            return;
        }
        m_succeeded = true;
        accept();
    } catch (...) {
        // The main window must never become usable after this.
        m_ctx.frmMain->setEnabled(false);
        // For example, a TooNewError shows its own message, while a refused connection shows the
        // fixed server-error text.
        m_ctx.dialogs->error(startFailureText(std::current_exception()));
        m_ctx.frmMain->tmrAPPTerminate->start();
        reject();
    }
}

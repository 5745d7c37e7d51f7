#include "TfrmSelfUpdate.h"
#include "ui_TfrmSelfUpdate.h"

#include "AppWindows.h"
#include "CommandLine.h"
#include "widgets/DialogService.h"
#include "widgets/ErrorHandler.h"
#include "app/StartupLogin.h"
#include "update/FileVersion.h"
#include "records/TdmMain.h"
#include "records/StoreClock.h"
#include "data/SchemaVersion.h"
#include "TfrmMain.h"
#include "data/EventLog.h"
#include "update/CheckForUpdate.h"
#include "update/UpdateRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>
#include <memory>

TfrmSelfUpdate::TfrmSelfUpdate(AppContext &ctx, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , ui(new Ui::TfrmSelfUpdate)
    , m_ctx(ctx)
{
    ui->setupUi(this);
    setFixedSize(580, 34);
    setModal(true);

    tmrCheckUpdate = new QTimer(this);
    tmrCheckUpdate->setObjectName(QStringLiteral("tmrCheckUpdate"));
    tmrCheckUpdate->setInterval(50);
    tmrCheckUpdate->setSingleShot(true);
    connect(tmrCheckUpdate, &QTimer::timeout, this, [this] { runHandler([this] { tmrCheckUpdateTimer(); }); });

    FormCreate();
}

TfrmSelfUpdate::~TfrmSelfUpdate()
{
    delete ui;
}


void TfrmSelfUpdate::FormCreate()
{
    tmrCheckUpdate->start();
    ui->cxdbprgrsbrProgStart->setValue(0);
}

void TfrmSelfUpdate::showProgress(int position)
{
    ui->cxdbprgrsbrProgStart->setValue(position);
    m_shown.append(position);
    QCoreApplication::processEvents();
}

void TfrmSelfUpdate::showWaiting(const QString &what)
{
    ui->cxdbprgrsbrProgStart->setFormat(what);
    ui->cxdbprgrsbrProgStart->setTextVisible(!what.isEmpty());
    QCoreApplication::processEvents();
}

void TfrmSelfUpdate::rest(int ms)
{
    // Keep the bar painted meanwhile, but take no input.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void TfrmSelfUpdate::tmrCheckUpdateTimer()
{
    tmrCheckUpdate->stop();
    RunningProgram program = m_ctx.runningProgram ? *m_ctx.runningProgram : RunningProgram::current();
    // The new build starts in the program's folder: a relative --config would name nothing there.
    program.arguments = withAbsolutePaths(program.arguments, QDir::currentPath());

    TdmMain &dm = *m_ctx.dmMain;
    EventLog::write(QStringLiteral("Запуск %1 %2: %3").arg(program.name, program.version, dm.conADOMain->settings().describe()));
    try {
        if (!signInAtStart(dm, *m_ctx.dialogs, [this](const QString &what) { showWaiting(what); })) {
            // The clerk cancelled the login window: the program ends, no error to show.
            m_ctx.frmMain->setEnabled(false);
            m_ctx.frmMain->endSoon();
            reject();
            return;
        }
        dm.conADOUpdate->connect();
        dm.Prog_Update->close();
        dm.Prog_Update->setParam(QStringLiteral("Prog_Name"), program.name);
        if (!dm.conADOMain->isConnected()) {
            // A store of its own: what is published is known even when the main one cannot be opened.
            dm.Prog_Update->open();
            showProgress(10);
            dm.conADOMain->connect();
            showProgress(30);
        }
        // On a server that takes several statements at once the start-up's
        // reads go in one round trip; the bar then steps through them as they
        // are taken, elsewhere as each is read.
        const QList<QPair<Dataset *, QVector<int>>> steps = {
            {dm.Prog_Update, {10, 30}},
            {dm.tblTypes, {40}},
            {dm.qryADOFindNbr, {}},
            {dm.qryADOFindDT, {50}},
            // The page list is read for the document the list stands on.
            {dm.qryADOMain, {60}},
            {dm.qwrModtypes, {}},
            // The statements that add to a list run when a number is added.
            {dm.qryADOFlurView, {70, 80}},
            {dm.tblPolyMonth, {85}},
            {dm.tblPolyTypes, {}},
            {dm.tblModPolyTypes, {90}},
        };
        QList<Dataset *> reads;
        for (const auto &step : steps)
            reads << step.first;
        // What the login may do, for the main window to say so first. Rights
        // that cannot be read (an older server) do not stop the start: the
        // main window reads them again and logs why.
        QList<Dataset *> optional;
        if (Dataset *rights = dm.rights->statement()) {
            reads << rights;
            optional << rights;
        }
        // The server's clock goes with them; a server that cannot tell it leaves the workstation's.
        std::unique_ptr<Dataset> clock(makeStoreClockReading(*dm.conADOMain, nullptr));
        if (clock) {
            reads << clock.get();
            optional << clock.get();
        }
        Dataset::openTogether(reads, [&](Dataset &opened) {
            for (const auto &step : steps) {
                if (step.first == &opened) {
                    for (int position : step.second)
                        showProgress(position);
                }
            }
        }, optional);
        if (clock && clock->isOpen())
            takeStoreClock(*dm.conADOMain, *clock);
        const UpdateCheck check = CheckForUpdate(dm, program, m_ctx.launchUpdate);
        if (check.outcome == UpdateCheck::Outcome::NotInstallable
            && takeFirstNotice(EventLog::folder(), check.publishedVersion)) {
            m_ctx.dialogs->warning(
                QStringLiteral("Опубликована версия %1 программы, но установить её здесь нельзя: "
                               "нет права записи в папку программы «%2».\n\n"
                               "Обратитесь к администратору.")
                    .arg(check.publishedVersion, QDir::toNativeSeparators(program.folder)));
        }
        if (const QString notice = clockSkewNotice(storeClockSkewMs(*dm.conADOMain)); !notice.isEmpty()) {
            EventLog::write(notice);
            m_ctx.dialogs->warning(notice);
        }
        dm.conADOUpdate->disconnect();
        showProgress(100);
        rest(RestMs);
        if (check.outcome == UpdateCheck::Outcome::Started) {
            // The update script replaces and restarts the program once it has ended.
            m_ctx.frmMain->setEnabled(false);
            m_ctx.frmMain->endSoon();
            reject();
            return;
        }
        m_succeeded = true;
        accept();
    } catch (const std::exception &e) {
        fail(errorText(e));
    } catch (...) {
        fail(QString());
    }
}

void TfrmSelfUpdate::fail(const QString &reason)
{
    // The main window must never become usable after this.
    m_ctx.frmMain->setEnabled(false);
    QString text = QStringLiteral("Ошибка подключения к серверу!");
    // Which store or server, and the engine's own words, under the fixed message.
    text += QStringLiteral("\n\n%1").arg(m_ctx.dmMain->conADOMain->settings().describe());
    if (!reason.isEmpty())
        text += QStringLiteral("\n%1").arg(reason);
    m_ctx.dialogs->error(text);
    m_ctx.frmMain->endSoon();
    reject();
}

/*
 * Runs page recognition off the interface thread. PageTextWorker owns a QThread in which a
 * RecognitionLoop runs, driven by a QTimer every PollMs and by wake(). The loop polls the store
 * through a connection of its own for pages added after the last scan id it saw. When there are
 * any, it runs the admin command's ocr step as a child process for the scan ids after that mark,
 * then reports through the worker's pagesRecognised signal. The loop and the worker share only the
 * atomic stop flag, which the destructor sets so a running process is killed before the thread is
 * joined; a lasting failure is reported through unavailable, after which the loop does nothing.
 */
#include "PageTextWorker.h"
#include "records/Schema.h"

#include "data/Connection.h"
#include "ocr/PageRecognizer.h"
#include "ocr/PageTextStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <memory>

namespace {

// Looks for the admin executable in the program's own folder, with the .exe suffix only on
// Windows; used when the constructor is given no command.
QString defaultAdminCommand()
{
#if defined(Q_OS_WIN)
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kelvra-admin.exe");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/kelvra-admin");
#endif
}

// The arguments that point kelvra-admin at the program's own store, as the
// login the clerk signed in with (its password goes through standard input).
QStringList storeArguments(const ConnectionSettings &settings)
{
    QStringList arguments;
    if (settings.isServer() && !settings.login.isEmpty())
        arguments << QStringLiteral("--login") << settings.login;
    if (!settings.sourceFile.isEmpty())
        return arguments << QStringLiteral("--config") << settings.sourceFile;
    return arguments << QStringLiteral("--store") << settings.storeFolder;
}

// The worker's side, in the worker thread: a connection of its own to look for
// new pages, and the recognising process.
class RecognitionLoop : public QObject {
public:
    // stop points at the owner's flag; the loop only reads it.
    RecognitionLoop(PageTextWorker *owner, const ConnectionSettings &settings, const QString &admin, const std::atomic<bool> *stop)
        : m_owner(owner), m_settings(settings), m_admin(admin), m_stop(stop)
    {
    }

    // Runs on each poll and on wake. It returns at once while a stop is asked, after giving up, or
    // while another tick is under way. An exception from the store drops the connection so the
    // next tick builds a new one; at the third failure counted over the loop's life the loop gives
    // up.
    void tick()
    {
        if (m_stop->load() || m_gaveUp || m_busy)
            return;
        m_busy = true;
        try {
            look();
        } catch (const std::exception &e) {
            // A lost server is tried again at the next poll with a new connection.
            m_connection.reset();
            if (++m_failures >= 3)
                giveUp(QString::fromUtf8(e.what()));
        }
        m_busy = false;
    }

private:
    // The first call only opens the connection, makes sure the text tables exist and records the
    // newest scan id as the mark, so pages already stored are left alone. Later calls check for
    // any page without text past the mark; when there is one, the mark moves to the newest scan id
    // and the process runs for everything after the old mark.
    void look()
    {
        if (!m_connection) {
            m_connection = std::make_unique<Connection>(QStringLiteral("conPageText"), QStringLiteral("Kelvra"));
            m_connection->setColumns(Schema::columns());
            m_connection->configure(m_settings);
            m_connection->connect();
            PageTextStore store(m_connection->database(), m_connection->dialect());
            store.ensureSchema();
            if (m_lastScanId < 0) {
                // Pages stored before this start are the admin command's work.
                m_lastScanId = store.lastScanId();
                return;
            }
        }
        PageTextStore store(m_connection->database(), m_connection->dialect());
        // Only whether the result is empty is used.
        const QVector<PageTextStore::Page> pages = store.pagesWithoutText(m_lastScanId, {}, 1);
        if (pages.isEmpty())
            return;
        // Example: mark 500 and newest scan id 503: the process gets --after 500 and
        // pagesRecognised reports 3.
        const int before = m_lastScanId;
        m_lastScanId = store.lastScanId();
        recognise(before);
    }

    void recognise(int after)
    {
        if (!QFileInfo(m_admin).isExecutable()) {
            giveUp(QStringLiteral("Распознавание текста недоступно: не найдена программа %1.").arg(m_admin));
            return;
        }
        // OMP_THREAD_LIMIT=1 keeps an OpenMP-based engine to a single thread, in line with --jobs
        // 1.
        QProcess admin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        admin.setProcessEnvironment(env);
        admin.start(m_admin, storeArguments(m_settings)
                                 + QStringList{QStringLiteral("ocr"), QStringLiteral("--jobs"), QStringLiteral("1"),
                                               QStringLiteral("--after"), QString::number(after)});
        if (!admin.waitForStarted(10000)) {
            giveUp(QStringLiteral("Распознавание текста недоступно: %1").arg(admin.errorString()));
            return;
        }
        // The password the clerk signed in with, as the one line kelvra-admin
        // reads without a terminal: never on its command line or in its
        // environment, where other users of the machine could read it.
        if (!m_settings.password.isEmpty()) {
            admin.write(m_settings.password.toUtf8() + '\n');
            admin.waitForBytesWritten(10000);
        }
        // Closing the write channel gives the process end of input after the password line, or at
        // once when there is none.
        admin.closeWriteChannel();
        // Bounded by the engine's own limit per page; a stop ends it at once.
        while (!admin.waitForFinished(200)) {
            if (m_stop->load()) {
                admin.kill();
                admin.waitForFinished(2000);
                return;
            }
        }
        const QString errors = QString::fromUtf8(admin.readAllStandardError()).trimmed();
        // Only a normal exit with code 1 and text on standard error gives up, with that text as
        // the reason; any other ending still reports the scan-id difference as recognised pages.
        if (admin.exitStatus() == QProcess::NormalExit && admin.exitCode() == 1 && !errors.isEmpty()) {
            giveUp(errors);
            return;
        }
        Q_EMIT m_owner->pagesRecognised(m_lastScanId - after);
    }

    // Sets the flag that makes every later tick return at once, and emits unavailable from the
    // worker thread, so receivers in the interface thread get it queued.
    void giveUp(const QString &why)
    {
        m_gaveUp = true;
        Q_EMIT m_owner->unavailable(why);
    }

    PageTextWorker *m_owner;
    ConnectionSettings m_settings;
    QString m_admin;
    const std::atomic<bool> *m_stop;
    std::unique_ptr<Connection> m_connection;
    // -1 until the first connection has read the newest scan id.
    int m_lastScanId = -1;
    int m_failures = 0;
    bool m_gaveUp = false;
    bool m_busy = false;
};

} // namespace

// An empty command means the executable beside the program.
PageTextWorker::PageTextWorker(const ConnectionSettings &settings, const QString &adminCommand, QObject *parent)
    : QObject(parent), m_settings(settings), m_adminCommand(adminCommand.isEmpty() ? defaultAdminCommand() : adminCommand)
{
    m_thread.setObjectName(QStringLiteral("page-text"));
}

// Setting the stop flag first lets a recognise in progress kill its process within about 200 ms,
// so quit and wait do not hang on a long recognition.
PageTextWorker::~PageTextWorker()
{
    m_stop = true;
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    }
}

// The signed-in settings are taken only before the loop exists; once started, the loop keeps the
// settings it was given.
void PageTextWorker::start(const ConnectionSettings &signedIn)
{
    if (!m_loop)
        m_settings = signedIn;
    start();
}

// A second call does nothing. With components missing, unavailable is emitted and no thread
// starts. The timer is made here, moved to the worker thread and only then parented to the loop,
// since parent and child must share a thread; it dies with the loop. The first tick runs as soon
// as the thread starts, before the first PollMs interval.
void PageTextWorker::start()
{
    if (m_loop)
        return;
    if (const QString missing = PageRecognizer::missingComponents(); !missing.isEmpty()) {
        Q_EMIT unavailable(missing);
        return;
    }
    auto *loop = new RecognitionLoop(this, m_settings, m_adminCommand, &m_stop);
    loop->moveToThread(&m_thread);
    auto *timer = new QTimer;
    timer->setInterval(PollMs);
    timer->moveToThread(&m_thread);
    timer->setParent(loop);
    connect(timer, &QTimer::timeout, loop, [loop] { loop->tick(); });
    connect(&m_thread, &QThread::started, timer, [timer, loop] {
        loop->tick();
        timer->start();
    });
    // The loop and its timer are deleted in the worker thread once it finishes.
    connect(&m_thread, &QThread::finished, loop, &QObject::deleteLater);
    m_loop = loop;
    m_thread.start(QThread::LowPriority);
}

// Queued onto the loop's thread, so the tick runs there; before start it does nothing.
void PageTextWorker::wake()
{
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, [loop = static_cast<RecognitionLoop *>(m_loop)] { loop->tick(); }, Qt::QueuedConnection);
}

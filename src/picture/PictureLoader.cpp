/*
 * Decodes pictures on a shared two-thread pool and hands the results back on the loader's own
 * thread. Each loader has at most one decode running and one job waiting. Every request gets a
 * rising ticket, and finished() delivers a result only when the running ticket is still the
 * newest; it then starts the waiting job. A program-wide count of busy loaders, kept by setBusy,
 * lets waitForAll process events until every loader has delivered. decodeWhileResponsive waits for
 * its own decode on the same pool, without any loader.
 */
#include "PictureLoader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Two decoding threads: the small picture and the viewer decode side by side.
QThreadPool *decodingPool()
{
    // Built once, on first use, and parented to the application object; a function-local static is
    // initialized only once, even across threads.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(2);
        p->setObjectName(QStringLiteral("pictureDecoding"));
        return p;
    }();
    return pool;
}

int busyCount = 0;   // loaders with work outstanding; touched on the owning (window) thread only

DecodedPicture readAndDecode(const QByteArray &bytes, const QString &path, const PictureRequest &request)
{
    // An empty path means the bytes are the picture. Otherwise the file is read here, on the
    // worker, and the bytes are not used.
    if (path.isEmpty())
        return decodePagePicture(bytes, request);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        DecodedPicture failed;
        failed.reason = QStringLiteral("файл не открывается: %1").arg(file.errorString());
        return failed;
    }
    return decodePagePicture(file.readAll(), request);
}

} // namespace

PictureLoader::PictureLoader(QObject *parent) : QObject(parent)
{
    // Registered so that DecodedPicture can travel through queued signal connections.
    qRegisterMetaType<DecodedPicture>();
    connect(&m_watcher, &QFutureWatcher<DecodedPicture>::finished, this, &PictureLoader::finished);
}

PictureLoader::~PictureLoader()
{
    // A decode still running finishes on its own; its result is dropped with the watcher.
    setBusy(false);
}

quint64 PictureLoader::request(const QByteArray &bytes, const PictureRequest &request)
{
    return enqueue(Job{0, bytes, QString(), request});
}

quint64 PictureLoader::requestFile(const QString &path, const PictureRequest &request)
{
    return enqueue(Job{0, QByteArray(), path, request});
}

quint64 PictureLoader::enqueue(Job job)
{
    // Tickets rise by one with each request and each cancel, so a stale decode is found by
    // comparing numbers. A gets 1 and starts, B gets 2 and waits, then C gets 3 and replaces B.
    // When A ends, 1 is not 3, so nothing is emitted and C starts.
    job.ticket = ++m_lastTicket;
    const quint64 ticket = job.ticket;
    setBusy(true);
    if (m_running)
        m_waiting = std::move(job);   // replaces an older waiting request
    else
        start(std::move(job));
    return ticket;
}

void PictureLoader::start(Job job)
{
    m_running = true;
    m_runningTicket = job.ticket;
    // The bytes and path move into the worker's lambda. The watcher now follows this future, and
    // its finished signal runs finished() on this thread.
    m_watcher.setFuture(QtConcurrent::run(decodingPool(), [bytes = std::move(job.bytes), path = std::move(job.path),
                                                           request = job.request] {
        return readAndDecode(bytes, path, request);
    }));
}

void PictureLoader::finished()
{
    m_running = false;
    const quint64 ticket = m_runningTicket;
    const bool current = ticket == m_lastTicket && !m_waiting;
    // The result is read before start() gives the watcher a new future. After that, result() would
    // wait for the new decode instead.
    DecodedPicture picture = current ? m_watcher.result() : DecodedPicture();
    if (m_waiting) {
        Job next = std::move(*m_waiting);
        m_waiting.reset();
        start(std::move(next));
    } else {
        setBusy(false);
    }
    // Emitted last, once the state is settled, so a slot that calls request() or cancel() finds
    // the loader consistent.
    if (current)
        Q_EMIT ready(ticket, picture);
}

void PictureLoader::cancel()
{
    m_waiting.reset();
    // The running decode keeps going. Its ticket no longer matches, so finished() drops its result
    // and clears the busy flag then.
    ++m_lastTicket;   // whatever is running now is stale
    if (!m_running)
        setBusy(false);
}

bool PictureLoader::isBusy() const
{
    return m_busy;
}

void PictureLoader::setBusy(bool busy)
{
    // The flag keeps the shared count honest: each loader adds at most one to it, and the
    // destructor's setBusy(false) takes that one back.
    if (busy == m_busy)
        return;
    m_busy = busy;
    busyCount += busy ? 1 : -1;
}

int PictureLoader::busyLoaders()
{
    return busyCount;
}

bool PictureLoader::waitForAll(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Each pass handles events for at most 20 ms, so finished signals get delivered and the
    // deadline is checked often.
    while (busyCount > 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // One more pass handles whatever is still pending, also when the count was already zero or the
    // time had run out.
    QCoreApplication::processEvents();
    return busyCount == 0;
}

DecodedPicture decodeWhileResponsive(const QByteArray &bytes, const PictureRequest &request)
{
    QFutureWatcher<DecodedPicture> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<DecodedPicture>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(decodingPool(), [bytes, request] { return decodePagePicture(bytes, request); }));
    // The loop is skipped when the decode is already done. While waiting, keys and clicks are held
    // back so that no other command can start; painting and timers go on.
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return watcher.result();
}

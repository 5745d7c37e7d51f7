/*
 * Recognises the text of stored pages in rounds. Each round fetches pages without text that come
 * after the last scan id seen, claims them in the shared store, recognises the claimed ones on a
 * thread pool, and then saves the text or the failure, or gives the page back. While the pool
 * works, a heartbeat renews the claims. releaseStaleClaims remembers which pages it freed so that
 * run can count them as resumed. Each pool thread builds its own recognizer; m_probe, on the
 * calling thread, only checks readiness and supplies the engine version that is stored with each
 * result.
 */
#include "TextRecognitionJob.h"
#include "records/Schema.h"

#include "PageRecognizer.h"
#include "data/Connection.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

namespace {

// One engine per pool thread: loading the language data takes longer than a page.
PageRecognizer &threadRecognizer()
{
    // Built on the first page a thread handles and destroyed when that thread ends.
    thread_local std::unique_ptr<PageRecognizer> recognizer;
    if (!recognizer)
        recognizer = std::make_unique<PageRecognizer>();
    return *recognizer;
}

struct Work {
    PageTextStore::Page page;
    QByteArray bytes;
    PageRecognizer::Result result;
};

} // namespace

// The columns and the settings are given before connecting, and the store is built on the
// connected database.
TextRecognitionJob::TextRecognitionJob(const ConnectionSettings &settings)
    : m_connection(std::make_unique<Connection>(QStringLiteral("conOcr"), QStringLiteral("Kelvra")))
{
    m_connection->setColumns(Schema::columns());
    m_connection->configure(settings);
    m_connection->connect();
    m_store = std::make_unique<PageTextStore>(m_connection->database(), m_connection->dialect());
    m_store->ensureSchema();
}

TextRecognitionJob::~TextRecognitionJob() = default;

int TextRecognitionJob::releaseStaleClaims()
{
    const QVector<int> released = m_store->releaseStaleClaims();
    // Kept in a set, so a page released twice is counted as resumed only once.
    for (int scanId : released)
        m_released.insert(scanId);
    return int(released.size());
}

TextRecognitionJob::Summary TextRecognitionJob::run(const Options &options)
{
    Summary summary;
    // The first fetch continues after afterScanId, and the value returned lets a caller resume
    // after the newest page looked at.
    summary.lastScanId = options.afterScanId;
    // The probe is created once and reused by later runs.
    if (!m_probe)
        m_probe = std::make_unique<PageRecognizer>();
    if (!m_probe->isReady()) {
        summary.setupError = m_probe->setupError();
        return summary;
    }
    const QString engine = m_probe->engineVersion();
    const int jobs = std::max(1, options.jobs);
    QThreadPool pool;
    pool.setMaxThreadCount(jobs);
    // With a starting scan id the total is not counted; it is left at 0, so progress reports done
    // as the total.
    const int total = options.afterScanId > 0 ? 0 : m_store->countPagesWithoutText(options.since);
    int done = 0;
    auto stopped = [&] { return options.stop && options.stop->load(); };

    while (!stopped()) {
        // A batch holds twice as many pages as there are threads. Returning no pages ends the run.
        const QVector<PageTextStore::Page> pages = m_store->pagesWithoutText(summary.lastScanId, options.since, jobs * 2);
        if (pages.isEmpty())
            break;
        QVector<Work> round;
        for (const PageTextStore::Page &page : pages) {
            // lastScanId moves past every fetched page, claimed or not, so a page that another
            // workstation holds is not fetched again and the loop reaches its end.
            summary.lastScanId = std::max(summary.lastScanId, page.scanId);
            if (m_store->claim(page, engine))
                round.append({page, m_store->pageBytes(page.scanId), {}});
        }
        // The claims' time is renewed while their pages are read, so that a
        // long page is not taken for an abandoned one.
        QSemaphore finished;
        // Each page releases one permit when it finishes, successfully or not.
        QFuture<void> reading = QtConcurrent::map(&pool, round, [&](Work &w) {
            w.result = threadRecognizer().recognize(w.bytes, options.timeLimitMs, options.stop);
            // The image is dropped as soon as it has been read, rather than being held until the
            // round ends.
            w.bytes.clear();
            finished.release();
        });
        // Waits for one permit per page, waking every heartbeat period to renew the claims. An
        // empty round passes at once.
        while (!finished.tryAcquire(int(round.size()), PageTextStore::HeartbeatSeconds * 1000))
            m_store->heartbeat();
        // A permit is released before the worker's lambda returns, so the future is still awaited.
        reading.waitForFinished();
        for (const Work &w : round) {
            // A page stopped half-way is given back, to be recognised another time.
            if (!w.result.ok && stopped()) {
                m_store->releaseClaim(w.page.scanId);
                continue;
            }
            if (w.result.ok) {
                m_store->saveText(w.page.scanId, w.result.text, engine);
                ++summary.recognised;
            } else {
                m_store->saveFailure(w.page.scanId, w.result.failure, engine);
                ++summary.failed;
            }
            // remove is true only once per page, so each released page counts once as resumed.
            if (m_released.remove(w.page.scanId))
                ++summary.resumed;
            ++done;
            if (options.progress)
                options.progress(done, std::max(total, done));
        }
    }
    // The pool's engines live in its threads; they end with it.
    pool.waitForDone();
    return summary;
}

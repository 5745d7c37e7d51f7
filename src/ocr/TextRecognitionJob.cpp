#include "TextRecognitionJob.h"
#include "records/Schema.h"

#include "PageRecognizer.h"
#include "data/Connection.h"

#include <QSqlQuery>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

namespace {

// One engine per pool thread: loading the language data takes longer than a page.
PageRecognizer &threadRecognizer()
{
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

TextRecognitionJob::TextRecognitionJob(const ConnectionSettings &settings)
    : m_connection(std::make_unique<Connection>(QStringLiteral("conOcr"), QStringLiteral("Kelvra")))
{
    Schema::installColumns();
    m_connection->configure(settings);
    m_connection->connect();
    m_store = std::make_unique<PageTextStore>(m_connection->database(), m_connection->dialect());
    m_store->ensureSchema();
}

TextRecognitionJob::~TextRecognitionJob() = default;

void TextRecognitionJob::releaseStaleClaims()
{
    QSqlQuery q(m_connection->database());
    q.prepare(m_connection->dialect().translate(QStringLiteral(
        "DELETE FROM dbo.Kelvra_Prikaz_ScanText WHERE Failure = :claim AND RecognizedAt < GETDATE()-1")));
    q.bindValue(QStringLiteral(":claim"), PageTextStore::failureInProgress());
    q.exec();
}

TextRecognitionJob::Summary TextRecognitionJob::run(const Options &options)
{
    Summary summary;
    summary.lastScanId = options.afterScanId;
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
    const int total = options.afterScanId > 0 ? 0 : m_store->countPagesWithoutText(options.since);
    int done = 0;
    auto stopped = [&] { return options.stop && options.stop->load(); };

    while (!stopped()) {
        const QVector<PageTextStore::Page> pages = m_store->pagesWithoutText(summary.lastScanId, options.since, jobs * 2);
        if (pages.isEmpty())
            break;
        QVector<Work> round;
        for (const PageTextStore::Page &page : pages) {
            summary.lastScanId = std::max(summary.lastScanId, page.scanId);
            if (m_store->claim(page, engine))
                round.append({page, m_store->pageBytes(page.scanId), {}});
        }
        QtConcurrent::blockingMap(&pool, round, [&](Work &w) {
            w.result = threadRecognizer().recognize(w.bytes, options.timeLimitMs, options.stop);
            w.bytes.clear();
        });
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
            ++done;
            if (options.progress)
                options.progress(done, std::max(total, done));
        }
    }
    // The pool's engines live in its threads; they end with it.
    pool.waitForDone();
    return summary;
}

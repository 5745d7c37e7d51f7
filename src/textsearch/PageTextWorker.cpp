#include "PageTextWorker.h"

#include "ocr/TextRecognitionJob.h"

#include <QTimer>
#include <memory>

namespace {

// The worker's side: owns the job and its connection, in the worker thread.
class RecognitionLoop : public QObject {
public:
    RecognitionLoop(PageTextWorker *owner, const ConnectionSettings &settings, const std::atomic<bool> *stop)
        : m_owner(owner), m_settings(settings), m_stop(stop)
    {
    }

    void tick()
    {
        if (m_stop->load() || m_gaveUp)
            return;
        try {
            if (!m_job) {
                m_job = std::make_unique<TextRecognitionJob>(m_settings);
                // Pages stored before this start are the admin command's work.
                m_lastScanId = m_job->store().lastScanId();
                return;
            }
            TextRecognitionJob::Options options;
            options.afterScanId = m_lastScanId;
            options.stop = m_stop;
            const TextRecognitionJob::Summary summary = m_job->run(options);
            if (!summary.setupError.isEmpty()) {
                giveUp(summary.setupError);
                return;
            }
            m_lastScanId = summary.lastScanId;
            if (summary.recognised + summary.failed > 0)
                Q_EMIT m_owner->pagesRecognised(summary.recognised + summary.failed);
        } catch (const std::exception &e) {
            // A lost server is tried again at the next poll with a new connection.
            m_job.reset();
            if (++m_failures >= 3)
                giveUp(QString::fromUtf8(e.what()));
        }
    }

private:
    void giveUp(const QString &why)
    {
        m_gaveUp = true;
        Q_EMIT m_owner->unavailable(why);
    }

    PageTextWorker *m_owner;
    ConnectionSettings m_settings;
    const std::atomic<bool> *m_stop;
    std::unique_ptr<TextRecognitionJob> m_job;
    int m_lastScanId = 0;
    int m_failures = 0;
    bool m_gaveUp = false;
};

} // namespace

PageTextWorker::PageTextWorker(const ConnectionSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
    m_thread.setObjectName(QStringLiteral("page-text"));
}

PageTextWorker::~PageTextWorker()
{
    m_stop = true;
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    }
}

void PageTextWorker::start()
{
    if (m_loop)
        return;
    auto *loop = new RecognitionLoop(this, m_settings, &m_stop);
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
    connect(&m_thread, &QThread::finished, loop, &QObject::deleteLater);
    m_loop = loop;
    m_thread.start(QThread::LowPriority);
}

void PageTextWorker::wake()
{
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, [loop = static_cast<RecognitionLoop *>(m_loop)] { loop->tick(); }, Qt::QueuedConnection);
}

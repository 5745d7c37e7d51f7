#pragma once

#include "data/ConnectionSettings.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>

// Recognises the pages added while the program runs, on a thread of its own
// with a connection of its own, so that adding a page never waits for it. It
// looks for new pages every few seconds, by whichever path they were added.
class PageTextWorker : public QObject {
    Q_OBJECT
public:
    static constexpr int PollMs = 3000;

    explicit PageTextWorker(const ConnectionSettings &settings, QObject *parent = nullptr);
    ~PageTextWorker() override;   // stops a page being recognised and waits for the thread

    void start();
    // Looks for new pages now instead of at the next poll.
    void wake();

Q_SIGNALS:
    void pagesRecognised(int count);
    // Once: language data missing, or the store cannot be reached by the worker.
    void unavailable(const QString &why);

private:
    ConnectionSettings m_settings;
    QThread m_thread;
    std::atomic<bool> m_stop{false};
    QObject *m_loop = nullptr;   // lives in m_thread
};

#pragma once

#include "data/ConnectionSettings.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>

// Recognises the pages added while the program runs, so that adding a page
// never waits for it. A thread of its own looks for new pages every few
// seconds (by whichever path they were added) and hands them to
// `kelvra-admin ocr` in a process of its own, at low priority: a page that
// upsets the engine can never take the program down with it.
class PageTextWorker : public QObject {
    Q_OBJECT
public:
    static constexpr int PollMs = 3000;

    // `adminCommand`: the kelvra-admin executable; empty: the one beside the program.
    explicit PageTextWorker(const ConnectionSettings &settings, const QString &adminCommand = {}, QObject *parent = nullptr);
    ~PageTextWorker() override;   // ends a recognition under way and waits for the thread

    void start();
    // Starts with the settings the clerk signed in with (login and password):
    // the worker's connection and its kelvra-admin sign in as the clerk did.
    void start(const ConnectionSettings &signedIn);
    // Looks for new pages now instead of at the next poll.
    void wake();

Q_SIGNALS:
    void pagesRecognised(int count);
    // Once: language data missing, no admin command, or no store for the worker.
    void unavailable(const QString &why);

private:
    ConnectionSettings m_settings;
    QString m_adminCommand;
    QThread m_thread;
    std::atomic<bool> m_stop{false};
    QObject *m_loop = nullptr;   // lives in m_thread
};

#pragma once

#include "PagePicture.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <optional>

// Decodes pictures on a worker thread for one widget. The newest request wins:
// a request made while another is decoding replaces any still waiting, and only
// the newest request's picture is ever delivered. Results arrive on the thread
// that owns the loader, through ready().
class PictureLoader : public QObject {
    Q_OBJECT
public:
    explicit PictureLoader(QObject *parent = nullptr);
    ~PictureLoader() override;

    // Returns the request's number, as ready() will report it.
    quint64 request(const QByteArray &bytes, const PictureRequest &request);
    // The same for a file, read on the worker too (the file dialog's preview).
    quint64 requestFile(const QString &path, const PictureRequest &request);
    // Forgets what was asked: no ready() follows for it.
    void cancel();
    bool isBusy() const;

    // Every loader of the program has delivered, or the time is up; events are processed meanwhile.
    static bool waitForAll(int timeoutMs);
    static int busyLoaders();

Q_SIGNALS:
    void ready(quint64 ticket, const DecodedPicture &picture);

private:
    struct Job {
        quint64 ticket = 0;
        QByteArray bytes;
        QString path;
        PictureRequest request;
    };
    quint64 enqueue(Job job);
    void start(Job job);
    void finished();
    void setBusy(bool busy);

    QFutureWatcher<DecodedPicture> m_watcher;
    std::optional<Job> m_waiting;
    quint64 m_lastTicket = 0;
    quint64 m_runningTicket = 0;
    bool m_running = false;
    bool m_busy = false;
};

// Decodes on a worker while the calling thread keeps processing events; for commands
// such as Copy and Print that need their picture before they can go on.
DecodedPicture decodeWhileResponsive(const QByteArray &bytes, const PictureRequest &request);

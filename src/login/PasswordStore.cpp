#include "PasswordStore.h"

#include "data/EventLog.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace {

// Runs a keychain job to its end, or for KeyringWaitMs at most: a keyring
// daemon that takes the call and never answers would otherwise hold the start
// for the bus's own timeout, twice. Window input is held back meanwhile: the
// keyring's own unlock prompt is another program's window. Returns whether the
// job ended; one that did not is left to end by itself and delete itself then.
bool runToEnd(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QEventLoop loop;
    bool done = false;
    const QMetaObject::Connection finished = QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(KeychainPasswordStore::KeyringWaitMs, &loop, &QEventLoop::quit);
    job->start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (done)
        return true;
    QObject::disconnect(finished);
    job->setAutoDelete(true);
    EventLog::write(QStringLiteral("Связка ключей не ответила за %1 с; пароль спрошен в окне входа.")
                        .arg(KeychainPasswordStore::KeyringWaitMs / 1000));
    return false;
}

// A job that may outlive the call (a keyring that does not answer): deleted
// here once it has ended, else by itself when it does.
template <typename Job>
struct KeyringJob {
    Job *job;
    explicit KeyringJob(const QString &service) : job(new Job(service)) {}
    ~KeyringJob()
    {
        if (!job->autoDelete())
            delete job;
    }
    KeyringJob(const KeyringJob &) = delete;
    KeyringJob &operator=(const KeyringJob &) = delete;
    Job *operator->() const { return job; }
};

QString service()
{
    return QString::fromLatin1(KeychainPasswordStore::Service);
}

} // namespace

std::optional<QString> KeychainPasswordStore::read(const QString &key)
{
    KeyringJob<QKeychain::ReadPasswordJob> job(service());
    job->setKey(key);
    if (!runToEnd(job.job))
        return std::nullopt;
    if (job->error() == QKeychain::NoError)
        return job->textData();
    if (job->error() != QKeychain::EntryNotFound)
        EventLog::write(QStringLiteral("Связка ключей недоступна, сохранённый пароль не прочитан: %1").arg(job->errorString()));
    return std::nullopt;
}

QString KeychainPasswordStore::write(const QString &key, const QString &password)
{
    KeyringJob<QKeychain::WritePasswordJob> job(service());
    job->setKey(key);
    job->setTextData(password);
    if (!runToEnd(job.job))
        return QStringLiteral("связка ключей не ответила за %1 с").arg(KeyringWaitMs / 1000);
    return job->error() == QKeychain::NoError ? QString() : job->errorString();
}

void KeychainPasswordStore::remove(const QString &key)
{
    KeyringJob<QKeychain::DeletePasswordJob> job(service());
    job->setKey(key);
    runToEnd(job.job);
}

#include "PasswordStore.h"

#include "data/EventLog.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace {

// Runs a keychain job to its end. Window input is held back meanwhile: the
// keyring's own unlock prompt is another program's window.
void runToEnd(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job.start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString service()
{
    return QString::fromLatin1(KeychainPasswordStore::Service);
}

} // namespace

std::optional<QString> KeychainPasswordStore::read(const QString &key)
{
    QKeychain::ReadPasswordJob job(service());
    job.setKey(key);
    runToEnd(job);
    if (job.error() == QKeychain::NoError)
        return job.textData();
    if (job.error() != QKeychain::EntryNotFound)
        EventLog::write(QStringLiteral("Связка ключей недоступна, сохранённый пароль не прочитан: %1").arg(job.errorString()));
    return std::nullopt;
}

QString KeychainPasswordStore::write(const QString &key, const QString &password)
{
    QKeychain::WritePasswordJob job(service());
    job.setKey(key);
    job.setTextData(password);
    runToEnd(job);
    return job.error() == QKeychain::NoError ? QString() : job.errorString();
}

void KeychainPasswordStore::remove(const QString &key)
{
    QKeychain::DeletePasswordJob job(service());
    job.setKey(key);
    runToEnd(job);
}

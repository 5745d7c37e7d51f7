/*
 * Appends single timestamped lines to a per-user log file. One process-wide mutex keeps threads
 * from interleaving lines or racing the rotation. folder() uses the setFolder override when one is
 * set, so the override applies to every later write. write() rotates the file to a ".1" sibling
 * before any append that would pass CapBytes.
 */
#include "EventLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace {

// A function-local static, so it exists on first use whatever the order of static initialisation;
// empty means no override.
QString &folderOverride()
{
    static QString folder;
    return folder;
}

QMutex &logMutex()
{
    static QMutex mutex;
    return mutex;
}

} // namespace

QString EventLog::folder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
#ifdef Q_OS_WIN
    // GenericDataLocation is the local (not roaming) application data on Windows.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#else
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset or relative XDG_STATE_HOME is ignored in favour of ~/.local/state.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::home().filePath(QStringLiteral(".local/state"));
#endif
    return QDir(base).filePath(QStringLiteral("Kelvra"));
}

void EventLog::setFolder(const QString &folder)
{
    folderOverride() = folder;
}

QString EventLog::filePath()
{
    return QDir(folder()).filePath(QStringLiteral("Kelvra.log"));
}

void EventLog::write(const QString &text)
{
    QMutexLocker lock(&logMutex());
    const QString path = filePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString line = text;
    // "\r\n" is folded first so that one Windows line break becomes one separator, not two.
    line.replace(QLatin1String("\r\n"), QLatin1String(" | "));
    line.replace(QLatin1Char('\n'), QLatin1String(" | "));
    line.replace(QLatin1Char('\r'), QLatin1String(" | "));
    const QByteArray bytes = QStringLiteral("%1 [%2] %3\n")
                                 .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs))
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(line)
                                 .toUtf8();
    // A missing file counts as size 0; a 1,048,500-byte file plus a 100-byte line passes the cap,
    // so it is renamed first.
    if (QFileInfo(path).size() + bytes.size() > CapBytes) {
        const QString older = path + QStringLiteral(".1");
        QFile::remove(older);
        QFile::rename(path, older);
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(bytes);
}

/*
 * Writes files whole or not at all on top of QSaveFile, and turns system error numbers into
 * Russian messages. WholeFile remembers the first failed or short write and cancels the save, so
 * every later write fails at once. finish then flushes and commits, and throws FileWriteError
 * naming the reason when any step failed. Calls must go open, writes, finish, as write shows.
 * replace moves a file a library wrote over the target in one rename. syncRemembered writes
 * settings and only logs a failure.
 */
#include "WholeFile.h"

#include "EventLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace {

QString shownName(const QString &path)
{
    return QFileInfo(path).fileName();
}

} // namespace

WholeFile::WholeFile(const QString &path) : QSaveFile(path) {}

void WholeFile::open()
{
    // errno is cleared so a value left by an earlier call is not reported for this open.
    errno = 0;
    if (!QSaveFile::open(QIODevice::WriteOnly))
        throw FileWriteError(WholeFiles::failureText(fileName(), errno, errorString()));
}

qint64 WholeFile::writeData(const char *data, qint64 length)
{
    // After one failure every write fails without touching the file, so a streaming writer stops
    // early.
    if (m_errorNumber != 0)
        return -1;
    errno = 0;
    const qint64 written = QSaveFile::writeData(data, length);
    if (written == length)
        return written;
    // Short or failed: the file under way is dropped at the commit.
    m_errorNumber = errno != 0 ? errno : EIO;
    // Once writing is cancelled, the commit discards the temporary file instead of renaming it.
    cancelWriting();
    return -1;
}

void WholeFile::fail(int errorNumber)
{
    const QString reason = WholeFiles::failureText(fileName(), errorNumber, errorString());
    cancelWriting();
    // The commit comes after cancelWriting, so it discards the temporary file and leaves the
    // target untouched.
    QSaveFile::commit();   // drops the temporary file; the old one stays
    throw FileWriteError(reason);
}

void WholeFile::finish()
{
    // A write failure noted earlier is reported before any flush is tried.
    if (m_errorNumber != 0)
        fail(m_errorNumber);
    errno = 0;
    // The buffer's last bytes reach the disk here; a full disk answers now.
    if (!flush())
        fail(errno != 0 ? errno : EIO);
    errno = 0;
    if (!QSaveFile::commit()) {
        // The rename over the old file is what failed when nothing else did.
        throw FileWriteError(WholeFiles::failureText(fileName(), m_errorNumber != 0 ? m_errorNumber : errno,
                                                     QStringLiteral("прежний файл не заменён: он открыт в другой программе "
                                                                    "или защищён от записи")));
    }
}

namespace WholeFiles {

void write(const QString &path, const QByteArray &bytes)
{
    WholeFile file(path);
    file.open();
    file.write(bytes);
    file.finish();
}

void replace(const QString &written, const QString &path)
{
    std::error_code error;
    // One rename, replacing what is there (MoveFileEx on Windows): never a moment without the file.
    std::filesystem::rename(std::filesystem::path(QFile::encodeName(written).toStdString()),
                            std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error) {
        // The written file is removed so nothing stray stays beside the target.
        QFile::remove(written);
        throw FileWriteError(failureText(path, error.value(), QString::fromStdString(error.message())));
    }
}

QString reasonText(int errorNumber, const QString &fallback)
{
    switch (errorNumber) {
    case ENOSPC:
        return QStringLiteral("не хватает места на диске");
#ifdef EDQUOT
    case EDQUOT:
        return QStringLiteral("исчерпана квота на диске");
#endif
    case EFBIG:
        return QStringLiteral("файл слишком велик для этого диска");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет права записи в эту папку или в этот файл");
    case EROFS:
        return QStringLiteral("диск открыт только для чтения");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("папка не найдена");
    case EISDIR:
        return QStringLiteral("это папка");
    case ETXTBSY:
    case EBUSY:
        return QStringLiteral("файл занят другой программой");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода диска");
    default:
        break;
    }
    // When the number maps to no known reason and there is no fallback, the message shows the raw
    // number.
    return fallback.isEmpty() ? QStringLiteral("ошибка записи (код %1)").arg(errorNumber) : fallback;
}

QString failureText(const QString &path, int errorNumber, const QString &fallback)
{
    // Only the file name is shown, not its folder.
    QString text = QStringLiteral("Не удалось сохранить файл «%1»: %2.").arg(shownName(path), reasonText(errorNumber, fallback));
    // The note that the old file is unchanged is added only when a file exists at the path.
    if (QFileInfo::exists(path))
        text += QStringLiteral(" Прежний файл не изменён.");
    return text;
}

bool syncRemembered(QSettings &settings)
{
    errno = 0;
    settings.sync();
    // Only QSettings' NoError status counts as success; errno was cleared just before, so the
    // logged reason belongs to this sync.
    if (settings.status() == QSettings::NoError)
        return true;
    EventLog::write(QStringLiteral("Не удалось сохранить файл «%1»: %2.")
                        .arg(QDir::toNativeSeparators(settings.fileName()), reasonText(errno, QStringLiteral("ошибка записи"))));
    return false;
}

} // namespace WholeFiles

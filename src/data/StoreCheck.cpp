#include "StoreCheck.h"

#include "ConnectionSettings.h"
#include "DbError.h"
#include "EmbeddedStore.h"
#include "EventLog.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace StoreCheck {

namespace {

QStringList catalogueFiles(const QString &folder)
{
    return {EmbeddedStore::kelvraFile(folder), EmbeddedStore::quorinFile(folder), EmbeddedStore::productionFile(folder)};
}

bool isUsersOwnStore(const QString &folder)
{
    return QDir::cleanPath(QFileInfo(folder).absoluteFilePath())
           == QDir::cleanPath(QFileInfo(ConnectionSettings::defaultStoreFolder()).absoluteFilePath());
}

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

QString markerFile() { return QDir(EventLog::folder()).filePath(QStringLiteral("store-checked")); }

// A line reads "date identity fileId size"; a new day, a replaced file or a new size gives a
// different line, so checkedToday no longer finds it.
QString markerLine(const QString &identity, const QString &file)
{
    const QFileInfo info(file);
    return QStringLiteral("%1 %2 %3 %4")
        .arg(QDate::currentDate().toString(Qt::ISODate), identity, fileId(file))
        .arg(info.size());
}

} // namespace

QString restoreHint()
{
    return QStringLiteral("Возьмите последнюю резервную копию: проверьте её (kelvra-admin verify ПАПКА_КОПИИ) и восстановите "
                          "в новую пустую папку (kelvra-admin restore ПАПКА_КОПИИ --store НОВАЯ_ПАПКА); копии делает "
                          "kelvra-admin backup ПАПКА.");
}

QString emptyFolderText(const QString &folder)
{
    return QStringLiteral("В папке хранилища «%1» нет файлов хранилища (Kelvra.sqlite, Quorin.sqlite, Production.sqlite). "
                          "Если это сетевая папка, она, вероятно, не подключилась: подключите её и запустите программу снова. "
                          "Новое хранилище здесь создаёт администратор командой kelvra-admin init (с тем же файлом настроек, "
                          "--config, или --store «%1»).")
        .arg(native(folder));
}

QString missingFileText(const QString &file, bool empty, const QString &store)
{
    return QStringLiteral("Хранилище «%1» неполно: файл «%2» %3; новый пустой файл вместо него не создаётся. Если файл "
                          "на сетевом диске, проверьте, что диск подключён. %4")
        .arg(native(store), native(file), empty ? QStringLiteral("пуст") : QStringLiteral("отсутствует"), restoreHint());
}

QString replacedText(const QString &file)
{
    return QStringLiteral("Файл хранилища «%1» заменён или удалён, пока программа с ним работала; запись остановлена, "
                          "чтобы ничего не пропало. Закройте программу. Не копируйте файлы открытого хранилища: "
                          "копию делает kelvra-admin backup ПАПКА. %2")
        .arg(native(file), restoreHint());
}

QString malformedText(const QString &file, const QStringList &problems)
{
    // At most the first three problems are named, joined by "; ".
    return QStringLiteral("Файл хранилища «%1» повреждён (%2); запись в него остановлена. %3")
        .arg(native(file), problems.mid(0, 3).join(QStringLiteral("; ")), restoreHint());
}

void requirePresent(const QString &folder, bool mayCreate)
{
    const QStringList files = catalogueFiles(folder);
    int present = 0;
    for (const QString &file : files)
        present += QFileInfo::exists(file) ? 1 : 0;
    // With no file at all, refusal needs three things: no mayCreate, not the default folder, and a
    // folder that exists; a folder that does not exist yet is created by ensure.
    if (present == 0) {
        // Nothing there: only the user's own store is made without asking.
        if (!mayCreate && !isUsersOwnStore(folder) && QFileInfo(folder).isDir())
            throw DbError(emptyFolderText(folder));
        EmbeddedStore::ensure(folder);
        return;
    }
    // With some files present, every one must exist and be non-empty; the first that fails throws,
    // worded "empty" or "missing" by whether it exists, with the first file's path naming the
    // store.
    for (const QString &file : files) {
        const QFileInfo info(file);
        if (!info.exists() || info.size() == 0)
            throw DbError(missingFileText(file, info.exists(), files.first()));
    }
}

QString fileId(const QString &path)
{
#ifndef Q_OS_WIN
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // Device and inode together identify the file; a failed stat gives an empty identity.
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
#else
    // No inode here: the time the file was made tells a copy put in its place.
    const QFileInfo info(path);
    // On Windows the identity is the creation time in milliseconds since the epoch, empty when the
    // file is absent.
    return info.exists() ? QString::number(info.birthTime().toMSecsSinceEpoch()) : QString();
#endif
}

QStringList problems(QSqlDatabase db, const QString &schema, bool full)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA %1.%2").arg(schema, full ? QStringLiteral("integrity_check") : QStringLiteral("quick_check"))))
        return {q.lastError().text().trimmed()};
    QStringList found;
    while (q.next()) {
        const QString line = q.value(0).toString();
        // A sound file returns a single "ok" row, which leaves the list empty.
        if (line != QLatin1String("ok"))
            found << line;
    }
    return found;
}

bool checkedToday(const QString &identity, const QString &file)
{
    // An empty identity never counts as checked, and neither does an unreadable marker file; the
    // whole line must match.
    if (identity.isEmpty())
        return false;
    QFile marker(markerFile());
    if (!marker.open(QIODevice::ReadOnly))
        return false;
    const QString wanted = markerLine(identity, file);
    const QStringList lines = QString::fromUtf8(marker.readAll()).split(QLatin1Char('\n'));
    return lines.contains(wanted);
}

void markChecked(const QString &identity, const QString &file)
{
    if (identity.isEmpty())
        return;
    // Today's lines of other stores stay; older days go.
    QStringList kept;
    QFile old(markerFile());
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    if (old.open(QIODevice::ReadOnly)) {
        for (const QString &line : QString::fromUtf8(old.readAll()).split(QLatin1Char('\n'))) {
            // This store's old line and every line of an earlier day are dropped; other stores'
            // lines from today stay.
            if (line.startsWith(today) && !line.contains(identity))
                kept << line;
        }
    }
    kept << markerLine(identity, file);
    QDir().mkpath(EventLog::folder());
    // QSaveFile replaces the marker only on commit, so a reader never sees a half-written file.
    QSaveFile marker(markerFile());
    // A marker that cannot be written only means the check runs again next time.
    if (marker.open(QIODevice::WriteOnly)) {
        marker.write(kept.join(QLatin1Char('\n')).toUtf8() + '\n');
        marker.commit();
    }
}

} // namespace StoreCheck

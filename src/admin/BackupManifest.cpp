/*
 * Writes and reads a backup's JSON manifest and its page hash list, and compares a store or copy
 * against them. Writes go through WholeFile via writeFile, and any FileWriteError becomes a
 * DbError. The page list has one "<sha256>  <id>" line per page, in the order the source yields
 * them. comparePageHashes walks that file and a live source side by side, so both must run in
 * ascending id order. compareCounts reports missing, extra and differing table row counts.
 */
#include "BackupManifest.h"

#include "data/DbError.h"
#include "data/WholeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// read rejects any manifest whose format field differs from this string.
const char *const Format = "kelvra-backup 1";

// The file whole or not at all; its failure, with the reason in Russian, as the backup's own error.
template <typename Write>
void writeFile(const QString &path, const Write &write)
{
    // Only FileWriteError is translated. Other exceptions thrown by the write callback pass
    // through unchanged.
    try {
        WholeFile file(path);
        file.open();
        write(file);
        file.finish();
    } catch (const FileWriteError &e) {
        throw DbError(e.message());
    }
}

} // namespace

// madeAt is converted to a fixed offset equal to its own, so the written time carries its UTC
// offset. Counts and pages are stored as JSON numbers.
QByteArray BackupManifest::toJson() const
{
    QJsonObject counted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        counted.insert(it.key(), it.value());
    QJsonObject o{
        {QStringLiteral("format"), QString::fromLatin1(Format)},
        {QStringLiteral("engine"), engine},
        {QStringLiteral("storeId"), storeId},
        {QStringLiteral("schemaVersion"), schemaVersion},
        {QStringLiteral("program"), program},
        {QStringLiteral("madeAt"), madeAt.toOffsetFromUtc(madeAt.offsetFromUtc()).toString(Qt::ISODateWithMs)},
        {QStringLiteral("source"), source},
        {QStringLiteral("files"), QJsonArray::fromStringList(files)},
        {QStringLiteral("counts"), counted},
        {QStringLiteral("pages"), pages},
        {QStringLiteral("pagesSha256"), pagesHash},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// At most 16 MiB is read. A larger manifest is cut off, fails to parse and is rejected as damaged.
// Missing fields become empty strings or zero. JSON numbers are doubles, so counts are read as
// doubles and cast; they stay exact up to 2^53.
BackupManifest BackupManifest::read(const QString &folder)
{
    const QString path = QDir(folder).filePath(QLatin1String(FileName));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("В папке «%1» нет описи резервной копии (%2): это не резервная копия программы или она "
                                     "не дописана.")
                          .arg(QDir::toNativeSeparators(folder), QLatin1String(FileName)));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(16 * 1024 * 1024), &error);
    const QJsonObject o = doc.object();
    if (error.error != QJsonParseError::NoError || o.value(QStringLiteral("format")).toString() != QLatin1String(Format))
        throw DbError(QStringLiteral("Опись резервной копии «%1» повреждена или чужая.").arg(QDir::toNativeSeparators(path)));
    BackupManifest m;
    m.engine = o.value(QStringLiteral("engine")).toString();
    m.storeId = o.value(QStringLiteral("storeId")).toString();
    m.schemaVersion = o.value(QStringLiteral("schemaVersion")).toInt();
    m.program = o.value(QStringLiteral("program")).toString();
    m.madeAt = QDateTime::fromString(o.value(QStringLiteral("madeAt")).toString(), Qt::ISODateWithMs);
    m.source = o.value(QStringLiteral("source")).toString();
    for (const QJsonValue &f : o.value(QStringLiteral("files")).toArray())
        m.files << f.toString();
    const QJsonObject counted = o.value(QStringLiteral("counts")).toObject();
    for (auto it = counted.begin(); it != counted.end(); ++it)
        m.counts.insert(it.key(), qint64(it.value().toDouble()));
    m.pages = qint64(o.value(QStringLiteral("pages")).toDouble());
    m.pagesHash = o.value(QStringLiteral("pagesSha256")).toString();
    return m;
}

void BackupManifest::write(const QString &folder) const
{
    writeFile(QDir(folder).filePath(QLatin1String(FileName)), [&](WholeFile &file) { file.write(toJson()); });
}

// Lines are "<hex>  <id>\n" with two spaces between hash and id. The buffer is flushed whenever it
// passes 64 KiB, and the file hash is fed the same bytes in the same order. It therefore equals
// fileSha256 of the written file. Returns the number of pages written.
qint64 writePageHashes(const QString &folder, const PageHashSource &source, QString *fileHash)
{
    QCryptographicHash whole(QCryptographicHash::Sha256);
    qint64 count = 0;
    writeFile(QDir(folder).filePath(QLatin1String(BackupManifest::PagesFileName)), [&](WholeFile &file) {
        QByteArray buffer;
        PageHash page;
        while (source(page)) {
            buffer += page.sha256.toLatin1() + "  " + QByteArray::number(page.id) + '\n';
            ++count;
            if (buffer.size() > 64 * 1024) {
                whole.addData(buffer);
                file.write(buffer);
                buffer.clear();
            }
        }
        whole.addData(buffer);
        file.write(buffer);
    });
    if (fileHash)
        *fileHash = QString::fromLatin1(whole.result().toHex());
    return count;
}

// At most `limit` differences are listed, followed by a single "and others" entry. Anything after
// that is dropped. A missing list file is one difference.
QStringList comparePageHashes(const QString &folder, const PageHashSource &source, int limit)
{
    QStringList differences;
    auto differ = [&](const QString &text) {
        if (differences.size() < limit)
            differences << text;
        else if (differences.size() == limit)
            differences << QStringLiteral("… и другие различия страниц");
    };
    QFile file(QDir(folder).filePath(QLatin1String(BackupManifest::PagesFileName)));
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("нет списка страниц %1").arg(QLatin1String(BackupManifest::PagesFileName))};
    // Both in key order: walked side by side, like a merge.
    auto readListed = [&file](PageHash &h) {
        // An empty line ends the list. A line without the two-space gap also returns false and
        // ends it, so any pages the source still yields are reported as extra.
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            return false;
        const int gap = line.indexOf("  ");
        h.sha256 = QString::fromLatin1(line.left(gap));
        h.id = line.mid(gap + 2).toLongLong();
        return gap > 0;
    };
    PageHash listed, found;
    bool haveListed = readListed(listed);
    bool haveFound = source(found);
    // Ids are matched like a merge. With listed 1, 2, 4 and found 1, 3, 4: 1 is compared by hash,
    // 2 < 3 is reported missing, 3 < 4 is reported extra, and 4 is compared.
    while (haveListed || haveFound) {
        if (haveListed && (!haveFound || listed.id < found.id)) {
            differ(QStringLiteral("страницы %1 нет").arg(listed.id));
            haveListed = readListed(listed);
        } else if (haveFound && (!haveListed || found.id < listed.id)) {
            differ(QStringLiteral("страница %1 лишняя").arg(found.id));
            haveFound = source(found);
        } else {
            if (listed.sha256 != found.sha256)
                differ(QStringLiteral("страница %1 изменена (SHA-256 %2 вместо %3)").arg(found.id).arg(found.sha256, listed.sha256));
            haveListed = readListed(listed);
            haveFound = source(found);
        }
    }
    return differences;
}

// Returns an empty string when the file cannot be opened or read, the same as for no hash.
QString fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

// Walks the expected tables first, in map key order, then reports found tables the manifest lacks.
QStringList compareCounts(const QMap<QString, qint64> &expected, const QMap<QString, qint64> &found)
{
    QStringList differences;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!found.contains(it.key()))
            differences << QStringLiteral("нет таблицы %1").arg(it.key());
        else if (found.value(it.key()) != it.value())
            differences << QStringLiteral("в таблице %1 строк %2, в описи %3").arg(it.key()).arg(found.value(it.key())).arg(it.value());
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (!expected.contains(it.key()))
            differences << QStringLiteral("таблицы %1 нет в описи").arg(it.key());
    }
    return differences;
}

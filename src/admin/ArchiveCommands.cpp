/*
 * Copies the whole store to a folder archive and loads such an archive back into an empty store.
 * Export writes index.csv through a QSaveFile into a sibling folder named target.incomplete-PID,
 * with one subfolder per document holding its page files and a document.json. It then syncs the
 * disk and renames that folder to the target, removing it if anything fails before the rename.
 * Import refuses a store that already has documents, reads and verifies every document folder
 * while collecting all errors, and orders documents by their original key. It then loads each
 * document in its own transaction, reading the pages a second time. ArchiveError is printed to err
 * with exit code 1, and the usage error from oneFolder is thrown before any try and so reaches the
 * caller.
 */
#include "ArchiveCommands.h"

#include "ArchiveFormat.h"
#include "UserCommands.h"
#include "data/Connection.h"
#include "data/Transaction.h"
#include "ocr/PageTextStore.h"
#include "data/WholeFile.h"
#include "records/ArchiveRepository.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif
#include <algorithm>

namespace {

// What recognised a text brought in from an archive.
const QString kImportedTextEngine = QStringLiteral("kelvra-admin import-archive");

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Exactly one argument is accepted, and a relative path is resolved against the current directory,
// so "out" run from /home/x gives /home/x/out.
QString oneFolder(const QStringList &args, const char *command)
{
    if (args.size() != 1)
        throw AdminUsageError{QStringLiteral("Команде %1 нужна одна папка.").arg(QLatin1String(command))};
    return QDir(args[0]).absolutePath();
}

// toHex gives lowercase digits, which is the form parsePage stores after lowering the recorded
// hash, so the two compare directly.
QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

ArchiveError notWritten(const QString &path, const QSaveFile &file)
{
    return ArchiveError(QStringLiteral("Не удалось записать файл «%1»: %2").arg(native(path), file.errorString()));
}

// A file inside the archive being built. The archive becomes whole by one
// rename of its folder after one sync of the disk (syncArchive), so its files
// need no temporary name and no flush to disk each: with thousands of pages
// that per-file flush was nearly all of an export's time.
void writeInArchive(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // NewOnly makes open fail when the file already exists, so two pages mapped to one name stop
    // the export instead of overwriting each other.
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)
        && file.write(bytes) == bytes.size();
    // errno is taken before close, which could change it.
    const int error = written ? 0 : errno;
    file.close();
    if (!written || file.error() != QFileDevice::NoError)
        throw ArchiveError(WholeFiles::failureText(native(path), error ? error : errno, file.errorString()));
}

// Everything written into the folder is on the disk before the folder takes its final name.
void syncArchive(const QString &folder)
{
#if defined(Q_OS_LINUX)
    // O_DIRECTORY makes open fail unless the path is a directory, and syncfs then flushes the
    // whole filesystem that holds it.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    const int error = synced ? 0 : errno;
    if (fd >= 0)
        ::close(fd);
    if (!synced)
        throw ArchiveError(WholeFiles::failureText(native(folder), error));
#elif defined(Q_OS_UNIX)
    Q_UNUSED(folder);
    ::sync();
#else
    Q_UNUSED(folder);   // Windows: to be done with FlushFileBuffers per file
#endif
}

// A folder that is not there, or is there and empty, may become the archive.
void checkTarget(const QString &target)
{
    const QFileInfo info(target);
    if (!info.exists())
        return;
    if (!info.isDir())
        throw ArchiveError(QStringLiteral("«%1» уже есть, и это не папка; ничего не записано.").arg(native(target)));
    // Hidden and System are included so that a folder holding only dotfiles still counts as not
    // empty.
    if (!QDir(target).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        throw ArchiveError(QStringLiteral("Папка «%1» уже есть и не пуста; архив пишется в новую или пустую папку. "
                                          "Ничего не записано.").arg(native(target)));
}

// Writes one document's folder and returns what the index says of it.
Archive::Document exportDocument(ArchiveRepository &repository, PageTextStore &texts, const ArchiveRepository::Document &stored,
                                 const QString &folder)
{
    Archive::Document d;
    d.key = stored.id;
    d.type = stored.type;
    d.category = stored.category;
    d.group = stored.group;
    d.number = stored.number;
    d.date = stored.date;
    d.importance = stored.importance;
    QVector<int> ids;
    for (const ArchiveRepository::Page &page : stored.pages)
        ids.append(page.id);
    // The recognised texts of all the document's pages are fetched in one call before the page
    // bytes are read one by one.
    const QHash<int, QString> recognised = texts.texts(ids);
    for (const ArchiveRepository::Page &page : stored.pages) {
        // One page in memory at a time; a page deleted meanwhile is left out.
        const std::optional<QByteArray> bytes = repository.pageBytes(page.id);
        if (!bytes)
            continue;
        Archive::Page p;
        // The position counts only pages actually written, while the width comes from the stored
        // count. For example, with 12 stored pages where the second was deleted, the third stored
        // page becomes "002" plus its suffix, and no gap is left.
        p.file = Archive::pageFileName(int(d.pages.size()) + 1, int(stored.pages.size()), *bytes);
        p.number = page.number;
        p.bytes = bytes->size();
        p.sha256 = sha256Hex(*bytes);
        if (recognised.contains(page.id))
            p.text = recognised.value(page.id);
        writeInArchive(QDir(folder).filePath(p.file), *bytes);
        d.pages.append(std::move(p));
    }
    // document.json is written only after all of its pages, and it lists only the pages that were
    // written.
    writeInArchive(QDir(folder).filePath(Archive::DocumentFile), Archive::documentJson(d));
    return d;
}

struct Exported {
    int documents = 0;
    qint64 pages = 0;
};

Exported writeArchive(Connection &main, const QString &building)
{
    ArchiveRepository repository(main);
    PageTextStore texts(main.database(), main.dialect());
    texts.ensureSchema();   // a server not yet upgraded has no text to give
    const QString indexPath = QDir(building).filePath(Archive::IndexFile);
    // The index appears under its name only at commit. Destroying an uncommitted QSaveFile, as
    // happens when an exception leaves this function, discards it.
    QSaveFile index(indexPath);
    if (!index.open(QIODevice::WriteOnly) || index.write(Archive::indexHeader()) < 0)
        throw notWritten(indexPath, index);
    Archive::FolderNames names;
    Exported done;
    for (const int key : repository.documentKeys()) {
        const std::optional<ArchiveRepository::Document> stored = repository.document(key);
        if (!stored)
            continue;   // deleted meanwhile
        // names.unique compares names case-insensitively and appends _2, _3 and so on, so two
        // documents with the same date, type and number get separate folders.
        const QString name = names.unique(Archive::folderName(stored->date, stored->type, stored->number));
        const QString folder = QDir(building).filePath(name);
        // mkdir fails when the folder already exists, so no two documents can share a folder.
        if (!QDir().mkdir(folder))
            throw ArchiveError(QStringLiteral("Не удалось создать папку «%1».").arg(native(folder)));
        const Archive::Document d = exportDocument(repository, texts, *stored, folder);
        const QByteArray line = Archive::indexLine(name, d);
        if (index.write(line) != line.size())
            throw notWritten(indexPath, index);
        ++done.documents;
        // Only pages that were really written are counted in the totals.
        done.pages += d.pages.size();
    }
    if (!index.commit())
        throw notWritten(indexPath, index);
    return done;
}

// --- import ---

struct Planned {
    // Empty when document.json has no key, and such documents are sorted after all keyed ones.
    std::optional<int> key;
    QString folder;   // its name in the archive
    bool hasText = false;
};

// Used in messages, so an error names a file relative to the archive root.
QString relative(const QString &root, const QString &path)
{
    return native(QDir(root).relativeFilePath(path));
}

Archive::Document readDocument(const QString &root, const QString &folder)
{
    const QString path = QDir(QDir(root).filePath(folder)).filePath(Archive::DocumentFile);
    QFile file(path);
    if (!file.exists())
        throw ArchiveError(QStringLiteral("«%1»: в папке документа нет файла %2.").arg(native(folder), Archive::DocumentFile));
    if (!file.open(QIODevice::ReadOnly))
        throw ArchiveError(QStringLiteral("«%1»: файл не открывается: %2").arg(relative(root, path), file.errorString()));
    return Archive::parseDocumentJson(file.readAll(), relative(root, path));
}

// The page's bytes, refused when they are not what document.json says.
QByteArray readPage(const QString &root, const QString &folder, const Archive::Page &page)
{
    const QString path = QDir(QDir(root).filePath(folder)).filePath(page.file);
    const QString name = relative(root, path);
    QFile file(path);
    if (!file.exists())
        throw ArchiveError(QStringLiteral("«%1»: файла страницы нет.").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        throw ArchiveError(QStringLiteral("«%1»: файл не открывается: %2").arg(name, file.errorString()));
    // The recorded size is compared before the file is read, so a file of the wrong size is
    // refused without being loaded. The check is made only when a size is recorded.
    if (page.bytes && file.size() != *page.bytes)
        throw ArchiveError(QStringLiteral("«%1»: размер файла %2 байт, а в %3 записано %4.")
                               .arg(name).arg(file.size()).arg(Archive::DocumentFile).arg(*page.bytes));
    const QByteArray bytes = file.readAll();
    // A read error or a short read both refuse the page.
    if (file.error() != QFileDevice::NoError || bytes.size() != file.size())
        throw ArchiveError(QStringLiteral("«%1»: файл не читается: %2").arg(name, file.errorString()));
    // The hash is checked only when one was recorded, and both sides are lowercase hex.
    if (!page.sha256.isEmpty() && sha256Hex(bytes) != page.sha256)
        throw ArchiveError(QStringLiteral("«%1»: содержимое файла не совпадает с записанным в %2 (SHA-256).")
                               .arg(name, Archive::DocumentFile));
    return bytes;
}

// Reads every document.json and every page file of the archive before the store
// is touched; each problem is reported, naming its folder or file.
QVector<Planned> checkArchive(const QString &root, QTextStream &err)
{
    if (!QFileInfo(root).isDir())
        throw ArchiveError(QStringLiteral("Папки «%1» нет.").arg(native(root)));
    if (!QFileInfo::exists(QDir(root).filePath(Archive::IndexFile)))
        throw ArchiveError(QStringLiteral("В папке «%1» нет файла %2: это не архив документов Kelvra.")
                               .arg(native(root), Archive::IndexFile));
    QVector<Planned> plan;
    int problems = 0;
    // Every subfolder, hidden ones included, must be a document folder, because one without
    // document.json counts as a problem. Plain files at the root, such as index.csv, are not
    // listed.
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QString &folder : folders) {
        // The try is per folder, so every faulty folder is reported rather than only the first.
        try {
            const Archive::Document d = readDocument(root, folder);
            Planned p{d.key, folder, false};
            for (const Archive::Page &page : d.pages) {
                // The bytes are dropped here, because this pass only proves every page readable
                // and matching before the store is touched.
                readPage(root, folder, page);
                p.hasText = p.hasText || page.text.has_value();
            }
            plan.append(p);
        } catch (const ArchiveError &e) {
            err << e.message() << '\n';
            ++problems;
        }
    }
    if (problems > 0)
        throw ArchiveError(QStringLiteral("Архив «%1» не загружен: ошибок %2 (перечислены выше); в хранилище ничего не записано.")
                               .arg(native(root)).arg(problems));
    // In the order of the store they came from, so that the keys grow as they did there.
    std::stable_sort(plan.begin(), plan.end(), [](const Planned &a, const Planned &b) {
        if (a.key.has_value() != b.key.has_value())
            return a.key.has_value();
        return a.key.value_or(0) < b.key.value_or(0);
    });
    return plan;
}

// One document, its pages and their texts in one transaction.
int importDocument(Connection &main, ArchiveRepository &repository, const QString &root, const QString &folder)
{
    // The files are read again rather than reused from checkArchive. A page changed after the
    // check is therefore caught by readPage inside the transaction, before commit.
    const Archive::Document d = readDocument(root, folder);
    Transaction transaction(main);
    const QVariant type = repository.typeFor(d.group, d.category, d.type);
    // The page count is passed before any page is added and is taken from document.json, which
    // lists exactly the pages about to be added.
    const int documentId = repository.addDocument(type, d.number, d.date, d.importance, int(d.pages.size()));
    PageTextStore texts(main.database(), main.dialect());
    for (const Archive::Page &page : d.pages) {
        const int pageId = repository.addPage(documentId, page.number, readPage(root, folder, page));
        if (page.text)
            texts.addText({pageId, documentId}, *page.text, kImportedTextEngine);
    }
    // Commit is reached only after every page and its text were added, so a failure stops before
    // this document is committed.
    transaction.commit();
    // The page count returned here feeds the totals printed by runImportArchive.
    return int(d.pages.size());
}

} // namespace

int runExportArchive(Connection &main, const QStringList &args, QTextStream &out, QTextStream &err)
{
    // Outside the try, so a usage error reaches the caller instead of being printed here with code
    // 1.
    const QString target = oneFolder(args, "export-archive");
    try {
        checkTarget(target);
        const QFileInfo info(target);
        if (!QDir().mkpath(info.absolutePath()))
            throw ArchiveError(QStringLiteral("Не удалось создать папку «%1».").arg(native(info.absolutePath())));
        // Built beside its final name, so that a half archive never stands under it.
        const QString building = QStringLiteral("%1.incomplete-%2").arg(target).arg(QCoreApplication::applicationPid());
        // A leftover folder of that name is refused rather than reused.
        if (QFileInfo::exists(building) || !QDir().mkdir(building))
            throw ArchiveError(QStringLiteral("Не удалось создать папку «%1».").arg(native(building)));
        Exported done;
        try {
            done = writeArchive(main, building);
            // The sync comes before the rename, so the target name is taken only by data already
            // on the disk.
            syncArchive(building);
        } catch (...) {
            QDir(building).removeRecursively();
            throw;
        }
        // checkTarget let through only a missing or an empty target, so an existing one is an
        // empty folder that is removed to free its name.
        if (info.exists())
            QDir().rmdir(target);   // the empty folder named gives way to the archive
        // If the rename fails, the complete archive stays under the temporary name, and the
        // message names both folders.
        if (!QDir().rename(building, target))
            throw ArchiveError(QStringLiteral("Архив записан в папку «%1», но переименовать её в «%2» не удалось.")
                                   .arg(native(building), native(target)));
        out << QStringLiteral("Архив записан в «%1»: документов %2, страниц %3.\n").arg(native(target)).arg(done.documents).arg(done.pages);
        return 0;
    } catch (const ArchiveError &e) {
        err << e.message() << '\n';
        return 1;
    }
}

int runImportArchive(Connection &main, const QStringList &args, QTextStream &out, QTextStream &err)
{
    const QString root = oneFolder(args, "import-archive");
    ArchiveRepository repository(main);
    if (!repository.isEmpty()) {
        err << QStringLiteral("В хранилище «%1» уже есть документы: архив загружается только в пустое хранилище. "
                              "Ничего не записано.\n").arg(main.storeName());
        return 1;
    }
    QVector<Planned> plan;
    try {
        plan = checkArchive(root, err);
    } catch (const ArchiveError &e) {
        err << e.message() << '\n';
        return 1;
    }
    // The text schema is ensured only when some page carries a text.
    if (std::any_of(plan.cbegin(), plan.cend(), [](const Planned &p) { return p.hasText; }))
        PageTextStore(main.database(), main.dialect()).ensureSchema();
    int documents = 0;
    qint64 pages = 0;
    // The loop stops at the first failure. Documents committed before it remain, which is why the
    // message asks for an empty store before retrying.
    try {
        for (const Planned &p : plan) {
            pages += importDocument(main, repository, root, p.folder);
            ++documents;
        }
    } catch (const std::exception &e) {
        // Each document stored before stays whole; the store is no longer empty.
        err << QString::fromStdString(e.what()) << '\n'
            << QStringLiteral("Загружено документов: %1 из %2. Чтобы загрузить архив заново, начните с пустого хранилища.\n")
                   .arg(documents).arg(plan.size());
        return 1;
    }
    out << QStringLiteral("Архив «%1» загружен в «%2»: документов %3, страниц %4.\n")
               .arg(native(root), main.storeName()).arg(documents).arg(pages);
    return 0;
}

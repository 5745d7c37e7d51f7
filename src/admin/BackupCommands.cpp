/*
 * Carries out the admin commands backup, verify, restore and check, and the --keep parsing and
 * pruning they use. runBackupCommand separates options from positional arguments and hands the
 * command to a Commands object, which holds the BackupContext and reports through its out and err
 * streams with exit code 0 or 1. Backup writes the copy into a ".partial-<pid>" folder, checks it
 * against its manifest, renames it into place, records it in the store and then may prune older
 * copies. Restore checks the copy first, refuses a target of another kind or one that already
 * holds data, restores, checks the result again and writes an audit row.
 */
#include "BackupCommands.h"

#include "AdminStore.h"
#include "BackupManifest.h"
#include "EmbeddedBackup.h"
#include "ServerBackup.h"
#include "records/BackupsRepository.h"
#include "records/TdmMain.h"
#include "data/Connection.h"
#include "data/ServerSession.h"
#include "data/DbError.h"
#include "data/SchemaVersion.h"
#include "data/StoreCheck.h"
#include "data/StoreIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QUuid>

#include <algorithm>
#include <csignal>
#include <optional>

namespace {

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// A path that does not exist counts as empty. A file at the path counts as not empty. A directory
// must have no entries at all, hidden and system ones included.
bool isEmptyFolder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    return info.isDir() && QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).isEmpty();
}

// Each command takes exactly one positional argument. Zero or two or more throw BackupUsageError,
// which names the command and what it needs.
QString onlyArgument(const QStringList &args, const QString &command, const QString &what)
{
    if (args.size() != 1)
        throw BackupUsageError{QStringLiteral("Команде %1 нужна %2.").arg(command, what)};
    return args.first();
}

// A server connection of its own, opened with the settings as given: the
// store's own connection refuses a database without the program's schemas.
class PlainServer {
public:
    // The UUID-based name keeps this connection apart from the store's own connection in Qt's
    // connection registry. An open failure is kept rather than thrown, so the object is always
    // built and the destructor always removes the name; db() raises the failure later.
    explicit PlainServer(const ConnectionSettings &s) : m_name(QStringLiteral("kelvra-backup-") + QUuid::createUuid().toString(QUuid::Id128))
    {
        // The program's own driver, as every other command: Qt's PostgreSQL driver is no part of the package.
        try {
            openServerSession(s, s.database, m_name);
        } catch (const DbError &e) {
            m_failure = e.message();
        }
    }
    // database(m_name, false) only looks the connection up and never opens it. The handle is a
    // temporary that is gone before removeDatabase runs.
    ~PlainServer()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // A failed open is thrown again on every call. In restoreServer that happens at the first
    // server.db(), inside restore's try block.
    QSqlDatabase db() const
    {
        if (!m_failure.isEmpty())
            throw DbError(m_failure);
        return QSqlDatabase::database(m_name, false);
    }

private:
    QString m_name;
    QString m_failure;
};

// The third argument is where the files are compared from. Passing the copy's own folder checks
// the copy against its own manifest. An unknown engine yields one difference instead of an
// exception, so verify and restore report it as damage.
QStringList differencesOf(const QString &folder, const BackupManifest &manifest)
{
    if (manifest.engine == QLatin1String("sqlite"))
        return EmbeddedBackup::differences(folder, manifest, folder);
    if (manifest.engine == QLatin1String("postgresql"))
        return ServerBackup::dumpDifferences(folder, manifest);
    return {QStringLiteral("копия неизвестного вида «%1»").arg(manifest.engine)};
}

QString verdictOf(const QString &folder, const BackupManifest &m)
{
    return QStringLiteral("Копия цела: %1 (хранилище %2, сделана %3, страниц %4).")
        .arg(native(folder), m.storeId, m.madeAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")))
        .arg(m.pages);
}

// The empty-path guard matters because QDir with an empty path stands for the current directory,
// which removeRecursively would otherwise wipe.
void removeTree(const QString &path)
{
    if (!path.isEmpty() && QFileInfo::exists(path))
        QDir(path).removeRecursively();
}

// Holds a reference to the caller's BackupContext, so it must not outlive it.
class Commands {
public:
    explicit Commands(BackupContext &context) : c(context) {}

    int backup(const QStringList &args, const QString &keep);
    int verify(const QStringList &args);
    int restore(const QStringList &args);
    int check(const QStringList &args);

private:
    void makeCopy(Connection &main, const QString &partial, BackupManifest &manifest);
    void prune(const QString &folder, const KeepRule &rule);
    void recordRestore(const BackupManifest &manifest, const QString &folder);
    void restoreEmbedded(const QString &backup, const BackupManifest &manifest, const QString &target);
    void restoreServer(const QString &backup, const BackupManifest &manifest, const ConnectionSettings &target);

    BackupContext &c;
};

// Fills the identity fields first; the engine-specific copy then adds the files, row counts and
// page data. The manifest is written last, after the copy has finished. A server database with no
// identity record is refused before anything is dumped.
void Commands::makeCopy(Connection &main, const QString &partial, BackupManifest &manifest)
{
    const SqlDialect::Engine engine = main.dialect().engine();
    QSqlDatabase db = main.database();
    manifest.program = QStringLiteral(KELVRA_VERSION);
    manifest.madeAt = QDateTime::currentDateTime();
    manifest.source = main.storeName();
    manifest.schemaVersion = SchemaVersion::read(db, engine);
    if (engine == SqlDialect::Engine::Sqlite) {
        manifest.engine = QStringLiteral("sqlite");
        manifest.storeId = main.storeIdentity();
        EmbeddedBackup::copyStore(main, partial, manifest);
    } else {
        manifest.engine = QStringLiteral("postgresql");
        manifest.storeId = SchemaVersion::storeIdentity(db, QStringLiteral("kelvra"));
        if (manifest.storeId.isEmpty())
            throw DbError(QStringLiteral("У базы данных %1 нет опознавательной записи: сначала выполните kelvra-admin upgrade.")
                              .arg(main.storeName()));
        ServerBackup::dumpStore(db, c.settings(), partial, manifest);
    }
    manifest.write(partial);
}

// With --keep, target is a folder of copies and each copy gets its own timestamped subfolder.
// Without it, target itself becomes the copy and must be new or empty. A bad --keep throws
// BackupUsageError before any connection is made.
int Commands::backup(const QStringList &args, const QString &keep)
{
    const QString target = QDir(onlyArgument(args, QStringLiteral("backup"), QStringLiteral("папка для копии"))).absolutePath();
    const std::optional<KeepRule> rule = keep.isEmpty() ? std::nullopt : std::optional<KeepRule>(parseKeep(keep));
    TdmMain &dm = c.connect();
    Connection &main = *dm.conADOMain;
    // Stores on the SqlServer engine are not copied here. The command points to the server's own
    // BACKUP DATABASE and exits with 1.
    if (main.dialect().engine() == SqlDialect::Engine::SqlServer) {
        c.err << QStringLiteral("Копию базы SQL Server делает сам сервер: оператор BACKUP DATABASE (см. README, "
                                "«Backup and restore»).\n");
        return 1;
    }
    const QString final = rule ? QDir(target).filePath(copyFolderName(QDateTime::currentDateTime())) : target;
    if (!rule && !isEmptyFolder(target)) {
        c.err << QStringLiteral("Папка «%1» не пуста: копия пишется в новую или пустую папку (или в папку копий с --keep).\n")
                     .arg(native(target));
        return 1;
    }
#ifdef SIGXFSZ
    // A file-size limit is a full disk for this command, not the end of it.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // Written under a name of its own and renamed when whole: the final name
    // never holds half a copy, and earlier copies are never touched.
    const QString partial = final + QStringLiteral(".partial-") + QString::number(QCoreApplication::applicationPid());
    // Declared outside the try block because the success message below reads its pages and counts.
    BackupManifest manifest;
    try {
        // Clears anything left under the same partial name, e.g. by an earlier run that got the
        // same process id.
        removeTree(partial);
        if (!QDir().mkpath(partial))
            throw DbError(QStringLiteral("Не удалось создать папку «%1».").arg(native(partial)));
        makeCopy(main, partial, manifest);
        // A quick engine-specific check runs before the rename, so the final name only ever
        // receives a copy that matched its manifest.
        const QStringList differences = manifest.engine == QLatin1String("sqlite") ? EmbeddedBackup::quickProblems(partial)
                                                                                   : ServerBackup::quickProblems(partial);
        if (!differences.isEmpty())
            throw DbError(QStringLiteral("копия не сходится с описью: %1").arg(differences.join(QStringLiteral("; "))));
        // rmdir removes only empty directories. An empty folder given as target is replaced, while
        // a non-empty one at the final name makes the backup fail instead of being overwritten.
        if (QFileInfo::exists(final) && !QDir().rmdir(final))
            throw DbError(QStringLiteral("Не удалось занять папку «%1».").arg(native(final)));
        if (!QDir().rename(partial, final))
            throw DbError(QStringLiteral("Не удалось переименовать «%1» в «%2».").arg(native(partial), native(final)));
    } catch (const DbError &e) {
        // On any DbError the partial folder goes, leaving only complete copies in the target.
        removeTree(partial);
        c.err << QStringLiteral("Резервная копия не сделана: %1 Прежние копии не тронуты.\n").arg(e.message());
        return 1;
    }
    c.out << QStringLiteral("Резервная копия сделана и проверена: %1 (страниц %2, таблиц %3).\n")
                 .arg(native(final))
                 .arg(manifest.pages)
                 .arg(manifest.counts.size());
    // The store record holds the path and the manifest's SHA-256. Failing to write it only prints
    // a warning: the copy stands and the exit code stays 0.
    try {
        BackupsRepository(main).record(manifest.madeAt, native(final),
                                       fileSha256(QDir(final).filePath(QLatin1String(BackupManifest::FileName))), true);
    } catch (const DbError &e) {
        c.err << QStringLiteral("Внимание: копия сделана, но отметка о ней в хранилище не записана: %1\n").arg(e.message());
    }
    // Pruning runs only after a new copy has been made and renamed, so it never removes copies
    // when the backup itself failed.
    if (rule)
        prune(target, *rule);
    return 0;
}

// A folder counts as a copy only if its name has the exact copy pattern and it holds a manifest.
// Unrelated folders and incomplete copies are therefore never pruned. daysTo counts midnights
// crossed, not 24-hour spans: a partial folder last modified at 23:59 is removed by a run one
// minute later on the next day.
void Commands::prune(const QString &folder, const KeepRule &rule)
{
    static const QRegularExpression copy(QStringLiteral("^kelvra-\\d{4}-\\d{2}-\\d{2}-\\d{6}$"));
    QStringList copies;
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (copy.match(entry.fileName()).hasMatch() && QFileInfo::exists(QDir(entry.filePath()).filePath(QLatin1String(BackupManifest::FileName))))
            copies << entry.fileName();
        // What a killed run left behind, once a day has passed.
        else if (entry.fileName().contains(QLatin1String(".partial-")) && entry.lastModified().daysTo(QDateTime::currentDateTime()) >= 1)
            removeTree(entry.filePath());
    }
    for (const QString &name : copiesToPrune(copies, rule)) {
        removeTree(QDir(folder).filePath(name));
        c.out << QStringLiteral("Старая копия удалена: %1\n").arg(native(QDir(folder).filePath(name)));
    }
}

// Never throws DbError. A missing or foreign manifest becomes a single listed difference, and the
// exit code is 1.
int Commands::verify(const QStringList &args)
{
    const QString folder = QDir(onlyArgument(args, QStringLiteral("verify"), QStringLiteral("папка копии"))).absolutePath();
    BackupManifest manifest;
    QStringList differences;
    try {
        manifest = BackupManifest::read(folder);
        differences = differencesOf(folder, manifest);
    } catch (const DbError &e) {
        differences << e.message();
    }
    for (const QString &d : differences)
        c.out << QStringLiteral("  %1\n").arg(d);
    if (!differences.isEmpty()) {
        c.out << QStringLiteral("Копия повреждена или неполна: %1 (различий: %2).\n").arg(native(folder)).arg(differences.size());
        return 1;
    }
    c.out << verdictOf(folder, manifest) << "\n";
    return 0;
}

// Connects through the context to the store just restored, whose settings are the restore target.
// The row uses ChangeKind 'U' on Kelvra_Store, keyed by the copy's store identity. Changes maps
// each field to a [null, new value] pair. The login is the server login for a server store and the
// OS login for an embedded one.
void Commands::recordRestore(const BackupManifest &manifest, const QString &folder)
{
    TdmMain &dm = c.connect();
    const QJsonObject changes{
        {QStringLiteral("RestoredFrom"), QJsonArray{QJsonValue(), native(folder)}},
        {QStringLiteral("BackupMadeAt"), QJsonArray{QJsonValue(), manifest.madeAt.toString(Qt::ISODate)}},
    };
    const bool server = dm.conADOMain->settings().isServer();
    AdminStatement(*dm.conADOMain,
                   QStringLiteral(R"sql(INSERT INTO dbo.Kelvra_Audit (ChangedAt, LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes)
VALUES (:ChangedAt, :LoginName, :Workstation, 'Kelvra_Store', :RecordKey, NULL, 'U', :Changes))sql"))
        .param(dateParam("ChangedAt"), QDateTime::currentDateTime())
        .param(textParam("LoginName", 128), server ? dm.conADOMain->settings().login : StoreIdentity::osLogin())
        .param(textParam("Workstation", 200), StoreIdentity::workstation())
        .param(textParam("RecordKey", 100), manifest.storeId)
        .param(textParam("Changes"), QString::fromUtf8(QJsonDocument(changes).toJson(QJsonDocument::Compact)))
        .execute();
}

// Each file is copied to a ".restoring" name and then renamed. `made` always holds whatever name
// currently exists on disk, so undo removes half-written temporaries as well as finished files.
// The folder made by mkpath stays. After all files are in place, they are compared with both the
// manifest and the copy.
void Commands::restoreEmbedded(const QString &backup, const BackupManifest &manifest, const QString &target)
{
    if (!isEmptyFolder(target))
        throw DbError(QStringLiteral("Папка «%1» не пуста: копия восстанавливается только в новую или пустую папку, "
                                     "никогда поверх хранилища.").arg(native(target)));
    if (!QDir().mkpath(target))
        throw DbError(QStringLiteral("Не удалось создать папку «%1».").arg(native(target)));
    QStringList made;
    auto undo = [&] {
        for (const QString &file : made)
            QFile::remove(file);
    };
    for (const QString &file : manifest.files) {
        const QString destination = QDir(target).filePath(file);
        const QString temporary = destination + QStringLiteral(".restoring");
        made << temporary;
        if (!QFile::copy(QDir(backup).filePath(file), temporary) || !QFile::rename(temporary, destination)) {
            undo();
            throw DbError(QStringLiteral("Не удалось записать «%1» (нет места на диске или прав?).").arg(native(destination)));
        }
        made.last() = destination;
    }
    const QStringList differences = EmbeddedBackup::differences(target, manifest, backup);
    if (!differences.isEmpty()) {
        undo();
        throw DbError(QStringLiteral("восстановленное хранилище не сходится с описью: %1").arg(differences.join(QStringLiteral("; "))));
    }
}

// A PlainServer is used because the store's own connection refuses a database that lacks the
// program's schemas. The emptiness check, the dump restore and the final comparison all go through
// the target settings.
void Commands::restoreServer(const QString &backup, const BackupManifest &manifest, const ConnectionSettings &target)
{
    PlainServer server(target);
    if (!ServerBackup::isEmptyDatabase(server.db()))
        throw DbError(QStringLiteral("В базе данных «%1» сервера «%2» уже есть схемы программы: копия восстанавливается "
                                     "только в пустую базу, никогда поверх хранилища.")
                          .arg(target.database, target.server));
    ServerBackup::restoreDump(target, backup);
    const QStringList differences = ServerBackup::storeDifferences(server.db(), manifest, backup);
    if (!differences.isEmpty())
        throw DbError(QStringLiteral("восстановленная база не сходится с описью: %1").arg(differences.join(QStringLiteral("; "))));
}

// The copy is fully checked before the target is touched, so a damaged copy never starts a
// restore. The audit row is written only after the restored data matched the manifest.
int Commands::restore(const QStringList &args)
{
    const QString backup = QDir(onlyArgument(args, QStringLiteral("restore"), QStringLiteral("папка копии"))).absolutePath();
    try {
        const BackupManifest manifest = BackupManifest::read(backup);
        if (const QStringList differences = differencesOf(backup, manifest); !differences.isEmpty()) {
            for (const QString &d : differences)
                c.err << QStringLiteral("  %1\n").arg(d);
            c.err << QStringLiteral("Копия «%1» повреждена или неполна: восстановление не начато.\n").arg(native(backup));
            return 1;
        }
        const ConnectionSettings target = c.settings();
        const bool embedded = !target.isServer();
        // The target's kind must match the copy's engine. An embedded target with a postgresql
        // copy gives true != false and is refused, as is any SqlServer target.
        if (embedded != (manifest.engine == QLatin1String("sqlite")) || target.driver == ConnectionSettings::Driver::SqlServer)
            throw DbError(QStringLiteral("Копия сделана с хранилища другого вида (%1): восстановите её в такое же.").arg(manifest.engine));
        if (embedded)
            restoreEmbedded(backup, manifest, target.storeFolder);
        else
            restoreServer(backup, manifest, target);
        recordRestore(manifest, backup);
        c.out << QStringLiteral("Хранилище восстановлено из копии %1 и проверено: %2 (хранилище %3, копия от %4).\n")
                     .arg(native(backup), embedded ? native(target.storeFolder) : target.database, manifest.storeId,
                          manifest.madeAt.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm")));
        return 0;
    } catch (const DbError &e) {
        c.err << QStringLiteral("Восстановление не сделано: %1\n").arg(e.message());
        return 1;
    }
}

// For server engines this only confirms the connection and names the store identity. For SQLite,
// every catalogue's schema goes through StoreCheck, and each problem is prefixed with the
// catalogue's file.
int Commands::check(const QStringList &args)
{
    if (!args.isEmpty())
        throw BackupUsageError{QStringLiteral("У команды check нет аргументов.")};
    TdmMain &dm = c.connect();
    Connection &main = *dm.conADOMain;
    if (main.dialect().engine() != SqlDialect::Engine::Sqlite) {
        c.out << QStringLiteral("База данных %1 на связи (хранилище %2). Целостность файлов сервера проверяет сам сервер.\n")
                     .arg(main.storeName(), main.storeIdentity().isEmpty() ? QStringLiteral("без опознавательной записи")
                                                                           : main.storeIdentity());
        return 0;
    }
    QStringList problems;
    for (const EmbeddedBackup::Catalogue &catalogue : EmbeddedBackup::catalogues()) {
        for (const QString &problem : StoreCheck::problems(main.database(), catalogue.schema, true))
            problems << QStringLiteral("%1: %2").arg(catalogue.file, problem);
    }
    for (const QString &p : problems)
        c.out << QStringLiteral("  %1\n").arg(p);
    if (!problems.isEmpty()) {
        c.out << StoreCheck::malformedText(main.storeName(), problems) << "\n";
        return 1;
    }
    c.out << QStringLiteral("Хранилище цело: %1 (хранилище %2).\n").arg(main.storeName(), main.storeIdentity());
    return 0;
}

} // namespace

bool isBackupCommand(const QString &command)
{
    return QStringList{QStringLiteral("backup"), QStringLiteral("verify"), QStringLiteral("restore"), QStringLiteral("check")}.contains(command);
}

// Recognises both "--keep value" and "--keep=value".
bool isBackupOption(const QString &option)
{
    return option == QLatin1String("--keep") || option.startsWith(QLatin1String("--keep="));
}

// "--keep" as the last argument has no value. It falls through to the "--" branch and is reported
// as an unknown option. "--keep=" with nothing after it leaves keep empty, which means no rule.
// Any command other than backup, verify or restore runs check.
int runBackupCommand(const QString &command, const QStringList &arguments, BackupContext &context)
{
    QString keep;
    QStringList args;
    for (int i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--keep") && i + 1 < arguments.size())
            keep = arguments[++i];
        else if (arguments[i].startsWith(QLatin1String("--keep=")))
            keep = arguments[i].mid(7);
        else if (arguments[i].startsWith(QLatin1String("--")))
            throw BackupUsageError{QStringLiteral("Неизвестный параметр %1.").arg(arguments[i])};
        else
            args << arguments[i];
    }
    // Caught after parsing so that an unknown option is reported first.
    if (!keep.isEmpty() && command != QLatin1String("backup"))
        throw BackupUsageError{QStringLiteral("Параметр --keep относится только к команде backup.")};
    Commands commands(context);
    if (command == QLatin1String("backup"))
        return commands.backup(args, keep);
    if (command == QLatin1String("verify"))
        return commands.verify(args);
    if (command == QLatin1String("restore"))
        return commands.restore(args);
    return commands.check(args);
}

// Takes comma-separated pieces, each of 1–3 digits followed by d or w, with spaces around a piece
// trimmed. A later piece of the same unit overwrites an earlier one: "7d,4w" gives days 7 and
// weeks 4, and "2d,5d" gives days 5. "0d,0w" sums to 0 and is refused.
KeepRule parseKeep(const QString &text)
{
    KeepRule rule;
    static const QRegularExpression part(QStringLiteral("^(\\d{1,3})([dw])$"));
    for (const QString &piece : text.split(QLatin1Char(','))) {
        const QRegularExpressionMatch m = part.match(piece.trimmed());
        if (!m.hasMatch())
            throw BackupUsageError{QStringLiteral("Параметр --keep: «%1» — нужно, например, 7d,4w (дней и недель).").arg(text)};
        (m.captured(2) == QLatin1String("d") ? rule.days : rule.weeks) = m.captured(1).toInt();
    }
    if (rule.days + rule.weeks == 0)
        throw BackupUsageError{QStringLiteral("Параметр --keep: хотя бы одна копия должна остаться.")};
    return rule;
}

// Seconds resolution. The fixed-width fields make names sort alphabetically in time order, which
// copiesToPrune relies on.
QString copyFolderName(const QDateTime &at)
{
    return QStringLiteral("kelvra-") + at.toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
}

// Sorting names in descending order puts the newest copy first. A copy is kept if it is the first
// one seen for a day while fewer than `days` days are held, or for an ISO week while fewer than
// `weeks` weeks are held. With days 1, weeks 2 and copies Wed (week B), Tue and Mon (week A): Wed
// takes the day and week B, Tue takes week A, and Mon is pruned. The result keeps the input order.
QStringList copiesToPrune(const QStringList &names, const KeepRule &rule)
{
    QStringList newestFirst = names;
    std::sort(newestFirst.begin(), newestFirst.end(), std::greater<>());
    QStringList kept, days, weeks;
    for (const QString &name : newestFirst) {
        // Skips the 7-character "kelvra-" prefix and reads the 10-character date.
        const QDate date = QDate::fromString(name.mid(7, 10), QStringLiteral("yyyy-MM-dd"));
        int year = 0;
        // Uses the ISO week-numbering year, not the calendar year, so a week spanning New Year
        // gets one key.
        const int week = date.weekNumber(&year);
        const QString day = date.toString(Qt::ISODate);
        const QString weekKey = QStringLiteral("%1-%2").arg(year).arg(week);
        bool keep = false;
        // Counts days that have copies, not calendar days. An older copy from a day already kept
        // is not kept by the day rule.
        if (!days.contains(day) && days.size() < rule.days) {
            days << day;
            keep = true;
        }
        if (!weeks.contains(weekKey) && weeks.size() < rule.weeks) {
            weeks << weekKey;
            keep = true;
        }
        // A day already kept by a newer copy keeps that one only.
        if (keep)
            kept << name;
    }
    QStringList pruned;
    for (const QString &name : names) {
        if (!kept.contains(name))
            pruned << name;
    }
    return pruned;
}

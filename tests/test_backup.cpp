// Copies of the store: made while clerks write, checked against their
// manifest, brought back only into an empty place; and a store that is not
// the store it claims to be (an empty folder, a missing or replaced file, a
// damaged one) refused before anything is written to it.
#include "admin/BackupCommands.h"
#include "data/DbError.h"
#include "data/EmbeddedStore.h"
#include "fixture/AdminRun.h"
#include "fixture/KelvraFixture.h"
#include "app/TfrmMain.h"
#include "fixture/ServerDatabase.h"
#include "fixture/TestStore.h"
#include "records/TdmMain.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <QAction>
#include <QMenu>

#include <sys/resource.h>

namespace {

// A store made as `kelvra-admin init` makes it, with one document and its pages.
struct Store {
    // Runs the admin tool's init in a fresh temporary folder and stops the whole test binary if
    // that fails. It then inserts one document, takes its id as max(id), and adds pages numbered 1
    // to pages. For example, Store() gives one document with three pages of 2000 random bytes
    // each.
    explicit Store(int pages = 3, int pageBytes = 2000)
    {
        // The store is a subfolder of the temporary directory, so Kelvra.ini, copies and restore
        // targets made through path() sit beside it rather than inside it.
        folder = dir.filePath(QStringLiteral("store"));
        const AdminRun made = admin({QStringLiteral("--store"), folder, QStringLiteral("init")});
        if (made.code != 0)
            qFatal("init: %s", qPrintable(made.err));
        exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                            "VALUES ('1-к', 0, '2026-03-01 10:00:00.000', 0, 1)"));
        document = scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
        for (int i = 1; i <= pages; ++i)
            addPage(i, randomBytes(pageBytes));
    }
    // Only a connection that db() actually opened is closed and removed. The temporary directory,
    // a member, is deleted after this body runs, so the files are released before they go.
    ~Store()
    {
        if (!m_connection.isEmpty()) {
            QSqlDatabase::database(m_connection, false).close();
            QSqlDatabase::removeDatabase(m_connection);
        }
    }
    // Fills the buffer four bytes at a time, so 2000 bytes take 500 random 32-bit words. Every
    // size used here is a multiple of four.
    static QByteArray randomBytes(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        return bytes;
    }
    // Opens the connection lazily on first use. The name is built from this object's address, so
    // two Store objects in one process never share a connection name. The 10000 ms busy timeout
    // lets this connection wait while the clerk processes hold the write lock.
    QSqlDatabase db()
    {
        if (m_connection.isEmpty()) {
            m_connection = QStringLiteral("backup-store-%1").arg(quintptr(this));
            const QString error = TestStore::openPlain(m_connection, folder, QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            if (!error.isEmpty())
                qFatal("%s", qPrintable(error));
        }
        // Passing false returns the registered connection without opening it again.
        return QSqlDatabase::database(m_connection, false);
    }
    // After close() the next db() call opens a new connection. Tests call it before another
    // process, a file copy or a file change touches the store.
    void close()
    {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
        m_connection.clear();
    }
    // Returns the first column of the first row. exec() is the same call with the value thrown
    // away.
    QVariant scalar(const QString &statement, const QVariantList &values = {})
    {
        return TestStore::firstRow(db(), statement, values).value(0);
    }
    void exec(const QString &statement, const QVariantList &values = {}) { scalar(statement, values); }
    void addPage(int number, const QByteArray &bytes)
    {
        exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, ?, ?)"), {document, number, bytes});
    }
    // Writes a settings file next to the store that names it as an sqlite store, for the commands
    // given --config and for the clerk program. Each call overwrites the file.
    QString writeIni() const
    {
        const QString path = dir.filePath(QStringLiteral("Kelvra.ini"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(path));
        file.write(QStringLiteral("[Connection]\nDriver=sqlite\nStore=%1\n").arg(folder).toUtf8());
        return path;
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Holds the store folder, the settings file and every copy or restore target the test makes.
    QTemporaryDir dir;
    QString folder;
    // The id of the one document the constructor inserts. Pages added later belong to it.
    int document = 0;

private:
    // Empty whenever no connection is open. db() fills it and close() empties it.
    QString m_connection;
};

// A store file opened plainly: its value of one statement.
QVariant fileScalar(const QString &file, const QString &statement)
{
    // The fixed name allows only one such check at a time. The handle lives in an inner scope so
    // that no QSqlDatabase copy is alive when removeDatabase runs.
    const QString name = QStringLiteral("backup-file-check");
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(file));
        EmbeddedStore::registerTextCollation(db);
        value = TestStore::firstRow(db, statement).value(0);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// Hidden entries are included, so a lock file, -wal or -shm file left in the folder also makes a
// before/after comparison differ.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// A tree's files and their contents' hashes: "unchanged" means this is equal.
QMap<QString, QByteArray> treeHashes(const QString &folder)
{
    QMap<QString, QByteArray> hashes;
    // Keys are paths relative to the walked folder, so two snapshots of one folder compare equal
    // exactly when no file was added, removed or changed. Subfolders are included.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        f.open(QIODevice::ReadOnly);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&f);
        hashes.insert(QDir(folder).relativeFilePath(file), hash.result());
    }
    return hashes;
}

} // namespace

// QtTest runs these slots in the order declared. Each *_data slot supplies the rows for the test
// slot of the same name, and initTestCase runs once before all of them.
class TestBackup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void storeNotThere_data();
    void storeNotThere();
    void usersOwnStoreMadeOnFirstStart();
    void replacedStoreStopsWrites();
    void damagedStoreRefused();
    void checkCommand();

    void backupVerifyRestore();
    void verifyFindsDamage_data();
    void verifyFindsDamage();
    void restoreOnlyIntoEmpty_data();
    void restoreOnlyIntoEmpty();
    void backupWhileTwoClerksAddPages();
    void interruptedBackup_data();
    void interruptedBackup();
    void keepRule_data();
    void keepRule();
    void timerUnits();
    void lastBackupShownAndOldOneTold_data();
    void lastBackupShownAndOldOneTold();

    void serverRoundTrip();
};

// The directory is static so it outlives every test. XDG_STATE_HOME is set only when the caller
// has not set it already, so an outer runner's choice stands.
void TestBackup::initTestCase()
{
    // The user's own store and the state folder inside the test's reach.
    static QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    if (qEnvironmentVariableIsEmpty("XDG_STATE_HOME"))
        qputenv("XDG_STATE_HOME", home.filePath(QStringLiteral("state")).toUtf8());
}

// "setup" says how the folder is prepared, and "named" is text the refusal message must contain:
// the command to run, or the file at fault.
void TestBackup::storeNotThere_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("named");   // what the message names
    QTest::newRow("empty folder: a share not mounted") << "empty" << "init";
    QTest::newRow("Quorin.sqlite gone") << "no-quorin" << "Quorin.sqlite";
    QTest::newRow("Kelvra.sqlite emptied") << "empty-kelvra" << "Kelvra.sqlite";
}

// Three ways a configured folder fails to be a store. Opening it must throw, the admin tool must
// exit with 1, and neither may create anything in the folder.
void TestBackup::storeNotThere()
{
    QFETCH(QString, setup);
    QFETCH(QString, named);
    QTemporaryDir dir;
    // Every case except "empty" starts from a whole store made by ensure() and then spoils exactly
    // one of its files.
    if (setup != QLatin1String("empty"))
        EmbeddedStore::ensure(dir.path());
    if (setup == QLatin1String("no-quorin"))
        QVERIFY(QFile::remove(EmbeddedStore::quorinFile(dir.path())));
    if (setup == QLatin1String("empty-kelvra"))
        QVERIFY(QFile::resize(EmbeddedStore::kelvraFile(dir.path()), 0));
    // This snapshot is what later proves that neither the failed connect nor the admin command
    // wrote into the folder.
    const QStringList before = entries(dir.path());

    // Named by a workstation's settings file, as an office names its share.
    QTemporaryDir config;
    const QString ini = config.filePath(QStringLiteral("Kelvra.ini"));
    QFile file(ini);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Connection]\nDriver=sqlite\nStore=%1\n").arg(dir.path()).toUtf8());
    file.close();
    // The folder reaches the program only through the settings file, the same path a workstation
    // uses.
    TdmMain dm;
    dm.configure(ConnectionSettings::fromFile(ini));
    try {
        dm.conADOMain->connect();
        QFAIL("a store that is not there was opened");
    } catch (const DbError &e) {
        // The message must name the missing piece and the folder, written with the platform's
        // native separators.
        QVERIFY2(e.message().contains(named), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(dir.path())), qPrintable(e.message()));
    }
    // Nothing was made in its place.
    QCOMPARE(entries(dir.path()), before);
    // The administrator's command says the same and changes nothing.
    const AdminRun run = admin({QStringLiteral("--config"), ini, QStringLiteral("category"), QStringLiteral("list")});
    QCOMPARE(run.code, 1);
    QCOMPARE(entries(dir.path()), before);
    // Only init makes a store in an empty folder.
    if (setup == QLatin1String("empty")) {
        // Only in the empty case: after init the same connect must succeed, and an exception here
        // fails the test.
        QCOMPARE(admin({QStringLiteral("--config"), ini, QStringLiteral("init")}).code, 0);
        dm.conADOMain->connect();
    }
}

// Contrasts with storeNotThere: without a settings file the default folder, even when it already
// exists and is empty, gets a new store on connect instead of a refusal.
void TestBackup::usersOwnStoreMadeOnFirstStart()
{
    // No settings file: the newcomer's own store is made where the README says.
    const QString own = ConnectionSettings::defaultStoreFolder();
    // The folder is wiped and recreated empty, so the Kelvra file found later can only have come
    // from this connect.
    QDir(own).removeRecursively();
    QVERIFY(QDir().mkpath(own));   // the folder may be there already (the log, a demo store)
    // An empty config path and default Places make load() fall back to the default store folder.
    const ConnectionSettings s = ConnectionSettings::load(QString(), ConnectionSettings::Places{});
    QCOMPARE(s.storeFolder, own);
    TdmMain dm;
    dm.configure(s);
    dm.conADOMain->connect();
    QVERIFY(QFileInfo::exists(EmbeddedStore::kelvraFile(own)));
    QVERIFY(!dm.conADOMain->storeIdentity().isEmpty());
}

// A store file swapped underneath an open connection must stop the next write. The message must
// name the file and point to the restore command.
void TestBackup::replacedStoreStopsWrites()
{
    Store store;
    // Closed before the copy, so yesterday.sqlite is a consistent older copy of this same store,
    // not a foreign file.
    store.close();
    const QString kelvra = EmbeddedStore::kelvraFile(store.folder);
    QVERIFY(QFile::copy(kelvra, store.path(QStringLiteral("yesterday.sqlite"))));

    ConnectionSettings s;
    s.storeFolder = store.folder;
    TdmMain dm;
    dm.configure(s);
    dm.conADOMain->connect();
    // This first page goes into the original file and succeeds, leaving the connection open when
    // the file is swapped.
    dm.pages->add(store.document, QByteArray("\xFF\xD8\xFF\xD9", 4));
    // Someone puts yesterday's file in its place while the program works.
    QVERIFY(QFile::remove(kelvra));
    QVERIFY(QFile::copy(store.path(QStringLiteral("yesterday.sqlite")), kelvra));
    try {
        dm.pages->add(store.document, QByteArray("\xFF\xD8\xFF\xD9", 4));
        QFAIL("a page went into a store file that is no longer there");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(kelvra)), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QLatin1String("kelvra-admin restore")), qPrintable(e.message()));
    }
}

void TestBackup::damagedStoreRefused()
{
    // Forty pages of 20000 bytes make the file large enough that halving it cuts into page data.
    Store store(40, 20000);
    store.close();
    // Cut short, as a copy that stopped halfway leaves it.
    const QString kelvra = EmbeddedStore::kelvraFile(store.folder);
    // The -wal and -shm files are removed so that the halved main file is all that is left on
    // disk.
    QFile::remove(kelvra + QStringLiteral("-wal"));
    QFile::remove(kelvra + QStringLiteral("-shm"));
    QVERIFY(QFile::resize(kelvra, QFileInfo(kelvra).size() / 2));
    ConnectionSettings s;
    s.storeFolder = store.folder;
    TdmMain dm;
    dm.configure(s);
    try {
        dm.conADOMain->connect();
        QFAIL("a damaged store was opened");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(kelvra)), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QLatin1String("kelvra-admin restore")), qPrintable(e.message()));
    }
    // The admin tool refuses a write to the damaged store as well, exiting with 1.
    const AdminRun run = admin({QStringLiteral("--store"), store.folder, QStringLiteral("category"), QStringLiteral("add"),
                                QStringLiteral("1"), QStringLiteral("Новая")});
    QCOMPARE(run.code, 1);
}

// On a sound, closed store, check must exit with 0 and print the line that says the store is
// whole.
void TestBackup::checkCommand()
{
    Store store;
    store.close();
    const AdminRun sound = admin({QStringLiteral("--store"), store.folder, QStringLiteral("check")});
    QVERIFY2(sound.code == 0, qPrintable(sound.err + sound.out));
    QVERIFY2(sound.out.contains(QStringLiteral("Хранилище цело")), qPrintable(sound.out));
}

// Round trip: backup records a verified copy in the store, verify passes on the copy alone, and
// restore into a folder that does not exist yet gives back the same store.
void TestBackup::backupVerifyRestore()
{
    Store store(5);
    const QString identity = store.scalar(QStringLiteral("SELECT StoreId FROM Kelvra_Store")).toString();
    QVERIFY(!identity.isEmpty());
    const QString backup = store.path(QStringLiteral("copy"));
    const AdminRun made = admin({QStringLiteral("--store"), store.folder, QStringLiteral("backup"), backup});
    QVERIFY2(made.code == 0, qPrintable(made.err));
    // The copy folder carries a manifest.json that verify checks the copy against.
    QVERIFY(QFileInfo::exists(QDir(backup).filePath(QStringLiteral("manifest.json"))));
    // The store remembers its verified backup.
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Backups WHERE Verified = 1")).toInt(), 1);

    // verify takes only the copy folder, with no store and no settings.
    const AdminRun checked = admin({QStringLiteral("verify"), backup});
    QVERIFY2(checked.code == 0, qPrintable(checked.out));
    QVERIFY2(checked.out.startsWith(QStringLiteral("Копия цела")), qPrintable(checked.out));
    // The whole output must be one line.
    QCOMPARE(checked.out.count(QLatin1Char('\n')), 1);

    const QString restored = store.path(QStringLiteral("restored"));
    const AdminRun back = admin({QStringLiteral("restore"), backup, QStringLiteral("--store"), restored});
    QVERIFY2(back.code == 0, qPrintable(back.err));
    const QString file = EmbeddedStore::kelvraFile(restored);
    // The same store: its identity, its pages byte for byte; and the restore is in the audit trail.
    QCOMPARE(fileScalar(file, QStringLiteral("SELECT StoreId FROM Kelvra_Store")).toString(), identity);
    // Page hashes are joined in id order, so equal strings mean the same pages in the same order,
    // byte for byte. The query runs on both the restored file and the live store.
    const QString pagesHash = QStringLiteral("SELECT group_concat(kelvra_sha256(DocScan), ',') FROM (SELECT DocScan FROM Kelvra_Prikaz_Scans ORDER BY id)");
    QCOMPARE(fileScalar(file, pagesHash).toString(), store.scalar(pagesHash).toString());
    // Exactly one audit row in the restored store records where it was restored from.
    QCOMPARE(fileScalar(file, QStringLiteral("SELECT count(*) FROM Kelvra_Audit WHERE TableName = 'Kelvra_Store' AND Changes LIKE '%RestoredFrom%'")).toInt(), 1);
    // The program opens it as the store it was.
    ConnectionSettings s;
    s.storeFolder = restored;
    TdmMain dm;
    dm.configure(s);
    dm.conADOMain->connect();
    QCOMPARE(dm.conADOMain->storeIdentity(), identity);
    // Matches the five pages Store(5) made, read through the program's own page access.
    QCOMPARE(dm.pages->countPages(store.document), 5);
}

// "damage" picks what to spoil in the copy, and "said" is text the verify output must contain
// about it.
void TestBackup::verifyFindsDamage_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("said");
    QTest::newRow("a page changed") << "page" << "изменена";
    QTest::newRow("a row gone") << "row" << "в описи";
    QTest::newRow("a file cut short") << "cut" << "Kelvra.sqlite";
    QTest::newRow("no manifest") << "manifest" << "manifest.json";
}

void TestBackup::verifyFindsDamage()
{
    QFETCH(QString, damage);
    QFETCH(QString, said);
    // A store of thirty 20000-byte pages, so halving the copied file surely loses page data.
    Store store(30, 20000);
    const QString backup = store.path(QStringLiteral("copy"));
    QCOMPARE(admin({QStringLiteral("--store"), store.folder, QStringLiteral("backup"), backup}).code, 0);
    const QString copy = QDir(backup).filePath(QStringLiteral("Kelvra.sqlite"));
    // The manifest and cut cases touch files. The other two change the copied database through
    // SQL.
    if (damage == QLatin1String("manifest")) {
        QVERIFY(QFile::remove(QDir(backup).filePath(QStringLiteral("manifest.json"))));
    } else if (damage == QLatin1String("cut")) {
        QVERIFY(QFile::resize(copy, QFileInfo(copy).size() / 2));
    } else {
        const QString name = QStringLiteral("damage");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(copy);
            QVERIFY(db.open());
            EmbeddedStore::registerTextCollation(db);
            QSqlQuery q(db);
            // "page" replaces the first page's content with a single byte. "row" deletes the row
            // with IdCategory 4 from the categories table, so the output is expected to mention
            // the manifest's list.
            QVERIFY(q.exec(damage == QLatin1String("page")
                               ? QStringLiteral("UPDATE Kelvra_Prikaz_Scans SET DocScan = x'00' WHERE id = (SELECT min(id) FROM Kelvra_Prikaz_Scans)")
                               : QStringLiteral("DELETE FROM Kelvra_Prikaz_Categories WHERE IdCategory = 4")));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    const AdminRun checked = admin({QStringLiteral("verify"), backup});
    // Every kind of damage gives exit code 1, a message naming what was found, and the line that
    // says the copy is damaged.
    QCOMPARE(checked.code, 1);
    QVERIFY2(checked.out.contains(said), qPrintable(checked.out));
    QVERIFY2(checked.out.contains(QStringLiteral("Копия повреждена")), qPrintable(checked.out));
}

// Two refused targets: the folder of the live store itself, and a folder that holds only one small
// unrelated file.
void TestBackup::restoreOnlyIntoEmpty_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("the live store itself") << "store";
    QTest::newRow("a folder with a file") << "folder-with-file";
}

void TestBackup::restoreOnlyIntoEmpty()
{
    QFETCH(QString, target);
    Store store;
    const QString backup = store.path(QStringLiteral("copy"));
    QCOMPARE(admin({QStringLiteral("--store"), store.folder, QStringLiteral("backup"), backup}).code, 0);
    // Defaults to the live store's own folder, used by the "store" row.
    QString folder = store.folder;
    if (target == QLatin1String("folder-with-file")) {
        folder = store.path(QStringLiteral("other"));
        QDir().mkpath(folder);
        QFile note(QDir(folder).filePath(QStringLiteral("note.txt")));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.write("x");
    }
    // The connection is closed before the snapshot, so nothing this process does changes the
    // folder between snapshot and check.
    store.close();
    const QMap<QString, QByteArray> before = treeHashes(folder);
    const AdminRun run = admin({QStringLiteral("restore"), backup, QStringLiteral("--store"), folder});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(QStringLiteral("не пуста")), qPrintable(run.err));
    // Comparing every file's hash shows the refused restore added, removed and changed nothing.
    QCOMPARE(treeHashes(folder), before);
}

// Two clerk processes each add 400 pages to the store's document while a backup runs. Every page
// committed before the backup started must be in the copy, and the clerks must still finish.
void TestBackup::backupWhileTwoClerksAddPages()
{
    Store store(50, 30000);
    const QString ini = store.writeIni();
    QList<QProcess *> clerks;
    for (int i = 0; i < 2; ++i) {
        auto *clerk = new QProcess(this);
        // The helper program gets the settings file, the action, the document id and the number of
        // pages to add.
        clerk->start(QStringLiteral(KELVRA_RACE_PATH), {ini, QStringLiteral("add-pages"), QString::number(store.document), QStringLiteral("400")});
        QVERIFY(clerk->waitForStarted());
        clerks << clerk;
    }
    // The clerks are at work: the pages committed by now must be in the copy.
    QTRY_VERIFY_WITH_TIMEOUT(store.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans")).toInt() > 80, 30000);
    // Ids read through this connection were committed by the time it read them, which makes them
    // the lower bound for the copy's contents.
    QSet<qint64> committed;
    {
        QSqlQuery q(store.db());
        QVERIFY(q.exec(QStringLiteral("SELECT id FROM Kelvra_Prikaz_Scans")));
        while (q.next())
            committed.insert(q.value(0).toLongLong());
    }
    const QString backup = store.path(QStringLiteral("copy"));
    const AdminRun made = admin({QStringLiteral("--config"), ini, QStringLiteral("backup"), backup});
    QVERIFY2(made.code == 0, qPrintable(made.err));
    // Only the first clerk is checked. It feeds the warning at the end, not a failure.
    const bool clerksStillWriting = clerks.first()->state() != QProcess::NotRunning;
    for (QProcess *clerk : clerks) {
        // Each clerk gets up to 120 s and must exit with 0: the backup must not have made their
        // writes fail.
        QVERIFY(clerk->waitForFinished(120000));
        QCOMPARE(clerk->exitCode(), 0);
    }
    const AdminRun checked = admin({QStringLiteral("verify"), backup});
    QVERIFY2(checked.code == 0, qPrintable(checked.out));
    QSet<qint64> copied;
    {
        const QString name = QStringLiteral("copied-pages");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(QDir(backup).filePath(QStringLiteral("Kelvra.sqlite")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT id FROM Kelvra_Prikaz_Scans")));
            while (q.next())
                copied.insert(q.value(0).toLongLong());
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // A superset test: the copy may hold pages committed later, but never fewer than those seen
    // before the backup started.
    QVERIFY(copied.contains(committed));
    // Both clerks finished every page: the backup held none of them back for good.
    QCOMPARE(store.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans")).toInt(), 50 + 800);
    // Timing that did not overlap only warns, because the copy is still checked.
    if (!clerksStillWriting)
        qWarning("the clerks finished before the backup did: the copy was not made during their writes");
}

void TestBackup::interruptedBackup_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("killed") << "kill";
    QTest::newRow("disk full") << "full";
}

// A backup cut short, by a kill or by a full disk, must leave nothing under its final name and
// leave the earlier copy unchanged and whole.
void TestBackup::interruptedBackup()
{
    QFETCH(QString, how);
    // 200 pages of 100000 bytes make a store of about 20 MB, so the copy takes long enough to be
    // caught mid-write.
    Store store(200, 100000);
    store.close();
    const QString copies = store.path(QStringLiteral("copies"));
    const QString previous = QDir(copies).filePath(QStringLiteral("monday"));
    QCOMPARE(admin({QStringLiteral("--store"), store.folder, QStringLiteral("backup"), previous}).code, 0);
    const QMap<QString, QByteArray> before = treeHashes(previous);

    const QString next = QDir(copies).filePath(QStringLiteral("tuesday"));
    QProcess run;
    if (how == QLatin1String("full")) {
        // The disk fills halfway through the copy of the pages.
        const rlim_t limit = rlim_t(QFileInfo(EmbeddedStore::kelvraFile(store.folder)).size() / 2);
        // The modifier runs in the child between fork and exec, so the limit binds only the backup
        // process and not the test.
        run.setChildProcessModifier([limit] {
            const rlimit r{limit, limit};
            setrlimit(RLIMIT_FSIZE, &r);
        });
    }
    run.start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("--store"), store.folder, QStringLiteral("backup"), next});
    QVERIFY(run.waitForStarted());
    if (how == QLatin1String("kill")) {
        // Killed while the copy is being written.
        QDeadlineTimer deadline(30000);
        // Polls every 200 µs until the partial copy, named after the final name plus ".partial-"
        // and the child's pid, has any bytes, or until the child ends or 30 s pass.
        while (!deadline.hasExpired() && run.state() == QProcess::Running
               && QFileInfo(QDir(copies).filePath(QStringLiteral("tuesday.partial-%1/Kelvra.sqlite").arg(run.processId()))).size() == 0)
            QThread::usleep(200);
        // If the backup had already ended there would be nothing to interrupt, so the test fails
        // instead of passing vacuously.
        QVERIFY2(run.state() == QProcess::Running, "the backup ended before it could be killed");
        run.kill();
    }
    QVERIFY(run.waitForFinished(60000));
    // Only the disk-full run lives to report. It must exit with 1, say that no copy was made and
    // that earlier copies are untouched, and remove its partial folder. A killed run is not
    // checked for leftovers.
    if (how == QLatin1String("full")) {
        QCOMPARE(run.exitCode(), 1);
        const QString said = QString::fromUtf8(run.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("Резервная копия не сделана")) && said.contains(QStringLiteral("Прежние копии не тронуты")),
                 qPrintable(said));
        // A run that could say so took its half copy away.
        QCOMPARE(entries(copies), QStringList{QStringLiteral("monday")});
    }
    // Nothing under the final name; the previous copy as it was, and whole.
    QVERIFY(!QFileInfo::exists(next));
    QCOMPARE(treeHashes(previous), before);
    QCOMPARE(admin({QStringLiteral("verify"), previous}).code, 0);
}

// Copies are named by date and time. "keep" is the rule given to parseKeep, and "pruned" is what
// copiesToPrune must return, oldest first.
void TestBackup::keepRule_data()
{
    QTest::addColumn<QStringList>("copies");
    QTest::addColumn<QString>("keep");
    QTest::addColumn<QStringList>("pruned");
    const QStringList week = {QStringLiteral("kelvra-2026-12-07-020000"), QStringLiteral("kelvra-2026-12-08-020000"),
                              QStringLiteral("kelvra-2026-12-09-020000"), QStringLiteral("kelvra-2026-12-10-020000")};
    // On four daily copies, "2d" keeps the two newest and prunes the 12-07 and 12-08 copies.
    QTest::newRow("last two days") << week << "2d" << QStringList{week[0], week[1]};
    // With two copies on 12-10, only the 14:00 one stays and the 02:00 copy goes.
    QTest::newRow("a second copy the same day goes") << QStringList{week[3], QStringLiteral("kelvra-2026-12-10-140000")} << "7d"
                                                     << QStringList{week[3]};
    // With "1d,3w", only the 12-07 copy goes. The 12-10 copy is kept as the newest day and is
    // newer within the same week, while the 11-23 and 11-30 copies are each the only copy of their
    // week.
    QTest::newRow("weeks keep the newest of each week")
        << QStringList{QStringLiteral("kelvra-2026-11-23-020000"), QStringLiteral("kelvra-2026-11-30-020000"), week[0], week[3]}
        << "1d,3w" << QStringList{week[0]};
    QTest::newRow("fewer copies than kept") << week << "7d,4w" << QStringList{};
}

// The keep rule is tested as pure functions on names, with no store and no files.
void TestBackup::keepRule()
{
    QFETCH(QStringList, copies);
    QFETCH(QString, keep);
    QFETCH(QStringList, pruned);
    QCOMPARE(copiesToPrune(copies, parseKeep(keep)), pruned);
}

// Runs systemd-analyze verify on the packaged service and timer. Any output line that does not
// mention kelvra-admin fails the test. The exit code is not checked, only the output.
void TestBackup::timerUnits()
{
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty())
        QSKIP("systemd-analyze is not installed (scripts/bootstrap installs systemd)");
    const QString units = QStringLiteral(KELVRA_PACKAGING_DIR "/systemd");
    QProcess verify;
    // Channels are merged so that complaints on either stream are read.
    verify.setProcessChannelMode(QProcess::MergedChannels);
    verify.start(analyze, {QStringLiteral("verify"), QDir(units).filePath(QStringLiteral("kelvra-backup.service")),
                           QDir(units).filePath(QStringLiteral("kelvra-backup.timer"))});
    QVERIFY(verify.waitForFinished(60000));
    const QString said = QString::fromUtf8(verify.readAll());
    // The program the service starts and its manual page come with the package, not here.
    QStringList complaints;
    for (const QString &line : said.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.contains(QLatin1String("kelvra-admin")))
            complaints << line;
    }
    QVERIFY2(complaints.isEmpty(), qPrintable(said));
}

// storeAgeDays back-dates the store's creation. backupAgeDays back-dates one verified copy.
// menuText is the start of the menu item, and told is text the single warning must contain.
void TestBackup::lastBackupShownAndOldOneTold_data()
{
    QTest::addColumn<int>("storeAgeDays");
    QTest::addColumn<int>("backupAgeDays");   // -1: none
    QTest::addColumn<QString>("menuText");
    QTest::addColumn<QString>("told");        // empty: nothing said
    // A two-day-old store with no copy gets the menu text but no warning. The 40-day-old one is
    // warned.
    QTest::newRow("a new store, no copy yet") << 2 << -1 << "Проверенных резервных копий ещё нет" << "";
    QTest::newRow("an old store, never copied") << 40 << -1 << "Проверенных резервных копий ещё нет" << "нет ни одной проверенной";
    QTest::newRow("a copy of yesterday") << 40 << 1 << "Последняя проверенная резервная копия: " << "";
    QTest::newRow("a copy of ten days ago") << 40 << 10 << "Последняя проверенная резервная копия: " << "больше недели назад";
}

// The menu item always shows the backup state. A warning comes only for an old store without a
// copy or a copy over a week old, and it comes once.
void TestBackup::lastBackupShownAndOldOneTold()
{
    QFETCH(int, storeAgeDays);
    QFETCH(int, backupAgeDays);
    QFETCH(QString, menuText);
    QFETCH(QString, told);
    // The fixture is not started yet, so the store's dates can be set before the main window reads
    // them.
    KelvraFixture f(KelvraFixture::Start::No);
    const QDateTime now = QDateTime::currentDateTime();
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
    f.sql(QStringLiteral("UPDATE Kelvra_Store SET CreatedAt = '%1'").arg(now.addDays(-storeAgeDays).toString(format)));
    // qMax keeps "made" a valid time when there is no copy. It is only used when a row is
    // inserted.
    const QDateTime made = now.addDays(-qMax(backupAgeDays, 0));
    if (backupAgeDays >= 0)
        f.sql(QStringLiteral("INSERT INTO Kelvra_Backups (MadeAt, Folder, ManifestHash, Verified) VALUES ('%1', '/media/usb/k', 'x', 1)")
                  .arg(made.toString(format)));
    QVERIFY(f.start());
    TfrmMain &w = f.main();
    // QTRY waits because the warning may appear after start() returns.
    QTRY_COMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Warning).size(), told.isEmpty() ? 0 : 1);
    QVERIFY(named<QAction>(w, "dxbrbtnLastBackup")->isVisible());
    QVERIFY(named<QAction>(w, "dxbrbtnLastBackup")->text().startsWith(menuText));
    // The menu item ends with the copy's time to the minute. Seconds and milliseconds stored in
    // MadeAt do not appear.
    if (backupAgeDays >= 0)
        QVERIFY2(named<QAction>(w, "dxbrbtnLastBackup")->text().endsWith(made.toString(QStringLiteral("dd.MM.yyyy HH:mm"))), qPrintable(named<QAction>(w, "dxbrbtnLastBackup")->text()));
    if (!told.isEmpty()) {
        const QString text = f.dialogs.texts(ScriptedDialogs::Kind::Warning).first();
        QVERIFY2(text.contains(told) && text.contains(QStringLiteral("kelvra-admin backup")), qPrintable(text));
    }
    // Once a day: looked at again, nothing more is said.
    w.showBackupState();
    QTest::qWait(50);
    QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Warning).size(), told.isEmpty() ? 0 : 1);
    // Screenshots are taken only for the ten-day row, and only when a folder for them is given.
    if (backupAgeDays == 10 && !qEnvironmentVariableIsEmpty("KELVRA_SHOT_DIR")) {
        named<QMenu>(w, "dxbrsbtmSpravochnik")->popup(w.mapToGlobal(QPoint(10, 20)));
        QTest::qWait(200);
        w.grab().save(qEnvironmentVariable("KELVRA_SHOT_DIR") + QStringLiteral("/main.png"));
        named<QMenu>(w, "dxbrsbtmSpravochnik")->grab().save(qEnvironmentVariable("KELVRA_SHOT_DIR") + QStringLiteral("/menu.png"));
        named<QMenu>(w, "dxbrsbtmSpravochnik")->hide();
    }
}

// The same round trip against PostgreSQL. Restore over the source must be refused, and restore
// into a second database must give back the same store identity, the same pages in order and one
// audit row.
void TestBackup::serverRoundTrip()
{
    if (qEnvironmentVariableIsEmpty("KELVRA_TEST_SERVER"))
        QSKIP("no PostgreSQL test cluster (run through ctest)");
    QTemporaryDir dir;
    ServerDatabase source;
    const QString ini = source.writeIni(dir);
    // upgrade through the settings file prepares the source database before any rows go into it.
    QCOMPARE(admin({QStringLiteral("--config"), ini, QStringLiteral("upgrade")}).code, 0);
    source.exec(QStringLiteral("INSERT INTO kelvra.Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                               "VALUES ('7-к', 2, '2026-03-01 10:00:00', false, 1)"));
    const int document = source.scalar(QStringLiteral("SELECT max(id) FROM kelvra.Kelvra_Prikaz_Main")).toInt();
    // Two pages of 5000 and 10000 bytes.
    for (int i = 1; i <= 2; ++i)
        source.exec(QStringLiteral("INSERT INTO kelvra.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, ?, ?)"),
                    {document, i, Store::randomBytes(5000 * i)});
    const QString identity = source.scalar(QStringLiteral("SELECT StoreId FROM kelvra.Kelvra_Store")).toString();
    QVERIFY(!identity.isEmpty());

    const QString backup = dir.filePath(QStringLiteral("copy"));
    const AdminRun made = admin({QStringLiteral("--config"), ini, QStringLiteral("backup"), backup});
    QVERIFY2(made.code == 0, qPrintable(made.err));
    const AdminRun checked = admin({QStringLiteral("verify"), backup});
    QVERIFY2(checked.code == 0, qPrintable(checked.out));

    // Never over a live store.
    const AdminRun over = admin({QStringLiteral("--config"), ini, QStringLiteral("restore"), backup});
    QCOMPARE(over.code, 1);
    QVERIFY2(over.err.contains(QStringLiteral("пустую базу")), qPrintable(over.err));

    QTemporaryDir targetDir;
    ServerDatabase target(true);
    const QString targetIni = target.writeIni(targetDir);
    const AdminRun back = admin({QStringLiteral("--config"), targetIni, QStringLiteral("restore"), backup});
    QVERIFY2(back.code == 0, qPrintable(back.err));
    QCOMPARE(target.scalar(QStringLiteral("SELECT StoreId FROM kelvra.Kelvra_Store")).toString(), identity);
    // PostgreSQL's sha256, hex-encoded and joined in id order, so equal strings mean the same
    // pages in the same order.
    const QString pages = QStringLiteral("SELECT string_agg(encode(sha256(DocScan), 'hex'), ',' ORDER BY id) FROM kelvra.Kelvra_Prikaz_Scans");
    QCOMPARE(target.scalar(pages).toString(), source.scalar(pages).toString());
    QCOMPARE(target.scalar(QStringLiteral("SELECT count(*) FROM kelvra.Kelvra_Audit WHERE TableName = 'Kelvra_Store'")).toInt(), 1);
}

// QTEST_MAIN builds the application object and runs the slots. The .moc include follows because
// this .cpp file defines a Q_OBJECT class.
QTEST_MAIN(TestBackup)
#include "test_backup.moc"

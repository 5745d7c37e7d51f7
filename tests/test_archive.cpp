// kelvra-admin export-archive and import-archive: the round trip on the demo
// store with the pages an office really has (shared and odd numbers, pictures
// other than JPEG, texts), refused imports that write nothing, and the names.
#include "admin/ArchiveFormat.h"
#include "data/EmbeddedStore.h"
#include "fixture/AdminRun.h"
#include "fixture/TestStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The byte count is passed explicitly, so QByteArray takes exactly that many bytes of the literal.
// initTestCase appends one more character per page, so each page's bytes, and so its SHA-256 in
// dump(), differ from the others'.
const QByteArray kJpeg("\xFF\xD8\xFF\xE0 a page \xFF\xD9", 13);
// These bytes differ from kJpeg, so the export has to name this page by its content: the third
// page of the numbered document becomes 003.png.
const QByteArray kPng("\x89PNG\r\n\x1A\n a png page", 19);

// A plain SQL connection on an embedded store folder, for arranging and checking.
class PlainStore {
public:
    // Each instance takes a fresh connection name from serial(), because Qt's named connections
    // must be unique while several PlainStores are open at once, as source and copy are in
    // roundTripOnTheDemoStore.
    explicit PlainStore(const QString &folder) : m_name(QStringLiteral("archive-plain-%1").arg(++serial()))
    {
        // QSQLITE_BUSY_TIMEOUT makes a statement wait up to 5000 ms for a lock held by another
        // connection or process, such as the admin tool, instead of failing at once.
        const QString error = TestStore::openPlain(m_name, folder, QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        // A store that cannot be opened ends the whole run through qFatal, since nothing after it
        // could be checked.
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
    }
    // A database of the PostgreSQL test server, the catalogues on its search path.
    explicit PlainStore(const ConnectionSettings &server) : m_name(QStringLiteral("archive-plain-%1").arg(++serial()))
    {
        const QString error = TestStore::openServerPlain(m_name, server);
        if (!error.isEmpty())
            qFatal("%s", qPrintable(error));
    }
    ~PlainStore()
    {
        // The connection is closed and then unregistered, so its name is free again and the store
        // is no longer held open by this object.
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // The lookup passes false, so a connection that is closed is not opened again behind the
    // caller's back.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // Runs any statement, inserts included, and returns the first column of its first row; the
    // same call arranges rows and reads counts.
    QVariant scalar(const QString &statement, const QVariantList &values = {})
    {
        return TestStore::firstRow(db(), statement, values).value(0);
    }
    // Type and number are QVariants so that a typed null can be bound for "no type" and "no
    // number". The default day, 2025-06-30, is the day that the folder names checked in
    // roundTripOnTheDemoStore begin with.
    int addDocument(const QVariant &number, const QVariant &type, int counter, const QVariant &importance = false,
                    const QString &date = QStringLiteral("2025-06-30 09:15:00.250"))
    {
        scalar(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) VALUES (?, ?, ?, ?, ?)"),
               {number, counter, date, importance, type});
        // The new key is read back as max(id), which is right only while this connection is the
        // only writer at that moment.
        return scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
    }
    // A non-empty text is stored as the page's recognised text, with its lower-case form as stems,
    // so the import has something to carry. An empty text adds no text row, as for a page that was
    // never recognised.
    int addPage(int doc, const QVariant &number, const QByteArray &bytes, const QString &text = {})
    {
        scalar(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, ?, ?)"), {doc, number, bytes});
        const int id = scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Scans")).toInt();
        if (!text.isEmpty())
            scalar(QStringLiteral("INSERT INTO Kelvra_Prikaz_ScanText (id_scan, id_doc, PageText, Stems, Engine) VALUES (?, ?, ?, ?, 't')"),
                   {id, doc, text, text.toLower()});
        return id;
    }

    // Every document in key order with its type's names, and its pages in page
    // order with their numbers, the SHA-256 of their bytes and their text.
    QStringList dump()
    {
        QStringList lines;
        QSqlQuery docs(db());
        docs.exec(QStringLiteral(
            "SELECT m.id, m.Number, m.Page_Number, m.DT, m.Importance, t.d_type, c.CategoryName, g.GroupName "
            "FROM Kelvra_Prikaz_Main m LEFT JOIN Kelvra_Prikaz_Types t ON t.id = m.id_type "
            "LEFT JOIN Kelvra_Prikaz_Categories c ON c.IdCategory = t.idCategory "
            "LEFT JOIN Kelvra_Prikaz_Groups g ON g.IdGroup = c.IdGroup ORDER BY m.id"));
        while (docs.next()) {
            QStringList fields;
            // Column 0, the document's key, is left out of the line, so source and copy compare
            // equal even if the import gave new keys. The key is still used below to find the
            // pages.
            for (int i = 1; i < docs.record().count(); ++i)
                fields << text(docs.value(i));
            lines << fields.join(u'|');
            // Pages are ordered by number and then by key, so the two pages sharing number 1 keep
            // the order in which they were added, on both sides.
            QSqlQuery pages(db());
            pages.prepare(QStringLiteral("SELECT s.DocPageNo, s.DocScan, x.PageText FROM Kelvra_Prikaz_Scans s "
                                         "LEFT JOIN Kelvra_Prikaz_ScanText x ON x.id_scan = s.id "
                                         "WHERE s.id_doc = ? ORDER BY s.DocPageNo, s.id"));
            pages.addBindValue(docs.value(0));
            pages.exec();
            while (pages.next())
                lines << QStringLiteral("  %1|%2|%3")
                             .arg(text(pages.value(0)),
                                  QString::fromLatin1(QCryptographicHash::hash(pages.value(1).toByteArray(), QCryptographicHash::Sha256).toHex()),
                                  text(pages.value(2)));
        }
        return lines;
    }

private:
    // NULL is spelt out so that a missing value is told apart from an empty string in the
    // comparison.
    static QString text(const QVariant &v) { return v.isNull() ? QStringLiteral("NULL") : TestStore::text(v); }
    // One function-local counter is shared by all instances; it only counts up, so a name is never
    // reused within a run.
    static int &serial()
    {
        static int n = 0;
        return n;
    }
    QString m_name;
};

// A missing or unreadable file gives an empty array, which the comparisons then fail on.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Truncate ensures that a shorter replacement, such as the cut-short page in
// corruptArchiveWritesNothing, leaves none of the old bytes behind. qFatal is used because a test
// cannot go on without its arranged file.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
}

// These arguments point the admin tool at an embedded store folder.
QStringList store(const QString &folder) { return {QStringLiteral("--store"), folder}; }

// A fresh database on the PostgreSQL test server, made from its template,
// with a settings file naming it; dropped again at the end.
class ServerDatabase {
public:
    ServerDatabase(const ConnectionSettings &server, const QString &name, const QTemporaryDir &dir) : settings(server)
    {
        // The process id in the name keeps concurrent runs on one server apart: archive_source in
        // process 4321 becomes archive_source_4321.
        settings.database = QStringLiteral("%1_%2").arg(name).arg(QCoreApplication::applicationPid());
        // The new database is a copy of the database named in the server settings, which serves as
        // the template.
        TestStore::adminExec(server, QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(settings.database, server.database));
        config = dir.filePath(name + QStringLiteral(".ini"));
        // The settings file handed over with --config names the copied database, not the template.
        writeFile(config, QStringLiteral("[Connection]\nDriver=postgresql\nServer=%1\nPort=%2\nDatabase=%3\nLogin=%4\n"
                                         "Password=%5\nSslMode=disable\n")
                              .arg(settings.server).arg(settings.port).arg(settings.database, settings.login, settings.password)
                              .toUtf8());
    }
    ~ServerDatabase()
    {
        // WITH (FORCE) drops the database even while sessions are still connected to it. IF EXISTS
        // keeps a failed creation from making the drop fail as well.
        TestStore::adminExec(settings, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(settings.database));
    }
    QStringList args() const { return {QStringLiteral("--config"), config}; }

    ConnectionSettings settings;
    QString config;
};

// Folders an export left beside its target while it was being built.
QStringList leftovers(const QString &parent)
{
    // Only directories matching the pattern count; files in the parent are ignored.
    return QDir(parent).entryList({QStringLiteral("*.incomplete-*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

class TestArchive : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void roundTripOnTheDemoStore();
    void roundTripOnPostgreSql();
    void importRefusesAStoreWithDocuments();
    void corruptArchiveWritesNothing_data();
    void corruptArchiveWritesNothing();
    void exportRefusesAFolderInUse();
    void folderNames_data();
    void folderNames();

private:
    QTemporaryDir m_dir;
    QString m_source;
    QString m_archive;
    // The source's document with a shared and an odd page number, and its twin by name.
    int m_numbered = 0;
};

void TestArchive::initTestCase()
{
    m_source = m_dir.filePath(QStringLiteral("source"));
    // The demo command fills a new store folder with the demo documents that every test here
    // builds on.
    QCOMPARE(admin(QStringList{QStringLiteral("demo")} + store(m_source)).code, 0);
    // This plain connection stays open until the function ends, so it is still open while the
    // export below reads the store; the busy timeout covers that.
    PlainStore s(m_source);
    // Two pages share number 1 and the third is numbered 7, as renumbering and
    // older versions leave them; another document of the same day, type and a
    // number that reads the same once a file name takes it.
    m_numbered = s.addDocument(QStringLiteral("12/к"), 1, 3, true);
    // This first page's text is the one the full-text query in roundTripOnTheDemoStore must find
    // after the import.
    s.addPage(m_numbered, 1, kJpeg + "1", QStringLiteral("ПРИКАЗ о назначении ответственного"));
    s.addPage(m_numbered, 1, kJpeg + "2");
    // The text holds a semicolon, quotes and a line break, all of which have to survive the
    // archive's files unchanged.
    s.addPage(m_numbered, 7, kPng, QStringLiteral("Приложение; \"таблица\"\nвторая строка"));
    // After the slash is replaced, 12/к gives 12_к, which differs from 12_К only in letter case.
    // This later document therefore gets the _2 folder.
    const int twin = s.addDocument(QStringLiteral("12_К"), 1, 1);
    s.addPage(twin, 1, kJpeg + "3");
    // Nothing classified: no type, no number, importance unknown, a page without a number.
    const int bare = s.addDocument(QVariant(QMetaType(QMetaType::QString)), QVariant(QMetaType(QMetaType::Int)), 1,
                                   QVariant(QMetaType(QMetaType::Bool)));
    // The page is stored with a null number.
    s.addPage(bare, QVariant(QMetaType(QMetaType::Int)), kJpeg + "4");
    // A type of a category and group the new store does not have; a number a spreadsheet would run.
    s.scalar(QStringLiteral("INSERT INTO Kelvra_Prikaz_Groups (IdGroup, GroupName) VALUES (9, 'Архив')"));
    s.scalar(QStringLiteral("INSERT INTO Kelvra_Prikaz_Categories (IdCategory, CategoryName, IdGroup) VALUES (9, 'Старые приказы', 9)"));
    s.scalar(QStringLiteral("INSERT INTO Kelvra_Prikaz_Types (d_type, idCategory) VALUES ('Приказ', 9)"));
    // The new type's key is read back so that the formula document below can use it.
    const int oldType = s.scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Types")).toInt();
    // The number starts with "=", and the counter is 0 with no pages. The index has to write this
    // number as text, which is checked as ;'=1+2; later.
    const int formula = s.addDocument(QStringLiteral("=1+2"), oldType, 0);
    Q_UNUSED(formula);
    // A recognition that failed leaves no text to carry.
    const int failed = s.scalar(QStringLiteral("SELECT min(id) FROM Kelvra_Prikaz_Scans")).toInt();
    s.scalar(QStringLiteral("INSERT INTO Kelvra_Prikaz_ScanText (id_scan, id_doc, Failure) "
                            "SELECT id, id_doc, 'не читается' FROM Kelvra_Prikaz_Scans WHERE id = ?"), {failed});

    m_archive = m_dir.filePath(QStringLiteral("archive"));
    // The archive is exported once here and only read by the tests below;
    // corruptArchiveWritesNothing damages copies of it.
    const AdminRun r = admin(QStringList{QStringLiteral("export-archive"), m_archive} + store(m_source));
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // A successful export leaves no *.incomplete-* build folder beside its target.
    QVERIFY(leftovers(m_dir.path()).isEmpty());
}

void TestArchive::roundTripOnTheDemoStore()
{
    PlainStore source(m_source);
    const int documents = source.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main")).toInt();
    // The demo store alone gives more than 60 documents, so the round trip covers the demo's rows
    // and not only those added in initTestCase.
    QVERIFY(documents > 60);

    // Folders by date, type and number, told apart where their names meet.
    const QStringList folders = QDir(m_archive).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // There is one folder per document and no other folder.
    QCOMPARE(folders.size(), documents);
    QVERIFY(folders.contains(QStringLiteral("2025-06-30_Инструктаж_12_к")));
    QVERIFY(folders.contains(QStringLiteral("2025-06-30_Инструктаж_12_К_2")));
    QVERIFY(folders.contains(QStringLiteral("2025-06-30_без_типа_без_номера")));
    // The pages named by their order, by what they hold, and their bytes as stored.
    const QDir numbered(QDir(m_archive).filePath(QStringLiteral("2025-06-30_Инструктаж_12_к")));
    // The names sort pages by position, 001 to 003, whatever their stored numbers (1, 1, 7). The
    // extension follows the bytes, and document.json sits beside the pages.
    QCOMPARE(numbered.entryList(QDir::Files, QDir::Name),
             (QStringList{QStringLiteral("001.jpg"), QStringLiteral("002.jpg"), QStringLiteral("003.png"), QStringLiteral("document.json")}));
    QCOMPARE(readFile(numbered.filePath(QStringLiteral("002.jpg"))), kJpeg + "2");
    QCOMPARE(readFile(numbered.filePath(QStringLiteral("003.png"))), kPng);
    // The stored page numbers come back from document.json, since the file names do not keep them.
    const Archive::Document d = Archive::parseDocumentJson(readFile(numbered.filePath(QStringLiteral("document.json"))), {});
    QCOMPARE(d.key, m_numbered);
    QCOMPARE(d.group.toString(), QStringLiteral("Kelvra"));
    QCOMPARE(d.category.toString(), QStringLiteral("Охрана труда"));
    QCOMPARE(d.pages.size(), 3);
    QCOMPARE(d.pages[0].number.toInt(), 1);
    QCOMPARE(d.pages[1].number.toInt(), 1);
    QCOMPARE(d.pages[2].number.toInt(), 7);
    QCOMPARE(d.pages[0].text.value_or(QString()), QStringLiteral("ПРИКАЗ о назначении ответственного"));
    // The second page had no text row, so its text is absent rather than an empty string.
    QVERIFY(!d.pages[1].text.has_value());

    // The index: UTF-8 with a byte-order mark, a line per document, no formula run.
    const QByteArray index = readFile(QDir(m_archive).filePath(QStringLiteral("index.csv")));
    QVERIFY(index.startsWith("\xEF\xBB\xBF"));
    // Lines end in CRLF, one per document plus one more: 70 documents would give 71 line ends.
    QCOMPARE(index.count("\r\n"), documents + 1);
    // The formula number is written with a leading apostrophe between its semicolons and never
    // bare.
    QVERIFY(index.contains(";'=1+2;"));
    QVERIFY(!index.contains(";=1+2;"));

    // Into an empty store: every field and every page's bytes as they were.
    const QString target = m_dir.filePath(QStringLiteral("target"));
    // init makes an empty store, since import refuses any store that already has documents.
    QCOMPARE(admin(QStringList{QStringLiteral("init")} + store(target)).code, 0);
    const AdminRun r = admin(QStringList{QStringLiteral("import-archive"), m_archive} + store(target));
    QVERIFY2(r.code == 0, qPrintable(r.err));
    PlainStore copy(target);
    const QStringList before = source.dump();
    const QStringList after = copy.dump();
    // Sizes are compared first and then line by line, so a failure shows the first document or
    // page line that differs.
    QCOMPARE(after.size(), before.size());
    for (int i = 0; i < before.size(); ++i)
        QCOMPARE(after[i], before[i]);
    // Words of the carried text are found as recognised ones are.
    QCOMPARE(copy.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_ScanFts WHERE Kelvra_Prikaz_ScanFts MATCH 'назнач*'")).toInt(), 1);
}

void TestArchive::roundTripOnPostgreSql()
{
    const QString server = QProcessEnvironment::systemEnvironment().value(QStringLiteral("KELVRA_TEST_SERVER"));
    // The test is skipped unless the variable names a settings file that exists.
    if (server.isEmpty() || !QFileInfo::exists(server))
        QSKIP("no PostgreSQL test server (ctest starts one)");
    // These are the running test server's settings; its database is the template for both copies.
    const ConnectionSettings template_ = ConnectionSettings::fromFile(server);
    QTemporaryDir dir;
    // Both databases are dropped by their destructors when the function returns, whether the
    // checks passed or not.
    const ServerDatabase source(template_, QStringLiteral("archive_source"), dir);
    const ServerDatabase target(template_, QStringLiteral("archive_target"), dir);
    QCOMPARE(admin(QStringList{QStringLiteral("demo")} + source.args()).code, 0);
    {
        // This connection is closed at the end of the block, before the admin tool exports.
        PlainStore s(source.settings);
        const int doc = s.addDocument(QStringLiteral("12/к"), 1, 3, true);
        s.addPage(doc, 1, kJpeg + "1", QStringLiteral("ПРИКАЗ о назначении ответственного"));
        s.addPage(doc, 1, kJpeg + "2");
        s.addPage(doc, 7, kPng);
    }
    const QString archive = dir.filePath(QStringLiteral("archive"));
    AdminRun r = admin(QStringList{QStringLiteral("export-archive"), archive} + source.args());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    r = admin(QStringList{QStringLiteral("import-archive"), archive} + target.args());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    {
        // New plain connections are opened for the comparison, after both tool runs have finished.
        PlainStore s(source.settings);
        PlainStore t(target.settings);
        const QStringList before = s.dump();
        const QStringList after = t.dump();
        QVERIFY(before.size() > 60);
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(after[i], before[i]);
    }
    // A second import into the now-filled target has to fail with code 1 and the same message as
    // on the embedded store.
    r = admin(QStringList{QStringLiteral("import-archive"), archive} + target.args());
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("уже есть документы")), qPrintable(r.err));
}

void TestArchive::importRefusesAStoreWithDocuments()
{
    const QString target = m_dir.filePath(QStringLiteral("busy"));
    QCOMPARE(admin(QStringList{QStringLiteral("init")} + store(target)).code, 0);
    PlainStore s(target);
    // One document without pages is enough to make the store count as holding documents.
    s.addDocument(QStringLiteral("1"), 1, 0);
    const AdminRun r = admin(QStringList{QStringLiteral("import-archive"), m_archive} + store(target));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("уже есть документы")), qPrintable(r.err));
    // The store keeps exactly its one document and still has no pages, so the refused import wrote
    // nothing.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main")).toInt(), 1);
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans")).toInt(), 0);
}

void TestArchive::corruptArchiveWritesNothing_data()
{
    QTest::addColumn<QString>("file");      // in the numbered document's folder; empty: the archive's own
    QTest::addColumn<QByteArray>("bytes");  // written over it; empty: the file removed
    QTest::addColumn<QString>("said");
    const QString json = QStringLiteral("document.json");
    QTest::newRow("missing page file") << "002.jpg" << QByteArray() << "002.jpg»: файла страницы нет";
    // kJpeg + "X" has the same length as the exported kJpeg + "2", so only the content check can
    // catch it, not a size check.
    QTest::newRow("page changed, same size") << "002.jpg" << QByteArray(kJpeg + "X") << "002.jpg»: содержимое файла не совпадает";
    // These are the first 8 bytes of the 19-byte PNG, and the message has to state the size it
    // found.
    QTest::newRow("page cut short") << "003.png" << kPng.left(8) << "003.png»: размер файла 8 байт";
    QTest::newRow("bad JSON") << json << QByteArray("{\"format\": \"kelvra-archive-document\", ") << "document.json»: не JSON";
    QTest::newRow("not an object") << json << QByteArray("[1, 2]") << "document.json»: ожидался объект";
    QTest::newRow("another format") << json << QByteArray("{\"format\": \"x\", \"version\": 1, \"pages\": []}") << "поле «format»";
    QTest::newRow("newer version") << json << QByteArray("{\"format\": \"kelvra-archive-document\", \"version\": 2, \"pages\": []}")
                                   << "версия архива 2 не поддерживается";
    // A page path that leads out of the document folder is rejected through its file field.
    QTest::newRow("page outside its folder")
        << json << QByteArray("{\"format\": \"kelvra-archive-document\", \"version\": 1, \"pages\": [{\"file\": \"../index.csv\"}]}")
        << "страница 1»: поле «file»";
    // A page number of 40000 is refused.
    QTest::newRow("page number too large")
        << json << QByteArray("{\"format\": \"kelvra-archive-document\", \"version\": 1, \"pages\": [{\"file\": \"001.jpg\", \"number\": 40000}]}")
        << "поле «number»";
    // The number has 21 digits, one more than the 20 the message names.
    QTest::newRow("number too long")
        << json << QByteArray("{\"format\": \"kelvra-archive-document\", \"version\": 1, \"number\": \"123456789012345678901\", \"pages\": []}")
        << "поле «number» длиннее 20";
    // With document.json as the file and empty bytes, the document's JSON is removed.
    QTest::newRow("no document.json") << json << QByteArray() << "в папке документа нет файла document.json";
    // An empty file name selects the archive's own index.csv, and the empty bytes remove it.
    QTest::newRow("no index") << QString() << QByteArray() << "нет файла index.csv";
}

void TestArchive::corruptArchiveWritesNothing()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    // A copy of the good archive with one fault.
    QTemporaryDir dir;
    const QString archive = dir.filePath(QStringLiteral("archive"));
    // Every file is copied with its relative path, and folders are made as needed. Each row thus
    // damages its own copy, and m_archive stays intact for the other tests.
    QDirIterator it(m_archive, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = QDir(archive).filePath(QDir(m_archive).relativeFilePath(from));
        QDir().mkpath(QFileInfo(to).absolutePath());
        QVERIFY(QFile::copy(from, to));
    }
    const QString folder = QDir(archive).filePath(QStringLiteral("2025-06-30_Инструктаж_12_к"));
    const QString path = file.isEmpty() ? QDir(archive).filePath(QStringLiteral("index.csv")) : QDir(folder).filePath(file);
    // Empty bytes mean the file is deleted; any other bytes overwrite it.
    if (bytes.isEmpty())
        QVERIFY(QFile::remove(path));
    else
        writeFile(path, bytes);

    const QString target = dir.filePath(QStringLiteral("target"));
    QCOMPARE(admin(QStringList{QStringLiteral("init")} + store(target)).code, 0);
    PlainStore s(target);
    // Types are counted before the import, because an import that got through could add the
    // archive's missing type.
    const int types = s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Types")).toInt();
    const AdminRun r = admin(QStringList{QStringLiteral("import-archive"), archive} + store(target));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    // A fault inside the document folder has to name that folder in the message; the index row has
    // no folder to name.
    if (!file.isEmpty())
        QVERIFY2(r.err.contains(QStringLiteral("2025-06-30_Инструктаж_12_к")), qPrintable(r.err));
    // Nothing was written: no documents, no pages, and as many types as before.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main")).toInt(), 0);
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans")).toInt(), 0);
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Types")).toInt(), types);
}

void TestArchive::exportRefusesAFolderInUse()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("archive"));
    // The target is an existing folder that holds a file of its own.
    QDir().mkpath(target);
    writeFile(QDir(target).filePath(QStringLiteral("notes.txt")), "keep me");
    AdminRun r = admin(QStringList{QStringLiteral("export-archive"), target} + store(m_source));
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("не пуста")), qPrintable(r.err));
    // The folder still holds only its one file, and no build folder was left beside it.
    QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("notes.txt")});
    QVERIFY(leftovers(dir.path()).isEmpty());

    // An empty folder becomes the archive.
    QVERIFY(QFile::remove(QDir(target).filePath(QStringLiteral("notes.txt"))));
    // The same path, now an existing empty folder, is accepted as the target.
    r = admin(QStringList{QStringLiteral("export-archive"), target} + store(m_source));
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(QFileInfo::exists(QDir(target).filePath(QStringLiteral("index.csv"))));
    QVERIFY(leftovers(dir.path()).isEmpty());
}

void TestArchive::folderNames_data()
{
    QTest::addColumn<QVariant>("date");
    QTest::addColumn<QVariant>("type");
    QTest::addColumn<QVariant>("number");
    QTest::addColumn<QString>("name");
    // Only the date part of this value appears in the names, as 2026-03-05.
    const QVariant day = QDateTime(QDate(2026, 3, 5), QTime(10, 15));
    const QVariant none;
    QTest::newRow("plain") << day << QVariant("Приказ") << QVariant("17-к") << "2026-03-05_Приказ_17-к";
    QTest::newRow("Windows' and Linux' separators") << day << QVariant("Приказ") << QVariant("1/2\\3") << "2026-03-05_Приказ_1_2_3";
    // Each of : * ? < " | > becomes an underscore. A_B__ and ____, joined by the separator, give
    // A_B followed by seven underscores.
    QTest::newRow("reserved characters") << day << QVariant("A:B*?") << QVariant("<\"|>") << "2026-03-05_A_B_______";
    // Control characters are replaced too: Тип\t gives Тип_, and the joining underscore makes two
    // underscores before 5_6.
    QTest::newRow("control characters") << day << QVariant("Тип\t") << QVariant(QStringLiteral("5\n6")) << "2026-03-05_Тип__5_6";
    // The number "12. " ends up as 12_, with no dot and no blank at the end of the name.
    QTest::newRow("trailing dot and blank") << day << QVariant("Приказ") << QVariant("12. ") << "2026-03-05_Приказ_12_";
    // The number ".." becomes __, which, after the separator, gives three underscores in a row.
    QTest::newRow("only dots") << day << QVariant("Приказ") << QVariant("..") << "2026-03-05_Приказ___";
    // With nothing stored, each part takes its word: без_даты, без_типа, без_номера.
    QTest::newRow("nothing stored") << none << none << none << "без_даты_без_типа_без_номера";
    // A number made only of blanks counts as no number.
    QTest::newRow("blank number") << day << QVariant("Приказ") << QVariant("  ") << "2026-03-05_Приказ_без_номера";
}

void TestArchive::folderNames()
{
    QFETCH(QVariant, date);
    QFETCH(QVariant, type);
    QFETCH(QVariant, number);
    QFETCH(QString, name);
    QCOMPARE(Archive::folderName(date, type, number), name);
    // Windows compares names without regard to letter case.
    Archive::FolderNames names;
    QCOMPARE(names.unique(name), name);
    // The upper-case form collides with the first name and gets _2.
    QCOMPARE(names.unique(name.toUpper()), name.toUpper() + QStringLiteral("_2"));
    // The first name asked again gets _3, not _2, because both spellings share one count.
    QCOMPARE(names.unique(name), name + QStringLiteral("_3"));
}

QTEST_MAIN(TestArchive)
#include "test_archive.moc"

// kelvra-admin: its commands in-process on temporary stores, and the built command once.
#include "admin/AdminCommands.h"
#include "admin/DemoData.h"
#include "admin/PersonnelImport.h"
#include "app/TfrmMain.h"
#include "records/TdmMain.h"
#include "data/EmbeddedStore.h"
#include "fixture/AdminRun.h"
#include "fixture/KelvraFixture.h"
#include "fixture/TestStore.h"

#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {


// Reads one value from a catalogue file of a store.
QVariant scalar(const QString &file, const QString &statement)
{
    // Opens a private SQLite connection to one store file, reads the first column of the first
    // row, and drops the connection again. An open failure ends the whole test run through qFatal.
    QVariant value;
    {
        // A fixed connection name can be reused on every call because the connection is removed
        // before the function returns.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("admin-check"));
        db.setDatabaseName(file);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(file));
        // The store's text collation is registered on this raw connection so that statements
        // comparing text the store's way can run here too.
        EmbeddedStore::registerTextCollation(db);
        value = TestStore::firstRow(db, statement).value(0);
    }
    // Runs only after the inner scope has destroyed db, since Qt warns and keeps the connection
    // while a handle to it is still alive.
    QSqlDatabase::removeDatabase(QStringLiteral("admin-check"));
    return value;
}

// Writes bytes to a file in the temporary directory and returns its path. The QFile closes when it
// leaves scope, so the bytes are on disk before the caller hands the path to a command.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

// The first bytes of a 64-bit Windows program: enough for its kind, not for its version.
QByteArray windowsBuild()
{
    // Zero-filled; only the marks set below differ, and writeFile stores the whole buffer.
    QByteArray h(0x200, '\0');
    h.replace(0, 2, "MZ");
    h[0x3C] = char(0x80);
    h.replace(0x80, 6, QByteArray("PE\0\0\x64\x86", 6));
    h[0x98] = char(0x0b);
    h[0x99] = char(0x02);
    return h;
}

} // namespace

// Most slots run the admin commands in-process through admin() against a store in a QTemporaryDir,
// then read what was written through scalar(). concurrentCommandsWait and
// builtCommandAnswersVersionAndHelp start the built executable with QProcess instead. Each _data
// slot feeds rows that QFETCH reads in the test slot of the same name.
class TestAdmin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void badInput_data();
    void badInput();
    void initCreatesStoreOnce();
    void demoFillsAnEmptyStoreOnly();
    void demoPageIsAJpeg();
    void programStartsOnTheDemoStore();
    void personnelParsing_data();
    void personnelParsing();
    void importReportsMalformedLineAndImportsTheRest();
    void importUpdatesAndKeepsCounts();
    void categories();
    void publishReplacesTheRow();
    void publishRefuses_data();
    void publishRefuses();
    void importEncodings_data();
    void importEncodings();
    void damagedFileLeavesStoredNames();
    void concurrentCommandsWait_data();
    void concurrentCommandsWait();
    void builtCommandAnswersVersionAndHelp();
};

void TestAdmin::badInput_data()
{
    // Each row gives the command line, the expected exit code and a piece of the expected error
    // text. Malformed command lines expect 2; a file or settings file that cannot be read expects
    // 1.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("no command") << QStringList{} << 2 << "Не указана команда";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "Неизвестная команда";
    QTest::newRow("unknown option") << QStringList{"init", "--colour"} << 2 << "Неизвестный параметр";
    QTest::newRow("option without value") << QStringList{"init", "--store"} << 2 << "нужно значение";
    QTest::newRow("init with extra") << QStringList{"init", "x"} << 2 << "лишние аргументы";
    QTest::newRow("import without file") << QStringList{"import-personnel"} << 2 << "один файл";
    QTest::newRow("import missing file") << QStringList{"import-personnel", "/nonexistent/p.csv"} << 1 << "Не удалось открыть";
    QTest::newRow("category without verb") << QStringList{"category"} << 2 << "category list";
    QTest::newRow("category add too few") << QStringList{"category", "add", "Kelvra"} << 2 << "Неверная команда category";
    QTest::newRow("category rename not a number") << QStringList{"category", "rename", "x", "Y"} << 2 << "не является числом";
    QTest::newRow("category empty name") << QStringList{"category", "add", "Kelvra", " "} << 2 << "не может быть пустым";
    QTest::newRow("publish without file") << QStringList{"publish"} << 2 << "один файл";
    QTest::newRow("publish missing file") << QStringList{"publish", "/nonexistent/Kelvra"} << 1 << "Не удалось открыть";
    // --version is accepted only together with publish.
    QTest::newRow("version with another command") << QStringList{"init", "--version", "1.0"} << 2 << "только к команде publish";
    QTest::newRow("bad settings file") << QStringList{"init", "--config", "/nonexistent/Kelvra.ini"} << 1 << "не удаётся прочитать";
}

void TestAdmin::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // A temporary store is added only when the row names neither a store nor a settings file. The
    // "option without value" row already has --store, so it stays the last argument with no value,
    // which is what that row needs.
    if (!args.contains(QLatin1String("--store")) && !args.contains(QLatin1String("--config")))
        args << QStringLiteral("--store") << dir.path();
    const AdminRun r = admin(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

void TestAdmin::initCreatesStoreOnce()
{
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("store"));
    AdminRun r = admin({QStringLiteral("init"), QStringLiteral("--store"), store});
    QCOMPARE(r.code, 0);
    // The first run must report creating the store and leave the main store file on disk.
    QVERIFY(r.out.contains(QStringLiteral("создано")));
    QVERIFY(QFileInfo::exists(EmbeddedStore::kelvraFile(store)));
    // A second init on the same folder still exits 0, only reporting that the store already
    // exists.
    r = admin({QStringLiteral("init"), QStringLiteral("--store"), store});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QStringLiteral("уже есть")));
}

void TestAdmin::demoFillsAnEmptyStoreOnly()
{
    QTemporaryDir dir;
    AdminRun r = admin({QStringLiteral("demo"), QStringLiteral("--store"), dir.path()});
    QCOMPARE(r.code, 0);
    const QString kelvra = EmbeddedStore::kelvraFile(dir.path());
    const int documents = scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main")).toInt();
    // Document counts are checked as ranges, not exact numbers.
    QVERIFY(documents >= 50 && documents <= 70);
    // One to five pages each, and the counter agrees with them.
    QCOMPARE(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main m WHERE Page_Number NOT BETWEEN 1 AND 5 OR "
                                           "Page_Number <> (SELECT count(*) FROM Kelvra_Prikaz_Scans s WHERE s.id_doc = m.id)")).toInt(), 0);
    // Within the list's two-year window, and some for the searches' group.
    QCOMPARE(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main WHERE DT < datetime('now', '-719 days')")).toInt(), 0);
    // At least one document must belong to a type whose category is in group 2.
    QVERIFY(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main WHERE id_type IN "
                                          "(SELECT t.id FROM Kelvra_Prikaz_Types t JOIN Kelvra_Prikaz_Categories c ON c.IdCategory = t.idCategory "
                                          "WHERE c.IdGroup = 2)")).toInt() > 0);
    // The personnel file gets at least 30 people.
    QVERIFY(scalar(EmbeddedStore::quorinFile(dir.path()), QStringLiteral("SELECT count(*) FROM Kelvra_FIO_DATA")).toInt() >= 30);
    // Exactly three list types, with 80 to 120 list records below.
    QCOMPARE(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types")).toInt(), 3);
    const int records = scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main")).toInt();
    QVERIFY(records >= 80 && records <= 120);
    // Mixed status and debt, so that every colour shows.
    QVERIFY(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main WHERE Status = 1")).toInt() > 0);
    QVERIFY(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main WHERE Deb = 1")).toInt() > 0);
    QVERIFY(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main WHERE Deb > 1")).toInt() > 0);
    QVERIFY(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main WHERE Status = 0 AND Deb = 0")).toInt() > 0);

    // A second run refuses and writes nothing.
    r = admin({QStringLiteral("demo"), QStringLiteral("--store"), dir.path()});
    // The refusal exits with 1, and the document count read before must be unchanged.
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QStringLiteral("уже есть")));
    QCOMPARE(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main")).toInt(), documents);
}

void TestAdmin::demoPageIsAJpeg()
{
    // Renders one demo page in memory; no store is involved.
    const QByteArray bytes = demoPageJpeg(QStringLiteral("О проведении инструктажа"), QStringLiteral("7"), QDate(2026, 1, 5), 1, 2);
    // The JPEG start-of-image marker must be first, and the bytes must decode to a 620×877 image.
    QVERIFY(bytes.startsWith("\xFF\xD8"));
    QImage image;
    QVERIFY(image.loadFromData(bytes, "JPG"));
    QCOMPARE(image.size(), QSize(620, 877));
}

void TestAdmin::programStartsOnTheDemoStore()
{
    // The fixture is built without starting the program, so the demo data is written to its store
    // folder before the first start.
    KelvraFixture f(KelvraFixture::Start::No);
    QCOMPARE(admin({QStringLiteral("demo"), QStringLiteral("--store"), f.settings.storeFolder}).code, 0);
    QVERIFY(f.start());
    // A clean start shows no dialog.
    QVERIFY(f.dialogs.texts().isEmpty());
    // The newest document is focused with its first page on view.
    TdmMain &dm = f.dm();
    QVERIFY(dm.qryADOMain->recordCount() > 40);
    // The current row of the main query must be the highest document id among group 1 categories.
    QCOMPARE(dm.qryADOMain->field(QStringLiteral("id")).toInt(),
             f.sqlValue(QStringLiteral("SELECT max(m.id) FROM Kelvra_Prikaz_Main m JOIN Kelvra_Prikaz_Types t ON t.id = m.id_type "
                                       "JOIN Kelvra_Prikaz_Categories c ON c.IdCategory = t.idCategory WHERE c.IdGroup = 1")).toInt());
    QVERIFY(dm.qryADOScan->recordCount() >= 1);
    // The page label shows 1, meaning the first page of that document.
    QCOMPARE(named<QLabel>(f.main(), "cxlblDocPageNo")->text(), QStringLiteral("1"));
    QCOMPARE(dm.tblPolyTypes->recordCount(), 3);
    // The list types table shows the three demo types, and the month table has 13 rows.
    QCOMPARE(dm.tblPolyMonth->recordCount(), 13);
}

void TestAdmin::personnelParsing_data()
{
    // Columns: raw file bytes, the number of accepted rows, the 1-based numbers of rejected lines,
    // the name on the first accepted row, and the encoding the parser reports.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("rejectedLines");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("encoding");

    QTest::newRow("utf-8 with header") << QByteArray("Таб;ФИО;Подразделение\n1001;Иванов И. И.;Цех 1\n") << 1 << QList<int>{}
                                       << "Иванов И. И." << "UTF-8";
    QTest::newRow("utf-8 bom, commas, quotes")
        << QByteArray("\xEF\xBB\xBF" "1001,\"Петров, Пётр\",Склад\r\n1002,Сидоров,\"Цех \"\"Север\"\"\"\r\n") << 2 << QList<int>{}
        << "Петров, Пётр" << "UTF-8";
    QTest::newRow("windows-1251") << QByteArray("1001;\xC8\xE2\xE0\xED\xEE\xE2;\xD1\xEA\xEB\xE0\xE4\n") << 1 << QList<int>{}
                                  << "Иванов" << "Windows-1251";
    QTest::newRow("malformed lines") << QByteArray("1001;Иванов;Цех\nabc;Петров;Цех\n1003;Сидоров\n1004;;Цех\n1001;Дубль;Цех\n1005;\"Открыта;Цех\n\n1006;Орлов;Цех\n")
                                     << 2 << QList<int>{2, 3, 4, 5, 6} << "Иванов" << "UTF-8";
    QTest::newRow("tabs") << QByteArray("7\tКоротков\tЛаборатория\n") << 1 << QList<int>{} << "Коротков" << "UTF-8";
    // Only a number field without any digit makes a header; a mistyped number is reported.
    QTest::newRow("mistyped number on the first line") << QByteArray("1OO1;Иванов;Цех\n1002;Петров;Цех\n") << 1 << QList<int>{1}
                                                       << "Петров" << "UTF-8";
    QTest::newRow("header without digits") << QByteArray("Таб. №;ФИО;Отдел\n1002;Петров;Цех\n") << 1 << QList<int>{} << "Петров" << "UTF-8";
    // The length is given explicitly so the bytes after the embedded NUL are kept in the array.
    QTest::newRow("NUL in a field") << QByteArray("1001;Ива\0нов;Цех\n1002;Петров;Цех\n", 51) << 1 << QList<int>{1} << "Петров" << "UTF-8";
    QTest::newRow("terminal escape in a field") << QByteArray("1001;\x1b[2JИванов;Цех\n1002;Петров;Цех\n") << 1 << QList<int>{1}
                                                << "Петров" << "UTF-8";
    QTest::newRow("tab inside a quoted field") << QByteArray("1001;\"Ива\tнов\";Цех\n1002;Петров;Цех\n") << 1 << QList<int>{1}
                                               << "Петров" << "UTF-8";
    // A bare CR ends a line just as LF does.
    QTest::newRow("lone CR line ends") << QByteArray("1001;Иванов;Цех\r1002;Петров;Цех\r") << 2 << QList<int>{} << "Иванов" << "UTF-8";
    QTest::newRow("overlong line") << (QByteArray("1001;") + QByteArray(70000, 'x') + ";Цех\n1002;Петров;Цех\n") << 1 << QList<int>{1}
                                   << "Петров" << "UTF-8";
    QTest::newRow("long rejected line") << (QByteArray("1;A;B\nabc;") + QByteArray(300, 'y') + ";z\n1002;Петров;Цех\n")
                                        << 2 << QList<int>{2} << "A" << "UTF-8";
}

void TestAdmin::personnelParsing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, rows);
    QFETCH(QList<int>, rejectedLines);
    QFETCH(QString, firstName);
    QFETCH(QString, encoding);
    // Parsing alone, with no store or command involved.
    const PersonnelFile file = parsePersonnel(bytes);
    QCOMPARE(file.rows.size(), rows);
    QList<int> lines;
    for (const RejectedLine &r : file.rejected) {
        lines << r.line;
        QVERIFY(!r.reason.isEmpty());
        // Quoted short and harmless to a terminal.
        QVERIFY2(r.text.size() <= PersonnelReader::MaxQuoted, qPrintable(r.text));
        // No control character may reach the quoted text, including NUL and escape bytes from the
        // rows above.
        QVERIFY(std::none_of(r.text.cbegin(), r.text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }));
    }
    QCOMPARE(lines, rejectedLines);
    QCOMPARE(file.rows.first().fio, firstName);
    QCOMPARE(file.encoding, encoding);
}

void TestAdmin::importReportsMalformedLineAndImportsTheRest()
{
    QTemporaryDir dir;
    // The second line's number has the letter O among its digits.
    const QString csv = writeFile(dir, QStringLiteral("staff.csv"), "1001;Иванов И. И.;Цех 1\n10O2;Петров П. П.;Склад\n1003;Сидоров С. С.;Склад\n");
    const AdminRun r = admin({QStringLiteral("import-personnel"), csv, QStringLiteral("--store"), dir.filePath(QStringLiteral("s"))});
    // Exit code 1 even though the other two rows were imported, and only 1001 and 1003 are stored.
    QCOMPARE(r.code, 1);   // something was rejected
    QVERIFY2(r.err.contains(QStringLiteral("Строка 2")) && r.err.contains(QLatin1String("10O2")), qPrintable(r.err));
    QVERIFY(r.out.contains(QStringLiteral("Добавлено: 2")));
    QCOMPARE(scalar(EmbeddedStore::quorinFile(dir.filePath(QStringLiteral("s"))),
                    QStringLiteral("SELECT group_concat(TAB) FROM (SELECT TAB FROM Kelvra_FIO_DATA ORDER BY TAB)")).toString(),
             QStringLiteral("1001,1003"));
}

void TestAdmin::importUpdatesAndKeepsCounts()
{
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("s"));
    admin({QStringLiteral("import-personnel"), writeFile(dir, QStringLiteral("a.csv"), "1;А;X\n2;Б;Y\n"), QStringLiteral("--store"), store});
    // Against the first file: row 1 is identical, row 2 changes department from Y to Z, and row 3
    // is new. That gives added 1, updated 1 and unchanged 1.
    const AdminRun r = admin({QStringLiteral("import-personnel"), writeFile(dir, QStringLiteral("b.csv"), "1;А;X\n2;Б;Z\n3;В;Z\n"),
                         QStringLiteral("--store"), store});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("Добавлено: 1, обновлено: 1, без изменений: 1")), qPrintable(r.out));
    QCOMPARE(scalar(EmbeddedStore::quorinFile(store), QStringLiteral("SELECT DEPARTMENT FROM Kelvra_FIO_DATA WHERE TAB = 2")).toString(),
             QStringLiteral("Z"));
    // Nothing usable: nothing written, failure.
    const AdminRun empty = admin({QStringLiteral("import-personnel"), writeFile(dir, QStringLiteral("c.csv"), "x;y\n"), QStringLiteral("--store"), store});
    QCOMPARE(empty.code, 1);
    QVERIFY(empty.err.contains(QStringLiteral("ничего не загружено")));
}

void TestAdmin::categories()
{
    QTemporaryDir dir;
    const QStringList store = {QStringLiteral("--store"), dir.path()};
    // A category is added under a group given by its name; a group name that does not exist is
    // refused with exit 1.
    AdminRun r = admin(QStringList{QStringLiteral("category"), QStringLiteral("add"), QStringLiteral("Kelvra"), QStringLiteral("Электробезопасность")} + store);
    QCOMPARE(r.code, 0);
    r = admin(QStringList{QStringLiteral("category"), QStringLiteral("add"), QStringLiteral("Нет такой"), QStringLiteral("X")} + store);
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QStringLiteral("не найдена")));
    r = admin(QStringList{QStringLiteral("category"), QStringLiteral("list")} + store);
    // The listing prints id, group and name separated by tabs; the new category must appear with
    // id 5.
    QVERIFY2(r.out.contains(QStringLiteral("5\tKelvra\tЭлектробезопасность")), qPrintable(r.out));
    // Renaming takes the numeric id, and the new name is read back from the categories table.
    r = admin(QStringList{QStringLiteral("category"), QStringLiteral("rename"), QStringLiteral("5"), QStringLiteral("Электробезопасность и ЭУ")} + store);
    QCOMPARE(r.code, 0);
    QCOMPARE(scalar(EmbeddedStore::kelvraFile(dir.path()), QStringLiteral("SELECT CategoryName FROM Kelvra_Prikaz_Categories WHERE IdCategory = 5")).toString(),
             QStringLiteral("Электробезопасность и ЭУ"));
    // Renaming an id that does not exist exits 1.
    r = admin(QStringList{QStringLiteral("category"), QStringLiteral("rename"), QStringLiteral("99"), QStringLiteral("X")} + store);
    QCOMPARE(r.code, 1);
}

void TestAdmin::publishReplacesTheRow()
{
    QTemporaryDir dir;
    const QStringList store = {QStringLiteral("--store"), dir.path()};
    // The built program carries its version; a Windows build, unreadable here, needs one given.
    AdminRun r = admin(QStringList{QStringLiteral("publish"), QStringLiteral(KELVRA_EXE_PATH)} + store);
    QCOMPARE(r.code, 0);
    const QString production = EmbeddedStore::productionFile(dir.path());
    QCOMPARE(scalar(production, QStringLiteral("SELECT Prog_Name || ' ' || Prog_ver FROM Prog_Update")).toString(), QStringLiteral("Kelvra 1.0.0.35"));
    const QString windows = writeFile(dir, QStringLiteral("Kelvra.exe"), windowsBuild());
    // This header carries no version the command can read, so publish refuses and names --version
    // in its message.
    r = admin(QStringList{QStringLiteral("publish"), windows} + store);
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QLatin1String("--version")));
    r = admin(QStringList{QStringLiteral("publish"), windows, QStringLiteral("--version"), QStringLiteral("1.0.0.36")} + store);
    QCOMPARE(r.code, 0);
    // Publishing again replaces the row instead of adding one; the stored executable's length
    // equals the header's size.
    QCOMPARE(scalar(production, QStringLiteral("SELECT count(*) FROM Prog_Update")).toInt(), 1);
    QCOMPARE(scalar(production, QStringLiteral("SELECT Prog_ver || ':' || length(Prog_Exe) FROM Prog_Update WHERE Prog_Name = 'Kelvra'")).toString(),
             QStringLiteral("1.0.0.36:%1").arg(windowsBuild().size()));
}

void TestAdmin::publishRefuses_data()
{
    // "program" means the built executable and "test" means this test binary itself; any other
    // value is written as the content of a plain file.
    QTest::addColumn<QString>("file");       // "program", "test" (an executable without a version) or text
    QTest::addColumn<QString>("version");    // --version, if any
    QTest::addColumn<QString>("message");

    QTest::newRow("text file") << "release notes" << "" << "не является программой";
    QTest::newRow("text file with a version") << "release notes" << "1.0.0.36" << "не является программой";
    QTest::newRow("version the build does not carry") << "program" << "9.9.9.9" << "несёт версию 1.0.0.35";
    QTest::newRow("executable without a version") << "test" << "1.0.0.36" << "нет сведений о версии";
}

void TestAdmin::publishRefuses()
{
    QFETCH(QString, file);
    QFETCH(QString, version);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QString path = file == QLatin1String("program") ? QStringLiteral(KELVRA_EXE_PATH)
                 : file == QLatin1String("test")    ? QCoreApplication::applicationFilePath()
                                                    : writeFile(dir, QStringLiteral("Kelvra"), file.toUtf8());
    QStringList args{QStringLiteral("publish"), path, QStringLiteral("--name"), QStringLiteral("Kelvra"),
                     QStringLiteral("--store"), dir.filePath(QStringLiteral("s"))};
    if (!version.isEmpty())
        args << QStringLiteral("--version") << version;
    const AdminRun r = admin(args);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // A refusal must leave the update table empty, or not create the production file at all.
    QVERIFY(!QFileInfo::exists(EmbeddedStore::productionFile(dir.filePath(QStringLiteral("s"))))
            || scalar(EmbeddedStore::productionFile(dir.filePath(QStringLiteral("s"))), QStringLiteral("SELECT count(*) FROM Prog_Update")).toInt() == 0);
}

void TestAdmin::importEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Each row gives the bytes, the encoding passed with --encoding (if any), the exit code, a
    // piece of the output or error text, and the name stored for 1001 (empty when nothing is
    // stored).
    QTest::addColumn<QString>("encoding");   // --encoding, if any
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");       // a piece of what the command says
    QTest::addColumn<QString>("stored");     // the name stored for 1001; empty: nothing stored

    const QByteArray koi8("1001;\xe9\xd7\xc1\xce\xcf\xd7 \xe9\xd7\xc1\xce \xe9\xd7\xc1\xce\xcf\xd7\xc9\xde;"
                          "\xed\xc5\xc8\xc1\xce\xc9\xde\xc5\xd3\xcb\xc9\xca \xc3\xc5\xc8\n"
                          "1002;\xf0\xc5\xd4\xd2\xcf\xd7\xc1 \xe1\xce\xce\xc1 \xf3\xc5\xd2\xc7\xc5\xc5\xd7\xce\xc1;"
                          "\xe2\xd5\xc8\xc7\xc1\xcc\xd4\xc5\xd2\xc9\xd1\n");
    const QByteArray dos("1001;\x88\xa2\xa0\xad\xae\xa2 \x88\xa2\xa0\xad \x88\xa2\xa0\xad\xae\xa2\xa8\xe7;"
                         "\x8c\xa5\xe5\xa0\xad\xa8\xe7\xa5\xe1\xaa\xa8\xa9 \xe6\xa5\xe5\n");
    const QByteArray cp1251("1001;\xc8\xe2\xe0\xed\xee\xe2 \xc8\xe2\xe0\xed \xc8\xe2\xe0\xed\xee\xe2\xe8\xf7;\xd1\xea\xeb\xe0\xe4\n");
    const QString ivanov = QStringLiteral("Иванов Иван Иванович");

    QTest::newRow("utf-8") << QByteArray("1001;Иванов Иван Иванович;Цех\n") << "" << 0 << "UTF-8" << ivanov;
    QTest::newRow("windows-1251") << cp1251 << "" << 0 << "Windows-1251" << ivanov;
    // Undeclared KOI8-R and DOS 866 files are refused with a hint to use --encoding; naming the
    // encoding lets the same bytes through.
    QTest::newRow("koi8-r refused") << koi8 << "" << 1 << "--encoding" << "";
    QTest::newRow("dos 866 refused") << dos << "" << 1 << "--encoding" << "";
    // Starts with the UTF-16 little-endian byte order mark, and the refusal names UTF-16.
    QTest::newRow("utf-16 refused") << QByteArray("\xff\xfe" "1\0" "0\0", 6) << "" << 1 << "UTF-16" << "";
    QTest::newRow("koi8-r named") << koi8 << "KOI8-R" << 0 << "KOI8-R" << ivanov;
    QTest::newRow("dos 866 named") << dos << "IBM866" << 0 << "IBM866" << ivanov;
    // An encoding name the command does not know is refused before anything is stored.
    QTest::newRow("unknown encoding") << koi8 << "martian" << 1 << "Неизвестная кодировка" << "";
    // Names read as Windows-1251 have as many vowels as Russian, but their small and capital letters swapped.
    const QByteArray koi8Names("1001;\xeb\xd5\xda\xce\xc5\xc3\xcf\xd7\xc1 \xe5\xcc\xc5\xce\xc1 \xee\xc9\xcb\xcf\xcc\xc1\xc5\xd7\xce\xc1;"
                               "\xfc\xce\xc5\xd2\xc7\xcf\xc3\xc5\xc8\n"
                               "1002;\xec\xc5\xc2\xc5\xc4\xc5\xd7 \xf3\xc5\xd2\xc7\xc5\xca \xee\xc9\xcb\xcf\xcc\xc1\xc5\xd7\xc9\xde;"
                               "\xfc\xce\xc5\xd2\xc7\xcf\xc3\xc5\xc8\n");
    QTest::newRow("koi8-r names refused") << koi8Names << "" << 1 << "похоже на KOI8-R" << "";
    QTest::newRow("koi8-r names named") << koi8Names << "KOI8-R" << 0 << "KOI8-R" << "Кузнецова Елена Николаевна";
    // Too few letters to tell: refused, not guessed.
    const QByteArray shortKoi8("1001;\xeb\xc9\xcd \xe5.;\xe3\xc5\xc8 2\n");
    QTest::newRow("a few koi8-r letters refused") << shortKoi8 << "" << 1 << "уверенно не определить" << "";
    QTest::newRow("a few letters, encoding named") << shortKoi8 << "KOI8-R" << 0 << "KOI8-R" << "Ким Е.";
    QTest::newRow("windows-1251 in capitals") << QByteArray("1001;\xc8\xc2\xc0\xcd\xce\xc2 \xc8.\xc8.;\xd6\xc5\xd5 1\n") << "" << 0
                                              << "Windows-1251" << "ИВАНОВ И.И.";
    QTest::newRow("dos 866 named in the refusal") << dos << "" << 1 << "--encoding IBM866" << "";
    // UTF-8 with one damaged byte is no Windows-1251: refused at the byte, not read as other letters.
    const QByteArray damaged("1001;Иванов Иван Иванович;Цех\n1002;Петров;Ц\xffех\n");
    // Byte positions count from 1 within the line. In "1002;Петров;Ц", the prefix "1002;" is 5
    // bytes, Петров is 12, the semicolon is 1 and Ц is 2, so the bad 0xff is byte 21.
    QTest::newRow("utf-8 with a bad byte refused") << damaged << "" << 1 << "в строке 2 байт 21 (0xff)" << "";
    // Here the file ends in the middle of a UTF-8 sequence: 5 + 38 + 1 + 6 = 50 bytes come before
    // it, so the stray lead byte is byte 51.
    QTest::newRow("bad byte at the end") << QByteArray("1001;Иванов Иван Иванович;Цех\xd0") << "" << 1 << "в строке 1 байт 51 (0xd0)" << "";
    QTest::newRow("windows-1251 guess is said") << cp1251 << "" << 0 << "прочитан как Windows-1251, определено" << ivanov;
    // "СЁ" in Windows-1251 happens to be a whole UTF-8 sequence: one among many bytes that are none.
    QTest::newRow("windows-1251 with a chance UTF-8 sequence")
        << QByteArray("1001;\xd1\xa8\xcc\xc8\xcd \xc8\xe2\xe0\xed \xc8\xe2\xe0\xed\xee\xe2\xe8\xf7;\xd1\xea\xeb\xe0\xe4\n") << "" << 0
        << "Windows-1251" << "СЁМИН Иван Иванович";
    // Digits of any script are digits: the first line is no header.
    QTest::newRow("full-width number") << QByteArray("１００１;Иванов Иван Иванович;Цех\n") << "" << 0 << "Добавлено: 1," << ivanov;
    // Full-width and Arabic-Indic digits count as digits, so the first line is imported and not
    // taken as a header.
    QTest::newRow("arabic-indic number") << QByteArray("١٠٠١;Иванов Иван Иванович;Цех\n") << "" << 0 << "Добавлено: 1," << ivanov;
    QTest::newRow("circled number reported, not a header")
        << QByteArray("①;Петров;Цех\n1001;Иванов Иван Иванович;Цех\n") << "" << 1 << "Строка 1 пропущена" << ivanov;
    // The header line is said to be skipped as column names, quoted in full.
    QTest::newRow("header named") << QByteArray("Таб. №;ФИО;Отдел\n1001;Иванов Иван Иванович;Цех\n") << "" << 0
                                  << "названия столбцов, пропущена: Таб. №;ФИО;Отдел" << ivanov;
}

void TestAdmin::importEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, encoding);
    QFETCH(int, code);
    QFETCH(QString, said);
    QFETCH(QString, stored);
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("s"));
    QStringList args{QStringLiteral("import-personnel"), writeFile(dir, QStringLiteral("staff.csv"), bytes), QStringLiteral("--store"), store};
    if (!encoding.isEmpty())
        args << QStringLiteral("--encoding") << encoding;
    const AdminRun r = admin(args);
    QCOMPARE(r.code, code);
    QVERIFY2((r.out + r.err).contains(said), qPrintable(r.out + r.err));
    const QString quorin = EmbeddedStore::quorinFile(store);
    // When the personnel file was never created, the name is an empty QVariant, whose string
    // matches an empty expected value.
    const QVariant name = QFileInfo::exists(quorin) ? scalar(quorin, QStringLiteral("SELECT FIO FROM Kelvra_FIO_DATA WHERE TAB = 1001")) : QVariant();
    QCOMPARE(name.toString(), stored);
}

void TestAdmin::damagedFileLeavesStoredNames()
{
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("s"));
    QByteArray good;
    // 200 rows, each storing the name "Сотрудник N" for tab number N.
    for (int tab = 1; tab <= 200; ++tab)
        good += QByteArray::number(tab) + ";Сотрудник " + QByteArray::number(tab) + ";Цех\n";
    QCOMPARE(admin({QStringLiteral("import-personnel"), writeFile(dir, QStringLiteral("a.csv"), good), QStringLiteral("--store"), store}).code, 0);
    QByteArray damaged = good;
    damaged.replace("Сотрудник 150", "Сотрудник \x8a" "150");
    const AdminRun r = admin({QStringLiteral("import-personnel"), writeFile(dir, QStringLiteral("b.csv"), damaged),
                              QStringLiteral("--store"), store});
    QCOMPARE(r.code, 1);
    // The whole second import is refused at that byte; no update is reported, and all 200 stored
    // names stay as the first import wrote them.
    QVERIFY2(r.err.contains(QStringLiteral("в строке 150 байт")) && !r.out.contains(QStringLiteral("обновлено")), qPrintable(r.out + r.err));
    QCOMPARE(scalar(EmbeddedStore::quorinFile(store),
                    QStringLiteral("SELECT COUNT(*) FROM Kelvra_FIO_DATA WHERE FIO = 'Сотрудник ' || TAB")).toInt(), 200);
}

void TestAdmin::concurrentCommandsWait_data()
{
    // Each row names the command that three processes run at once.
    QTest::addColumn<QString>("command");
    QTest::newRow("import-personnel") << "import-personnel";
    QTest::newRow("category add") << "category";
}

void TestAdmin::concurrentCommandsWait()
{
    QFETCH(QString, command);
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("s"));
    // The store is created before the concurrent runs, so they find it already there.
    QCOMPARE(admin({QStringLiteral("init"), QStringLiteral("--store"), store}).code, 0);
    // Several administrators' commands started together each wait for the others' write lock.
    constexpr int Runs = 3;
    constexpr int PerFile = 400;
    // QProcess is a QObject and cannot be copied or moved, so the vector holds owning pointers.
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 0; i < Runs; ++i) {
        QStringList args;
        if (command == QLatin1String("import-personnel")) {
            QByteArray csv;
            for (int n = 1; n <= PerFile; ++n)
                csv += QByteArray::number(i * PerFile + n) + ";Сотрудник " + QByteArray::number(n) + ";Цех " + QByteArray::number(i) + "\n";
            args = {command, writeFile(dir, QStringLiteral("staff%1.csv").arg(i), csv)};
        } else {
            args = {command, QStringLiteral("add"), QStringLiteral("Kelvra"), QStringLiteral("Категория %1").arg(i)};
        }
        runs.push_back(std::make_unique<QProcess>());
        runs.back()->start(QStringLiteral(KELVRA_ADMIN_PATH), args + QStringList{QStringLiteral("--store"), store});
    }
    for (auto &p : runs) {
        // Each process must finish within 60 seconds and exit 0; its stderr is shown when it does
        // not.
        QVERIFY(p->waitForFinished(60000));
        QVERIFY2(p->exitCode() == 0, p->readAllStandardError().constData());
    }
    if (command == QLatin1String("import-personnel")) {
        QCOMPARE(scalar(EmbeddedStore::quorinFile(store), QStringLiteral("SELECT count(*) FROM Kelvra_FIO_DATA")).toInt(), Runs * PerFile);
    } else {
        // Three distinct category names, one per run, must all be stored.
        QCOMPARE(scalar(EmbeddedStore::kelvraFile(store), QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Categories "
                                                                         "WHERE CategoryName LIKE 'Категория %'")).toInt(), Runs);
    }
}

void TestAdmin::builtCommandAnswersVersionAndHelp()
{
    QProcess p;
    // Runs the built executable rather than the in-process commands.
    p.start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("--version")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("kelvra-admin 1.0.0.35"));
    // An unknown command exits with 2 here too, as in badInput.
    p.start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("frobnicate")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
}

QTEST_MAIN(TestAdmin)
#include "test_admin.moc"

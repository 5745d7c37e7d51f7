// kelvra-admin: its commands in-process on temporary stores, and the built command once.
#include "admin/AdminCommands.h"
#include "admin/DemoData.h"
#include "admin/PersonnelImport.h"
#include "app/modMain.h"
#include "data/DataModuleMain.h"
#include "data/EmbeddedStore.h"
#include "fixture/KelvraFixture.h"
#include "fixture/TestStore.h"

#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct Run {
    int code;
    QString out;
    QString err;
};

Run admin(const QStringList &args)
{
    QString out;
    QString err;
    QTextStream o(&out);
    QTextStream e(&err);
    const int code = runAdmin(args, o, e);
    o.flush();
    e.flush();
    return {code, out, err};
}

// Reads one value from a catalogue file of a store.
QVariant scalar(const QString &file, const QString &statement)
{
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("admin-check"));
        db.setDatabaseName(file);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(file));
        EmbeddedStore::registerTextCollation(db);
        value = TestStore::firstRow(db, statement).value(0);
    }
    QSqlDatabase::removeDatabase(QStringLiteral("admin-check"));
    return value;
}

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

} // namespace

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
    void builtCommandAnswersVersionAndHelp();
};

void TestAdmin::badInput_data()
{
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
    QTest::newRow("version with another command") << QStringList{"init", "--version", "1.0"} << 2 << "только к команде publish";
    QTest::newRow("bad settings file") << QStringList{"init", "--config", "/nonexistent/Kelvra.ini"} << 1 << "Не удаётся прочитать";
}

void TestAdmin::badInput()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    QTemporaryDir dir;
    if (!args.contains(QLatin1String("--store")) && !args.contains(QLatin1String("--config")))
        args << QStringLiteral("--store") << dir.path();
    const Run r = admin(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
}

void TestAdmin::initCreatesStoreOnce()
{
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("store"));
    Run r = admin({QStringLiteral("init"), QStringLiteral("--store"), store});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QStringLiteral("создано")));
    QVERIFY(QFileInfo::exists(EmbeddedStore::kelvraFile(store)));
    r = admin({QStringLiteral("init"), QStringLiteral("--store"), store});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.contains(QStringLiteral("уже есть")));
}

void TestAdmin::demoFillsAnEmptyStoreOnly()
{
    QTemporaryDir dir;
    Run r = admin({QStringLiteral("demo"), QStringLiteral("--store"), dir.path()});
    QCOMPARE(r.code, 0);
    const QString kelvra = EmbeddedStore::kelvraFile(dir.path());
    const int documents = scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main")).toInt();
    QVERIFY(documents >= 50 && documents <= 70);
    // One to five pages each, and the counter agrees with them.
    QCOMPARE(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main m WHERE Page_Number NOT BETWEEN 1 AND 5 OR "
                                           "Page_Number <> (SELECT count(*) FROM Kelvra_Prikaz_Scans s WHERE s.id_doc = m.id)")).toInt(), 0);
    // Within the list's two-year window, and some for the searches' group.
    QCOMPARE(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main WHERE DT < datetime('now', '-719 days')")).toInt(), 0);
    QVERIFY(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main WHERE id_type IN "
                                          "(SELECT t.id FROM Kelvra_Prikaz_Types t JOIN Kelvra_Prikaz_Categories c ON c.IdCategory = t.idCategory "
                                          "WHERE c.IdGroup = 2)")).toInt() > 0);
    QVERIFY(scalar(EmbeddedStore::quorinFile(dir.path()), QStringLiteral("SELECT count(*) FROM Kelvra_FIO_DATA")).toInt() >= 30);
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
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QStringLiteral("уже есть")));
    QCOMPARE(scalar(kelvra, QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main")).toInt(), documents);
}

void TestAdmin::demoPageIsAJpeg()
{
    const QByteArray bytes = demoPageJpeg(QStringLiteral("О проведении инструктажа"), QStringLiteral("7"), QDate(2026, 1, 5), 1, 2);
    QVERIFY(bytes.startsWith("\xFF\xD8"));
    QImage image;
    QVERIFY(image.loadFromData(bytes, "JPG"));
    QCOMPARE(image.size(), QSize(620, 877));
}

void TestAdmin::programStartsOnTheDemoStore()
{
    KelvraFixture f(KelvraFixture::Start::No);
    QCOMPARE(admin({QStringLiteral("demo"), QStringLiteral("--store"), f.settings.storeFolder}).code, 0);
    QVERIFY(f.start());
    QVERIFY(f.dialogs.texts().isEmpty());
    // The newest document is focused with its first page on view.
    TdmMain &dm = f.dm();
    QVERIFY(dm.qryADOMain->recordCount() > 40);
    QCOMPARE(dm.qryADOMain->field(QStringLiteral("id")).toInt(),
             f.sqlValue(QStringLiteral("SELECT max(m.id) FROM Kelvra_Prikaz_Main m JOIN Kelvra_Prikaz_Types t ON t.id = m.id_type "
                                       "JOIN Kelvra_Prikaz_Categories c ON c.IdCategory = t.idCategory WHERE c.IdGroup = 1")).toInt());
    QVERIFY(dm.qryADOScan->recordCount() >= 1);
    QCOMPARE(f.main().cxlblDocPageNo->text(), QStringLiteral("1"));
    QCOMPARE(dm.tblPolyTypes->recordCount(), 3);
    QCOMPARE(dm.tblPolyMonth->recordCount(), 13);
}

void TestAdmin::personnelParsing_data()
{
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
}

void TestAdmin::personnelParsing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, rows);
    QFETCH(QList<int>, rejectedLines);
    QFETCH(QString, firstName);
    QFETCH(QString, encoding);
    const PersonnelFile file = parsePersonnel(bytes);
    QCOMPARE(file.rows.size(), rows);
    QList<int> lines;
    for (const RejectedLine &r : file.rejected) {
        lines << r.line;
        QVERIFY(!r.reason.isEmpty());
    }
    QCOMPARE(lines, rejectedLines);
    QCOMPARE(file.rows.first().fio, firstName);
    QCOMPARE(file.encoding, encoding);
}

void TestAdmin::importReportsMalformedLineAndImportsTheRest()
{
    QTemporaryDir dir;
    const QString csv = writeFile(dir, QStringLiteral("staff.csv"), "1001;Иванов И. И.;Цех 1\n10O2;Петров П. П.;Склад\n1003;Сидоров С. С.;Склад\n");
    const Run r = admin({QStringLiteral("import-personnel"), csv, QStringLiteral("--store"), dir.filePath(QStringLiteral("s"))});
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
    const Run r = admin({QStringLiteral("import-personnel"), writeFile(dir, QStringLiteral("b.csv"), "1;А;X\n2;Б;Z\n3;В;Z\n"),
                         QStringLiteral("--store"), store});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("Добавлено: 1, обновлено: 1, без изменений: 1")), qPrintable(r.out));
    QCOMPARE(scalar(EmbeddedStore::quorinFile(store), QStringLiteral("SELECT DEPARTMENT FROM Kelvra_FIO_DATA WHERE TAB = 2")).toString(),
             QStringLiteral("Z"));
    // Nothing usable: nothing written, failure.
    const Run empty = admin({QStringLiteral("import-personnel"), writeFile(dir, QStringLiteral("c.csv"), "x;y\n"), QStringLiteral("--store"), store});
    QCOMPARE(empty.code, 1);
    QVERIFY(empty.err.contains(QStringLiteral("ничего не загружено")));
}

void TestAdmin::categories()
{
    QTemporaryDir dir;
    const QStringList store = {QStringLiteral("--store"), dir.path()};
    Run r = admin(QStringList{QStringLiteral("category"), QStringLiteral("add"), QStringLiteral("Kelvra"), QStringLiteral("Электробезопасность")} + store);
    QCOMPARE(r.code, 0);
    r = admin(QStringList{QStringLiteral("category"), QStringLiteral("add"), QStringLiteral("Нет такой"), QStringLiteral("X")} + store);
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QStringLiteral("не найдена")));
    r = admin(QStringList{QStringLiteral("category"), QStringLiteral("list")} + store);
    QVERIFY2(r.out.contains(QStringLiteral("5\tKelvra\tЭлектробезопасность")), qPrintable(r.out));
    r = admin(QStringList{QStringLiteral("category"), QStringLiteral("rename"), QStringLiteral("5"), QStringLiteral("Электробезопасность и ЭУ")} + store);
    QCOMPARE(r.code, 0);
    QCOMPARE(scalar(EmbeddedStore::kelvraFile(dir.path()), QStringLiteral("SELECT CategoryName FROM Kelvra_Prikaz_Categories WHERE IdCategory = 5")).toString(),
             QStringLiteral("Электробезопасность и ЭУ"));
    r = admin(QStringList{QStringLiteral("category"), QStringLiteral("rename"), QStringLiteral("99"), QStringLiteral("X")} + store);
    QCOMPARE(r.code, 1);
}

void TestAdmin::publishReplacesTheRow()
{
    QTemporaryDir dir;
    const QStringList store = {QStringLiteral("--store"), dir.path()};
    // The built program carries its version; a plain file needs one given.
    Run r = admin(QStringList{QStringLiteral("publish"), QStringLiteral(KELVRA_EXE_PATH)} + store);
    QCOMPARE(r.code, 0);
    const QString production = EmbeddedStore::productionFile(dir.path());
    QCOMPARE(scalar(production, QStringLiteral("SELECT Prog_Name || ' ' || Prog_ver FROM Prog_Update")).toString(), QStringLiteral("Kelvra 1.0.0.35"));
    const QString plain = writeFile(dir, QStringLiteral("Kelvra.exe"), "MZ new build");
    r = admin(QStringList{QStringLiteral("publish"), plain} + store);
    QCOMPARE(r.code, 1);
    QVERIFY(r.err.contains(QLatin1String("--version")));
    r = admin(QStringList{QStringLiteral("publish"), plain, QStringLiteral("--version"), QStringLiteral("1.0.0.36")} + store);
    QCOMPARE(r.code, 0);
    QCOMPARE(scalar(production, QStringLiteral("SELECT count(*) FROM Prog_Update")).toInt(), 1);
    QCOMPARE(scalar(production, QStringLiteral("SELECT Prog_ver || ':' || CAST(Prog_Exe AS TEXT) FROM Prog_Update WHERE Prog_Name = 'Kelvra'")).toString(),
             QStringLiteral("1.0.0.36:MZ new build"));
}

void TestAdmin::builtCommandAnswersVersionAndHelp()
{
    QProcess p;
    p.start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("--version")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), QStringLiteral("kelvra-admin 1.0.0.35"));
    p.start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("frobnicate")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
}

QTEST_MAIN(TestAdmin)
#include "test_admin.moc"

// The store over time and at size: the schema version and its upgrade, the
// indexes the statements use, and that the faster paths return what the plain
// ones did.
#include "records/TdmMain.h"
#include "records/Schema.h"
#include "data/DbError.h"
#include "data/EmbeddedStore.h"
#include "data/SchemaVersion.h"
#include "admin/OfficeData.h"
#include "fixture/TestStore.h"
#include "update/CheckForUpdate.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

#include <ctime>

namespace {

// Runs a schema script into a new SQLite file, the way stores were made before
// the schema carried a version.
void makeStoreFile(const QString &path, const QString &scriptPath, const QStringList &extra = {})
{
    // The script is read whole and split into single statements, so a file that cannot be opened
    // stops the helper before any database connection is made.
    QFile script(scriptPath);
    QVERIFY2(script.open(QIODevice::ReadOnly), qPrintable(scriptPath));
    // The helper always uses this one connection name. It is removed again at the end, so the next
    // call can add it anew.
    const QString name = QStringLiteral("make-store");
    {
        // The handle lives only inside this block, so it is gone before removeDatabase runs. Qt
        // warns when a connection is removed while a handle to it is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        // The collation is registered on this connection before the script runs, so statements in
        // the script that name it can be executed.
        EmbeddedStore::registerTextCollation(db);
        QSqlQuery q(db);
        for (const QString &statement : EmbeddedStore::splitScript(QString::fromUtf8(script.readAll())) + extra)
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text() + QLatin1String(": ") + statement));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// What a store's schema consists of: every table, index and trigger with the
// columns of each index, independent of how the statements were written.
QStringList schemaOf(const QString &file)
{
    QStringList items;
    const QString name = QStringLiteral("schema-of");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // A file that cannot be opened yields one marker item instead of an empty list, so it
        // never compares equal to a real schema.
        if (!db.open())
            return {QStringLiteral("cannot open")};
        QSqlQuery q(db);
        // Objects named sqlite_… are SQLite's own bookkeeping and are left out. Sorting by name
        // makes the list independent of the order in which the objects were created, so an
        // upgraded store can equal a fresh one.
        q.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"));
        QStringList indexes;
        // Columns with a collation, read from the table's statement (SQLite has no pragma for it).
        static const QRegularExpression collated(QStringLiteral("(\\w+) [^,()]*\\bCOLLATE (\\w+)"));
        while (q.next()) {
            // Each object gives an item of the form "type name on table", for example "index
            // Kelvra_Prikaz_Main_Number on Kelvra_Prikaz_Main".
            items << QStringLiteral("%1 %2 on %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
            if (q.value(0).toString() == QLatin1String("index"))
                indexes << q.value(1).toString();
            if (q.value(0).toString() == QLatin1String("table")) {
                auto matches = collated.globalMatch(q.value(3).toString());
                while (matches.hasNext()) {
                    const QRegularExpressionMatch m = matches.next();
                    items << QStringLiteral("%1.%2 collate %3").arg(q.value(1).toString(), m.captured(1), m.captured(2));
                }
            }
        }
        for (const QString &index : indexes) {
            QStringList columns;
            // Column 2 of index_info is the column name, and the rows come in key order. So an
            // index on (a,b) and one on (b,a) give different items.
            q.exec(QStringLiteral("PRAGMA index_info(%1)").arg(index));
            while (q.next())
                columns << q.value(2).toString();
            items << index + QLatin1String(": ") + columns.join(QLatin1Char(','));
        }
        // The version is appended last on purpose: userVersion reads it from the last item. A file
        // that never set user_version reports 0.
        q.exec(QStringLiteral("PRAGMA user_version"));
        q.next();
        items << QStringLiteral("version %1").arg(q.value(0).toInt());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return items;
}

int userVersion(const QString &file)
{
    const QStringList items = schemaOf(file);
    // The last item has the form "version N", and the text after its first blank is N. For
    // example, "version 0" gives 0.
    return items.isEmpty() ? -1 : items.constLast().section(QLatin1Char(' '), 1).toInt();
}

QString oldScript()
{
    // The macro and the literal join at compile time into a single path, which points to the
    // schema script as it was before versions existed.
    return QStringLiteral(KELVRA_TEST_DATA "/Kelvra-version1.sql");
}

// Opens the catalogues the way the program's connections see them (:memory: with
// the files attached as dbo and Quorin), on a plain connection of the test's own.
QSqlDatabase openCatalogues(const QString &name, const QString &folder, bool update)
{
    // The caller owns the connection name and must drop every handle and remove the connection
    // when done, as the last test does.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(QStringLiteral(":memory:"));
    db.open();
    EmbeddedStore::registerTextCollation(db);
    QSqlQuery q(db);
    // The update connection sees only the production file, under the name dbo. The main connection
    // sees the Kelvra file as dbo and the Quorin file as Quorin.
    if (update) {
        q.exec(QStringLiteral("ATTACH DATABASE '%1' AS dbo").arg(EmbeddedStore::productionFile(folder)));
    } else {
        q.exec(QStringLiteral("ATTACH DATABASE '%1' AS dbo").arg(EmbeddedStore::kelvraFile(folder)));
        q.exec(QStringLiteral("ATTACH DATABASE '%1' AS Quorin").arg(EmbeddedStore::quorinFile(folder)));
    }
    return db;
}

// A value as the data layer read it before: every column fetched with its row,
// date-times built by QDateTime's own local-time conversion.
QVariant readAsBefore(const QString &field, const QVariant &raw)
{
    // Field names are matched without regard to case, so "DateIN" finds "datein".
    static const QStringList dates = {QStringLiteral("dt"), QStringLiteral("datein"), QStringLiteral("dateout")};
    static const QStringList flags = {QStringLiteral("importance"), QStringLiteral("status")};
    if (dates.contains(field.toLower())) {
        if (raw.isNull())
            return QVariant(QMetaType::fromType<QDateTime>());
        const QDateTime dt = QDateTime::fromString(raw.toString(), SqlDialect::sqliteDateTimeFormat());
        // Text that does not parse in the SQLite format is kept as the raw value rather than
        // becoming an invalid date.
        return dt.isValid() ? QVariant(dt) : raw;
    }
    if (flags.contains(field.toLower())) {
        if (raw.isNull())
            return QVariant(QMetaType::fromType<bool>());
        // Any non-zero integer reads as true. For example, 2 gives true and 0 gives false.
        return QVariant(raw.toLongLong() != 0);
    }
    return raw;
}

QString describe(const QVariant &v)
{
    if (v.typeId() == QMetaType::QDateTime) {
        const QDateTime dt = v.toDateTime();
        // The milliseconds since the epoch and the time spec are included as well, so two values
        // with the same wall-clock text but different offsets still describe differently.
        return QStringLiteral("%1 %2 timespec %3").arg(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))).arg(dt.toMSecsSinceEpoch()).arg(int(dt.timeSpec()));
    }
    if (v.typeId() == QMetaType::QByteArray)
        return QStringLiteral("%1 bytes, hash %2").arg(v.toByteArray().size()).arg(qHash(v.toByteArray()));
    // The type name and a null marker are part of the text. So the integer 1 gives "1 (int)", the
    // string "1" gives "1 (QString)", and these differ.
    return QStringLiteral("%1 (%2%3)").arg(v.toString(), QString::fromLatin1(v.metaType().name()), v.isNull() ? QStringLiteral(", null") : QString());
}

} // namespace

// QtTest runs initTestCase before any other slot. Each slot ending in _data supplies the rows for
// the slot of the same name without that suffix.
class TestStoreScale : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void dateTimesAsBefore_data();
    void dateTimesAsBefore();
    void pagePicturesReadWhenShown();
    void publishedBuildReadOnlyToInstall();
    void everyStatementReturnsWhatItDidBefore();
    void freshStoreCarriesCurrentVersion();
    void oldStoreUpgradedInPlace();
    void failedUpgradeChangesNothing();
    void newerStoreRefused();
    void adminUpgradeReports();
    void serverScriptCarriesEveryIndex_data();
    void serverScriptCarriesEveryIndex();
    void statementsUseTheirIndex_data();
    void statementsUseTheirIndex();
};

void TestStoreScale::freshStoreCarriesCurrentVersion()
{
    TestStore s;
    // Both the header field written into the new file and what the connection reports after
    // opening it must be the current version.
    QCOMPARE(userVersion(EmbeddedStore::kelvraFile(s.dir.path())), SchemaVersion::current());
    QCOMPARE(s.dm.conADOMain->schemaVersionFound(), SchemaVersion::current());
}

void TestStoreScale::oldStoreUpgradedInPlace()
{
    QTemporaryDir old;
    const QString file = EmbeddedStore::kelvraFile(old.path());
    // The seed gives one document with a one-page scan, one polyclinic row, and a second document
    // that is inserted and then deleted so that id 2 has been used once.
    makeStoreFile(file, oldScript(),
                  {QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                                  "VALUES ('17-к', 1, '2026-03-29 10:15:00.000', 1, 1)"),
                   QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (1, 1, x'FFD8FFD9')"),
                   QStringLiteral("INSERT INTO Kelvra_Poly_Main (id_type, TabNo, DateIN) VALUES (1, 1001, '2026-03-01 00:00:00.000')"),
                   // A document deleted long ago: its number is never handed out again.
                   QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                                  "VALUES ('18', 0, '2026-03-30 10:15:00.000', 0, 1)"),
                   QStringLiteral("DELETE FROM Kelvra_Prikaz_Main WHERE id = 2")});
    // The old script never sets user_version, so the file still holds 0 before the program opens
    // it.
    QCOMPARE(userVersion(file), 0);
    // The other catalogues beside it, as init made them: a store missing one is refused.
    EmbeddedStore::ensure(old.path());

    {
        ConnectionSettings settings;
        settings.storeFolder = old.path();
        TdmMain dm;
        dm.configure(settings);
        dm.conADOMain->connect();
        // The connection reports version 1 here, even though the file held 0 before connecting.
        // The admin tool's report below also speaks of an upgrade from version 1.
        QCOMPARE(dm.conADOMain->schemaVersionFound(), 1);
        // The rows are still there and the program reads them.
        dm.qryADOFindNbr->setParam(QStringLiteral("pNumber"), QStringLiteral("17-к"));
        dm.qryADOFindNbr->open();
        QCOMPARE(dm.qryADOFindNbr->recordCount(), 0);   // a Kelvra document: the search looks in 'Секретарь'
        dm.qryADOScan->setParam(QStringLiteral("pID"), 1);
        dm.qryADOScan->open();
        // The four picture bytes come back unchanged through the upgrade.
        QCOMPARE(dm.qryADOScan->field(QStringLiteral("DocScan")).toByteArray(), QByteArray("\xFF\xD8\xFF\xD9", 4));

        // Text compares as on a server made today: letter case and trailing blanks ignored.
        QSqlQuery q(dm.conADOMain->database());
        // '17-К ' differs from the stored '17-к' in letter case and a trailing blank. Each
        // statement must count exactly one row, so both no match and a duplicate fail.
        const QStringList matches = {
            QStringLiteral("SELECT count(*) FROM dbo.Kelvra_Prikaz_Main WHERE Number = '17-К '"),
            QStringLiteral("SELECT count(*) FROM dbo.Kelvra_Prikaz_Groups WHERE GroupName = 'KELVRA'"),
            QStringLiteral("SELECT count(*) FROM dbo.Kelvra_Poly_Month WHERE Month_Name = 'март'"),
        };
        for (const QString &statement : matches) {
            QVERIFY2(q.exec(statement) && q.next(), qPrintable(q.lastError().text()));
            QVERIFY2(q.value(0).toInt() == 1, qPrintable(statement));
        }
        // The key sequence went along; the page still goes with its document.
        QVERIFY(q.exec(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Main (Number) VALUES ('19')")));
        QVERIFY(q.exec(QStringLiteral("SELECT max(id) FROM dbo.Kelvra_Prikaz_Main")) && q.next());
        // Ids 1 and 2 were used and 2 was deleted, leaving 1 as the largest id present. A plain
        // rowid would hand out 2, so 3 shows that the used key sequence survived the upgrade.
        QCOMPARE(q.value(0).toInt(), 3);
        QVERIFY(q.exec(QStringLiteral("DELETE FROM dbo.Kelvra_Prikaz_Main WHERE id = 1")));
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM dbo.Kelvra_Prikaz_Scans")) && q.next());
        // The only page belonged to document 1, so a count of 0 means that deleting the document
        // removed its page as well.
        QCOMPARE(q.value(0).toInt(), 0);
        // Foreign keys are on again after the upgrade.
        QVERIFY(q.exec(QStringLiteral("PRAGMA foreign_keys")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }

    // The upgraded store has exactly the schema of a store made today.
    TestStore fresh;
    // Comparing through schemaOf covers tables, indexes, collated columns, index columns and
    // user_version, whatever the statements' wording.
    QCOMPARE(schemaOf(file), schemaOf(EmbeddedStore::kelvraFile(fresh.dir.path())));

    // Opening it again finds nothing left to do.
    ConnectionSettings settings;
    settings.storeFolder = old.path();
    TdmMain again;
    again.configure(settings);
    again.conADOMain->connect();
    // The first connection already raised the version, so this connection finds the current
    // version at once.
    QCOMPARE(again.conADOMain->schemaVersionFound(), SchemaVersion::current());
}

void TestStoreScale::failedUpgradeChangesNothing()
{
    // A store that lost a table a step indexes: the step fails after the first
    // indexes were made, and the whole upgrade is rolled back.
    QTemporaryDir old;
    const QString file = EmbeddedStore::kelvraFile(old.path());
    // Dropping the scans table before any version is recorded leaves a file that looks old but
    // that the upgrade cannot complete.
    makeStoreFile(file, oldScript(), {QStringLiteral("DROP TABLE Kelvra_Prikaz_Scans")});
    EmbeddedStore::ensure(old.path());   // the other catalogues, as init made them
    // The snapshot is taken after ensure, so any difference seen later can only come from the
    // failed connect.
    const QStringList before = schemaOf(file);

    ConnectionSettings settings;
    settings.storeFolder = old.path();
    TdmMain dm;
    dm.configure(settings);
    try {
        dm.conADOMain->connect();
        QFAIL("an upgrade that cannot complete was reported as done");
    } catch (const DbError &e) {
        // The message must say that the database could not be updated and must name the file, so
        // the user can tell which store failed.
        QVERIFY2(e.message().contains(QStringLiteral("Не удалось обновить базу данных")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QLatin1String("Kelvra.sqlite")), qPrintable(e.message()));
    }
    QVERIFY(!dm.conADOMain->isConnected());
    // An unchanged schema, user_version included, shows that the indexes made before the failing
    // step were rolled back with it.
    QCOMPARE(schemaOf(file), before);
}

void TestStoreScale::newerStoreRefused()
{
    QTemporaryDir newer;
    const QString file = EmbeddedStore::kelvraFile(newer.path());
    makeStoreFile(file, QStringLiteral(KELVRA_DB_DIR "/sqlite/Kelvra.sql"),
                  {QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion::current() + 1),
                   QStringLiteral("DROP INDEX Kelvra_Prikaz_Main_Number")});
    EmbeddedStore::ensure(newer.path());   // the other catalogues, as init made them
    const QStringList before = schemaOf(file);

    ConnectionSettings settings;
    settings.storeFolder = newer.path();
    TdmMain dm;
    dm.configure(settings);
    try {
        dm.conADOMain->connect();
        QFAIL("a store of a newer program was opened");
    } catch (const SchemaVersion::TooNewError &e) {
        // The message must say the store was made by a newer version of the program, and it must
        // carry the version number it found.
        QVERIFY2(e.message().contains(QStringLiteral("более новой версией программы")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QString::number(SchemaVersion::current() + 1)), qPrintable(e.message()));
    }
    QVERIFY(!dm.conADOMain->isConnected());
    // Even a refused store must be left exactly as it was.
    QCOMPARE(schemaOf(file), before);
}

void TestStoreScale::adminUpgradeReports()
{
    QTemporaryDir old;
    makeStoreFile(EmbeddedStore::kelvraFile(old.path()), oldScript());
    EmbeddedStore::ensure(old.path());   // the other catalogues, as init made them
    auto run = [&] {
        QProcess admin;
        admin.start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("upgrade"), QStringLiteral("--store"), old.path()});
        // The program gets at most thirty seconds. Standard output and standard error are joined,
        // so the report is found whichever channel carries it.
        admin.waitForFinished(30000);
        return qMakePair(admin.exitCode(), QString::fromUtf8(admin.readAllStandardOutput() + admin.readAllStandardError()));
    };
    const auto first = run();
    QCOMPARE(first.first, 0);
    // The first run must report an upgrade from version 1 to the current version.
    QVERIFY2(first.second.contains(QStringLiteral("обновлена с версии 1 до версии %1").arg(SchemaVersion::current())),
             qPrintable(first.second));
    const auto second = run();
    QCOMPARE(second.first, 0);
    // The second run must report that the store is already at the current version and still exit
    // with 0.
    QVERIFY2(second.second.contains(QStringLiteral("уже версии %1").arg(SchemaVersion::current())), qPrintable(second.second));
    QCOMPARE(userVersion(EmbeddedStore::kelvraFile(old.path())), SchemaVersion::current());
}

void TestStoreScale::serverScriptCarriesEveryIndex_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("columns");
    // Every index of every upgrade step becomes one row, named after the index.
    for (const SchemaVersion::Step &step : SchemaVersion::steps()) {
        for (const SchemaVersion::Index &index : step.indexes)
            QTest::newRow(qPrintable(index.name)) << index.name << index.table << index.columns;
    }
}

void TestStoreScale::serverScriptCarriesEveryIndex()
{
    // A new server gets from its script what an upgraded one gets from the steps.
    QFETCH(QString, index);
    QFETCH(QString, table);
    QFETCH(QString, columns);
    QFile script(QStringLiteral(KELVRA_DB_DIR "/mssql/01_Kelvra.sql"));
    QVERIFY(script.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(script.readAll());
    // The match is on exact text, including the dbo. prefix, the spacing and the semicolon. For
    // index X on table T with columns "a, b", the script must contain "CREATE INDEX X ON dbo.T (a,
    // b);".
    const QString statement = QStringLiteral("CREATE INDEX %1 ON dbo.%2 (%3);").arg(index, table, columns);
    QVERIFY2(text.contains(statement), qPrintable(statement));
    // The script must also record the current version, as upgraded stores do.
    QVERIFY(text.contains(QStringLiteral("INSERT INTO dbo.Kelvra_Schema_Version (Version) VALUES (%1);").arg(SchemaVersion::current())));
}

void TestStoreScale::statementsUseTheirIndex_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("index");
    QTest::newRow("polyclinic list") << "qryADOFlurView" << "Kelvra_Poly_Main_type_date";
    QTest::newRow("number search") << "qryADOFindNbr" << "Kelvra_Prikaz_Main_Number";
    QTest::newRow("pages of a document") << "qryADOScan" << "Kelvra_Prikaz_Scans_doc";
    // The page count and the page list share one index, because both look up pages by their
    // document.
    QTest::newRow("page count") << "qryADODocPageNo" << "Kelvra_Prikaz_Scans_doc";
    QTest::newRow("date search") << "qryADOFindDT" << "Kelvra_Prikaz_Main_DT";
}

void TestStoreScale::statementsUseTheirIndex()
{
    QFETCH(QString, dataset);
    QFETCH(QString, index);
    TestStore s;
    // A store with some history, so that the planner has a choice to make.
    s.exec(QStringLiteral("BEGIN"));
    for (int type = 1; type <= 4; ++type) {
        for (int month = 0; month < 24; ++month) {
            for (int tab = 0; tab < 5; ++tab)
                s.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Main (id_type, TabNo, DateIN) VALUES (?, ?, ?)"),
                       {type, 1000 + tab, TestStore::stamp(QDateTime(QDate(2024, 1, 1).addMonths(month), QTime(0, 0)))});
        }
    }
    for (int i = 0; i < 50; ++i)
        s.addPage(s.addDocument(QString::number(i), QDateTime(QDate(2025, 1, 1).addDays(i), QTime(9, 0))), 1);
    s.exec(QStringLiteral("COMMIT"));

    Dataset *ds = s.dm.dataset(dataset);
    QVERIFY(ds);
    QSqlQuery plan(s.dm.conADOMain->database());
    // The plan is taken for the translated statement, as the program would send it to SQLite.
    QVERIFY(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + s.dm.conADOMain->dialect().translate(ds->sql())));
    for (const ParamDecl &p : ds->params())
        plan.bindValue(QLatin1Char(':') + p.name, p.type == ParamType::DateTime ? QVariant(QStringLiteral("2025-01-01 00:00:00.000"))
                                                                               : QVariant(1));
    QVERIFY2(plan.exec(), qPrintable(plan.lastError().text()));
    QStringList steps;
    while (plan.next())
        steps << plan.value(3).toString();
    QVERIFY2(steps.join(QLatin1Char('\n')).contains(index), qPrintable(steps.join(QLatin1Char('\n'))));
}

void TestStoreScale::initTestCase()
{
    // A zone with daylight-saving changes, for every test of this file.
    qputenv("TZ", "Europe/Berlin");
    // tzset makes the C library read the new TZ value. Europe/Berlin moves from 02:00 to 03:00 on
    // 31 March 2024 and from 03:00 back to 02:00 on 27 October 2024.
    tzset();
}

void TestStoreScale::dateTimesAsBefore_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    auto row = [](const char *name, QDate date, QTime time, bool withTime = true) {
        const QString format = withTime ? SqlDialect::sqliteDateTimeFormat() : QStringLiteral("yyyy-MM-dd");
        // The stored text is produced by formatting the expected local date-time. With withTime
        // false, only the date is written, for example "2024-10-27".
        QTest::newRow(name) << QDateTime(date, time).toString(format) << date << time;
    };
    row("winter", QDate(2024, 1, 15), QTime(10, 0));
    row("summer", QDate(2024, 7, 15), QTime(10, 0, 5, 123));
    row("a list month", QDate(2024, 3, 1), QTime(0, 0));
    row("last moment before the spring change", QDate(2024, 3, 31), QTime(1, 59, 59, 999));
    row("after the spring change", QDate(2024, 3, 31), QTime(3, 0));
    row("later that day", QDate(2024, 3, 31), QTime(9, 30));
    row("the day before the autumn change", QDate(2024, 10, 26), QTime(23, 0));
    row("after the autumn change", QDate(2024, 10, 27), QTime(3, 0));
    row("the autumn day's evening", QDate(2024, 10, 27), QTime(20, 0));
    row("new year's midnight", QDate(2025, 1, 1), QTime(0, 0));
    row("a date alone", QDate(2024, 10, 27), QTime(0, 0), false);
    row("long ago", QDate(1970, 6, 1), QTime(12, 0));
    // Wall-clock times the clock skipped or showed twice.
    QTest::newRow("an hour the clock skipped") << QStringLiteral("2024-03-31 02:30:00.000") << QDate(2024, 3, 31) << QTime(2, 30);
    // These two are written out as literal text, because formatting a QDateTime built for such a
    // wall-clock time need not give back 02:30.
    QTest::newRow("an hour the clock showed twice") << QStringLiteral("2024-10-27 02:30:00.000") << QDate(2024, 10, 27) << QTime(2, 30);
}

void TestStoreScale::dateTimesAsBefore()
{
    QFETCH(QString, stored);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    const QDateTime expected(date, time);
    // The records layer tells the store which columns hold date-times.
    const SqlDialect dialect(SqlDialect::Engine::Sqlite, Schema::columns());
    // Twice: the second read starts from the offset the first one found.
    for (int i = 0; i < 2; ++i) {
        const QVariant read = dialect.readValue(QStringLiteral("DT"), stored);
        // If the expected local time is invalid, the read value must be the stored string
        // unchanged. Otherwise all four checks apply.
        if (!expected.isValid()) {
            // No such local time: the stored text stays as it was read, as before.
            QCOMPARE(read, QVariant(stored));
            continue;
        }
        QCOMPARE(read.typeId(), int(QMetaType::QDateTime));
        const QDateTime dt = read.toDateTime();
        // Time spec, epoch milliseconds, offset and text with the zone abbreviation are each
        // compared. For the hour shown twice, this pins down which of the two offsets was chosen.
        QCOMPARE(dt.timeSpec(), expected.timeSpec());
        QCOMPARE(dt.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
        QCOMPARE(dt.offsetFromUtc(), expected.offsetFromUtc());
        QCOMPARE(dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz t")), expected.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz t")));
    }
}

void TestStoreScale::pagePicturesReadWhenShown()
{
    TestStore s;
    const int doc = s.addDocument(QStringLiteral("5"), QDateTime::currentDateTime());
    const QVector<QByteArray> pictures = {QByteArray(3000, 'a'), QByteArray(), QByteArray(5000, 'c')};
    s.addPage(doc, 1, pictures[0]);
    // The second page is inserted with a NULL picture by a direct statement.
    s.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, 2, NULL)"), {doc});
    const int third = s.addPage(doc, 3, pictures[2]);

    Dataset &scan = *s.dm.qryADOScan;
    const QString text = scan.sql();
    scan.setParam(QStringLiteral("pID"), doc);
    scan.open();
    // Opening must leave the statement text unchanged, while the picture column is still listed
    // among the fields.
    QCOMPARE(scan.sql(), text);
    const int column = scan.fieldIndex(QStringLiteral("DocScan"));
    QVERIFY(column >= 0);
    QCOMPARE(scan.fieldNames(), QStringList({QStringLiteral("id"), QStringLiteral("id_doc"), QStringLiteral("DocPageNo"), QStringLiteral("DocScan")}));
    // Right after opening, no row's picture has been read.
    for (int row = 0; row < 3; ++row)
        QVERIFY2(!scan.isValueLoaded(row, column), "a picture was fetched with its row");

    // Reading the current row's picture loads that row only; the other two stay unread.
    QCOMPARE(scan.field(QStringLiteral("DocScan")).toByteArray(), pictures[0]);
    QVERIFY(scan.isValueLoaded(0, column));
    QVERIFY(!scan.isValueLoaded(1, column));
    QVERIFY(!scan.isValueLoaded(2, column));

    // A null picture reads as null, as it did with its row.
    scan.next();
    // The second row's picture is NULL in the store and must read as null.
    QVERIFY(isNullValue(scan.field(QStringLiteral("DocScan"))));

    // Another workstation deletes the third page meanwhile: nothing to show, no failure.
    s.exec(QStringLiteral("DELETE FROM Kelvra_Prikaz_Scans WHERE id = ?"), {third});
    scan.next();
    // The third row was deleted after the dataset opened. Its picture, read now, is null and
    // nothing fails.
    QVERIFY(isNullValue(scan.value(scan.currentRow(), column)));

    // A requery forgets what was read.
    scan.requery();
    QVERIFY(!scan.isValueLoaded(0, column));
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("page.jpg"));
    // After the requery the current row is the first page, so saving must fetch its picture and
    // write the same bytes.
    scan.saveFieldToFile(QStringLiteral("DocScan"), saved);
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), pictures[0]);
}

void TestStoreScale::publishedBuildReadOnlyToInstall()
{
    TestStore s;
    s.exec(QStringLiteral("INSERT INTO Production.Prog_Update (Prog_Name, Prog_ver, Prog_Exe) VALUES ('Kelvra', '1.0.0.35', ?)"),
           {QByteArray(200000, 'x')});
    Dataset &published = *s.dm.Prog_Update;
    published.setParam(QStringLiteral("Prog_Name"), QStringLiteral("Kelvra"));
    published.open();
    const int column = published.fieldIndex(QStringLiteral("Prog_Exe"));
    QVERIFY(column >= 0);
    // The dataset has exactly three fields, the 200000-byte column among them.
    QCOMPARE(published.fieldCount(), 3);
    QTemporaryDir folder;
    // The running build is as new as the published one: its bytes are never read.
    RunningProgram running;
    running.name = QStringLiteral("Kelvra");
    running.version = QStringLiteral("1.0.0.35");
    running.folder = folder.path();
    // When the running build has the same name and version as the published one, the check
    // declines, and the large column must still be unread afterwards.
    QCOMPARE(CheckForUpdate(s.dm, running, {}).outcome, UpdateCheck::Outcome::Declined);
    QVERIFY2(!published.isValueLoaded(0, column), "the published build was read without being installed");
    // Read when asked for: the same bytes as stored.
    QCOMPARE(published.field(QStringLiteral("Prog_Exe")).toByteArray(), QByteArray(200000, 'x'));
}

void TestStoreScale::everyStatementReturnsWhatItDidBefore()
{
    // A small office, then a copy of it as stores were before: no new indexes.
    QTemporaryDir now;
    QTemporaryDir before;
    const QDate today = QDate::currentDate();
    {
        ConnectionSettings settings;
        settings.storeFolder = now.path();
        TdmMain dm;
        dm.configure(settings);
        dm.conADOMain->connect();
        // The office is filled at a small fraction of full size, with small page pictures and a
        // fixed number of employees.
        OfficeSize size = OfficeSize().scaled(0.004);
        size.pagePixels = QSize(60, 85);
        size.employees = 40;
        fillOffice(*dm.conADOMain, size, today);
    }
    for (const QString &file : {EmbeddedStore::kelvraFile(now.path()), EmbeddedStore::quorinFile(now.path()),
                                EmbeddedStore::productionFile(now.path())})
        QVERIFY(QFile::copy(file, QDir(before.path()).filePath(QFileInfo(file).fileName())));
    // The copies are opened on the test's own connections and not through the program, so they
    // stand for stores as they were, without the two dropped indexes.
    QSqlDatabase main = openCatalogues(QStringLiteral("before-main"), before.path(), false);
    QSqlDatabase update = openCatalogues(QStringLiteral("before-update"), before.path(), true);
    QSqlQuery drop(main);
    QVERIFY(drop.exec(QStringLiteral("DROP INDEX dbo.Kelvra_Poly_Main_type_date")));
    QVERIFY(drop.exec(QStringLiteral("DROP INDEX dbo.Kelvra_Prikaz_Main_Number")));
    // The same published build goes into both stores, so the update statements have a row to
    // compare.
    QSqlQuery(QStringLiteral("INSERT INTO Prog_Update (Prog_Name, Prog_ver, Prog_Exe) VALUES ('Kelvra', '1.0.0.40', x'4d5a00')"), update);

    ConnectionSettings settings;
    settings.storeFolder = now.path();
    TdmMain dm;
    dm.configure(settings);
    dm.conADOMain->connect();
    dm.conADOUpdate->connect();
    QSqlQuery(QStringLiteral("INSERT INTO Prog_Update (Prog_Name, Prog_ver, Prog_Exe) VALUES ('Kelvra', '1.0.0.40', x'4d5a00')"),
              dm.conADOUpdate->database());

    // Parameters that find rows: a document with pages, a number of each group, a month of lists.
    QSqlQuery pick(main);
    // The document is chosen with more than two pages, so the page statements return several rows.
    pick.exec(QStringLiteral("SELECT id_doc FROM dbo.Kelvra_Prikaz_Scans GROUP BY id_doc HAVING count(*) > 2 LIMIT 1"));
    pick.next();
    const QVariant doc = pick.value(0);
    // The newest list row supplies type, number and date values that are known to exist.
    pick.exec(QStringLiteral("SELECT id_type, TabNo, DateIN FROM dbo.Kelvra_Poly_Main ORDER BY id DESC LIMIT 1"));
    pick.next();
    const QVariantMap values = {
        {QStringLiteral("pID"), doc},
        {QStringLiteral("pNumber"), QStringLiteral("1-с")},
        {QStringLiteral("pDT1"), QDateTime(today.addYears(-3), QTime(0, 0))},
        {QStringLiteral("pDT2"), QDateTime(today, QTime(0, 0))},
        {QStringLiteral("id_type"), pick.value(0)},
        {QStringLiteral("TabNo"), pick.value(1)},
        {QStringLiteral("DateIN"), QDateTime::fromString(pick.value(2).toString(), SqlDialect::sqliteDateTimeFormat())},
        {QStringLiteral("Prog_Name"), QStringLiteral("Kelvra")},
    };
    // finish releases the statement, so the attached files are not held by a pending read.
    pick.finish();

    int compared = 0;
    for (Dataset *ds : dm.datasets()) {
        const QString text = SqlDialect::stripComments(ds->sql()).trimmed();
        // Queries that do not begin with SELECT once comments are stripped change data, so they
        // have nothing to compare and are skipped.
        if (ds->kind() == Dataset::Kind::Query && !text.startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
            continue;
        // A table dataset is compared with every row of its table. A query dataset is compared
        // with its translated text, run on the copy.
        const QString statement = ds->kind() == Dataset::Kind::Table ? QStringLiteral("SELECT * FROM ") + ds->tableName()
                                                                     : ds->connection()->dialect().translate(ds->sql());
        // Datasets of the update connection read the copied production file; all others read the
        // main copy.
        QSqlQuery old(ds->connection() == dm.conADOUpdate ? update : main);
        QVERIFY2(old.prepare(statement), qPrintable(ds->name() + QLatin1String(": ") + old.lastError().text()));
        for (const ParamDecl &p : ds->params()) {
            // A parameter name missing from the map gets an invalid QVariant, and the same value
            // goes to the dataset and to the old statement.
            const QVariant v = values.value(p.name);
            ds->setParam(p.name, v);
            old.bindValue(QLatin1Char(':') + p.name, ds->connection()->dialect().bindValue(v, p.type));
        }
        QVERIFY2(old.exec(), qPrintable(ds->name() + QLatin1String(": ") + old.lastError().text()));
        ds->close();
        // Closing first makes the dataset run again with the parameters just set.
        ds->open();
        QStringList names;
        for (int i = 0; i < old.record().count(); ++i)
            names << old.record().fieldName(i);
        QCOMPARE(ds->fieldNames(), names);
        int row = 0;
        while (old.next()) {
            // The checks inside and after the loop together require equal row counts: the dataset
            // may have neither fewer nor more rows.
            QVERIFY2(row < ds->recordCount(), qPrintable(ds->name()));
            for (int c = 0; c < names.size(); ++c) {
                // The old value is typed the way the data layer used to type it and then
                // described, so type, offset, null and bytes all have to match.
                const QString was = describe(readAsBefore(names[c], old.value(c)));
                const QString is = describe(ds->value(row, c));
                if (was != is)
                    QFAIL(qPrintable(QStringLiteral("%1 row %2 %3: was %4, is %5").arg(ds->name()).arg(row).arg(names[c], was, is)));
            }
            ++row;
        }
        QCOMPARE(ds->recordCount(), row);
        if (row > 0)
            ++compared;
        ds->close();
    }
    // Every statement that reads found rows to compare, so none was compared empty.
    QVERIFY2(compared >= 12, qPrintable(QString::number(compared)));
    // The handles are cleared before the connections are removed, since removeDatabase expects
    // none left.
    main = QSqlDatabase();
    update = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("before-main"));
    QSqlDatabase::removeDatabase(QStringLiteral("before-update"));
}

// QTEST_MAIN provides main() and runs the slots. The .moc include is needed because a class with
// Q_OBJECT is defined in this .cpp file.
QTEST_MAIN(TestStoreScale)
#include "test_store.moc"

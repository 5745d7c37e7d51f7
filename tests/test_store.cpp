// The store over time and at size: the schema version and its upgrade, the
// indexes the statements use, and that the faster paths return what the plain
// ones did.
#include "data/DataModuleMain.h"
#include "data/DbError.h"
#include "data/EmbeddedStore.h"
#include "data/SchemaVersion.h"
#include "fixture/TestStore.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs a schema script into a new SQLite file, the way stores were made before
// the schema carried a version.
void makeStoreFile(const QString &path, const QString &scriptPath, const QStringList &extra = {})
{
    QFile script(scriptPath);
    QVERIFY2(script.open(QIODevice::ReadOnly), qPrintable(scriptPath));
    const QString name = QStringLiteral("make-store");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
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
        if (!db.open())
            return {QStringLiteral("cannot open")};
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT type, name, tbl_name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name"));
        QStringList indexes;
        while (q.next()) {
            items << QStringLiteral("%1 %2 on %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
            if (q.value(0).toString() == QLatin1String("index"))
                indexes << q.value(1).toString();
        }
        for (const QString &index : indexes) {
            QStringList columns;
            q.exec(QStringLiteral("PRAGMA index_info(%1)").arg(index));
            while (q.next())
                columns << q.value(2).toString();
            items << index + QLatin1String(": ") + columns.join(QLatin1Char(','));
        }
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
    return items.isEmpty() ? -1 : items.constLast().section(QLatin1Char(' '), 1).toInt();
}

QString oldScript()
{
    return QStringLiteral(KELVRA_TEST_DATA "/Kelvra-version1.sql");
}

} // namespace

class TestStoreScale : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
    QCOMPARE(userVersion(EmbeddedStore::kelvraFile(s.dir.path())), SchemaVersion::current());
    QCOMPARE(s.dm.conADOMain->schemaVersionFound(), SchemaVersion::current());
}

void TestStoreScale::oldStoreUpgradedInPlace()
{
    QTemporaryDir old;
    const QString file = EmbeddedStore::kelvraFile(old.path());
    makeStoreFile(file, oldScript(),
                  {QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                                  "VALUES ('17-к', 1, '2026-03-29 10:15:00.000', 1, 1)"),
                   QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (1, 1, x'FFD8FFD9')"),
                   QStringLiteral("INSERT INTO Kelvra_Poly_Main (id_type, TabNo, DateIN) VALUES (1, 1001, '2026-03-01 00:00:00.000')")});
    QCOMPARE(userVersion(file), 0);

    {
        ConnectionSettings settings;
        settings.storeFolder = old.path();
        TdmMain dm;
        dm.configure(settings);
        dm.conADOMain->connect();
        QCOMPARE(dm.conADOMain->schemaVersionFound(), 1);
        // The rows are still there and the program reads them.
        dm.qryADOFindNbr->setParam(QStringLiteral("pNumber"), QStringLiteral("17-к"));
        dm.qryADOFindNbr->open();
        QCOMPARE(dm.qryADOFindNbr->recordCount(), 0);   // a Kelvra document: the search looks in 'Секретарь'
        dm.qryADOScan->setParam(QStringLiteral("pID"), 1);
        dm.qryADOScan->open();
        QCOMPARE(dm.qryADOScan->field(QStringLiteral("DocScan")).toByteArray(), QByteArray("\xFF\xD8\xFF\xD9", 4));
    }

    // The upgraded store has exactly the schema of a store made today.
    TestStore fresh;
    QCOMPARE(schemaOf(file), schemaOf(EmbeddedStore::kelvraFile(fresh.dir.path())));

    // Opening it again finds nothing left to do.
    ConnectionSettings settings;
    settings.storeFolder = old.path();
    TdmMain again;
    again.configure(settings);
    again.conADOMain->connect();
    QCOMPARE(again.conADOMain->schemaVersionFound(), SchemaVersion::current());
}

void TestStoreScale::failedUpgradeChangesNothing()
{
    // A store that lost a table a step indexes: the step fails after the first
    // indexes were made, and the whole upgrade is rolled back.
    QTemporaryDir old;
    const QString file = EmbeddedStore::kelvraFile(old.path());
    makeStoreFile(file, oldScript(), {QStringLiteral("DROP TABLE Kelvra_Prikaz_Scans")});
    const QStringList before = schemaOf(file);

    ConnectionSettings settings;
    settings.storeFolder = old.path();
    TdmMain dm;
    dm.configure(settings);
    try {
        dm.conADOMain->connect();
        QFAIL("an upgrade that cannot complete was reported as done");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("Не удалось обновить базу данных")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QLatin1String("Kelvra.sqlite")), qPrintable(e.message()));
    }
    QVERIFY(!dm.conADOMain->isConnected());
    QCOMPARE(schemaOf(file), before);
}

void TestStoreScale::newerStoreRefused()
{
    QTemporaryDir newer;
    const QString file = EmbeddedStore::kelvraFile(newer.path());
    makeStoreFile(file, QStringLiteral(KELVRA_DB_DIR "/sqlite/Kelvra.sql"),
                  {QStringLiteral("PRAGMA user_version = %1").arg(SchemaVersion::current() + 1),
                   QStringLiteral("DROP INDEX Kelvra_Prikaz_Main_Number")});
    const QStringList before = schemaOf(file);

    ConnectionSettings settings;
    settings.storeFolder = newer.path();
    TdmMain dm;
    dm.configure(settings);
    try {
        dm.conADOMain->connect();
        QFAIL("a store of a newer program was opened");
    } catch (const SchemaVersion::TooNewError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("более новой версией программы")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QString::number(SchemaVersion::current() + 1)), qPrintable(e.message()));
    }
    QVERIFY(!dm.conADOMain->isConnected());
    QCOMPARE(schemaOf(file), before);
}

void TestStoreScale::adminUpgradeReports()
{
    QTemporaryDir old;
    makeStoreFile(EmbeddedStore::kelvraFile(old.path()), oldScript());
    auto run = [&] {
        QProcess admin;
        admin.start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("upgrade"), QStringLiteral("--store"), old.path()});
        admin.waitForFinished(30000);
        return qMakePair(admin.exitCode(), QString::fromUtf8(admin.readAllStandardOutput() + admin.readAllStandardError()));
    };
    const auto first = run();
    QCOMPARE(first.first, 0);
    QVERIFY2(first.second.contains(QStringLiteral("обновлена с версии 1 до версии %1").arg(SchemaVersion::current())),
             qPrintable(first.second));
    const auto second = run();
    QCOMPARE(second.first, 0);
    QVERIFY2(second.second.contains(QStringLiteral("уже версии %1").arg(SchemaVersion::current())), qPrintable(second.second));
    QCOMPARE(userVersion(EmbeddedStore::kelvraFile(old.path())), SchemaVersion::current());
}

void TestStoreScale::serverScriptCarriesEveryIndex_data()
{
    QTest::addColumn<QString>("index");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("columns");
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
    const QString statement = QStringLiteral("CREATE INDEX %1 ON dbo.%2 (%3);").arg(index, table, columns);
    QVERIFY2(text.contains(statement), qPrintable(statement));
    QVERIFY(text.contains(QStringLiteral("INSERT INTO dbo.Kelvra_Schema_Version (Version) VALUES (%1);").arg(SchemaVersion::current())));
}

void TestStoreScale::statementsUseTheirIndex_data()
{
    QTest::addColumn<QString>("dataset");
    QTest::addColumn<QString>("index");
    QTest::newRow("polyclinic list") << "qryADOFlurView" << "Kelvra_Poly_Main_type_date";
    QTest::newRow("number search") << "qryADOFindNbr" << "Kelvra_Prikaz_Main_Number";
    QTest::newRow("pages of a document") << "qryADOScan" << "Kelvra_Prikaz_Scans_doc";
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

QTEST_MAIN(TestStoreScale)
#include "test_store.moc"

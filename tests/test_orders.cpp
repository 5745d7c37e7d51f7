// The order registry: the selector statements, the search bounds and the
// current document rule as tables; the tab "Приказы" and the document types
// dictionary driven as a user would, checked with plain SQL.
#include "data/DataModuleMain.h"
#include "data/DbError.h"
#include "data/EmbeddedStore.h"
#include "orders/OrderRules.h"
#include "orders/Selectors.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A data module connected to a fresh embedded store.
class RulesStore {
public:
    RulesStore()
    {
        ConnectionSettings settings;
        settings.driver = ConnectionSettings::Driver::Sqlite;
        settings.storeFolder = dir.path();
        dm.configure(settings);
        dm.conADOMain->connect();
    }
    QTemporaryDir dir;
    TdmMain dm;
};

QStringList rows(Dataset *ds, const QString &field)
{
    QStringList values;
    for (ds->first(); !ds->eof(); ds->next())
        values << ds->field(field).toString();
    return values;
}

} // namespace

class TestOrders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rules.
    void selectorTexts();
    void selectorStatementsRun_data();
    void selectorStatementsRun();
    void fillSelectorKeepsListOnFailure();
    void endBound_data();
    void endBound();
    void listDatasetRule_data();
    void listDatasetRule();
};

// ---- Rules ---------------------------------------------------------------------------------------

void TestOrders::selectorTexts()
{
    QCOMPARE(groupSelectorSql(),
             QStringLiteral("select IdGroup 'Id',GroupName 'Name' from\tKelvra.dbo.Kelvra_Prikaz_Groups where GroupName = 'Kelvra'"));
    QCOMPARE(categorySelectorLines(17).join(QLatin1Char('\n')),
             QStringLiteral("  select\n"
                            "    IdCategory 'Id',\n"
                            "    CategoryName 'Name'\n"
                            "  from\n"
                            "    Kelvra.dbo.Kelvra_Prikaz_Categories\n"
                            "  where\n"
                            "    IdGroup = 17"));
    QCOMPARE(typeSelectorLines(205).join(QLatin1Char('\n')),
             QStringLiteral("select\n"
                            "\tId 'Id',\n"
                            "  d_type 'Name'\n"
                            "from\n"
                            "\tKelvra.dbo.Kelvra_Prikaz_Types\n"
                            "where\n"
                            "\tIdCategory =205"));
    QCOMPARE(categorySelectorLines(-3).last(), QStringLiteral("    IdGroup = -3"));
}

void TestOrders::selectorStatementsRun_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("ids");

    QTest::newRow("group Kelvra only") << QStringList{groupSelectorSql()} << QStringList{"Kelvra"} << QStringList{"1"};
    QTest::newRow("categories of Kelvra") << categorySelectorLines(1)
                                          << QStringList{"Охрана труда", "Пожарная безопасность"} << QStringList{"1", "2"};
    QTest::newRow("categories of no group") << categorySelectorLines(99) << QStringList{} << QStringList{};
    QTest::newRow("types of a category") << typeSelectorLines(1) << QStringList{"Инструктаж", "Медосмотр"} << QStringList{"1", "2"};
    QTest::newRow("types of the other group's category") << typeSelectorLines(4) << QStringList{"Распоряжение"} << QStringList{"5"};
}

void TestOrders::selectorStatementsRun()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, names);
    QFETCH(QStringList, ids);
    RulesStore s;
    QComboBox box;
    QSignalSpy changes(&box, &QComboBox::currentIndexChanged);
    QVERIFY(fillSelector(*s.dm.qryFrmMainDocTypesCombosFiller, lines, &box));
    QStringList shown, kept;
    for (int i = 0; i < box.count(); ++i) {
        shown << box.itemText(i);
        kept << box.itemData(i).toString();
    }
    QCOMPARE(shown, names);
    QCOMPARE(kept, ids);
    // The last item is selected; one change, and none when the list stays empty.
    QCOMPARE(box.currentIndex(), names.size() - 1);
    QCOMPARE(changes.count(), names.isEmpty() ? 0 : 1);
    QCOMPARE(selectedId(&box).toString(), ids.isEmpty() ? QString() : ids.last());

    // A refill selecting the same item again still refills the level below.
    QVERIFY(fillSelector(*s.dm.qryFrmMainDocTypesCombosFiller, lines, &box));
    QCOMPARE(changes.count(), names.isEmpty() ? 0 : 2);
}

void TestOrders::fillSelectorKeepsListOnFailure()
{
    RulesStore s;
    QComboBox box;
    QVERIFY(fillSelector(*s.dm.qryFrmDocTypesCombosFiller, categorySelectorLines(1), &box));
    QCOMPARE(box.count(), 2);
    box.setCurrentIndex(0);
    QSignalSpy changes(&box, &QComboBox::currentIndexChanged);

    QVERIFY(!fillSelector(*s.dm.qryFrmDocTypesCombosFiller, {QStringLiteral("select Id 'Id' from NoSuchTable")}, &box));
    QVERIFY(!s.dm.qryFrmDocTypesCombosFiller->isOpen());
    QCOMPARE(box.count(), 2);
    QCOMPARE(box.currentIndex(), 0);
    QCOMPARE(changes.count(), 0);

    // A lost connection fails the same way.
    s.dm.conADOMain->disconnect();
    QVERIFY(!fillSelector(*s.dm.qryFrmDocTypesCombosFiller, categorySelectorLines(1), &box));
    QCOMPARE(box.count(), 2);
    QCOMPARE(box.currentIndex(), 0);

    // A fill without rows empties the list and reports the change to -1.
    s.dm.conADOMain->connect();
    QVERIFY(fillSelector(*s.dm.qryFrmDocTypesCombosFiller, categorySelectorLines(99), &box));
    QCOMPARE(box.count(), 0);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().first().toInt(), -1);
    QVERIFY(selectedId(&box).isNull());
}

void TestOrders::endBound_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDate>("date");

    for (const char *name : {"ru_RU", "en_US", "de_DE", "en_GB", "C"}) {
        QTest::addRow("%s ordinary", name) << QString::fromLatin1(name) << QDate(2023, 11, 7);
        QTest::addRow("%s leap day", name) << QString::fromLatin1(name) << QDate(2024, 2, 29);
        QTest::addRow("%s year end", name) << QString::fromLatin1(name) << QDate(2019, 12, 31);
        QTest::addRow("%s far year", name) << QString::fromLatin1(name) << QDate(2075, 1, 1);
    }
}

void TestOrders::endBound()
{
    QFETCH(QString, locale);
    QFETCH(QDate, date);
    const QDateTime bound = findEndBound(date, QLocale(locale));
    QCOMPARE(bound, QDateTime(date, QTime(23, 59, 59)));
    QCOMPARE(findStartBound(date), QDateTime(date, QTime(0, 0)));
}

void TestOrders::listDatasetRule_data()
{
    QTest::addColumn<bool>("boundToMain");
    QTest::addColumn<QString>("findCarries");
    QTest::addColumn<QString>("expected");

    QTest::newRow("main list") << true << "qryADOFindNbr" << "qryADOMain";
    QTest::newRow("main list, dates searched last") << true << "qryADOFindDT" << "qryADOMain";
    QTest::newRow("number search") << false << "qryADOFindNbr" << "qryADOFindNbr";
    QTest::newRow("date search") << false << "qryADOFindDT" << "qryADOFindDT";
}

void TestOrders::listDatasetRule()
{
    QFETCH(bool, boundToMain);
    QFETCH(QString, findCarries);
    QFETCH(QString, expected);
    RulesStore s;
    s.dm.dsFind->setDataSet(s.dm.dataset(findCarries));
    Dataset *chosen = listDataset(boundToMain ? s.dm.dsMain : s.dm.dsFind, s.dm);
    QCOMPARE(chosen->name(), expected);

    // With no rows the current document's id is null; otherwise the current row's id.
    chosen->open();
    QVERIFY(currentDocumentId(*chosen).isNull());
}

QTEST_MAIN(TestOrders)
#include "test_orders.moc"

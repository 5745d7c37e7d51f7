// Scanned pages: the page label, the page numbers and the dialog filter as
// tables; adding, navigating, deleting, renumbering and viewing pages driven
// through the real windows, checked with plain SQL.
#include "data/DataModuleMain.h"
#include "data/Dataset.h"
#include "pages/PageRules.h"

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
    QSqlQuery sql(const QString &text)
    {
        QSqlQuery q(dm.conADOMain->database());
        if (!q.exec(text))
            qFatal("%s: %s", qPrintable(text), qPrintable(q.lastError().text()));
        return q;
    }
    int addDocument(int pageCounter)
    {
        QSqlQuery q = sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main(id_type, Number, Page_Number, DT, Importance) "
                                         "VALUES (1, 'П-1', %1, datetime('now'), 0)").arg(pageCounter));
        return q.lastInsertId().toInt();
    }
    void addPage(int doc, int number)
    {
        sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans(id_doc, DocPageNo, DocScan) VALUES (%1, %2, x'FFD8FFD9')")
                .arg(doc).arg(number));
    }
    QTemporaryDir dir;
    TdmMain dm;
};

} // namespace

class TestPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rules.
    void pageLabel_data();
    void pageLabel();
    void newPageNumberFromCount_data();
    void newPageNumberFromCount();
    void pageCounter_data();
    void pageCounter();
    void fileFilter_data();
    void fileFilter();
};

// ---- Rules ---------------------------------------------------------------------------------------

void TestPages::pageLabel_data()
{
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<int>("moves");   // next() calls after the first row
    QTest::addColumn<QString>("label");

    QTest::newRow("no pages") << QList<int>{} << 0 << "0";
    QTest::newRow("first page is the lowest number") << QList<int>{3, 1, 2} << 0 << "1";
    QTest::newRow("second page") << QList<int>{3, 1, 2} << 1 << "2";
    QTest::newRow("past the last page stays on it") << QList<int>{1, 3} << 5 << "3";
    QTest::newRow("zero") << QList<int>{0} << 0 << "0";
    QTest::newRow("negative") << QList<int>{-1, 4} << 0 << "-1";
    QTest::newRow("largest number") << QList<int>{32767} << 0 << "32767";
}

void TestPages::pageLabel()
{
    QFETCH(QList<int>, pages);
    QFETCH(int, moves);
    QFETCH(QString, label);
    RulesStore s;
    const int doc = s.addDocument(int(pages.size()));
    for (int number : pages)
        s.addPage(doc, number);
    Dataset &scan = *s.dm.qryADOScan;
    QCOMPARE(pageLabelText(scan), QStringLiteral("0"));   // closed: no page
    scan.setParam(QStringLiteral("pID"), doc);
    scan.open();
    for (int i = 0; i < moves; ++i)
        scan.next();
    QCOMPARE(pageLabelText(scan), label);
}

void TestPages::newPageNumberFromCount_data()
{
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<int>("expected");

    QTest::newRow("no pages") << QList<int>{} << 1;
    QTest::newRow("pages 1 and 3") << QList<int>{1, 3} << 3;
    QTest::newRow("pages 1, 2, 3") << QList<int>{1, 2, 3} << 4;
    QTest::newRow("duplicate numbers count twice") << QList<int>{1, 1} << 3;
}

void TestPages::newPageNumberFromCount()
{
    QFETCH(QList<int>, pages);
    QFETCH(int, expected);
    RulesStore s;
    const int doc = s.addDocument(0);
    const int other = s.addDocument(0);
    for (int number : pages)
        s.addPage(doc, number);
    s.addPage(other, 1);   // another document's pages are not counted
    Dataset &count = *s.dm.qryADODocPageNo;
    count.setParam(QStringLiteral("pID"), doc);
    count.open();
    QCOMPARE(newPageNumber(count.field(QStringLiteral("CountPageNo"))), expected);
}

void TestPages::pageCounter_data()
{
    QTest::addColumn<QVariant>("counter");
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("expected");

    QTest::newRow("add to 0") << QVariant(0) << 1 << 1;
    QTest::newRow("add to a counter out of step") << QVariant(5) << 1 << 6;
    QTest::newRow("add to an empty counter") << QVariant() << 1 << 1;
    QTest::newRow("delete the last counted page") << QVariant(1) << -1 << 0;
    QTest::newRow("delete below zero") << QVariant(0) << -1 << -1;
    QTest::newRow("counter read as text") << QVariant(QStringLiteral("7")) << -1 << 6;
}

void TestPages::pageCounter()
{
    QFETCH(QVariant, counter);
    QFETCH(int, change);
    QFETCH(int, expected);
    QCOMPARE(pageCounterAfter(counter, change), expected);
}

void TestPages::fileFilter_data()
{
    QTest::addColumn<QString>("pairs");
    QTest::addColumn<QString>("qt");

    QTest::newRow("the page dialog's filter") << pagePictureFilterPairs()
                                              << "JPEG Image File (*.jpg);;JPEG Image File (*.jpeg)";
    QTest::newRow("name without masks") << "Pictures|*.jpg" << "Pictures (*.jpg)";
    QTest::newRow("several masks") << "JPEG|*.jpg;*.jpeg" << "JPEG (*.jpg *.jpeg)";
    QTest::newRow("odd trailing name ignored") << "All (*.*)|*.*|Broken" << "All (*.*)";
}

void TestPages::fileFilter()
{
    QFETCH(QString, pairs);
    QFETCH(QString, qt);
    QCOMPARE(qtFileFilter(pairs), qt);
}

QTEST_MAIN(TestPages)
#include "test_pages.moc"

// The order registry: the selector statements, the search bounds and the
// current document rule as tables; the tab "Приказы" and the document types
// dictionary driven as a user would, checked with plain SQL.
#include "app/TfrmMain.h"
#include "records/TdmMain.h"
#include "data/DbError.h"
#include "doctypes/TfrmDocTypes.h"
#include "fixture/KelvraFixture.h"
#include "fixture/TestStore.h"
#include "orders/OrderRules.h"
#include "records/TypeSelectors.h"
#include "widgets/Selectors.h"
#include "widgets/DbGridView.h"

#include <QAction>
#include <QApplication>
#include <QStyleOptionComboBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

namespace {

using Kind = ScriptedDialogs::Kind;
using Answer = DialogService::Answer;

// addDocument defaults to this type, and documents of it appear in the main list. The number and
// date searches in these tests return documents of SecretaryType instead, so a row with the same
// number under KelvraType is a decoy that a search must skip.
const int KelvraType = 1;      // "Инструктаж", category "Охрана труда" of the group Kelvra
const int SecretaryType = 4;   // "Приказ", a category of the group "Секретарь"

QDateTime readStamp(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString text = value.toString();
    QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    return dt.isValid() ? dt : QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The program on a store prepared by the test before the start-up runs.
class Orders {
public:
    // Start::No defers the program's start-up. A test first inserts its rows, then calls start();
    // no widget may be looked up through w() before that call succeeds.
    Orders() : f(KelvraFixture::Start::No) { f.sql(QStringLiteral("SELECT 1")); }

    // Stores a document with Page_Number 0 and the Importance flag as 1 or 0, then returns the
    // highest id in the table as the new document's id. On an empty table, three calls return 1, 2
    // and 3. The result is only right while nothing else inserts between the two statements.
    int addDocument(const QString &number, const QDateTime &dt, int type = KelvraType, bool important = false)
    {
        f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                             "VALUES ('%1', 0, '%2', %3, %4)")
                  .arg(number, TestStore::stamp(dt))
                  .arg(important ? 1 : 0)
                  .arg(type));
        return f.sqlValue(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
    }
    // Adds one scan row for the document and raises its Page_Number by one, so the counter matches
    // the scan rows. Two calls on a new document leave Page_Number at 2. The page numbers passed
    // need not be in order.
    void addPage(int doc, int pageNo)
    {
        f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (%1, %2, x'ffd8ffd9')")
                  .arg(doc)
                  .arg(pageNo));
        f.sql(QStringLiteral("UPDATE Kelvra_Prikaz_Main SET Page_Number = Page_Number + 1 WHERE id = %1").arg(doc));
    }
    // The condition is appended to the statement as it stands. The default "1=1" counts every
    // document, and callers pass clauses such as "Number = '6'" to count a subset.
    int count(const QString &where = QStringLiteral("1=1"))
    {
        return f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main WHERE ") + where).toInt();
    }

    // Returns false without touching the window when start-up fails, so callers wrap it in
    // QVERIFY. Activating the window matters for the later checks on focusWidget() after clicks
    // and Enter.
    bool start()
    {
        if (!f.start())
            return false;
        w().activateWindow();
        return true;
    }
    TfrmMain &w() { return f.main(); }
    DbGridView *grid() { return named<DbGridView>(w(), "cxGrid1"); }

    // Clicks the tab "Приказы" in the tab bar.
    void showOrdersTab() { clickTab(named<QWidget>(w(), "tsPrikaz")); }
    // Clicks at the centre of the page's tab rectangle, as a user would, instead of calling
    // setCurrentIndex. The tab's own click handling therefore runs, and the tests rely on that to
    // trigger the selector refill.
    void clickTab(QWidget *page)
    {
        QTabBar *bar = named<QTabWidget>(w(), "pgcMain")->tabBar();
        const int index = named<QTabWidget>(w(), "pgcMain")->indexOf(page);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    // Columns are found by their object name through columnOf, so the tests keep working if the
    // column order changes.
    int column(DbGridView *g, const char *name) { return g->columnOf(QString::fromLatin1(name)); }
    QModelIndex cell(DbGridView *g, int row, const char *name) { return g->model()->index(row, column(g, name)); }
    QString text(DbGridView *g, int row, const char *name) { return cell(g, row, name).data().toString(); }
    // Collects the display text of one column over every model row, top to bottom. This is how the
    // tests compare the order of the list, for example {"B-2", "A-1"}.
    QStringList columnTexts(DbGridView *g, const char *name)
    {
        QStringList out;
        for (int r = 0; r < g->model()->rowCount(); ++r)
            out << text(g, r, name);
        return out;
    }
    // visualRect is in viewport coordinates, so the click goes to the viewport and not to the view
    // itself. This click moves the current row, which is what reloads a document's pages.
    void clickRow(DbGridView *g, int row, const char *name)
    {
        const QRect rect = g->visualRect(cell(g, row, name));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, rect.center());
    }
    // Enter in an editor: the view commits and closes it from the event loop.
    void commit(QWidget *editor)
    {
        // The QPointer turns null if the view deletes the editor, so the wait ends on deletion or
        // on hiding, whichever comes first. It gives up after 3000 ms.
        QPointer<QWidget> alive(editor);
        QTest::keyClick(editor, Qt::Key_Return);
        KelvraFixture::waitFor([&] { return !alive || !alive->isVisible(); }, 3000);
    }
    // Selects a cell, presses F2 and returns the editor that opened.
    template<class Editor>
    Editor *openEditor(DbGridView *g, int row, const char *name)
    {
        // The cell is selected first so that F2 opens the editor of that cell.
        clickRow(g, row, name);
        QTest::keyClick(g, Qt::Key_F2);
        Editor *editor = nullptr;
        // The editor may not have focus yet when it appears, so the lookup also searches the
        // viewport's children. The result stays nullptr if nothing of type Editor shows up within
        // 3000 ms, and callers QVERIFY it.
        KelvraFixture::waitFor([&] {
            editor = qobject_cast<Editor *>(QApplication::focusWidget());
            if (!editor)
                editor = g->viewport()->findChild<Editor *>();
            return editor != nullptr;
        }, 3000);
        return editor;
    }
    // The id of the list's current document as the rule reads it.
    QVariant currentId()
    {
        // Asks the same rule the program uses which dataset backs the grid, so the id comes from
        // the main list or a search according to the grid's current data source.
        return currentDocumentId(*listDataset(grid()->dataSource(), f.dm()));
    }
    void searchMode(bool on)
    {
        // Clicks only when the box differs from the wanted state, so calling searchMode(true)
        // twice does not turn search mode off again. The click at x = 6 lands at the box's left
        // end.
        if (named<QCheckBox>(w(), "cxchckbxFind")->isChecked() != on)
            QTest::mouseClick(named<QCheckBox>(w(), "cxchckbxFind"), Qt::LeftButton, {}, QPoint(6, named<QCheckBox>(w(), "cxchckbxFind")->height() / 2));
    }
    // A click near the left end of a field lands on whatever child lies there
    // (the text part of a date box), as a real click would.
    void clickIn(QWidget *widget)
    {
        // Eight pixels in from the left of a date box is its day section. This is why the
        // arrow-key checks in datesTypedWhole step the day.
        const QPoint pos(8, widget->height() / 2);
        QWidget *target = widget->childAt(pos);
        if (!target)
            target = widget;
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(widget, pos));
    }
    // Clears the field with select-all and Delete before typing, so the new text replaces whatever
    // a previous search or add left there.
    void typeNumber(QLineEdit *edit, const QString &text)
    {
        clickIn(edit);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    KelvraFixture f;
};

} // namespace

// Each slot without a _data partner runs once; each slot with one runs once per row that its _data
// function adds, reading the row through QFETCH.
class TestOrders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rules.
    void selectorTexts();
    // Each row gives the statement lines to run, the names expected in the box and the ids
    // expected as item data, in the same order.
    void selectorStatementsRun_data();
    void selectorStatementsRun();
    // A failing fill must leave the box exactly as it was. An empty result, by contrast, must
    // clear it.
    void fillSelectorKeepsListOnFailure();
    void endBound_data();
    void endBound();
    void listDatasetRule_data();
    void listDatasetRule();

    // Selectors.
    void cascadeOnShowingTab();
    void refillKeepsTheChoice_data();
    void refillKeepsTheChoice();
    void groupWithoutCategories();
    void failingFillKeepsLists();
    // Document list.
    void focusReloadsPages();
    void numberEditedInPlace();
    void deleteDocument_data();
    void deleteDocument();
    void failedDeleteHidesLoadingLabel();
    // Adding.
    void addDocument_data();
    void addDocument();
    void addDocumentWhileAnotherWorkstationAdds();
    void enterWhileSearchingAddsNothing();
    void numbersTypedOneAfterAnother_data();
    void numbersTypedOneAfterAnother();
    // Finding.
    void numberSearchIsExact();
    void dateSearchBounds();
    void datesTypedWhole_data();
    void datesTypedWhole();
    void typeNamesFit();
    void datesTypedWholeIntoSearch();
    void criteriaSubStates();
    void searchKind_data();
    void searchKind();
    void searchFailure_data();
    void searchFailure();
    // Document types dictionary.
    void dictionaryOpensModeless();
    void dictionaryTypeFollowsInList();
    void dictionaryAddWithoutCategoryFails();
};

// ---- Rules ---------------------------------------------------------------------------------------

void TestOrders::selectorTexts()
{
    // The statements are compared character for character, tabs and line breaks included. Any
    // change to the selector text shows here even if it would still run.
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
    // The id is placed into the statement as it stands: -3 gives "IdGroup = -3", with no check on
    // its range.
    QCOMPARE(categorySelectorLines(-3).last(), QStringLiteral("    IdGroup = -3"));
}

void TestOrders::selectorStatementsRun_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("ids");

    // The group statement returns only the group whose name is in its where clause. This store has
    // one such group, with id 1.
    QTest::newRow("group Kelvra only") << QStringList{groupSelectorSql()} << QStringList{"Kelvra"} << QStringList{"1"};
    QTest::newRow("categories of Kelvra") << categorySelectorLines(1)
                                          << QStringList{"Охрана труда", "Пожарная безопасность"} << QStringList{"1", "2"};
    // Group 99 has no categories. The row checks that an empty result is not an error.
    QTest::newRow("categories of no group") << categorySelectorLines(99) << QStringList{} << QStringList{};
    QTest::newRow("types of a category") << typeSelectorLines(1) << QStringList{"Инструктаж", "Медосмотр"} << QStringList{"1", "2"};
    QTest::newRow("types of the other group's category") << typeSelectorLines(4) << QStringList{"Распоряжение"} << QStringList{"5"};
}

void TestOrders::selectorStatementsRun()
{
    // Each row is run on its own fresh TestStore, so the rows do not see each other's data.
    QFETCH(QStringList, lines);
    QFETCH(QStringList, names);
    QFETCH(QStringList, ids);
    TestStore s;
    QComboBox box;
    QSignalSpy changes(&box, &QComboBox::currentIndexChanged);
    // Each item's text comes from the 'Name' column and its item data from 'Id', both read back
    // here as strings.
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
    // The second fill of the same rows must emit currentIndexChanged once more, giving 2 in all.
    // This keeps the next selector level refilled even when the chosen index does not change.
    QCOMPARE(changes.count(), names.isEmpty() ? 0 : 2);
}

void TestOrders::fillSelectorKeepsListOnFailure()
{
    TestStore s;
    QComboBox box;
    // The box is filled with group 1's two categories. Choosing index 0 afterwards makes it
    // possible to see whether a failed fill moves the choice.
    QVERIFY(fillSelector(*s.dm.qryFrmDocTypesCombosFiller, categorySelectorLines(1), &box));
    QCOMPARE(box.count(), 2);
    box.setCurrentIndex(0);
    QSignalSpy changes(&box, &QComboBox::currentIndexChanged);

    // A statement against a missing table makes the fill return false and leaves the query closed.
    // The box keeps its count of 2, its index 0, and emits no signal.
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
    // The connection is restored and group 99 is filled. The fill succeeds with no rows, empties
    // the box, and the single change signal carries -1. selectedId on an empty box gives a null
    // value.
    QVERIFY(fillSelector(*s.dm.qryFrmDocTypesCombosFiller, categorySelectorLines(99), &box));
    QCOMPARE(box.count(), 0);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.first().first().toInt(), -1);
    QVERIFY(selectedId(&box).isNull());
}

// Five locales times four dates give twenty rows, covering a leap day, a year end and a date far
// ahead. The end bound must not depend on how a locale formats dates.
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

// For example, 2024-02-29 gives the bounds 2024-02-29 00:00:00 and 2024-02-29 23:59:59, whatever
// locale is passed to findEndBound.
void TestOrders::endBound()
{
    QFETCH(QString, locale);
    QFETCH(QDate, date);
    const QDateTime bound = findEndBound(date, QLocale(locale));
    QCOMPARE(bound, QDateTime(date, QTime(23, 59, 59)));
    QCOMPARE(findStartBound(date), QDateTime(date, QTime(0, 0)));
}

// boundToMain says whether the grid shows dsMain or dsFind. findCarries names the query that
// dsFind holds at the time. expected is the dataset the rule must pick.
void TestOrders::listDatasetRule_data()
{
    QTest::addColumn<bool>("boundToMain");
    QTest::addColumn<QString>("findCarries");
    QTest::addColumn<QString>("expected");

    // With the grid bound to dsMain, the rule ignores whatever dsFind carries, even after a date
    // search.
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
    TestStore s;
    // The dataset is looked up by name, so the rows name real queries of the data module.
    s.dm.dsFind->setDataSet(s.dm.dataset(findCarries));
    Dataset *chosen = listDataset(boundToMain ? s.dm.dsMain : s.dm.dsFind, s.dm);
    QCOMPARE(chosen->name(), expected);

    // With no rows the current document's id is null; otherwise the current row's id.
    chosen->open();
    QVERIFY(currentDocumentId(*chosen).isNull());
}

// ---- Selectors -----------------------------------------------------------------------------------

void TestOrders::cascadeOnShowingTab()
{
    // Category 7 is added as a third category of group 1, with two types. The test then expects
    // the cascade to choose the last item at each level: category 7 and the type inserted second.
    Orders o;
    // A third category of the program's group with two types: the last of each is chosen.
    o.f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Categories (IdCategory, CategoryName, IdGroup) VALUES (7, 'Третья', 1)"));
    o.f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Types (d_type, idCategory) VALUES ('Первый', 7)"));
    o.f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Types (d_type, idCategory) VALUES ('Второй', 7)"));
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    // Nothing is filled before the tab is first shown.
    QCOMPARE(named<QComboBox>(w, "cbGroupName")->count(), 0);

    o.showOrdersTab();
    QCOMPARE(named<QTabWidget>(w, "pgcMain")->currentWidget(), named<QWidget>(w, "tsPrikaz"));
    QCOMPARE(named<QComboBox>(w, "cbGroupName")->count(), 1);
    QCOMPARE(named<QComboBox>(w, "cbGroupName")->currentText(), QStringLiteral("Kelvra"));
    QCOMPARE(selectedId(named<QComboBox>(w, "cbGroupName")).toInt(), 1);
    QCOMPARE(named<QComboBox>(w, "cbCategoryName")->count(), 3);
    QCOMPARE(named<QComboBox>(w, "cbCategoryName")->currentIndex(), 2);
    QCOMPARE(named<QComboBox>(w, "cbCategoryName")->currentText(), QStringLiteral("Третья"));
    QCOMPARE(selectedId(named<QComboBox>(w, "cbCategoryName")).toInt(), 7);
    QCOMPARE(named<QComboBox>(w, "cbDocType")->count(), 2);
    QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), QStringLiteral("Второй"));
    QCOMPARE(selectedId(named<QComboBox>(w, "cbDocType")), o.f.sqlValue(QStringLiteral("SELECT id FROM Kelvra_Prikaz_Types WHERE d_type = 'Второй'")));
    QVERIFY(o.f.dialogs.calls.isEmpty());

    // The user's choice of a category refills the types; the last is selected.
    QTest::keyClick(named<QComboBox>(w, "cbCategoryName"), Qt::Key_Up);
    QCOMPARE(named<QComboBox>(w, "cbCategoryName")->currentText(), QStringLiteral("Пожарная безопасность"));
    QCOMPARE(named<QComboBox>(w, "cbDocType")->count(), 1);
    QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), QStringLiteral("Пожарный режим"));
    // A second Up reaches index 0, whose two types are refilled with the last one chosen.
    QTest::keyClick(named<QComboBox>(w, "cbCategoryName"), Qt::Key_Up);
    QCOMPARE(named<QComboBox>(w, "cbDocType")->count(), 2);
    QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), QStringLiteral("Медосмотр"));
    // Choosing a type runs nothing.
    QTest::keyClick(named<QComboBox>(w, "cbDocType"), Qt::Key_Up);
    QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), QStringLiteral("Инструктаж"));
    QCOMPARE(named<QComboBox>(w, "cbCategoryName")->currentText(), QStringLiteral("Охрана труда"));

    // Showing the tab again refills from the database: a type added meanwhile
    // is offered, and the user's choice stays.
    o.f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Types (d_type, idCategory) VALUES ('Новый', 1)"));
    o.clickTab(named<QWidget>(w, "tPoly"));
    o.showOrdersTab();
    QCOMPARE(named<QComboBox>(w, "cbCategoryName")->currentText(), QStringLiteral("Охрана труда"));
    QCOMPARE(named<QComboBox>(w, "cbDocType")->count(), 3);
    QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), QStringLiteral("Инструктаж"));
}

// A refill keeps the group, category and type chosen while their rows still
// exist and falls back to the last item only for a level whose choice is gone;
// the next document goes under the type shown.
void TestOrders::refillKeepsTheChoice_data()
{
    // removed holds the SQL run between the two showings of the tab, or an empty string for none.
    // category and type are the choices expected after the refill.
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("type");

    QTest::newRow("nothing removed") << QString() << "Охрана труда" << "Инструктаж";
    // With the chosen type deleted, the type level falls back to its last remaining item.
    QTest::newRow("chosen type removed")
        << "DELETE FROM Kelvra_Prikaz_Types WHERE d_type = 'Инструктаж'" << "Охрана труда" << "Медосмотр";
    // With the chosen category deleted, the category level falls back to the last category. Its
    // only type is then chosen, since the old type choice belongs to a category that is gone.
    QTest::newRow("chosen category removed")
        << "DELETE FROM Kelvra_Prikaz_Categories WHERE CategoryName = 'Охрана труда'" << "Пожарная безопасность"
        << "Пожарный режим";
}

void TestOrders::refillKeepsTheChoice()
{
    QFETCH(QString, removed);
    QFETCH(QString, category);
    QFETCH(QString, type);
    Orders o;
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    // Two Up presses pick the first category and the first type, so that the refill has a
    // non-default choice to keep.
    QTest::keyClick(named<QComboBox>(w, "cbCategoryName"), Qt::Key_Up);
    QTest::keyClick(named<QComboBox>(w, "cbDocType"), Qt::Key_Up);
    QCOMPARE(named<QComboBox>(w, "cbCategoryName")->currentText(), QStringLiteral("Охрана труда"));
    QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), QStringLiteral("Инструктаж"));

    if (!removed.isEmpty())
        o.f.sql(removed);
    o.clickTab(named<QWidget>(w, "tPoly"));
    o.showOrdersTab();
    QCOMPARE(named<QComboBox>(w, "cbGroupName")->currentText(), QStringLiteral("Kelvra"));
    QCOMPARE(named<QComboBox>(w, "cbCategoryName")->currentText(), category);
    QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), type);

    // The date is set to today before adding, so the new row does not depend on what the date box
    // held.
    named<QDateEdit>(w, "cxdtdDate")->setDate(QDate::currentDate());
    o.typeNumber(named<QLineEdit>(w, "cxtxtdtNumber"), QStringLiteral("77"));
    QTest::keyClick(named<QLineEdit>(w, "cxtxtdtNumber"), Qt::Key_Return);
    // The stored document is joined to its type to compare by name. The id the insert used must be
    // that of the type the box shows.
    QCOMPARE(o.f.sqlValue(QStringLiteral("SELECT t.d_type FROM Kelvra_Prikaz_Main m JOIN Kelvra_Prikaz_Types t "
                                         "ON t.id = m.id_type WHERE m.Number = '77'")).toString(),
             type);
}

void TestOrders::groupWithoutCategories()
{
    {
        Orders o;
        QVERIFY(o.start());
        TfrmMain &w = o.w();
        o.showOrdersTab();
        // At start the last category is chosen, and its one type is the one shown.
        QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), QStringLiteral("Пожарный режим"));

        // Every category of group 1 is deleted. The category box empties to index -1, and no type
        // fill is attempted.
        o.f.sql(QStringLiteral("DELETE FROM Kelvra_Prikaz_Categories WHERE IdGroup = 1"));
        o.clickTab(named<QWidget>(w, "tPoly"));
        o.showOrdersTab();
        QCOMPARE(named<QComboBox>(w, "cbGroupName")->currentText(), QStringLiteral("Kelvra"));
        QCOMPARE(named<QComboBox>(w, "cbCategoryName")->count(), 0);
        QCOMPARE(named<QComboBox>(w, "cbCategoryName")->currentIndex(), -1);
        // The type fill stops at once: the types stay as they were.
        QCOMPARE(named<QComboBox>(w, "cbDocType")->count(), 1);
        QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), QStringLiteral("Пожарный режим"));
        QVERIFY(o.f.dialogs.calls.isEmpty());
    }

    // With no group of the program's name all three lists stay empty.
    Orders other;
    // Renaming the group means the group selector, which matches by name, returns no rows. Nothing
    // cascades below it.
    other.f.sql(QStringLiteral("UPDATE Kelvra_Prikaz_Groups SET GroupName = 'Другая' WHERE IdGroup = 1"));
    QVERIFY(other.start());
    other.showOrdersTab();
    QCOMPARE(named<QComboBox>(other.w(), "cbGroupName")->count(), 0);
    QCOMPARE(named<QComboBox>(other.w(), "cbCategoryName")->count(), 0);
    QCOMPARE(named<QComboBox>(other.w(), "cbDocType")->count(), 0);
}

void TestOrders::failingFillKeepsLists()
{
    Orders o;
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    // Up picks the first category so that a second type is shown. This checks that the failed
    // refill keeps the user's choice, not just the defaults.
    QTest::keyClick(named<QComboBox>(w, "cbCategoryName"), Qt::Key_Up);
    QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), QStringLiteral("Медосмотр"));

    // The server is gone: the fills fail silently and every list keeps its items and choice.
    o.f.dm().conADOMain->disconnect();
    o.clickTab(named<QWidget>(w, "tPoly"));
    o.f.dialogs.clear();
    o.showOrdersTab();
    QCOMPARE(named<QComboBox>(w, "cbGroupName")->currentText(), QStringLiteral("Kelvra"));
    QCOMPARE(named<QComboBox>(w, "cbCategoryName")->count(), 2);
    QCOMPARE(named<QComboBox>(w, "cbCategoryName")->currentText(), QStringLiteral("Охрана труда"));
    QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), QStringLiteral("Медосмотр"));
    // The failed fill leaves the filler query closed, as in fillSelectorKeepsListOnFailure.
    QVERIFY(!o.f.dm().qryFrmMainDocTypesCombosFiller->isOpen());
    QCOMPARE(o.f.dialogs.calls.size(), 0);
}

// ---- Document list -------------------------------------------------------------------------------

void TestOrders::focusReloadsPages()
{
    Orders o;
    const QDateTime now = QDateTime::currentDateTime();
    // A-1 is marked important, while B-2 is not. The colour check below then covers both kinds of
    // row.
    const int withPages = o.addDocument(QStringLiteral("A-1"), now.addDays(-3), KelvraType, true);
    // The pages are added out of order, 3 then 2, so that the page label shows the lowest number
    // and not the first one stored.
    o.addPage(withPages, 3);
    o.addPage(withPages, 2);
    const int without = o.addDocument(QStringLiteral("B-2"), now.addDays(-2));
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();

    // Highest id first; the list's five columns.
    QCOMPARE(o.columnTexts(o.grid(), "cxgrdbclmnGrid1DBTableView1Number"), (QStringList{"B-2", "A-1"}));
    QCOMPARE(o.text(o.grid(), 0, "cxgrdbclmnGrid1DBTableView1type"), QStringLiteral("Инструктаж"));
    QCOMPARE(o.currentId().toInt(), without);

    o.clickRow(o.grid(), 1, "cxgrdbclmnGrid1DBTableView1Number");
    QCOMPARE(o.currentId().toInt(), withPages);
    // Moving to A-1 loads its two scan rows. The test expects the loading label hidden again
    // afterwards.
    QCOMPARE(o.f.dm().qryADOScan->recordCount(), 2);
    QCOMPARE(named<QLabel>(w, "cxlblDocPageNo")->text(), QStringLiteral("2"));   // the lowest page number, not the first stored
    QVERIFY(named<QLabel>(w, "lblDataLoad")->isHidden());

    // Moving back to B-2, which has no pages, must empty the scan query and set the label to "0".
    o.clickRow(o.grid(), 0, "cxgrdbclmnGrid1DBTableView1Number");
    QCOMPARE(o.currentId().toInt(), without);
    QCOMPARE(o.f.dm().qryADOScan->recordCount(), 0);
    QCOMPARE(named<QLabel>(w, "cxlblDocPageNo")->text(), QStringLiteral("0"));

    // Every cell is sky blue, the important document's too.
    const QColor skyBlue(166, 202, 240);
    // Every column of both rows is checked, so an important document gets no colour of its own.
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < o.grid()->model()->columnCount(); ++col)
            QCOMPARE(o.grid()->model()->index(row, col).data(Qt::BackgroundRole).value<QBrush>().color(), skyBlue);
}

void TestOrders::numberEditedInPlace()
{
    Orders o;
    const QDateTime now = QDateTime::currentDateTime();
    // The first document has the lower id, so it sits on row 1 of a list ordered by highest id
    // first.
    const int first = o.addDocument(QStringLiteral("5"), now.addDays(-4));
    o.addDocument(QStringLiteral("6"), now.addDays(-3));
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    DbGridView *g = o.grid();

    // Read-only until "Редактировать" is down.
    QVERIFY(!(o.cell(g, 1, "cxgrdbclmnGrid1DBTableView1Number").flags() & Qt::ItemIsEditable));
    named<QAction>(w, "dxbrbtnEdit")->trigger();
    QVERIFY(named<QAction>(w, "dxbrbtnEdit")->isChecked());
    QVERIFY(o.cell(g, 1, "cxgrdbclmnGrid1DBTableView1Number").flags() & Qt::ItemIsEditable);
    QVERIFY(o.cell(g, 1, "cxgrdbclmnGrid1DBTableView1type").flags() & Qt::ItemIsEditable);
    // "Стр." stays read-only in edit mode.
    QVERIFY(!(o.cell(g, 1, "cxgrdbclmnGrid1DBTablePageNumber").flags() & Qt::ItemIsEditable));

    // The number editor of row 1 is opened, replaced with "12/7" and committed. That alone does
    // not write the database; the click on row 0 below does.
    auto *editor = o.openEditor<QLineEdit>(g, 1, "cxgrdbclmnGrid1DBTableView1Number");
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("12/7"));
    o.commit(editor);
    // Leaving the row saves it.
    o.clickRow(g, 0, "cxgrdbclmnGrid1DBTableView1Date");
    QCOMPARE(o.f.sqlValue(QStringLiteral("SELECT Number FROM Kelvra_Prikaz_Main WHERE id = %1").arg(first)).toString(),
             QStringLiteral("12/7"));
    // Only the edited row changed: the document numbered "6" is still stored once.
    QCOMPARE(o.count(QStringLiteral("Number = '6'")), 1);
    QVERIFY(o.f.dialogs.calls.isEmpty());

    // Up again: read-only.
    named<QAction>(w, "dxbrbtnEdit")->trigger();
    QVERIFY(!(o.cell(g, 1, "cxgrdbclmnGrid1DBTableView1Number").flags() & Qt::ItemIsEditable));
}

void TestOrders::deleteDocument_data()
{
    // fromSearch says whether the row to delete is taken from a number search result or from the
    // main list. answer is the reply given to the confirmation. deleted is whether the row must be
    // gone.
    QTest::addColumn<bool>("fromSearch");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("main list, OK") << false << int(Answer::Ok) << true;
    QTest::newRow("main list, Cancel") << false << int(Answer::Cancel) << false;
    QTest::newRow("search result, OK") << true << int(Answer::Ok) << true;
    QTest::newRow("search result, Cancel") << true << int(Answer::Cancel) << false;
}

void TestOrders::deleteDocument()
{
    QFETCH(bool, fromSearch);
    QFETCH(int, answer);
    QFETCH(bool, deleted);

    Orders o;
    const QDateTime now = QDateTime::currentDateTime();
    // The secretary's document is dated ten days back at 10:00. The date search with both bounds
    // on that day then finds it, since 10:00 lies between the day's start and end.
    const QDate day = now.date().addDays(-10);
    // Both groups hold a "7"; the search lists the secretary's documents.
    const int kelvraOld = o.addDocument(QStringLiteral("7"), now.addDays(-9));
    o.addDocument(QStringLiteral("8"), now.addDays(-8));
    const int secretary = o.addDocument(QStringLiteral("7"), QDateTime(day, QTime(10, 0)), SecretaryType);
    o.addPage(secretary, 1);
    o.addPage(kelvraOld, 1);
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();

    // The date search holds the secretary's document too.
    o.searchMode(true);
    named<QDateEdit>(w, "cxdtdtFindDT1")->setDate(day);
    named<QDateEdit>(w, "cxdtdtFindDT2")->setDate(day);
    o.clickIn(named<QDateEdit>(w, "cxdtdtFindDT1"));
    QTest::mouseClick(named<QPushButton>(w, "btnFind"), Qt::LeftButton);
    QCOMPARE(o.f.dm().qryADOFindDT->recordCount(), 1);

    // Without search, the main list has "8" on row 0 and kelvraOld on row 1. With a number search
    // for "7", only the secretary's document is listed, on row 0.
    int victim = kelvraOld;
    if (fromSearch) {
        o.typeNumber(named<QLineEdit>(w, "cxtxtdtFindNo"), QStringLiteral("7"));
        QTest::mouseClick(named<QPushButton>(w, "btnFind"), Qt::LeftButton);
        QCOMPARE(o.grid()->model()->rowCount(), 1);
        victim = secretary;
    } else {
        o.searchMode(false);
    }
    QCOMPARE(o.grid()->model()->rowCount(), fromSearch ? 1 : 2);
    o.clickRow(o.grid(), fromSearch ? 0 : 1, "cxgrdbclmnGrid1DBTableView1Number");
    QCOMPARE(o.currentId().toInt(), victim);

    o.f.dialogs.clear();
    // The scripted answer is consumed by the confirmation. Cancel must leave both the row and the
    // current document untouched.
    o.f.dialogs.answers << Answer(answer);
    named<QAction>(w, "dxbrbtnDel")->trigger();
    QCOMPARE(o.f.dialogs.texts(Kind::Warning), QStringList{QStringLiteral("Вы действительно хотите удалить документ?")});
    QCOMPARE(o.f.dialogs.calls.first().buttons, DialogService::Buttons::OkCancel);
    QCOMPARE(o.f.dialogs.calls.size(), 1);

    QCOMPARE(o.count(QStringLiteral("id = %1").arg(victim)), deleted ? 0 : 1);
    // Three documents were stored, so a confirmed delete leaves 2 and a cancelled one leaves 3.
    QCOMPARE(o.count(), deleted ? 2 : 3);
    QVERIFY(named<QLabel>(w, "lblDataLoad")->isHidden());
    if (!deleted) {
        QCOMPARE(o.currentId().toInt(), victim);
        return;
    }
    // The main list and both searches are requeried with their parameters.
    const QStringList mainList = fromSearch ? QStringList{"8", "7"} : QStringList{"8"};
    QCOMPARE(TestStore::column(o.f.dm().qryADOMain, QStringLiteral("Number")), mainList);
    QCOMPARE(o.f.dm().qryADOFindNbr->recordCount(), 0);
    QCOMPARE(o.f.dm().qryADOFindDT->recordCount(), fromSearch ? 0 : 1);
    QCOMPARE(o.grid()->model()->rowCount(), fromSearch ? 0 : 1);
}

void TestOrders::failedDeleteHidesLoadingLabel()
{
    Orders o;
    o.addDocument(QStringLiteral("1"), QDateTime::currentDateTime().addDays(-1));
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    // The connection is dropped after the list loaded, so the delete reaches the database and
    // fails there.
    o.f.dm().conADOMain->disconnect();
    o.f.dialogs.clear();
    named<QAction>(w, "dxbrbtnDel")->trigger();
    // The error reaches the default handler; the label does not stay behind.
    QCOMPARE(o.f.dialogs.calls.size(), 2);
    QCOMPARE(o.f.dialogs.calls.at(1).kind, Kind::Error);
    QVERIFY(!o.f.dialogs.calls.at(1).text.isEmpty());
    QVERIFY(named<QLabel>(w, "lblDataLoad")->isHidden());
}

// ---- Adding --------------------------------------------------------------------------------------

void TestOrders::addDocument_data()
{
    // Each row gives the number typed, whether a type is chosen, whether Enter or the button adds,
    // the answer to the first dialog, the dialog texts expected and whether a row is added.
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("withType");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<bool>("added");

    const QString noNumber = QStringLiteral("Введите номер документа!");
    const QString noType = QStringLiteral("Укажите тип добавляемого документа!");
    const QString failed = QStringLiteral("Ошибка добавления документа в базу данных!");
    QTest::newRow("no number, OK") << QString() << true << false << int(Answer::Ok) << QStringList{noNumber} << false;
    QTest::newRow("no number, Cancel") << QString() << true << false << int(Answer::Cancel) << QStringList{noNumber} << false;
    // With neither number nor type, only the missing-number warning is expected, so the number is
    // checked before the type.
    QTest::newRow("no number and no type") << QString() << false << false << int(Answer::Ok) << QStringList{noNumber} << false;
    QTest::newRow("no type") << QStringLiteral("17") << false << false << int(Answer::Ok) << QStringList{noType} << false;
    QTest::newRow("no number by Enter") << QString() << true << true << int(Answer::Ok) << QStringList{noNumber} << false;
    QTest::newRow("no type by Enter") << QStringLiteral("17") << false << true << int(Answer::Ok) << QStringList{noType} << false;
    QTest::newRow("added") << QStringLiteral("17-K") << true << false << int(Answer::Ok) << QStringList{} << true;
    QTest::newRow("added by Enter") << QStringLiteral("18") << true << true << int(Answer::Ok) << QStringList{} << true;
    // Three blanks are not treated as an empty number: the document is stored with them.
    QTest::newRow("blanks are a number") << QStringLiteral("   ") << true << false << int(Answer::Ok) << QStringList{} << true;
    // Twenty-one digits exceed the 20 characters the message names. The add fails with the failed
    // text, followed by a line quoting the number.
    QTest::newRow("number too long for the table")
        << QString(21, QLatin1Char('9')) << true << false << int(Answer::Ok)
        << QStringList{failed + QStringLiteral("\nНомер: \"%1\" — длиннее допустимых 20 символов.").arg(QString(21, QLatin1Char('9')))}
        << false;
}

void TestOrders::addDocument()
{
    QFETCH(QString, number);
    QFETCH(bool, withType);
    QFETCH(bool, byEnter);
    QFETCH(int, answer);
    QFETCH(QStringList, messages);
    QFETCH(bool, added);

    Orders o;
    // A last category without types: the cascade leaves the type list empty.
    o.f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Categories (IdCategory, CategoryName, IdGroup) VALUES (9, 'Пустая', 1)"));
    const int old = o.addDocument(QStringLiteral("1"), QDateTime::currentDateTime().addDays(-5));
    o.addPage(old, 1);
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    // The old document has one page, so the label reads "1" before adding. After the add it must
    // drop to the new document's 0.
    QCOMPARE(named<QLabel>(w, "cxlblDocPageNo")->text(), QStringLiteral("1"));
    QCOMPARE(named<QComboBox>(w, "cbDocType")->count(), 0);
    if (withType) {
        // Up picks the fire safety category, whose single type becomes the chosen one.
        QTest::keyClick(named<QComboBox>(w, "cbCategoryName"), Qt::Key_Up);
        QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), QStringLiteral("Пожарный режим"));
    }

    const QDate chosen = QDate::currentDate().addDays(-2);
    named<QDateEdit>(w, "cxdtdDate")->setDate(chosen);
    // The click at x = 6 ticks the box. The stored Importance must then be 1.
    QTest::mouseClick(named<QCheckBox>(w, "cxchckbxImporten"), Qt::LeftButton, {}, QPoint(6, named<QCheckBox>(w, "cxchckbxImporten")->height() / 2));
    QVERIFY(named<QCheckBox>(w, "cxchckbxImporten")->isChecked());
    o.clickIn(named<QLineEdit>(w, "cxtxtdtNumber"));
    QTest::keyClicks(named<QLineEdit>(w, "cxtxtdtNumber"), number);
    QCOMPARE(named<QLineEdit>(w, "cxtxtdtNumber")->text(), number);
    // Focus is moved to the button so that the later focus check shows whether the warning put it
    // back into the number field.
    named<QPushButton>(w, "btnAddDoc")->setFocus();

    o.f.dialogs.clear();
    o.f.dialogs.answers << Answer(answer);
    // The times are widened by a millisecond on each side. The time of day stored in DT must fall
    // within the window around the click, while its date comes from the date box.
    const QTime before = QTime::currentTime().addMSecs(-1);
    if (byEnter)
        QTest::keyClick(named<QLineEdit>(w, "cxtxtdtNumber"), Qt::Key_Return);
    else
        QTest::mouseClick(named<QPushButton>(w, "btnAddDoc"), Qt::LeftButton);
    const QTime after = QTime::currentTime().addMSecs(1);

    QCOMPARE(o.f.dialogs.texts(), messages);
    if (!messages.isEmpty()) {
        const ScriptedDialogs::Call &call = o.f.dialogs.calls.first();
        // The missing-number warning offers OK and Cancel. The missing-type warning offers only
        // OK. The database failure is an error and the others are warnings.
        if (call.text.startsWith(QStringLiteral("Введите")))
            QCOMPARE(call.buttons, DialogService::Buttons::OkCancel);
        else if (call.text.startsWith(QStringLiteral("Укажите")))
            QCOMPARE(call.buttons, DialogService::Buttons::Ok);
        QCOMPARE(call.kind, call.text.startsWith(QStringLiteral("Ошибка")) ? Kind::Error : Kind::Warning);
    }
    // After a missing-number warning from the button, focus returns to the number field only when
    // the answer was Ok. The Enter rows are skipped, since there focus never left the field.
    if (number.isEmpty() && !byEnter)
        QCOMPARE(w.focusWidget() == named<QLineEdit>(w, "cxtxtdtNumber"), answer == int(Answer::Ok));
    QVERIFY(named<QLabel>(w, "lblDataLoad")->isHidden());
    QCOMPARE(o.count(), added ? 2 : 1);
    if (!added) {
        QCOMPARE(o.currentId().toInt(), old);
        return;
    }

    // The row as the panel gave it: the chosen day at the time of the click.
    QSqlQuery q = o.f.sql(QStringLiteral("SELECT id, id_type, Number, Page_Number, DT, Importance FROM Kelvra_Prikaz_Main "
                                         "WHERE id <> %1").arg(old));
    QVERIFY(q.next());
    const int id = q.value(0).toInt();
    // Type id 3 is the one the fire safety category offers in this store, so it matches the type
    // shown in the box.
    QCOMPARE(q.value(1).toInt(), 3);
    QCOMPARE(q.value(2).toString(), number);
    QCOMPARE(q.value(3).toInt(), 0);
    const QDateTime dt = readStamp(q.value(4));
    QCOMPARE(dt.date(), chosen);
    QVERIFY2(dt.time() >= before && dt.time() <= after, qPrintable(dt.toString()));
    QCOMPARE(q.value(5).toInt(), 1);
    q.finish();

    // The new document is focused, without pages; the panel keeps its values.
    QCOMPARE(o.currentId().toInt(), id);
    QCOMPARE(o.grid()->currentIndex().row(), 0);
    QCOMPARE(named<QLabel>(w, "cxlblDocPageNo")->text(), QStringLiteral("0"));
    QCOMPARE(named<QLineEdit>(w, "cxtxtdtNumber")->text(), number);
    QCOMPARE(named<QDateEdit>(w, "cxdtdDate")->date(), chosen);
    QVERIFY(named<QCheckBox>(w, "cxchckbxImporten")->isChecked());
    QCOMPARE(named<QComboBox>(w, "cbDocType")->currentText(), QStringLiteral("Пожарный режим"));

    // Pressing again sends the same document once more.
    QTest::mouseClick(named<QPushButton>(w, "btnAddDoc"), Qt::LeftButton);
    QCOMPARE(o.count(QStringLiteral("Number = '%1'").arg(number)), 2);
}

void TestOrders::addDocumentWhileAnotherWorkstationAdds()
{
    Orders o;
    // Another workstation's document lands between this one's insert and the
    // list's requery, newer than the clerk's own.
    o.f.sql(QStringLiteral("CREATE TRIGGER other_workstation AFTER INSERT ON Kelvra_Prikaz_Main WHEN NEW.Number = '555' "
                           "BEGIN INSERT INTO Kelvra_Prikaz_Main (id_type, Number, Page_Number, DT, Importance) "
                           "VALUES (NEW.id_type, 'чужой', 0, NEW.DT, 0); END"));
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    QVERIFY(!named<QComboBox>(w, "cbDocType")->currentText().isEmpty());
    o.clickIn(named<QLineEdit>(w, "cxtxtdtNumber"));
    QTest::keyClicks(named<QLineEdit>(w, "cxtxtdtNumber"), QStringLiteral("555"));
    QTest::keyClick(named<QLineEdit>(w, "cxtxtdtNumber"), Qt::Key_Return);
    // Any dialog fails the test, and its texts are printed joined with '|'.
    QVERIFY2(o.f.dialogs.calls.isEmpty(), qPrintable(o.f.dialogs.texts().join('|')));
    QCOMPARE(o.count(), 2);

    QSqlQuery q = o.f.sql(QStringLiteral("SELECT id FROM Kelvra_Prikaz_Main WHERE Number = '555'"));
    QVERIFY(q.next());
    const int ownId = q.value(0).toInt();
    q.finish();
    QCOMPARE(o.currentId().toInt(), ownId);

    // The next page goes to the clerk's own document.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.jpg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(KelvraFixture::jpeg(QImage(40, 60, QImage::Format_RGB32)));
    file.close();
    o.f.dialogs.paths << path;
    QTest::mouseClick(named<QPushButton>(w, "btnAddScan"), Qt::LeftButton);
    QVERIFY2(o.f.dialogs.texts(Kind::Error).isEmpty(), qPrintable(o.f.dialogs.texts().join('|')));
    // Only one document gained a page, and it is the clerk's "555", not the other workstation's
    // row.
    QCOMPARE(o.count(QStringLiteral("Page_Number = 1")), 1);
    QCOMPARE(o.count(QStringLiteral("Page_Number = 1 AND Number = '555'")), 1);
}

void TestOrders::enterWhileSearchingAddsNothing()
{
    Orders o;
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    // "40" is typed before search mode is entered. The text must survive the switch, and Enter
    // must then add nothing.
    o.typeNumber(named<QLineEdit>(w, "cxtxtdtNumber"), QStringLiteral("40"));
    o.searchMode(true);
    QVERIFY(!named<QPushButton>(w, "btnAddDoc")->isEnabled());
    QVERIFY(named<QLineEdit>(w, "cxtxtdtNumber")->isEnabled());
    QTest::keyClick(named<QLineEdit>(w, "cxtxtdtNumber"), Qt::Key_Return);
    QCOMPARE(o.count(), 0);
    QVERIFY(o.f.dialogs.calls.isEmpty());
    // The key still reaches the field.
    QTest::keyClicks(named<QLineEdit>(w, "cxtxtdtNumber"), QStringLiteral("1"));
    // The field stays enabled in search mode, so typing "1" after "40" gives "401".
    QCOMPARE(named<QLineEdit>(w, "cxtxtdtNumber")->text(), QStringLiteral("401"));

    // Out of search mode, the same Enter adds the document numbered "401".
    o.searchMode(false);
    QTest::keyClick(named<QLineEdit>(w, "cxtxtdtNumber"), Qt::Key_Return);
    QCOMPARE(o.count(QStringLiteral("Number = '401'")), 1);
}

// Number, Enter, next number, Enter: the focus comes back to the box with its
// text selected, so that each number replaces the one before (after a warning too).
void TestOrders::numbersTypedOneAfterAnother_data()
{
    // withType chooses between a store whose chosen category has types and one whose last category
    // has none.
    QTest::addColumn<bool>("withType");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("messages");

    const QString noType = QStringLiteral("Укажите тип добавляемого документа!");
    QTest::newRow("two documents") << true << QStringList{"1/15", "2/15"} << QStringList{};
    QTest::newRow("after the no-type warning") << false << QStringList{} << QStringList{noType, noType};
}

void TestOrders::numbersTypedOneAfterAnother()
{
    QFETCH(bool, withType);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, messages);
    Orders o;
    // Category 9 is added only for the no-type row. As the last category it leaves the type list
    // empty.
    if (!withType)
        o.f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Categories (IdCategory, CategoryName, IdGroup) VALUES (9, 'Пустая', 1)"));
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    QCOMPARE(named<QComboBox>(w, "cbDocType")->count() > 0, withType);
    named<QDateEdit>(w, "cxdtdDate")->setDate(QDate::currentDate());

    o.clickIn(named<QLineEdit>(w, "cxtxtdtNumber"));
    QTest::keyClicks(named<QLineEdit>(w, "cxtxtdtNumber"), QStringLiteral("1/15"));
    QTest::keyClick(named<QLineEdit>(w, "cxtxtdtNumber"), Qt::Key_Return);
    // Focus is back in the number field and the whole number is selected. The next keys then
    // replace "1/15" instead of being appended to it.
    QCOMPARE(w.focusWidget(), named<QLineEdit>(w, "cxtxtdtNumber"));
    QCOMPARE(named<QLineEdit>(w, "cxtxtdtNumber")->selectedText(), QStringLiteral("1/15"));
    QTest::keyClicks(named<QLineEdit>(w, "cxtxtdtNumber"), QStringLiteral("2/15"));
    QTest::keyClick(named<QLineEdit>(w, "cxtxtdtNumber"), Qt::Key_Return);
    QCOMPARE(named<QLineEdit>(w, "cxtxtdtNumber")->selectedText(), QStringLiteral("2/15"));

    QStringList numbers;
    // The numbers are read in id order, so "1/15" must be stored before "2/15".
    QSqlQuery q = o.f.sql(QStringLiteral("SELECT Number FROM Kelvra_Prikaz_Main ORDER BY id"));
    while (q.next())
        numbers << q.value(0).toString();
    QCOMPARE(numbers, stored);
    QCOMPARE(o.f.dialogs.texts(), messages);
}

// ---- Finding -------------------------------------------------------------------------------------

void TestOrders::numberSearchIsExact()
{
    Orders o;
    const QDateTime now = QDateTime::currentDateTime();
    // Older than the main list's 720 days: the search still finds it.
    const int twelve = o.addDocument(QStringLiteral("12"), now.addDays(-1000), SecretaryType);
    o.addDocument(QStringLiteral("112"), now.addDays(-3), SecretaryType);
    o.addDocument(QStringLiteral("12/1"), now.addDays(-2), SecretaryType);
    // A recent "12" of the program's own type is the only row of the main list. The number search
    // must not return it.
    o.addDocument(QStringLiteral("12"), now.addDays(-1), KelvraType);
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    QCOMPARE(o.grid()->model()->rowCount(), 1);

    // Ticking before any search shows an empty list.
    o.searchMode(true);
    QCOMPARE(o.grid()->dataSource(), o.f.dm().dsFind);
    QCOMPARE(o.grid()->model()->rowCount(), 0);
    QCOMPARE(named<QLabel>(w, "cxlblDocPageNo")->text(), QStringLiteral("0"));

    o.typeNumber(named<QLineEdit>(w, "cxtxtdtFindNo"), QStringLiteral("12"));
    // Enter in the number field runs the number search. Only the exact "12" of the secretary's
    // type is found, not "112", not "12/1" and not the program's own "12".
    QTest::keyClick(named<QLineEdit>(w, "cxtxtdtFindNo"), Qt::Key_Return);
    QCOMPARE(o.f.dm().dsFind->dataSet(), o.f.dm().qryADOFindNbr);
    QCOMPARE(o.grid()->model()->rowCount(), 1);
    QCOMPARE(o.currentId().toInt(), twelve);
    QVERIFY(o.f.dialogs.calls.isEmpty());
    QVERIFY(named<QLabel>(w, "lblDataLoad")->isHidden());
    // The next number typed replaces the one searched.
    QCOMPARE(named<QLineEdit>(w, "cxtxtdtFindNo")->selectedText(), QStringLiteral("12"));
    QTest::keyClicks(named<QLineEdit>(w, "cxtxtdtFindNo"), QStringLiteral("112"));
    QTest::keyClick(named<QLineEdit>(w, "cxtxtdtFindNo"), Qt::Key_Return);
    QCOMPARE(o.columnTexts(o.grid(), "cxgrdbclmnGrid1DBTableView1Number"), QStringList{QStringLiteral("112")});

    o.typeNumber(named<QLineEdit>(w, "cxtxtdtFindNo"), QStringLiteral("12/1"));
    QTest::mouseClick(named<QPushButton>(w, "btnFind"), Qt::LeftButton);
    QCOMPARE(o.columnTexts(o.grid(), "cxgrdbclmnGrid1DBTableView1Number"), QStringList{QStringLiteral("12/1")});

    // A number longer than the column: the usual warning, then the box and its limit.
    const QString tooLong(21, QLatin1Char('1'));
    o.typeNumber(named<QLineEdit>(w, "cxtxtdtFindNo"), tooLong);
    QTest::keyClick(named<QLineEdit>(w, "cxtxtdtFindNo"), Qt::Key_Return);
    QCOMPARE(o.f.dialogs.texts(Kind::Warning),
             QStringList{QStringLiteral("Укажите номер документа!\nНомер: \"%1\" — длиннее допустимых 20 символов.").arg(tooLong)});
}

// A date box with its text selected takes a whole date typed over it; the
// document then carries that date. An impossible or unfinished date stays in
// the box as typed and is refused under the box's caption: no document is
// stored with another date.
void TestOrders::datesTypedWhole_data()
{
    // typed is the text entered over the selected date. expected is the date taken, or an invalid
    // QDate when refused. refusal is the line expected after the add error, or empty when the date
    // is taken.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("expected");
    QTest::addColumn<QString>("refusal");

    const QDate march5(2026, 3, 5);
    QTest::newRow("day.month.year") << "05.03.2026" << march5 << "";
    QTest::newRow("without leading zeros") << "5.3.2026" << march5 << "";
    // Eight digits with no separators are read as day, month and year, so 05032026 gives 5 March
    // 2026.
    QTest::newRow("digits only") << "05032026" << march5 << "";
    QTest::newRow("two-digit year") << "5.3.26" << march5 << "";
    QTest::newRow("other separators") << "05/03/2026" << march5 << "";
    QTest::newRow("no such day") << "31.02.2026" << QDate() << "Дата: \"31.02.2026\" — такой даты нет.";
    QTest::newRow("no such day, digits only") << "31022026" << QDate() << "Дата: \"31022026\" — такой даты нет.";
    // In 05132026 the month is 13, so the text is refused even though each part is two or four
    // digits.
    QTest::newRow("no such month") << "05132026" << QDate() << "Дата: \"05132026\" — такой даты нет.";
    // "05.03" lacks the year. Its refusal names the expected DD.MM.YYYY form instead of saying the
    // date does not exist.
    QTest::newRow("unfinished") << "05.03" << QDate() << "Дата: \"05.03\" — не дата (ожидается ДД.ММ.ГГГГ).";
}

void TestOrders::datesTypedWhole()
{
    QFETCH(QString, typed);
    QFETCH(QDate, expected);
    QFETCH(QString, refusal);
    Orders o;
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    QCOMPARE(named<QDateEdit>(w, "cxdtdDate")->date(), QDate::currentDate());

    o.clickIn(named<QDateEdit>(w, "cxdtdDate"));
    // Ctrl+A selects the box's whole text. The typed date then replaces all sections instead of
    // only the one clicked.
    QTest::keyClick(named<QDateEdit>(w, "cxdtdDate"), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(named<QDateEdit>(w, "cxdtdDate"), typed);
    QTest::keyClick(named<QDateEdit>(w, "cxdtdDate"), Qt::Key_Tab);
    QCoreApplication::processEvents();   // the box's own focus-out has run
    if (!refusal.isEmpty()) {
        // Never replaced by another date: what was typed stays, and adding refuses it.
        QCOMPARE(named<QDateEdit>(w, "cxdtdDate")->text(), typed);
        o.typeNumber(named<QLineEdit>(w, "cxtxtdtNumber"), QStringLiteral("5"));
        QTest::keyClick(named<QLineEdit>(w, "cxtxtdtNumber"), Qt::Key_Return);
        // The refused date blocks the add, so no row with the number "5" is stored. The error
        // shows the failed text followed by the refusal.
        QCOMPARE(o.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main WHERE Number = '5'")).toInt(), 0);
        QCOMPARE(o.f.dialogs.texts(Kind::Error), QStringList{QStringLiteral("Ошибка добавления документа в базу данных!\n") + refusal});
        // Typed again, right, it is taken.
        o.clickIn(named<QDateEdit>(w, "cxdtdDate"));
        QTest::keyClick(named<QDateEdit>(w, "cxdtdDate"), Qt::Key_A, Qt::ControlModifier);
        // Here the date is checked right after typing, with no Tab, so a valid whole date is taken
        // as soon as it is complete.
        QTest::keyClicks(named<QDateEdit>(w, "cxdtdDate"), QStringLiteral("05032026"));
        QCOMPARE(named<QDateEdit>(w, "cxdtdDate")->date(), QDate(2026, 3, 5));
        o.typeNumber(named<QLineEdit>(w, "cxtxtdtNumber"), QStringLiteral("6"));
        QTest::keyClick(named<QLineEdit>(w, "cxtxtdtNumber"), Qt::Key_Return);
        QCOMPARE(readStamp(o.f.sqlValue(QStringLiteral("SELECT DT FROM Kelvra_Prikaz_Main WHERE Number = '6'"))).date(),
                 QDate(2026, 3, 5));
        return;
    }
    // The accepted date is shown back in dd.MM.yyyy form, so "5.3.26" reads "05.03.2026".
    QCOMPARE(named<QDateEdit>(w, "cxdtdDate")->date(), expected);
    QCOMPARE(named<QDateEdit>(w, "cxdtdDate")->text(), expected.toString(QStringLiteral("dd.MM.yyyy")));

    // Arrows still step one section of the date taken (the day, clicked at the left).
    if (expected.day() > 1 && expected.day() < 28) {
        o.clickIn(named<QDateEdit>(w, "cxdtdDate"));
        QTest::keyClick(named<QDateEdit>(w, "cxdtdDate"), Qt::Key_Up);
        QCOMPARE(named<QDateEdit>(w, "cxdtdDate")->date(), expected.addDays(1));
        QTest::keyClick(named<QDateEdit>(w, "cxdtdDate"), Qt::Key_Down);
        QCOMPARE(named<QDateEdit>(w, "cxdtdDate")->date(), expected);
    }

    o.typeNumber(named<QLineEdit>(w, "cxtxtdtNumber"), QStringLiteral("5"));
    QTest::keyClick(named<QLineEdit>(w, "cxtxtdtNumber"), Qt::Key_Return);
    QCOMPARE(readStamp(o.f.sqlValue(QStringLiteral("SELECT DT FROM Kelvra_Prikaz_Main WHERE Number = '5'"))).date(),
             expected);
}

// The list's type column and the «Тип» box have room for the longest type name.
void TestOrders::typeNamesFit()
{
    Orders o;
    o.addDocument(QStringLiteral("1"), QDateTime::currentDateTime(), KelvraType);
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    // Every type name in the table is measured with the grid's font, keeping the widest one and
    // its text for the failure message.
    QSqlQuery names = o.f.sql(QStringLiteral("SELECT d_type FROM Kelvra_Prikaz_Types"));
    int widest = 0;
    QString longest;
    while (names.next()) {
        const int width = o.grid()->fontMetrics().horizontalAdvance(names.value(0).toString());
        if (width > widest) {
            widest = width;
            longest = names.value(0).toString();
        }
    }
    QVERIFY(widest > 0);
    // The first column must fit the widest name plus 6 pixels. The message prints the name, the
    // column width and the width needed.
    QVERIFY2(o.grid()->columnWidth(0) >= widest + 6, qPrintable(QStringLiteral("%1: %2 < %3").arg(longest).arg(o.grid()->columnWidth(0)).arg(widest + 6)));
    // The box shows the name in the part left of its arrow.
    QStyleOptionComboBox option;
    option.initFrom(named<QComboBox>(w, "cbDocType"));
    const QRect text = named<QComboBox>(w, "cbDocType")->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, named<QComboBox>(w, "cbDocType"));
    QVERIFY2(text.width() >= named<QComboBox>(w, "cbDocType")->fontMetrics().horizontalAdvance(longest), qPrintable(longest));
}

// Typed whole into the search dates, Enter searches with the dates typed.
void TestOrders::datesTypedWholeIntoSearch()
{
    Orders o;
    // Only the document dated 5 March lies between 4 and 6 March. The one dated 3 March shows
    // whether the start bound is applied.
    o.addDocument(QStringLiteral("before"), QDateTime(QDate(2026, 3, 3), QTime(12, 0)), SecretaryType);
    o.addDocument(QStringLiteral("inside"), QDateTime(QDate(2026, 3, 5), QTime(12, 0)), SecretaryType);
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    o.searchMode(true);
    o.clickIn(named<QDateEdit>(w, "cxdtdtFindDT1"));
    QTest::keyClick(named<QDateEdit>(w, "cxdtdtFindDT1"), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(named<QDateEdit>(w, "cxdtdtFindDT1"), QStringLiteral("04.03.2026"));
    o.clickIn(named<QDateEdit>(w, "cxdtdtFindDT2"));
    QTest::keyClick(named<QDateEdit>(w, "cxdtdtFindDT2"), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(named<QDateEdit>(w, "cxdtdtFindDT2"), QStringLiteral("6.3.26"));
    // Enter in the end date runs the date search with both typed dates, which are taken before the
    // search starts.
    QTest::keyClick(named<QDateEdit>(w, "cxdtdtFindDT2"), Qt::Key_Return);
    QCOMPARE(named<QDateEdit>(w, "cxdtdtFindDT1")->date(), QDate(2026, 3, 4));
    QCOMPARE(named<QDateEdit>(w, "cxdtdtFindDT2")->date(), QDate(2026, 3, 6));
    QCOMPARE(o.columnTexts(o.grid(), "cxgrdbclmnGrid1DBTableView1Number"), QStringList{QStringLiteral("inside")});

    // An impossible date searches nothing: it is refused under its caption.
    o.clickIn(named<QDateEdit>(w, "cxdtdtFindDT1"));
    QTest::keyClick(named<QDateEdit>(w, "cxdtdtFindDT1"), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(named<QDateEdit>(w, "cxdtdtFindDT1"), QStringLiteral("31022026"));
    // 31 February is refused under the start date's caption. The error is expected to begin with
    // that caption, the typed text stays in the box, and the earlier result stays in the list.
    QTest::keyClick(named<QDateEdit>(w, "cxdtdtFindDT1"), Qt::Key_Return);
    QCoreApplication::processEvents();
    QCOMPARE(named<QDateEdit>(w, "cxdtdtFindDT1")->text(), QStringLiteral("31022026"));
    QCOMPARE(o.f.dialogs.texts(Kind::Error), QStringList{QStringLiteral("с: \"31022026\" — такой даты нет.")});
    QCOMPARE(o.columnTexts(o.grid(), "cxgrdbclmnGrid1DBTableView1Number"), QStringList{QStringLiteral("inside")});
}

void TestOrders::dateSearchBounds()
{
    Orders o;
    // The documents straddle each bound by one second. The expected rows keep 00:00:01 of the
    // first day and 23:59:58 of the last, and leave out both 00:00:00 of the first day and
    // 23:59:59 of the last.
    const QDate first(2024, 3, 10), last(2024, 3, 12);
    o.addDocument(QStringLiteral("before"), QDateTime(first.addDays(-1), QTime(23, 59, 59)), SecretaryType);
    o.addDocument(QStringLiteral("midnight"), QDateTime(first, QTime(0, 0)), SecretaryType);
    const int early = o.addDocument(QStringLiteral("early"), QDateTime(first, QTime(0, 0, 1)), SecretaryType);
    const int inside = o.addDocument(QStringLiteral("inside"), QDateTime(last, QTime(12, 0)), SecretaryType);
    const int late = o.addDocument(QStringLiteral("late"), QDateTime(last, QTime(23, 59, 58)), SecretaryType);
    o.addDocument(QStringLiteral("end"), QDateTime(last, QTime(23, 59, 59)), SecretaryType);
    o.addDocument(QStringLiteral("after"), QDateTime(last.addDays(1), QTime(0, 0, 1)), SecretaryType);
    // A document of the program's own type inside the range must not appear, since the date search
    // lists the other group's type.
    o.addDocument(QStringLiteral("own group"), QDateTime(last, QTime(12, 0)), KelvraType);
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    o.searchMode(true);
    // Both search dates start at today.
    QCOMPARE(named<QDateEdit>(w, "cxdtdtFindDT1")->date(), QDate::currentDate());
    QCOMPARE(named<QDateEdit>(w, "cxdtdtFindDT2")->date(), QDate::currentDate());

    named<QDateEdit>(w, "cxdtdtFindDT1")->setDate(first);
    named<QDateEdit>(w, "cxdtdtFindDT2")->setDate(last);
    o.clickIn(named<QDateEdit>(w, "cxdtdtFindDT2"));
    QTest::keyClick(named<QDateEdit>(w, "cxdtdtFindDT2"), Qt::Key_Return);
    QCOMPARE(o.f.dm().dsFind->dataSet(), o.f.dm().qryADOFindDT);
    // Newest first.
    QCOMPARE(o.columnTexts(o.grid(), "cxgrdbclmnGrid1DBTableView1Number"), (QStringList{"late", "inside", "early"}));
    QCOMPARE(o.currentId().toInt(), late);
    // The ids confirm the newest-first order by date, not by insertion: late, inside, early.
    QCOMPARE(TestStore::column(o.f.dm().qryADOFindDT, QStringLiteral("id")),
             (QStringList{QString::number(late), QString::number(inside), QString::number(early)}));
    QVERIFY(o.f.dialogs.calls.isEmpty());

    // A start after the end: an empty list and no message.
    named<QDateEdit>(w, "cxdtdtFindDT1")->setDate(last);
    named<QDateEdit>(w, "cxdtdtFindDT2")->setDate(first);
    o.clickIn(named<QDateEdit>(w, "cxdtdtFindDT1"));
    QTest::keyClick(named<QDateEdit>(w, "cxdtdtFindDT1"), Qt::Key_Return);
    QCOMPARE(o.grid()->model()->rowCount(), 0);
    QCOMPARE(named<QLabel>(w, "cxlblDocPageNo")->text(), QStringLiteral("0"));
    QVERIFY(o.f.dialogs.calls.isEmpty());
}

void TestOrders::criteriaSubStates()
{
    Orders o;
    o.addDocument(QStringLiteral("3"), QDateTime::currentDateTime().addDays(-1));
    // The document numbered "2" is stored second, so it has the highest id and heads the main
    // list.
    const int highest = o.addDocument(QStringLiteral("2"), QDateTime::currentDateTime().addDays(-2));
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    named<QAction>(w, "dxbrbtnEdit")->trigger();

    // The order is number field, start date, end date, Find button, Add button.
    auto states = [&w] {
        return QList<bool>{named<QLineEdit>(w, "cxtxtdtFindNo")->isEnabled(), named<QDateEdit>(w, "cxdtdtFindDT1")->isEnabled(), named<QDateEdit>(w, "cxdtdtFindDT2")->isEnabled(),
                           named<QPushButton>(w, "btnFind")->isEnabled(), named<QPushButton>(w, "btnAddDoc")->isEnabled()};
    };
    // Outside search mode only adding is possible, and clicking the disabled number field changes
    // nothing.
    QCOMPARE(states(), (QList<bool>{false, false, false, false, true}));
    // A disabled field takes no clicks.
    o.clickIn(named<QLineEdit>(w, "cxtxtdtFindNo"));
    QCOMPARE(states(), (QList<bool>{false, false, false, false, true}));

    o.searchMode(true);
    QCOMPARE(states(), (QList<bool>{true, true, true, true, false}));
    // Edit mode belongs to the view: the search list is editable too.
    QVERIFY(o.grid()->editingEnabled());

    o.clickIn(named<QLineEdit>(w, "cxtxtdtFindNo"));
    // Clicking the number field closes both date boxes, so the search kind is decided by the field
    // last clicked.
    QCOMPARE(states(), (QList<bool>{true, false, false, true, false}));
    // With the number field empty, Find runs a date search. All search fields are enabled again
    // afterwards.
    QTest::mouseClick(named<QPushButton>(w, "btnFind"), Qt::LeftButton);   // empty number: a date search
    QCOMPARE(o.f.dm().dsFind->dataSet(), o.f.dm().qryADOFindDT);
    QCOMPARE(states(), (QList<bool>{true, true, true, true, false}));
    o.clickIn(named<QDateEdit>(w, "cxdtdtFindDT1"));
    // Clicking a date box closes the number field, and a click on that closed field then changes
    // nothing.
    QCOMPARE(states(), (QList<bool>{false, true, true, true, false}));
    o.clickIn(named<QLineEdit>(w, "cxtxtdtFindNo"));   // disabled: nothing happens
    QCOMPARE(states(), (QList<bool>{false, true, true, true, false}));
    // Enter in a date box runs the search and opens all fields again.
    QTest::keyClick(named<QDateEdit>(w, "cxdtdtFindDT1"), Qt::Key_Return);
    QCOMPARE(states(), (QList<bool>{true, true, true, true, false}));
    o.clickIn(named<QDateEdit>(w, "cxdtdtFindDT2"));
    QCOMPARE(states(), (QList<bool>{false, true, true, true, false}));

    // Unticking: the main list, requeried and on its first row; the fields keep their text.
    named<QLineEdit>(w, "cxtxtdtFindNo")->setText(QStringLiteral("77"));
    // The main query is moved to its last row before unticking, so the check on row 0 shows that
    // leaving search mode requeries the list and returns to its first row.
    o.f.dm().qryADOMain->last();
    o.searchMode(false);
    QCOMPARE(states(), (QList<bool>{false, false, false, false, true}));
    QCOMPARE(o.grid()->dataSource(), o.f.dm().dsMain);
    QCOMPARE(o.currentId().toInt(), highest);
    QCOMPARE(o.grid()->currentIndex().row(), 0);
    QCOMPARE(named<QLineEdit>(w, "cxtxtdtFindNo")->text(), QStringLiteral("77"));
    QVERIFY(o.grid()->editingEnabled());
}

void TestOrders::searchKind_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("clickDate");
    QTest::addColumn<QString>("expected");

    // A typed number with the field enabled selects the number query. An empty number, or a number
    // in a field closed by a date click, selects the date query.
    QTest::newRow("number typed") << QStringLiteral("5") << false << "qryADOFindNbr";
    QTest::newRow("number empty") << QString() << false << "qryADOFindDT";
    QTest::newRow("number typed but field disabled") << QStringLiteral("5") << true << "qryADOFindDT";
}

void TestOrders::searchKind()
{
    QFETCH(QString, number);
    QFETCH(bool, clickDate);
    QFETCH(QString, expected);

    Orders o;
    const int numbered = o.addDocument(QStringLiteral("5"), QDateTime(QDate(2020, 1, 1), QTime(9, 0)), SecretaryType);
    // The document is stamped at 00:00:01 today, since a stamp at exactly midnight would fall
    // outside the date search range. The default dates of today then find it.
    const int today = o.addDocument(QStringLiteral("6"), QDateTime(QDate::currentDate(), QTime(0, 0, 1)), SecretaryType);
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    o.searchMode(true);
    if (!number.isEmpty())
        o.typeNumber(named<QLineEdit>(w, "cxtxtdtFindNo"), number);
    if (clickDate) {
        // All open again with the number kept, then the dates chosen.
        o.searchMode(false);
        o.searchMode(true);
        o.clickIn(named<QDateEdit>(w, "cxdtdtFindDT1"));
        QVERIFY(!named<QLineEdit>(w, "cxtxtdtFindNo")->isEnabled());
        QCOMPARE(named<QLineEdit>(w, "cxtxtdtFindNo")->text(), number);
    }
    QTest::mouseClick(named<QPushButton>(w, "btnFind"), Qt::LeftButton);
    QCOMPARE(o.f.dm().dsFind->dataSet()->name(), expected);
    QCOMPARE(o.grid()->model()->rowCount(), 1);
    QCOMPARE(o.currentId().toInt(), expected == QLatin1String("qryADOFindNbr") ? numbered : today);
    // The number parameter is set only by a number search. After a date search it stays null.
    QCOMPARE(o.f.dm().qryADOFindNbr->param(QStringLiteral("pNumber")).isNull(), expected != QLatin1String("qryADOFindNbr"));
}

void TestOrders::searchFailure_data()
{
    QTest::addColumn<bool>("byNumber");
    QTest::addColumn<QString>("message");

    QTest::newRow("number search") << true << QStringLiteral("Укажите номер документа!");
    QTest::newRow("date search") << false << QStringLiteral("Укажите начальную и конечную дату поиска!");
}

void TestOrders::searchFailure()
{
    QFETCH(bool, byNumber);
    QFETCH(QString, message);

    Orders o;
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    o.searchMode(true);
    // A first search of the same kind, so that no rebinding reloads pages on the dead connection.
    if (byNumber)
        o.typeNumber(named<QLineEdit>(w, "cxtxtdtFindNo"), QStringLiteral("1"));
    QTest::mouseClick(named<QPushButton>(w, "btnFind"), Qt::LeftButton);
    QVERIFY(o.f.dialogs.calls.isEmpty());

    o.f.dm().conADOMain->disconnect();
    // The click picks the search kind: the number field for a number search, the start date for a
    // date search.
    if (byNumber)
        o.clickIn(named<QLineEdit>(w, "cxtxtdtFindNo"));
    else
        o.clickIn(named<QDateEdit>(w, "cxdtdtFindDT1"));
    QTest::mouseClick(named<QPushButton>(w, "btnFind"), Qt::LeftButton);
    // A lost connection reports the same warning as missing search input, as the only dialog. The
    // loading label is hidden again afterwards.
    QCOMPARE(o.f.dialogs.texts(Kind::Warning), QStringList{message});
    QCOMPARE(o.f.dialogs.calls.size(), 1);
    QVERIFY(named<QLabel>(w, "lblDataLoad")->isHidden());
    // The fields are all open again.
    QVERIFY(named<QLineEdit>(w, "cxtxtdtFindNo")->isEnabled() && named<QDateEdit>(w, "cxdtdtFindDT1")->isEnabled() && named<QDateEdit>(w, "cxdtdtFindDT2")->isEnabled());

    // Leaving search mode while the main list cannot be requeried: the errors
    // are shown, and the panel still follows the box.
    o.f.dialogs.clear();
    // Leaving search mode on the dead connection makes the main list's requery fail with errors.
    // The panel still switches: Add is enabled and the search fields are closed.
    o.searchMode(false);
    QVERIFY(!o.f.dialogs.texts(Kind::Error).isEmpty());
    QVERIFY(named<QPushButton>(w, "btnAddDoc")->isEnabled());
    QVERIFY(!named<QPushButton>(w, "btnFind")->isEnabled() && !named<QLineEdit>(w, "cxtxtdtFindNo")->isEnabled() && !named<QDateEdit>(w, "cxdtdtFindDT1")->isEnabled());
}

// ---- Document types dictionary -------------------------------------------------------------------

void TestOrders::dictionaryOpensModeless()
{
    Orders o;
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    // The dictionary window exists before it is opened but is hidden. The same instance must be
    // reused on every opening.
    TfrmDocTypes *d = o.f.app().frmDocTypes;
    QVERIFY(!d->isVisible());

    named<QAction>(w, "dxbrbtnDocTypes")->trigger();
    QVERIFY(d->isVisible());
    QVERIFY(!d->isModal());
    // No modal widget is active, so the main window stays usable while the dictionary is open.
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(named<QComboBox>(d, "cxcbxGroupName")->currentText(), QStringLiteral("Kelvra"));
    QCOMPARE(named<QComboBox>(d, "cxcbxCategoryName")->count(), 2);
    // The last category is chosen at first, as in the main form's selectors.
    QCOMPARE(named<QComboBox>(d, "cxcbxCategoryName")->currentText(), QStringLiteral("Пожарная безопасность"));
    // The types of the program's group with their category and group.
    QCOMPARE(o.columnTexts(named<DbGridView>(d, "cxgrdDocTypes1"), "cxgrdbtblvwGrid1DBTableView1d_type"),
             (QStringList{"Инструктаж", "Медосмотр", "Пожарный режим"}));
    QCOMPARE(o.text(named<DbGridView>(d, "cxgrdDocTypes1"), 2, "cxgrdbtblvwGrid1DBTableView1CategoryName"),
             QStringLiteral("Пожарная безопасность"));
    QCOMPARE(o.text(named<DbGridView>(d, "cxgrdDocTypes1"), 2, "cxgrdbtblvwGrid1DBTableView1GroupName"), QStringLiteral("Kelvra"));

    // Opened again while open: brought forward, not refilled.
    QTest::keyClick(named<QComboBox>(d, "cxcbxCategoryName"), Qt::Key_Up);
    QCOMPARE(named<QComboBox>(d, "cxcbxCategoryName")->currentText(), QStringLiteral("Охрана труда"));
    named<QAction>(w, "dxbrbtnDocTypes")->trigger();
    QVERIFY(d->isVisible());
    QCOMPARE(named<QComboBox>(d, "cxcbxCategoryName")->currentText(), QStringLiteral("Охрана труда"));

    // Closed and opened: refilled, the category chosen kept while it exists.
    d->close();
    QVERIFY(!d->isVisible());
    named<QAction>(w, "dxbrbtnDocTypes")->trigger();
    QCOMPARE(named<QComboBox>(d, "cxcbxCategoryName")->currentText(), QStringLiteral("Охрана труда"));
    d->close();
    // With category 1 deleted, reopening falls back to the last remaining category.
    o.f.sql(QStringLiteral("DELETE FROM Kelvra_Prikaz_Categories WHERE IdCategory = 1"));
    named<QAction>(w, "dxbrbtnDocTypes")->trigger();
    QCOMPARE(named<QComboBox>(d, "cxcbxCategoryName")->currentText(), QStringLiteral("Пожарная безопасность"));
    QCOMPARE(o.f.app().frmDocTypes, d);
    QVERIFY(o.f.dialogs.calls.isEmpty());
}

void TestOrders::dictionaryTypeFollowsInList()
{
    Orders o;
    o.addDocument(QStringLiteral("30"), QDateTime::currentDateTime().addDays(-2));
    const int doc = o.addDocument(QStringLiteral("31"), QDateTime::currentDateTime().addDays(-1));   // the list's first row
    QVERIFY(o.start());
    TfrmMain &w = o.w();
    o.showOrdersTab();
    DbGridView *list = o.grid();
    const char *typeColumn = "cxgrdbclmnGrid1DBTableView1type";
    QCOMPARE(o.text(list, 0, typeColumn), QStringLiteral("Инструктаж"));

    named<QAction>(w, "dxbrbtnDocTypes")->trigger();
    TfrmDocTypes *d = o.f.app().frmDocTypes;
    DbGridView *types = named<DbGridView>(d, "cxgrdDocTypes1");

    // Added under the chosen category.
    QTest::keyClick(named<QComboBox>(d, "cxcbxCategoryName"), Qt::Key_Up);
    o.clickIn(named<QLineEdit>(d, "cxtxtdtNewTypes"));
    QTest::keyClicks(named<QLineEdit>(d, "cxtxtdtNewTypes"), QStringLiteral("Order-N"));
    QTest::mouseClick(named<QPushButton>(d, "btnAddType"), Qt::LeftButton);
    QCOMPARE(o.f.sqlValue(QStringLiteral("SELECT idCategory FROM Kelvra_Prikaz_Types WHERE d_type = 'Order-N'")).toInt(), 1);
    const int added = o.f.sqlValue(QStringLiteral("SELECT id FROM Kelvra_Prikaz_Types WHERE d_type = 'Order-N'")).toInt();
    QVERIFY(o.columnTexts(types, "cxgrdbtblvwGrid1DBTableView1d_type").contains(QStringLiteral("Order-N")));
    QCOMPARE(named<QLineEdit>(d, "cxtxtdtNewTypes")->text(), QStringLiteral("Order-N"));

    // The list's "Тип" editor offers it at once; choosing it writes the document's type.
    w.activateWindow();
    named<QAction>(w, "dxbrbtnEdit")->trigger();
    // The type column's editor is a combo box. It already offers the type just added in the
    // dictionary, without the list being reloaded.
    auto *box = o.openEditor<QComboBox>(list, 0, typeColumn);
    QVERIFY(box);
    const int offered = box->findText(QStringLiteral("Order-N"));
    QVERIFY(offered >= 0);
    box->setCurrentIndex(offered);
    o.commit(box);

    // Clicking another row saves the edited row, so id_type becomes the new type's id.
    o.clickRow(list, 1, "cxgrdbclmnGrid1DBTableView1Date");
    QCOMPARE(o.f.sqlValue(QStringLiteral("SELECT id_type FROM Kelvra_Prikaz_Main WHERE id = %1").arg(doc)).toInt(), added);
    QCOMPARE(o.text(list, 0, typeColumn), QStringLiteral("Order-N"));
    named<QAction>(w, "dxbrbtnEdit")->trigger();

    // Renamed in place: written back, and the list follows at once.
    d->activateWindow();
    QVERIFY(!(o.cell(types, 0, "cxgrdbtblvwGrid1DBTableView1d_type").flags() & Qt::ItemIsEditable));
    // Turning on the dictionary's edit mode turns off the main list's edit mode. The two modes are
    // never on together.
    named<QAction>(w, "dxbrbtnEditTypes")->trigger();
    QVERIFY(!named<QAction>(w, "dxbrbtnEdit")->isChecked());
    QVERIFY(!list->editingEnabled());
    const int row = o.columnTexts(types, "cxgrdbtblvwGrid1DBTableView1d_type").indexOf(QStringLiteral("Order-N"));
    QVERIFY(o.cell(types, row, "cxgrdbtblvwGrid1DBTableView1d_type").flags() & Qt::ItemIsEditable);
    // Only the type name is editable in the dictionary. The group and category columns stay
    // read-only.
    QVERIFY(!(o.cell(types, row, "cxgrdbtblvwGrid1DBTableView1GroupName").flags() & Qt::ItemIsEditable));
    QVERIFY(!(o.cell(types, row, "cxgrdbtblvwGrid1DBTableView1CategoryName").flags() & Qt::ItemIsEditable));
    auto *editor = o.openEditor<QLineEdit>(types, row, "cxgrdbtblvwGrid1DBTableView1d_type");
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Order-R"));
    o.commit(editor);
    // The save is triggered by moving to another row, whichever of rows 0 and 1 the renamed type
    // is not on.
    o.clickRow(types, row == 0 ? 1 : 0, "cxgrdbtblvwGrid1DBTableView1GroupName");
    QCOMPARE(o.f.sqlValue(QStringLiteral("SELECT d_type FROM Kelvra_Prikaz_Types WHERE id = %1").arg(added)).toString(),
             QStringLiteral("Order-R"));
    QCOMPARE(o.text(list, 0, typeColumn), QStringLiteral("Order-R"));
    named<QAction>(w, "dxbrbtnEditTypes")->trigger();

    // Deleted after confirmation (Cancel first): the list's cell goes empty.
    const int typeRow = o.columnTexts(types, "cxgrdbtblvwGrid1DBTableView1d_type").indexOf(QStringLiteral("Order-R"));
    o.clickRow(types, typeRow, "cxgrdbtblvwGrid1DBTableView1d_type");
    o.f.dialogs.clear();
    // Cancel must leave the type stored. The Ok that follows removes it, the table's count returns
    // to 5, and the list's type cell goes empty.
    o.f.dialogs.answers << Answer::Cancel;
    named<QAction>(w, "dxbrbtnDelType")->trigger();
    QCOMPARE(o.f.dialogs.texts(Kind::Warning), QStringList{QStringLiteral("Вы действительно хотите удалить тип документа?")});
    QCOMPARE(o.f.dialogs.calls.first().buttons, DialogService::Buttons::OkCancel);
    QCOMPARE(o.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Types WHERE id = %1").arg(added)).toInt(), 1);

    o.f.dialogs.answers << Answer::Ok;
    named<QAction>(w, "dxbrbtnDelType")->trigger();
    QCOMPARE(o.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Types WHERE id = %1").arg(added)).toInt(), 0);
    QCOMPARE(o.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Types")).toInt(), 5);
    QVERIFY(!o.columnTexts(types, "cxgrdbtblvwGrid1DBTableView1d_type").contains(QStringLiteral("Order-R")));
    QCOMPARE(o.text(list, 0, typeColumn), QString());
    // The two confirmations are the only dialogs, so neither delete reported an error.
    QCOMPARE(o.f.dialogs.calls.size(), 2);
}

void TestOrders::dictionaryAddWithoutCategoryFails()
{
    Orders o;
    // With no category in group 1, the category box is empty and there is nowhere to put a new
    // type.
    o.f.sql(QStringLiteral("DELETE FROM Kelvra_Prikaz_Categories WHERE IdGroup = 1"));
    QVERIFY(o.start());
    named<QAction>(o.w(), "dxbrbtnDocTypes")->trigger();
    TfrmDocTypes *d = o.f.app().frmDocTypes;
    QCOMPARE(named<QComboBox>(d, "cxcbxCategoryName")->count(), 0);
    QTest::keyClicks(named<QLineEdit>(d, "cxtxtdtNewTypes"), QStringLiteral("Lost"));
    QTest::mouseClick(named<QPushButton>(d, "btnAddType"), Qt::LeftButton);
    // Reported, and no type without a category is stored.
    QCOMPARE(o.f.dialogs.calls.size(), 1);
    QCOMPARE(o.f.dialogs.calls.first().kind, Kind::Error);
    QCOMPARE(o.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Types WHERE d_type = 'Lost'")).toInt(), 0);
}

// QTEST_MAIN builds the application object the widgets need and runs every slot. The moc include
// is required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestOrders)
#include "test_orders.moc"

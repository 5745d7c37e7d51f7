// Polyclinic lists: the month and colour rules as tables; adding employees,
// the list view and the list types dictionary driven through the real widgets
// of the main window and the dictionary window, checked with plain SQL and the
// recorded tones.
#include "fixture/KelvraFixture.h"
#include "fixture/TestStore.h"

#include "app/TfrmMain.h"
#include "records/TdmMain.h"
#include "records/StoreClock.h"
#include "polyclinic/PlayTone.h"
#include "polyclinic/PolyRules.h"
#include "polyclinic/TfrmPolyTypes.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbLookupBox.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlError>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

using Tone = QPair<int, int>;
using Tones = QList<Tone>;
using Kind = ScriptedDialogs::Kind;

// Registers RowColour with the meta-type system, so rowColour_data can hold it in a column through
// QTest::addColumn and rowColour can read it back with QFETCH.
Q_DECLARE_METATYPE(RowColour)

namespace {

// Counts the paints a widget gets while it is disabled, and in all.
class PaintCount : public QObject {
public:
    // The filter is installed when the counter is built and lasts as long as the counter does. A
    // counter made on the stack stops counting once it goes out of scope.
    explicit PaintCount(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;
    int disabledPaints = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // A paint that arrives while the widget is disabled is counted both here and in
            // paints, so disabledPaints can never exceed paints.
            if (!static_cast<QWidget *>(watched)->isEnabled())
                ++disabledPaints;
        }
        // Returning false passes every event, paints included, on to the widget, so counting never
        // changes what is drawn.
        return false;
    }
};

// The second value of each pair is a length in milliseconds; secondCountTone is the 200 ms tone of
// simultaneousAdd. The recorded list is compared in order, so two outcomes append two lists, as in
// insertedTone + doubleTone.
const Tones insertedTone{{3000, 50}};
const Tones doubleTone{{5000, 500}, {0, 100}, {5000, 500}};
const Tones secondCountTone{{5000, 200}};

// Midnight of the given day, written in the store's own text format, for dates that Poly::record
// puts straight into SQL.
QString stamp(const QDate &date)
{
    return TestStore::stamp(QDateTime(date, QTime(0, 0)));
}

// For example, 17 March 2017 gives 1 March 2017. A list month is always checked as a first of
// month.
QDate firstOfMonth(const QDate &day) { return QDate(day.year(), day.month(), 1); }

// Types any text, Cyrillic included (QTest::keyClicks knows ASCII only).
void typeText(QWidget *widget, const QString &text)
{
    // Each character is sent as its own click, with Qt::Key_unknown and the character as the event
    // text. The widget inserts the text without needing a key code for it.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// One program on a fresh store with list types and personnel arranged before
// the start.
class Poly {
public:
    // The default two types are what most tests choose from. Passing an empty list, as
    // dictionaryBadPriority does, starts with an empty dictionary.
    explicit Poly(const QStringList &types = {QStringLiteral("Периодический"), QStringLiteral("Водители")})
        : f(KelvraFixture::Start::No)
    {
        // Every arranged type gets priority 1. typeId later reads each one's id back by name.
        for (const QString &name : types)
            f.sql(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, '%1')").arg(name));
        // Three personnel rows, numbers 10, 20 and 30, give the list view names and departments to
        // show. Any other number has no personnel row.
        f.sql(QStringLiteral("INSERT INTO Quorin.Kelvra_FIO_DATA (TAB, FIO, DEPARTMENT) VALUES "
                             "(10, 'Иванов Иван Иванович', 'Цех 1'), (20, 'Петров Пётр', 'Цех 2'), "
                             "(30, 'Сидоров Сидор', 'Склад')"));
        // The fixture starts only now, so the arranged rows are already there when the program
        // first reads the store. A constructor cannot use QVERIFY, so a failed start only warns,
        // and the test fails later on its own checks.
        if (!f.start())
            qWarning() << "start-up failed:" << f.dialogs.texts();
        // Key and mouse events from QTest need the main window to be active. Waiting lets the
        // activation finish before the first click.
        QApplication::setActiveWindow(&w());
        if (!QTest::qWaitForWindowActive(&w()))
            qWarning("the main window did not become active");
        // Start-up tones are dropped, so each test compares only the tones of its own actions.
        f.tones.clear();
    }

    TfrmMain &w() const { return f.main(); }
    TdmMain &dm() const { return f.dm(); }
    // Reads the id by name straight from the store, so it matches whatever the dictionary holds at
    // that moment.
    int typeId(const QString &name)
    {
        return f.sqlValue(QStringLiteral("SELECT id FROM Kelvra_Poly_Types WHERE Type_Name = '%1'").arg(name)).toInt();
    }

    // A list record arranged directly in the store; returns its id.
    int record(const QString &type, int tabNo, const QDate &month, const QString &status = QStringLiteral("0"),
               const QString &deb = QStringLiteral("0"))
    {
        // status and deb are spliced into the SQL as text. "NULL" therefore stores a real SQL
        // null, and "1" stores a number. month becomes the midnight stamp of the given day.
        f.sql(QStringLiteral("INSERT INTO Kelvra_Poly_Main (id_type, TabNo, DateIN, Status, Deb) VALUES (%1, %2, '%3', %4, %5)")
                  .arg(typeId(type)).arg(tabNo).arg(stamp(month), status, deb));
        // The new id is taken as the largest id, which holds as long as ids grow with each insert.
        return f.sqlValue(QStringLiteral("SELECT max(id) FROM Kelvra_Poly_Main")).toInt();
    }

    // Counts every list record of every type and month, not just the records shown.
    int rowCount() { return f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main")).toInt(); }
    QVariant column(const QString &what, int tabNo)
    {
        // what is an SQL expression, so callers can pass strftime(...) to compare dates as fixed
        // text. Tests read it only for numbers that have a single record.
        return f.sqlValue(QStringLiteral("SELECT %1 FROM Kelvra_Poly_Main WHERE TabNo = %2").arg(what).arg(tabNo));
    }

    // chooseByKeys picks the entry the way a user would, so the box's change handling runs. For
    // the type box that reloads the list, as reloadOnTypeOrMonth shows.
    void chooseType(const QString &name) { KelvraFixture::chooseByKeys(named<DbLookupBox>(w(), "cbbPolyType"), name); }
    void chooseMonth(const QString &name) { KelvraFixture::chooseByKeys(named<DbLookupBox>(w(), "cbbPolyMonth"), name); }

    // Replaces the personnel number box's text as a user would.
    void typeNumber(const QString &text)
    {
        // Focus, then Ctrl+A and Delete, empty the box before the new digits go in, so earlier
        // text never prefixes the number. keyClicks is enough here because numbers are ASCII.
        QLineEdit *box = named<QLineEdit>(w(), "cxtxtdtAddTabNo");
        box->setFocus();
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    // A click goes through the button itself, and that path moves focus differently from Enter
    // when no type is chosen (see noTypeChosen).
    void clickAdd() { QTest::mouseClick(named<QPushButton>(w(), "btnFlurAdd"), Qt::LeftButton); }
    // The usual addition: replace the number, then click Add. It does not reload the list.
    void add(const QString &number)
    {
        typeNumber(number);
        clickAdd();
    }

    // The list view.
    DbGroupedGridView *grid() const { return named<DbGroupedGridView>(w(), "cxgrdDocTypes1"); }
    // The grid's inner tree view carries the item model, the current index and the viewport that
    // clicks are sent to.
    QTreeView *tree() const { return grid()->treeView(); }
    // The dataset behind the list. Tests read records from it rather than from the grid, so group
    // and footer rows never get in the way.
    Dataset &view() const { return *dm().qryADOFlurView; }
    // Numbers in dataset order. The tests expect this order sorted by number, across month groups.
    QStringList listedNumbers() const
    {
        QStringList out;
        for (int row = 0; row < view().recordCount(); ++row)
            out << view().value(row, view().fieldIndex(QStringLiteral("TabNo"))).toString();
        return out;
    }
    // A linear search that returns -1 when the number is not loaded. cell then looks up row -1.
    int datasetRowOf(int tabNo) const
    {
        for (int row = 0; row < view().recordCount(); ++row) {
            if (view().value(row, view().fieldIndex(QStringLiteral("TabNo"))).toInt() == tabNo)
                return row;
        }
        return -1;
    }
    QModelIndex cell(int tabNo, const QString &column) const
    {
        // Maps a dataset row and a column object name to the grid's model index, whichever month
        // group holds the row.
        return grid()->indexOf(datasetRowOf(tabNo), column);
    }
    void clickCell(const QModelIndex &index)
    {
        // On failure, QVERIFY returns only from this helper. The test is still marked failed but
        // carries on. scrollTo comes first so that visualRect gives a point on a visible row.
        QVERIFY(index.isValid());
        tree()->scrollTo(index);
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, tree()->visualRect(index).center());
    }
    // Reads the dataset's current record, which follows the grid row that was clicked; deletion
    // checks both.
    int currentTabNo() const { return view().field(QStringLiteral("TabNo")).toInt(); }

    // f must stay declared before tones. Members are built in declaration order, and tones binds
    // to f.tones.
    KelvraFixture f;
    ToneRecorder &tones = f.tones;
};

// Object names of the list grid's columns. They are passed to Poly::cell to find cells and are
// used in failure messages.
const QString statusColumn = QStringLiteral("cxgrdbclmnGrid2DBTableView1Status");
const QString debColumn = QStringLiteral("cxgrdbclmnGrid2DBTableView1Deb");
const QString tabNoColumn = QStringLiteral("cxgrdbclmnGrid2DBTableView1TabNo");
const QString fioColumn = QStringLiteral("cxgrdbclmnGrid2DBTableView1FIO");
const QString departmentColumn = QStringLiteral("cxgrdbclmnGrid2DBTableView1DEPARTMENT");

// Types over a cell of a flat grid: focus it from another row (a click on the
// focused row waits for a second click), F2, replace the text, Enter.
void typeIntoCell(DbGridView *grid, const QModelIndex &index, const QString &text)
{
    // The dictionary grid lives in a window of its own. Without activating that window, keys would
    // go elsewhere.
    QApplication::setActiveWindow(grid->window());
    QVERIFY(QTest::qWaitForWindowActive(grid->window()));
    grid->setFocus();
    // The other row is row 1 for row 0 and row 0 otherwise, so the grid needs at least two rows
    // for this click to land on a different row.
    const QModelIndex other = index.siblingAtRow(index.row() == 0 ? 1 : 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(other).center());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    // F2 opens the editor on the newly focused cell and gives it focus, which is how the editor is
    // found on the next line.
    QTest::keyClick(grid, Qt::Key_F2);
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    // Ctrl+A selects the old text, so the typed text replaces it instead of being appended.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    typeText(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // Return commits the edit. Waiting until focus leaves the editor makes sure the commit has
    // happened before the caller leaves the row or checks the store.
    QTRY_VERIFY(QApplication::focusWidget() != editor);
}

} // namespace

// QtTest runs these slots in the order declared, once per row of a matching _data function. Each
// test builds its own Poly or store.
class TestPolyclinic : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rules.
    void listMonth_data();
    void listMonth();
    void rowColour_data();
    void rowColour();
    void namedMonthUsesThisYear();

    // Adding employees.
    void addNewForCurrentMonth();
    void embeddedStoreTakesTheWorkstationClock();
    void clockSkewNotice_data();
    void clockSkewNotice();
    void addAgainRaisesDebt();
    void addToDoneRecordIsSilent();
    void nullDebtStaysNull();
    void otherMonthOrTypeIsNewRecord();
    void unreadableNumber_data();
    void unreadableNumber();
    void noTypeChosen_data();
    void noTypeChosen();
    void noMonthChosen();
    void enterAddsAndKeepsFocus();
    void enterShowsResult_data();
    void enterShowsResult();
    void numbersTypedOneAfterAnother_data();
    void numbersTypedOneAfterAnother();
    void simultaneousAdd_data();
    void simultaneousAdd();
    void otherInsertFailureIsReported();

    // List view.
    void listGroupedByMonth();
    void reloadOnTypeOrMonth();
    void choicesStayAcrossTabsAndDictionary();
    void refreshShowsNewRecords();
    void failedReload_data();
    void failedReload();
    void rowColours();
    void editToggle();
    void prePostRule_data();
    void prePostRule();
    void deletion_data();
    void deletion();
    void deletionEdgeCases();
    void unknownPersonnelNumber();

    // List types dictionary.
    void dictionaryAddRenameDelete();
    void dictionaryBadPriority();
    void dictionaryGridInsertAndDelete();
    void dictionaryDeleteWhileEditing_data();
    void dictionaryDeleteWhileEditing();
    void dictionaryOpensOnce();
};

// ---- Rules ---------------------------------------------------------------------------------------

void TestPolyclinic::listMonth_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("expected");   // null: outside the table

    // Mid-March 2017 is the fixed "today" for most rows, so the expected texts do not depend on
    // the clock.
    const QDate march(2017, 3, 15);
    // The current month comes out without a leading zero ("01.3.2017"). Named months are padded,
    // for example "01.03.2017" for Март, as the loop below builds them.
    QTest::newRow("blank is the current month") << " " << march << "01.3.2017";
    QTest::newRow("Текущий is the current month") << "Текущий" << march << "01.3.2017";
    QTest::newRow("Текущий in December") << "Текущий" << QDate(2024, 12, 31) << "01.12.2024";
    const QStringList names = {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь",
                               "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    // m runs from 1 to 12, and names[m - 1] pairs each name with its number. For example, m = 4
    // gives Апрель and "01.04.2017".
    for (int m = 1; m <= 12; ++m)
        QTest::newRow(qPrintable(names[m - 1])) << names[m - 1] << march << QStringLiteral("01.%1.2017").arg(m, 2, 10, QLatin1Char('0'));
    // A named month always takes today's year, never the next one, even in December.
    QTest::newRow("Январь in December is this January") << "Январь" << QDate(2024, 12, 20) << "01.01.2024";
    // QString() is null, not merely empty. A row expecting no month must use it, because listMonth
    // tells the two cases apart with isNull.
    QTest::newRow("empty") << "" << march << QString();
    // Only exactly one blank means the current month. Any other text must match a name exactly,
    // case and blanks included.
    QTest::newRow("two blanks") << "  " << march << QString();
    QTest::newRow("other case") << "текущий" << march << QString();
    QTest::newRow("trailing blank") << "Май " << march << QString();
    QTest::newRow("unknown") << "May" << march << QString();
}

void TestPolyclinic::listMonth()
{
    QFETCH(QString, text);
    QFETCH(QDate, today);
    QFETCH(QString, expected);
    // std::nullopt means the text names no month. The checks are, first, that a month came back
    // exactly when one was expected, then that its text matches.
    const std::optional<QString> month = listMonthText(text, today);
    QCOMPARE(month.has_value(), !expected.isNull());
    if (month)
        QCOMPARE(*month, expected);
}

void TestPolyclinic::rowColour_data()
{
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<QVariant>("deb");
    QTest::addColumn<RowColour>("expected");

    // A QVariant with no type stands for an SQL null in status or deb.
    const QVariant null;
    const QVariant no(false);
    const QVariant yes(true);
    // The table's rule: a debt of 2 or more is red and a debt of 1 is yellow, whatever the status.
    // Below 1 (zero, null or negative), a row not done is sky blue, and a done or null-status row
    // has no colour.
    QTest::newRow("not done, no debt") << no << QVariant(0) << RowColour::SkyBlue;
    QTest::newRow("not done, null debt") << no << null << RowColour::SkyBlue;
    QTest::newRow("not done, debt 1") << no << QVariant(1) << RowColour::Yellow;
    QTest::newRow("not done, debt 2") << no << QVariant(2) << RowColour::Red;
    QTest::newRow("not done, debt 7") << no << QVariant(7) << RowColour::Red;
    QTest::newRow("done, no debt") << yes << QVariant(0) << RowColour::None;
    QTest::newRow("done, null debt") << yes << null << RowColour::None;
    QTest::newRow("done, debt 1") << yes << QVariant(1) << RowColour::Yellow;
    QTest::newRow("done, debt 2") << yes << QVariant(2) << RowColour::Red;
    QTest::newRow("null status, no debt") << null << QVariant(0) << RowColour::None;
    QTest::newRow("null status, null debt") << null << null << RowColour::None;
    QTest::newRow("null status, debt 1") << null << QVariant(1) << RowColour::Yellow;
    QTest::newRow("null status, debt 3") << null << QVariant(3) << RowColour::Red;
    QTest::newRow("not done, negative debt") << no << QVariant(-1) << RowColour::SkyBlue;
    // A QVariant of type bool that holds no value still counts as a null status, so nullness
    // decides, not the type.
    QTest::newRow("typed null bool status") << QVariant(QMetaType::fromType<bool>()) << QVariant(0) << RowColour::None;
}

void TestPolyclinic::rowColour()
{
    QFETCH(QVariant, status);
    QFETCH(QVariant, deb);
    QFETCH(RowColour, expected);
    // listRowColour is the rule on its own. rowColours checks the same cases through the real
    // grid.
    QCOMPARE(listRowColour(status, deb), expected);
}

// December pinned: the flow itself, on a data module of its own, stores January of this year.
void TestPolyclinic::namedMonthUsesThisYear()
{
    // A store and data module without the main window, so addToList runs alone, with the given
    // dates in place of the clock.
    TestStore s;
    TdmMain &dm = s.dm;
    // Collects the tones of the four calls below, which are compared in order at the end.
    ToneRecorder tones;

    // 20 December with Январь gives January 2024, not January 2025.
    QCOMPARE(addToList(dm, 1, QStringLiteral("55"), QStringLiteral("Январь"), QDate(2024, 12, 20)), AddOutcome::Inserted);
    // A day later, the same number, type and month is found again, so the debt rises instead of a
    // second row being added.
    QCOMPARE(addToList(dm, 1, QStringLiteral("55"), QStringLiteral("Январь"), QDate(2024, 12, 21)), AddOutcome::DebtRaised);
    // A single blank takes the month of the given date, December 2024.
    QCOMPARE(addToList(dm, 1, QStringLiteral("56"), QStringLiteral(" "), QDate(2024, 12, 20)), AddOutcome::Inserted);
    // Empty month text is refused with NoMonth: no row and no tone. The tone list therefore ends
    // with the third call's insertedTone.
    QCOMPARE(addToList(dm, 1, QStringLiteral("56"), QStringLiteral(""), QDate(2024, 12, 20)), AddOutcome::NoMonth);
    QCOMPARE(tones.tones(), insertedTone + doubleTone + insertedTone);

    // Two rows: 55 once, with its debt raised, and 56 once.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main")).toInt(), 2);
    const QString record = QStringLiteral("SELECT strftime('%Y-%m-%d %H:%M:%S', DateIN), Deb FROM Kelvra_Poly_Main WHERE TabNo = ?");
    const QVariantList january = s.row(record, {55});
    // strftime turns DateIN into fixed text, so the check does not depend on how the store keeps
    // dates.
    QCOMPARE(january.value(0).toString(), QStringLiteral("2024-01-01 00:00:00"));
    QCOMPARE(january.value(1).toInt(), 1);
    QCOMPARE(s.row(record, {56}).value(0).toString(), QStringLiteral("2024-12-01 00:00:00"));
}

// ---- Adding employees -----------------------------------------------------------------------------

void TestPolyclinic::addNewForCurrentMonth()
{
    Poly p;
    p.chooseType(QStringLiteral("Водители"));
    p.chooseMonth(QStringLiteral("Текущий"));
    p.add(QStringLiteral("1234"));

    QCOMPARE(p.rowCount(), 1);
    const QDate first = firstOfMonth(QDate::currentDate());
    QCOMPARE(p.column(QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', DateIN)"), 1234).toString(),
             first.toString(QStringLiteral("yyyy-MM-dd 00:00:00")));
    QCOMPARE(p.column(QStringLiteral("id_type"), 1234).toInt(), p.typeId(QStringLiteral("Водители")));
    // A new record starts not done, with no debt and no DateOUT.
    QCOMPARE(p.column(QStringLiteral("Status"), 1234).toInt(), 0);
    QCOMPARE(p.column(QStringLiteral("Deb"), 1234).toInt(), 0);
    QVERIFY(p.column(QStringLiteral("DateOUT"), 1234).isNull());
    QCOMPARE(p.tones.tones(), insertedTone);
    QVERIFY(p.f.dialogs.calls.isEmpty());
    // Not reloaded; the box keeps its text.
    QVERIFY(!p.listedNumbers().contains(QStringLiteral("1234")));
    QCOMPARE(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo")->text(), QStringLiteral("1234"));
}

void TestPolyclinic::embeddedStoreTakesTheWorkstationClock()
{
    // The embedded store's clock is the workstation's, however wrong.
    setWorkstationClock([] { return QDateTime::currentDateTime().addDays(-400); });
    // The guard restores the real clock when the test returns, including when a failed QCOMPARE
    // returns early, so later tests see the true time.
    const auto restore = qScopeGuard([] { setWorkstationClock({}); });
    Poly p;
    p.chooseType(QStringLiteral("Водители"));
    p.chooseMonth(QStringLiteral("Текущий"));
    p.add(QStringLiteral("1234"));
    // The stored month follows the clock set 400 days back. No dialog appears, since the store and
    // workstation share that clock.
    QCOMPARE(p.column(QStringLiteral("strftime('%Y-%m-%d', DateIN)"), 1234).toString(),
             firstOfMonth(QDate::currentDate().addDays(-400)).toString(Qt::ISODate));
    QVERIFY(p.f.dialogs.calls.isEmpty());
}

void TestPolyclinic::clockSkewNotice_data()
{
    // By the row names, a positive skewMs means this computer is behind the server, and a negative
    // one means it is ahead.
    QTest::addColumn<qint64>("skewMs");
    QTest::addColumn<QString>("notice");
    const QString rest = QStringLiteral(". Даты документов и месяцы списков берутся по часам сервера. "
                                        "Попросите администратора настроить время на этом компьютере.");
    QTest::newRow("same") << qint64(0) << QString();
    // A skew of exactly ClockSkewNoticeMs, in either direction, still gives no notice. Only larger
    // skews are reported.
    QTest::newRow("a few minutes") << qint64(ClockSkewNoticeMs) << QString();
    QTest::newRow("a few minutes ahead") << -qint64(ClockSkewNoticeMs) << QString();
    // 400 days is 400 × 86,400,000 = 34,560,000,000 ms, more than an int can hold, hence qint64.
    // Whole days are shown as "400 дн.".
    QTest::newRow("400 days behind") << qint64(400) * 86400000 << QStringLiteral("Часы этого компьютера отстают от часов сервера на 400 дн.") + rest;
    // 125 min 29 s is 7,529,000 ms, shown as 2 h 5 min: the leftover seconds are dropped.
    QTest::newRow("ahead by hours and minutes") << -qint64(125 * 60000 + 29000)
                                                << QStringLiteral("Часы этого компьютера спешат от часов сервера на 2 ч 5 мин") + rest;
}

void TestPolyclinic::clockSkewNotice()
{
    QFETCH(qint64, skewMs);
    QFETCH(QString, notice);
    // The leading :: picks the free function of that name rather than this slot.
    QCOMPARE(::clockSkewNotice(skewMs), notice);
}

void TestPolyclinic::addAgainRaisesDebt()
{
    Poly p;
    p.chooseType(QStringLiteral("Периодический"));
    p.chooseMonth(QStringLiteral("Текущий"));
    p.add(QStringLiteral("20"));
    // Clearing after the first addition leaves only the repeats' tones to check.
    p.tones.clear();

    p.add(QStringLiteral("20"));
    // Each repeat for the same number, type and month adds 1 to Deb and plays doubleTone. A third
    // addition brings the debt to 2.
    QCOMPARE(p.column(QStringLiteral("Deb"), 20).toInt(), 1);
    QCOMPARE(p.tones.tones(), doubleTone);
    p.add(QStringLiteral("20"));
    QCOMPARE(p.column(QStringLiteral("Deb"), 20).toInt(), 2);
    QCOMPARE(p.tones.tones(), doubleTone + doubleTone);

    // Still a single row: repeats never insert.
    QCOMPARE(p.rowCount(), 1);
    QCOMPARE(p.column(QStringLiteral("strftime('%Y-%m-%d', DateIN)"), 20).toString(),
             firstOfMonth(QDate::currentDate()).toString(Qt::ISODate));
    QVERIFY(p.f.dialogs.calls.isEmpty());
}

void TestPolyclinic::addToDoneRecordIsSilent()
{
    Poly p;
    // Status "1" marks the record as done before the program ever reads it.
    const int id = p.record(QStringLiteral("Периодический"), 30, firstOfMonth(QDate::currentDate()),
                            QStringLiteral("1"), QStringLiteral("0"));
    p.chooseType(QStringLiteral("Периодический"));
    p.chooseMonth(QStringLiteral("Текущий"));
    p.add(QStringLiteral("30"));

    // A done record is left as it is: same id, same debt, and no tone at all, unlike a record that
    // is not done.
    QCOMPARE(p.rowCount(), 1);
    QCOMPARE(p.column(QStringLiteral("id"), 30).toInt(), id);
    QCOMPARE(p.column(QStringLiteral("Deb"), 30).toInt(), 0);
    QCOMPARE(p.column(QStringLiteral("Status"), 30).toInt(), 1);
    QVERIFY(p.tones.tones().isEmpty());
    QVERIFY(p.f.dialogs.calls.isEmpty());
}

void TestPolyclinic::nullDebtStaysNull()
{
    Poly p;
    // Both status and debt are stored as SQL nulls.
    p.record(QStringLiteral("Периодический"), 10, firstOfMonth(QDate::currentDate()), QStringLiteral("NULL"),
             QStringLiteral("NULL"));
    p.chooseType(QStringLiteral("Периодический"));
    p.chooseMonth(QStringLiteral("Текущий"));
    p.add(QStringLiteral("10"));

    QCOMPARE(p.rowCount(), 1);
    // In SQL, NULL + 1 is still NULL, so raising the debt leaves Deb null.
    QVERIFY(p.column(QStringLiteral("Deb"), 10).isNull());
    // A null status is not done: the update ran, with its tone.
    QCOMPARE(p.tones.tones(), doubleTone);
}

void TestPolyclinic::otherMonthOrTypeIsNewRecord()
{
    Poly p;
    const QDate today = QDate::currentDate();
    // A named month other than the current one.
    const QStringList names = {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь",
                               "Июль", "Август", "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
    // The month after today's, wrapping around the year: in December, 12 % 12 + 1 gives 1, and in
    // March it gives 4. It is never today's month.
    const int otherMonth = today.month() % 12 + 1;

    p.chooseType(QStringLiteral("Периодический"));
    p.chooseMonth(QStringLiteral("Текущий"));
    p.add(QStringLiteral("77"));
    p.chooseMonth(names[otherMonth - 1]);
    p.add(QStringLiteral("77"));
    p.chooseType(QStringLiteral("Водители"));
    // The type changes while the month stays on the other month, so this third record shares the
    // second record's month.
    p.add(QStringLiteral("77"));

    QCOMPARE(p.rowCount(), 3);
    QCOMPARE(p.tones.tones(), insertedTone + insertedTone + insertedTone);
    // All three are new records with no debt, each with the insert tone, because a record is
    // matched by type, month and number together.
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main WHERE Deb = 0 AND TabNo = 77")).toInt(), 3);
    // The second and third additions share the other month of this year, giving a count of 2. In
    // December that month is January of the same year, as namedMonthUsesThisYear shows.
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main WHERE strftime('%Y-%m-%d', DateIN) = '%1'")
                              .arg(QDate(today.year(), otherMonth, 1).toString(Qt::ISODate)))
                 .toInt(),
             2);
}

void TestPolyclinic::unreadableNumber_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");
    // Told in the clerk's words: the box's caption, not the parameter's name.
    QTest::newRow("letters") << "12a" << "Таб. №: \"12a\" — не число.";
    QTest::newRow("empty") << "" << "Таб. №: \"\" — не число.";
    // 3000000000 is larger than 2147483647, the largest int, so the message gives the range
    // instead of saying "not a number".
    QTest::newRow("beyond the integer range")
        << "3000000000" << "Таб. №: \"3000000000\" — число вне допустимого диапазона (от -2147483648 до 2147483647).";
    // A decimal point makes the text not a number; it is not rounded.
    QTest::newRow("fraction") << "12.5" << "Таб. №: \"12.5\" — не число.";
    // Personnel numbers are positive.
    QTest::newRow("zero") << "0" << "Таб. №: \"0\" — табельный номер должен быть больше нуля.";
    QTest::newRow("negative") << "-5" << "Таб. №: \"-5\" — табельный номер должен быть больше нуля.";
    // "000" reads as zero, so it fails the positive rule rather than the number check.
    QTest::newRow("zeros only") << "000" << "Таб. №: \"000\" — табельный номер должен быть больше нуля.";
}

void TestPolyclinic::unreadableNumber()
{
    QFETCH(QString, number);
    QFETCH(QString, message);
    Poly p;
    p.chooseType(QStringLiteral("Периодический"));
    p.chooseMonth(QStringLiteral("Текущий"));
    p.add(number);

    // Every unreadable number is refused before the store is touched: no row, no tone, and exactly
    // one error carrying the box's caption.
    QCOMPARE(p.rowCount(), 0);
    QVERIFY(p.tones.tones().isEmpty());
    const QStringList errors = p.f.dialogs.texts(Kind::Error);
    QCOMPARE(errors, QStringList{message});
}

void TestPolyclinic::noTypeChosen_data()
{
    QTest::addColumn<bool>("answerOk");
    QTest::addColumn<bool>("withEnter");
    QTest::addColumn<QString>("focus");

    // Only a click answered with OK moves focus to the type box. After Cancel, focus stays on the
    // clicked button. With Enter, focus stays in the number box whatever the answer.
    QTest::newRow("click, OK") << true << false << "cbbPolyType";
    QTest::newRow("click, Cancel") << false << false << "btnFlurAdd";
    QTest::newRow("Enter, OK") << true << true << "cxtxtdtAddTabNo";
    QTest::newRow("Enter, Cancel") << false << true << "cxtxtdtAddTabNo";
}

void TestPolyclinic::noTypeChosen()
{
    QFETCH(bool, answerOk);
    QFETCH(bool, withEnter);
    QFETCH(QString, focus);
    Poly p;
    p.chooseMonth(QStringLiteral("Текущий"));
    p.typeNumber(QStringLiteral("10"));
    // Drops any dialog calls made while arranging, so the warning is the only call counted.
    p.f.dialogs.calls.clear();
    // The scripted answer must be queued before the action that asks the question.
    p.f.dialogs.answers << (answerOk ? DialogService::Answer::Ok : DialogService::Answer::Cancel);
    if (withEnter)
        QTest::keyClick(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo"), Qt::Key_Return);
    else
        p.clickAdd();

    QCOMPARE(p.f.dialogs.calls.size(), 1);
    QCOMPARE(p.f.dialogs.calls[0].kind, Kind::Warning);
    QCOMPARE(p.f.dialogs.calls[0].text, QStringLiteral("Необходимо выбрать тип списка!"));
    QCOMPARE(p.f.dialogs.calls[0].buttons, DialogService::Buttons::OkCancel);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
    // After Enter, the number is left selected, so the next digits replace it.
    if (withEnter)
        QCOMPARE(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo")->selectedText(), QStringLiteral("10"));
    QCOMPARE(p.rowCount(), 0);
    QVERIFY(p.tones.tones().isEmpty());
}

// A month box without a chosen month refuses the addition instead of storing
// a record without a list month (or with the previous addition's).
void TestPolyclinic::noMonthChosen()
{
    Poly p;
    p.chooseType(QStringLiteral("Периодический"));
    // After start-up no month is chosen, as the empty text shows.
    QCOMPARE(named<DbLookupBox>(p.w(), "cbbPolyMonth")->currentText(), QString());
    p.add(QStringLiteral("10"));

    QCOMPARE(p.f.dialogs.texts(), QStringList{QStringLiteral("Необходимо выбрать месяц!")});
    QCOMPARE(p.f.dialogs.calls[0].kind, Kind::Warning);
    // Only OK is offered here, unlike the OK and Cancel of the missing-type warning.
    QCOMPARE(p.f.dialogs.calls[0].buttons, DialogService::Buttons::Ok);
    QCOMPARE(p.rowCount(), 0);
    QVERIFY(p.tones.tones().isEmpty());
}

void TestPolyclinic::enterAddsAndKeepsFocus()
{
    Poly p;
    p.chooseType(QStringLiteral("Периодический"));
    p.chooseMonth(QStringLiteral("Текущий"));
    p.typeNumber(QStringLiteral("10"));
    QTest::keyClick(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo"), Qt::Key_Return);
    // Enter in the number box adds a record just as the button does.
    QCOMPARE(p.rowCount(), 1);
    QCOMPARE(QApplication::focusWidget(), named<QLineEdit>(p.w(), "cxtxtdtAddTabNo"));
    QCOMPARE(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo")->text(), QStringLiteral("10"));

    // The next number straight from the keyboard.
    QTest::keyClick(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo"), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo"), QStringLiteral("20"));
    // Key_Enter, the keypad key, is handled the same way as Key_Return.
    QTest::keyClick(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo"), Qt::Key_Enter);
    QCOMPARE(p.rowCount(), 2);
    QCOMPARE(p.tones.tones(), insertedTone + insertedTone);
    QCOMPARE(QApplication::focusWidget(), named<QLineEdit>(p.w(), "cxtxtdtAddTabNo"));

    // Other keys only type, over the number left selected.
    QTest::keyClicks(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo"), QStringLiteral("5"));
    // Typing alone never adds; only Enter or the button does.
    QCOMPARE(p.rowCount(), 2);
    // "5" replaced the selected "20" rather than being appended to it.
    QCOMPARE(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo")->text(), QStringLiteral("5"));
}

// A clerk without sound reads what Enter did beside the boxes.
void TestPolyclinic::enterShowsResult_data()
{
    QTest::addColumn<QString>("status");   // of a record of 40 this month; empty for none
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("debt");         // of 40 afterwards; -1 for no record

    // The label reports which of the three outcomes happened. An unreadable number clears it
    // instead of leaving the stale line in place.
    QTest::newRow("new number") << "" << "40" << "№ 40 добавлен в список." << 0;
    QTest::newRow("listed, not done") << "0" << "40" << "№ 40 уже в списке: долг увеличен." << 1;
    QTest::newRow("listed and done") << "1" << "40" << "№ 40 уже прошёл: без изменений." << 0;
    QTest::newRow("unreadable number") << "" << "4x" << "" << -1;
}

void TestPolyclinic::enterShowsResult()
{
    QFETCH(QString, status);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, debt);
    Poly p;
    if (!status.isEmpty())
        p.record(QStringLiteral("Периодический"), 40, firstOfMonth(QDate::currentDate()), status);
    p.chooseType(QStringLiteral("Периодический"));
    p.chooseMonth(QStringLiteral("Текущий"));
    // A stale line from the number before must not stand for this one.
    named<QLabel>(p.w(), "lblAddResult")->setText(QStringLiteral("№ 1 добавлен в список."));
    p.typeNumber(typed);
    QTest::keyClick(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo"), Qt::Key_Return);

    QCOMPARE(named<QLabel>(p.w(), "lblAddResult")->text(), shown);
    // The label is visible and at least as wide as its size hint, so its text is not cut off.
    QVERIFY(named<QLabel>(p.w(), "lblAddResult")->isVisible());
    QVERIFY(named<QLabel>(p.w(), "lblAddResult")->width() >= named<QLabel>(p.w(), "lblAddResult")->sizeHint().width());
    const QVariant stored = p.column(QStringLiteral("Deb"), 40);
    // column gives a null value when there is no record, which maps to -1 to match the table.
    QCOMPARE(stored.isNull() ? -1 : stored.toInt(), debt);
}

// The clerk types a number, Enter, the next number, Enter, without touching
// the mouse: each number replaces the one before, whatever the first did.
void TestPolyclinic::numbersTypedOneAfterAnother_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("errors");

    QTest::newRow("two new numbers") << "1015" << "1022" << QStringList{"1015", "1022"} << 0;
    QTest::newRow("the same number again") << "1015" << "1015" << QStringList{"1015"} << 0;
    // The first number fails with one error, yet it is still selected afterwards. The second
    // typing replaces it, so only 12 is stored.
    QTest::newRow("after an unreadable number") << "12a" << "12" << QStringList{"12"} << 1;
    // An empty box also counts as one error.
    QTest::newRow("after an empty box") << "" << "30" << QStringList{"30"} << 1;
}

void TestPolyclinic::numbersTypedOneAfterAnother()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, stored);
    QFETCH(int, errors);
    Poly p;
    p.chooseType(QStringLiteral("Периодический"));
    p.chooseMonth(QStringLiteral("Текущий"));
    QLineEdit *box = named<QLineEdit>(p.w(), "cxtxtdtAddTabNo");
    // Focus is set once; from here on only keys are used.
    box->setFocus();
    QTest::keyClicks(box, first);
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), box);
    // After Enter, whether the addition succeeded or not, the whole typed number is selected.
    QCOMPARE(box->selectedText(), first);
    QTest::keyClicks(box, second);
    QTest::keyClick(box, Qt::Key_Return);

    QStringList numbers;
    // Sorted by number, so the stored list compares in a fixed order.
    QSqlQuery q = p.f.sql(QStringLiteral("SELECT TabNo FROM Kelvra_Poly_Main ORDER BY TabNo"));
    while (q.next())
        numbers << q.value(0).toString();
    QCOMPARE(numbers, stored);
    QCOMPARE(p.f.dialogs.texts(Kind::Error).size(), errors);
    QCOMPARE(box->text(), second);
    // The second number is left selected too, ready for a third.
    QCOMPARE(box->selectedText(), second);
}

// Another workstation stores the same record between this one's lookup and
// its count, or between its count and its insert: one row, the 200 ms tone,
// no error.
void TestPolyclinic::simultaneousAdd_data()
{
    QTest::addColumn<QString>("after");
    // These are names of datasets in the program's data module. The hook below runs when the named
    // dataset's rows reset.
    QTest::newRow("after the lookup") << "qryADOPrevTabCheck";
    QTest::newRow("after the count") << "qryADOFlurCheckExist";
}

void TestPolyclinic::simultaneousAdd()
{
    QFETCH(QString, after);
    Poly p;
    p.chooseType(QStringLiteral("Периодический"));
    p.chooseMonth(QStringLiteral("Текущий"));

    // A second data module with the same settings acts as another workstation on the same store.
    TdmMain other;
    other.configure(p.f.settings);
    other.conADOMain->connect();
    const int type = p.typeId(QStringLiteral("Периодический"));
    // Stays empty until the hook has run, which also limits the hook to one run if the dataset
    // resets again.
    std::optional<AddOutcome> otherOutcome;
    Dataset *step = p.dm().dataset(after);
    QVERIFY(step);
    // Uses this test object as the connection's context. Disconnecting right after the addition
    // keeps later resets from reaching the lambda.
    const auto hook = connect(step, &Dataset::rowsReset, this, [&] {
        if (!otherOutcome)
            otherOutcome = addToList(other, type, QStringLiteral("500"), QStringLiteral("Текущий"), QDate::currentDate());
    });
    p.add(QStringLiteral("500"));
    disconnect(hook);

    // The other workstation's insert succeeded first, so this workstation's addition meets an
    // existing row.
    QCOMPARE(otherOutcome, std::optional<AddOutcome>(AddOutcome::Inserted));
    QCOMPARE(p.rowCount(), 1);
    QCOMPARE(p.column(QStringLiteral("Deb"), 500).toInt(), 0);
    // insertedTone belongs to the other data module's addition and comes first because it runs
    // inside the hook. secondCountTone is this workstation's outcome, with Deb left at 0.
    QCOMPARE(p.tones.tones(), insertedTone + secondCountTone);
    QVERIFY2(p.f.dialogs.calls.isEmpty(), qPrintable(p.f.dialogs.texts().join('\n')));
}

// Only the unique key's refusal counts as "exists": any other refused insert is reported.
void TestPolyclinic::otherInsertFailureIsReported()
{
    Poly p;
    // SQLite's RAISE(ABORT) makes every insert fail with this message, a refusal that is not the
    // unique key's.
    p.f.sql(QStringLiteral("CREATE TRIGGER refuse_list BEFORE INSERT ON Kelvra_Poly_Main "
                           "BEGIN SELECT RAISE(ABORT, 'refused by the server'); END"));
    p.chooseType(QStringLiteral("Периодический"));
    p.chooseMonth(QStringLiteral("Текущий"));
    p.add(QStringLiteral("10"));

    QCOMPARE(p.rowCount(), 0);
    QVERIFY(p.tones.tones().isEmpty());
    const QStringList errors = p.f.dialogs.texts(Kind::Error);
    QCOMPARE(errors.size(), 1);
    // The store's own message reaches the clerk inside the reported error.
    QVERIFY2(errors.first().contains(QStringLiteral("refused by the server")), qPrintable(errors.first()));
}

// ---- List view ------------------------------------------------------------------------------------

void TestPolyclinic::listGroupedByMonth()
{
    Poly p;
    const QDate month = firstOfMonth(QDate::currentDate());
    // Two months back, so it forms a group of its own.
    const QDate earlier = month.addMonths(-2);
    p.record(QStringLiteral("Периодический"), 30, month);
    p.record(QStringLiteral("Периодический"), 10, month);
    p.record(QStringLiteral("Периодический"), 20, earlier);
    p.record(QStringLiteral("Водители"), 40, month);
    p.record(QStringLiteral("Периодический"), 50, month.addDays(-240));   // older than 210 days

    // Empty right after the start.
    QCOMPARE(p.view().recordCount(), 0);
    QCOMPARE(p.tree()->model()->rowCount(), 0);

    // Choosing a type loads the list: 10 and 30 of this month and 20 of two months back. 40, of
    // the other type, and 50, beyond the window, stay out.
    p.chooseType(QStringLiteral("Периодический"));
    QCOMPARE(p.listedNumbers(), (QStringList{"10", "20", "30"}));

    QAbstractItemModel *model = p.tree()->model();
    // Two groups, each a group row and a footer row.
    QCOMPARE(model->rowCount(), 4);
    // Maps each group caption to the count shown in its footer.
    QMap<QString, QString> countOfGroup;
    int countColumn = -1;
    // The count column is found by its header text rather than by position.
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Табельный №"))
            countColumn = c;
    }
    QVERIFY(countColumn >= 0);
    // Rows come in pairs: a group row at even r, with its footer at r + 1.
    for (int r = 0; r < model->rowCount(); r += 2) {
        countOfGroup.insert(model->index(r, 0).data().toString(), model->index(r + 1, countColumn).data().toString());
        // Group rows carry no background colour, whatever the rows inside them.
        QVERIFY(!model->index(r, 0).data(Qt::BackgroundRole).isValid());
    }
    const QString caption = QStringLiteral("Дата прохождения : %1");
    // Captions show the group's date as dd.MM.yyyy after a fixed prefix. Footers count rows: 2 for
    // this month and 1 for the earlier month.
    QCOMPARE(countOfGroup.value(caption.arg(month.toString(QStringLiteral("dd.MM.yyyy")))), QStringLiteral("2"));
    QCOMPARE(countOfGroup.value(caption.arg(earlier.toString(QStringLiteral("dd.MM.yyyy")))), QStringLiteral("1"));

    // Five columns shown, "Дата прохождения" only as the grouping.
    QStringList headers;
    for (int c = 0; c < model->columnCount(); ++c)
        headers << model->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, (QStringList{"Табельный №", "Статус", "Долг", "Ф.И.О", "Подразделение"}));
    QVERIFY(p.grid()->groupByBoxVisible());
    auto *chip = p.grid()->findChild<QLabel *>(QStringLiteral("groupByChip"));
    QVERIFY(chip);
    QCOMPARE(chip->text(), QStringLiteral("Дата прохождения"));

    // A collapsed group still shows its footer.
    p.tree()->collapse(model->index(0, 0));
    QVERIFY(!p.tree()->isExpanded(model->index(0, 0)));
    // The footer keeps a place on screen while its group is collapsed.
    QVERIFY(p.tree()->visualRect(model->index(1, countColumn)).isValid());
    QCOMPARE(model->index(1, countColumn).data().toString(), countOfGroup.value(model->index(0, 0).data().toString()));

    // Names and departments come from the personnel table.
    QCOMPARE(p.cell(10, fioColumn).data().toString(), QStringLiteral("Иванов Иван Иванович"));
    QCOMPARE(p.cell(30, departmentColumn).data().toString(), QStringLiteral("Склад"));
}

void TestPolyclinic::reloadOnTypeOrMonth()
{
    Poly p;
    const QDate month = firstOfMonth(QDate::currentDate());
    p.record(QStringLiteral("Периодический"), 10, month);
    p.record(QStringLiteral("Водители"), 20, month);

    // Each type change reloads the list and shows only that type's records.
    p.chooseType(QStringLiteral("Водители"));
    QCOMPARE(p.listedNumbers(), QStringList{"20"});
    p.chooseType(QStringLiteral("Периодический"));
    QCOMPARE(p.listedNumbers(), QStringList{"10"});

    // A month change reloads the same type, whatever month is chosen.
    p.record(QStringLiteral("Периодический"), 30, month.addMonths(-1));
    // Март is chosen whatever today's month is. The reload still shows both months, and 30 appears
    // because this read picks up the record added after the last load.
    p.chooseMonth(QStringLiteral("Март"));
    QCOMPARE(p.listedNumbers(), (QStringList{"10", "30"}));
    // The loading label is hidden again once the reload is done.
    QVERIFY(!named<QLabel>(p.w(), "cxlblLoading")->isVisible());
}

// The list type and month chosen stay through a visit to the other tab and a
// re-read of the dictionary, so the next Enter files under them; a type that
// is gone leaves no choice, and the addition is refused instead of guessed.
void TestPolyclinic::choicesStayAcrossTabsAndDictionary()
{
    Poly p;
    p.chooseType(QStringLiteral("Водители"));
    p.chooseMonth(QStringLiteral("Март"));
    // Clicks the tab bar at each tab's rectangle, as a user would: away to tsPrikaz, then back to
    // tPoly.
    QTabBar *bar = named<QTabWidget>(p.w(), "pgcMain")->tabBar();
    for (QWidget *page : {named<QWidget>(p.w(), "tsPrikaz"), named<QWidget>(p.w(), "tPoly")})
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(named<QTabWidget>(p.w(), "pgcMain")->indexOf(page)).center());
    QCOMPARE(named<QTabWidget>(p.w(), "pgcMain")->currentWidget(), named<QWidget>(p.w(), "tPoly"));

    // The application's single dictionary window, opened through the main window's action.
    TfrmPolyTypes *d = p.f.app().frmPolyTypes;
    named<QAction>(p.w(), "dxbrbtnPoly")->trigger();
    typeText(named<QLineEdit>(d, "cxtxtdtNewTypes"), QStringLiteral("Новый"));
    QTest::mouseClick(named<QPushButton>(d, "btnAddType"), Qt::LeftButton);
    d->close();
    // The box now lists three types and still shows the type and month chosen before.
    QCOMPARE(named<DbLookupBox>(p.w(), "cbbPolyType")->count(), 3);
    QCOMPARE(named<DbLookupBox>(p.w(), "cbbPolyType")->currentText(), QStringLiteral("Водители"));
    QCOMPARE(named<DbLookupBox>(p.w(), "cbbPolyMonth")->currentText(), QStringLiteral("Март"));

    p.typeNumber(QStringLiteral("10"));
    QTest::keyClick(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo"), Qt::Key_Return);
    QCOMPARE(p.column(QStringLiteral("id_type"), 10).toInt(), p.typeId(QStringLiteral("Водители")));
    // DateIN's text starts with the ISO date, so March of this year is the stored month.
    QCOMPARE(p.column(QStringLiteral("DateIN"), 10).toString().left(10),
             QDate(QDate::currentDate().year(), 3, 1).toString(Qt::ISODate));

    // The chosen type deleted in the dictionary: nothing is chosen in its place.
    QVERIFY(p.dm().tblModPolyTypes->locate(QStringLiteral("Type_Name"), QStringLiteral("Водители")));
    p.f.sql(QStringLiteral("DELETE FROM Kelvra_Poly_Main"));
    // Answers are used in order: OK for the delete question, then Cancel for the warning that the
    // later Enter raises.
    p.f.dialogs.answers << DialogService::Answer::Ok << DialogService::Answer::Cancel;
    named<QAction>(p.w(), "dxbrbtnPolyTypesDel")->trigger();
    // With its type gone, the box shows no choice rather than falling back to another type.
    QCOMPARE(named<DbLookupBox>(p.w(), "cbbPolyType")->currentText(), QString());
    p.typeNumber(QStringLiteral("20"));
    QTest::keyClick(named<QLineEdit>(p.w(), "cxtxtdtAddTabNo"), Qt::Key_Return);
    // Nothing is stored: the addition is refused with the type warning.
    QCOMPARE(p.rowCount(), 0);
    QCOMPARE(p.f.dialogs.texts().last(), QStringLiteral("Необходимо выбрать тип списка!"));
}

void TestPolyclinic::refreshShowsNewRecords()
{
    Poly p;
    p.chooseType(QStringLiteral("Периодический"));
    p.chooseMonth(QStringLiteral("Текущий"));
    p.add(QStringLiteral("10"));
    // The addition does not reload, so the list is still empty.
    QVERIFY(p.listedNumbers().isEmpty());

    // During the re-read the label shows and the button is off, both already
    // painted so: the clerk sees them while the list is read.
    bool labelShown = false;
    bool buttonEnabled = true;
    // The counters are attached before the click, so they count the paints made during the
    // refresh.
    PaintCount labelPaints(named<QLabel>(p.w(), "cxlblLoading"));
    PaintCount buttonPaints(named<QPushButton>(p.w(), "btnUpdateFlurList"));
    int labelPaintsBefore = 0;
    int buttonPaintsBefore = 0;
    // Runs when the list's new rows arrive and records what the clerk saw while the read was under
    // way.
    const auto hook = connect(&p.view(), &Dataset::rowsReset, this, [&] {
        labelShown = named<QLabel>(p.w(), "cxlblLoading")->isVisible();
        buttonEnabled = named<QPushButton>(p.w(), "btnUpdateFlurList")->isEnabled();
        labelPaintsBefore = labelPaints.paints;
        buttonPaintsBefore = buttonPaints.disabledPaints;
    });
    // The type box is not read again: the list keeps the type last loaded.
    named<DbLookupBox>(p.w(), "cbbPolyType")->blockSignals(true);
    // Signals are blocked, so this change triggers no reload. The refresh then reads with the type
    // loaded last, Периодический, which holds number 10.
    named<DbLookupBox>(p.w(), "cbbPolyType")->setCurrentIndex(named<DbLookupBox>(p.w(), "cbbPolyType")->findText(QStringLiteral("Водители")));
    named<DbLookupBox>(p.w(), "cbbPolyType")->blockSignals(false);
    QTest::mouseClick(named<QPushButton>(p.w(), "btnUpdateFlurList"), Qt::LeftButton);
    disconnect(hook);

    QCOMPARE(p.listedNumbers(), QStringList{"10"});
    QVERIFY(labelShown);
    QVERIFY(!buttonEnabled);
    // A paint of the label and a paint of the disabled button both came before the reset, so both
    // were on screen while the read ran.
    QVERIFY(labelPaintsBefore > 0);
    QVERIFY(buttonPaintsBefore > 0);
    // After the read, the label is hidden and the button is enabled again.
    QVERIFY(!named<QLabel>(p.w(), "cxlblLoading")->isVisible());
    QVERIFY(named<QPushButton>(p.w(), "btnUpdateFlurList")->isEnabled());
}

// A failed re-read reports its error and leaves neither the label on screen
// nor the refresh button disabled.
void TestPolyclinic::failedReload_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("refresh button") << true;
    QTest::newRow("type change") << false;
}

void TestPolyclinic::failedReload()
{
    QFETCH(bool, byButton);
    Poly p;
    // A Водители record that must show once the store is back.
    p.record(QStringLiteral("Водители"), 10, firstOfMonth(QDate::currentDate()));
    p.chooseType(QStringLiteral("Периодический"));
    // Moving the table away makes the next read of the list fail.
    p.f.sql(QStringLiteral("ALTER TABLE Kelvra_Poly_Main RENAME TO Kelvra_Poly_Main_away"));
    if (byButton)
        QTest::mouseClick(named<QPushButton>(p.w(), "btnUpdateFlurList"), Qt::LeftButton);
    else
        p.chooseType(QStringLiteral("Водители"));

    // Exactly one error for the failed read, however it was started.
    QCOMPARE(p.f.dialogs.texts(Kind::Error).size(), 1);
    QVERIFY(!named<QLabel>(p.w(), "cxlblLoading")->isVisible());
    QVERIFY(named<QPushButton>(p.w(), "btnUpdateFlurList")->isEnabled());

    // The store is back: the same button works again.
    p.f.sql(QStringLiteral("ALTER TABLE Kelvra_Poly_Main_away RENAME TO Kelvra_Poly_Main"));
    // On this path the type box already shows Водители. Choosing another type first makes the next
    // choice a change, which reloads.
    if (!byButton)
        p.chooseType(QStringLiteral("Периодический"));
    p.chooseType(QStringLiteral("Водители"));
    QTest::mouseClick(named<QPushButton>(p.w(), "btnUpdateFlurList"), Qt::LeftButton);
    // The restored store reads again without a new error.
    QCOMPARE(p.listedNumbers(), QStringList{"10"});
    QCOMPARE(p.f.dialogs.texts(Kind::Error).size(), 1);
}

void TestPolyclinic::rowColours()
{
    Poly p;
    const QDate month = firstOfMonth(QDate::currentDate());
    struct Case {
        int tabNo;
        const char *status;
        const char *deb;
        QColor colour;   // invalid: the grid's normal look
    };
    // Sky blue is RGB 166, 202, 240; yellow and red are the pure colours.
    const QColor sky(166, 202, 240);
    const QColor yellow(255, 255, 0);
    const QColor red(255, 0, 0);
    // The twelve cases repeat the rowColour_data rule as stored records: a debt of 2 or more is
    // red, 1 is yellow, and otherwise sky blue when not done and no colour when done or null.
    const QVector<Case> cases = {
        {101, "0", "0", sky},       {102, "0", "NULL", sky},     {103, "0", "1", yellow},  {104, "0", "2", red},
        {105, "1", "0", {}},        {106, "1", "NULL", {}},      {107, "1", "1", yellow},  {108, "1", "5", red},
        {109, "NULL", "0", {}},     {110, "NULL", "NULL", {}},   {111, "NULL", "1", yellow}, {112, "NULL", "2", red},
    };
    for (const Case &c : cases)
        p.record(QStringLiteral("Периодический"), c.tabNo, month, QLatin1String(c.status), QLatin1String(c.deb));
    p.chooseType(QStringLiteral("Периодический"));

    // Every visible column is checked, so the colour must cover the whole row.
    const QStringList columns = {tabNoColumn, statusColumn, debColumn, fioColumn, departmentColumn};
    for (const Case &c : cases) {
        for (const QString &column : columns) {
            const QVariant brush = p.cell(c.tabNo, column).data(Qt::BackgroundRole);
            // No background brush means the grid's normal look, compared as an invalid QColor.
            const QColor shown = brush.isValid() ? brush.value<QBrush>().color() : QColor();
            QVERIFY2(shown == c.colour, qPrintable(QStringLiteral("%1 %2/%3 in %4: %5")
                                                       .arg(c.tabNo).arg(c.status, c.deb, column, shown.name())));
        }
    }
}

void TestPolyclinic::editToggle()
{
    Poly p;
    p.record(QStringLiteral("Периодический"), 10, firstOfMonth(QDate::currentDate()));
    p.chooseType(QStringLiteral("Периодический"));
    auto changeable = [&p](const QString &column) {
        // A cell counts as changeable when it can be edited or ticked, which covers a status shown
        // as a checkbox.
        return bool(p.cell(10, column).flags() & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable));
    };
    // These columns never become changeable, whether editing is on or off.
    const QStringList fixed = {tabNoColumn, fioColumn, departmentColumn};

    // Editing starts off, with status and debt both locked.
    QVERIFY(!named<QAction>(p.w(), "dxbrbtnFlurPopUpEdit")->isChecked());
    QVERIFY(!changeable(statusColumn) && !changeable(debColumn));

    named<QAction>(p.w(), "dxbrbtnFlurPopUpEdit")->trigger();
    QVERIFY(named<QAction>(p.w(), "dxbrbtnFlurPopUpEdit")->isChecked());
    QVERIFY(changeable(statusColumn) && changeable(debColumn));
    for (const QString &column : fixed)
        QVERIFY2(!changeable(column), qPrintable(column));

    // Reloads keep the state.
    QTest::mouseClick(named<QPushButton>(p.w(), "btnUpdateFlurList"), Qt::LeftButton);
    // After the reload, the flags still follow the action's checked state.
    QVERIFY(changeable(statusColumn) && changeable(debColumn));

    named<QAction>(p.w(), "dxbrbtnFlurPopUpEdit")->trigger();
    QVERIFY(!named<QAction>(p.w(), "dxbrbtnFlurPopUpEdit")->isChecked());
    QVERIFY(!changeable(statusColumn) && !changeable(debColumn));
}

// Saving an edited row: done writes the 28th of this month and clears the
// debt whatever was typed; not done writes 0 (30.12.1899) and keeps the debt.
void TestPolyclinic::prePostRule_data()
{
    QTest::addColumn<QString>("status");     // before the edit
    QTest::addColumn<QString>("typedDebt");
    QTest::addColumn<int>("storedStatus");
    QTest::addColumn<int>("storedDebt");
    QTest::addColumn<QString>("storedDateOut");

    const QDate today = QDate::currentDate();
    // The 28th of today's month at midnight, in the stored text form.
    const QString the28th = QDate(today.year(), today.month(), 28).toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
    // A typed debt of 4 is dropped once the row is marked done.
    QTest::newRow("marked done with a typed debt") << "0" << "4" << 1 << 0 << the28th;
    // A null status ticked once becomes done.
    QTest::newRow("marked done from null") << "NULL" << "" << 1 << 0 << the28th;
    // Unticking stores DateOUT as 0, which reads back as 1899-12-30, and keeps the typed debt of
    // 3.
    QTest::newRow("done cleared, debt typed") << "1" << "3" << 0 << 3 << "1899-12-30 00:00:00";
}

void TestPolyclinic::prePostRule()
{
    QFETCH(QString, status);
    QFETCH(QString, typedDebt);
    QFETCH(int, storedStatus);
    QFETCH(int, storedDebt);
    QFETCH(QString, storedDateOut);
    Poly p;
    const QDate month = firstOfMonth(QDate::currentDate());
    // Record 10 starts with a debt of 1 and the row's status. Record 20 exists only as a row to
    // move to.
    p.record(QStringLiteral("Периодический"), 10, month, status, QStringLiteral("1"));
    p.record(QStringLiteral("Периодический"), 20, month);
    p.chooseType(QStringLiteral("Периодический"));
    // Editing must be on, or the cells would not open.
    named<QAction>(p.w(), "dxbrbtnFlurPopUpEdit")->trigger();

    // Type into "Долг" (F2 on a freshly focused cell), tick or untick
    // "Статус" with the space bar, leave the row.
    p.clickCell(p.cell(20, tabNoColumn));
    // An empty typedDebt skips the debt edit, leaving the debt at 1 before the rule applies.
    if (!typedDebt.isEmpty()) {
        // Reached from row 20, so the debt cell is newly focused and F2 opens it.
        p.clickCell(p.cell(10, debColumn));
        QTest::keyClick(p.tree(), Qt::Key_F2);
        QWidget *editor = QApplication::focusWidget();
        // The editor must be a widget other than the tree itself.
        QVERIFY(editor && editor != p.tree());
        QTest::keyClicks(editor, typedDebt);
        QTest::keyClick(editor, Qt::Key_Return);
        // The delegate commits from the event loop.
        QTRY_COMPARE(p.view().field(QStringLiteral("Deb")).toString(), typedDebt);
    }
    p.clickCell(p.cell(10, statusColumn));
    // Row 10 must be current before the space bar acts on it.
    QCOMPARE(p.currentTabNo(), 10);
    // Space ticks or unticks the focused status cell and puts the dataset into editing.
    QTest::keyClick(p.tree(), Qt::Key_Space);
    QVERIFY(p.view().isEditing());
    // Leaving for row 20 saves row 10, and this save is where the rule applies.
    p.clickCell(p.cell(20, tabNoColumn));
    QCOMPARE(p.currentTabNo(), 20);

    // The save raises no dialog of any kind.
    QVERIFY2(p.f.dialogs.calls.isEmpty(), qPrintable(p.f.dialogs.texts().join('\n')));
    QCOMPARE(p.column(QStringLiteral("Status"), 10).toInt(), storedStatus);
    QCOMPARE(p.column(QStringLiteral("Deb"), 10).toInt(), storedDebt);
    QCOMPARE(p.column(QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', DateOUT)"), 10).toString(), storedDateOut);
    // The other row was not touched.
    QVERIFY(p.column(QStringLiteral("DateOUT"), 20).isNull());
}

void TestPolyclinic::deletion_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("answerOk");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("focused");

    // 20 lies in another month group than 10 and 30; the order is by number.
    QTest::newRow("middle row") << 20 << true << QStringList{"10", "30", "40"} << 30;
    // Deleting the first row moves focus to the next number, 20.
    QTest::newRow("first row") << 10 << true << QStringList{"20", "30", "40"} << 20;
    // With no row after 40, focus goes to the first number, 10.
    QTest::newRow("last row") << 40 << true << QStringList{"10", "20", "30"} << 10;
    // Cancel keeps every row and leaves focus on 30.
    QTest::newRow("cancelled") << 30 << false << QStringList{"10", "20", "30", "40"} << 30;
}

void TestPolyclinic::deletion()
{
    QFETCH(int, target);
    QFETCH(bool, answerOk);
    QFETCH(QStringList, left);
    QFETCH(int, focused);
    Poly p;
    const QDate month = firstOfMonth(QDate::currentDate());
    p.record(QStringLiteral("Периодический"), 10, month);
    p.record(QStringLiteral("Периодический"), 20, month.addMonths(-1));
    p.record(QStringLiteral("Периодический"), 30, month);
    p.record(QStringLiteral("Периодический"), 40, month);
    p.chooseType(QStringLiteral("Периодический"));

    // The click makes target the dataset's current record, the one the action deletes.
    p.clickCell(p.cell(target, tabNoColumn));
    QCOMPARE(p.currentTabNo(), target);
    p.f.dialogs.answers << (answerOk ? DialogService::Answer::Ok : DialogService::Answer::Cancel);
    named<QAction>(p.w(), "dxbrbtnBarFlurPopUpDel")->trigger();

    // Exactly one question, with OK and Cancel, is asked before anything is removed.
    QCOMPARE(p.f.dialogs.texts(), QStringList{QStringLiteral("Вы действительно хотите удалить запись?")});
    QCOMPARE(p.f.dialogs.calls[0].buttons, DialogService::Buttons::OkCancel);
    QCOMPARE(p.listedNumbers(), left);
    QCOMPARE(p.rowCount(), left.size());
    QCOMPARE(p.currentTabNo(), focused);
    // The grid's focus follows.
    QCOMPARE(p.tree()->currentIndex().siblingAtColumn(0).data().toString(), QString::number(focused));
}

// An empty list or dictionary: nothing to delete and no error. A row with an
// unsaved edit: the edit goes with the row instead of being saved against a
// row that is gone.
void TestPolyclinic::deletionEdgeCases()
{
    Poly p;
    p.chooseType(QStringLiteral("Водители"));
    QCOMPARE(p.view().recordCount(), 0);
    // On an empty list, the question is still asked and nothing else happens.
    named<QAction>(p.w(), "dxbrbtnBarFlurPopUpDel")->trigger();
    QCOMPARE(p.f.dialogs.texts(), QStringList{QStringLiteral("Вы действительно хотите удалить запись?")});

    const QDate month = firstOfMonth(QDate::currentDate());
    p.record(QStringLiteral("Периодический"), 10, month);
    p.record(QStringLiteral("Периодический"), 20, month);
    p.record(QStringLiteral("Периодический"), 30, month);
    p.chooseType(QStringLiteral("Периодический"));
    named<QAction>(p.w(), "dxbrbtnFlurPopUpEdit")->trigger();
    // Row 20 gets a status change that is not yet saved.
    p.clickCell(p.cell(20, statusColumn));
    QTest::keyClick(p.tree(), Qt::Key_Space);
    QVERIFY(p.view().isEditing());
    // Deleting while editing removes 20 and moves focus to 30, with no error.
    named<QAction>(p.w(), "dxbrbtnBarFlurPopUpDel")->trigger();
    QCOMPARE(p.listedNumbers(), (QStringList{"10", "30"}));
    QCOMPARE(p.currentTabNo(), 30);
    QCOMPARE(p.f.dialogs.texts(Kind::Error), QStringList());

    // The dictionary: a renamed type deleted before its row was left.
    TfrmPolyTypes *d = p.f.app().frmPolyTypes;
    named<QAction>(p.w(), "dxbrbtnPoly")->trigger();
    // Waits until the dictionary is on screen before typing into its grid.
    QVERIFY(QTest::qWaitForWindowExposed(d));
    named<QAction>(p.w(), "dxbrbtnPolyTypesEdit")->trigger();
    DbGridView *grid = named<DbGridView>(d, "cxgrdDocTypes1");
    // Row 0 is Периодический, the first type inserted. Its name is changed but not yet saved.
    typeIntoCell(grid, grid->model()->index(0, grid->columnOf(QStringLiteral("cxgrdbtblvwGrid1DBTableView1Type_Name"))),
                 QStringLiteral("Другое имя"));
    QVERIFY(p.dm().tblModPolyTypes->isEditing());
    // The delete removes the row being edited, so Водители is the only name left in the store and
    // in the grid.
    named<QAction>(p.w(), "dxbrbtnPolyTypesDel")->trigger();
    QCOMPARE(p.f.dialogs.texts(Kind::Error), QStringList());
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT group_concat(Type_Name) FROM Kelvra_Poly_Types")).toString(),
             QStringLiteral("Водители"));
    QCOMPARE(named<DbGridView>(d, "cxgrdDocTypes1")->model()->rowCount(), 1);

    // Empty dictionary: the question, then nothing removed and no error.
    named<QAction>(p.w(), "dxbrbtnPolyTypesDel")->trigger();
    // The first delete removes Водители; the second finds the dictionary empty.
    named<QAction>(p.w(), "dxbrbtnPolyTypesDel")->trigger();
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types")).toInt(), 0);
    QCOMPARE(p.f.dialogs.texts(Kind::Error), QStringList());
    // The type box follows and is left empty.
    QCOMPARE(named<DbLookupBox>(p.w(), "cbbPolyType")->count(), 0);
}

void TestPolyclinic::unknownPersonnelNumber()
{
    Poly p;
    p.chooseType(QStringLiteral("Периодический"));
    p.chooseMonth(QStringLiteral("Текущий"));
    // 999 has no personnel row but is added all the same.
    p.add(QStringLiteral("999"));
    p.add(QStringLiteral("10"));
    // The refresh reads both added numbers.
    QTest::mouseClick(named<QPushButton>(p.w(), "btnUpdateFlurList"), Qt::LeftButton);

    QCOMPARE(p.listedNumbers(), (QStringList{"10", "999"}));
    // The record is listed with an empty name and department rather than being left out.
    QCOMPARE(p.cell(999, fioColumn).data().toString(), QString());
    QCOMPARE(p.cell(999, departmentColumn).data().toString(), QString());
    QCOMPARE(p.cell(10, fioColumn).data().toString(), QStringLiteral("Иванов Иван Иванович"));
}

// ---- List types dictionary --------------------------------------------------------------------------

void TestPolyclinic::dictionaryAddRenameDelete()
{
    // A single starting type, so the added type becomes the second.
    Poly p(QStringList{QStringLiteral("Периодический")});
    TfrmPolyTypes *d = p.f.app().frmPolyTypes;
    DbLookupBox *types = named<DbLookupBox>(p.w(), "cbbPolyType");
    // Reads the type box's entries in order.
    auto typeNames = [types] {
        QStringList out;
        for (int i = 0; i < types->count(); ++i)
            out << types->itemText(i);
        return out;
    };
    named<QAction>(p.w(), "dxbrbtnPoly")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    // The priority box starts at 1.
    QCOMPARE(named<QLineEdit>(d, "cxtxtdtImportence")->text(), QStringLiteral("1"));

    // Add: the default priority and a name.
    typeText(named<QLineEdit>(d, "cxtxtdtNewTypes"), QStringLiteral("Водители"));
    QTest::mouseClick(named<QPushButton>(d, "btnAddType"), Qt::LeftButton);
    // The default priority of 1 is stored with the new name.
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT Type_Importence FROM Kelvra_Poly_Types WHERE Type_Name = 'Водители'")).toInt(), 1);
    QCOMPARE(typeNames(), (QStringList{"Периодический", "Водители"}));
    QCOMPARE(p.dm().tblModPolyTypes->recordCount(), 2);
    // The name box keeps its text after the addition.
    QCOMPARE(named<QLineEdit>(d, "cxtxtdtNewTypes")->text(), QStringLiteral("Водители"));

    // Rename in place: editing on, type over the name, leave the row.
    named<QAction>(p.w(), "dxbrbtnPolyTypesEdit")->trigger();
    QVERIFY(named<QAction>(p.w(), "dxbrbtnPolyTypesEdit")->isChecked());
    DbGridView *grid = named<DbGridView>(d, "cxgrdDocTypes1");
    const QModelIndex name = grid->model()->index(0, grid->columnOf(QStringLiteral("cxgrdbtblvwGrid1DBTableView1Type_Name")));
    // With editing on, the name cell is editable.
    QVERIFY(name.flags() & Qt::ItemIsEditable);
    typeIntoCell(grid, name, QStringLiteral("Профосмотр"));
    // Down leaves the row, which stores the rename; the type box follows at once.
    QTest::keyClick(grid, Qt::Key_Down);
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types WHERE Type_Name = 'Профосмотр'")).toInt(), 1);
    QCOMPARE(typeNames(), (QStringList{"Профосмотр", "Водители"}));
    named<QAction>(p.w(), "dxbrbtnPolyTypesEdit")->trigger();
    // Turning editing off makes the name read-only again.
    QVERIFY(!(name.flags() & Qt::ItemIsEditable));

    // Delete the current row (the second), after a cancelled question.
    QCOMPARE(p.dm().tblModPolyTypes->field(QStringLiteral("Type_Name")).toString(), QStringLiteral("Водители"));
    // Cancel answers the first question, OK the second.
    p.f.dialogs.answers << DialogService::Answer::Cancel << DialogService::Answer::Ok;
    named<QAction>(p.w(), "dxbrbtnPolyTypesDel")->trigger();
    // The cancelled question deletes nothing.
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types")).toInt(), 2);
    named<QAction>(p.w(), "dxbrbtnPolyTypesDel")->trigger();
    QCOMPARE(p.f.dialogs.texts(), (QStringList(2, QStringLiteral("Вы действительно хотите удалить тип списка?"))));
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types")).toInt(), 1);
    QCOMPARE(typeNames(), QStringList{"Профосмотр"});
    // The store, the type box and the dictionary dataset each drop to one type.
    QCOMPARE(p.dm().tblModPolyTypes->recordCount(), 1);
}

// The grid's own Insert and Ctrl+Delete; the type box follows both at once.
void TestPolyclinic::dictionaryGridInsertAndDelete()
{
    Poly p(QStringList{QStringLiteral("Периодический")});
    TfrmPolyTypes *d = p.f.app().frmPolyTypes;
    named<QAction>(p.w(), "dxbrbtnPoly")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    DbGridView *grid = named<DbGridView>(d, "cxgrdDocTypes1");
    // Keys go to the dictionary, so it must be the active window.
    QApplication::setActiveWindow(d);
    QVERIFY(QTest::qWaitForWindowActive(d));
    grid->setFocus();

    // Insert does nothing while editing is off; with it on, a new row takes the typing.
    QTest::keyClick(grid, Qt::Key_Insert);
    // Insert was ignored, since editing is still off.
    QCOMPARE(p.dm().tblModPolyTypes->recordCount(), 1);
    named<QAction>(p.w(), "dxbrbtnPolyTypesEdit")->trigger();
    QTest::keyClick(grid, Qt::Key_Insert);
    QCOMPARE(p.dm().tblModPolyTypes->recordCount(), 2);
    // The new row opens an editor in its first column, which takes the priority.
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    typeText(editor, QStringLiteral("2"));
    // Tab moves to the name column. If that opens no editor, F2 opens one.
    QTest::keyClick(editor, Qt::Key_Tab);
    editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!editor) {
        QTest::keyClick(grid, Qt::Key_F2);
        editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    }
    QVERIFY(editor);
    typeText(editor, QStringLiteral("Водители"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClick(grid, Qt::Key_Up);   // leaving the row stores it
    // Priority 2 and the name are stored, and the type box now holds two types.
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT Type_Importence FROM Kelvra_Poly_Types WHERE Type_Name = 'Водители'")).toInt(), 2);
    QCOMPARE(named<DbLookupBox>(p.w(), "cbbPolyType")->count(), 2);

    // An added row left empty is dropped, not stored.
    QTest::keyClick(grid, Qt::Key_Insert);
    // The first Escape closes the new row's editor; the second, sent to the grid, drops the
    // unsaved row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QTest::keyClick(grid, Qt::Key_Escape);
    QCOMPARE(p.dm().tblModPolyTypes->recordCount(), 2);
    // The row is kept in neither the dataset nor the store.
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types")).toInt(), 2);

    // Ctrl+Delete asks the grid's question; Cancel keeps the row, OK deletes it.
    QVERIFY(p.dm().tblModPolyTypes->locate(QStringLiteral("Type_Name"), QStringLiteral("Водители")));
    p.f.dialogs.answers << DialogService::Answer::Cancel << DialogService::Answer::Ok;
    // The grid's own Ctrl+Delete asks its own question, different from the pop-up action's.
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types")).toInt(), 2);
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(p.f.dialogs.texts(), (QStringList(2, QStringLiteral("Удалить запись?"))));
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types WHERE Type_Name = 'Водители'")).toInt(), 0);
    // The type box drops to one entry at once.
    QCOMPARE(named<DbLookupBox>(p.w(), "cbbPolyType")->count(), 1);
}

// "Удалить" from the pop-up while a row is being added or edited: a row never
// stored is only dropped; a stored row being edited is the one deleted. No
// other type goes, and the list records of the others stay.
void TestPolyclinic::dictionaryDeleteWhileEditing_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("left");

    // Both types stay, in id order.
    const QStringList both{"Периодический", "Водители"};
    QTest::newRow("new row, nothing typed") << true << QString() << both;
    // Even with a priority typed into the new row, nothing is stored.
    QTest::newRow("new row, a priority typed") << true << QStringLiteral("3") << both;
    // The renamed stored row is deleted, so Водители goes.
    QTest::newRow("stored row being renamed") << false << QStringLiteral("Шоферы") << QStringList{"Периодический"};
}

void TestPolyclinic::dictionaryDeleteWhileEditing()
{
    QFETCH(bool, adding);
    QFETCH(QString, typed);
    QFETCH(QStringList, left);
    Poly p;
    // One list record per type; the final row count checks that both remain after the delete.
    p.record(QStringLiteral("Периодический"), 10, firstOfMonth(QDate::currentDate()));
    p.record(QStringLiteral("Водители"), 20, firstOfMonth(QDate::currentDate()));
    TfrmPolyTypes *d = p.f.app().frmPolyTypes;
    named<QAction>(p.w(), "dxbrbtnPoly")->trigger();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QApplication::setActiveWindow(d);
    QVERIFY(QTest::qWaitForWindowActive(d));
    DbGridView *grid = named<DbGridView>(d, "cxgrdDocTypes1");
    // Editing must be on for Insert to work and for cells to open.
    named<QAction>(p.w(), "dxbrbtnPolyTypesEdit")->trigger();
    Dataset &types = *p.dm().tblModPolyTypes;

    if (adding) {
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_Insert);
        // The new row exists only in the dataset so far.
        QVERIFY(types.isInserting());
        if (!typed.isEmpty()) {
            auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
            QVERIFY(editor);
            typeText(editor, typed);
            // Tab moves on, so the typed priority goes into the row.
            QTest::keyClick(editor, Qt::Key_Tab);
        }
    } else {
        // Row 1 is Водители, the second type by id.
        const QModelIndex name = grid->indexOf(1, QStringLiteral("cxgrdbtblvwGrid1DBTableView1Type_Name"));
        typeIntoCell(grid, name, typed);
        QVERIFY(types.isEditing());
    }
    // A single OK for the single question.
    p.f.dialogs.answers << DialogService::Answer::Ok;
    named<QAction>(p.w(), "dxbrbtnPolyTypesDel")->trigger();

    QCOMPARE(p.f.dialogs.texts(), QStringList{QStringLiteral("Вы действительно хотите удалить тип списка?")});
    QStringList stored;
    QSqlQuery q = p.f.sql(QStringLiteral("SELECT Type_Name FROM Kelvra_Poly_Types ORDER BY id"));
    while (q.next())
        stored << q.value(0).toString();
    QCOMPARE(stored, left);
    QCOMPARE(types.recordCount(), left.size());
    // The dataset has left editing, with nothing pending.
    QVERIFY(!types.isEditing());
    QCOMPARE(named<DbLookupBox>(p.w(), "cbbPolyType")->count(), left.size());
    // The list records of both types are still there.
    QCOMPARE(p.rowCount(), 2);
}

void TestPolyclinic::dictionaryBadPriority()
{
    // The dictionary starts with no types.
    Poly p(QStringList{});
    TfrmPolyTypes *d = p.f.app().frmPolyTypes;
    named<QAction>(p.w(), "dxbrbtnPoly")->trigger();
    // selectAll followed by typing replaces the default priority.
    named<QLineEdit>(d, "cxtxtdtImportence")->selectAll();
    typeText(named<QLineEdit>(d, "cxtxtdtImportence"), QStringLiteral("первый"));
    typeText(named<QLineEdit>(d, "cxtxtdtNewTypes"), QStringLiteral("Водители"));
    QTest::mouseClick(named<QPushButton>(d, "btnAddType"), Qt::LeftButton);

    // The message starts with the priority box's caption, as messages for the number box start
    // with its caption.
    QCOMPARE(p.f.dialogs.texts(Kind::Error), QStringList{QStringLiteral("Приоритет: \"первый\" — не число.")});
    // Nothing is stored after a bad priority.
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types")).toInt(), 0);
    // A name longer than the column says so, with the limit.
    p.f.dialogs.clear();
    named<QLineEdit>(d, "cxtxtdtImportence")->selectAll();
    typeText(named<QLineEdit>(d, "cxtxtdtImportence"), QStringLiteral("2"));
    named<QLineEdit>(d, "cxtxtdtNewTypes")->selectAll();
    // 21 characters, one more than the 20 the message names.
    typeText(named<QLineEdit>(d, "cxtxtdtNewTypes"), QString(21, QChar(u'Я')));
    QTest::mouseClick(named<QPushButton>(d, "btnAddType"), Qt::LeftButton);
    QCOMPARE(p.f.dialogs.texts(Kind::Error),
             QStringList{QStringLiteral("Тип: \"%1\" — длиннее допустимых 20 символов.").arg(QString(21, QChar(u'Я')))});
    QCOMPARE(p.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types")).toInt(), 0);
    // The type box stays empty after both refusals.
    QCOMPARE(named<DbLookupBox>(p.w(), "cbbPolyType")->count(), 0);
}

void TestPolyclinic::dictionaryOpensOnce()
{
    Poly p;
    TfrmPolyTypes *d = p.f.app().frmPolyTypes;
    // Hidden until the action first shows it.
    QVERIFY(!d->isVisible());
    named<QAction>(p.w(), "dxbrbtnPoly")->trigger();
    QVERIFY(d->isVisible());
    // Not modal, so the main window stays usable while it is open.
    QVERIFY(!d->isModal());
    named<QLineEdit>(d, "cxtxtdtNewTypes")->setText(QStringLiteral("оставлен"));
    // A second trigger while the window is open reuses it, so the main window keeps a single
    // instance among its children.
    named<QAction>(p.w(), "dxbrbtnPoly")->trigger();
    QVERIFY(d->isVisible());
    QCOMPARE(p.f.app().frmMain->findChildren<TfrmPolyTypes *>().size(), 1);
    // Closing hides the window without destroying it, so the text set earlier is still there when
    // it opens again.
    d->close();
    QVERIFY(!d->isVisible());
    named<QAction>(p.w(), "dxbrbtnPoly")->trigger();
    QVERIFY(d->isVisible());
    QCOMPARE(named<QLineEdit>(d, "cxtxtdtNewTypes")->text(), QStringLiteral("оставлен"));
}

// QTEST_MAIN creates the QApplication the widgets need and runs every slot. The .moc include
// supplies the Q_OBJECT code for this class, which is defined in the .cpp.
QTEST_MAIN(TestPolyclinic)
#include "test_polyclinic.moc"

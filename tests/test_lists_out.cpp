// Lists that leave the program and many employees added at once: the number
// readers and the CSV text as tables; the polyclinic list printed, saved as PDF,
// XLSX and CSV through the grids' pop-up items and read back (pdftotext, the
// sheet's XML); the document list and a search result exported; the bulk-add
// window driven with the clipboard and the keyboard, checked with plain SQL.
#include "fixture/AdminRun.h"
#include "fixture/KelvraFixture.h"
#include "fixture/SmallDisk.h"
#include "fixture/TestStore.h"

#include "app/TfrmMain.h"
#include "records/TdmMain.h"
#include "exports/ListFiles.h"
#include "exports/ListTable.h"
#include "polyclinic/BulkAddWindow.h"
#include "polyclinic/BulkAddRules.h"
#include "data/DbError.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbLookupBox.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QtTest>

using Kind = ScriptedDialogs::Kind;

namespace {

// Tests how lists leave the program and how many personnel numbers enter it at once, in two
// layers. Pure functions (numbersFromText, numbersFromCsv, personnelNumberProblem, listCsv,
// writeListXlsx, addNumbers) are called directly with prepared data. The window tests build a
// Lists object, which seeds a fresh store, starts the main window and drives it through grid
// pop-up menus and the bulk-add dialog. Outputs are read back with external tools launched by
// run(): pdftotext and pdftoppm for PDFs, and unzip with xlsxCells() for workbooks, while CSV is
// read as plain bytes. Scripted dialogs take their answers from queued paths and record every
// call, so each check reads those records after the action has finished.
QDate firstOfMonth(const QDate &day) { return QDate(day.year(), day.month(), 1); }
// Both record() and listRecords() build their DateIN literal through this function, so a month
// stored by one is matched by the other with plain string equality. The time is fixed at midnight
// so that the whole stamp, not only the day, is identical on both sides.
QString stamp(const QDate &date) { return TestStore::stamp(QDateTime(date, QTime(0, 0))); }

// Gives the month as the captions and suggested file names show it: the Russian stand-alone name,
// with its first letter made upper-case.
QString monthName(const QDate &month)
{
    QString name = QLocale(QLocale::Russian).standaloneMonthName(month.month());
    // month() is 1 to 12 for a valid date, so the name is never empty and index 0 exists.
    name[0] = name[0].toUpper();
    return name;
}

// Output of a command-line tool; the test fails when it does not run.
QByteArray run(const QString &program, const QStringList &arguments)
{
    // A failed start, a run longer than 30 seconds, a crash or a non-zero exit code all give an
    // empty array plus a warning carrying stderr. Callers then parse empty text or empty XML, and
    // their own checks report the failure.
    QProcess p;
    p.start(program, arguments);
    // waitForFinished also returns false when the process never started, so a tool missing from
    // the PATH takes the same path as a crash.
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << arguments << p.readAllStandardError();
        return {};
    }
    return p.readAllStandardOutput();
}

// With -layout, columns keep their places on each text line, and "-" sends the text to stdout
// instead of a file. Pages are separated by form feeds, which longListPagesAndCaptions splits on.
QString pdfText(const QString &path)
{
    return QString::fromUtf8(run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")}));
}

// The first page as a picture, to look at its colours.
QImage pdfPage(const QString &path, const QString &folder)
{
    // pdftoppm adds a page number to the prefix when it names the file, so the picture is found
    // afterwards by the page*.png pattern rather than by a fixed name.
    const QString prefix = folder + QStringLiteral("/page");
    // At 40 dpi the picture is small, so hasColour's scan of every pixel stays quick. -f 1 -l 1
    // limits the render to the first page.
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-f"), QStringLiteral("1"),
                                     QStringLiteral("-l"), QStringLiteral("1"), QStringLiteral("-png"), path, prefix});
    QDir dir(folder);
    const QStringList pages = dir.entryList({QStringLiteral("page*.png")});
    // When the render failed, no file matches and a null image is returned, which the caller's
    // isNull check catches.
    return pages.isEmpty() ? QImage() : QImage(dir.filePath(pages.first()));
}

// Matches when each channel differs from the wanted colour by at most 5, which allows for small
// changes during rendering. For example, pixel (255, 250, 3) matches yellow (255, 255, 0). The
// scan returns at the first match, so a page without the colour costs one lookup per pixel.
bool hasColour(const QImage &image, const QColor &colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (qAbs(c.red() - colour.red()) < 6 && qAbs(c.green() - colour.green()) < 6 && qAbs(c.blue() - colour.blue()) < 6)
                return true;
        }
    }
    return false;
}

// A cell of an XLSX sheet as stored: its type attribute, its value (shared
// strings resolved), its style's number format and fill colour (ARGB hex).
struct XlsxCell {
    // The cell's t attribute: "s" when value came from the shared strings, and empty for a number,
    // including dates stored as day numbers.
    QString type;
    // The <v> text, or for type "s" the shared string that <v> indexes. It stays empty for a cell
    // with no <v>.
    QString value;
    // The format code of the style's custom numFmt. It is empty when the style uses a built-in id
    // that styles.xml does not list.
    QString format;
    // The rgb attribute of the fill's fgColor, such as FFFFFF00. It is empty when the fill has no
    // fgColor.
    QString fill;
};

// Joins three parts of the package, each read with unzip -p. The sheet gives each cell's reference
// and style index, styles.xml maps a style index to a format code and a fill colour, and
// sharedStrings.xml turns "s" indexes into text. A part that cannot be read gives empty XML, so
// its lookups fall back to empty strings.
QMap<QString, XlsxCell> xlsxCells(const QString &path)
{
    const QByteArray sheet = run(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("xl/worksheets/sheet1.xml")});
    const QByteArray strings = run(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("xl/sharedStrings.xml")});
    const QByteArray styles = run(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("xl/styles.xml")});

    // Shared strings are kept in document order, so a cell whose <v> is 3 takes shared[3].
    QStringList shared;
    for (QXmlStreamReader xml(strings); !xml.atEnd();) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("t"))
            shared << xml.readElementText();
    }
    // Custom number formats keyed by numFmtId. A built-in id has no entry here and maps to an
    // empty string.
    QMap<int, QString> formatCodes;
    // One slot per <fill> element in document order, so a fillId indexes the list directly. A fill
    // without fgColor keeps an empty slot.
    QStringList fills;
    QStringList xfFormats;
    QStringList xfFills;
    // styles.xml also contains <xf> elements inside cellStyleXfs. Only the <xf> elements under
    // cellXfs are what a cell's s attribute indexes, so this flag limits collection to that
    // section.
    bool inCellXfs = false;
    for (QXmlStreamReader xml(styles); !xml.atEnd();) {
        const auto token = xml.readNext();
        // Every token that is not a start element is skipped. The one that carries the cellXfs
        // name is that section's end element, and it closes the section.
        if (token != QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("cellXfs"))
                inCellXfs = false;
            continue;
        }
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == QLatin1String("numFmt"))
            formatCodes.insert(a.value(QLatin1String("numFmtId")).toInt(), a.value(QLatin1String("formatCode")).toString());
        else if (xml.name() == QLatin1String("fill"))
            fills << QString();
        else if (xml.name() == QLatin1String("fgColor") && !fills.isEmpty())
            fills.last() = a.value(QLatin1String("rgb")).toString();
        else if (xml.name() == QLatin1String("cellXfs"))
            inCellXfs = true;
        else if (inCellXfs && xml.name() == QLatin1String("xf")) {
            // value() returns an empty string for an id with no entry, so built-in formats and
            // uncoloured fills both become "".
            xfFormats << formatCodes.value(a.value(QLatin1String("numFmtId")).toInt());
            xfFills << fills.value(a.value(QLatin1String("fillId")).toInt());
        }
    }

    QMap<QString, XlsxCell> cells;
    QString ref;
    XlsxCell cell;
    // The sheet is read in one pass. Each <c> stores a new cell under its reference, and the <v>
    // that follows fills in its value, so a <c> without <v> stays with an empty value.
    for (QXmlStreamReader xml(sheet); !xml.atEnd();) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("c")) {
            ref = xml.attributes().value(QLatin1String("r")).toString();
            // A missing s attribute reads as 0, which is the first cellXfs entry.
            const int style = xml.attributes().value(QLatin1String("s")).toInt();
            cell = {xml.attributes().value(QLatin1String("t")).toString(), {}, xfFormats.value(style), xfFills.value(style)};
            cells.insert(ref, cell);
        } else if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("v")) {
            const QString v = xml.readElementText();
            // ref still names the cell inserted at the last <c>. For a shared-string cell, v is an
            // index, so "3" becomes shared[3]; for any other cell the text is kept as it is.
            cells[ref].value = cells[ref].type == QLatin1String("s") ? shared.value(v.toInt()) : v;
        }
    }
    return cells;
}

// Excel's day number of a date.
QString excelDay(const QDate &date)
{
    // Counts days from 30 December 1899, which gives the serial numbers spreadsheets use for
    // modern dates. For example, 5 March 2026 gives 46086.
    return QString::number(QDate(1899, 12, 30).daysTo(date));
}

// One program on a fresh store: two list types, three known employees, the
// polyclinic list of this month and the month before, and three documents.
class Lists {
public:
    // before: rows arranged in the store before the program starts.
    explicit Lists(const std::function<void(KelvraFixture &)> &before = {}) : f(KelvraFixture::Start::No)
    {
        // The store assigns the ids, so tests look them up by name with typeId rather than
        // assuming 1 and 2.
        f.sql(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'Периодический'), (2, 'Водители')"));
        // Employee 30's department holds a semicolon and quotes, which the CSV output must quote
        // and escape. Numbers 40, 99 and 777 have no row here, so outputs show them without a
        // name.
        f.sql(QStringLiteral("INSERT INTO Quorin.Kelvra_FIO_DATA (TAB, FIO, DEPARTMENT) VALUES "
                             "(10, 'Иванов Иван Иванович', 'Цех 1'), (20, 'Петров Пётр', 'Цех 2'), "
                             "(30, 'Сидоров Сидор', 'Склад; участок \"А\"')"));
        // The caller's rows go in after the fixed ones and before start(), so the program finds
        // them when it first loads its lists.
        if (before)
            before(f);
        // A failed start only warns, listing the dialog texts; the test then fails at its own
        // checks.
        if (!f.start())
            qWarning() << "start-up failed:" << f.dialogs.texts();
        // Key presses sent by chooseByKeys and Ctrl+V pastes need the main window to be the active
        // window.
        QApplication::setActiveWindow(&w());
        if (!QTest::qWaitForWindowActive(&w()))
            qWarning("the main window did not become active");
        // Tones produced during start-up are dropped, so a check for no tone sees only the test's
        // own actions.
        f.tones.clear();
    }

    TfrmMain &w() const { return f.main(); }
    // The name is put into the SQL text as it is, so it must not contain a quote; only the fixed
    // type names above are passed.
    int typeId(const QString &name)
    {
        return f.sqlValue(QStringLiteral("SELECT id FROM Kelvra_Poly_Types WHERE Type_Name = '%1'").arg(name)).toInt();
    }
    // A null deb is written as SQL NULL and any other value by its string form. DateIN is the
    // midnight stamp of month, the same form that listRecords counts by.
    void record(int tabNo, const QDate &month, int status, const QVariant &deb, const QString &type = QStringLiteral("Периодический"))
    {
        f.sql(QStringLiteral("INSERT INTO Kelvra_Poly_Main (id_type, TabNo, DateIN, Status, Deb) VALUES (%1, %2, '%3', %4, %5)")
                  .arg(typeId(type)).arg(tabNo).arg(stamp(month)).arg(status)
                  .arg(deb.isNull() ? QStringLiteral("NULL") : deb.toString()));
    }
    // This month: 10 yellow, 20 red, 30 sky blue; the month before: 40, unknown;
    // 777 on another type's list.
    void arrangeList()
    {
        // Debts 1, 2 and 0, all with status 0, which the outputs show as "Нет".
        record(10, thisMonth, 0, 1);
        record(20, thisMonth, 0, 2);
        record(30, thisMonth, 0, 0);
        // 40 has no employee row and is the only record of the month before, so it shows only when
        // every month is shown, with an empty name and department.
        record(40, thisMonth.addMonths(-1), 1, 0);
        // 777 is on the other type's list, and no output of the "Периодический" list may show it.
        record(777, thisMonth, 0, 0, QStringLiteral("Водители"));
    }
    // Both choices go through the fixture's chooseByKeys on the named lookup. The month lookup
    // takes either a month name or "Текущий".
    void chooseType(const QString &name) { KelvraFixture::chooseByKeys(named<DbLookupBox>(w(), "cbbPolyType"), name); }
    void chooseMonth(const QString &name) { KelvraFixture::chooseByKeys(named<DbLookupBox>(w(), "cbbPolyMonth"), name); }
    // Paths inside the fixture's folder, where cancelledOrRefusedSave also looks for files left
    // behind.
    QString file(const QString &name) const { return f.dir.filePath(name); }

    // Picks an item of a grid's pop-up menu as the user does: the menu asked
    // for over the grid, then a click on the item.
    void popUp(QAction *item)
    {
        // A failing QVERIFY returns from popUp only. The calling test goes on, but it is already
        // marked as failed.
        QVERIFY(item);
        // An item's parent is the menu that holds it. The polyclinic menu is recognised by its
        // object name, and any other menu is taken to be the document grid's.
        auto *menu = qobject_cast<QMenu *>(item->parent());
        QVERIFY(menu);
        const bool polyclinic = menu == named<QMenu>(w(), "dxbrpmnFlurPopUp");
        // The polyclinic grid sits on the tPoly tab, so that tab is made current before the event
        // goes to its viewport.
        if (polyclinic)
            named<QTabWidget>(w(), "pgcMain")->setCurrentWidget(named<QWidget>(w(), "tPoly"));
        // For the grouped grid, the event goes to its tree view; the document grid is itself the
        // scroll area.
        QAbstractScrollArea *grid = polyclinic ? static_cast<QAbstractScrollArea *>(named<DbGroupedGridView>(w(), "cxgrdDocTypes1")->treeView())
                                               : static_cast<QAbstractScrollArea *>(named<DbGridView>(w(), "cxGrid1"));
        // Both positions refer to the same point, (20, 20) inside the viewport, once in viewport
        // coordinates and once on the screen.
        QContextMenuEvent ask(QContextMenuEvent::Mouse, QPoint(20, 20), grid->viewport()->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(grid->viewport(), &ask);
        // QTRY_VERIFY processes events until the menu is visible or its timeout runs out.
        QTRY_VERIFY(menu->isVisible());
        // The click lands at the centre of the item's own rectangle, as a user's click would.
        // Paths for any dialog the item opens must be queued before this call.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    }

    // The first day of the current month. Records for a month's list are stored on that day, and
    // "Текущий" refers to it.
    const QDate thisMonth = firstOfMonth(QDate::currentDate());
    // Start::No leaves the program stopped, so the constructor can insert rows before calling
    // f.start().
    KelvraFixture f;
};

// One column of each kind that listCsv and writeListXlsx format: text, integer, date and boolean.
// Tests add their own groups; each group has a caption and rows whose values follow this column
// order.
ListTable smallTable()
{
    ListTable t;
    t.columns = {{QStringLiteral("Номер"), ListTable::Kind::Text, 1}, {QStringLiteral("Стр."), ListTable::Kind::Integer, 1},
                 {QStringLiteral("Дата"), ListTable::Kind::Date, 1}, {QStringLiteral("Важно"), ListTable::Kind::Boolean, 1}};
    return t;
}

} // namespace

// QtTest runs each private slot as a test. A slot with a _data partner runs once for each newRow
// and reads that row's columns with QFETCH.
class TestListsOut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void numbersFromText_data();
    void numbersFromText();
    void numbersFromCsv_data();
    void numbersFromCsv();
    void personnelNumber_data();
    void personnelNumber();
    void csvFields_data();
    void csvFields();
    void controlCharactersInWorkbook();

    void polyclinicListAsPdf_data();
    void polyclinicListAsPdf();
    void longListPagesAndCaptions();
    void polyclinicListAsXlsx();
    void polyclinicListAsCsv();
    void documentLists_data();
    void documentLists();
    void polyclinicOutputsNeedAType_data();
    void polyclinicOutputsNeedAType();
    void cancelledOrRefusedSave_data();
    void cancelledOrRefusedSave();
    void fullDiskKeepsTheOldFile_data();
    void fullDiskKeepsTheOldFile();

    void bulkAddThroughTheWindow();
    void bulkAddFromCsvFile();
    void bulkAddNeedsTypeAndMonth_data();
    void bulkAddNeedsTypeAndMonth();
    void bulkAddStops();
    void bulkAddRunsOnce();
    void bulkAddLongEntry_data();
    void bulkAddLongEntry();
    void bulkAddCarriageReturn_data();
    void bulkAddCarriageReturn();
    void bulkAddPasteOverTheCap();
    void csvWithDamagedUtf8IsRefused();
};

// ---- Reading numbers ------------------------------------------------------------

void TestListsOut::numbersFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("one a line") << QStringLiteral("1015\n1022\n") << QStringList{"1015", "1022"};
    // CRLF endings, empty lines and spaces around a number are all dropped.
    QTest::newRow("spreadsheet column, CRLF, blanks")
        << QStringLiteral("1015\r\n\r\n 1022 \r\n") << QStringList{"1015", "1022"};
    // A first line that is not a number is taken as a caption and skipped. A bad line further down
    // is kept, as "12a" is two rows below.
    QTest::newRow("column caption skipped") << QStringLiteral("Табельный №\n10\n20") << QStringList{"10", "20"};
    // With tabs, each line gives its first non-empty cell. The second line starts with an empty
    // cell, so 20 is taken from it.
    QTest::newRow("rows of cells: the first filled cell")
        << QStringLiteral("10\tИванов\n\t20\tПетров") << QStringList{"10", "20"};
    QTest::newRow("a bad line is kept for the summary") << QStringLiteral("10\n12a\n") << QStringList{"10", "12a"};
    // Lines holding only spaces give no entries at all.
    QTest::newRow("nothing") << QStringLiteral(" \n\n") << QStringList{};
    // No line is kept whole beyond what a number can be: a cut of it, saying how long it was.
    QTest::newRow("a line of a million digits is cut") << (QStringLiteral("10\n") + QString(1'000'000, u'7'))
                                                       << QStringList{"10", "7777777777777777… (обрезано, длина 1000000)"};
    // Reading a cut entry again returns it unchanged, so text that was shown in the window and
    // read back does not change.
    QTest::newRow("a cut entry read back stays as it was")
        << QStringLiteral("7777777777777777… (обрезано, длина 1000000)") << QStringList{"7777777777777777… (обрезано, длина 1000000)"};
    // A lone CR stays inside its line and is shown as a backslash followed by r, so "6\r0" is a
    // single bad entry.
    QTest::newRow("a carriage return inside a line does not split it")
        << QStringLiteral("5\n6\r0\n7") << QStringList{"5", "6\\r0", "7"};
    // The trailing tab ends the first cell. The 0x01 inside that cell is shown as \x01, so the
    // summary stays readable.
    QTest::newRow("control characters are shown") << QStringLiteral("1\x01" "2\t\n") << QStringList{"1\\x012"};
    // A NUL is shown in a shorter form, \0, than other control characters.
    QTest::newRow("a NUL is shown") << QString(QStringLiteral("1") + QChar(0) + QStringLiteral("2")) << QStringList{"1\\02"};
}

// The free function is called through ::, because inside this slot the unqualified name would find
// the slot itself first.
void TestListsOut::numbersFromText()
{
    QFETCH(QString, text);
    QFETCH(QStringList, numbers);
    QCOMPARE(::numbersFromText(text), numbers);
}

void TestListsOut::numbersFromCsv_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("numbers");
    // The BOM is dropped, and the column whose caption names the personnel number is read. The
    // quoted name containing a semicolon stays one field.
    QTest::newRow("UTF-8 with BOM, the caption's column")
        << QByteArray("\xEF\xBB\xBF") + QStringLiteral("ФИО;Табельный №\r\nИванов;10\r\n\"Петров; П.\";20\r\n").toUtf8()
        << QStringList{"10", "20"};
    QTest::newRow("commas, no captions") << QByteArray("10,Ivanov\n20,Petrov\n") << QStringList{"10", "20"};
    // The caption in Windows-1251 bytes must still be recognised. With "Таб. №" as the second
    // column, only 30 is taken.
    QStringEncoder cp1251("windows-1251");
    QTest::newRow("Windows-1251 from Excel")
        << QByteArray(cp1251(QStringLiteral("Подразделение;Таб. №\nЦех 1;30\n"))) << QStringList{"30"};
    // Tabs are accepted as separators too, and the quotes around a field are removed before the
    // number is read.
    QTest::newRow("tabs, quoted number") << QByteArray("\"40\"\tx\n50\ty\n") << QStringList{"40", "50"};
    QTest::newRow("empty file") << QByteArray() << QStringList{};
    // "6\r0" is one line that is no number, not the numbers 6 and 0.
    QTest::newRow("a lone carriage return inside a line")
        << QStringLiteral("Таб. №\r\n5\r\n6\r0\r\n7\r\n").toUtf8() << QStringList{"5", "6\\r0", "7"};
    // When the bytes hold carriage returns and no line feeds, each CR ends a line. This differs
    // from the row above, where CRLF ends lines and a lone CR stays inside one.
    QTest::newRow("an old Mac file: carriage returns only") << QByteArray("Таб. №\r10\r20\r") << QStringList{"10", "20"};
    // A CSV field is cut like a text line: 40 nines become 16 nines, the ellipsis and the length
    // 40.
    QTest::newRow("a long first field is cut") << (QByteArray(40, '9') + ";x\n")
                                               << QStringList{"9999999999999999… (обрезано, длина 40)"};
}

void TestListsOut::numbersFromCsv()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, numbers);
    QCOMPARE(::numbersFromCsv(bytes), numbers);
}

void TestListsOut::personnelNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");
    // An empty problem means the text is accepted; personnelNumberProblem returns nullopt for it.
    QTest::newRow("number") << QStringLiteral("1015") << QString();
    QTest::newRow("leading zeros") << QStringLiteral("0015") << QString();
    // 2147483647 is the largest 32-bit signed int, the bound that the "больше" message names.
    QTest::newRow("largest") << QStringLiteral("2147483647") << QString();
    QTest::newRow("too large") << QStringLiteral("2147483648") << QStringLiteral("больше 2147483647");
    // Digits far past the bound still give the bound's message, not "не число".
    QTest::newRow("far too large") << QStringLiteral("99999999999999999999999") << QStringLiteral("больше 2147483647");
    QTest::newRow("letters") << QStringLiteral("12a") << QStringLiteral("не число");
    // Only ASCII digits count: a sign, a decimal point and, in the last row, full-width digits are
    // all "не число".
    QTest::newRow("sign") << QStringLiteral("-5") << QStringLiteral("не число");
    QTest::newRow("decimal") << QStringLiteral("10.5") << QStringLiteral("не число");
    // A cut entry is recognised by its marker and refused as too long, not as a non-number.
    QTest::newRow("a cut entry") << QStringLiteral("7777777777777777… (обрезано, длина 1000000)")
                                 << QStringLiteral("слишком длинная запись");
    QTest::newRow("a carriage return shown") << QStringLiteral("6\\r0") << QStringLiteral("не число");
    // Zero is refused with its own message however many zeros are written; "0015" above shows that
    // leading zeros are otherwise accepted.
    QTest::newRow("zero") << QStringLiteral("0") << QStringLiteral("табельный номер должен быть больше нуля");
    QTest::newRow("zeros") << QStringLiteral("000") << QStringLiteral("табельный номер должен быть больше нуля");
    QTest::newRow("full-width digits") << QStringLiteral("１００１") << QStringLiteral("не число");
}

void TestListsOut::personnelNumber()
{
    QFETCH(QString, text);
    QFETCH(QString, problem);
    // value_or turns nullopt into the empty string that the data rows use for accepted input.
    QCOMPARE(personnelNumberProblem(text).value_or(QString()), problem);
}

void TestListsOut::csvFields_data()
{
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("line");
    // Dates are written as dd.MM.yyyy, booleans as Да or Нет, integers plainly, and text as it is
    // when nothing needs quoting.
    QTest::newRow("plain") << QVariantList{QStringLiteral("12/1"), 3, QDate(2026, 3, 5), true}
                           << QStringLiteral("12/1;3;05.03.2026;Да");
    // Null values give empty fields. A false boolean is still written as Нет, while a null boolean
    // gives an empty field, as the rows below show.
    QTest::newRow("empty values") << QVariantList{QVariant(), QVariant(), QVariant(), false} << QStringLiteral(";;;Нет");
    // A field holding ";" or a quote is wrapped in quotes, and each quote inside it is doubled.
    QTest::newRow("separator and quotes quoted") << QVariantList{QStringLiteral("A;\"B\""), 1, QVariant(), QVariant()}
                                                 << QStringLiteral("\"A;\"\"B\"\"\";1;;");
    // A leading "=" gets an apostrophe, so a spreadsheet keeps the field as text. The result is
    // then quoted because of its quotes.
    QTest::newRow("a formula stays text") << QVariantList{QStringLiteral("=HYPERLINK(\"x\")"), 1, QVariant(), QVariant()}
                                          << QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\";1;;");
    // A "-" followed by a number is left alone; followed by anything else, it gets the apostrophe,
    // as the next row shows.
    QTest::newRow("a negative number is no formula") << QVariantList{QStringLiteral("-12"), 1, QVariant(), QVariant()}
                                                     << QStringLiteral("-12;1;;");
    QTest::newRow("a dash before text is") << QVariantList{QStringLiteral("-x"), 1, QVariant(), QVariant()}
                                           << QStringLiteral("'-x;1;;");
    // A control character stored in a name is marked, never written raw; tab and line breaks stay.
    QTest::newRow("NUL inside a name marked") << QVariantList{QStringLiteral("Ива") + QChar(0) + QStringLiteral("нов"), 1, QVariant(), QVariant()}
                                              << QStringLiteral("Ива\uFFFDнов;1;;");
    // Only the ESC character is replaced, so "[2J" stays. The line break inside the field makes it
    // quoted.
    QTest::newRow("escape marked, line break kept") << QVariantList{QStringLiteral("A\x1b[2J\nB"), 1, QVariant(), QVariant()}
                                                    << QStringLiteral("\"A\uFFFD[2J\nB\";1;;");
    // A tab needs no quoting, because ";" is the separator.
    QTest::newRow("tab kept") << QVariantList{QStringLiteral("A\tB"), 1, QVariant(), QVariant()} << QStringLiteral("A\tB;1;;");
}

// The same names in a workbook: a NUL cut the cell's text short there.
void TestListsOut::controlCharactersInWorkbook()
{
    ListTable t = smallTable();
    // A2 will hold a name with a NUL and A3 one with a BEL (0x07). XML 1.0 cannot hold either
    // character, so both must come out as U+FFFD.
    t.groups = {{QString(), {{{QStringLiteral("Ива") + QChar(0) + QStringLiteral("нов"), 1, QVariant(), QVariant()}, std::nullopt},
                             {{QStringLiteral("Б\x07ип"), 2, QVariant(), QVariant()}, std::nullopt}}}};
    // QTemporaryDir removes the folder and the workbook when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.xlsx"));
    writeListXlsx(t, path);
    const QMap<QString, XlsxCell> cells = xlsxCells(path);
    // Row 1 holds the captions, so data starts at row 2.
    QCOMPARE(cells.value(QStringLiteral("A2")).value, QStringLiteral("Ива\uFFFDнов"));
    QCOMPARE(cells.value(QStringLiteral("A3")).value, QStringLiteral("Б\uFFFDип"));
}

void TestListsOut::csvFields()
{
    QFETCH(QVariantList, values);
    QFETCH(QString, line);
    ListTable t = smallTable();
    // One group without a caption holding one row; the values become the row's cells in column
    // order.
    t.groups = {{QString(), {{QVector<QVariant>(values.begin(), values.end()), std::nullopt}}}};
    const QByteArray csv = listCsv(t);
    // The output starts with the 3-byte UTF-8 BOM; the text is compared after it.
    QVERIFY(csv.startsWith("\xEF\xBB\xBF"));
    // Every line ends in CRLF, the last one included.
    QCOMPARE(QString::fromUtf8(csv.mid(3)), QStringLiteral("Номер;Стр.;Дата;Важно\r\n") + line + QStringLiteral("\r\n"));
}

// ---- The polyclinic list leaves the program -----------------------------------------

void TestListsOut::polyclinicListAsPdf_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("monthChosen");
    // Two routes to the same PDF: the save item takes its path from dialogs.paths, and the print
    // item takes its output file from printPaths.
    QTest::newRow("saved as PDF, this month") << QStringLiteral("dxbrbtnFlurPdf") << true;
    QTest::newRow("printed, this month") << QStringLiteral("dxbrbtnFlurPrint") << true;
    // With no month chosen, the list shows every month of the type in groups.
    QTest::newRow("saved as PDF, no month: every month shown") << QStringLiteral("dxbrbtnFlurPdf") << false;
}

void TestListsOut::polyclinicListAsPdf()
{
    QFETCH(QString, item);
    QFETCH(bool, monthChosen);
    Lists l;
    l.arrangeList();
    l.chooseType(QStringLiteral("Периодический"));
    if (monthChosen)
        l.chooseMonth(QStringLiteral("Текущий"));
    const QString pdf = l.file(QStringLiteral("list.pdf"));
    // Printing goes through the print dialog, whose scripted answer is the output file; the PDF
    // item asks for a file name instead.
    if (item == QLatin1String("dxbrbtnFlurPrint"))
        l.f.dialogs.printPaths << pdf;
    else
        l.f.dialogs.paths << l.file(QStringLiteral("list"));   // the extension is added
    l.popUp(l.w().findChild<QAction *>(item));
    // Any error dialog fails the test here, before the file is read.
    QCOMPARE(l.f.dialogs.texts(Kind::Error), QStringList());
    QVERIFY(QFile::exists(pdf));

    const QString text = pdfText(pdf);
    QVERIFY2(text.contains(QStringLiteral("Список поликлиники: Периодический")), qPrintable(text));
    // Dates as the group rows show them, in dd.MM.yyyy form.
    const QString thisMonth = l.thisMonth.toString(QStringLiteral("dd.MM.yyyy"));
    const QString before = l.thisMonth.addMonths(-1).toString(QStringLiteral("dd.MM.yyyy"));
    QVERIFY(text.contains(QStringLiteral("Дата прохождения : ") + thisMonth));
    QVERIFY(text.contains(QStringLiteral("Иванов Иван Иванович")));
    QVERIFY(text.contains(QStringLiteral("Петров Пётр")));
    QVERIFY(text.contains(QStringLiteral("Табельный №")));
    // Four records fit on one page, so the footer reads "1 из 1".
    QVERIFY(text.contains(QStringLiteral("Страница 1 из 1")));
    // Another type's record never shows.
    QVERIFY(!text.contains(QRegularExpression(QStringLiteral("\\b777\\b"))));
    // With this month chosen, only its three records are shown, so the date of the month before
    // never appears.
    if (monthChosen) {
        QVERIFY(text.contains(QStringLiteral("Месяц: %1 %2").arg(monthName(l.thisMonth)).arg(l.thisMonth.year())));
        QVERIFY(!text.contains(before));
        QVERIFY(text.contains(QStringLiteral("Всего записей: 3")));
    } else {
        // Without a month, a caption says all months are shown, the earlier group comes first, and
        // the total counts all four records.
        QVERIFY(text.contains(QStringLiteral("Все месяцы списка")));
        QVERIFY(text.contains(QStringLiteral("Дата прохождения : ") + before));
        QVERIFY(text.indexOf(before) < text.indexOf(thisMonth));   // groups in the order shown
        QVERIFY(text.contains(QStringLiteral("Всего записей: 4")));
    }

    // Coloured as on screen: yellow, red and sky-blue rows.
    const QImage page = pdfPage(pdf, l.f.dir.path());
    // The first page is rendered into the fixture folder; a null image means pdftoppm failed or
    // wrote nothing.
    QVERIFY(!page.isNull());
    // hasColour takes each of the panel's cxstyl1, cxstyl2 and cxstyl3 as a QColor and looks for
    // it on the page.
    QVERIFY(hasColour(page, named<PolyclinicPanel>(l.w(), "polyclinicPanel")->cxstyl1));
    QVERIFY(hasColour(page, named<PolyclinicPanel>(l.w(), "polyclinicPanel")->cxstyl2));
    QVERIFY(hasColour(page, named<PolyclinicPanel>(l.w(), "polyclinicPanel")->cxstyl3));
}

void TestListsOut::longListPagesAndCaptions()
{
    Lists l;
    // 90 records on one month, more than a page holds, so page breaks and repeated captions are
    // exercised.
    for (int tab = 1000; tab < 1090; ++tab)
        l.record(tab, l.thisMonth, 0, 0);
    l.chooseType(QStringLiteral("Периодический"));
    l.chooseMonth(QStringLiteral("Текущий"));
    const QString pdf = l.file(QStringLiteral("long.pdf"));
    l.f.dialogs.paths << pdf;
    l.popUp(named<QAction>(l.w(), "dxbrbtnFlurPdf"));

    // pdftotext separates pages with form feeds, and SkipEmptyParts drops the empty piece after
    // the last one.
    const QStringList pages = pdfText(pdf).split(QChar(u'\f'), Qt::SkipEmptyParts);
    QVERIFY2(pages.size() >= 2, qPrintable(QString::number(pages.size())));
    for (int p = 0; p < pages.size(); ++p) {
        // A blank page is skipped, but it still counts in pages.size(), the total the footers are
        // checked against.
        if (pages[p].trimmed().isEmpty())
            continue;
        // Each page repeats the column captions, and its footer gives its own number and the
        // total.
        QVERIFY2(pages[p].contains(QStringLiteral("Табельный №")), qPrintable(QString::number(p)));
        QVERIFY(pages[p].contains(QStringLiteral("Страница %1 из %2").arg(p + 1).arg(pages.size())));
    }
    // Every record once, none lost at a page break.
    const QString all = pages.join(QString());
    // Each number appears exactly once across all pages. A row repeated at a break would count 2
    // and a lost row 0; the word boundaries stop a match inside a longer number.
    for (int tab = 1000; tab < 1090; ++tab)
        QCOMPARE(all.count(QRegularExpression(QStringLiteral("\\b%1\\b").arg(tab))), 1);
    // The total line counts all 90 records.
    QVERIFY(all.contains(QStringLiteral("Всего записей: 90")));
}

void TestListsOut::polyclinicListAsXlsx()
{
    Lists l;
    l.arrangeList();
    l.chooseType(QStringLiteral("Периодический"));
    l.chooseMonth(QStringLiteral("Текущий"));
    const QString xlsx = l.file(QStringLiteral("list.xlsx"));
    // The file is removed first, so the file found afterwards is the one this export wrote.
    QFile::remove(xlsx);
    l.f.dialogs.paths << xlsx;
    l.popUp(named<QAction>(l.w(), "dxbrbtnFlurXlsx"));
    QCOMPARE(l.f.dialogs.texts(Kind::Error), QStringList());
    // The save dialog, then where the file went.
    const ScriptedDialogs::Call save = l.f.dialogs.calls.at(l.f.dialogs.calls.size() - 2);
    QCOMPARE(save.kind, Kind::SaveFile);
    QCOMPARE(l.f.dialogs.calls.last().kind, Kind::FileWritten);
    QCOMPARE(l.f.dialogs.calls.last().text, QStringLiteral("Файл сохранён:"));
    QCOMPARE(l.f.dialogs.calls.last().suggestedName, xlsx);
    // The suggested name is made from the list type, the capitalised month name and the year.
    QCOMPARE(save.suggestedName, QStringLiteral("Список поликлиники - Периодический - %1 %2.xlsx")
                                     .arg(monthName(l.thisMonth)).arg(l.thisMonth.year()));

    const QMap<QString, XlsxCell> cells = xlsxCells(xlsx);
    QVERIFY(!cells.isEmpty());
    const QStringList captions{"Табельный №", "Статус", "Долг", "Ф.И.О", "Дата прохождения", "Подразделение"};
    // A1 to F1 hold the six captions; u'A' + c walks the column letters.
    for (int c = 0; c < captions.size(); ++c)
        QCOMPARE(cells.value(QString(QChar(u'A' + c)) + u'1').value, captions[c]);
    // Rows in the order shown; numbers as numbers, the month as a date cell.
    QCOMPARE(cells.value(QStringLiteral("A2")).type, QString());
    QCOMPARE(cells.value(QStringLiteral("A2")).value, QStringLiteral("10"));
    QCOMPARE(cells.value(QStringLiteral("A3")).value, QStringLiteral("20"));
    QCOMPARE(cells.value(QStringLiteral("A4")).value, QStringLiteral("30"));
    // C3 is the debt of employee 20, which is 2.
    QCOMPARE(cells.value(QStringLiteral("C3")).value, QStringLiteral("2"));
    QCOMPARE(cells.value(QStringLiteral("B2")).value, QStringLiteral("Нет"));
    QCOMPARE(cells.value(QStringLiteral("D2")).value, QStringLiteral("Иванов Иван Иванович"));
    // The month is a number cell holding the spreadsheet day number, displayed through a
    // dd.mm.yyyy format.
    QCOMPARE(cells.value(QStringLiteral("E2")).type, QString());
    QCOMPARE(cells.value(QStringLiteral("E2")).value, excelDay(l.thisMonth));
    QCOMPARE(cells.value(QStringLiteral("E2")).format, QStringLiteral("dd.mm.yyyy"));
    // F4's semicolon and quotes stay as they are, because a workbook cell needs no CSV quoting.
    QCOMPARE(cells.value(QStringLiteral("F4")).value, QStringLiteral("Склад; участок \"А\""));
    // Coloured as on screen, every cell of the row, the date cell too.
    QCOMPARE(cells.value(QStringLiteral("A2")).fill, QStringLiteral("FFFFFF00"));
    QCOMPARE(cells.value(QStringLiteral("E2")).fill, QStringLiteral("FFFFFF00"));
    QCOMPARE(cells.value(QStringLiteral("D3")).fill, QStringLiteral("FFFF0000"));
    QCOMPARE(cells.value(QStringLiteral("F4")).fill, QStringLiteral("FFA6CAF0"));
    // Only three data rows: 40 belongs to the month before and 777 to the other type.
    QVERIFY(!cells.contains(QStringLiteral("A5")));
}

void TestListsOut::polyclinicListAsCsv()
{
    Lists l;
    l.arrangeList();
    l.chooseType(QStringLiteral("Периодический"));
    // No month is chosen, so the CSV holds every month of the type.
    const QString csv = l.file(QStringLiteral("list.csv"));
    l.f.dialogs.paths << csv;
    l.popUp(named<QAction>(l.w(), "dxbrbtnFlurCsv"));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // Lines are split on CRLF; the final empty string shows that the last line ends with CRLF too.
    // Record 40 has no employee row, so its name and department are empty.
    const QString before = l.thisMonth.addMonths(-1).toString(QStringLiteral("dd.MM.yyyy"));
    const QString now = l.thisMonth.toString(QStringLiteral("dd.MM.yyyy"));
    // No month chosen: every month shown, the earlier group first.
    QCOMPARE(QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n")),
             (QStringList{QStringLiteral("Табельный №;Статус;Долг;Ф.И.О;Дата прохождения;Подразделение"),
                          QStringLiteral("40;Да;0;;%1;").arg(before),
                          QStringLiteral("10;Нет;1;Иванов Иван Иванович;%1;Цех 1").arg(now),
                          QStringLiteral("20;Нет;2;Петров Пётр;%1;Цех 2").arg(now),
                          QStringLiteral("30;Нет;0;Сидоров Сидор;%1;\"Склад; участок \"\"А\"\"\"").arg(now),
                          QString()}));
}

void TestListsOut::documentLists_data()
{
    QTest::addColumn<bool>("search");
    QTest::addColumn<QString>("format");
    QTest::newRow("main list, CSV") << false << QStringLiteral("csv");
    QTest::newRow("main list, XLSX") << false << QStringLiteral("xlsx");
    QTest::newRow("search result, CSV") << true << QStringLiteral("csv");
    QTest::newRow("search result, XLSX") << true << QStringLiteral("xlsx");
}

void TestListsOut::documentLists()
{
    QFETCH(bool, search);
    QFETCH(QString, format);
    // Three days back at 14:30:05, so the seconds show whether the time is written in full.
    const QDateTime signedAt(QDate::currentDate().addDays(-3), QTime(14, 30, 5));
    // The documents are inserted before start-up, so the lists load them.
    Lists l([&](KelvraFixture &f) {
        // 1 is a type of the program's own group (main list), 4 of "Секретарь" (searches).
        f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) VALUES "
                             "('12/1', 2, '%1', 1, 1), ('7', 0, '%2', 0, 4), ('8', 1, '%2', 0, 4)")
                  .arg(TestStore::stamp(signedAt), TestStore::stamp(signedAt.addDays(-1))));
    });
    TfrmMain &w = l.w();
    // The document grid sits on the tsPrikaz tab, which is made current before any search or
    // pop-up.
    named<QTabWidget>(w, "pgcMain")->setCurrentWidget(named<QWidget>(w, "tsPrikaz"));
    if (search) {
        // The search is switched on with its check box, then number 7 is typed and confirmed with
        // Return; afterwards the grid must hold only that document.
        QTest::mouseClick(named<QCheckBox>(w, "cxchckbxFind"), Qt::LeftButton);
        QVERIFY(named<QCheckBox>(w, "cxchckbxFind")->isChecked());
        QTest::mouseClick(named<QLineEdit>(w, "cxtxtdtFindNo"), Qt::LeftButton);
        QTest::keyClicks(named<QLineEdit>(w, "cxtxtdtFindNo"), QStringLiteral("7"));
        QTest::keyClick(named<QLineEdit>(w, "cxtxtdtFindNo"), Qt::Key_Return);
        QCOMPARE(named<DbGridView>(w, "cxGrid1")->dataset()->recordCount(), 1);
    }
    const QString path = l.file(QStringLiteral("documents.") + format);
    l.f.dialogs.paths << path;
    l.popUp(format == QLatin1String("csv") ? named<QAction>(w, "dxbrbtnCsv") : named<QAction>(w, "dxbrbtnXlsx"));
    QCOMPARE(l.f.dialogs.texts(Kind::Error), QStringList());
    // The title depends on whether the grid shows the main list or a search result. It names the
    // suggested file and, for XLSX, appears in the workbook's properties.
    const QString title = search ? QStringLiteral("Результаты поиска") : QStringLiteral("Документы");
    QCOMPARE(l.f.dialogs.calls.at(l.f.dialogs.calls.size() - 2).suggestedName, title + u'.' + format);
    QCOMPARE(l.f.dialogs.calls.last().kind, Kind::FileWritten);
    QCOMPARE(l.f.dialogs.calls.last().suggestedName, path);

    // Document 7 is dated a day before signedAt, so the search result shows that day.
    const QDateTime shown = search ? signedAt.addDays(-1) : signedAt;
    if (format == QLatin1String("csv")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        // Each line gives the type name, number, page count, date and time to the second, and Да
        // or Нет for Importance.
        const QString expected = search
            ? QStringLiteral("Приказ;7;0;%1;Нет").arg(shown.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
            : QStringLiteral("Инструктаж;12/1;2;%1;Да").arg(shown.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
        QCOMPARE(QString::fromUtf8(bytes.mid(3)),
                 QStringLiteral("Тип;Номер;Стр.;Дата;Важно\r\n") + expected + QStringLiteral("\r\n"));
        return;
    }
    const QMap<QString, XlsxCell> cells = xlsxCells(path);
    QCOMPARE(cells.value(QStringLiteral("A1")).value, QStringLiteral("Тип"));
    QCOMPARE(cells.value(QStringLiteral("B2")).value, search ? QStringLiteral("7") : QStringLiteral("12/1"));
    QCOMPARE(cells.value(QStringLiteral("B2")).type, QStringLiteral("s"));   // a number like 12/1 stays text
    // The page count C2 is a number cell.
    QCOMPARE(cells.value(QStringLiteral("C2")).type, QString());
    // The date and time as one date cell: the day number and the time as its fraction.
    const XlsxCell date = cells.value(QStringLiteral("D2"));
    QCOMPARE(date.type, QString());
    QCOMPARE(date.format, QStringLiteral("dd.mm.yyyy hh:mm:ss"));
    // The day number plus the seconds divided by 86400. For example, 14:30:05 is 52205 s,
    // 0.6042245 of a day. The tolerance of 1e-6 of a day is under a tenth of a second.
    const double expectedDay = excelDay(shown.date()).toDouble() + QTime(0, 0).secsTo(shown.time()) / 86400.0;
    QVERIFY2(qAbs(date.value.toDouble() - expectedDay) < 1e-6, qPrintable(date.value));
    // A single data row: the main list holds only 12/1, and the search only 7.
    QVERIFY(!cells.contains(QStringLiteral("A3")));
    // docProps/core.xml holds the workbook's properties, and the title must appear there.
    const QByteArray core = run(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("docProps/core.xml")});
    QVERIFY(QString::fromUtf8(core).contains(title));
}

void TestListsOut::polyclinicOutputsNeedAType_data()
{
    QTest::addColumn<QString>("item");
    for (const char *item : {"dxbrbtnFlurPrint", "dxbrbtnFlurPdf", "dxbrbtnFlurXlsx", "dxbrbtnFlurCsv"})
        QTest::newRow(item) << QString::fromLatin1(item);
}

void TestListsOut::polyclinicOutputsNeedAType()
{
    QFETCH(QString, item);
    Lists l;
    l.arrangeList();
    // A print path is queued, so any print run that did start would write none.pdf; the file's
    // absence shows that nothing was produced.
    l.f.dialogs.printPaths << l.file(QStringLiteral("none.pdf"));
    l.popUp(l.w().findChild<QAction *>(item));
    // The warning is the only dialog text, so no save or print dialog opened before it.
    QCOMPARE(l.f.dialogs.texts(), QStringList{QStringLiteral("Необходимо выбрать тип списка!")});
    QVERIFY(!QFile::exists(l.file(QStringLiteral("none.pdf"))));
}

void TestListsOut::cancelledOrRefusedSave_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("chosen");
    // No path is queued in this row, so the save dialog gets no file and the export must end
    // without an error.
    QTest::newRow("PDF cancelled") << QStringLiteral("dxbrbtnFlurPdf") << false;
    QTest::newRow("PDF refused") << QStringLiteral("dxbrbtnFlurPdf") << true;
    QTest::newRow("XLSX refused") << QStringLiteral("dxbrbtnFlurXlsx") << true;
    QTest::newRow("CSV refused") << QStringLiteral("dxbrbtnFlurCsv") << true;
    QTest::newRow("documents XLSX refused") << QStringLiteral("dxbrbtnXlsx") << true;
}

void TestListsOut::cancelledOrRefusedSave()
{
    QFETCH(QString, item);
    QFETCH(bool, chosen);
    Lists l;
    l.arrangeList();
    l.chooseType(QStringLiteral("Периодический"));
    // A folder that does not exist: the save is refused by the system.
    const QString path = l.file(QStringLiteral("missing/list"));
    if (chosen)
        l.f.dialogs.paths << path;
    l.popUp(l.w().findChild<QAction *>(item));
    // The save dialog is asked exactly once in every row.
    QCOMPARE(l.f.dialogs.texts(Kind::SaveFile).size(), 1);
    QCOMPARE(l.f.dialogs.texts(Kind::FileWritten), QStringList());   // nothing went anywhere
    const QStringList errors = l.f.dialogs.texts(Kind::Error);
    if (!chosen) {
        QCOMPARE(errors, QStringList());
        return;
    }
    QCOMPARE(errors.size(), 1);
    // The message names the file with the extension the export added, so it begins «list.».
    QVERIFY2(errors.first().startsWith(QStringLiteral("Не удалось сохранить файл «list.")), qPrintable(errors.first()));
    // Neither a workbook nor a file matching .kelvra-*, hidden or not, remains in the fixture
    // folder.
    QVERIFY(QDir(l.f.dir.path()).entryList({QStringLiteral("*.xlsx"), QStringLiteral(".kelvra-*")}, QDir::Files | QDir::Hidden).isEmpty());
}

void TestListsOut::fullDiskKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("item");   // the list's pop-up item, or "audit" for kelvra-admin audit --csv
    QTest::addColumn<QString>("name");
    QTest::newRow("CSV") << QStringLiteral("dxbrbtnFlurCsv") << QStringLiteral("list.csv");
    QTest::newRow("XLSX") << QStringLiteral("dxbrbtnFlurXlsx") << QStringLiteral("list.xlsx");
    QTest::newRow("PDF") << QStringLiteral("dxbrbtnFlurPdf") << QStringLiteral("list.pdf");
    QTest::newRow("kelvra-admin audit --csv") << QStringLiteral("audit") << QStringLiteral("audit.csv");
}

// A disk with room for the old file but not the new one: the old file stays
// byte for byte, nothing is left beside it, and the failure names the file
// instead of «Файл сохранён».
void TestListsOut::fullDiskKeepsTheOldFile()
{
    QFETCH(QString, item);
    QFETCH(QString, name);
    // Three thousand employees on this month's list (and as many audit rows): every output is well over 64 KB.
    Lists l([](KelvraFixture &f) {
        // A recursive CTE counts from 1 to 3000, giving employees 1001 to 4000 spread over 40
        // departments.
        f.sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                             "INSERT INTO Quorin.Kelvra_FIO_DATA (TAB, FIO, DEPARTMENT) "
                             "SELECT 1000 + i, 'Работник с довольно длинным именем № ' || i, 'Цех ' || (i % 40) FROM n"));
        // Each of them goes on the "Периодический" list of the current month, with debts cycling
        // through 0, 1 and 2.
        f.sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                             "INSERT INTO Kelvra_Poly_Main (id_type, TabNo, DateIN, Status, Deb) "
                             "SELECT (SELECT id FROM Kelvra_Poly_Types WHERE Type_Name = 'Периодический'), 1000 + i, '%1', 0, i % 3 FROM n")
                  .arg(stamp(firstOfMonth(QDate::currentDate()))));
    });
    // A 64 KB area: the old file below fits in it, and any of the outputs does not.
    SmallDisk disk(64 * 1024);
    const QString path = disk.filePath(name);
    // 200 copies of a 19-byte line, 3800 bytes in all.
    const QByteArray old = QByteArray("the file as it was\n").repeated(200);
    {
        // The file is closed at the end of its scope, so its bytes are written before the export
        // runs.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(old), old.size());
    }
    QString failure;
    if (item == QLatin1String("audit")) {
        AdminRun run{};
        // The admin tool runs against the same store folder and writes its CSV to the path while
        // the disk is full; it must exit with a non-zero code.
        disk.whileFull([&] { run = admin({QStringLiteral("--store"), l.f.dir.path(), QStringLiteral("audit"), QStringLiteral("--csv"), path}); });
        QVERIFY2(run.code != 0, qPrintable(run.out));
        failure = run.err;
    } else {
        l.chooseType(QStringLiteral("Периодический"));
        // Checks that the 3000 records are loaded, so the output really exceeds the disk.
        QVERIFY(l.f.dm().qryADOFlurView->recordCount() >= 3000);
        l.f.dialogs.paths << path;
        disk.whileFull([&] { l.popUp(l.w().findChild<QAction *>(item)); });
        QCOMPARE(l.f.dialogs.texts(Kind::FileWritten), QStringList());
        const QStringList errors = l.f.dialogs.texts(Kind::Error);
        QCOMPARE(errors.size(), 1);
        failure = errors.first();
    }
    QVERIFY2(failure.contains(QStringLiteral("«%1»").arg(name)), qPrintable(failure));
    // The expected cause depends on disk.mounted(): a mounted small disk reports lack of space,
    // and otherwise the message says the file is too large.
    QVERIFY2(failure.contains(disk.mounted() ? QStringLiteral("не хватает места на диске") : QStringLiteral("слишком велик")),
             qPrintable(failure));
    // The message names the file and the cause, not the ZIP container.
    QVERIFY2(!failure.contains(QLatin1String("ZIP")), qPrintable(failure));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == old);
    // Only the file itself remains in the folder, hidden files included.
    QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

// ---- Many employees at once ---------------------------------------------------------

namespace {

// Opens "Добавить из списка…" and lets work drive the window; returns whether it opened.
bool withBulkWindow(Lists &l, const std::function<void(BulkAddWindow &)> &work)
{
    // Polls for the modal window while the item runs; stopped when the item
    // returns, so that it never answers a later test's window.
    bool opened = false;
    // The timer fires inside the window's own event loop, because the click that opens the window
    // does not return until the window closes.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        // A modal window that is not the bulk window is closed and not counted, so the item can
        // return.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // The timer stops before work runs, so it cannot fire again while work processes events.
        poll.stop();
        auto *bulk = qobject_cast<BulkAddWindow *>(modal);
        if (!bulk) {
            modal->close();
            return;
        }
        opened = true;
        work(*bulk);
        // If work left the window open, it is closed with its own button so the item returns.
        if (bulk->isVisible())
            QTest::mouseClick(named<QPushButton>(bulk, "btnClose"), Qt::LeftButton);
    });
    poll.start();
    // popUp returns after the window has closed. The timer is also stopped here for the case where
    // no window ever opened.
    l.popUp(named<QAction>(l.w(), "dxbrbtnFlurBulkAdd"));
    poll.stop();
    return opened;
}

// Counts by type id and by the exact midnight stamp of the month, the form that record() writes.
int listRecords(Lists &l, const QString &type, const QDate &month)
{
    return l.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main WHERE id_type = %1 AND DateIN = '%2'")
                            .arg(l.typeId(type)).arg(stamp(month))).toInt();
}

} // namespace

void TestListsOut::bulkAddThroughTheWindow()
{
    Lists l;
    // 20 is already on the list with status 0 and 30 with status 1; the summary below shows how
    // the run treats each of them.
    l.record(20, l.thisMonth, 0, 0);
    l.record(30, l.thisMonth, 1, 0);
    l.chooseType(QStringLiteral("Периодический"));
    l.chooseMonth(QStringLiteral("Текущий"));
    // A caption, three numbers, 99 which has no employee, a bad entry "12a", and 0010, which
    // repeats 10.
    QApplication::clipboard()->setText(QStringLiteral("Табельный №\n10\n20\n30\n99\n12a\n0010\n"));

    QString target;
    QString summary;
    int progress = -1;
    int steps = -1;
    QVERIFY(withBulkWindow(l, [&](BulkAddWindow &bulk) {
        target = named<QLabel>(bulk, "lblTarget")->text();
        named<QPlainTextEdit>(bulk, "memNumbers")->setFocus();
        // Ctrl+V goes through the box's own paste, as it would for a user.
        QTest::keyClick(named<QPlainTextEdit>(bulk, "memNumbers"), Qt::Key_V, Qt::ControlModifier);
        // The run finishes within the click, so the summary and the progress bar are read straight
        // after it.
        QTest::mouseClick(named<QPushButton>(bulk, "btnRun"), Qt::LeftButton);
        summary = named<QPlainTextEdit>(bulk, "memSummary")->toPlainText();
        progress = named<QProgressBar>(bulk, "prgBulk")->value();
        steps = named<QProgressBar>(bulk, "prgBulk")->maximum();
        // Screenshots are taken only when KELVRA_TEST_SHOTS names a folder.
        const QString shots = qEnvironmentVariable("KELVRA_TEST_SHOTS");
        if (!shots.isEmpty())
            bulk.grab().save(shots + QStringLiteral("/bulk-add-summary.png"));
    }));
    QCOMPARE(target, QStringLiteral("Список: Периодический, месяц: %1 %2").arg(monthName(l.thisMonth)).arg(l.thisMonth.year()));
    // 20 with status 0 gets its debt raised, 30 with status 1 counts as already listed, 99 is
    // added though unknown, and 0010 is a repeat of 10.
    QCOMPARE(summary.split(u'\n'),
             (QStringList{QStringLiteral("Добавлено — 2: 10, 99"),
                          QStringLiteral("Уже в списке — 1: 30"),
                          QStringLiteral("Долг увеличен — 1: 20"),
                          QStringLiteral("Нет в кадровой базе — 1: 99 (внесены в список, проверьте номера)"),
                          QStringLiteral("Отклонено — 1: 12a (не число)"),
                          QStringLiteral("Повторы, внесены один раз — 1: 0010")}));
    // Six steps, one for each entry after the caption: 10, 20, 30, 99, 12a and 0010.
    QCOMPARE(steps, 6);
    QCOMPARE(progress, 6);
    // Each number by the one-number rules, and not one tone.
    QCOMPARE(listRecords(l, QStringLiteral("Периодический"), l.thisMonth), 4);
    // The debt of 20 went from 0 to 1, and 30's stayed at 0.
    QCOMPARE(l.f.sqlValue(QStringLiteral("SELECT Deb FROM Kelvra_Poly_Main WHERE TabNo = 20")).toInt(), 1);
    QCOMPARE(l.f.sqlValue(QStringLiteral("SELECT Deb FROM Kelvra_Poly_Main WHERE TabNo = 30")).toInt(), 0);
    // The repeat 0010 did not add a second record for 10.
    QCOMPARE(l.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main WHERE TabNo = 10")).toInt(), 1);
    QVERIFY(l.f.tones.tones().isEmpty());
    // The list on screen shows the run's result, so that what is printed next is current.
    QCOMPARE(TestStore::column(named<DbGroupedGridView>(l.w(), "cxgrdDocTypes1")->dataset(), QStringLiteral("TabNo")),
             (QStringList{"10", "20", "30", "99"}));
}

void TestListsOut::bulkAddFromCsvFile()
{
    Lists l;
    const QString csv = l.file(QStringLiteral("staff.csv"));
    {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("\xEF\xBB\xBF") + QStringLiteral("ФИО;Табельный №\r\nИванов;10\r\nПетров;20\r\n").toUtf8());
    }
    const QString month = monthName(l.thisMonth);
    // The type "Водители" and a month chosen by its name check that the window uses whatever type
    // and month are chosen.
    l.chooseType(QStringLiteral("Водители"));
    l.chooseMonth(month);
    // The file button's dialog takes this queued path.
    l.f.dialogs.paths << csv;
    QString shown;
    QVERIFY(withBulkWindow(l, [&](BulkAddWindow &bulk) {
        QTest::mouseClick(named<QPushButton>(bulk, "btnFromFile"), Qt::LeftButton);
        shown = named<QPlainTextEdit>(bulk, "memNumbers")->toPlainText();
        QTest::mouseClick(named<QPushButton>(bulk, "btnRun"), Qt::LeftButton);
    }));
    // Only the numbers reach the box, one per line, with the caption and names dropped.
    QCOMPARE(shown, QStringLiteral("10\n20"));
    QCOMPARE(listRecords(l, QStringLiteral("Водители"), l.thisMonth), 2);
    // Nothing lands on the other type's list.
    QCOMPARE(listRecords(l, QStringLiteral("Периодический"), l.thisMonth), 0);
}

void TestListsOut::bulkAddNeedsTypeAndMonth_data()
{
    QTest::addColumn<bool>("type");
    QTest::addColumn<QString>("warning");
    QTest::newRow("no type") << false << QStringLiteral("Необходимо выбрать тип списка!");
    QTest::newRow("no month") << true << QStringLiteral("Необходимо выбрать месяц!");
}

void TestListsOut::bulkAddNeedsTypeAndMonth()
{
    QFETCH(bool, type);
    QFETCH(QString, warning);
    Lists l;
    if (type)
        l.chooseType(QStringLiteral("Периодический"));
    // The month lookup is empty after start-up, so the type alone decides which warning appears.
    QCOMPARE(named<DbLookupBox>(l.w(), "cbbPolyMonth")->currentText(), QString());
    // The window never opens, so work is never called.
    QVERIFY(!withBulkWindow(l, [](BulkAddWindow &) {}));
    QCOMPARE(l.f.dialogs.texts(Kind::Warning), QStringList{warning});
}

void TestListsOut::bulkAddStops()
{
    TestStore s;
    s.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'Периодический')"));
    const QVariant type = s.scalar(QStringLiteral("SELECT id FROM Kelvra_Poly_Types"));
    const QStringList numbers{"1", "2", "3", "4"};

    // Stopped by the user before the third number.
    BulkAddResult stopped = addNumbers(s.dm, type, QStringLiteral("Текущий"), numbers, QDate::currentDate(),
                                       [](int done, int) { return done < 2; });
    // done < 2 lets numbers 1 and 2 through and stops before the third; the second argument is
    // ignored.
    QCOMPARE(stopped.added, (QStringList{"1", "2"}));
    QCOMPARE(stopped.notProcessed, (QStringList{"3", "4"}));
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main")).toInt(), 2);
    QVERIFY(bulkAddSummary(stopped).endsWith(QStringLiteral("Не обработаны — 2: 3, 4")));

    // Stopped by the store: nothing more is tried, the error is told.
    s.exec(QStringLiteral("ALTER TABLE Kelvra_Poly_Main RENAME TO Kelvra_Poly_Gone"));
    BulkAddResult failed = addNumbers(s.dm, type, QStringLiteral("Текущий"), {QStringLiteral("5"), QStringLiteral("6")},
                                      QDate::currentDate());
    QVERIFY(!failed.failure.isEmpty());
    // On a store error, neither number is added and both are listed as not processed.
    QCOMPARE(failed.notProcessed, (QStringList{"5", "6"}));
    QVERIFY(failed.added.isEmpty());
    QVERIFY(bulkAddSummary(failed).contains(QStringLiteral("Остановлено ошибкой: ")));
}

namespace {

// findChild returns null when there is no such button, and the caller checks for that.
QPushButton *newListButton(BulkAddWindow &bulk)
{
    return bulk.findChild<QPushButton *>(QStringLiteral("btnNewList"));
}

// Reads Deb for the record with this number on any list or month; these tests keep one record per
// number.
int debt(Lists &l, int tabNo)
{
    return l.f.sqlValue(QStringLiteral("SELECT Deb FROM Kelvra_Poly_Main WHERE TabNo = %1").arg(tabNo)).toInt();
}

} // namespace

void TestListsOut::bulkAddRunsOnce()
{
    Lists l;
    // 20 is already listed with debt 0.
    l.record(20, l.thisMonth, 0, 0);
    l.chooseType(QStringLiteral("Периодический"));
    l.chooseMonth(QStringLiteral("Текущий"));

    QStringList summaries;
    bool runOffered = true;
    bool newListOffered = false;
    bool numbersEditable = true;
    QString numbersAfterNewList = QStringLiteral("?");
    QVERIFY(withBulkWindow(l, [&](BulkAddWindow &bulk) {
        // The clipboard is set inside the window, just before the paste.
        QApplication::clipboard()->setText(QStringLiteral("10\n20\n30\n"));
        named<QPlainTextEdit>(bulk, "memNumbers")->setFocus();
        QTest::keyClick(named<QPlainTextEdit>(bulk, "memNumbers"), Qt::Key_V, Qt::ControlModifier);
        QTest::mouseClick(named<QPushButton>(bulk, "btnRun"), Qt::LeftButton);
        summaries << named<QPlainTextEdit>(bulk, "memSummary")->toPlainText();
        const QString shots = qEnvironmentVariable("KELVRA_TEST_SHOTS");
        if (!shots.isEmpty())
            bulk.grab().save(shots + QStringLiteral("/bulk-add-after-run.png"));
        // After a run: the summary, «Закрыть» and «Новый список», nothing that runs the list again.
        runOffered = named<QPushButton>(bulk, "btnRun")->isVisible() || named<QPushButton>(bulk, "btnRun")->isEnabled() || named<QPushButton>(bulk, "btnFromFile")->isVisible();
        numbersEditable = !named<QPlainTextEdit>(bulk, "memNumbers")->isReadOnly();
        QPushButton *newList = newListButton(bulk);
        // Without the button, the flags keep their start values and the checks after the window
        // fail.
        if (!newList)
            return;
        newListOffered = newList->isVisible() && newList->isEnabled() && newList->text() == QStringLiteral("Новый список");
        // summaries gets its second entry only after the new list's run, so a run started by this
        // click would not be read here; the later debt checks would catch it.
        QTest::mouseClick(named<QPushButton>(bulk, "btnRun"), Qt::LeftButton);   // hidden and disabled: nothing happens

        // A new list that repeats two numbers of the first: they are left alone.
        QTest::mouseClick(newList, Qt::LeftButton);
        numbersAfterNewList = named<QPlainTextEdit>(bulk, "memNumbers")->toPlainText();
        QApplication::clipboard()->setText(QStringLiteral("10\n20\n40\n"));
        named<QPlainTextEdit>(bulk, "memNumbers")->setFocus();
        QTest::keyClick(named<QPlainTextEdit>(bulk, "memNumbers"), Qt::Key_V, Qt::ControlModifier);
        QTest::mouseClick(named<QPushButton>(bulk, "btnRun"), Qt::LeftButton);
        summaries << named<QPlainTextEdit>(bulk, "memSummary")->toPlainText();
        if (!shots.isEmpty())
            bulk.grab().save(shots + QStringLiteral("/bulk-add-second-list.png"));
    }));
    QVERIFY(!runOffered);
    QVERIFY(!numbersEditable);
    QVERIFY(newListOffered);
    QCOMPARE(numbersAfterNewList, QString());
    QCOMPARE(summaries.size(), 2);
    // The first three lines of the first summary: 10 and 30 added, and 20's debt raised.
    QCOMPARE(summaries.at(0).split(u'\n').mid(0, 3),
             (QStringList{QStringLiteral("Добавлено — 2: 10, 30"), QStringLiteral("Уже в списке — 0"),
                          QStringLiteral("Долг увеличен — 1: 20")}));
    const QStringList second = summaries.at(1).split(u'\n');
    QCOMPARE(second.mid(0, 3), (QStringList{QStringLiteral("Добавлено — 1: 40"), QStringLiteral("Уже в списке — 0"),
                                            QStringLiteral("Долг увеличен — 0")}));
    // 10 and 20 were handled by the first run in this window, so the second run leaves them alone
    // and 20's debt is not raised twice.
    QVERIFY2(second.contains(QStringLiteral("Уже внесены в этом окне, не тронуты — 2: 10, 20")), qPrintable(summaries.at(1)));
    // Each debt raised once at most, by plain SQL.
    QCOMPARE(debt(l, 10), 0);
    QCOMPARE(debt(l, 20), 1);
    QCOMPARE(debt(l, 30), 0);
    QCOMPARE(listRecords(l, QStringLiteral("Периодический"), l.thisMonth), 4);
    // The list on screen was reloaded for the window's runs.
    QCOMPARE(TestStore::column(named<DbGroupedGridView>(l.w(), "cxgrdDocTypes1")->dataset(), QStringLiteral("TabNo")),
             (QStringList{"10", "20", "30", "40"}));
}

void TestListsOut::bulkAddLongEntry_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("pasted");
    // 15 000 000 is under the cap, while bulkAddPasteOverTheCap goes over it with 17 MiB.
    QTest::newRow("a file with one line of a megabyte") << 1'000'000 << false;
    QTest::newRow("a file with one line just under the size cap") << 15'000'000 << false;
    // A paste is read as the file is: the box shows the cut, never the line.
    QTest::newRow("one line of a megabyte pasted") << 1'000'000 << true;
    QTest::newRow("one line just under the size cap pasted") << 15'000'000 << true;
}

void TestListsOut::bulkAddLongEntry()
{
    QFETCH(int, length);
    QFETCH(bool, pasted);
    Lists l;
    const QString csv = l.file(QStringLiteral("staff.csv"));
    {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file holds a caption, 15, the long line of sevens, and then 16.
        file.write("Табельный №\n15\n");
        file.write(QByteArray(length, '7'));
        file.write("\n16\n");
    }
    l.chooseType(QStringLiteral("Периодический"));
    l.chooseMonth(QStringLiteral("Текущий"));
    l.f.dialogs.paths << csv;
    // The cut form: 16 sevens, the ellipsis and the full length.
    const QString cut = QStringLiteral("7777777777777777… (обрезано, длина %1)").arg(length);
    QString shown;
    QString summary;
    QVERIFY(withBulkWindow(l, [&](BulkAddWindow &bulk) {
        if (pasted) {
            QFile file(csv);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The paste route carries the same file text through the clipboard.
            QApplication::clipboard()->setText(QString::fromUtf8(file.readAll()));
            named<QPlainTextEdit>(bulk, "memNumbers")->setFocus();
            QTest::keyClick(named<QPlainTextEdit>(bulk, "memNumbers"), Qt::Key_V, Qt::ControlModifier);
            shown = named<QPlainTextEdit>(bulk, "memNumbers")->toPlainText();
            if (shown.size() > 1000)
                return;   // laid out whole: the window would not come back
            // grab() lays out and paints the window while the box holds only the short text.
            bulk.grab();
        } else {
            QTest::mouseClick(named<QPushButton>(bulk, "btnFromFile"), Qt::LeftButton);
            shown = named<QPlainTextEdit>(bulk, "memNumbers")->toPlainText();
            if (shown.size() > 1000)
                return;
            const QString shots = qEnvironmentVariable("KELVRA_TEST_SHOTS");
            // No screenshot is taken for the 15 MB row.
            if (!shots.isEmpty() && length < 2'000'000)
                bulk.grab().save(shots + QStringLiteral("/bulk-add-long-entry.png"));
        }
        QTest::mouseClick(named<QPushButton>(bulk, "btnRun"), Qt::LeftButton);
        summary = named<QPlainTextEdit>(bulk, "memSummary")->toPlainText();
    }));
    // Only a cut of the entry is shown, and it is refused as what it is.
    QCOMPARE(shown, QStringLiteral("15\n%1\n16").arg(cut));
    // Both routes show the same three lines, and the long entry is refused in the summary under
    // its cut form.
    QVERIFY2(summary.split(u'\n').contains(QStringLiteral("Отклонено — 1: %1 (слишком длинная запись)").arg(cut)), qPrintable(summary));
    // 15 and 16 are added despite the long line between them.
    QVERIFY2(summary.startsWith(QStringLiteral("Добавлено — 2: 15, 16")), qPrintable(summary));
    QCOMPARE(listRecords(l, QStringLiteral("Периодический"), l.thisMonth), 2);
}

void TestListsOut::bulkAddCarriageReturn_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("stored");
    // A CRLF file whose second field on one row is "6\r0", a lone CR inside a line.
    const QByteArray csv("ФИО;Таб. №\r\nИванов;5\r\nПетров;6\r0\r\nСидоров;7\r\n");
    // Only 5 and 7 are stored.
    QTest::newRow("from a file") << csv << false << "5\n6\\r0\n7" << QStringList{"5", "7"};
    QTest::newRow("pasted with line feeds") << QByteArray("Таб. №\n5\n6\r0\n7\n") << true << "5\n6\\r0\n7" << QStringList{"5", "7"};
    // A clipboard never ends its lines with a carriage return alone.
    QTest::newRow("pasted alone") << QByteArray("6\r0") << true << "6\\r0" << QStringList{};
}

void TestListsOut::bulkAddCarriageReturn()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, pasted);
    QFETCH(QString, shown);
    QFETCH(QStringList, stored);
    Lists l;
    const QString csv = l.file(QStringLiteral("staff.csv"));
    {
        QFile file(csv);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is written for every row; the pasted rows send the same bytes through the
        // clipboard instead.
        file.write(text);
    }
    l.chooseType(QStringLiteral("Периодический"));
    l.chooseMonth(QStringLiteral("Текущий"));
    l.f.dialogs.paths << csv;
    QString inBox;
    QString summary;
    QVERIFY(withBulkWindow(l, [&](BulkAddWindow &bulk) {
        if (pasted) {
            // The clipboard text keeps the lone CR as it is in the bytes.
            QApplication::clipboard()->setText(QString::fromUtf8(text));
            named<QPlainTextEdit>(bulk, "memNumbers")->setFocus();
            QTest::keyClick(named<QPlainTextEdit>(bulk, "memNumbers"), Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::mouseClick(named<QPushButton>(bulk, "btnFromFile"), Qt::LeftButton);
        }
        inBox = named<QPlainTextEdit>(bulk, "memNumbers")->toPlainText();
        QTest::mouseClick(named<QPushButton>(bulk, "btnRun"), Qt::LeftButton);
        summary = named<QPlainTextEdit>(bulk, "memSummary")->toPlainText();
        const QString shots = qEnvironmentVariable("KELVRA_TEST_SHOTS");
        if (!shots.isEmpty() && !pasted)
            bulk.grab().save(shots + QStringLiteral("/bulk-add-carriage-return.png"));
    }));
    // One line, refused by its name; never the numbers 6 and 0.
    QCOMPARE(inBox, shown);
    QVERIFY2(summary.split(u'\n').contains(QStringLiteral("Отклонено — 1: 6\\r0 (не число)")), qPrintable(summary));
    // group_concat over TabNo in ascending order, compared with the expected numbers joined by
    // commas. No records gives an empty string on both sides.
    QCOMPARE(l.f.sqlValue(QStringLiteral("SELECT group_concat(TabNo) FROM (SELECT TabNo FROM Kelvra_Poly_Main ORDER BY TabNo)")).toString(),
             stored.join(u','));
}

void TestListsOut::bulkAddPasteOverTheCap()
{
    Lists l;
    l.chooseType(QStringLiteral("Периодический"));
    l.chooseMonth(QStringLiteral("Текущий"));
    QString inBox;
    QVERIFY(withBulkWindow(l, [&](BulkAddWindow &bulk) {
        // 17 MiB of sevens on one line, over the cap for a paste.
        QApplication::clipboard()->setText(QString(17 * 1024 * 1024, u'7'));
        named<QPlainTextEdit>(bulk, "memNumbers")->setFocus();
        QTest::keyClick(named<QPlainTextEdit>(bulk, "memNumbers"), Qt::Key_V, Qt::ControlModifier);
        inBox = named<QPlainTextEdit>(bulk, "memNumbers")->toPlainText();
    }));
    // The large clipboard text is cleared so that later tests do not inherit it.
    QApplication::clipboard()->clear();
    // The paste is refused whole: the box stays empty and exactly one warning is shown.
    QCOMPARE(inBox, QString());
    QCOMPARE(l.f.dialogs.texts(Kind::Warning),
             QStringList{QStringLiteral("Вставленный текст слишком большой для списка табельных номеров.")});
}

void TestListsOut::csvWithDamagedUtf8IsRefused()
{
    // Refused at the byte rather than read as Windows-1251.
    try {
        ::numbersFromCsv(QByteArray("Таб. №;ФИО\n10;Иванов\n20;Пе\xffтров\n"));
        // Reached only if the reader accepts the bytes without throwing.
        QFAIL("read");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("в строке 3 байт 8 (0xff)")), qPrintable(e.message()));
    }
}

// QTEST_MAIN creates the application object that the widget tests need and runs every slot.
QTEST_MAIN(TestListsOut)
#include "test_lists_out.moc"

// Scanned pages: the page label, the page numbers and the dialog filter as
// tables; adding, navigating, deleting, renumbering and viewing pages driven
// through the real windows, checked with plain SQL.
#include "app/TfrmMain.h"
#include "records/TdmMain.h"
#include "session/Session.h"
#include "data/Dataset.h"
#include "fixture/KelvraFixture.h"
#include "fixture/TestStore.h"
#include "pages/TfrmDocPageModyfi.h"
#include "pages/TfrmPageNo.h"
#include "pages/PageRules.h"
#include "pages/PageZoom.h"
#include "pages/TfrmDocShow.h"
#include "widgets/DbGridView.h"
#include "widgets/DbImage.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <QWheelEvent>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Default category for documents made by Pages::addDocument; the tests that search by number mix
// it with SecretaryType.
const int KelvraType = 1;      // "Инструктаж", a category of the program's own group
// Two of the three documents numbered "77" in the search tests use this category, and the search
// result shows exactly two rows.
const int SecretaryType = 4;   // "Приказ", a category of the group "Секретарь"
// Every generated page has this size. The viewer tests compare pictureSize() and the copied
// picture with it, and the zoom test expects a page this size to be a little taller than the
// viewer window, so its fit scale lies between 0.5 and 1.0.
const QSize PageSize(620, 877);

using Kind = ScriptedDialogs::Kind;
using Answer = DialogService::Answer;

// A scanned page as a scanner would leave it: a real JPEG file.
QImage pagePicture(int page, const QSize &size = PageSize)
{
    // RGB32 gives a plain opaque picture, ready to be saved as JPEG with no alpha to drop.
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter p(&picture);
    QFont font;
    // The font height is an eighteenth of the page height. For 877 pixels that is 48; for the
    // 16-pixel picture that hostileJpeg starts from, 16 / 18 is 0, so qMax keeps it at 1.
    font.setPixelSize(qMax(1, size.height() / 18));
    p.setFont(font);
    p.setPen(Qt::black);
    // Each page carries its own number in the picture, so the JPEG bytes of two pages differ and
    // the tests can tell pages apart by comparing stored bytes.
    p.drawText(picture.rect().adjusted(30, 30, -30, -30), Qt::AlignTop | Qt::AlignHCenter,
               QStringLiteral("ПРИКАЗ\n№ %1").arg(page));
    // Lines every height/36 pixels (24 for 877) from a quarter to nine tenths of the height, their
    // right ends shifted by (y * 7) % 150, so the picture has varied detail like a printed page.
    for (int y = size.height() / 4; y < size.height() * 9 / 10; y += qMax(1, size.height() / 36))
        p.drawLine(50, y, size.width() - 50 - (y * 7) % 150, y);
    p.setPen(QPen(Qt::darkBlue, 3));
    // The frame is inset by 10 pixels on the top and left and 11 on the right and bottom, which
    // keeps the 3-pixel pen inside the picture.
    p.drawRect(picture.rect().adjusted(10, 10, -11, -11));
    return picture;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so comparing it with stored bytes
    // fails rather than aborting the test.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A JPEG whose header claims 60000 by 60000 pixels.
// What a picture shows once its decoding is done.
QImage shownPicture(DbImage *image)
{
    // Decoding runs on its own. When the wait ends before the picture is done, only a warning is
    // logged and the picture as it stands, possibly null, is still returned for the caller's
    // check.
    if (!image->waitForPicture())
        qWarning("the picture is still being decoded");
    return image->image();
}

// Takes a real small JPEG and rewrites the height and width in its frame header, leaving the rest
// of the file untouched.
QByteArray hostileJpeg()
{
    // A valid 16 by 16 page at quality 85, so the file stays well-formed except for its claimed
    // size.
    QByteArray bytes = KelvraFixture::jpeg(pagePicture(1, QSize(16, 16)), 85);
    // FF C0 is the baseline start-of-frame marker. After it come a two-byte length and a one-byte
    // precision, so the big-endian 16-bit height sits at sof + 5 and the width at sof + 7.
    const int sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    Q_ASSERT(sof > 0);
    for (int offset : {sof + 5, sof + 7}) {
        // The bytes EA 60, read big-endian, give the 60000 named above.
        bytes[offset] = char(0xEA);
        bytes[offset + 1] = char(0x60);
    }
    return bytes;
}

// The program on a store the test fills before the start-up runs.
class Pages {
public:
    // The fixture is built without running start-up, so each test can insert documents and pages
    // first and start() reads them the way the program finds them at launch.
    Pages() : f(KelvraFixture::Start::No) { f.sql(QStringLiteral("SELECT 1")); }

    // The first argument is stored in Page_Number, the document's page counter. It is set directly
    // and does not have to match the pages added afterwards.
    int addDocument(int counter, const QString &number = QStringLiteral("П-1"), int type = KelvraType,
                    const QDateTime &dt = QDateTime::currentDateTime().addDays(-1))
    {
        // The values are put into the SQL text as they are, so a number or date must not break the
        // quoting.
        f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                             "VALUES ('%1', %2, '%3', 0, %4)")
                  .arg(number)
                  .arg(counter)
                  .arg(TestStore::stamp(dt))
                  .arg(type));
        // Returns the newest id, which is the row just inserted as long as ids only grow.
        return f.sqlValue(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
    }
    // Stores a page; the counter is left alone.
    int addPage(int doc, int number, const QByteArray &bytes)
    {
        // The page bytes go into the blob as a hex literal; Page_Number of the document is not
        // touched.
        f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (%1, %2, x'%3')")
                  .arg(doc)
                  .arg(number)
                  .arg(QString::fromLatin1(bytes.toHex())));
        return f.sqlValue(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Scans")).toInt();
    }
    // With a repeated number the later page's id replaces the earlier one in the map, so the map
    // then holds only the last id for that number.
    QMap<int, int> addPages(int doc, const QList<int> &numbers)   // number -> page id
    {
        QMap<int, int> ids;
        for (int n : numbers)
            ids.insert(n, addPage(doc, n, KelvraFixture::jpeg(pagePicture(n), 85)));
        return ids;
    }
    // Writes a page picture file the way the user's scanner software would.
    QString writeJpeg(const QString &name, int page)
    {
        // The file lies in the fixture's temporary directory and is removed together with it.
        const QString path = files.filePath(name);
        // A picture that cannot be written aborts the whole run, since no later check would make
        // sense.
        if (!pagePicture(page).save(path, "JPG", 90))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    bool start()
    {
        // Returns false when the program's start-up fails, and every test checks that with
        // QVERIFY.
        if (!f.start())
            return false;
        // The window is made active so that the simulated clicks reach it.
        w().activateWindow();
        QTabBar *bar = named<QTabWidget>(w(), "pgcMain")->tabBar();
        // The tab is clicked on the tab bar, as a user would, so the program's own tab-change
        // handling runs instead of setting the index directly.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(named<QTabWidget>(w(), "pgcMain")->indexOf(named<QWidget>(w(), "tsPrikaz"))).center());
        // True only when the orders tab is the page shown after the click.
        return named<QTabWidget>(w(), "pgcMain")->currentWidget() == named<QWidget>(w(), "tsPrikaz");
    }

    TfrmMain &w() { return f.main(); }
    TdmMain &dm() { return f.dm(); }
    DbGridView *grid() { return named<DbGridView>(w(), "cxGrid1"); }
    // Whichever dataset the grid is bound to: the main list, or the search result in search mode.
    // The helpers below therefore follow the current mode.
    Dataset &list() { return *grid()->dataSource()->dataSet(); }
    // The dataset with the current document's pages; its current record is the page on view.
    Dataset &scan() { return *dm().qryADOScan; }
    TfrmDocPageModyfi &prompt() { return *f.app().frmDocPageModyfi; }
    TfrmDocShow &viewer() { return *f.app().frmDocShow; }
    // The page label as the user sees it, read from the widget rather than from the data.
    QString label() { return named<QLabel>(w(), "cxlblDocPageNo")->text(); }

    // Clicks the document's row in the list.
    bool focusDocument(int id)
    {
        Dataset &ds = list();
        // The document is looked up by its id in the grid's dataset, not by row order.
        const int column = ds.fieldIndex(QStringLiteral("id"));
        for (int row = 0; row < ds.recordCount(); ++row) {
            if (ds.value(row, column).toInt() == id) {
                // The click lands on the centre of the row's cell in the viewport, which makes the
                // grid change its current record.
                QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, grid()->visualRect(grid()->indexOfRow(row)).center());
                // True only if the click made this document current. False also when no row has
                // the id.
                return currentDocument() == id;
            }
        }
        return false;
    }
    int currentDocument() { return list().field(QStringLiteral("id")).toInt(); }
    int currentPage() { return scan().field(QStringLiteral("id")).toInt(); }
    void click(QWidget *button) { QTest::mouseClick(button, Qt::LeftButton); }

    // Switches to search mode and finds documents by number.
    void findNumber(const QString &number)
    {
        // Clicking the check box toggles it, so this switches search mode on from the normal list.
        click(named<QCheckBox>(w(), "cxchckbxFind"));
        QTest::mouseClick(named<QLineEdit>(w(), "cxtxtdtFindNo"), Qt::LeftButton);
        // Earlier text is cleared so the typed number is not appended to it.
        named<QLineEdit>(w(), "cxtxtdtFindNo")->clear();
        QTest::keyClicks(named<QLineEdit>(w(), "cxtxtdtFindNo"), number);
        click(named<QPushButton>(w(), "btnFind"));
    }

    QList<int> pageNumbers(int doc)
    {
        QList<int> numbers;
        // Ordered by number and then by id, so pages sharing a number come in the order they were
        // stored, which is what the expected lists assume.
        QSqlQuery q = f.sql(QStringLiteral("SELECT DocPageNo FROM Kelvra_Prikaz_Scans WHERE id_doc = %1 ORDER BY DocPageNo, id").arg(doc));
        while (q.next())
            numbers << q.value(0).toInt();
        return numbers;
    }
    int pageNumber(int pageId)
    {
        // A missing page reads as NULL, and toInt gives 0 for it.
        return f.sqlValue(QStringLiteral("SELECT DocPageNo FROM Kelvra_Prikaz_Scans WHERE id = %1").arg(pageId)).toInt();
    }
    int pageRows() { return f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans")).toInt(); }
    // Returned as a QVariant so that a NULL counter can be told apart from 0.
    QVariant counter(int doc)
    {
        return f.sqlValue(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = %1").arg(doc));
    }
    QByteArray storedBytes(int pageId)
    {
        return f.sqlValue(QStringLiteral("SELECT DocScan FROM Kelvra_Prikaz_Scans WHERE id = %1").arg(pageId)).toByteArray();
    }

    // Opens the renumbering window on the page on view and types the new number.
    void typeNewNumber(const QString &text)
    {
        QLineEdit *edit = named<QLineEdit>(prompt(), "cxtxtdtDocPageNo");
        // Typing replaces the selected text. For empty text a Backspace erases the selection,
        // because typing an empty string would leave the old number in place.
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }

    // Owns the program, its windows and its store; scripted answers for the dialogs are queued
    // through f.dialogs.
    KelvraFixture f;
    QTemporaryDir files;
};

} // namespace

// Each slot is a test run on its own Pages or TestStore; the _data slots supply its table rows.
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

    // Adding a page.
    void addPage_data();
    void addPage();
    void addPageCancelled();
    void addPageInSearchMode();
    void deletePageInSearchMode();
    void addPageWithoutDocument_data();
    void addPageWithoutDocument();
    void addPageFailure_data();
    void addPageFailure();

    // Navigation, deletion, renumbering.
    void navigate();
    void documentWithoutPages();
    void deletePage_data();
    void deletePage();
    void deletePageFailure_data();
    void deletePageFailure();
    void renumber_data();
    void renumber();
    void renumberRefused_data();
    void renumberRefused();
    void renumberWindow();
    void renumberWithoutPages();
    void renumberSharedNumber();

    // The viewer and the pictures.
    void viewerFollowsPageOnView();
    void viewerClosing();
    void viewerContextMenu();
    void undecodablePages_data();
    void undecodablePages();
    void viewerZoom_data();
    void viewerZoom();
    void viewerFitWidthAndPanning();
    void viewerPrints();
    void viewerTurnKeysAndState();
};

// ---- Rules ---------------------------------------------------------------------------------------

void TestPages::pageLabel_data()
{
    QTest::addColumn<QList<int>>("pages");
    // Rows past the last page are still counted here; the dataset is expected to stop on its last
    // record.
    QTest::addColumn<int>("moves");   // next() calls after the first row
    QTest::addColumn<QString>("label");

    QTest::addColumn<QString>("place");   // what a screen reader hears, for document 57

    // Turns UTF-8 literals into QString so that the Cyrillic expected texts are compared
    // correctly.
    const auto s = [](const char *utf8) { return QString::fromUtf8(utf8); };
    // A document without pages shows "0" and the place text speaks of no pages.
    QTest::newRow("no pages") << QList<int>{} << 0 << "0" << s("страниц нет, документ 57");
    // Pages are stored as 3, 1, 2, but the first record shown is the one numbered 1.
    QTest::newRow("first page is the lowest number") << QList<int>{3, 1, 2} << 0 << "1" << s("страница 1 из 3, документ 57");
    QTest::newRow("second page") << QList<int>{3, 1, 2} << 1 << "2" << s("страница 2 из 3, документ 57");
    // Five moves over two pages stop on the second. Its number 3 differs from its place 2, so the
    // place text adds the number.
    QTest::newRow("past the last page stays on it") << QList<int>{1, 3} << 5 << "3" << s("страница 2 из 2 (номер 3), документ 57");
    // A page numbered 0 is still page 1 of 1, and the label shows the stored 0 itself.
    QTest::newRow("zero") << QList<int>{0} << 0 << "0" << s("страница 1 из 1 (номер 0), документ 57");
    QTest::newRow("negative") << QList<int>{-1, 4} << 0 << "-1" << s("страница 1 из 2 (номер -1), документ 57");
    // 32767 is the largest signed 16-bit value, the same limit the renumbering window enforces.
    QTest::newRow("largest number") << QList<int>{32767} << 0 << "32767" << s("страница 1 из 1 (номер 32767), документ 57");
    // Numbers shared by pages added at the same moment: the place in the order follows.
    QTest::newRow("first of two pages numbered 3") << QList<int>{1, 2, 3, 3} << 2 << "3 (стр. 3)"
                                                   << s("страница 3 из 4, документ 57");
    // The fourth record is the second page numbered 3, so its place 4 appears both in the label
    // and in the place text.
    QTest::newRow("second of two pages numbered 3") << QList<int>{1, 2, 3, 3} << 3 << "3 (стр. 4)"
                                                    << s("страница 4 из 4 (номер 3), документ 57");
    // Only the shared number 1 gets a place in the label; the page numbered 2 keeps a plain label,
    // while the place text still adds "номер 2" because it stands third.
    QTest::newRow("a page beside the collision keeps its number") << QList<int>{1, 1, 2} << 2 << "2"
                                                                  << s("страница 3 из 3 (номер 2), документ 57");
}

void TestPages::pageLabel()
{
    QFETCH(QList<int>, pages);
    QFETCH(int, moves);
    QFETCH(QString, label);
    QFETCH(QString, place);
    // A store and data module without the windows, enough for the label rules.
    TestStore s;
    // The counter is set to the page count here, so it plays no part in the label.
    const int doc = s.addDocument(QStringLiteral("П-1"), QDateTime::currentDateTime(), KelvraType, int(pages.size()));
    for (int number : pages)
        s.addPage(doc, number);
    Dataset &scan = *s.dm.qryADOScan;
    // Before the dataset is opened there is no current page: the label is "0" and the place text
    // is empty.
    QCOMPARE(pageLabelText(scan), QStringLiteral("0"));   // closed: no page
    QCOMPARE(pagePlaceText(scan, QStringLiteral("57")), QString());
    scan.setParam(QStringLiteral("pID"), doc);
    scan.open();
    for (int i = 0; i < moves; ++i)
        scan.next();
    QCOMPARE(pageLabelText(scan), label);
    // The document number is passed with spaces around it, and the expected text holds "документ
    // 57", so the number is trimmed.
    QCOMPARE(pagePlaceText(scan, QStringLiteral(" 57 ")), place);
    // Without a number the document is left out.
    QCOMPARE(pagePlaceText(scan, QString()), place.section(QStringLiteral(", документ"), 0, 0));
}

void TestPages::newPageNumberFromCount_data()
{
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<int>("expected");

    QTest::newRow("no pages") << QList<int>{} << 1;
    // The new number is the count of the document's pages plus one: pages 1 and 3 give 2 + 1 = 3,
    // which collides with the existing 3.
    QTest::newRow("pages 1 and 3") << QList<int>{1, 3} << 3;
    QTest::newRow("pages 1, 2, 3") << QList<int>{1, 2, 3} << 4;
    // Two pages both numbered 1 still count as two, giving 3. Numbering by the highest number
    // would have given 2.
    QTest::newRow("duplicate numbers count twice") << QList<int>{1, 1} << 3;
}

void TestPages::newPageNumberFromCount()
{
    QFETCH(QList<int>, pages);
    QFETCH(int, expected);
    TestStore s;
    const int doc = s.addDocument(QStringLiteral("П-1"), QDateTime::currentDateTime());
    // Both documents have the same number, so only id_doc can keep their pages apart in the count.
    const int other = s.addDocument(QStringLiteral("П-1"), QDateTime::currentDateTime());
    for (int number : pages)
        s.addPage(doc, number);
    s.addPage(other, 1);   // another document's pages are not counted
    // The four bytes are only the JPEG start and end markers. add stores them without needing a
    // decodable picture.
    const PagesRepository::Added added = s.dm.pages->add(doc, QByteArray("\xFF\xD8\xFF\xD9", 4));
    QCOMPARE(added.pageNo, expected);
    // The returned number is the one written to the new row.
    QCOMPARE(s.scalar(QStringLiteral("SELECT DocPageNo FROM Kelvra_Prikaz_Scans WHERE id = ?"), {added.pageId}).toInt(), expected);
}

void TestPages::pageCounter_data()
{
    // The counter's old value. An invalid QVariant stores NULL.
    QTest::addColumn<QVariant>("counter");   // as stored before
    QTest::addColumn<int>("change");         // +1: a page added, -1: one deleted
    QTest::addColumn<int>("expected");

    QTest::newRow("add to 0") << QVariant(0) << 1 << 1;
    // The new counter is the stored value plus one, whatever the number of pages: 5 becomes 6 with
    // only one page present.
    QTest::newRow("add to a counter out of step") << QVariant(5) << 1 << 6;
    // A NULL counter counts as 0, so adding a page gives 1.
    QTest::newRow("add to an empty counter") << QVariant() << 1 << 1;
    QTest::newRow("delete the last counted page") << QVariant(1) << -1 << 0;
    // Deleting from 0 gives -1: the counter has no lower bound.
    QTest::newRow("delete below zero") << QVariant(0) << -1 << -1;
}

void TestPages::pageCounter()
{
    QFETCH(QVariant, counter);
    QFETCH(int, change);
    QFETCH(int, expected);
    TestStore s;
    const int doc = s.addDocument(QStringLiteral("П-1"), QDateTime::currentDateTime());
    s.addPage(doc, 1);
    // Overwrites the counter after addPage, which leaves it as addDocument set it.
    s.exec(QStringLiteral("UPDATE Kelvra_Prikaz_Main SET Page_Number = ? WHERE id = ?"), {counter, doc});
    int returned = 0;
    if (change > 0) {
        returned = s.dm.pages->add(doc, QByteArray("\xFF\xD8\xFF\xD9", 4)).counter;
    } else {
        // The document has exactly one page, so this picks it.
        const int page = s.scalar(QStringLiteral("SELECT id FROM Kelvra_Prikaz_Scans WHERE id_doc = ?"), {doc}).toInt();
        const std::optional<PagesRepository::Removed> removed = s.dm.pages->remove(page);
        QVERIFY(removed);
        QCOMPARE(removed->documentId, doc);
        returned = removed->counter;
        // Deleted already: the counter is not lowered twice.
        QVERIFY(!s.dm.pages->remove(page));
    }
    QCOMPARE(returned, expected);
    // The returned counter matches the one stored in the document row.
    QCOMPARE(s.scalar(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toInt(), expected);
}

void TestPages::fileFilter_data()
{
    QTest::addColumn<QString>("pairs");
    QTest::addColumn<QString>("qt");

    // The pairs the page dialog uses, converted to Qt's "name (masks)" form and joined by ";;".
    QTest::newRow("the page dialog's filter") << pagePictureFilterPairs()
                                              << "JPEG Image File (*.jpg);;JPEG Image File (*.jpeg)";
    // "name|mask" becomes "name (mask)".
    QTest::newRow("name without masks") << "Pictures|*.jpg" << "Pictures (*.jpg)";
    // Masks separated by ';' inside a pair become space-separated inside the parentheses.
    QTest::newRow("several masks") << "JPEG|*.jpg;*.jpeg" << "JPEG (*.jpg *.jpeg)";
    // The third part, "Broken", has no mask after it and is dropped. The name "All (*.*)" already
    // holds parentheses and is kept as it is.
    QTest::newRow("odd trailing name ignored") << "All (*.*)|*.*|Broken" << "All (*.*)";
}

void TestPages::fileFilter()
{
    QFETCH(QString, pairs);
    QFETCH(QString, qt);
    // qtFileFilter is a pure function of the text, so no store or window is needed.
    QCOMPARE(qtFileFilter(pairs), qt);
}

// ---- Adding a page -------------------------------------------------------------------------------

void TestPages::addPage_data()
{
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QList<int>>("numbersAfter");
    QTest::addColumn<int>("counterAfter");
    QTest::addColumn<QString>("label");   // of the new page, shown after the run

    // With no pages, count 0 + 1 gives page 1, and the counter goes from 0 to 1.
    QTest::newRow("document without pages") << QList<int>{} << 0 << QList<int>{1} << 1 << "1";
    // Count 2 + 1 gives 3, matching the existing page 3, so the new page's label adds its place,
    // 3.
    QTest::newRow("pages 1 and 3 give another 3") << QList<int>{1, 3} << 2 << QList<int>{1, 3, 3} << 3 << "3 (стр. 3)";
    // The number comes from the count (3 + 1 = 4), while the counter goes from its stored 5 to 6:
    // the two are computed separately.
    QTest::newRow("counter out of step") << QList<int>{1, 2, 3} << 5 << QList<int>{1, 2, 3, 4} << 6 << "4";
}

void TestPages::addPage()
{
    QFETCH(QList<int>, pages);
    QFETCH(int, counter);
    QFETCH(QList<int>, numbersAfter);
    QFETCH(int, counterAfter);
    QFETCH(QString, label);
    Pages t;
    // A second document with its own page is added, so the test can show that adding touches only
    // the focused one.
    const int doc = t.addDocument(counter, QStringLiteral("12"));
    t.addPages(doc, pages);
    const int newest = t.addDocument(4, QStringLiteral("13"));
    t.addPages(newest, {1});
    QVERIFY(t.start());
    QVERIFY(t.focusDocument(doc));
    // Page 99 draws a different picture from every stored page, so its bytes can be found again in
    // the store.
    const QString file = t.writeJpeg(QStringLiteral("scan.jpg"), 99);
    // The queued path is what the scripted open-picture dialog answers.
    t.f.dialogs.paths << file;

    t.click(named<QPushButton>(t.w(), "btnAddScan"));

    // One open-picture dialog, JPEG and PDF together first, then the two JPEG entries; no message.
    QCOMPARE(t.f.dialogs.texts(), QStringList{QStringLiteral("Рисунки JPEG и документы PDF (*.jpg *.jpeg *.pdf);;Рисунок JPEG (*.jpg);;Рисунок JPEG (*.jpeg);;Документ PDF (*.pdf);;Рисунки PNG, TIFF, BMP (*.png *.tif *.tiff *.bmp)")});
    QCOMPARE(t.f.dialogs.calls.first().kind, Kind::OpenPicture);
    // The page-number window is not shown: the number is chosen without asking.
    QVERIFY(!t.f.app().frmPageNo->isVisible());

    QCOMPARE(t.pageNumbers(doc), numbersAfter);
    QCOMPARE(t.counter(doc).toInt(), counterAfter);
    const int added = t.f.sqlValue(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Scans")).toInt();
    QCOMPARE(t.f.sqlValue(QStringLiteral("SELECT id_doc FROM Kelvra_Prikaz_Scans WHERE id = %1").arg(added)).toInt(), doc);
    // The stored blob equals the file byte for byte; the picture is not re-encoded on the way in.
    QCOMPARE(t.storedBytes(added), readFile(file));
    // The other document is untouched.
    QCOMPARE(t.pageNumbers(newest), QList<int>{1});
    QCOMPARE(t.counter(newest).toInt(), 4);

    // The list stays on the document and shows the new counter; the page
    // area shows the added page and the line under it says how many went in.
    QCOMPARE(t.currentDocument(), doc);
    // The list row shows the counter that was just stored, so the list was re-read after the
    // insert.
    QCOMPARE(t.list().field(QStringLiteral("Page_Number")).toInt(), counterAfter);
    QCOMPARE(t.scan().recordCount(), numbersAfter.size());
    QCOMPARE(t.currentPage(), added);
    // The session knows it too: the current document and the page on view by key.
    QCOMPARE(t.f.app().session->currentDocument(), doc);
    QCOMPARE(t.f.app().session->currentPage(), added);
    QCOMPARE(t.label(), label);
    // A status line under the page area reports how many pages were added.
    QCOMPARE(named<QLabel>(t.w(), "lblPageStatus")->text(), QStringLiteral("Добавлено страниц: 1"));
    // Another document: the line no longer speaks of it.
    QVERIFY(t.focusDocument(newest));
    QCOMPARE(named<QLabel>(t.w(), "lblPageStatus")->text(), QString());
}

void TestPages::addPageCancelled()
{
    Pages t;
    const int doc = t.addDocument(2);
    const QMap<int, int> ids = t.addPages(doc, {1, 2});
    QVERIFY(t.start());
    // Moving to page 2 first means a needless refresh would be seen as a jump back to "1".
    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    QCOMPARE(t.label(), QStringLiteral("2"));

    t.click(named<QPushButton>(t.w(), "btnAddScan"));   // the dialog answers no file

    // No path is queued, so the dialog answers with no file, and nothing else is asked.
    QCOMPARE(t.f.dialogs.calls.size(), 1);
    QCOMPARE(t.f.dialogs.calls.first().kind, Kind::OpenPicture);
    QCOMPARE(t.pageRows(), 2);
    QCOMPARE(t.counter(doc).toInt(), 2);
    // Nothing was refreshed: still on page 2.
    QCOMPARE(t.label(), QStringLiteral("2"));
    QCOMPARE(t.currentPage(), ids.value(2));
}

void TestPages::addPageInSearchMode()
{
    Pages t;
    // Three documents share number "77": two in the secretary category and one in the program's
    // own category. Only the first two appear in the search result below.
    const int older = t.addDocument(2, QStringLiteral("77"), SecretaryType, QDateTime::currentDateTime().addDays(-30));
    t.addPages(older, {1, 2});
    const int newer = t.addDocument(0, QStringLiteral("77"), SecretaryType, QDateTime::currentDateTime().addDays(-2));
    const int own = t.addDocument(0, QStringLiteral("77"));
    QVERIFY(t.start());
    t.findNumber(QStringLiteral("77"));
    QCOMPARE(t.grid()->dataSource(), t.dm().dsFind);
    QCOMPARE(t.list().name(), QStringLiteral("qryADOFindNbr"));
    QCOMPARE(t.list().recordCount(), 2);
    QVERIFY(t.focusDocument(older));
    // The counter is raised by the store from what it holds, whatever the search result shows.
    t.f.sql(QStringLiteral("UPDATE Kelvra_Prikaz_Main SET Page_Number = 40 WHERE id = %1").arg(older));
    t.f.dialogs.paths << t.writeJpeg(QStringLiteral("page.jpeg"), 3);

    t.click(named<QPushButton>(t.w(), "btnAddScan"));

    QVERIFY(t.f.dialogs.texts(Kind::Error).isEmpty());
    QCOMPARE(t.pageNumbers(older), (QList<int>{1, 2, 3}));
    // The stored 40 plus one, not the search result's old value plus one.
    QCOMPARE(t.counter(older).toInt(), 41);
    QCOMPARE(t.counter(newer).toInt(), 0);
    QCOMPARE(t.counter(own).toInt(), 0);
    // Still searching, still on the document the page went to.
    QCOMPARE(t.grid()->dataSource(), t.dm().dsFind);
    QCOMPARE(t.currentDocument(), older);
    QCOMPARE(t.list().field(QStringLiteral("Page_Number")).toInt(), 41);
    // The new page is number 3 (count 2 + 1) and is the one on view.
    QCOMPARE(t.label(), QStringLiteral("3"));   // the page just added
}

// Deleting in search mode refreshes the search result, not the main list: its
// counter follows and the list stays on the document the page came from.
void TestPages::deletePageInSearchMode()
{
    Pages t;
    const int older = t.addDocument(2, QStringLiteral("77"), SecretaryType, QDateTime::currentDateTime().addDays(-30));
    t.addPages(older, {1, 2});
    const int newer = t.addDocument(1, QStringLiteral("77"), SecretaryType, QDateTime::currentDateTime().addDays(-2));
    t.addPages(newer, {1});
    const int own = t.addDocument(1, QStringLiteral("77"));
    t.addPages(own, {1});
    QVERIFY(t.start());
    t.findNumber(QStringLiteral("77"));
    QCOMPARE(t.list().name(), QStringLiteral("qryADOFindNbr"));
    QCOMPARE(t.list().recordCount(), 2);
    QVERIFY(t.focusDocument(older));
    // The older document is the second row of the search result.
    QCOMPARE(t.list().currentRow(), 1);
    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    QCOMPARE(t.label(), QStringLiteral("2"));
    // The scripted confirmation answers OK for the delete.
    t.f.dialogs.answers << Answer::Ok;

    t.click(named<QPushButton>(t.w(), "btnScanDel"));

    QVERIFY(t.f.dialogs.texts(Kind::Error).isEmpty());
    QCOMPARE(t.pageNumbers(older), QList<int>{1});
    // The counter drops from 2 to 1 along with the page.
    QCOMPARE(t.counter(older).toInt(), 1);
    QCOMPARE(t.counter(newer).toInt(), 1);
    QCOMPARE(t.counter(own).toInt(), 1);
    // The search result was re-read and stands where it stood.
    QCOMPARE(t.grid()->dataSource(), t.dm().dsFind);
    QCOMPARE(t.list().name(), QStringLiteral("qryADOFindNbr"));
    QCOMPARE(t.list().recordCount(), 2);
    // The search result keeps its current row after being re-read, in both the dataset and the
    // grid view.
    QCOMPARE(t.list().currentRow(), 1);
    QCOMPARE(t.currentDocument(), older);
    QCOMPARE(t.list().field(QStringLiteral("Page_Number")).toInt(), 1);
    QCOMPARE(t.grid()->currentIndex().row(), 1);
    // After the delete the page area is back on the remaining page, number 1.
    QCOMPARE(t.label(), QStringLiteral("1"));
}

void TestPages::addPageWithoutDocument_data()
{
    QTest::addColumn<bool>("search");
    // No documents at all.
    QTest::newRow("empty list") << false;
    QTest::newRow("empty search result") << true;
}

void TestPages::addPageWithoutDocument()
{
    QFETCH(bool, search);
    Pages t;
    if (search) {
        // Here the store does hold a document with a page, but the search for "404" finds nothing,
        // so the list is still empty.
        const int doc = t.addDocument(0);
        t.addPages(doc, {1});
    }
    QVERIFY(t.start());
    if (search) {
        t.findNumber(QStringLiteral("404"));
        QCOMPARE(t.list().recordCount(), 0);
    }
    const int rowsBefore = t.pageRows();
    t.f.dialogs.paths << t.writeJpeg(QStringLiteral("scan.jpg"), 1);

    t.click(named<QPushButton>(t.w(), "btnAddScan"));

    // A warning, and no file dialog at all.
    QCOMPARE(t.f.dialogs.texts(), QStringList{QStringLiteral("Нет документа для добавления страницы!")});
    QCOMPARE(t.f.dialogs.calls.first().kind, Kind::Warning);
    QCOMPARE(t.pageRows(), rowsBefore);
    // No page row without a document was written.
    QCOMPARE(t.f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans WHERE id_doc IS NULL")).toInt(), 0);
    QCOMPARE(t.label(), QStringLiteral("0"));
}

void TestPages::addPageFailure_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("pagesAfter");
    QTest::addColumn<int>("counterAfter");
    QTest::addColumn<QString>("reason");

    // The path points into the temporary directory but the file was never written, so reading it
    // fails after it was chosen.
    QTest::newRow("file gone after it was chosen") << "file" << 1 << 1 << "gone.jpg";
    QTest::newRow("insert refused") << "insert" << 1 << 1 << "нет места для страниц";
    // The page and its counter go together: neither is stored.
    QTest::newRow("counter update refused") << "counter" << 1 << 1 << "счётчик заблокирован";
}

void TestPages::addPageFailure()
{
    QFETCH(QString, failure);
    QFETCH(int, pagesAfter);
    QFETCH(int, counterAfter);
    QFETCH(QString, reason);
    Pages t;
    const int doc = t.addDocument(1);
    t.addPages(doc, {1});
    // The trigger aborts the statement and passes its message, which must then appear in the error
    // shown.
    if (failure == QLatin1String("insert"))
        t.f.sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Kelvra_Prikaz_Scans "
                               "BEGIN SELECT RAISE(ABORT, 'нет места для страниц'); END"));
    if (failure == QLatin1String("counter"))
        t.f.sql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Kelvra_Prikaz_Main "
                               "BEGIN SELECT RAISE(ABORT, 'счётчик заблокирован'); END"));
    QVERIFY(t.start());
    // A file is written only when the failure is not the missing file itself.
    t.f.dialogs.paths << (failure == QLatin1String("file") ? t.files.filePath(QStringLiteral("gone.jpg"))
                                                           : t.writeJpeg(QStringLiteral("scan.jpg"), 2));

    t.click(named<QPushButton>(t.w(), "btnAddScan"));

    const QStringList errors = t.f.dialogs.texts(Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(reason), qPrintable(errors.first()));
    QCOMPARE(t.pageRows(), pagesAfter);
    // In each case the store ends with the one page and the counter 1 it had before.
    QCOMPARE(t.counter(doc).toInt(), counterAfter);
    // The page area stays on the existing page 1.
    QCOMPARE(t.label(), QStringLiteral("1"));
}

// ---- Navigation, deletion, renumbering -----------------------------------------------------------

void TestPages::navigate()
{
    Pages t;
    const int doc = t.addDocument(3);
    // Stored out of order as 2, 3, 1; the pages come up in number order.
    const QMap<int, int> ids = t.addPages(doc, {2, 3, 1});
    QVERIFY(t.start());
    QCOMPARE(t.label(), QStringLiteral("1"));

    // Previous on the first page stays there.
    t.click(named<QPushButton>(t.w(), "btnScanPrev"));
    QCOMPARE(t.label(), QStringLiteral("1"));
    QCOMPARE(t.currentPage(), ids.value(1));

    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    QCOMPARE(t.label(), QStringLiteral("2"));
    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    QCOMPARE(t.label(), QStringLiteral("3"));
    // Next on the last page stays there: no wrap-around.
    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    QCOMPARE(t.label(), QStringLiteral("3"));
    QCOMPARE(t.currentPage(), ids.value(3));
    // The small picture holds exactly the stored bytes of page 3.
    QCOMPARE(named<DbImage>(t.w(), "imgSmall")->bytes(), t.storedBytes(ids.value(3)));
    t.click(named<QPushButton>(t.w(), "btnScanPrev"));
    QCOMPARE(t.label(), QStringLiteral("2"));
    // The loading indicator is hidden again after each move.
    QVERIFY(!named<QLabel>(t.w(), "lblDataLoad")->isVisible());
    // Moving between pages raises no dialog.
    QVERIFY(t.f.dialogs.calls.isEmpty());
}

void TestPages::documentWithoutPages()
{
    Pages t;
    t.addDocument(0);
    QVERIFY(t.start());
    QCOMPARE(t.label(), QStringLiteral("0"));
    // The label is overwritten with "x" so the check shows that the click itself writes "0" rather
    // than leaving the old text.
    named<QLabel>(t.w(), "cxlblDocPageNo")->setText(QStringLiteral("x"));
    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    QCOMPARE(t.label(), QStringLiteral("0"));
    named<QLabel>(t.w(), "cxlblDocPageNo")->setText(QStringLiteral("x"));
    t.click(named<QPushButton>(t.w(), "btnScanPrev"));
    QCOMPARE(t.label(), QStringLiteral("0"));

    // Delete and renumber each give a warning instead of a prompt, in this order.
    t.click(named<QPushButton>(t.w(), "btnScanDel"));
    t.click(named<QPushButton>(t.w(), "btnModyfiNo"));
    QCOMPARE(t.f.dialogs.texts(Kind::Warning),
             (QStringList{QStringLiteral("Нет страниц для удаления!"),
                          QStringLiteral("Невозможно изменить номер несуществующей страницы!")}));
    // The first warning has only an OK button.
    QCOMPARE(t.f.dialogs.calls.at(0).buttons, DialogService::Buttons::Ok);
    QVERIFY(!t.prompt().isVisible());
}

void TestPages::deletePage_data()
{
    QTest::addColumn<QList<int>>("pages");
    QTest::addColumn<int>("counter");
    QTest::addColumn<int>("moves");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QList<int>>("pagesAfter");
    QTest::addColumn<int>("counterAfter");
    QTest::addColumn<QString>("labelAfter");

    // After a confirmed delete the page area goes back to the first page, which is why the label
    // is "1".
    QTest::newRow("middle page of 1, 2, 3") << QList<int>{1, 2, 3} << 3 << 1 << true << QList<int>{1, 3} << 2 << "1";
    QTest::newRow("last page of 1, 2, 3") << QList<int>{1, 2, 3} << 3 << 2 << true << QList<int>{1, 2} << 2 << "1";
    QTest::newRow("the only page") << QList<int>{1} << 1 << 0 << true << QList<int>{} << 0 << "0";
    // A single page with counter 0: deleting it takes the counter to -1.
    QTest::newRow("counter has no lower bound") << QList<int>{4} << 0 << 0 << true << QList<int>{} << -1 << "0";
    // A cancelled delete changes nothing and stays on page 2.
    QTest::newRow("cancelled") << QList<int>{1, 2, 3} << 3 << 1 << false << QList<int>{1, 2, 3} << 3 << "2";
}

void TestPages::deletePage()
{
    QFETCH(QList<int>, pages);
    QFETCH(int, counter);
    QFETCH(int, moves);
    QFETCH(bool, confirm);
    QFETCH(QList<int>, pagesAfter);
    QFETCH(int, counterAfter);
    QFETCH(QString, labelAfter);
    Pages t;
    // Number "5" for this document, "6" for the other one, whose page and counter must stay as
    // they are.
    const int doc = t.addDocument(counter, QStringLiteral("5"));
    t.addPages(doc, pages);
    const int newest = t.addDocument(1, QStringLiteral("6"));
    t.addPages(newest, {1});
    QVERIFY(t.start());
    QVERIFY(t.focusDocument(doc));
    for (int i = 0; i < moves; ++i)
        t.click(named<QPushButton>(t.w(), "btnScanNext"));
    // The scripted dialog answers the delete question with OK or Cancel.
    t.f.dialogs.answers << (confirm ? Answer::Ok : Answer::Cancel);

    t.click(named<QPushButton>(t.w(), "btnScanDel"));

    QCOMPARE(t.f.dialogs.texts(), QStringList{QStringLiteral("Вы действительно хотите удалить страницу документа?")});
    QCOMPARE(t.f.dialogs.calls.first().buttons, DialogService::Buttons::OkCancel);
    QCOMPARE(t.pageNumbers(doc), pagesAfter);
    QCOMPARE(t.counter(doc).toInt(), counterAfter);
    QCOMPARE(t.pageNumbers(newest), QList<int>{1});
    QCOMPARE(t.counter(newest).toInt(), 1);
    QCOMPARE(t.currentDocument(), doc);
    QCOMPARE(t.list().field(QStringLiteral("Page_Number")).toInt(), counterAfter);
    QCOMPARE(t.label(), labelAfter);
    // The small picture is null exactly when the document has no pages left.
    QCOMPARE(shownPicture(named<DbImage>(t.w(), "imgSmall")).isNull(), pagesAfter.isEmpty());
    QVERIFY(!named<QLabel>(t.w(), "lblDataLoad")->isVisible());
}

void TestPages::deletePageFailure_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("pagesAfter");
    QTest::addColumn<int>("counterAfter");
    QTest::addColumn<QString>("reason");

    // The two rows make the page delete fail and the counter update fail; both pages and the
    // counter 2 remain.
    QTest::newRow("delete refused") << "delete" << 2 << 2 << "страница под охраной";
    // The page and its counter go together: a refused counter keeps the page.
    QTest::newRow("counter update refused") << "counter" << 2 << 2 << "счётчик заблокирован";
}

void TestPages::deletePageFailure()
{
    QFETCH(QString, failure);
    QFETCH(int, pagesAfter);
    QFETCH(int, counterAfter);
    QFETCH(QString, reason);
    Pages t;
    const int doc = t.addDocument(2);
    t.addPages(doc, {1, 2});
    if (failure == QLatin1String("delete"))
        t.f.sql(QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON Kelvra_Prikaz_Scans "
                               "BEGIN SELECT RAISE(ABORT, 'страница под охраной'); END"));
    else
        t.f.sql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Kelvra_Prikaz_Main "
                               "BEGIN SELECT RAISE(ABORT, 'счётчик заблокирован'); END"));
    QVERIFY(t.start());
    // The delete is confirmed so that the store operation is really tried.
    t.f.dialogs.answers << Answer::Ok;

    t.click(named<QPushButton>(t.w(), "btnScanDel"));

    const QStringList errors = t.f.dialogs.texts(Kind::Error);
    QCOMPARE(errors.size(), 1);
    // The message starts with a fixed heading, and the store's reason follows in the same text.
    QVERIFY2(errors.first().startsWith(QStringLiteral("Ошибка при удалении страницы!")), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(reason), qPrintable(errors.first()));
    QCOMPARE(t.pageRows(), pagesAfter);
    QCOMPARE(t.counter(doc).toInt(), counterAfter);
    // The loading indicator is hidden even though the delete failed.
    QVERIFY(!named<QLabel>(t.w(), "lblDataLoad")->isVisible());
}

void TestPages::renumber_data()
{
    QTest::addColumn<int>("moves");       // from the first of pages 1, 2, 3
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QList<int>>("numbersAfter");
    QTest::addColumn<QString>("label");

    // Two pages numbered 1: the label adds the renumbered page's place in the order.
    QTest::newRow("page 3 to 1") << 2 << "1" << false << QList<int>{1, 1, 2} << "1 (стр. 2)";
    QTest::newRow("page 1 to 5, by Enter") << 0 << "5" << true << QList<int>{2, 3, 5} << "5";
    // Page 2 becomes 0 and sorts first: 0, 1, 3.
    QTest::newRow("page 2 to 0") << 1 << "0" << false << QList<int>{0, 1, 3} << "0";
    QTest::newRow("page 2 to -1, by Enter") << 1 << "-1" << true << QList<int>{-1, 1, 3} << "-1";
}

void TestPages::renumber()
{
    QFETCH(int, moves);
    QFETCH(QString, text);
    QFETCH(bool, byEnter);
    QFETCH(QList<int>, numbersAfter);
    QFETCH(QString, label);
    Pages t;
    const int doc = t.addDocument(3);
    const QMap<int, int> ids = t.addPages(doc, {1, 2, 3});
    QVERIFY(t.start());
    for (int i = 0; i < moves; ++i)
        t.click(named<QPushButton>(t.w(), "btnScanNext"));
    // The id is kept so that the same page can be found after its number changes.
    const int page = t.currentPage();

    t.click(named<QPushButton>(t.w(), "btnModyfiNo"));
    QVERIFY(t.prompt().isVisible());
    // The field starts with the number of the page on view; with pages 1, 2, 3 that is moves + 1.
    QCOMPARE(named<QLineEdit>(t.prompt(), "cxtxtdtDocPageNo")->text(), QString::number(moves + 1));
    t.typeNewNumber(text);
    if (byEnter)
        QTest::keyClick(named<QLineEdit>(t.prompt(), "cxtxtdtDocPageNo"), Qt::Key_Return);
    else
        t.click(named<QPushButton>(t.prompt(), "btnOk"));

    QVERIFY(t.f.dialogs.calls.isEmpty());
    QVERIFY(!t.prompt().isVisible());
    QCOMPARE(t.pageNumbers(doc), numbersAfter);
    QCOMPARE(t.pageNumber(page), text.toInt());
    // Renumbering leaves the document's counter at 3.
    QCOMPARE(t.counter(doc).toInt(), 3);
    QCOMPARE(t.list().field(QStringLiteral("Page_Number")).toInt(), 3);
    // The renumbered page stays on view with its new number.
    QCOMPARE(t.currentPage(), page);
    QCOMPARE(t.label(), label);
    QCOMPARE(named<DbImage>(t.w(), "imgSmall")->bytes(), t.storedBytes(page));
    // It now stands where its number puts it.
    const int position = t.scan().currentRow();
    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    // Next moves one place on from the page's new row, stopping at the last row, 2. Page 1 renamed
    // 5 stands at row 2 and stays there; page 3 renamed 1 stands at row 1 and moves to row 2.
    QCOMPARE(t.scan().currentRow(), qMin(position + 1, 2));
    Q_UNUSED(ids);
}

void TestPages::renumberRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("letters") << "abc" << "не число";
    QTest::newRow("empty") << "" << "не число";
    // 40000 is above 32767, the largest signed 16-bit value.
    QTest::newRow("beyond 16 bits") << "40000" << "число вне допустимого диапазона (от -32768 до 32767)";
}

void TestPages::renumberRefused()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    Pages t;
    const int doc = t.addDocument(2);
    t.addPages(doc, {1, 2});
    QVERIFY(t.start());
    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    t.click(named<QPushButton>(t.w(), "btnModyfiNo"));
    // Page 2 is on view when the window opens.
    t.typeNewNumber(text);

    t.click(named<QPushButton>(t.prompt(), "btnOk"));

    // The default error handler's message; the window stays with the text.
    QCOMPARE(t.f.dialogs.texts(Kind::Error).size(), 1);
    // In the words of the window: its caption, not the parameter's name.
    QCOMPARE(t.f.dialogs.texts(Kind::Error).first(),
             QStringLiteral("Номер страницы документа: \"%1\" — %2.").arg(text, reason));
    QVERIFY(t.prompt().isVisible());
    // The window keeps the refused text so the user can correct it.
    QCOMPARE(named<QLineEdit>(t.prompt(), "cxtxtdtDocPageNo")->text(), text);
    QCOMPARE(t.pageNumbers(doc), (QList<int>{1, 2}));
    QCOMPARE(t.label(), QStringLiteral("2"));

    // The user corrects the number and is done.
    t.typeNewNumber(QStringLiteral("7"));
    // The keypad Enter key is accepted as well as Return.
    QTest::keyClick(named<QLineEdit>(t.prompt(), "cxtxtdtDocPageNo"), Qt::Key_Enter);
    QVERIFY(!t.prompt().isVisible());
    QCOMPARE(t.pageNumbers(doc), (QList<int>{1, 7}));
    QCOMPARE(t.label(), QStringLiteral("7"));
}

void TestPages::renumberWindow()
{
    Pages t;
    const int doc = t.addDocument(3);
    const QMap<int, int> ids = t.addPages(doc, {1, 2, 3});
    QVERIFY(t.start());

    t.click(named<QPushButton>(t.w(), "btnModyfiNo"));
    TfrmDocPageModyfi &prompt = t.prompt();
    QVERIFY(prompt.isVisible());
    // The window is not modal, so the main window can still be used while it is open.
    QVERIFY(!prompt.isModal());
    // The number field has the focus as soon as the window opens.
    QCOMPARE(prompt.focusWidget(), named<QLineEdit>(prompt, "cxtxtdtDocPageNo"));
    QCOMPARE(named<QLineEdit>(prompt, "cxtxtdtDocPageNo")->text(), QStringLiteral("1"));

    // Cancel hides and changes nothing; the text stays until the next opening.
    t.typeNewNumber(QStringLiteral("9"));
    t.click(named<QPushButton>(prompt, "btnCancel"));
    QVERIFY(!prompt.isVisible());
    // Cancel keeps the typed "9" in the hidden window.
    QCOMPARE(named<QLineEdit>(prompt, "cxtxtdtDocPageNo")->text(), QStringLiteral("9"));
    QCOMPARE(t.pageNumbers(doc), (QList<int>{1, 2, 3}));

    // Modeless: the main window goes on working, and OK renumbers the page on
    // view at that moment.
    t.click(named<QPushButton>(t.w(), "btnModyfiNo"));
    // Reopening fills the field with the number of the page on view, replacing the "9".
    QCOMPARE(named<QLineEdit>(prompt, "cxtxtdtDocPageNo")->text(), QStringLiteral("1"));
    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    QCOMPARE(t.label(), QStringLiteral("2"));
    t.typeNewNumber(QStringLiteral("8"));
    t.click(named<QPushButton>(prompt, "btnOk"));
    QVERIFY(!prompt.isVisible());
    // OK renumbers page 2, which was on view when OK was pressed, not page 1, which was on view
    // when the window opened.
    QCOMPARE(t.pageNumber(ids.value(2)), 8);
    QCOMPARE(t.pageNumber(ids.value(1)), 1);
    QCOMPARE(t.label(), QStringLiteral("8"));
    QVERIFY(t.f.dialogs.calls.isEmpty());
}

void TestPages::renumberSharedNumber()
{
    Pages t;
    const int doc = t.addDocument(4);
    t.addPages(doc, {1, 2, 2, 3});
    QVERIFY(t.start());
    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    // With pages 1, 2, 2, 3 the third record is the second page numbered 2, so its place 3 is
    // added.
    QCOMPARE(t.label(), QStringLiteral("2 (стр. 3)"));
    // Shown whole, still in the picture's top-right corner.
    QLabel *label = named<QLabel>(t.w(), "cxlblDocPageNo");
    // The label is at least as wide as its text needs, so the longer text is not cut off.
    QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(QString::number(label->width())));
    // The label's right edge is at the same point before and after its text changes, so the label
    // grows to the left.
    QCOMPARE(label->mapTo(named<QWidget>(t.w(), "tsPrikaz"), QPoint(label->width() - 1, 0)).x(), 646);
    QVERIFY(named<DbImage>(t.w(), "imgSmall")->geometry().contains(label->geometry()));

    // The window offers the stored number and says which of the two pages this is.
    t.click(named<QPushButton>(t.w(), "btnModyfiNo"));
    QCOMPARE(named<QLineEdit>(t.prompt(), "cxtxtdtDocPageNo")->text(), QStringLiteral("2"));
    // The caption adds the page's place, 3 of 4, because its number is shared.
    QCOMPARE(t.prompt().windowTitle(), QStringLiteral("Kelvra — стр. 3 из 4"));
    t.typeNewNumber(QStringLiteral("4"));
    t.click(named<QPushButton>(t.prompt(), "btnOk"));
    // After becoming 4 the page sorts last: 1, 2, 3, 4.
    QCOMPARE(t.pageNumbers(doc), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(t.label(), QStringLiteral("4"));
    QCOMPARE(label->mapTo(named<QWidget>(t.w(), "tsPrikaz"), QPoint(label->width() - 1, 0)).x(), 646);

    // A page whose number is its own: the caption is the plain one.
    t.click(named<QPushButton>(t.w(), "btnModyfiNo"));
    // The page now numbered 4 is fourth and its number is not shared, so the caption has nothing
    // added.
    QCOMPARE(t.prompt().windowTitle(), QStringLiteral("Kelvra"));
    t.click(named<QPushButton>(t.prompt(), "btnCancel"));
}

void TestPages::renumberWithoutPages()
{
    Pages t;
    // One document has no pages and another has two, so switching between them leaves nothing on
    // view.
    const int bare = t.addDocument(0, QStringLiteral("1"));
    const int doc = t.addDocument(2, QStringLiteral("2"));
    t.addPages(doc, {1, 2});
    QVERIFY(t.start());
    t.click(named<QPushButton>(t.w(), "btnModyfiNo"));
    // The window is opened first and the document is changed while it is open.
    QVERIFY(t.prompt().isVisible());
    QVERIFY(t.focusDocument(bare));
    QCOMPARE(t.label(), QStringLiteral("0"));
    t.typeNewNumber(QStringLiteral("5"));

    // OK while no page is on view.
    t.click(named<QPushButton>(t.prompt(), "btnOk"));

    // No page to renumber: the window closes, nothing changes, no message.
    QVERIFY(!t.prompt().isVisible());
    QVERIFY(t.f.dialogs.calls.isEmpty());
    QCOMPARE(t.pageNumbers(doc), (QList<int>{1, 2}));
    QCOMPARE(t.label(), QStringLiteral("0"));
}

// ---- The viewer and the pictures -----------------------------------------------------------------

void TestPages::viewerFollowsPageOnView()
{
    Pages t;
    const int withOne = t.addDocument(1, QStringLiteral("1"));
    const QMap<int, int> one = t.addPages(withOne, {1});
    const int bare = t.addDocument(0, QStringLiteral("2"));
    const int doc = t.addDocument(2, QStringLiteral("3"));
    const QMap<int, int> ids = t.addPages(doc, {1, 2});
    QVERIFY(t.start());
    // The small picture in the main window and the large one in the viewer show the same page.
    DbImage *small = named<DbImage>(t.w(), "imgSmall");
    DbImage *large = named<DbImage>(t.viewer(), "img1");
    QVERIFY(!t.viewer().isVisible());

    // Clicking the small picture opens the viewer.
    QTest::mouseClick(small, Qt::LeftButton);
    QVERIFY(t.viewer().isVisible());
    QVERIFY(!t.viewer().isModal());
    QVERIFY(!named<QLabel>(t.w(), "lblDataLoad")->isVisible());
    QCOMPARE(large->bytes(), t.storedBytes(ids.value(1)));
    // Each decodes the page at its own size: the viewer's whole page, a reduced small one.
    QVERIFY(!shownPicture(small).isNull());
    // The small picture is decoded smaller than the viewer's.
    QVERIFY(small->image().width() < shownPicture(large).width());
    QCOMPARE(large->pictureSize(), PageSize);
    // The viewer's picture fills its box in height, within one pixel.
    QVERIFY(large->image().height() >= large->contentsRect().height() - 1);

    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    QCOMPARE(large->bytes(), t.storedBytes(ids.value(2)));
    QCOMPARE(small->bytes(), large->bytes());

    QVERIFY(t.focusDocument(bare));
    // A document without pages leaves both pictures empty.
    QVERIFY(shownPicture(large).isNull());
    QVERIFY(shownPicture(small).isNull());
    QVERIFY(large->failure().isEmpty());   // no page: nothing to explain

    QVERIFY(t.focusDocument(withOne));
    QCOMPARE(large->bytes(), t.storedBytes(one.value(1)));
    QVERIFY(!shownPicture(large).isNull());
    QCOMPARE(large->pictureSize(), PageSize);

    // A second click brings the same viewer to the front; there is only one.
    QTest::mouseClick(small, Qt::LeftButton);
    // Counts visible top-level viewers, to show a second click does not open another.
    int viewers = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        viewers += qobject_cast<TfrmDocShow *>(top) && top->isVisible() ? 1 : 0;
    QCOMPARE(viewers, 1);
}

void TestPages::viewerClosing()
{
    Pages t;
    const int doc = t.addDocument(2);
    const QMap<int, int> ids = t.addPages(doc, {1, 2});
    QVERIFY(t.start());
    // QPointer becomes null if the viewer is deleted, which lets the test show that closing only
    // hides it.
    QPointer<TfrmDocShow> viewer = &t.viewer();
    QTimer *tmrClose = named<QTimer>(t.w(), "tmrClose");
    // Counts how often the close timer fires.
    QSignalSpy ticks(tmrClose, &QTimer::timeout);
    int hides = 0;
    // An event filter that counts Hide events on the viewer. It returns false, so the viewer still
    // handles every event itself.
    struct HideCounter : QObject {
        int &count;
        explicit HideCounter(int &c) : count(c) {}
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Hide)
                ++count;
            return false;
        }
    } counter(hides);
    viewer->installEventFilter(&counter);

    QTest::mouseClick(named<DbImage>(t.w(), "imgSmall"), Qt::LeftButton);
    QVERIFY(viewer->isVisible());

    // Two quick clicks: the viewer is not hidden inside the click, and hidden once.
    QTest::mouseClick(named<DbImage>(viewer, "img1"), Qt::LeftButton);
    QTest::mouseClick(named<DbImage>(viewer, "img1"), Qt::LeftButton);
    QVERIFY(viewer->isVisible());
    // The viewer is hidden later, when the close timer fires, not inside the click.
    QVERIFY(tmrClose->isActive());
    QVERIFY(KelvraFixture::waitFor([&] { return !viewer->isVisible(); }));
    QVERIFY(!tmrClose->isActive());   // no tick can follow
    // One tick for two clicks, and the timer stopped afterwards, so the viewer is hidden only
    // once.
    QCOMPARE(ticks.count(), 1);
    QCOMPARE(hides, 1);

    // Closing by the title bar only hides; the next click shows the current page.
    QTest::mouseClick(named<DbImage>(t.w(), "imgSmall"), Qt::LeftButton);
    QVERIFY(viewer->isVisible());
    QVERIFY(viewer->close());
    QVERIFY(!viewer.isNull());
    QVERIFY(!viewer->isVisible());
    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    QTest::mouseClick(named<DbImage>(t.w(), "imgSmall"), Qt::LeftButton);
    QVERIFY(viewer->isVisible());
    QCOMPARE(named<DbImage>(viewer, "img1")->bytes(), t.storedBytes(ids.value(2)));
    // The filter is removed before the local counter goes out of scope.
    viewer->removeEventFilter(&counter);
}

void TestPages::viewerContextMenu()
{
    Pages t;
    const int doc = t.addDocument(1);
    const QMap<int, int> ids = t.addPages(doc, {1});
    QVERIFY(t.start());
    QTest::mouseClick(named<DbImage>(t.w(), "imgSmall"), Qt::LeftButton);
    TfrmDocShow &viewer = t.viewer();

    // Sends a context-menu event to the centre of the large picture, then waits until the menu is
    // shown.
    auto openMenu = [&] {
        const QPoint at = named<DbImage>(viewer, "img1")->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, named<DbImage>(viewer, "img1")->mapToGlobal(at));
        QApplication::sendEvent(named<DbImage>(viewer, "img1"), &event);
        return KelvraFixture::waitFor([&] { return named<QMenu>(viewer, "pmImage")->isVisible(); });
    };
    // Clicks the centre of an action inside the open menu.
    auto choose = [&](QAction *action) {
        QTest::mouseClick(named<QMenu>(viewer, "pmImage"), Qt::LeftButton, {}, named<QMenu>(viewer, "pmImage")->actionGeometry(action).center());
    };

    QVERIFY(!shownPicture(named<DbImage>(viewer, "img1")).isNull());
    QVERIFY(openMenu());
    QCOMPARE(named<QMenu>(viewer, "pmImage")->actions(), (QList<QAction *>{named<QAction>(viewer, "pmiCopy"), named<QAction>(viewer, "pmiSave"), named<QAction>(viewer, "pmiPrint")}));
    QVERIFY(named<QAction>(viewer, "pmiCopy")->isEnabled());
    QVERIFY(named<QAction>(viewer, "pmiSave")->isEnabled());

    // Copy gives the page at its full resolution, not the size it is shown at.
    QGuiApplication::clipboard()->clear();
    choose(named<QAction>(viewer, "pmiCopy"));
    // The copied picture is 620 by 877, the page's own size, not the size it is shown at.
    QCOMPARE(QGuiApplication::clipboard()->image().size(), PageSize);
    QTest::mouseClick(named<QToolBar>(viewer, "tbView")->widgetForAction(named<QAction>(viewer, "actRotate")), Qt::LeftButton);
    QVERIFY(openMenu());
    choose(named<QAction>(viewer, "pmiCopy"));
    // After a turn the copy is 877 by 620.
    QCOMPARE(QGuiApplication::clipboard()->image().size(), PageSize.transposed());

    // Save writes the stored bytes unchanged; a name without an extension gets ".jpg".
    const QString target = t.files.filePath(QStringLiteral("копия"));
    t.f.dialogs.paths << target;
    QVERIFY(openMenu());
    choose(named<QAction>(viewer, "pmiSave"));
    QCOMPARE(t.f.dialogs.texts(Kind::SaveFile),
             QStringList{QStringLiteral("Рисунок JPEG (*.jpg *.jpeg);;Рисунок JPEG (*.jpg);;Рисунок JPEG (*.jpeg)")});
    // The file appears under the name with ".jpg" added and holds exactly the stored bytes.
    QCOMPARE(readFile(target + QStringLiteral(".jpg")), t.storedBytes(ids.value(1)));

    // The picture cannot be changed from the viewer.
    QCOMPARE(t.storedBytes(ids.value(1)), named<DbImage>(t.w(), "imgSmall")->bytes());
    QVERIFY(t.f.dialogs.texts(Kind::Error).isEmpty());
}

void TestPages::undecodablePages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Text bytes that begin like a PDF file but are no picture.
    QTest::newRow("not a picture") << QByteArray("%PDF-1.4 not a scan at all");
    // A well-formed JPEG whose header claims a size too large to decode.
    QTest::newRow("header claims 60000 by 60000") << hostileJpeg();
}

void TestPages::undecodablePages()
{
    QFETCH(QByteArray, bytes);
    Pages t;
    const int doc = t.addDocument(2);
    // The first page is the undecodable one; the second is a normal page.
    t.addPage(doc, 1, bytes);
    t.addPages(doc, {2});
    QVERIFY(t.start());
    QTest::mouseClick(named<DbImage>(t.w(), "imgSmall"), Qt::LeftButton);

    // Both pictures say why they show nothing; the page is still a page.
    QCOMPARE(t.label(), QStringLiteral("1"));
    // The small picture still holds the stored bytes even though it cannot show them.
    QCOMPARE(named<DbImage>(t.w(), "imgSmall")->bytes(), bytes);
    QVERIFY(shownPicture(named<DbImage>(t.w(), "imgSmall")).isNull());
    QVERIFY(shownPicture(named<DbImage>(t.viewer(), "img1")).isNull());
    QVERIFY(!named<DbImage>(t.w(), "imgSmall")->failure().isEmpty());
    QVERIFY(!named<DbImage>(t.viewer(), "img1")->failure().isEmpty());
    // Repainting now runs the painting of both pictures in their failed state.
    t.viewer().repaint();
    t.w().repaint();

    // Save still writes the stored bytes out: they are the clerk's document. Copy cannot.
    TfrmDocShow &viewer = t.viewer();
    const QPoint at = named<DbImage>(viewer, "img1")->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, named<DbImage>(viewer, "img1")->mapToGlobal(at));
    QApplication::sendEvent(named<DbImage>(viewer, "img1"), &event);
    QVERIFY(KelvraFixture::waitFor([&] { return named<QMenu>(viewer, "pmImage")->isVisible(); }));
    // Copy is disabled because there is no picture to copy, while Save stays enabled.
    QVERIFY(!named<QAction>(viewer, "pmiCopy")->isEnabled());
    QVERIFY(named<QAction>(viewer, "pmiSave")->isEnabled());
    const QString target = t.files.filePath(QStringLiteral("страница.jpg"));
    t.f.dialogs.paths << target;
    QTest::mouseClick(named<QMenu>(viewer, "pmImage"), Qt::LeftButton, {}, named<QMenu>(viewer, "pmImage")->actionGeometry(named<QAction>(viewer, "pmiSave")).center());
    // The saved file is exactly the stored bytes.
    QCOMPARE(readFile(target), bytes);

    t.click(named<QPushButton>(t.w(), "btnScanNext"));
    // The next page decodes normally: a failure does not stay with the viewer.
    QVERIFY(!shownPicture(named<DbImage>(t.viewer(), "img1")).isNull());
    QCOMPARE(named<DbImage>(t.viewer(), "img1")->pictureSize(), PageSize);
    // Only the one save dialog was shown.
    QCOMPARE(t.f.dialogs.texts(Kind::SaveFile).size(), 1);
    QVERIFY(t.f.dialogs.texts(Kind::Error).isEmpty());
}

void TestPages::viewerZoom_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<double>("factor");
    // True when the expected scale is the factor times the fit-page scale, false when the factor
    // is the scale itself.
    QTest::addColumn<bool>("ofFit");    // factor times the fit-page scale, or an absolute scale
    QTest::addColumn<bool>("turned");

    const auto steps = [](std::initializer_list<const char *> list) {
        QStringList out;
        for (const char *s : list)
            out << QLatin1String(s);
        return out;
    };
    QTest::newRow("opens fitting the page") << QStringList() << 1.0 << true << false;
    // One step multiplies the scale by 1.25.
    QTest::newRow("+ key") << steps({"+"}) << 1.25 << true << false;
    // Two steps give 1.25 × 1.25 = 1.5625 of the fit scale.
    QTest::newRow("+ twice") << steps({"+", "+"}) << 1.5625 << true << false;
    // One step down divides by 1.25, giving 0.8.
    QTest::newRow("- key") << steps({"-"}) << 0.8 << true << false;
    // A Ctrl+wheel notch zooms by the same step as the keys.
    QTest::newRow("Ctrl+wheel up") << steps({"wheel+"}) << 1.25 << true << false;
    QTest::newRow("Ctrl+wheel down") << steps({"wheel-"}) << 0.8 << true << false;
    // 100 % is an absolute scale of 1.0, whatever the fit scale.
    QTest::newRow("100 %") << steps({"100"}) << 1.0 << false << false;
    // A step down from 100 % gives an absolute 0.8.
    QTest::newRow("100 % then -") << steps({"100", "-"}) << 0.8 << false << false;
    // Fit page after two steps goes back to the fit scale itself.
    QTest::newRow("fit page again") << steps({"+", "+", "page"}) << 1.0 << true << false;
    QTest::newRow("turned") << steps({"turn"}) << 1.0 << true << true;
    // Four quarter turns bring the page upright again.
    QTest::newRow("turned back") << steps({"turn", "turn", "turn", "turn"}) << 1.0 << true << false;
}

// The view changes as the user asks; the picture is decoded again at the size shown,
// and the stored page is never touched.
void TestPages::viewerZoom()
{
    QFETCH(QStringList, steps);
    QFETCH(double, factor);
    QFETCH(bool, ofFit);
    QFETCH(bool, turned);

    Pages t;
    const int doc = t.addDocument(1);
    const QMap<int, int> ids = t.addPages(doc, {1});
    QVERIFY(t.start());
    QTest::mouseClick(named<DbImage>(t.w(), "imgSmall"), Qt::LeftButton);
    TfrmDocShow &viewer = t.viewer();
    viewer.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&viewer));
    DbImage *img = named<DbImage>(viewer, "img1");
    QVERIFY(!shownPicture(img).isNull());
    // The fit scale is read before any step, because the expected scale is computed from it.
    const double fit = named<PageZoom>(viewer, "zoom")->scale();
    QVERIFY(fit > 0.5 && fit < 1.0);   // the page is a little taller than the window

    for (const QString &step : steps) {
        if (step == QLatin1String("+"))
            QTest::keyClick(&viewer, Qt::Key_Plus);
        else if (step == QLatin1String("-"))
            QTest::keyClick(&viewer, Qt::Key_Minus);
        else if (step.startsWith(QLatin1String("wheel"))) {
            const QPoint at = named<QScrollArea>(viewer, "ScrollBox1")->viewport()->rect().center();
            // An angle delta of 120 is one wheel notch. The Control modifier turns it into zoom
            // rather than scrolling.
            QWheelEvent wheel(at, named<QScrollArea>(viewer, "ScrollBox1")->viewport()->mapToGlobal(at), QPoint(),
                              QPoint(0, step.endsWith(QLatin1Char('+')) ? 120 : -120), Qt::NoButton,
                              Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(named<QScrollArea>(viewer, "ScrollBox1")->viewport(), &wheel);
        } else if (step == QLatin1String("100"))
            QTest::mouseClick(named<QToolBar>(viewer, "tbView")->widgetForAction(named<QAction>(viewer, "actActualSize")), Qt::LeftButton);
        else if (step == QLatin1String("page"))
            QTest::mouseClick(named<QToolBar>(viewer, "tbView")->widgetForAction(named<QAction>(viewer, "actFitPage")), Qt::LeftButton);
        else if (step == QLatin1String("turn"))
            QTest::mouseClick(named<QToolBar>(viewer, "tbView")->widgetForAction(named<QAction>(viewer, "actRotate")), Qt::LeftButton);
    }
    QVERIFY(!shownPicture(img).isNull());

    // A turned page fits the window by its other side.
    const QSize box = img->contentsRect().size();
    // A turned page swaps its sides, so the box width is divided by the page height. A box of 600
    // by 800, for example, would give min(600/877, 800/620) ≈ 0.684.
    const double fitTurned = std::min(double(box.width()) / PageSize.height(), double(box.height()) / PageSize.width());
    const double expected = ofFit ? factor * (turned ? fitTurned : fit) : factor;
    QVERIFY2(qAbs(named<PageZoom>(viewer, "zoom")->scale() - expected) < 0.01,
             qPrintable(QStringLiteral("%1 against %2").arg(named<PageZoom>(viewer, "zoom")->scale()).arg(expected)));
    const QSize page = turned ? PageSize.transposed() : PageSize;
    QCOMPARE(img->pictureSize(), page);
    // Decoded at the size shown (never above the page's own), in the turn shown.
    const QSize shown = img->image().size();
    QCOMPARE(shown.width() > shown.height(), turned);
    // The decoded width is the page width times the scale, never more than the page's own width,
    // within 2 pixels: at a scale of 0.8 that is 496 of 620.
    QVERIFY(qAbs(shown.width() - qMin(page.width(), qRound(page.width() * expected))) <= 2);
    // Zooming and turning leave the picture's bytes unchanged.
    QCOMPARE(t.storedBytes(ids.value(1)), img->bytes());
}

void TestPages::viewerFitWidthAndPanning()
{
    Pages t;
    const int doc = t.addDocument(1);
    t.addPages(doc, {1});
    QVERIFY(t.start());
    QTest::mouseClick(named<DbImage>(t.w(), "imgSmall"), Qt::LeftButton);
    TfrmDocShow &viewer = t.viewer();
    QVERIFY(!shownPicture(named<DbImage>(viewer, "img1")).isNull());
    QScrollArea *area = named<QScrollArea>(viewer, "ScrollBox1");

    // Fit width: the page as wide as the window, taller than it, scrolled down by the bar.
    QTest::mouseClick(named<QToolBar>(viewer, "tbView")->widgetForAction(named<QAction>(viewer, "actFitWidth")), Qt::LeftButton);
    // Fit width: no horizontal scrolling is left, and the page is taller than the view.
    QCOMPARE(named<PageZoom>(viewer, "zoom")->mode(), PageZoom::Mode::FitWidth);
    QCOMPARE(named<DbImage>(viewer, "img1")->width(), area->viewport()->width());
    QVERIFY(named<DbImage>(viewer, "img1")->height() > area->viewport()->height());
    QCOMPARE(area->horizontalScrollBar()->maximum(), 0);

    // Dragging at 100 % moves the page; a drag is not the click that closes the viewer.
    QTest::mouseClick(named<QToolBar>(viewer, "tbView")->widgetForAction(named<QAction>(viewer, "actActualSize")), Qt::LeftButton);
    // Both bars start at zero so the drag distance can be read directly from the vertical bar.
    area->horizontalScrollBar()->setValue(0);
    area->verticalScrollBar()->setValue(0);
    // At 100 % the page is taller than the view, so there is room to scroll.
    QVERIFY(area->verticalScrollBar()->maximum() > 0);
    const QPoint from = named<DbImage>(viewer, "img1")->rect().center();
    QTest::mousePress(named<DbImage>(viewer, "img1"), Qt::LeftButton, {}, from);
    // A move event with the left button held, 40 pixels above the press point.
    QMouseEvent move(QEvent::MouseMove, QPointF(from - QPoint(0, 40)), named<DbImage>(viewer, "img1")->mapToGlobal(QPointF(from - QPoint(0, 40))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(named<DbImage>(viewer, "img1"), &move);
    QTest::mouseRelease(named<DbImage>(viewer, "img1"), Qt::LeftButton, {}, from - QPoint(0, 40));
    // Dragging up by 40 scrolls down by 40, limited by the bar's maximum.
    QCOMPARE(area->verticalScrollBar()->value(), qMin(40, area->verticalScrollBar()->maximum()));
    // The close timer did not start, so the press and release were not taken as a click.
    QVERIFY(!named<QTimer>(t.w(), "tmrClose")->isActive());
    QVERIFY(viewer.isVisible());
}

void TestPages::viewerPrints()
{
    Pages t;
    const int doc = t.addDocument(1);
    t.addPages(doc, {1});
    QVERIFY(t.start());
    QTest::mouseClick(named<DbImage>(t.w(), "imgSmall"), Qt::LeftButton);
    TfrmDocShow &viewer = t.viewer();
    QVERIFY(!shownPicture(named<DbImage>(viewer, "img1")).isNull());
    // The print command's button on the viewer's tool bar.
    QWidget *print = named<QToolBar>(viewer, "tbView")->widgetForAction(named<QAction>(viewer, "pmiPrint"));

    // Cancelled: nothing printed.
    QTest::mouseClick(print, Qt::LeftButton);
    // The print dialog was shown once even though no path was queued for it.
    QCOMPARE(t.f.dialogs.texts(Kind::Print).size(), 1);

    const QString pdf = t.files.filePath(QStringLiteral("страница.pdf"));
    // The queued path is the dialog's answer, so the page is printed to this PDF file.
    t.f.dialogs.paths << pdf;
    QTest::mouseClick(print, Qt::LeftButton);
    QCOMPARE(t.f.dialogs.texts(Kind::Print).size(), 2);
    const QByteArray printed = readFile(pdf);
    QVERIFY(printed.startsWith("%PDF"));
    // More than 10000 bytes, large enough to hold the page picture.
    QVERIFY(printed.size() > 10000);   // the page's picture is in it
    QVERIFY(t.f.dialogs.texts(Kind::Error).isEmpty());
}

// The viewer's commands: their keys in the hints, reached by Tab, the page and
// zoom on show, a turn that stays with its page and a sheet that follows the turn.
void TestPages::viewerTurnKeysAndState()
{
    Pages t;
    const int doc = t.addDocument(2);
    t.addPages(doc, {1, 2});
    QVERIFY(t.start());
    QTest::mouseClick(named<DbImage>(t.w(), "imgSmall"), Qt::LeftButton);
    TfrmDocShow &viewer = t.viewer();
    viewer.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&viewer));
    QVERIFY(!shownPicture(named<DbImage>(viewer, "img1")).isNull());

    // The shortcut that each command's tool tip must end with, in parentheses.
    const QList<QPair<QAction *, QString>> keys{{named<QAction>(viewer, "actFitPage"), "Ctrl+0"}, {named<QAction>(viewer, "actFitWidth"), "Ctrl+9"},
                                                {named<QAction>(viewer, "actActualSize"), "Ctrl+1"}, {named<QAction>(viewer, "actRotate"), "Ctrl+R"},
                                                {named<QAction>(viewer, "pmiPrint"), "Ctrl+P"}};
    for (const auto &[action, key] : keys)
        QVERIFY2(action->toolTip().endsWith(QStringLiteral("(%1)").arg(key)), qPrintable(action->toolTip()));

    // Tab goes through every command of the tool bar.
    QSet<QWidget *> reached;
    named<DbImage>(viewer, "img1")->setFocus();
    // Twenty Tab presses are enough to pass every tool-bar command; each widget that gets the
    // focus is recorded.
    for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.insert(QApplication::focusWidget());
    }
    for (QAction *a : {named<QAction>(viewer, "actFitPage"), named<QAction>(viewer, "actFitWidth"), named<QAction>(viewer, "actActualSize"), named<QAction>(viewer, "actZoomOut"), named<QAction>(viewer, "actZoomIn"),
                       named<QAction>(viewer, "actRotate"), named<QAction>(viewer, "pmiPrint")})
        QVERIFY2(reached.contains(named<QToolBar>(viewer, "tbView")->widgetForAction(a)), qPrintable(a->objectName()));
    // The focused command is framed.
    QWidget *fitWidth = named<QToolBar>(viewer, "tbView")->widgetForAction(named<QAction>(viewer, "actFitWidth"));
    named<DbImage>(viewer, "img1")->setFocus();
    // The button is captured without focus and then captured again with focus, and the two
    // pictures must differ.
    const QImage plain = fitWidth->grab().toImage();
    fitWidth->setFocus(Qt::TabFocusReason);
    QVERIFY(fitWidth->grab().toImage() != plain);

    QTest::mouseClick(named<QToolBar>(viewer, "tbView")->widgetForAction(named<QAction>(viewer, "actActualSize")), Qt::LeftButton);
    // The state line shows the page's place and the zoom.
    QCOMPARE(named<QLabel>(viewer, "lblViewState")->text(), QStringLiteral("Стр. 1 из 2   100 %"));

    // A turned page prints on a landscape sheet.
    QTest::mouseClick(named<QToolBar>(viewer, "tbView")->widgetForAction(named<QAction>(viewer, "actRotate")), Qt::LeftButton);
    // One quarter turn.
    QCOMPARE(named<DbImage>(viewer, "img1")->viewRotation(), 1);
    QVERIFY(!shownPicture(named<DbImage>(viewer, "img1")).isNull());
    const QString pdf = t.files.filePath(QStringLiteral("повёрнута.pdf"));
    t.f.dialogs.paths << pdf;
    QTest::mouseClick(named<QToolBar>(viewer, "tbView")->widgetForAction(named<QAction>(viewer, "pmiPrint")), Qt::LeftButton);
    const QByteArray printed = readFile(pdf);
    // The PDF page's MediaBox gives the sheet width and height.
    const QRegularExpressionMatch box = QRegularExpression(QStringLiteral("/MediaBox \\[0 0 ([0-9.]+) ([0-9.]+)\\]"))
                                            .match(QString::fromLatin1(printed));
    QVERIFY2(box.hasMatch(), printed.left(2000).constData());
    // Wider than tall: a landscape sheet.
    QVERIFY2(box.captured(1).toDouble() > box.captured(2).toDouble(), qPrintable(box.captured(0)));

    // The next page comes upright, and so does the first again.
    QTest::keyClick(&viewer, Qt::Key_PageDown);
    QCOMPARE(t.label(), QStringLiteral("2"));
    QCOMPARE(named<DbImage>(viewer, "img1")->viewRotation(), 0);
    QVERIFY(named<QLabel>(viewer, "lblViewState")->text().startsWith(QStringLiteral("Стр. 2 из 2")));
    QTest::keyClick(&viewer, Qt::Key_PageUp);
    // Going back to page 1 shows it upright again, so the turn made on it earlier is not kept.
    QCOMPARE(named<DbImage>(viewer, "img1")->viewRotation(), 0);
}

// Creates the application object the windows need and runs every private slot of TestPages.
QTEST_MAIN(TestPages)
#include "test_pages.moc"

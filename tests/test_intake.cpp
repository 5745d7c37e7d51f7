// Paper in and out: several files at once in natural name order, PDF pages,
// files dropped on the page picture or the list, pages straight from SANE's
// test scanner, and a whole document saved as PDF or printed. Every page is
// checked with plain SQL; a page and its counter are stored together or not at all.
#include "app/TfrmMain.h"
#include "records/TdmMain.h"
#include "data/Dataset.h"
#include "fixture/KelvraFixture.h"
#include "fixture/TestStore.h"
#include "pages/JpegPdfWriter.h"
#include "pages/PaperRules.h"
#include "pages/PdfPageTree.h"
#include "pages/PdfPages.h"
#include "pages/ProcessScanner.h"
#include "pages/ScanDialog.h"
#include "widgets/DialogService.h"
#include "widgets/DbGridView.h"
#include "widgets/DbImage.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QMimeData>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtEndian>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

using Kind = ScriptedDialogs::Kind;

// Distinct page colours, so that a stored page tells which source page it was.
const QList<QColor> PageColours{Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};

// Fills the whole picture with one page colour, taken modulo the six colours, so index 7 gives
// green like index 1. The small default size keeps files light, and colourIndex still reads the
// colour back from the centre pixel.
QImage colouredPage(int index, const QSize &size = QSize(120, 170))
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(PageColours.at(index % PageColours.size()));
    return picture;
}

// QImageReader picks the format from the bytes themselves, not from a file name. Unreadable bytes
// give a null QImage, which colourIndex turns into -1.
QImage decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).read();
}

// The colour in the middle of a picture, as the nearest page colour's index; -1 for none.
int colourIndex(const QImage &picture)
{
    if (picture.isNull())
        return -1;
    // Only the centre pixel is sampled. The tolerance of 40 per channel absorbs JPEG noise: a red
    // page read back as (250, 3, 8) is within 8 of (255, 0, 0) and gives index 0. Any two page
    // colours differ by 255 in at least one channel, so no pixel can match more than one of them.
    const QColor c = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    for (int i = 0; i < PageColours.size(); ++i) {
        const QColor p = PageColours.at(i);
        if (qAbs(c.red() - p.red()) < 40 && qAbs(c.green() - p.green()) < 40 && qAbs(c.blue() - p.blue()) < 40)
            return i;
    }
    return -1;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An unreadable file gives an empty array, so a byte comparison against a missing file fails
    // instead of crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A PDF as an office program would write it: A4 pages, each filled with its colour.
QByteArray pdfBytes(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    // At 72 dpi the writer's width and height are in points, so the fillRect below covers exactly
    // the A4 sheet.
    writer.setResolution(72);
    QPainter p(&writer);
    for (int i = 0; i < pages; ++i) {
        // The writer starts with one page already open, so a new page is started only before the
        // second and later pages.
        if (i > 0)
            writer.newPage();
        p.fillRect(QRect(0, 0, writer.width(), writer.height()), PageColours.at(i % PageColours.size()));
    }
    // Ending the painter finishes the PDF in the buffer; the bytes are incomplete until then.
    p.end();
    return bytes;
}

// With KELVRA_TEST_SHOTS set, the message as the real dialog service shows it, saved as a picture.
void shootMessage(const QString &text, DialogService::Buttons buttons, const QString &name)
{
    // Without the variable nothing is shown, so ordinary runs never open a real message box.
    const QString shots = qEnvironmentVariable("KELVRA_TEST_SHOTS");
    if (shots.isEmpty())
        return;
    // The answerer is queued before the warning is shown, because the warning blocks until its
    // window closes. The answerer grabs that window to the file and then closes it, and the
    // QVERIFY below checks that it ran.
    auto answered = KelvraFixture::answerModal([&](QWidget *modal) {
        modal->grab().save(shots + QLatin1Char('/') + name);
        modal->close();
    });
    QtDialogService real;
    real.warning(text, buttons);
    QVERIFY(*answered);
}

// A PDF written by hand, a few hundred bytes: a page tree of `leaves` blank
// A4 pages whose root declares `count`; with `perNode` above zero the leaves
// hang under intermediate nodes of that many each.
QByteArray craftedPdf(int leaves, int count, int perNode = 0)
{
    // Slot i holds object i + 1. Slot 0 is the catalog, and slot 1 (object 2, the root page tree)
    // is left empty until every leaf is known.
    QByteArrayList objects;   // object n + 1
    objects << "<< /Type /Catalog /Pages 2 0 R >>" << QByteArray();
    QByteArrayList rootKids;
    QByteArrayList nodeKids;
    int node = 0;
    // Writes the intermediate node now numbered `node` with its real kid count. Only the root
    // carries the `count` given by the caller.
    const auto flush = [&] {
        objects[node - 1] = "<< /Type /Pages /Parent 2 0 R /Kids [" + nodeKids.join(' ') + "] /Count "
                            + QByteArray::number(nodeKids.size()) + " >>";
        nodeKids.clear();
    };
    // Example: craftedPdf(6, 2, 3) gives objects 3 and 7 as nodes, with leaves 4–6 under 3 and
    // 8–10 under 7. Each node says /Count 3, while the root's kids are [3 0 R 7 0 R] and the root
    // says /Count 2.
    for (int i = 0; i < leaves; ++i) {
        if (perNode > 0 && i % perNode == 0) {
            if (node)
                flush();
            objects << QByteArray();
            // The empty slot just appended is the new node, so its object number equals the list's
            // size.
            node = int(objects.size());
            rootKids << QByteArray::number(node) + " 0 R";
        }
        const int parent = perNode > 0 ? node : 2;
        objects << "<< /Type /Page /Parent " + QByteArray::number(parent) + " 0 R /MediaBox [0 0 595 842] >>";
        (perNode > 0 ? nodeKids : rootKids) << QByteArray::number(objects.size()) + " 0 R";
    }
    if (node)
        flush();
    // The root's /Count is the caller's `count`, whatever the number of leaves. This is how the
    // tests build trees that overstate or understate their pages.
    objects[1] = "<< /Type /Pages /Kids [" + rootKids.join(' ') + "] /Count " + QByteArray::number(count) + " >>";
    QByteArray pdf = "%PDF-1.4\n";
    QByteArray xref = "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (int i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it is where "n 0 obj" begins. Each
        // entry is ten digits padded with zeros and then " 00000 n ", as the cross-reference table
        // needs.
        xref += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    // startxref points at the "xref" line, which follows straight after the last object.
    const QByteArray start = QByteArray::number(pdf.size());
    return pdf + xref + "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" + start
           + "\n%%EOF\n";
}

// A PDF whose standard security handler does not accept the empty password.
QByteArray encryptedPdf()
{
    QByteArray bytes = pdfBytes(1);
    // The dictionary goes into the trailer, after every object, so the offsets in the
    // cross-reference table and startxref still point where they did.
    const int trailer = bytes.lastIndexOf("trailer");
    const int open = bytes.indexOf("<<", trailer);
    // A fixed 32-byte owner and user entry, written as 64 hex digits.
    const QByteArray hex32(64, 'A');
    bytes.insert(open + 2, "\n/Encrypt << /Filter /Standard /V 1 /R 2 /O <" + hex32 + "> /U <" + hex32
                               + "> /P -44 >>\n/ID [<0123456789ABCDEF0123456789ABCDEF> <0123456789ABCDEF0123456789ABCDEF>]\n");
    return bytes;
}

QByteArray pictureBytes(const QImage &picture, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save stops the whole test program, so a format the installed image plugins cannot
    // write shows up at once instead of as a puzzling test row.
    if (!picture.save(&buffer, format))
        qFatal("cannot write %s", format);
    return bytes;
}

// A progressive JPEG whose second scan asks for what no progressive scan may
// hold: its header is sound, and only decoding it finds the damage.
QByteArray damagedInsideJpeg()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(colouredPage(2)))
        qFatal("cannot write a progressive JPEG");
    // FF DA starts a scan. A progressive JPEG has several scans, and the header of the second one
    // is changed.
    const qsizetype first = bytes.indexOf(QByteArray("\xFF\xDA", 2));
    const qsizetype second = bytes.indexOf(QByteArray("\xFF\xDA", 2), first + 2);
    Q_ASSERT(first > 0 && second > first);
    // A scan header is the marker (2 bytes), its length (2) and the component count Ns (at +4),
    // then two bytes per component, then Ss and Se. With Ns = 1 that gives second + 7.
    const qsizetype spectral = second + 5 + 2 * uchar(bytes[second + 4]);
    // A progressive scan that holds the DC coefficient may hold nothing else. The header still
    // parses, so the fault shows only when the data is decoded.
    bytes[spectral] = 0;          // Ss: the DC coefficient...
    bytes[spectral + 1] = 63;     // Se: ...together with every AC one
    return bytes;
}

// A BMP header claiming a picture far beyond what the display decodes.
QByteArray oversizedBmp()
{
    // Fourteen bytes of file header and a 40-byte info header, with no pixel data after them.
    QByteArray bytes(54, '\0');
    const auto put32 = [&bytes](int at, quint32 value) { qToLittleEndian(value, bytes.data() + at); };
    bytes[0] = 'B';
    bytes[1] = 'M';
    // File size and pixel data offset both say 54, the end of the header.
    put32(2, 54);
    put32(10, 54);
    // Size of the info header.
    put32(14, 40);
    put32(18, 8000);   // width: 64 million pixels, a quarter of a gigabyte to show
    put32(22, 8000);   // height
    // One plane and 24 bits per pixel, so the claimed size is all the reader has to go on.
    qToLittleEndian(quint16(1), bytes.data() + 26);
    qToLittleEndian(quint16(24), bytes.data() + 28);
    return bytes;
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seeded, so each test row gets the same bytes on every run.
    QRandomGenerator generator(seed);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    bytes[0] = 'R';   // whatever the seed, no picture's signature
    return bytes;
}

// A one-page PDF of a kilobyte whose page is filled 20,000 times over: form
// objects nested four deep, each drawing the one below ten times. Drawn at 200
// dpi it takes about a minute here; the helper is stopped long before.
QByteArray endlessPdf()
{
    // Forms X0 to X4 are objects 5 to 9: form Xn is object 5 + n.
    constexpr int Levels = 4;
    constexpr int Fan = 10;
    QList<QByteArray> objects;
    objects << "<< /Type /Catalog /Pages 2 0 R >>"
            << "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"
            << QByteArray("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /X")
                   + QByteArray::number(Levels) + " " + QByteArray::number(5 + Levels) + " 0 R >> >> /Contents 4 0 R >>";
    // The page draws only X4. X4 draws X3 ten times, and so on down, so X0 is drawn 10^4 = 10,000
    // times, with two rectangle fills each: 20,000 fills.
    const QByteArray content = "/X" + QByteArray::number(Levels) + " Do";
    objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
    for (int level = 0; level <= Levels; ++level) {
        QByteArray body;
        QByteArray resources;
        if (level == 0) {
            // The bottom form fills the page and then a slightly smaller rectangle, so a finished
            // page would show a border.
            body = "0.2 0.4 0.6 rg 0 0 595 842 re f 0.9 0.1 0.1 rg 10 10 575 822 re f";
        } else {
            QByteArrayList draws;
            for (int i = 0; i < Fan; ++i)
                draws << "q /X" + QByteArray::number(level - 1) + " Do Q";
            body = draws.join(' ');
            // Each form names only the form below it in its own resources, with the same object
            // number the loop gives that form.
            resources = "/Resources << /XObject << /X" + QByteArray::number(level - 1) + " "
                        + QByteArray::number(5 + level - 1) + " 0 R >> >> ";
        }
        objects << "<< /Type /XObject /Subtype /Form /BBox [0 0 595 842] " + resources + "/Length "
                       + QByteArray::number(body.size()) + " >>\nstream\n" + body + "\nendstream";
    }
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    // Offsets are recorded before each object is appended, because the cross-reference table needs
    // where each object starts.
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
           + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Bytes this process has read from files so far (Linux).
qint64 bytesRead()
{
    // On Linux, rchar counts the bytes passed through read calls, including those served from the
    // page cache and from holes in sparse files. So it measures what the program asked to read,
    // not what the disk delivered.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// The program on a fresh store, on the orders tab.
class Intake {
public:
    Intake() : f(KelvraFixture::Start::No) { f.sql(QStringLiteral("SELECT 1")); }

    int addDocument(int counter, const QString &number = QStringLiteral("П-1"))
    {
        // The document's page counter is set to the given value directly. Tests that add pages
        // with addPage pass the counter that matches those pages. The date is a day back.
        f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                             "VALUES ('%1', %2, '%3', 0, 1)")
                  .arg(number)
                  .arg(counter)
                  .arg(TestStore::stamp(QDateTime::currentDateTime().addDays(-1))));
        // The document just inserted has the highest id.
        return f.sqlValue(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
    }
    void addPage(int doc, int number, const QByteArray &bytes)
    {
        // The page bytes go in as an SQL hex blob, beside the program. The document's counter is
        // left as it is.
        f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (%1, %2, x'%3')")
                  .arg(doc)
                  .arg(number)
                  .arg(QString::fromLatin1(bytes.toHex())));
    }
    bool start()
    {
        if (!f.start())
            return false;
        // The orders tab is clicked where it is drawn, as a clerk would click it. The return value
        // tells whether it really became current, which each test checks with QVERIFY.
        QTabBar *bar = named<QTabWidget>(w(), "pgcMain")->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(named<QTabWidget>(w(), "pgcMain")->indexOf(named<QWidget>(w(), "tsPrikaz"))).center());
        return named<QTabWidget>(w(), "pgcMain")->currentWidget() == named<QWidget>(w(), "tsPrikaz");
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        // A short write stops the test program, so a half-written file cannot turn into a
        // misleading refusal.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    QString writeJpeg(const QString &name, int colour) { return writeFile(name, encodePageJpeg(colouredPage(colour))); }

    TfrmMain &w() { return f.main(); }
    DbGridView *grid() { return named<DbGridView>(w(), "cxGrid1"); }
    Dataset &list() { return *grid()->dataSource()->dataSet(); }
    int currentDocument() { return list().field(QStringLiteral("id")).toInt(); }
    QString label() { return named<QLabel>(w(), "cxlblDocPageNo")->text(); }

    // The stored pages of a document in page order: number and bytes.
    QList<QPair<int, QByteArray>> pages(int doc)
    {
        QList<QPair<int, QByteArray>> out;
        // Rows with the same page number stay in insertion order, so duplicates show up in the
        // lists the tests compare.
        QSqlQuery q = f.sql(QStringLiteral("SELECT DocPageNo, DocScan FROM Kelvra_Prikaz_Scans WHERE id_doc = %1 ORDER BY DocPageNo, id").arg(doc));
        while (q.next())
            out.append({q.value(0).toInt(), q.value(1).toByteArray()});
        return out;
    }
    QList<int> numbers(int doc)
    {
        QList<int> out;
        for (const auto &page : pages(doc))
            out << page.first;
        return out;
    }
    QList<int> colours(int doc)
    {
        QList<int> out;
        // A page that does not decode, or whose centre matches no page colour, appears as -1.
        for (const auto &page : pages(doc))
            out << colourIndex(decode(page.second));
        return out;
    }
    int counter(int doc)
    {
        // For a document row that no longer exists the query gives no value, which reads as 0.
        return f.sqlValue(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = %1").arg(doc)).toInt();
    }
    int pageRows() { return f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans")).toInt(); }

    // Drops files (or other data) from a file manager on a widget at a point.
    void drop(QWidget *target, QMimeData *data, const QPoint &pos)
    {
        // Both events are sent synchronously and both must be accepted. A refused drag never gets
        // its drop event here, so the test fails at the first QVERIFY instead.
        QDragEnterEvent enter(pos, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(pos), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        QVERIFY(dropped.isAccepted());
        QTest::qWait(20);   // the pages go in after the drop has finished
    }
    static QMimeData *urls(const QStringList &paths)
    {
        // The caller owns the returned data and deletes it once the drop is done.
        auto *data = new QMimeData;
        QList<QUrl> list;
        for (const QString &p : paths)
            list << QUrl::fromLocalFile(p);
        data->setUrls(list);
        return data;
    }
    QPoint rowPoint(int doc)
    {
        Dataset &ds = list();
        const int column = ds.fieldIndex(QStringLiteral("id"));
        // The dataset is searched row by row for the id. The point returned is the centre of that
        // row in the grid viewport's coordinates, or (0, 0) when the document is not in the list.
        for (int row = 0; row < ds.recordCount(); ++row) {
            if (ds.value(row, column).toInt() == doc)
                return grid()->visualRect(grid()->indexOfRow(row)).center();
        }
        return {};
    }

    KelvraFixture f;
    QTemporaryDir files;
};

// Cancels the progress window of a run once it has counted the given pages
// (and, when asked, a moment later, so that the next page is under way).
void cancelProgressAt(int pages, int laterMs = 0)
{
    // The timer has no parent. With an interval of 0 it fires on every turn of any event loop,
    // including the progress window's own modal loop, so the check runs while the add or scan is
    // blocked inside that window.
    auto *timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pages, laterMs] {
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        // A progress window that has counted nothing yet shows -1.
        if (progress && qMax(progress->value(), 0) >= pages) {
            timer->stop();
            // Stopped and deleted once it has fired, so a later test never meets an old timer.
            timer->deleteLater();
            // Clicked as the clerk clicks it: the page under way hears of it too.
            const auto click = [progress] { QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton); };
            // With a delay, the click is tied to the progress window, so it is dropped if that
            // window is gone first.
            if (laterMs == 0)
                click();
            else
                QTimer::singleShot(laterMs, progress, click);
        }
    });
    timer->start();
    // If no progress window reaches the count within 30 seconds, the timer deletes itself.
    QTimer::singleShot(30000, timer, [timer] { timer->deleteLater(); });
}

// Runs the action once the run's progress window has counted the given pages.
void whenProgressAt(int pages, const std::function<void()> &action)
{
    auto *timer = new QTimer;
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pages, action] {
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        // The raw value is compared, so a window that shows -1 counts as 0 pages or fewer.
        if (progress && progress->value() >= pages) {
            timer->stop();
            timer->deleteLater();
            // The action runs inside the progress window's event loop, while the run is still
            // under way.
            action();
        }
    });
    timer->start();
    QTimer::singleShot(30000, timer, [timer] { timer->deleteLater(); });
}

// Processes this test program started and has not yet reaped, by their name.
QList<qint64> childProcesses(const QByteArray &name)
{
    QList<qint64> found;
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    // Each numeric entry under /proc is a process, and the other entries have no stat file, so
    // they are skipped.
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name is enclosed in parentheses and may hold spaces or parentheses itself.
        // The last ')' marks its end.
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // The text after ") " starts with the state, then the parent's pid. A child that has
        // exited but was not yet waited for still shows here.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');   // state, parent, ...
        if (line.mid(open + 1, close - open - 1) == name && fields.size() > 1 && fields.at(1) == self)
            found << entry.toLongLong();
    }
    return found;
}

} // namespace

// Each private slot is one test, and a slot ending in _data gives the rows of the test with the
// same name. initTestCase runs once before all of them and sets up the environment that every
// helper process inherits.
class TestIntake : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();

    // Rules.
    void naturalOrder_data();
    void naturalOrder();
    void kindOfPaper_data();
    void kindOfPaper();
    void pdfRenderSize_data();
    void pdfRenderSize();
    void jpegCarriedAsItIs_data();
    void jpegCarriedAsItIs();

    // Storing a page and its counter together.
    void pageAndCounterTogether_data();
    void pageAndCounterTogether();

    // Several files.
    void severalFilesInNaturalOrder();
    void severalFilesCancelled();
    void failingFileStopsTheRun_data();
    void failingFileStopsTheRun();

    // Only pictures the program can show become pages.
    void refusedPictureFiles_data();
    void refusedPictureFiles();
    void picturesByContent_data();
    void picturesByContent();
    void bigFileRefusedUnread_data();
    void bigFileRefusedUnread();

    // PDF in.
    void pdfPagesBecomePages();
    void refusedPdf_data();
    void refusedPdf();
    void pageTreeCount_data();
    void pageTreeCount();
    void pdfCountThatOverstates();
    void slowPdfPage_data();
    void slowPdfPage();

    // Drag and drop.
    void dropOnPicture();
    void dropOnListRow();
    void dropRefused_data();
    void dropRefused();

    // The scanner.
    void scan_data();
    void scan();
    void scanRemembersDevice();
    void scannerFails_data();
    void scannerFails();
    void scanCancelled();
    void scannerHelperFails_data();
    void scannerHelperFails();
    void scannerHelperHangs_data();
    void scannerHelperHangs();
    void scannerHelperSilent_data();
    void scannerHelperSilent();

    // Paper out.
    void savePdf();
    void savePdfWithPagesThatCannotGoIn_data();
    void savePdfWithPagesThatCannotGoIn();
    void printDocument();
    void outputWithoutPages();

private:
    // Holds the SANE configuration for the whole run, so the directory named in SANE_CONFIG_DIR
    // exists for every helper started.
    QTemporaryDir m_saneConfig;
};

void TestIntake::initTestCase()
{
    // Test mode sends the application's settings to a test location. Removing scanner.ini there
    // means no device remembered by an earlier run changes what the scan dialog offers first.
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/scanner.ini"));
    // SANE sees only its test device, whatever the machine has.
    QFile dll(m_saneConfig.filePath(QStringLiteral("dll.conf")));
    // With only "test" in dll.conf, SANE loads just its test backend, so scans give the same pages
    // on any machine.
    QVERIFY(dll.open(QIODevice::WriteOnly));
    dll.write("test\n");
    dll.close();
    // Set before any helper starts; child processes take the environment as it is when they start.
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(m_saneConfig.path()));
    // PDF pages are drawn by the program itself in a helper process.
    qputenv("KELVRA_PDF_HELPER", KELVRA_EXE_PATH);
#ifdef KELVRA_SCAN_PATH
    // The installed program finds the helper beside itself; the tests live elsewhere.
    qputenv("KELVRA_SCAN_HELPER", KELVRA_SCAN_PATH);
#endif
}

// ---- Rules ---------------------------------------------------------------------------------------

void TestIntake::naturalOrder_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QStringList>("sorted");

    // Digits are compared by value, so 2 comes before 10.
    QTest::newRow("numbers by value") << QStringList{"scan10.jpg", "scan2.jpg", "scan1.jpg"}
                                      << QStringList{"scan1.jpg", "scan2.jpg", "scan10.jpg"};
    // Leading zeros do not count: 9 < 10 < 11, whatever their width.
    QTest::newRow("leading zeros") << QStringList{"p010.jpg", "p9.jpg", "p0011.jpg"}
                                   << QStringList{"p9.jpg", "p010.jpg", "p0011.jpg"};
    QTest::newRow("letters without case") << QStringList{"B.jpg", "a.jpg", "C.jpg"}
                                          << QStringList{"a.jpg", "B.jpg", "C.jpg"};
    QTest::newRow("Cyrillic names") << QStringList{"лист 10.jpg", "лист 9.jpg", "Лист 1.jpg"}
                                    << QStringList{"Лист 1.jpg", "лист 9.jpg", "лист 10.jpg"};
    // Only the file name is compared: scan2 comes before scan10 although /a would sort before /b.
    QTest::newRow("folders do not count") << QStringList{"/b/scan2.jpg", "/a/scan10.jpg"}
                                          << QStringList{"/b/scan2.jpg", "/a/scan10.jpg"};
    // The numbers do not fit in 64 bits, so they must be compared by their digits, not converted;
    // 23 digits come before 24.
    QTest::newRow("numbers longer than 64 bits") << QStringList{"s99999999999999999999999.jpg", "s100000000000000000000000.jpg"}
                                                 << QStringList{"s99999999999999999999999.jpg", "s100000000000000000000000.jpg"};
    // A shorter name that is a prefix comes first: doc-2 before doc-2b, and both before doc-12.
    QTest::newRow("page before its scan suffix") << QStringList{"doc-2b.jpg", "doc-2.jpg", "doc-12.jpg"}
                                                 << QStringList{"doc-2.jpg", "doc-2b.jpg", "doc-12.jpg"};
}

void TestIntake::naturalOrder()
{
    QFETCH(QStringList, paths);
    QFETCH(QStringList, sorted);
    QCOMPARE(sortedByNaturalName(paths), sorted);
}

void TestIntake::kindOfPaper_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    // A name with no dot counts as Other, and "." as a folder.
    QTest::newRow("jpg") << "a.jpg" << int(PaperKind::Jpeg);
    QTest::newRow("JPEG upper case") << "A.JPEG" << int(PaperKind::Jpeg);
    QTest::newRow("pdf") << "a.Pdf" << int(PaperKind::Pdf);
    QTest::newRow("text") << "a.txt" << int(PaperKind::Other);
    QTest::newRow("no suffix") << "scan" << int(PaperKind::Other);
    QTest::newRow("folder") << "." << int(PaperKind::Folder);
}

void TestIntake::kindOfPaper()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QCOMPARE(int(paperKind(name)), kind);
}

void TestIntake::pdfRenderSize_data()
{
    QTest::addColumn<QSizeF>("points");
    QTest::addColumn<QSize>("pixels");
    // 595.28 / 72 × 200 = 1653.6 rounds to 1654 pixels wide, and 841.89 gives 2338.6, which rounds
    // to 2339.
    QTest::newRow("A4 at 200 dpi") << QSizeF(595.28, 841.89) << QSize(1654, 2339);
    QTest::newRow("A4 landscape") << QSizeF(841.89, 595.28) << QSize(2339, 1654);
    // A page of 14400 points is 200 inches, or 40,000 pixels at 200 dpi; the size is held to 4700.
    QTest::newRow("absurd page is bounded") << QSizeF(14400, 14400) << QSize(4700, 4700);
    // A page of no size gives an invalid QSize, not zero pixels.
    QTest::newRow("empty page") << QSizeF(0, 0) << QSize();
}

void TestIntake::pdfRenderSize()
{
    QFETCH(QSizeF, points);
    QFETCH(QSize, pixels);
    QCOMPARE(PdfPages::renderSize(points), pixels);
}

void TestIntake::jpegCarriedAsItIs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("components");

    // Odd sizes such as 31×17 make sure the size is read from the frame header, not rounded to
    // whole blocks.
    const QByteArray colour = encodePageJpeg(colouredPage(0, QSize(31, 17)));
    QTest::newRow("colour") << colour << QSize(31, 17) << 3;
    QTest::newRow("grey") << encodePageJpeg(colouredPage(0, QSize(8, 9)).convertToFormat(QImage::Format_Grayscale8))
                          << QSize(8, 9) << 1;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        colouredPage(0, QSize(4, 4)).save(&buffer, "PNG");
    }
    // Zero components means the bytes cannot go into a PDF as they are. The size is then not
    // checked.
    QTest::newRow("PNG is drawn again") << png << QSize() << 0;
    // Twenty bytes end before the frame header, so no size can be read.
    QTest::newRow("cut before its frame header") << colour.left(20) << QSize() << 0;
    QTest::newRow("empty") << QByteArray() << QSize() << 0;
    // 12-bit samples cannot go into a PDF as they are.
    QByteArray twelveBit = colour;
    // FF C0 is the baseline frame header; after the marker (2 bytes) and the length (2), its first
    // byte is the sample precision.
    twelveBit[twelveBit.indexOf(QByteArray("\xFF\xC0", 2)) + 4] = char(12);
    QTest::newRow("12-bit samples") << twelveBit << QSize() << 0;
}

void TestIntake::jpegCarriedAsItIs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);
    QFETCH(int, components);
    const JpegPdfWriter::JpegInfo info = JpegPdfWriter::inspect(bytes);
    QCOMPARE(info.components, components);
    if (components > 0)
        QCOMPARE(info.size, size);
}

// ---- Storing a page and its counter together -------------------------------------------------------

void TestIntake::pageAndCounterTogether_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("reason");
    // Each row makes a different step fail: the counter update, the document row, or the page
    // insert.
    QTest::newRow("counter update refused") << "counter" << "счётчик заблокирован";
    QTest::newRow("document deleted by another workstation") << "deleted" << "удалена на другом рабочем месте";
    QTest::newRow("insert refused") << "insert" << "нет места";
}

void TestIntake::pageAndCounterTogether()
{
    QFETCH(QString, failure);
    QFETCH(QString, reason);
    Intake t;
    const int doc = t.addDocument(1);
    t.addPage(doc, 1, encodePageJpeg(colouredPage(0)));
    QVERIFY(t.start());
    if (failure == QLatin1String("counter"))
        t.f.sql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Kelvra_Prikaz_Main "
                               "BEGIN SELECT RAISE(ABORT, 'счётчик заблокирован'); END"));
    if (failure == QLatin1String("insert"))
        t.f.sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Kelvra_Prikaz_Scans "
                               "BEGIN SELECT RAISE(ABORT, 'нет места'); END"));
    if (failure == QLatin1String("deleted"))
        t.f.sql(QStringLiteral("DELETE FROM Kelvra_Prikaz_Main WHERE id = %1").arg(doc));

    const int rowsBefore = t.pageRows();
    // One file the way the single add takes it, and two at once.
    for (int files : {1, 2}) {
        // Cleared each round, so the count of one error holds for that round alone.
        t.f.dialogs.clear();
        QStringList paths;
        for (int i = 0; i < files; ++i)
            paths << t.writeJpeg(QStringLiteral("scan%1.jpg").arg(i + 1), i);
        t.f.dialogs.pathLists << paths;
        QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);

        const QStringList errors = t.f.dialogs.texts(Kind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().startsWith(QStringLiteral("Ошибка при добавлении страницы!")), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains(reason), qPrintable(errors.first()));
        // The message means nothing was stored.
        QCOMPARE(t.pageRows(), rowsBefore);
        // A deleted document has no counter left to check.
        if (failure != QLatin1String("deleted"))
            QCOMPARE(t.counter(doc), 1);
    }
}

// ---- Several files ---------------------------------------------------------------------------------

void TestIntake::severalFilesInNaturalOrder()
{
    Intake t;
    const int doc = t.addDocument(1);
    // The document already has page 1, so the three new files become pages 2 to 4.
    t.addPage(doc, 1, encodePageJpeg(colouredPage(5)));
    QVERIFY(t.start());
    const QString p10 = t.writeJpeg(QStringLiteral("scan10.jpg"), 2);
    const QString p2 = t.writeJpeg(QStringLiteral("scan2.jpg"), 1);
    const QString p1 = t.writeJpeg(QStringLiteral("scan1.jpg"), 0);
    // The files are picked in reverse order, and the stored order must still be scan1, scan2,
    // scan10.
    t.f.dialogs.pathLists << QStringList{p10, p2, p1};

    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);

    // No message came up, only the file dialog, and its filter also offers PDF.
    QCOMPARE(t.f.dialogs.calls.size(), 1);   // the file dialog only
    QCOMPARE(t.f.dialogs.calls.first().kind, Kind::OpenPicture);
    QVERIFY(t.f.dialogs.calls.first().text.contains(QStringLiteral("*.pdf")));
    const auto stored = t.pages(doc);
    QCOMPARE(t.numbers(doc), (QList<int>{1, 2, 3, 4}));
    // Byte for byte, in natural name order.
    QCOMPARE(stored.at(1).second, readFile(p1));
    QCOMPARE(stored.at(2).second, readFile(p2));
    QCOMPARE(stored.at(3).second, readFile(p10));
    QCOMPARE(t.counter(doc), 4);
    QCOMPARE(t.list().field(QStringLiteral("Page_Number")).toInt(), 4);
    // The first new page is on view, and the line under the picture says how many went in.
    QCOMPARE(t.label(), QStringLiteral("2"));
    QCOMPARE(named<QLabel>(t.w(), "lblPageStatus")->text(), QStringLiteral("Добавлено страниц: 3"));
}

void TestIntake::severalFilesCancelled()
{
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    QStringList paths;
    // Six files, of which only two are stored before the click on Cancel.
    for (int i = 0; i < 6; ++i)
        paths << t.writeJpeg(QStringLiteral("p%1.jpg").arg(i + 1), i);
    t.f.dialogs.pathLists << paths;
    // Cancel is clicked once the progress window shows two pages.
    cancelProgressAt(2);

    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);

    // Stopped between pages: the two added stay, counted; no message.
    QCOMPARE(t.numbers(doc), (QList<int>{1, 2}));
    QCOMPARE(t.colours(doc), (QList<int>{0, 1}));
    QCOMPARE(t.counter(doc), 2);
    QCOMPARE(t.f.dialogs.texts(Kind::Error), QStringList());
    // The progress window is closed and nothing else is left modal.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestIntake::failingFileStopsTheRun_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("reason");
    QTest::newRow("file gone after it was chosen") << "gone" << "не открывается";
    QTest::newRow("insert of the second page refused") << "insert" << "второй не будет";
}

void TestIntake::failingFileStopsTheRun()
{
    QFETCH(QString, failure);
    QFETCH(QString, reason);
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    const QString first = t.writeJpeg(QStringLiteral("лист1.jpg"), 0);
    QString second = t.writeJpeg(QStringLiteral("лист2.jpg"), 1);
    const QString third = t.writeJpeg(QStringLiteral("лист3.jpg"), 2);
    const QString fourth = t.writeJpeg(QStringLiteral("лист4.jpg"), 3);
    // Gone after every file was checked, while the first page is being stored.
    if (failure == QLatin1String("gone"))
        whenProgressAt(1, [second] { QFile::remove(second); });
    else
        t.f.sql(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Kelvra_Prikaz_Scans WHEN new.DocPageNo = 2 "
                               "BEGIN SELECT RAISE(ABORT, 'второй не будет'); END"));
    // Picked in reverse. The natural order is лист1 to лист4, so лист2 is the second page to be
    // stored, and лист3 and лист4 are never reached.
    t.f.dialogs.pathLists << QStringList{fourth, third, second, first};

    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);

    const QStringList errors = t.f.dialogs.texts(Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("«лист2.jpg»")), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(reason), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(QStringLiteral("Добавлено страниц: 1.")), qPrintable(errors.first()));
    // Only лист1 is stored, and the counter agrees with it.
    QCOMPARE(t.colours(doc), QList<int>{0});
    QCOMPARE(t.counter(doc), 1);
    // The list and the page area show what was stored.
    QCOMPARE(t.list().field(QStringLiteral("Page_Number")).toInt(), 1);
    QCOMPARE(t.label(), QStringLiteral("1"));
}

// ---- Only pictures the program can show --------------------------------------------------------------

void TestIntake::refusedPictureFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // When this is true the file passes the check made before anything is stored, so the good file
    // goes in first.
    QTest::addColumn<bool>("foundWhenReached");   // only decoding finds it: the run stops there

    const QByteArray jpeg = encodePageJpeg(colouredPage(1));
    QTest::newRow("text file") << "notes.txt" << QStringLiteral("Приказ № 5\n").toUtf8() << "не изображение" << false;
    QTest::newRow("text named .jpg") << "scan.jpg" << QByteArray("Hello, world\n") << "не изображение" << false;
    QTest::newRow("empty file") << "empty.jpg" << QByteArray() << "файл пуст" << false;
    QTest::newRow("JPEG marker and garbage") << "marker.jpg" << QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(2000, 'x')
                                             << "повреждён" << false;
    QTest::newRow("truncated JPEG") << "cut.jpg" << jpeg.left(jpeg.size() * 2 / 3) << "обрезан" << false;
    // 64 KB of seeded bytes, beginning with a byte that no picture signature starts with.
    QTest::newRow("random bytes") << "random.jpg" << randomBytes(64 * 1024, 7) << "не изображение" << false;
    QTest::newRow("BMP too large to show") << "huge.bmp" << oversizedBmp() << "не помещается" << false;
    // Every bad file's name sorts after a.jpg, so in a run with both, a.jpg is the first page
    // stored.
    QTest::newRow("JPEG damaged inside") << "damaged.jpg" << damagedInsideJpeg() << "повреждён" << true;
}

void TestIntake::refusedPictureFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(bool, foundWhenReached);
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    const QString good = t.writeJpeg(QStringLiteral("a.jpg"), 0);
    const QString bad = t.writeFile(name, bytes);

    // With another file: refused before anything is stored, or when the run reaches it.
    t.f.dialogs.pathLists << QStringList{bad, good};
    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);
    const QString quoted = QStringLiteral("«%1»").arg(name);
    if (foundWhenReached) {
        const QStringList errors = t.f.dialogs.texts(Kind::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(quoted) && errors.first().contains(reason), qPrintable(errors.first()));
        QVERIFY2(errors.first().contains(QStringLiteral("Добавлено страниц: 1.")), qPrintable(errors.first()));
        QCOMPARE(t.colours(doc), QList<int>{0});
        QCOMPARE(t.counter(doc), 1);
    } else {
        const QStringList warnings = t.f.dialogs.texts(Kind::Warning);
        QCOMPARE(warnings.size(), 1);
        // Refused during the check: the warning says no pages were added, and nothing is stored.
        QVERIFY2(warnings.first().startsWith(QStringLiteral("Страницы не добавлены.")), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains(quoted) && warnings.first().contains(reason), qPrintable(warnings.first()));
        QCOMPARE(t.pageRows(), 0);
        QCOMPARE(t.counter(doc), 0);
    }

    // Alone, as the single add takes it: nothing stored, the counter as it was.
    const int rows = t.pageRows();
    const int counter = t.counter(doc);
    t.f.dialogs.clear();
    t.f.dialogs.pathLists << QStringList{bad};
    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);
    const QStringList errors = t.f.dialogs.texts(Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("Ошибка при добавлении страницы!")), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(quoted) && errors.first().contains(reason), qPrintable(errors.first()));
    QCOMPARE(t.pageRows(), rows);
    QCOMPARE(t.counter(doc), counter);
}

void TestIntake::picturesByContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    const QImage page = colouredPage(3);
    // The content decides, not the suffix: a PNG named .jpg and a JPEG named .png are both taken.
    QTest::newRow("PNG named .jpg") << "scan.jpg" << pictureBytes(page, "PNG");
    QTest::newRow("PNG") << "scan.png" << pictureBytes(page, "PNG");
    QTest::newRow("TIFF") << "scan.tif" << pictureBytes(page, "TIFF");
    QTest::newRow("BMP") << "scan.bmp" << pictureBytes(page, "BMP");
    QTest::newRow("JPEG named .png") << "scan.png" << encodePageJpeg(page);
}

void TestIntake::picturesByContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    const QString path = t.writeFile(name, bytes);

    // Alone and beside another file: stored as picked, byte for byte, and shown.
    t.f.dialogs.pathLists << QStringList{path};
    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);
    // "scan" sorts before "z", so the picked file is page 2 and z.jpg is page 3.
    t.f.dialogs.pathLists << QStringList{path, t.writeJpeg(QStringLiteral("z.jpg"), 0)};
    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);

    QCOMPARE(t.f.dialogs.texts(Kind::Error) + t.f.dialogs.texts(Kind::Warning), QStringList());
    const auto stored = t.pages(doc);
    QCOMPARE(stored.size(), 3);
    // Pages 1 and 2 are the picked file's bytes unchanged, from the run with one file and the run
    // with two.
    QCOMPARE(stored.at(0).second, bytes);
    QCOMPARE(stored.at(1).second, bytes);
    QCOMPARE(t.counter(doc), 3);
    // After the second run the first new page is on view. That is the picked file, so the picture
    // shows colour 3.
    QVERIFY(named<DbImage>(t.w(), "imgSmall")->waitForPicture());
    QCOMPARE(colourIndex(named<DbImage>(t.w(), "imgSmall")->image()), 3);
}

void TestIntake::bigFileRefusedUnread_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("reason");
    QTest::newRow("random bytes") << randomBytes(4096, 11) << "не изображение";
    // A JPEG's first bytes pass the content check, so only the size can refuse this file.
    QTest::newRow("a JPEG's first bytes") << QByteArray("\xFF\xD8\xFF\xE0", 4) + randomBytes(4092, 12) << "слишком большой";
}

void TestIntake::bigFileRefusedUnread()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, reason);
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    // 300 MB that take no room on the disk: the head, then a hole.
    const QString big = t.writeFile(QStringLiteral("big.jpg"), head);
    // Growing the file leaves a hole after the head, so it takes 300 MB without using the disk.
    QVERIFY(QFile::resize(big, 300LL * 1024 * 1024));
    const QString good = t.writeJpeg(QStringLiteral("a.jpg"), 0);

    const qint64 before = bytesRead();
    QVERIFY(before >= 0);
    // Once alone, giving an error, and once with a.jpg, giving a warning: two messages in all.
    t.f.dialogs.pathLists << QStringList{big};
    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);
    t.f.dialogs.pathLists << QStringList{big, good};
    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);
    const qint64 read = bytesRead() - before;

    // Refused by what its first bytes and its size say, without being read.
    const QStringList texts = t.f.dialogs.texts(Kind::Error) + t.f.dialogs.texts(Kind::Warning);
    QCOMPARE(texts.size(), 2);
    for (const QString &text : texts)
        QVERIFY2(text.contains(QStringLiteral("«big.jpg»")) && text.contains(reason), qPrintable(text));
    // Far less than the 300 MB: the refusal must rest on the head and the file's size alone.
    QVERIFY2(read < 32 * 1024 * 1024, qPrintable(QString::number(read)));
    QCOMPARE(t.pageRows(), 0);
    QCOMPARE(t.counter(doc), 0);
}

// ---- PDF in ----------------------------------------------------------------------------------------

void TestIntake::pdfPagesBecomePages()
{
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    const QString pdf = t.writeFile(QStringLiteral("приказ.pdf"), pdfBytes(3));
    const QString jpeg = t.writeJpeg(QStringLiteral("приложение.jpg"), 4);
    t.f.dialogs.pathLists << QStringList{pdf, jpeg};

    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);

    QCOMPARE(t.f.dialogs.texts(Kind::Error), QStringList());
    QCOMPARE(t.numbers(doc), (QList<int>{1, 2, 3, 4}));
    // "приложение" sorts before "приказ"? No: "прил" > "прик", so the PDF comes first.
    QCOMPARE(t.colours(doc), (QList<int>{0, 1, 2, 4}));
    const auto stored = t.pages(doc);
    for (int i = 0; i < 3; ++i) {
        // Pages drawn from a PDF are stored as JPEG, beginning FF D8.
        QVERIFY(stored.at(i).second.startsWith("\xFF\xD8"));
        const QSize size = decode(stored.at(i).second).size();   // A4 at 200 dpi
        // Drawing may round either way, so one pixel is allowed.
        QVERIFY2(qAbs(size.width() - 1654) <= 1 && qAbs(size.height() - 2339) <= 1, qPrintable(QString::number(size.width())));
    }
    // The JPEG file goes in byte for byte after the PDF's pages.
    QCOMPARE(stored.at(3).second, readFile(jpeg));
    QCOMPARE(t.counter(doc), 4);
}

void TestIntake::refusedPdf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    QTest::newRow("damaged") << QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog broken") << "повреждён";
    QTest::newRow("not a PDF at all") << QByteArray("Hello, world") << "повреждён";
    QTest::newRow("encrypted") << encryptedPdf() << "защищён";
    // One page more than a single run takes, refused before anything is drawn.
    QTest::newRow("more pages than one run takes") << pdfBytes(MaxPagesPerRun + 1) << "не более 500";
    // The library would give the one page declared and lose the rest without a word.
    QTest::newRow("a /Count that hides pages") << craftedPdf(600, 1) << "в нём 600 стр., а заявлено 1";
    // Two nodes of three leaves each, while the root says 2.
    QTest::newRow("a nested /Count that hides pages") << craftedPdf(6, 2, 3) << "в нём 6 стр., а заявлено 2";
}

void TestIntake::pageTreeCount_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The page tree's own leaves are counted, not the root's /Count.
    QTest::addColumn<int>("pages");   // -1: not walked here
    QTest::newRow("flat") << craftedPdf(3, 3) << 3;
    QTest::newRow("a /Count that overstates") << craftedPdf(2, 100000) << 2;
    QTest::newRow("a /Count that understates") << craftedPdf(600, 1) << 600;
    QTest::newRow("nested") << craftedPdf(7, 7, 3) << 7;
    QTest::newRow("written by Qt") << pdfBytes(4) << 4;
    QByteArray loop = craftedPdf(2, 2);
    // The root's first kid becomes the root itself, so walking the tree would never end.
    loop.replace("/Kids [3 0 R", "/Kids [2 0 R");
    QTest::newRow("a loop") << loop << -1;
    QByteArray missing = craftedPdf(2, 2);
    // The kid points to object 9, which the file does not have.
    missing.replace("/Kids [3 0 R", "/Kids [9 0 R");
    QTest::newRow("a missing page") << missing << -1;
    QTest::newRow("no PDF") << QByteArray("Hello, world") << -1;
}

void TestIntake::pageTreeCount()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, pages);
    // Without a count, the tree could not be walked and -1 is compared.
    QCOMPARE(pdfPageTreeCount(bytes).value_or(-1), pages);
}

void TestIntake::pdfCountThatOverstates()
{
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    // Two pages declared as a hundred thousand: the two are taken, not "100000 страниц".
    t.f.dialogs.pathLists << QStringList{t.writeFile(QStringLiteral("два.pdf"), craftedPdf(2, 100000))};
    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);
    QCOMPARE(t.f.dialogs.texts(Kind::Warning), QStringList());
    QCOMPARE(t.f.dialogs.texts(Kind::Error), QStringList());
    QCOMPARE(t.numbers(doc), (QList<int>{1, 2}));
    QCOMPARE(t.counter(doc), 2);
}

void TestIntake::refusedPdf()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    const QString good = t.writeJpeg(QStringLiteral("a.jpg"), 0);
    const QString pdf = t.writeFile(QStringLiteral("b.pdf"), bytes);
    // The JPEG is valid and sorts first. It must still not be stored, because the PDF is checked
    // before anything goes in.
    t.f.dialogs.pathLists << QStringList{good, pdf};

    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);

    // Checked before anything is stored: nothing half-done.
    const QStringList warnings = t.f.dialogs.texts(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("«b.pdf»")), qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(reason), qPrintable(warnings.first()));
    // Only the row whose message is photographed; ordinary runs skip it because shootMessage needs
    // its variable.
    if (QByteArray(QTest::currentDataTag()) == "a /Count that hides pages")
        shootMessage(warnings.first(), DialogService::Buttons::Ok, QStringLiteral("pdf-in-count-refused.png"));
    QCOMPARE(t.pageRows(), 0);
    QCOMPARE(t.counter(doc), 0);
}

void TestIntake::slowPdfPage_data()
{
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("message");
    QTest::newRow("the page's time limit") << "limit" << "не отрисовалась за 1 с";
    QTest::newRow("Отмена in the progress window") << "cancel" << "отрисовка страницы 1 остановлена";
    QTest::newRow("no helper to draw it") << "no helper" << "не запускается";
}

void TestIntake::slowPdfPage()
{
    QFETCH(QString, stop);
    QFETCH(QString, message);
    // Only the time-limit row gets a one-second limit. The others get two minutes, so they stop by
    // Cancel or a missing helper, never by the clock.
    qputenv("KELVRA_PDF_PAGE_LIMIT_MS", stop == QLatin1String("limit") ? "1000" : "120000");
    if (stop == QLatin1String("no helper"))
        qputenv("KELVRA_PDF_HELPER", "/nonexistent/kelvra");
    // The environment is restored when the test leaves, even through a failed QVERIFY, so later
    // tests see the usual helper and no limit.
    const auto restore = qScopeGuard([] {
        qunsetenv("KELVRA_PDF_PAGE_LIMIT_MS");
        qputenv("KELVRA_PDF_HELPER", KELVRA_EXE_PATH);
    });
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    const QString pdf = t.writeFile(QStringLiteral("тяжёлый.pdf"), endlessPdf());
    // The PDF stays small; it is slow to draw, not large.
    QVERIFY(QFile(pdf).size() < 4096);
    t.f.dialogs.pathLists << QStringList{pdf};
    if (stop == QLatin1String("cancel"))
        cancelProgressAt(0);

    // The window's event loop keeps turning while the page is drawn, and the
    // progress window with «Отмена» shows.
    int ticks = 0;
    bool progressShown = false;
    QTimer ticker;
    ticker.setInterval(20);
    // The ticker runs only if the window's event loop turns during the click. Every 20 ms counts
    // one tick, and the first progress window seen is noted.
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        ++ticks;
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        if (progress && !progressShown) {
            progressShown = true;
            const QString shots = qEnvironmentVariable("KELVRA_TEST_SHOTS");
            if (!shots.isEmpty() && stop == QLatin1String("limit"))
                progress->grab().save(shots + QStringLiteral("/pdf-page-progress.png"));
        }
    });
    ticker.start();
    QTest::mouseClick(named<QPushButton>(t.w(), "btnAddScan"), Qt::LeftButton);
    ticker.stop();

    // Cancel ends with a warning, and a time limit or a missing helper ends with an error.
    const QStringList texts = t.f.dialogs.texts(stop == QLatin1String("cancel") ? Kind::Warning : Kind::Error);
    QCOMPARE(texts.size(), 1);
    QVERIFY2(texts.first().contains(QStringLiteral("«тяжёлый.pdf»")) && texts.first().contains(message), qPrintable(texts.first()));
    QCOMPARE(t.pageRows(), 0);
    QCOMPARE(t.counter(doc), 0);
    QVERIFY(!QApplication::activeModalWidget());
    // Stopped, not left drawing in the background.
    QCOMPARE(childProcesses("Kelvra"), QList<qint64>());
    if (stop != QLatin1String("no helper"))
        QVERIFY2(ticks >= 5, qPrintable(QString::number(ticks)));
    // (Отмена was clicked in it, so it showed there too.)
    if (stop == QLatin1String("limit"))
        QVERIFY(progressShown);
}

// ---- Drag and drop -----------------------------------------------------------------------------------

void TestIntake::dropOnPicture()
{
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    const QString pdf = t.writeFile(QStringLiteral("scan2.pdf"), pdfBytes(2));
    const QString jpeg = t.writeJpeg(QStringLiteral("scan10.JPG"), 3);
    // scan2.pdf sorts before scan10.JPG, so the PDF's two pages come before the JPEG in the stored
    // order.
    QMimeData *data = Intake::urls({jpeg, pdf});

    t.drop(named<DbImage>(t.w(), "imgSmall"), data, named<DbImage>(t.w(), "imgSmall")->rect().center());
    // The drop is handled by the time drop() returns, so the data can be deleted here.
    delete data;

    QCOMPARE(t.f.dialogs.calls.size(), 0);
    // The PDF's pages give colours 0 and 1, then the JPEG gives 3. No dialog came up.
    QCOMPARE(t.colours(doc), (QList<int>{0, 1, 3}));
    QCOMPARE(t.counter(doc), 3);
    QCOMPARE(t.label(), QStringLiteral("1"));
}

void TestIntake::dropOnListRow()
{
    Intake t;
    const int older = t.addDocument(0, QStringLiteral("1"));
    const int newest = t.addDocument(0, QStringLiteral("2"));
    QVERIFY(t.start());
    // The newest document is current when the window opens, so the drop must move the selection to
    // the older one.
    QCOMPARE(t.currentDocument(), newest);
    const QString jpeg = t.writeJpeg(QStringLiteral("a.jpeg"), 2);
    QMimeData *data = Intake::urls({jpeg});

    t.drop(t.grid()->viewport(), data, t.rowPoint(older));
    delete data;

    // The pages go to the document under the drop, which is now the current one.
    QCOMPARE(t.colours(older), QList<int>{2});
    QCOMPARE(t.pageRows(), 1);
    QCOMPARE(t.currentDocument(), older);
    QCOMPARE(t.list().field(QStringLiteral("Page_Number")).toInt(), 1);
    // The picture now shows the older document's new page, byte for byte.
    QCOMPARE(named<DbImage>(t.w(), "imgSmall")->bytes(), readFile(jpeg));
}

void TestIntake::dropRefused_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    QTest::newRow("a folder") << "folder" << "это папка";
    QTest::newRow("a text file among pictures") << "text" << "только файлы JPEG и PDF";
    QTest::newRow("text, not files") << "plain" << "только файлы JPEG и PDF";
    QTest::newRow("below the last row of the list") << "empty area" << "на строку документа";
}

void TestIntake::dropRefused()
{
    QFETCH(QString, what);
    QFETCH(QString, message);
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    const QString jpeg = t.writeJpeg(QStringLiteral("a.jpg"), 0);
    QMimeData *data = nullptr;
    QWidget *target = named<DbImage>(t.w(), "imgSmall");
    QPoint at = target->rect().center();
    if (what == QLatin1String("folder")) {
        QVERIFY(QDir(t.files.path()).mkdir(QStringLiteral("scans")));
        // A folder among the files makes the whole drop refused, including the JPEG.
        data = Intake::urls({jpeg, t.files.filePath(QStringLiteral("scans"))});
    } else if (what == QLatin1String("text")) {
        data = Intake::urls({jpeg, t.writeFile(QStringLiteral("notes.txt"), "text")});
    } else if (what == QLatin1String("plain")) {
        // Plain text with no URLs is not a list of files.
        data = new QMimeData;
        data->setText(QStringLiteral("scan.jpg"));
    } else {
        data = Intake::urls({jpeg});
        target = t.grid()->viewport();
        // Five pixels above the viewport's bottom, well below the single document's row.
        at = QPoint(10, target->height() - 5);
    }

    // The drop events themselves are accepted; the refusal comes as a warning, and nothing is
    // stored.
    t.drop(target, data, at);
    delete data;

    const QStringList warnings = t.f.dialogs.texts(Kind::Warning);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(message), qPrintable(warnings.first()));
    QCOMPARE(t.pageRows(), 0);
    QCOMPARE(t.counter(doc), 0);
}

// ---- The scanner -------------------------------------------------------------------------------------

namespace {

// Answers the scan dialog: device, resolution, colour, feeder, extra options.
std::shared_ptr<bool> answerScanDialog(const QString &device, int dpi, bool colour, bool feeder,
                                       const QList<QPair<QByteArray, QByteArray>> &options = {},
                                       QString *shownDevice = nullptr, bool ok = true)
{
    // Captured by value, because the answer runs later, when the dialog is modal. Any other modal
    // window is closed unanswered.
    return KelvraFixture::answerModal([=](QWidget *modal) {
        auto *ask = qobject_cast<ScanDialog *>(modal);
        if (!ask) {
            modal->close();
            return;
        }
        // Read before anything is changed, so it is the device the dialog offered first.
        if (shownDevice)
            *shownDevice = ask->cbScanDevice->currentData().toString();
        if (!ok) {
            QTest::mouseClick(named<QPushButton>(ask, "btnCancel"), Qt::LeftButton);
            return;
        }
        // A device the list lacks gives index -1, which leaves no device selected.
        ask->cbScanDevice->setCurrentIndex(ask->cbScanDevice->findData(device));
        ask->cbScanResolution->setCurrentIndex(ask->cbScanResolution->findData(dpi));
        // Index 0 is colour and index 1 is grey.
        ask->cbScanMode->setCurrentIndex(colour ? 0 : 1);
        (feeder ? ask->rbScanFeeder : ask->rbScanOnePage)->setChecked(true);
        // The test device keeps its options from one opening to the next.
        ask->extraOptions = QList<QPair<QByteArray, QByteArray>>{{"read-return-value", "Default"}, {"read-delay", "no"}} + options;
        QTest::mouseClick(named<QPushButton>(ask, "btnOk"), Qt::LeftButton);
    });
}

} // namespace

void TestIntake::scan_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<bool>("colour");
    QTest::addColumn<bool>("feeder");
    QTest::addColumn<int>("pages");
    // The test device scans 80 by 100 mm; its feeder holds ten sheets.
    QTest::newRow("one grey page at 150 dpi") << 150 << false << false << 1;
    QTest::newRow("one colour page at 300 dpi") << 300 << true << false << 1;
    QTest::newRow("the whole feeder at 200 dpi") << 200 << false << true << 10;
}

void TestIntake::scan()
{
    QFETCH(int, dpi);
    QFETCH(bool, colour);
    QFETCH(bool, feeder);
    QFETCH(int, pages);
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    // The dialog offers 200 dpi, colour and one page until told otherwise.
    answerScanDialog(QStringLiteral("test:0"), dpi, colour, feeder,
                     {{"test-picture", colour ? "Color pattern" : "Solid white"}});

    QTest::mouseClick(named<QPushButton>(t.w(), "btnScan"), Qt::LeftButton);

    QCOMPARE(t.f.dialogs.calls.size(), 0);
    QCOMPARE(t.pageRows(), pages);
    QCOMPARE(t.counter(doc), pages);
    const auto stored = t.pages(doc);
    QCOMPARE(stored.first().first, 1);
    QCOMPARE(stored.last().first, pages);
    const QImage first = decode(stored.first().second);
    QVERIFY(stored.first().second.startsWith("\xFF\xD8"));
    // The scanner may round either way, so the size may be off by up to 1.5 pixels.
    QVERIFY(qAbs(first.width() - 80 / 25.4 * dpi) <= 1.5 && qAbs(first.height() - 100 / 25.4 * dpi) <= 1.5);
    // The grey mode must give a grey picture, and colour must not.
    QCOMPARE(first.isGrayscale(), !colour);
    QCOMPARE(t.label(), QStringLiteral("1"));
}

void TestIntake::scanRemembersDevice()
{
    Intake t;
    t.addDocument(0);
    QVERIFY(t.start());
    QString shown;
    // The second device, so a default choice would not pass the check below.
    answerScanDialog(QStringLiteral("test:1"), 150, false, false);
    QTest::mouseClick(named<QPushButton>(t.w(), "btnScan"), Qt::LeftButton);
    QCOMPARE(t.pageRows(), 1);

    // Cancel is clicked after the offered device has been read.
    answerScanDialog(QString(), 200, false, false, {}, &shown, false);
    QTest::mouseClick(named<QPushButton>(t.w(), "btnScan"), Qt::LeftButton);
    QCOMPARE(shown, QStringLiteral("test:1"));
    QCOMPARE(t.pageRows(), 1);   // cancelled: nothing scanned
    QCOMPARE(t.f.dialogs.calls.size(), 0);
}

void TestIntake::scannerFails_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("feeder");
    QTest::addColumn<QString>("reason");
    QTest::newRow("scanner gone mid-scan") << QByteArray("SANE_STATUS_IO_ERROR") << false << "не отвечает";
    QTest::newRow("paper jam in the feeder") << QByteArray("SANE_STATUS_JAMMED") << true << "замялась";
    QTest::newRow("cover open") << QByteArray("SANE_STATUS_COVER_OPEN") << false << "крышка";
}

void TestIntake::scannerFails()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, feeder);
    QFETCH(QString, reason);
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    // The test device reports the row's status, which must reach the clerk as the row's reason.
    answerScanDialog(QStringLiteral("test:0"), 150, false, feeder, {{"read-return-value", status}});

    QTest::mouseClick(named<QPushButton>(t.w(), "btnScan"), Qt::LeftButton);

    const QStringList errors = t.f.dialogs.texts(Kind::Error);
    QCOMPARE(errors.size(), 1);
    // The message names the scanner, with or without a page.
    QVERIFY2(errors.first().contains(QStringLiteral("«сканер, страница") ) || errors.first().contains(QStringLiteral("«сканер»")),
             qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(reason), qPrintable(errors.first()));
    QCOMPARE(t.pageRows(), 0);
    QCOMPARE(t.counter(doc), 0);
}

void TestIntake::scanCancelled()
{
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    // Slow sheets, so that Отмена lands while the third is being read.
    answerScanDialog(QStringLiteral("test:0"), 150, false, true,
                     {{"read-limit", "yes"}, {"read-limit-size", "4096"}, {"read-delay", "yes"}, {"read-delay-duration", "2000"}});
    // Cancel is clicked once two pages are counted, while the third sheet is being read.
    cancelProgressAt(2);

    QTest::mouseClick(named<QPushButton>(t.w(), "btnScan"), Qt::LeftButton);

    QVERIFY2(t.f.dialogs.texts(Kind::Error).isEmpty(), qPrintable(t.f.dialogs.texts(Kind::Error).join(QLatin1Char(10))));
    QCOMPARE(t.numbers(doc), (QList<int>{1, 2}));
    QCOMPARE(t.counter(doc), 2);
    QVERIFY(!QApplication::activeModalWidget());
}

namespace {

// The scanner helpers this test program started and has not yet reaped.
QList<qint64> helperProcesses()
{
    return childProcesses("kelvra-scan");
}

// A fault for the helpers started while it lives (see the helper's KELVRA_SCAN_FAULT).
class HelperFault {
public:
    // The variable is read by helpers when they start; an empty fault leaves the environment as it
    // is.
    explicit HelperFault(const QByteArray &fault)
    {
        if (!fault.isEmpty())
            qputenv("KELVRA_SCAN_FAULT", fault);
    }
    // Cleared on leaving, so later helpers start healthy.
    ~HelperFault() { qunsetenv("KELVRA_SCAN_FAULT"); }
};

// Kills the helper (as the system would kill a crashing one) once the run has stored the given pages.
void killHelperAt(int pages)
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, pages] {
        auto *progress = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
        // Waits for a helper to exist as well as for the count, so the kill hits a live process.
        if (progress && progress->value() >= pages && !helperProcesses().isEmpty()) {
            timer->stop();
            timer->deleteLater();
            for (qint64 pid : helperProcesses())
                ::kill(pid_t(pid), SIGKILL);
        }
    });
    timer->start();
    QTimer::singleShot(30000, timer, [timer] { timer->deleteLater(); });
}

// Options of the test device that make every sheet take a few seconds.
const QList<QPair<QByteArray, QByteArray>> SlowSheets{
    {"read-limit", "yes"}, {"read-limit-size", "4096"}, {"read-delay", "yes"}, {"read-delay-duration", "2000"}};

} // namespace

void TestIntake::scannerHelperFails_data()
{
    QTest::addColumn<QByteArray>("fault");   // "kill": the test kills the helper
    QTest::addColumn<bool>("feeder");
    QTest::addColumn<bool>("asked");          // the scan dialog came up
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("message");
    const QString ended = QStringLiteral("программа сканирования неожиданно завершилась; сканирование остановлено.");
    // Each row's fault names a step and what the helper does there. Only the feeder row stores
    // pages before the helper ends: two sheets.
    QTest::newRow("crashes in the middle of a page") << QByteArray("scan:1 crash") << false << true << 0 << ended;
    QTest::newRow("exits on the third sheet of the feeder") << QByteArray("scan:3 exit") << true << true << 2
                                                            << QStringLiteral("Добавлено страниц: 2.");
    QTest::newRow("killed while the second sheet is read") << QByteArray("kill") << true << true << 1 << ended;
    QTest::newRow("answers nonsense in the middle of a page")
        << QByteArray("scan:1 garbage") << false << true << 0 << QStringLiteral("программа сканирования прислала непонятный ответ");
    // These helpers end before the scan dialog shows, so no answer is queued for them.
    QTest::newRow("dies as it starts") << QByteArray("hello exit") << false << false << 0
                                       << QStringLiteral("Не удалось найти сканеры: программа сканирования неожиданно завершилась");
    QTest::newRow("crashes while looking for devices")
        << QByteArray("devices crash") << false << false << 0 << QStringLiteral("Не удалось найти сканеры: программа сканирования неожиданно");
    QTest::newRow("dies while opening the device")
        << QByteArray("open exit") << false << true << 0 << QStringLiteral("Сканирование не началось: программа сканирования неожиданно");
}

// A helper that dies or talks nonsense ends the run with a clear error; the
// pages already in stay, nothing is half-stored, the helper is not left behind,
// and the next scan works with a fresh helper.
void TestIntake::scannerHelperFails()
{
    QFETCH(QByteArray, fault);
    QFETCH(bool, feeder);
    QFETCH(bool, asked);
    QFETCH(int, stored);
    QFETCH(QString, message);
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    {
        const HelperFault helperFault(fault == "kill" ? QByteArray() : fault);
        if (asked)
            answerScanDialog(QStringLiteral("test:0"), 150, false, feeder, fault == "kill" ? SlowSheets : decltype(SlowSheets){});
        if (fault == "kill")
            killHelperAt(1);

        QTest::mouseClick(named<QPushButton>(t.w(), "btnScan"), Qt::LeftButton);
    }

    const QStringList errors = t.f.dialogs.texts(Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(message), qPrintable(errors.first()));
    QList<int> numbers;
    // Stored pages are numbered 1 to `stored`, with no gaps.
    for (int i = 1; i <= stored; ++i)
        numbers << i;
    QCOMPARE(t.numbers(doc), numbers);
    QCOMPARE(t.counter(doc), stored);
    QCOMPARE(helperProcesses(), QList<qint64>());
    QVERIFY(!QApplication::activeModalWidget());

    // The program goes on: the next scan starts a helper of its own.
    t.f.dialogs.clear();
    answerScanDialog(QStringLiteral("test:0"), 150, false, false);
    QTest::mouseClick(named<QPushButton>(t.w(), "btnScan"), Qt::LeftButton);
    QCOMPARE(t.f.dialogs.calls.size(), 0);
    // One more page than the failed run left, numbered right after its pages.
    QCOMPARE(t.counter(doc), stored + 1);
    QCOMPARE(t.pageRows(), stored + 1);
    QCOMPARE(helperProcesses(), QList<qint64>());
}

void TestIntake::scannerHelperHangs_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("feeder");
    QTest::addColumn<int>("cancelAt");   // pages stored when Отмена is pressed; -1: not pressed
    QTest::addColumn<int>("stored");
    QTest::newRow("in the middle of the second sheet, Отмена") << QByteArray("scan:2 hang") << true << 1 << 1;
    QTest::newRow("in the middle of the first sheet, Отмена") << QByteArray("scan:1 hang") << true << 0 << 0;
    // No Cancel: the page is in, and only closing the helper hangs.
    QTest::newRow("on closing after the page") << QByteArray("close hang") << false << -1 << 1;
    // Before any page: the window waits in a busy window whose Отмена works.
    QTest::newRow("looking for devices, Отмена") << QByteArray("devices hang") << false << 0 << 0;
    QTest::newRow("opening the device, Отмена") << QByteArray("open hang") << false << 0 << 0;
}

// A helper that stops answering does not hold the window: Отмена reaches the
// run (the window's events go on) and the helper is killed after a short
// bound; the run ends as cancelled, with the pages already in.
void TestIntake::scannerHelperHangs()
{
    QFETCH(QByteArray, fault);
    QFETCH(bool, feeder);
    QFETCH(int, cancelAt);
    QFETCH(int, stored);
    Intake t;
    const int doc = t.addDocument(0);
    QVERIFY(t.start());
    {
        const HelperFault helperFault(fault);
        answerScanDialog(QStringLiteral("test:0"), 150, false, feeder);
        if (cancelAt >= 0)
            cancelProgressAt(cancelAt, 1000);   // the helper is hanging by then

        QTest::mouseClick(named<QPushButton>(t.w(), "btnScan"), Qt::LeftButton);
    }

    // A cancelled run shows no message.
    QCOMPARE(t.f.dialogs.calls.size(), 0);
    QCOMPARE(t.pageRows(), stored);
    QCOMPARE(t.counter(doc), stored);
    QCOMPARE(helperProcesses(), QList<qint64>());
    QVERIFY(!QApplication::activeModalWidget());
}

void TestIntake::scannerHelperSilent_data()
{
    QTest::addColumn<QString>("helper");   // empty: kelvra-scan
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<bool>("scanning");    // the failure comes with the page, not with the device list
    QTest::addColumn<QString>("reason");
    const QString silent = QStringLiteral("сканер перестал отвечать; сканирование остановлено.");
    QTest::newRow("silent while looking for devices") << QString() << QByteArray("devices hang") << false << silent;
    QTest::newRow("silent in the middle of a page") << QString() << QByteArray("scan:1 hang") << true << silent;
    QTest::newRow("a program that ends at once") << QStringLiteral("/bin/true") << QByteArray() << false
                                                 << QStringLiteral("программа сканирования неожиданно завершилась; сканирование остановлено.");
    // yes prints lines of "y" without end, which is no answer the scanner understands.
    QTest::newRow("a program that talks nonsense") << QStringLiteral("/usr/bin/yes") << QByteArray() << false
                                                   << QStringLiteral("программа сканирования прислала непонятный ответ; сканирование остановлено.");
    QTest::newRow("no helper there") << QStringLiteral("/nonexistent/kelvra-scan") << QByteArray() << false
                                     << QStringLiteral("программа сканирования «/nonexistent/kelvra-scan» не запускается");
}

// The scanner behind the process boundary on its own, with short bounds: a
// helper that stays silent is given up, whatever else answers is refused.
void TestIntake::scannerHelperSilent()
{
    QFETCH(QString, helper);
    QFETCH(QByteArray, fault);
    QFETCH(bool, scanning);
    QFETCH(QString, reason);
    const HelperFault helperFault(fault);
    ProcessScanner::Bounds bounds;
    // Short limits so that a silent helper is given up in seconds.
    bounds.start = bounds.devices = bounds.page = std::chrono::milliseconds(1500);
    ProcessScanner scanner(helper.isEmpty() ? scannerHelperPath() : helper, bounds);
    // The scanner fails by throwing. Reaching QFAIL means it returned normally instead.
    try {
        if (scanning) {
            // The device list must work first, so that the failure comes with the page.
            QVERIFY(!scanner.devices().isEmpty());
            ScanSettings settings;
            settings.device = QStringLiteral("test:0");
            settings.dpi = 150;
            settings.extraOptions = {{"read-delay", "no"}};
            scanner.open(settings);
            scanner.scanPage();
        } else {
            scanner.devices();
        }
        QFAIL("the scanner did not fail");
    } catch (const IntakeError &e) {
        QCOMPARE(e.origin(), QStringLiteral("сканер"));
        QVERIFY2(e.reason().startsWith(reason), qPrintable(e.reason()));
    }
    // After a failure no helper is held, and none is left unreaped.
    QCOMPARE(scanner.helperId(), 0);
    QCOMPARE(helperProcesses(), QList<qint64>());
}

// ---- Paper out ---------------------------------------------------------------------------------------

void TestIntake::savePdf()
{
    Intake t;
    const int doc = t.addDocument(3);
    // Stored out of order: the PDF follows the page numbers.
    t.addPage(doc, 2, encodePageJpeg(colouredPage(1, QSize(400, 300))));
    t.addPage(doc, 1, encodePageJpeg(colouredPage(0)));
    // A page stored as PNG and one that is no picture still get their sheets.
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        colouredPage(2).save(&buffer, "PNG");
    }
    t.addPage(doc, 3, png);
    QVERIFY(t.start());
    const QString path = t.files.filePath(QStringLiteral("out"));
    // The path has no suffix; the file written gets ".pdf" added, as the checks below show.
    t.f.dialogs.paths << path;

    named<QAction>(t.w(), "dxbrbtnSavePdf")->trigger();

    QCOMPARE(t.f.dialogs.texts(Kind::Error), QStringList());
    QCOMPARE(t.f.dialogs.calls.first().kind, Kind::SaveFile);
    QCOMPARE(t.f.dialogs.calls.first().suggestedName, QStringLiteral("Документ № П-1.pdf"));
    // The clerk is told where the file went, with the folder one click away.
    QCOMPARE(t.f.dialogs.calls.size(), 2);
    QCOMPARE(t.f.dialogs.calls.last().kind, Kind::FileWritten);
    QCOMPARE(t.f.dialogs.calls.last().text, QStringLiteral("Документ сохранён в PDF:"));
    // The message names the file actually written, with its suffix.
    QCOMPARE(t.f.dialogs.calls.last().suggestedName, path + QStringLiteral(".pdf"));
    QPdfDocument pdf;
    QCOMPARE(pdf.load(path + QStringLiteral(".pdf")), QPdfDocument::Error::None);
    QCOMPARE(pdf.pageCount(), 3);
    QList<int> colours;
    for (int i = 0; i < 3; ++i) {
        const QSizeF size = pdf.pagePointSize(i);
        // Every sheet is A4, 595.3 × 841.9 points, whatever the size of the picture on it.
        QVERIFY2(qAbs(size.width() - 595.3) < 1 && qAbs(size.height() - 841.9) < 1, qPrintable(QString::number(size.width())));
        // Each page is drawn small, and its centre colour tells which stored page it came from.
        colours << colourIndex(pdf.render(i, QSize(210, 297)));
    }
    QCOMPARE(colours, (QList<int>{0, 1, 2}));
    // A strict reader finds nothing to complain about either.
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    // Checked only where pdfinfo is installed.
    if (!pdfinfo.isEmpty()) {
        QProcess check;
        check.start(pdfinfo, {path + QStringLiteral(".pdf")});
        QVERIFY(check.waitForFinished(30000));
        QCOMPARE(check.exitCode(), 0);
        QCOMPARE(check.readAllStandardError(), QByteArray());
        const QString info = QString::fromUtf8(check.readAllStandardOutput());
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))), qPrintable(info));
    }
    // The page on view stayed where it was.
    QCOMPARE(t.label(), QStringLiteral("1"));
}

// A page row that holds no picture a PDF can carry: no placeholder in its
// place, and never «сохранён» for a document that lost a page.
void TestIntake::savePdfWithPagesThatCannotGoIn_data()
{
    QTest::addColumn<QString>("row");      // the page's DocScan as SQL
    QTest::addColumn<QString>("reason");   // a piece of why it cannot go in
    const QByteArray jpeg = encodePageJpeg(colouredPage(1));
    // Builds an SQL blob literal from bytes, for rows the page helpers cannot write.
    const auto hex = [](const QByteArray &bytes) { return QStringLiteral("x'%1'").arg(QString::fromLatin1(bytes.toHex())); };
    QTest::newRow("NULL") << "NULL" << "в базе нет её изображения";
    QTest::newRow("empty") << "x''" << "в базе нет её изображения";
    QTest::newRow("half a JPEG") << hex(jpeg.left(jpeg.size() / 2)) << "обрезан";
    // Everything before the first scan: the frame header is there, but no picture data.
    QTest::newRow("a JPEG header only") << hex(jpeg.left(jpeg.indexOf("\xFF\xDA"))) << "обрезан";
    // 17 bytes that declare a picture of 30000×30000.
    QTest::newRow("a tiny JPEG of a huge size")
        << hex(QByteArray("\xFF\xD8\xFF\xC0\x00\x11\x08\x75\x30\x75\x30\x03\x01\x22\x00\xFF\xD9", 17)) << "JPEG";
    // An empty reason: contains("") holds for any text, so only the page label is checked.
    QTest::newRow("not a picture") << hex("not a picture") << "";
    // 1 × 100000 pixels: a picture that decodes, but has a shape no PDF page can take.
    QTest::newRow("a PNG of 1×100000") << hex(pictureBytes(QImage(1, 100000, QImage::Format_Grayscale8), "PNG")) << "1×100000";
}

void TestIntake::savePdfWithPagesThatCannotGoIn()
{
    QFETCH(QString, row);
    QFETCH(QString, reason);
    // A fresh program for each answer. Cancel comes first and must write nothing; Ok then writes
    // the PDF without page 2.
    for (const bool leaveOut : {false, true}) {
        Intake t;
        const int doc = t.addDocument(3);
        t.addPage(doc, 1, encodePageJpeg(colouredPage(0)));
        t.f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (%1, 2, %2)").arg(doc).arg(row));
        t.addPage(doc, 3, encodePageJpeg(colouredPage(2)));
        QVERIFY(t.start());
        const QString path = t.files.filePath(QStringLiteral("out.pdf"));
        t.f.dialogs.paths << path;
        // The answer to the question that names the page which cannot go in.
        t.f.dialogs.answers << (leaveOut ? DialogService::Answer::Ok : DialogService::Answer::Cancel);

        named<QAction>(t.w(), "dxbrbtnSavePdf")->trigger();

        // Asked, naming the page and why.
        const QStringList questions = t.f.dialogs.texts(Kind::Warning);
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions.first().contains(QStringLiteral("страница 2: ")) && questions.first().contains(reason), qPrintable(questions.first()));
        // Only page 2 is named; the pages that can go in are not listed.
        QVERIFY(!questions.first().contains(QStringLiteral("страница 1")) && !questions.first().contains(QStringLiteral("страница 3")));
        if (!leaveOut && QByteArray(QTest::currentDataTag()) == "a PNG of 1×100000")
            shootMessage(questions.first(), DialogService::Buttons::OkCancel, QStringLiteral("pdf-out-page-refused.png"));
        QCOMPARE(t.f.dialogs.texts(Kind::Error), QStringList());
        if (!leaveOut) {
            QVERIFY(!QFile::exists(path));
            QCOMPARE(t.f.dialogs.texts(Kind::FileWritten), QStringList());
            continue;
        }
        // The message says which page is missing.
        QCOMPARE(t.f.dialogs.texts(Kind::FileWritten),
                 QStringList{QStringLiteral("Документ сохранён в PDF без страниц 2, которые нельзя перенести:")});
        QPdfDocument pdf;
        QCOMPARE(pdf.load(path), QPdfDocument::Error::None);
        // Pages 1 and 3 remain, with their colours in order.
        QCOMPARE(pdf.pageCount(), 2);
        QCOMPARE(colourIndex(pdf.render(0, QSize(210, 297))), 0);
        QCOMPARE(colourIndex(pdf.render(1, QSize(210, 297))), 2);
        // Every picture in it has a size a reader can draw.
        QVERIFY(!readFile(path).contains("/Width -1"));
    }
}

void TestIntake::printDocument()
{
    Intake t;
    const int doc = t.addDocument(2);
    t.addPage(doc, 1, encodePageJpeg(colouredPage(3)));
    t.addPage(doc, 2, encodePageJpeg(colouredPage(4)));
    QVERIFY(t.start());
    const QString path = t.files.filePath(QStringLiteral("printed.pdf"));
    // The path is queued for the print dialog, and the printed pages are written there as a PDF.
    t.f.dialogs.paths << path;

    // Printing starts from the action, as the menu would start it.
    named<QAction>(t.w(), "dxbrbtnPrintDoc")->trigger();

    QCOMPARE(t.f.dialogs.calls.first().kind, Kind::Print);
    QPdfDocument printed;
    QCOMPARE(printed.load(path), QPdfDocument::Error::None);
    QCOMPARE(printed.pageCount(), 2);
    QCOMPARE(colourIndex(printed.render(0, QSize(210, 297))), 3);
    QCOMPARE(colourIndex(printed.render(1, QSize(210, 297))), 4);

    // Cancel in the print dialog prints nothing.
    t.f.dialogs.clear();
    QFile::remove(path);
    // No path is queued this time, so the print dialog answers as cancelled.
    named<QAction>(t.w(), "dxbrbtnPrintDoc")->trigger();
    // Only the print dialog came up, with no message after it.
    QCOMPARE(t.f.dialogs.calls.size(), 1);
    QVERIFY(!QFile::exists(path));
}

void TestIntake::outputWithoutPages()
{
    Intake t;
    t.addDocument(0);
    QVERIFY(t.start());
    named<QAction>(t.w(), "dxbrbtnSavePdf")->trigger();
    named<QAction>(t.w(), "dxbrbtnPrintDoc")->trigger();
    // Each action warns once that the document has no pages, and neither asks for a file.
    QCOMPARE(t.f.dialogs.texts(Kind::Warning),
             (QStringList{QStringLiteral("В документе нет страниц."), QStringLiteral("В документе нет страниц.")}));
}

// Creates the application object the widgets need and runs every slot of TestIntake in order.
QTEST_MAIN(TestIntake)
#include "test_intake.moc"

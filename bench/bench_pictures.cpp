// Page pictures against libjpeg-turbo's own command-line decoder on the same files,
// and the time the window's thread spends per page change.
#include "BenchTiming.h"
#include "bench_pictures.h"

#include "data/DataSource.h"
#include "data/Dataset.h"
#include "records/TdmMain.h"
#include "picture/PagePicture.h"
#include "widgets/DbImage.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <algorithm>
#include <ctime>
#include <functional>

namespace {

// An A4 page at the given resolution: lines of "text" and a stamp, as a scan looks;
// in colour, or grey as most office scanners send documents.
QByteArray a4Page(int dpi, int seed, bool grey = false)
{
    const QSize size(qRound(8.27 * dpi), qRound(11.69 * dpi));
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(251, 250, 245));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    const double k = dpi / 100.0;
    for (int line = 0; line < 40; ++line) {
        const int y = int((150 + line * 24) * k);
        for (int x = int(80 * k); x < int((700 - (line * 37 + seed * 13) % 160) * k); x += int(9 * k))
            p.drawRect(x, y, int((4 + (x / 7 + line + seed) % 5) * k), int(10 * k));
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 60, 190), 4 * k));
    p.drawEllipse(QPointF(600 * k, 1050 * k), 60 * k, 60 * k);
    p.end();
    if (grey)
        image = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    return bytes;
}

double djpegMs(const QString &path, const QString &scale)
{
    return bestMs(1, [&] {
        QProcess djpeg;
        djpeg.start(QStringLiteral("djpeg"), {QStringLiteral("-scale"), scale, QStringLiteral("-outfile"),
                                             QStringLiteral("/dev/null"), path});
        djpeg.waitForFinished(-1);
    });
}

void compare(QTextStream &out, const QString &what, const QByteArray &bytes, const QSize &box, const QString &path)
{
    PictureRequest request;
    request.target = box;
    // The DCT reduction the pipeline chooses for this box, read from the page's size.
    PictureRequest probe;
    probe.target = QSize(1, 1);
    const QSize page = decodePagePicture(bytes, probe).fullSize;
    const int numerator = jpegScaleNumerator(page, page.scaled(box, Qt::KeepAspectRatio));
    const QString scale = QStringLiteral("%1/8").arg(numerator);
    // Taken in turns, so that a busy moment of the machine falls on both alike.
    QSize shown;
    double ours = 1e300, theirs = 1e300;
    for (int i = 0; i < 9; ++i) {
        ours = std::min(ours, bestMs(1, [&] { shown = decodePagePicture(bytes, request).image.size(); }));
        theirs = std::min(theirs, djpegMs(path, scale));
    }
    out << QStringLiteral("%1: %2x%3 into %4x%5 (DCT %6): pipeline %7 ms, djpeg -scale %6 %8 ms, ratio %9\n")
               .arg(what).arg(page.width()).arg(page.height()).arg(shown.width()).arg(shown.height()).arg(scale)
               .arg(ours, 0, 'f', 1).arg(theirs, 0, 'f', 1).arg(ours / theirs, 0, 'f', 2);
}

// CPU time of the calling thread: what the window's thread itself spends, whatever
// else the machine is doing meanwhile.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A progressive page whose first scan is repeated: every repetition is another pass.
QByteArray manyScans(int scans)
{
    QImage image(1654, 2339, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "JPG");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    QList<qsizetype> starts;
    for (qsizetype i = 2; i + 1 < bytes.size(); ++i)
        if (uchar(bytes[i]) == 0xFF && uchar(bytes[i + 1]) == 0xDA)
            starts << i;
    const QByteArray first = bytes.mid(starts[0], starts[1] - starts[0]);
    return bytes.left(starts[1]) + first.repeated(scans) + bytes.mid(starts[1]);
}

// Bad pages and the largest real ones: how long each takes and the process's peak memory after it.
void badPages(QTextStream &out, const QByteArray &a4at600)
{
    QByteArray claimsHuge = a4at600.left(4096);
    for (int i = 2; i + 9 < claimsHuge.size(); ++i)
        if (uchar(claimsHuge[i]) == 0xFF && (uchar(claimsHuge[i + 1]) & 0xF0) == 0xC0 && uchar(claimsHuge[i + 1]) != 0xC4) {
            claimsHuge[i + 5] = claimsHuge[i + 6] = claimsHuge[i + 7] = claimsHuge[i + 8] = char(0xFF);
            break;
        }
    QByteArray noise(50 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    QImage a3(7016, 9921, QImage::Format_RGB32);
    a3.fill(QColor(250, 250, 245));
    QByteArray a3at600;
    {
        QBuffer buffer(&a3at600);
        buffer.open(QIODevice::WriteOnly);
        a3.save(&buffer, "JPG", 85);
    }
    a3 = QImage();
    const struct {
        const char *what;
        QByteArray bytes;
        QSize box;
    } cases[] = {
        {"header claims 65535x65535", claimsHuge, QSize(250, 355)},
        {"progressive, 5000 scans", manyScans(5000), QSize(250, 355)},
        {"truncated 600-dpi A4", a4at600.left(a4at600.size() / 2), QSize(655, 835)},
        {"50 MB of noise", noise, QSize(250, 355)},
        {"600-dpi A4 at 100 %", a4at600, QSize()},
        {"600-dpi A3 at 100 % (budget)", a3at600, QSize()},
    };
    for (const auto &c : cases) {
        PictureRequest request;
        request.target = c.box;
        DecodedPicture picture;
        const double ms = bestMs(1, [&] { picture = decodePagePicture(c.bytes, request); });
        out << QStringLiteral("bad or big page, %1: %2 in %3 ms\n")
                   .arg(QLatin1String(c.what))
                   .arg(picture.ok() ? QStringLiteral("shown %1x%2").arg(picture.image.width()).arg(picture.image.height())
                                     : QStringLiteral("placeholder (%1)").arg(picture.reason))
                   .arg(ms, 0, 'f', 1);
    }
}

} // namespace

void benchPictures(QTextStream &out, TdmMain &dm)
{
    if (QStandardPaths::findExecutable(QStringLiteral("djpeg")).isEmpty()) {
        out << "pictures: djpeg not found (libjpeg-turbo-progs); skipped\n";
        return;
    }
    QTemporaryDir dir;
    auto saved = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    const QByteArray a4at300 = a4Page(300, 0);
    const QByteArray a4at600 = a4Page(600, 0);
    const QString path300 = saved(QStringLiteral("a4-300.jpg"), a4at300);
    const QString path600 = saved(QStringLiteral("a4-600.jpg"), a4at600);

    // The small picture's box on the orders tab, and the viewer's page area.
    const QSize smallBox(250, 355);
    const QSize quarterBox(620, 877);
    const QSize viewerBox(655, 835);
    compare(out, QStringLiteral("small picture, 300-dpi A4"), a4at300, smallBox, path300);
    compare(out, QStringLiteral("quarter scale, 300-dpi A4"), a4at300, quarterBox, path300);
    compare(out, QStringLiteral("viewer first picture, 300-dpi A4"), a4at300, viewerBox, path300);
    compare(out, QStringLiteral("viewer first picture, 600-dpi A4"), a4at600, viewerBox, path600);
    // Grey pages are shrunk to the box by the pipeline itself; colour ones by Qt.
    for (const int dpi : {100, 300}) {
        const QByteArray grey = a4Page(dpi, 0, true);
        compare(out, QStringLiteral("small picture, %1-dpi grey A4").arg(dpi), grey, smallBox,
                saved(QStringLiteral("a4-grey-%1.jpg").arg(dpi), grey));
    }
    badPages(out, a4at600);

    // The window's thread per page change: moving the row and painting, then taking
    // the decoded picture and painting it. Decoding itself runs on a worker.
    const int pages = 8;
    QSqlDatabase db = dm.conADOMain->database();
    QSqlQuery insert(db);
    // The pages belong to a document: the store refuses pages of none.
    if (!insert.exec(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Main (Number, Page_Number) VALUES ('bench', %1)").arg(pages)))
        qFatal("pictures: %s", qPrintable(insert.lastError().text()));
    const QVariant document = insert.lastInsertId();
    insert.prepare(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, ?, ?)"));
    for (int i = 0; i < pages; ++i) {
        insert.addBindValue(document);
        insert.addBindValue(i + 1);
        insert.addBindValue(a4Page(i % 2 ? 600 : 300, i));
        if (!insert.exec())
            qFatal("pictures: %s", qPrintable(insert.lastError().text()));
    }
    Dataset scans(QStringLiteral("qryScanBench"), dm.conADOMain);
    scans.setSql(QStringLiteral("SELECT id, DocPageNo, DocScan FROM dbo.Kelvra_Prikaz_Scans ORDER BY DocPageNo"));
    scans.open();
    if (scans.recordCount() != pages)
        qFatal("pictures: %d pages stored of %d", scans.recordCount(), pages);
    DataSource source(QStringLiteral("dsScanBench"), &scans);
    DbImage image;
    image.setDataSource(&source, QStringLiteral("DocScan"));
    image.resize(smallBox);
    image.show();
    image.waitForPicture(10000);

    QElapsedTimer clock;
    double busy = 0;
    QObject::connect(&image, &DbImage::pictureChanged, [&] {
        if (image.image().isNull())
            return;
        const double start = threadCpuMs();
        image.repaint();
        busy += threadCpuMs() - start;
    });
    QList<double> each;
    double worst = 0, total = 0, wall = 0;
    int changes = 0;
    for (int round = 0; round < 3; ++round) {
        scans.first();
        image.waitForPicture(10000);
        for (int i = 1; i < pages; ++i) {
            busy = 0;
            clock.start();
            const double start = threadCpuMs();
            scans.next();
            image.repaint();
            busy += threadCpuMs() - start;
            image.waitForPicture(10000);
            wall += clock.nsecsElapsed() / 1e6;
            worst = std::max(worst, busy);
            total += busy;
            each << busy;
            ++changes;
        }
    }
    std::sort(each.begin(), each.end());
    out << QStringLiteral("page change, small picture (300 and 600 dpi pages, %1 changes): window thread's CPU time "
                          "median %2 ms, mean %3 ms, worst %4 ms; picture ready after %5 ms on average\n")
               .arg(changes).arg(each.at(each.size() / 2), 0, 'f', 2).arg(total / changes, 0, 'f', 2)
               .arg(worst, 0, 'f', 2).arg(wall / changes, 0, 'f', 1);
}

// Page pictures against libjpeg-turbo's own command-line decoder on the same files,
// and the time the window's thread spends per page change.
#include "bench_pictures.h"

#include "data/DataSource.h"
#include "data/Dataset.h"
#include "data/DataModuleMain.h"
#include "picture/PagePicture.h"
#include "widgets/DbImage.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

namespace {

double bestMs(int runs, const std::function<void()> &work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// An A4 page at the given resolution: lines of "text" and a stamp, as a scan looks.
QByteArray a4Page(int dpi, int seed)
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

    // The window's thread per page change: moving the row and painting, then taking
    // the decoded picture and painting it. Decoding itself runs on a worker.
    const int pages = 8;
    QSqlDatabase db = dm.conADOMain->database();
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (1, ?, ?)"));
    for (int i = 0; i < pages; ++i) {
        insert.addBindValue(i + 1);
        insert.addBindValue(a4Page(i % 2 ? 600 : 300, i));
        insert.exec();
    }
    Dataset scans(QStringLiteral("qryScanBench"), dm.conADOMain);
    scans.setSql(QStringLiteral("SELECT id, DocPageNo, DocScan FROM dbo.Kelvra_Prikaz_Scans ORDER BY DocPageNo"));
    scans.open();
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
        QElapsedTimer t;
        t.start();
        image.repaint();
        busy += t.nsecsElapsed() / 1e6;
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
            QElapsedTimer t;
            t.start();
            scans.next();
            image.repaint();
            busy += t.nsecsElapsed() / 1e6;
            image.waitForPicture(10000);
            wall += clock.nsecsElapsed() / 1e6;
            worst = std::max(worst, busy);
            total += busy;
            each << busy;
            ++changes;
        }
    }
    std::sort(each.begin(), each.end());
    out << QStringLiteral("page change, small picture (300 and 600 dpi pages, %1 changes): window thread busy "
                          "median %2 ms, mean %3 ms, worst %4 ms; picture ready after %5 ms on average\n")
               .arg(changes).arg(each.at(each.size() / 2), 0, 'f', 2).arg(total / changes, 0, 'f', 2)
               .arg(worst, 0, 'f', 2).arg(wall / changes, 0, 'f', 1);
}

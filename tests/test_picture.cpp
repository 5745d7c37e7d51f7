// The page-picture pipeline: what it decodes, at what size, what it refuses and how
// the picture widget stays responsive while it works.
#include "data/DataSource.h"
#include "data/Dataset.h"
#include "fixture/TestStore.h"
#include "picture/AreaShrink.h"
#include "picture/JpegMarkers.h"
#include "picture/PagePicture.h"
#include "picture/PictureLoader.h"
#include "widgets/DbImage.h"
#include "widgets/PictureFileDialog.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageWriter>
#include <QListView>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>
#include <turbojpeg.h>

namespace {

// A page: white, with a dark mark in its top-left quarter so that turns can be seen.
QImage pagePicture(const QSize &size, QImage::Format format = QImage::Format_RGB32)
{
    // The page is always drawn in RGB32 and only then converted, so the grayscale and 16-bit
    // variants carry the same white page and dark quarter as every other.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    // The mark covers the first quarter of each side, so its centre sits at 0.125 of the width and
    // height, which is why the tests look for it at 0.12 and 0.88.
    p.fillRect(QRect(0, 0, size.width() / 4, size.height() / 4), QColor(20, 20, 20));
    p.end();
    return image.convertToFormat(format);
}

// Any failure to encode calls qFatal and stops the whole run. The progressive flag matters only to
// writers that support it, here JPEG.
QByteArray encoded(const QImage &image, const char *format, bool progressive = false)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        qFatal("cannot write %s: %s", format, qPrintable(writer.errorString()));
    return bytes;
}

QByteArray jpeg(const QSize &size, bool progressive = false)
{
    return encoded(pagePicture(size), "JPG", progressive);
}

// CMYK through TurboJPEG itself: an Adobe YCCK file as scanners and print shops write.
QByteArray cmykJpeg(const QSize &size, const QColor &ink)
{
    const QImage picture = pagePicture(size);
    // Four bytes per pixel, row after row. Every byte is written in the loop below, so the buffer
    // can start uninitialised.
    QByteArray cmyk(size.width() * size.height() * 4, Qt::Uninitialized);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // A pixel counts as the mark when its grey is below 128. The mark gets black ink and
            // the rest of the page gets the given ink colour.
            const bool mark = qGray(picture.pixel(x, y)) < 128;
            const QColor c = mark ? QColor(Qt::black) : ink;
            uchar *p = reinterpret_cast<uchar *>(cmyk.data()) + (y * size.width() + x) * 4;
            // Adobe files store inverted CMYK: 255 means no ink.
            const QColor k = c.toCmyk();
            // QColor's CMYK components run from 0 to 255, so white ink (no ink at all) is stored
            // as 255 in every channel.
            p[0] = uchar(255 - k.cyan());
            p[1] = uchar(255 - k.magenta());
            p[2] = uchar(255 - k.yellow());
            p[3] = uchar(255 - k.black());
        }
    }
    tjhandle tj = tjInitCompress();
    unsigned char *out = nullptr;
    unsigned long length = 0;
    // A pitch of 0 lets TurboJPEG take the row length as width times four. A null output pointer
    // lets it allocate the buffer, which tjFree releases once the bytes are copied.
    if (tjCompress2(tj, reinterpret_cast<const uchar *>(cmyk.constData()), size.width(), 0, size.height(), TJPF_CMYK,
                    &out, &length, TJSAMP_444, 90, 0) != 0)
        qFatal("cannot write a CMYK JPEG");
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(length));
    tjFree(out);
    tjDestroy(tj);
    return bytes;
}

// The frame header rewritten: size and precision, the pixels left as they are.
QByteArray withFrame(QByteArray bytes, int width, int height, int precision = 8)
{
    // The scan starts at 2 to step over SOI. The bound keeps byte i + 8, the last one written,
    // inside the array.
    for (int i = 2; i + 9 < bytes.size(); ++i) {
        const auto marker = uchar(bytes[i + 1]);
        // C0, C1 and C2 are the baseline, extended and progressive frame headers. The first one
        // found is the one rewritten.
        if (uchar(bytes[i]) == 0xFF && (marker == 0xC0 || marker == 0xC1 || marker == 0xC2)) {
            // After the two-byte marker and the two-byte length come the precision, then the
            // height and width as big-endian 16-bit values, at offsets 4, 5–6 and 7–8.
            bytes[i + 4] = char(precision);
            bytes[i + 5] = char(height >> 8);
            bytes[i + 6] = char(height & 0xFF);
            bytes[i + 7] = char(width >> 8);
            bytes[i + 8] = char(width & 0xFF);
            return bytes;
        }
    }
    qFatal("no frame header in the JPEG");
}

// An APP1 Exif segment with one IFD entry, Orientation, inserted after SOI.
QByteArray withOrientation(const QByteArray &bytes, int orientation, quint32 ifdOffset = 8)
{
    // A big-endian TIFF header: byte order "MM", then 42, then the offset of the first IFD.
    QByteArray tiff("MM\0\x2A", 4);
    // With the default of 8 the IFD follows the eight-byte header directly. A value such as
    // 0xFFFFFFF0 points far past the segment, for tests of a reader that must not follow it.
    tiff += char(ifdOffset >> 24); tiff += char(ifdOffset >> 16); tiff += char(ifdOffset >> 8); tiff += char(ifdOffset);
    tiff += QByteArray("\0\x01", 2);                       // one entry
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8);     // Orientation, SHORT, count 1
    // A SHORT value sits left-justified in the four-byte value field, big-endian, so the
    // orientation is the second byte and two zero bytes pad it.
    tiff += char(0); tiff += char(orientation); tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0');                           // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // A JPEG segment length counts its own two bytes but not the marker.
    const int length = int(payload.size()) + 2;
    segment += char(length >> 8);
    segment += char(length & 0xFF);
    segment += payload;
    // The new segment goes straight after the two SOI bytes, ahead of every segment the writer
    // produced.
    return bytes.left(2) + segment + bytes.mid(2);
}

// A progressive file whose first scan is repeated thousands of times: each
// repetition makes a decoder walk every block again.
QByteArray thousandsOfScans(int scans)
{
    // A 256×256 progressive page gives several scans to work with.
    const QByteArray bytes = jpeg(QSize(256, 256), true);
    QList<qsizetype> starts;
    // Each 0xFF 0xDA is the start of a scan. Entropy-coded data stuffs a zero after each 0xFF, so
    // this pair cannot appear inside the pixel data.
    for (qsizetype i = 2; i + 1 < bytes.size(); ++i)
        if (uchar(bytes[i]) == 0xFF && uchar(bytes[i + 1]) == 0xDA)
            starts << i;
    if (starts.size() < 2)
        qFatal("the JPEG is not progressive");
    // The first scan runs from its own SOS marker up to the second SOS.
    const QByteArray firstScan = bytes.mid(starts[0], starts[1] - starts[0]);
    // The copies go between the first scan and the second. The file therefore holds scans + 1
    // copies of the first scan, and everything after them stays as it was.
    return bytes.left(starts[1]) + firstScan.repeated(scans) + bytes.mid(starts[1]);
}

quint32 crc32(const QByteArray &data)
{
    // This is the reflected CRC-32 that PNG uses: preset to all ones, polynomial 0xEDB88320,
    // inverted at the end.
    quint32 crc = 0xFFFFFFFF;
    for (const char byte : data) {
        crc ^= uchar(byte);
        // 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the polynomial
        // is XORed in only after a one bit is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// A PNG chunk is a big-endian data length, then the type and data, then a CRC over the type and
// data only.
QByteArray pngChunk(const char *type, const QByteArray &data)
{
    QByteArray chunk;
    const quint32 n = quint32(data.size());
    chunk += char(n >> 24); chunk += char(n >> 16); chunk += char(n >> 8); chunk += char(n);
    const QByteArray body = QByteArray(type) + data;
    chunk += body;
    const quint32 crc = crc32(body);
    chunk += char(crc >> 24); chunk += char(crc >> 16); chunk += char(crc >> 8); chunk += char(crc);
    return chunk;
}

// A valid PNG of side x side one-bit pixels: a few kilobytes that unpack to gigabytes.
QByteArray pngBomb(int side)
{
    QByteArray header;
    // IHDR begins with the width and then the height, each four bytes big-endian. Both are side.
    for (int v : {side >> 24, side >> 16, side >> 8, side, side >> 24, side >> 16, side >> 8, side})
        header += char(v);
    header += QByteArray("\x01\x00\x00\x00\x00", 5);   // 1 bit, gray, deflate, no filter, no interlace
    // A full row is one filter byte plus (side + 7) / 8 packed bytes. For side 12000 that is 1501
    // bytes, and a sixteenth of 12000 rows comes to 1,125,750 zero bytes.
    const QByteArray rows(qsizetype(side) * (1 + (side + 7) / 8) / 16, '\0');   // a sixteenth, enough to claim it
    // qCompress puts a four-byte big-endian length in front of the zlib stream. Cutting it off
    // leaves the stream that IDAT holds.
    const QByteArray zlib = qCompress(rows, 9).mid(4);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", zlib)
        + pngChunk("IEND", QByteArray());
}

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // A fixed seed gives the same bytes on every run. fillRange writes size / 4 words, which
    // covers the whole array whenever size is a multiple of four, as 50 MB is.
    QRandomGenerator generator(13);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

bool darkAt(const QImage &image, double fx, double fy)
{
    // The fractions map onto 0 … width−1 and 0 … height−1, so 1.0 lands on the last pixel. A grey
    // below 100 counts as dark: the mark's grey 20 is dark, and white is not.
    return qGray(image.pixel(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)))) < 100;
}

// What a shrink must give: each new pixel the mean of the old area it covers,
// integrated in floating point.
QImage areaMean(const QImage &grey, const QSize &to)
{
    QImage mean(to, QImage::Format_Grayscale8);
    // sx and sy are the number of old pixels per new pixel on each axis. For 997 → 333 in width,
    // sx is about 2.994.
    const double sx = double(grey.width()) / to.width(), sy = double(grey.height()) / to.height();
    for (int y = 0; y < to.height(); ++y) {
        for (int x = 0; x < to.width(); ++x) {
            double sum = 0;
            // The loops walk every old row and column that the new pixel's span [y·sy, (y+1)·sy)
            // touches, even in part.
            for (int v = int(y * sy); v < grey.height() && v < (y + 1) * sy; ++v) {
                // The weight is the overlap of old pixel v with the span. For sx ≈ 2.994 and x =
                // 0, old columns 0 and 1 weigh 1 and column 2 weighs about 0.994.
                const double h = std::min<double>(v + 1, (y + 1) * sy) - std::max<double>(v, y * sy);
                for (int u = int(x * sx); u < grey.width() && u < (x + 1) * sx; ++u) {
                    const double w = std::min<double>(u + 1, (x + 1) * sx) - std::max<double>(u, x * sx);
                    sum += w * h * grey.constScanLine(v)[u];
                }
            }
            // The weights add up to the area sx·sy, so dividing by it gives the mean. A flat grey
            // of 173 therefore comes back as exactly 173.
            mean.scanLine(y)[x] = uchar(qRound(sum / (sx * sy)));
        }
    }
    return mean;
}

// Both images are read as one byte per pixel, and b must be at least as large as a.
int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            largest = std::max(largest, std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x])));
    return largest;
}

QImage greyPattern(const QSize &size, const QString &kind)
{
    QImage grey(size, QImage::Format_Grayscale8);
    // The fixed seed makes the noise pattern the same on every run, so its tolerances hold from
    // one run to the next.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            int v = 0;
            // Flat is a single grey. Checks alternate 0 and 255. The ramp goes from 0 at the left
            // edge to 255 at the right, and max(1, …) keeps a one-pixel width from dividing by
            // zero. Any other name gives seeded noise.
            if (kind == QLatin1String("flat"))
                v = 173;
            else if (kind == QLatin1String("checks"))
                v = (x + y) % 2 ? 255 : 0;
            else if (kind == QLatin1String("ramp"))
                v = (x * 255) / std::max(1, size.width() - 1);
            else
                v = int(random.bounded(256));
            grey.scanLine(y)[x] = uchar(v);
        }
    }
    return grey;
}

} // namespace

// Each *_data slot fills the rows that QtTest then runs through the slot of the same name, one row
// at a time.
class TestPicture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodes_data();
    void decodes();
    void reductionCoversTheBox_data();
    void reductionCoversTheBox();
    void shrinkAveragesTheArea_data();
    void shrinkAveragesTheArea();
    void markers_data();
    void markers();
    void badInput_data();
    void badInput();
    void newestRequestWins();
    void fileDialogPreview_data();
    void fileDialogPreview();
};

void TestPicture::decodes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("turns");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<QPointF>("mark");   // where the dark quarter's centre must be, as fractions

    // The default budget of a PictureRequest, so that only one row changes it.
    const qint64 normal = PictureRequest().budgetBytes;
    const QPointF topLeft(0.12, 0.12);
    const QByteArray page = jpeg(QSize(800, 1200));
    // An invalid QSize means no box: the picture is wanted at its own size.
    QTest::newRow("full resolution") << page << QSize() << 0 << normal << QSize(800, 1200) << topLeft;
    // 150/800 = 0.1875 is smaller than 300/1200 = 0.25, so the width fits the box and the height
    // follows: 1200 × 0.1875 = 225.
    QTest::newRow("reduced to the box") << page << QSize(150, 300) << 0 << normal << QSize(150, 225) << topLeft;
    QTest::newRow("smaller than the box is not enlarged") << jpeg(QSize(60, 80)) << QSize(600, 800) << 0 << normal
                                                         << QSize(60, 80) << topLeft;
    // The budget equals the page's pixel count. Halving each side gives 400×600, and 400·600·4
    // bytes is exactly that budget.
    QTest::newRow("budget reduces a full request") << page << QSize() << 0 << qint64(800 * 1200) << QSize(400, 600)
                                                   << topLeft;
    QTest::newRow("progressive") << jpeg(QSize(400, 600), true) << QSize(200, 300) << 0 << normal << QSize(200, 300)
                                 << topLeft;
    QTest::newRow("grayscale") << encoded(pagePicture(QSize(300, 200), QImage::Format_Grayscale8), "JPG")
                               << QSize() << 0 << normal << QSize(300, 200) << topLeft;
    QTest::newRow("CMYK") << cmykJpeg(QSize(120, 80), Qt::white) << QSize() << 0 << normal << QSize(120, 80) << topLeft;
    // EXIF 6: the camera was turned clockwise; shown upright, the top-left mark goes top-right.
    QTest::newRow("EXIF turned") << withOrientation(jpeg(QSize(400, 200)), 6) << QSize(100, 100) << 0 << normal
                                 << QSize(50, 100) << QPointF(0.88, 0.12);
    QTest::newRow("EXIF mirrored") << withOrientation(jpeg(QSize(400, 200)), 2) << QSize() << 0 << normal
                                   << QSize(400, 200) << QPointF(0.88, 0.12);
    // One quarter turn makes the 800×1200 page 1200×800. Half of that fits the 600×400 box
    // exactly, and the top-left mark moves to the top right.
    QTest::newRow("view turned once") << page << QSize(600, 400) << 1 << normal << QSize(600, 400)
                                      << QPointF(0.88, 0.12);
    // Two quarter turns keep the size and move the mark from the top left to the bottom right.
    QTest::newRow("view turned twice") << page << QSize() << 2 << normal << QSize(800, 1200) << QPointF(0.88, 0.88);
    QTest::newRow("16-bit PNG") << encoded(pagePicture(QSize(90, 60), QImage::Format_RGBA64), "PNG") << QSize()
                                << 0 << normal << QSize(90, 60) << topLeft;
    QTest::newRow("BMP reduced") << encoded(pagePicture(QSize(400, 300)), "BMP") << QSize(200, 200) << 0 << normal
                                 << QSize(200, 150) << topLeft;
    if (QImageWriter::supportedImageFormats().contains("tiff"))
        QTest::newRow("TIFF") << encoded(pagePicture(QSize(100, 140)), "TIFF") << QSize() << 0 << normal
                              << QSize(100, 140) << topLeft;
    // 50 MB of seeded noise after the end of the picture. The result must still be the 200×100
    // page.
    QTest::newRow("trailing 50 MB after the picture") << jpeg(QSize(200, 100)) + randomBytes(50 * 1024 * 1024)
                                                      << QSize() << 0 << normal << QSize(200, 100) << topLeft;
}

void TestPicture::decodes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, target);
    QFETCH(int, turns);
    QFETCH(qint64, budget);
    QFETCH(QSize, expected);
    QFETCH(QPointF, mark);

    PictureRequest request;
    request.target = target;
    request.quarterTurns = turns;
    request.budgetBytes = budget;
    // A single call: the bytes and the request go in, and the image, its full size, and the reason
    // for any failure come out.
    const DecodedPicture picture = decodePagePicture(bytes, request);
    QVERIFY2(picture.ok(), qPrintable(picture.reason));
    QCOMPARE(picture.image.size(), expected);
    QVERIFY(darkAt(picture.image, mark.x(), mark.y()));
    QVERIFY(!darkAt(picture.image, 1.0 - mark.x(), 1.0 - mark.y()));
    // The mark must be where expected, the opposite corner and the centre must be light, so a turn
    // or mirror in the wrong direction fails.
    QVERIFY(!darkAt(picture.image, 0.5, 0.5));
    // The full size as shown, whatever the decode was reduced to.
    if (turns % 2 == 0 && !target.isValid() && budget == PictureRequest().budgetBytes)
        QCOMPARE(picture.fullSize, expected);
}

void TestPicture::reductionCoversTheBox_data()
{
    QTest::addColumn<QSize>("full");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<int>("numerator");   // of eighths

    // 2480/8 = 310 and 3508/8 = 438.5 already cover 300×424, so one eighth is enough.
    QTest::newRow("300 dpi A4 to a small box") << QSize(2480, 3508) << QSize(300, 424) << 1;
    // At one eighth, 310 is narrower than the 330 box, so two eighths (620×877) are needed.
    QTest::newRow("300 dpi A4 to a wider box") << QSize(2480, 3508) << QSize(330, 467) << 2;
    QTest::newRow("600 dpi A4 to the viewer") << QSize(4960, 7016) << QSize(614, 868) << 1;
    // Two eighths give 1240, which is narrower than 1400. Three eighths give 1860×2631, the
    // smallest reduction that covers the box.
    QTest::newRow("600 dpi A4 to a large screen") << QSize(4960, 7016) << QSize(1400, 1980) << 3;
    QTest::newRow("box as large as the page") << QSize(800, 600) << QSize(800, 600) << 8;
    QTest::newRow("no box") << QSize(800, 600) << QSize() << 8;
}

void TestPicture::reductionCoversTheBox()
{
    QFETCH(QSize, full);
    QFETCH(QSize, box);
    QFETCH(int, numerator);
    // The rows expect the smallest number of eighths whose reduced size covers the box on both
    // axes, and eight when there is no box.
    QCOMPARE(jpegScaleNumerator(full, box), numerator);
}

void TestPicture::shrinkAveragesTheArea_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("tolerance");   // grey levels from the exact mean

    // A flat page stays exactly flat: the weights of every new pixel add up to one.
    QTest::newRow("flat, a few percent smaller") << QSize(310, 438) << QSize(299, 424) << "flat" << 0;
    // Nearly three old pixels to each new one, with fractional edges on both axes.
    QTest::newRow("flat, a third") << QSize(997, 13) << QSize(333, 5) << "flat" << 0;
    QTest::newRow("checks halved") << QSize(64, 48) << QSize(32, 24) << "checks" << 1;
    QTest::newRow("noise, as the small picture shrinks a decoded page") << QSize(310, 438) << QSize(299, 424)
                                                                        << "noise" << 2;
    QTest::newRow("noise, a third in width only") << QSize(90, 40) << QSize(30, 40) << "noise" << 2;
    QTest::newRow("ramp, three old pixels to a new one") << QSize(1000, 9) << QSize(334, 3) << "ramp" << 1;
    // With one pixel out, the result must be the weighted mean of all six noise values, within one
    // grey level.
    QTest::newRow("noise to one pixel") << QSize(3, 2) << QSize(1, 1) << "noise" << 1;
}

void TestPicture::shrinkAveragesTheArea()
{
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QFETCH(QString, pattern);
    QFETCH(int, tolerance);
    const QImage grey = greyPattern(from, pattern);
    const QImage shrunk = areaShrunk(grey, to);
    QCOMPARE(shrunk.size(), to);
    QCOMPARE(shrunk.format(), QImage::Format_Grayscale8);
    // The difference is computed a second time only to put the actual gap into the failure
    // message.
    QVERIFY2(largestDifference(shrunk, areaMean(grey, to)) <= tolerance,
             qPrintable(QStringLiteral("off by %1").arg(largestDifference(shrunk, areaMean(grey, to)))));
    // A colour picture, a larger size and a far smaller one go to Qt's own smooth scaling.
    const QImage colour = grey.convertToFormat(QImage::Format_RGB32);
    // Colour input must come out pixel-for-pixel equal to Qt's smooth scaling, so the area shrink
    // is not used for it.
    QCOMPARE(areaShrunk(colour, to), colour.scaled(to, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    const QSize larger = from + QSize(3, 3);
    QCOMPARE(areaShrunk(grey, larger), grey.scaled(larger, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // A width of 1 out of more than three columns is a reduction of more than three to one. For
    // 3×2 this size would be 1×1, the row's own target that the area shrink handles, so the check
    // is skipped there.
    const QSize farSmaller(1, std::max(1, from.height() / 4));
    if (from.width() > 3)
        QCOMPARE(areaShrunk(grey, farSmaller), grey.scaled(farSmaller, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

void TestPicture::markers_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("progressive");
    QTest::addColumn<int>("orientation");

    const QByteArray page = jpeg(QSize(64, 48));
    QTest::newRow("baseline") << page << true << QSize(64, 48) << false << 1;
    QTest::newRow("progressive") << jpeg(QSize(64, 48), true) << true << QSize(64, 48) << true << 1;
    QTest::newRow("orientation 8") << withOrientation(page, 8) << true << QSize(64, 48) << false << 8;
    // Orientations run from 1 to 8. A stored 9 reads as 1.
    QTest::newRow("orientation out of range") << withOrientation(page, 9) << true << QSize(64, 48) << false << 1;
    // An IFD offset far past the segment must leave the orientation at 1 while the frame is still
    // read.
    QTest::newRow("EXIF pointing past its end") << withOrientation(page, 6, 0xFFFFFFF0) << true << QSize(64, 48)
                                                << false << 1;
    // Thirty bytes end before any frame header, so there is no size, and no scan is counted.
    QTest::newRow("cut inside a segment") << page.left(30) << false << QSize() << false << 1;
    // SOI and then an APP0 segment claiming 65535 bytes where only two follow. The file still
    // counts as JPEG, but no frame is found.
    QTest::newRow("segment length past the end") << QByteArray("\xFF\xD8\xFF\xE0\xFF\xFF", 6) << false << QSize()
                                                 << false << 1;
}

void TestPicture::markers()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, frame);
    QFETCH(QSize, size);
    QFETCH(bool, progressive);
    QFETCH(int, orientation);
    const JpegMarkers markers = readJpegMarkers(bytes);
    QVERIFY(markers.isJpeg);
    QCOMPARE(markers.hasFrame, frame);
    QCOMPARE(markers.size, size);
    QCOMPARE(markers.progressive, progressive);
    QCOMPARE(markers.orientation, orientation);
    // One scan for a baseline frame, several for a progressive one, none before a frame.
    QCOMPARE(markers.scans == 1, frame && !progressive);
    QCOMPARE(markers.scans > 1, progressive);
}

void TestPicture::badInput_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("reason");   // a part of the placeholder's reason

    const QByteArray page = jpeg(QSize(640, 480));
    // The reason columns hold fragments of the placeholder's text, matched with contains.
    QTest::newRow("zero bytes") << QByteArray("") << false << QStringLiteral("пуст");
    // Two thirds of a baseline page: the decoder shows what arrived, and there is no failure text
    // to check.
    QTest::newRow("truncated: what is there is shown") << page.left(page.size() * 2 / 3) << true << QString();
    QTest::newRow("cut in its header") << page.left(40) << false << QStringLiteral("повреждён");
    QTest::newRow("a PDF renamed .jpg") << QByteArray("%PDF-1.4\n1 0 obj << >> endobj\n") << false
                                        << QStringLiteral("не изображение");
    // The header now claims a 65535×65535 picture over the pixel data of a 16×16 one.
    QTest::newRow("header claims 65535x65535") << withFrame(jpeg(QSize(16, 16)), 65535, 65535) << false
                                               << QStringLiteral("слишком большое");
    // 12000² = 144,000,000 pixels and 10000² = 100,000,000: the two bombs are expected to fail
    // with different reasons.
    QTest::newRow("PNG bomb") << pngBomb(12000) << false << QStringLiteral("слишком большое");
    QTest::newRow("PNG bomb within the pixel limit") << pngBomb(10000) << false << QStringLiteral("памят");
    // Both the 5000-scan and the 150-scan files must be refused on their scan count.
    QTest::newRow("progressive with 5000 scans") << thousandsOfScans(5000) << false << QStringLiteral("проходов");
    QTest::newRow("progressive with 150 scans") << thousandsOfScans(150) << false << QStringLiteral("проходов");
    QTest::newRow("12 bits per sample") << withFrame(jpeg(QSize(16, 16)), 16, 16, 12) << false
                                        << QStringLiteral("12 бит");
    // Seeded noise with no picture signature must be refused as not an image, however large.
    QTest::newRow("50 MB of noise") << randomBytes(50 * 1024 * 1024) << false << QStringLiteral("не изображение");
}

// Each bad page goes through the small picture as the window shows it: the window
// keeps handling events while it is decoded, and it ends as a picture or a placeholder.
void TestPicture::badInput()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, shown);
    QFETCH(QString, reason);

    // The store is static, so every row shares it. The DELETE empties the table of the previous
    // row's page before this row's bytes go in.
    static TestStore store;
    store.exec(QStringLiteral("DELETE FROM Kelvra_Prikaz_Scans"));
    store.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (1, 1, ?)"),
               {bytes});
    // The page travels the same path as in the window: table, dataset, data source, and then the
    // DbImage bound to the DocScan field.
    Dataset scans(QStringLiteral("qryScan"), store.dm.conADOMain);
    scans.setSql(QStringLiteral("SELECT id, DocPageNo, DocScan FROM Kelvra_Prikaz_Scans"));
    DataSource source(QStringLiteral("dsScan"), &scans);
    DbImage image;
    image.setDataSource(&source, QStringLiteral("DocScan"));
    image.resize(300, 420);
    image.show();
    QVERIFY(QTest::qWaitForWindowExposed(&image));

    // The window's thread: the longest gap between ticks of a 10 ms timer.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    // The timer only fires while the window's thread handles events, so the longest gap between
    // ticks shows how long that thread was held.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, sinceTick.restart());
    });
    QElapsedTimer clock;
    clock.start();
    // sinceTick starts just before the ticker, so the first tick already measures a gap.
    sinceTick.start();
    ticker.start();
    scans.open();
    // repaint paints at once instead of waiting for a queued paint event.
    image.repaint();
    // The wait is capped at ten seconds. settled is checked only after the ticker stops, so a
    // failed wait still reports its time.
    const bool settled = image.waitForPicture(10000);
    const qint64 took = clock.elapsed();
    ticker.stop();

    QVERIFY(settled);
    // The field's bytes must come back unchanged, with trailing data and nulls intact.
    QCOMPARE(image.bytes(), bytes);   // stored and read back as they are
    QCOMPARE(!image.image().isNull(), shown);
    if (!shown) {
        QVERIFY2(image.failure().contains(reason), qPrintable(image.failure()));
        // grab renders the widget off screen, so the placeholder's paint code runs even though
        // nothing else looks at it.
        image.grab();   // the placeholder paints
    }
    // Generous bounds for a shared machine; the fault they catch takes tens of seconds.
    QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
}

void TestPicture::newestRequestWins()
{
    PictureLoader loader;
    QSignalSpy ready(&loader, &PictureLoader::ready);
    // A large page comes first, followed by three small ones.
    const QByteArray big = jpeg(QSize(2000, 2800));
    PictureRequest full;
    // All four requests go in one after another, and only the id of the last one is kept.
    loader.request(big, full);
    loader.request(jpeg(QSize(30, 30)), full);
    loader.request(jpeg(QSize(40, 40)), full);
    const quint64 last = loader.request(jpeg(QSize(50, 60)), full);
    QVERIFY(QTest::qWaitFor([&] { return !loader.isBusy(); }, 10000));
    QCOMPARE(ready.count(), 1);
    // The one ready signal carries the last request's id as its first argument and the decoded
    // picture as its second.
    QCOMPARE(ready.at(0).at(0).toULongLong(), last);
    QCOMPARE(ready.at(0).at(1).value<DecodedPicture>().image.size(), QSize(50, 60));

    // A cancelled request delivers nothing.
    loader.request(big, full);
    // cancel follows the request straight away, so the big page is still being decoded when it is
    // called.
    loader.cancel();
    QVERIFY(QTest::qWaitFor([&] { return !loader.isBusy(); }, 10000));
    QCOMPARE(ready.count(), 1);
    // busyLoaders is static: after the cancel it must count no loader at all as still working.
    QCOMPARE(PictureLoader::busyLoaders(), 0);
}

void TestPicture::fileDialogPreview_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("pictureSize");   // invalid: the placeholder

    QTest::newRow("a scan") << jpeg(QSize(1240, 1754)) << QSize(1240, 1754);
    QTest::newRow("a photo turned by EXIF") << withOrientation(jpeg(QSize(400, 300)), 8) << QSize(300, 400);
    QTest::newRow("not a picture") << QByteArray("%PDF-1.4") << QSize();
}

// The open-picture dialog: Qt's own with the page's filters, and the selected
// file drawn beside the list by the pipeline.
void TestPicture::fileDialogPreview()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, pictureSize);

    QTemporaryDir dir;
    // The file name is in Cyrillic, so the path through the dialog and the loader is not plain
    // ASCII.
    const QString path = dir.filePath(QStringLiteral("страница.jpg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // The filter string splits at ";;" into two name filters, and the first one is selected.
    PictureFileDialog dialog(nullptr, QStringLiteral("JPEG Image File (*.jpg);;JPEG Image File (*.jpeg)"));
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(dialog.nameFilters(), (QStringList{QStringLiteral("JPEG Image File (*.jpg)"),
                                                QStringLiteral("JPEG Image File (*.jpeg)")}));
    QCOMPARE(dialog.selectedNameFilter(), QStringLiteral("JPEG Image File (*.jpg)"));
    PicturePreview *preview = dialog.preview();
    QVERIFY(dialog.isAncestorOf(preview));
    dialog.setDirectory(dir.path());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The user clicks the file once the folder is listed.
    auto *list = dialog.findChild<QListView *>(QStringLiteral("listView"));
    // The child is found by the name "listView", which only the non-native dialog has. That is why
    // the option is checked above.
    QVERIFY(list);
    // The folder is listed after the dialog appears, so the test waits until its one file is in
    // the list.
    QVERIFY(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 1; }, 5000));
    const QModelIndex item = list->model()->index(0, 0, list->rootIndex());
    // A single click selects the file and does not accept the dialog, which is what starts the
    // preview.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());

    // The preview ends either with an image or with a failure text, and either one ends the wait.
    QVERIFY(QTest::qWaitFor([&] { return !preview->image().isNull() || !preview->failure().isEmpty(); }, 5000));
    QCOMPARE(preview->image().isNull(), !pictureSize.isValid());
    if (pictureSize.isValid()) {
        const QSize shown = preview->image().size();
        // The preview is always reduced to fit within 400 on each side, whatever the file's own
        // size.
        QVERIFY(shown.width() <= 400 && shown.height() <= 400);   // reduced for the preview
        // Only the shape is compared: EXIF 8 turns a 400×300 photo upright into a portrait, so its
        // height must exceed its width.
        QCOMPARE(shown.width() > shown.height(), pictureSize.width() > pictureSize.height());
    }
    // Painting the preview must work for a picture and for the placeholder alike.
    preview->grab();
}

// QTEST_MAIN creates the application object that the widgets and the event loop need, then runs
// each slot.
QTEST_MAIN(TestPicture)
#include "test_picture.moc"

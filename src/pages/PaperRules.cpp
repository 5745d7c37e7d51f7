/*
 * Orders file names naturally, sorts dropped paths by kind, and encodes page pictures as JPEG
 * bytes. naturalCompare walks both strings together. It compares whole digit runs through
 * TextCollation and all other characters case-folded, one at a time. naturalNameLess breaks its
 * ties with plain QString order, and sortedByNaturalName applies it to file names first and to
 * whole paths only when the names match. encodePageJpeg flattens any alpha onto white before
 * writing.
 */
#include "PaperRules.h"

#include "data/TextCollation.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>

namespace {

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Returns a negative, zero or positive result. Both indices move together, except inside digit
// runs, which may differ in length. For "scan2" against "scan10", "scan" matches letter by letter,
// then the runs "2" and "10" go to compareDigitRuns, and a nonzero result decides.
int naturalCompare(const QString &a, const QString &b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (isAsciiDigit(a[i]) && isAsciiDigit(b[j])) {
            const qsizetype si = i;
            const qsizetype sj = j;
            while (i < a.size() && isAsciiDigit(a[i]))
                ++i;
            while (j < b.size() && isAsciiDigit(b[j]))
                ++j;
            if (const int c = TextCollation::compareDigitRuns(QStringView(a).mid(si, i - si), QStringView(b).mid(sj, j - sj)))
                return c;
            // Equal runs: both indices already sit past their digits, so comparison goes on from
            // there.
            continue;
        }
        // Folding can give more than one code unit for a character, so the folded strings are
        // compared rather than the QChars.
        const QString x = QString(a[i]).toCaseFolded();
        const QString y = QString(b[j]).toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One string ran out first, so the shorter one sorts first: "a" before "a1".
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

} // namespace

bool naturalNameLess(const QString &a, const QString &b)
{
    const int c = naturalCompare(a, b);
    // Names that naturalCompare calls equal, such as "Scan" and "scan", fall back to plain
    // code-unit order, so two distinct strings are never equivalent.
    return c != 0 ? c < 0 : a < b;
}

QStringList sortedByNaturalName(QStringList paths)
{
    // stable_sort keeps the input order of equivalent paths. After the tie-break only identical
    // paths stay equivalent.
    std::stable_sort(paths.begin(), paths.end(), [](const QString &a, const QString &b) {
        const QString x = QFileInfo(a).fileName();
        const QString y = QFileInfo(b).fileName();
        // Same file name in different folders: the whole paths decide, so "a/p.jpg" comes before
        // "b/p.jpg".
        if (x == y)
            return naturalNameLess(a, b);
        return naturalNameLess(x, y);
    });
    return paths;
}

PaperKind paperKind(const QString &path)
{
    const QFileInfo info(path);
    // A directory is recognised before its suffix is looked at, so a folder named "x.pdf" is still
    // a Folder.
    if (info.isDir())
        return PaperKind::Folder;
    // Only the text after the last dot counts, without regard to case: "SCAN.JPG" and "a.pdf.jpg"
    // are both Jpeg.
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return PaperKind::Jpeg;
    if (suffix == QLatin1String("pdf"))
        return PaperKind::Pdf;
    return PaperKind::Other;
}

QByteArray encodePageJpeg(const QImage &picture, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    // Pages are paper: no transparency; whatever is transparent becomes white.
    QImage flat = picture;
    if (flat.hasAlphaChannel()) {
        QImage white(flat.size(), QImage::Format_RGB32);
        white.fill(Qt::white);
        white.setDevicePixelRatio(flat.devicePixelRatio());
        QPainter(&white).drawImage(0, 0, flat);
        flat = white;
    }
    // Failure gives an empty array, which callers test with isEmpty.
    if (!writer.write(flat))
        return {};
    return bytes;
}

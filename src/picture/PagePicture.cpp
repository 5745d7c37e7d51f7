/*
 * Turns stored page bytes into a display image within fixed size and memory bounds.
 * decodePagePicture sends JPEG, recognised by its start marker, to decodeJpeg (TurboJPEG with DCT
 * scaling) and anything else to decodeOther (QImageReader). Both check the limits first, fit the
 * picture into the requested box, choose a decode size within the budget, then hand the pixels to
 * finish, which area-shrinks them to the exact size and applies the orientation and view turns.
 * jpegProblem and pictureHeaderProblem run the same checks without showing anything. A failure
 * carries a reason and, once known, the oriented full size; the public entry points turn
 * std::bad_alloc into a reason.
 */
#include "PagePicture.h"

#include "AreaShrink.h"
#include "JpegMarkers.h"

#include <QBuffer>
#include <QImageReader>
#include <QTransform>
#include <turbojpeg.h>

#include <memory>
#include <vector>

namespace {

QString tr(const char *text)
{
    // The text is returned as given, with no translation lookup.
    return QString::fromUtf8(text);
}

DecodedPicture failure(const QString &reason, const QSize &fullSize = {})
{
    // The image stays null, so ok() is false.
    DecodedPicture result;
    result.reason = reason;
    result.fullSize = fullSize;
    return result;
}

bool swapsAxes(int orientation)
{
    // Orientations 5 to 8 turn the picture a quarter, so width and height swap.
    return orientation >= 5 && orientation <= 8;
}

// The transform that puts stored pixels upright (EXIF orientation) and then turns the view.
QTransform displayTransform(int orientation, int quarterTurns)
{
    QTransform t;
    switch (orientation) {
    case 2: t.scale(-1, 1); break;
    case 3: t.rotate(180); break;
    case 4: t.scale(1, -1); break;
    case 5: t.rotate(90); t.scale(-1, 1); break;   // transpose
    case 6: t.rotate(90); break;
    case 7: t.rotate(-90); t.scale(-1, 1); break;  // transverse
    case 8: t.rotate(-90); break;
    default: break;
    }
    QTransform turn;
    // Normalises negative turns: -1 becomes 3, a 270° turn.
    turn.rotate(90.0 * (((quarterTurns % 4) + 4) % 4));
    // Applied to a point, the EXIF correction comes first and the view turn second.
    return t * turn;
}

bool turnsAxes(int orientation, int quarterTurns)
{
    // The axes swap when exactly one of the two swaps them: orientation 6 plus one turn leaves
    // them as stored.
    return swapsAxes(orientation) != ((((quarterTurns % 4) + 4) % 4) % 2 == 1);
}

// The size the picture is shown at inside the target, never enlarged.
QSize fittedSize(const QSize &full, const QSize &target)
{
    if (!target.isValid() || target.isEmpty())
        return full;
    if (full.width() <= target.width() && full.height() <= target.height())
        return full;
    // At least one pixel per axis: 10000×1 fitted into 100×100 would otherwise give a zero height.
    return full.scaled(target, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

qint64 pixelBytes(const QSize &size)
{
    // Counts 4 bytes per pixel whatever the format, so a grey picture is charged four times its
    // real size.
    return qint64(size.width()) * size.height() * 4;
}

// Shrinks to the exact size by area averaging, then orients.
QImage finish(QImage image, const QSize &exact, int orientation, int quarterTurns)
{
    if (image.isNull())
        return image;
    // An invalid exact size means the decoded size is kept.
    if (exact.isValid() && image.size() != exact)
        image = areaShrunk(image, exact);
    const QTransform t = displayTransform(orientation, quarterTurns);
    if (!t.isIdentity())
        image = image.transformed(t);
    return image;
}

// Where the decoder writes. A picture shrunk afterwards is only read once, so it
// goes to a buffer the thread keeps: memory freshly mapped for every page costs
// about a third of a small page's decoding.
QImage decodingTarget(const QSize &size, QImage::Format format, bool shrunkAfter)
{
    constexpr size_t kKeptBytes = 8 * 1024 * 1024;
    // Rows are padded to 4 bytes as QImage needs: a grey row of 1001 pixels takes 1004.
    const qsizetype bytesPerLine = ((qsizetype(size.width()) * (format == QImage::Format_Grayscale8 ? 1 : 4)) + 3) & ~qsizetype(3);
    const size_t bytes = size_t(bytesPerLine) * size_t(size.height());
    if (!shrunkAfter || bytes > kKeptBytes)
        return QImage(size, format);
    thread_local std::vector<uchar> kept;
    if (kept.size() < bytes)
        kept.resize(bytes);
    // The image wraps the kept buffer without owning it, so it is valid only until the thread
    // decodes again; finish replaces it with a shrunk copy.
    return QImage(kept.data(), size.width(), size.height(), bytesPerLine, format);
}

struct TjHandle {
    // Destroys the handle on every return path of decodeJpeg.
    tjhandle handle = tjInitDecompress();
    ~TjHandle()
    {
        if (handle)
            tjDestroy(handle);
    }
};

tjscalingfactor scaledBy(int numerator)
{
    return tjscalingfactor{numerator, 8};
}

QSize scaledSize(const QSize &full, int numerator)
{
    // TJSCALED rounds up, so an odd size scaled by 1/8 still covers the last pixels.
    return QSize(TJSCALED(full.width(), scaledBy(numerator)), TJSCALED(full.height(), scaledBy(numerator)));
}

// Bytes of DCT coefficients libjpeg keeps for a progressive frame.
qint64 coefficientBytes(const QSize &size, int subsampling, int components)
{
    // Two bytes per coefficient, times the samples per pixel the subsampling leaves.
    const qint64 pixels = qint64(size.width()) * size.height();
    switch (subsampling) {
    case TJSAMP_GRAY: return pixels * 2;
    case TJSAMP_420:
    case TJSAMP_411: return pixels * 3;        // 1.5 samples per pixel, 2 bytes each
    case TJSAMP_422:
    case TJSAMP_440: return pixels * 4;
    // Other subsamplings are charged as full-resolution planes for at least three components.
    default: return pixels * 2 * qMax(components, 3);
    }
}

void cmykToRgb(QImage &image, bool inverted)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<uchar *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            uchar *p = line + x * 4;
            int c = p[0], m = p[1], yel = p[2], k = p[3];
            if (!inverted) {
                // Plain CMYK stores ink amounts; flipping turns them into amounts of light, as
                // Adobe files already store them.
                c = 255 - c; m = 255 - m; yel = 255 - yel; k = 255 - k;
            }
            // With light amounts, cyan 255 and black 128 give red 128.
            const QRgb rgb = qRgb(c * k / 255, m * k / 255, yel * k / 255);
            *reinterpret_cast<QRgb *>(p) = rgb;
        }
    }
}

// With headerOnly, stops before any pixel is decoded: a failure names the problem,
// an empty reason means the picture would decode.
DecodedPicture decodeJpeg(const QByteArray &bytes, const JpegMarkers &markers, const PictureRequest &request,
                          bool headerOnly = false)
{
    const int orientation = markers.orientation;
    const bool turned = turnsAxes(orientation, request.quarterTurns);
    if (!markers.hasFrame)
        return failure(tr("файл JPEG повреждён или обрезан"));
    const QSize full = markers.size;
    // Reported with every later failure so the caller still knows the page's shape.
    const QSize shownFull = turned ? full.transposed() : full;
    if (full.isEmpty())
        return failure(tr("в заголовке JPEG нет размера"));
    if (markers.precision != 8)
        return failure(tr("JPEG с точностью %1 бит на канал не поддерживается").arg(markers.precision), shownFull);
    if (markers.lossless)
        return failure(tr("JPEG без потерь не поддерживается"), shownFull);
    // These limits come from the markers alone and are checked before the decoder is created.
    if (markers.scans > PictureLimits::maxScans)
        return failure(tr("слишком много проходов прогрессивного JPEG (%1)").arg(markers.scans), shownFull);
    const qint64 pixels = qint64(full.width()) * full.height();
    if (pixels > PictureLimits::maxSourcePixels)
        return failure(tr("изображение слишком большое (%1×%2)").arg(full.width()).arg(full.height()), shownFull);

    TjHandle tj;
    if (!tj.handle)
        return failure(tr("декодер JPEG недоступен"), shownFull);
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto length = static_cast<unsigned long>(bytes.size());
    // TurboJPEG reads the header again for the subsampling and colour space the markers do not
    // give.
    if (tjDecompressHeader3(tj.handle, data, length, &width, &height, &subsampling, &colorspace) != 0)
        return failure(tr("файл JPEG повреждён: %1").arg(QString::fromLocal8Bit(tjGetErrorStr2(tj.handle))), shownFull);
    if (markers.progressive && coefficientBytes(full, subsampling, markers.components) > PictureLimits::maxCoefficientBytes)
        return failure(tr("прогрессивный JPEG слишком большой (%1×%2)").arg(width).arg(height), shownFull);

    // The smallest DCT reduction still covering the box; then the budget may ask for less.
    QSize boxInStored = request.target;
    if (boxInStored.isValid() && turned)
        boxInStored.transpose();
    // Example: a 4000×3000 page in an 800×600 box gives exact 800×600; 1/8 gives 500×375, too
    // small, 2/8 gives 1000×750, so 1000×750 is decoded and then shrunk.
    QSize exact = fittedSize(full, boxInStored);
    int numerator = jpegScaleNumerator(full, exact);
    // Each step down shrinks the decode by an eighth of the full size until it fits the budget.
    while (numerator > 1 && pixelBytes(scaledSize(full, numerator)) > request.budgetBytes)
        --numerator;
    const QSize decoded = scaledSize(full, numerator);
    // When the budget forced a decode smaller than the box, that size becomes the result instead
    // of being scaled up.
    if (decoded.width() < exact.width() || decoded.height() < exact.height())
        exact = decoded;   // the budget allowed less than the box: never enlarge again
    // Even 1/8 can exceed a small budget; then nothing is decoded.
    if (pixelBytes(decoded) > request.budgetBytes)
        return failure(tr("изображение не помещается в отведённую память (%1×%2)").arg(width).arg(height), shownFull);
    // An empty reason with the size means the header checks passed.
    if (headerOnly)
        return failure(QString(), shownFull);

    const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    const bool gray = colorspace == TJCS_GRAY;
    // The kept buffer is used only when the pixels are shrunk afterwards.
    QImage image = decodingTarget(decoded, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32, decoded != exact);
    if (image.isNull())
        return failure(tr("недостаточно памяти"), shownFull);
    // BGRX matches Format_RGB32's byte order on little-endian machines.
    const int format = gray ? TJPF_GRAY : cmyk ? TJPF_CMYK : TJPF_BGRX;
    // Warnings (a truncated tail, stray bytes) still give a picture: show what is there.
    const int flags = TJFLAG_LIMITSCANS;
    if (tjDecompress2(tj.handle, data, length, image.bits(), decoded.width(), int(image.bytesPerLine()),
                      decoded.height(), format, flags) != 0
        && tjGetErrorCode(tj.handle) != TJERR_WARNING) {
        const QString why = QString::fromLocal8Bit(tjGetErrorStr2(tj.handle));
        // A failure mentioning scans comes from that limit and gets its own reason.
        if (why.contains(QLatin1String("scans")))
            return failure(tr("слишком много проходов прогрессивного JPEG"), shownFull);
        return failure(tr("файл JPEG повреждён или обрезан: %1").arg(why), shownFull);
    }
    if (cmyk)
        cmykToRgb(image, markers.adobe);
    DecodedPicture result;
    result.fullSize = shownFull;
    result.image = finish(std::move(image), exact, orientation, request.quarterTurns);
    return result;
}

DecodedPicture decodeOther(const QByteArray &bytes, const PictureRequest &request)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format is taken from the bytes, not from a file name.
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return failure(tr("это не изображение JPEG"));
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return failure(tr("размер изображения не читается"));
    // Qt's transformation is mapped to EXIF numbering so finish treats both paths alike.
    const int orientation = [&] {
        switch (reader.transformation()) {
        case QImageIOHandler::TransformationMirror: return 2;
        case QImageIOHandler::TransformationRotate180: return 3;
        case QImageIOHandler::TransformationFlip: return 4;
        case QImageIOHandler::TransformationFlipAndRotate90: return 5;
        case QImageIOHandler::TransformationRotate90: return 6;
        case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
        case QImageIOHandler::TransformationRotate270: return 8;
        default: return 1;
        }
    }();
    const bool turned = turnsAxes(orientation, request.quarterTurns);
    const QSize shownFull = turned ? full.transposed() : full;
    if (qint64(full.width()) * full.height() > PictureLimits::maxSourcePixels)
        return failure(tr("изображение слишком большое (%1×%2)").arg(full.width()).arg(full.height()), shownFull);
    QSize box = request.target;
    if (box.isValid() && turned)
        box.transpose();
    QSize exact = fittedSize(full, box);
    // Halves until the budget holds, at least one pixel per axis.
    while (pixelBytes(exact) > request.budgetBytes)
        exact = (exact / 2).expandedTo(QSize(1, 1));
    // Qt's readers allocate the whole picture even when asked for a smaller one.
    if (pixelBytes(full) > request.budgetBytes)
        return failure(tr("изображение не помещается в отведённую память (%1×%2)").arg(full.width()).arg(full.height()), shownFull);
    // Readers without scaled reading return the full size, and finish shrinks it.
    if (exact != full && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(exact);
    // finish applies the orientation; reading with auto-transform would apply it twice.
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image))
        return failure(tr("изображение повреждено: %1").arg(reader.errorString()), shownFull);
    // Grey is kept so areaShrunk can take its own grey path; other formats become 32-bit, with
    // alpha if the source has it.
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32_Premultiplied
        && image.format() != QImage::Format_Grayscale8)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    DecodedPicture result;
    result.fullSize = shownFull;
    result.image = finish(std::move(image), exact, orientation, request.quarterTurns);
    return result;
}

qint64 defaultBudgetBytes()
{
    // The default of PictureRequest, so checks match what the display uses.
    return PictureRequest().budgetBytes;
}

} // namespace

QString jpegProblem(const QByteArray &bytes, PictureCheck depth)
{
    if (bytes.isEmpty())
        return tr("файл пуст");
    try {
        const JpegMarkers markers = readJpegMarkers(bytes);
        if (!markers.isJpeg)
            return tr("это не изображение JPEG");
        // A frame without an end-of-image marker is reported as cut; with no frame at all,
        // decodeJpeg names the damage.
        if (markers.hasFrame && !markers.ended)
            return tr("файл JPEG обрезан: в нём нет конца изображения");
        // The smallest DCT scale: every scan is read, hardly any pixel is made.
        PictureRequest smallest;
        // A 1×1 box makes jpegScaleNumerator choose 1, the smallest scale.
        smallest.target = QSize(1, 1);
        const bool headerOnly = depth == PictureCheck::Header;
        const DecodedPicture picture = decodeJpeg(bytes, markers, smallest, headerOnly);
        if (headerOnly || picture.ok())
            return picture.reason;
        // Falls back to a general text when the decode gave neither a picture nor a reason.
        return picture.reason.isEmpty() ? tr("файл JPEG не читается") : picture.reason;
    } catch (const std::bad_alloc &) {
        return tr("недостаточно памяти");
    }
}

QString pictureHeaderProblem(QImageReader &reader)
{
    if (!reader.canRead())
        return tr("изображение не читается");
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty())
        return tr("размер изображения не читается");
    if (qint64(full.width()) * full.height() > PictureLimits::maxSourcePixels)
        return tr("изображение слишком большое (%1×%2)").arg(full.width()).arg(full.height());
    // The display reads such formats whole: what does not fit its budget is never shown.
    if (pixelBytes(full) > defaultBudgetBytes())
        return tr("изображение не помещается в отведённую память (%1×%2)").arg(full.width()).arg(full.height());
    return {};
}

QString pictureFailureCaption()
{
    return QStringLiteral("Не удаётся показать страницу");
}

QString pictureFailureText(const QString &reason)
{
    // An empty reason gives the caption alone.
    return reason.isEmpty() ? pictureFailureCaption() : pictureFailureCaption() + QStringLiteral(":\n") + reason;
}

int jpegScaleNumerator(const QSize &full, const QSize &target)
{
    if (!target.isValid() || target.isEmpty())
        return 8;
    // The first numerator whose scaled size covers the target on both axes; 8 when none smaller
    // does.
    for (int numerator = 1; numerator < 8; ++numerator) {
        const QSize scaled = scaledSize(full, numerator);
        if (scaled.width() >= target.width() && scaled.height() >= target.height())
            return numerator;
    }
    return 8;
}

DecodedPicture decodePagePicture(const QByteArray &bytes, const PictureRequest &request)
{
    if (bytes.isEmpty())
        return failure(tr("файл пуст"));
    try {
        const JpegMarkers markers = readJpegMarkers(bytes);
        // Only the start-of-image marker decides the path; a damaged JPEG never falls through to
        // QImageReader.
        if (markers.isJpeg)
            return decodeJpeg(bytes, markers, request);
        return decodeOther(bytes, request);
    } catch (const std::bad_alloc &) {
        return failure(tr("недостаточно памяти"));
    }
}

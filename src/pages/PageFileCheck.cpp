/*
 * Checks whether a file can become a page, and reads it. Both public functions start with opened,
 * which judges only the first bytes and the size. After that they part: pageFileProblem reads only
 * a JPEG whole, and checks other formats through Qt's image reader on the file itself.
 * readPageFile reads every file whole, decodes JPEGs, and checks the other formats from the bytes
 * in memory. Problems come back as user messages, which readPageFile throws as IntakeError.
 */
#include "PageFileCheck.h"

#include "PaperRules.h"
#include "picture/PagePicture.h"
#include "picture/PictureFormat.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace {

// The formats a page may be in, told by their first bytes.
using Format = PictureFormat;

// Gives QImageReader the format found by content, so the file's name never picks the decoder. JPEG
// and unknown formats get an empty name.
QByteArray readerFormat(Format format)
{
    switch (format) {
    case Format::Png: return QByteArrayLiteral("png");
    case Format::Tiff: return QByteArrayLiteral("tiff");
    case Format::Bmp: return QByteArrayLiteral("bmp");
    default: return {};
    }
}

QString megabytes(qint64 bytes)
{
    // Rounded up: 1 byte gives 1 MB, and exactly 100 MB gives 100.
    return QString::number((bytes + 1024 * 1024 - 1) / (1024 * 1024));
}

const QString kNotPicture = QStringLiteral("это не изображение JPEG, PNG, TIFF или BMP.");

// Opens the file and judges its first bytes and its size; the format, or the problem.
std::optional<QString> opened(QFile &file, Format &format)
{
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("файл не открывается: %1").arg(file.errorString());
    const qint64 size = file.size();
    if (size == 0)
        return QStringLiteral("файл пуст.");
    // peek leaves the read position at the start, so a later readAll still gets the whole file.
    format = pictureFormatOf(file.peek(16));
    if (format == Format::None)
        return kNotPicture;
    // The size is checked after the format, so a large file that is no picture is reported as not
    // a picture.
    if (size > MaxPageFileBytes)
        return QStringLiteral("файл слишком большой для страницы: %1 МБ, а можно не более %2 МБ.")
            .arg(megabytes(size), megabytes(MaxPageFileBytes));
    return std::nullopt;
}

std::optional<QString> readWhole(QFile &file, QByteArray &bytes)
{
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return QStringLiteral("файл не читается: %1").arg(file.errorString());
    return std::nullopt;
}

// An empty problem text means the check passed.
std::optional<QString> orNothing(const QString &problem)
{
    if (problem.isEmpty())
        return std::nullopt;
    return problem;
}

// A PNG, TIFF or BMP by its header: what the display's reader makes of it.
std::optional<QString> headerProblem(QIODevice *device, Format format)
{
    QImageReader reader(device, readerFormat(format));
    return orNothing(pictureHeaderProblem(reader));
}

} // namespace

std::optional<QString> pageFileProblem(const QString &path)
{
    QFile file(path);
    Format format = Format::None;
    if (const std::optional<QString> problem = opened(file, format))
        return problem;
    if (format != Format::Jpeg)
        return headerProblem(&file, format);
    QByteArray bytes;
    if (const std::optional<QString> problem = readWhole(file, bytes))
        return problem;
    return orNothing(jpegProblem(bytes, PictureCheck::Header));
}

QByteArray readPageFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    Format format = Format::None;
    QByteArray bytes;
    std::optional<QString> problem = opened(file, format);
    if (!problem)
        problem = readWhole(file, bytes);
    if (!problem && format == Format::Jpeg)
        problem = orNothing(jpegProblem(bytes, PictureCheck::Decode));
    if (!problem && format != Format::Jpeg) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        problem = headerProblem(&buffer, format);
    }
    if (problem)
        throw IntakeError(name, *problem);
    return bytes;
}

/*
 * Tells a picture's format from the first bytes of its content by prefix comparison, and maps each
 * format to a file suffix. Bytes matching no signature, including an empty or too short head, give
 * None, whose suffix is "bin".
 */
#include "PictureFormat.h"

PictureFormat pictureFormatOf(const QByteArray &head)
{
    if (head.startsWith("\xFF\xD8\xFF"))
        return PictureFormat::Jpeg;
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return PictureFormat::Png;
    // Each signature is built with an explicit length of four, so its zero byte is compared too; a
    // plain literal would end at that byte.
    if (head.startsWith(QByteArray("II*\0", 4)) || head.startsWith(QByteArray("MM\0*", 4))
        || head.startsWith(QByteArray("II+\0", 4)) || head.startsWith(QByteArray("MM\0+", 4)))
        return PictureFormat::Tiff;
    if (head.startsWith("BM"))
        return PictureFormat::Bmp;
    return PictureFormat::None;
}

QString pictureFileSuffix(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Jpeg: return QStringLiteral("jpg");
    case PictureFormat::Png: return QStringLiteral("png");
    case PictureFormat::Tiff: return QStringLiteral("tif");
    case PictureFormat::Bmp: return QStringLiteral("bmp");
    case PictureFormat::None: break;
    }
    return QStringLiteral("bin");
}

#pragma once

#include <QByteArray>
#include <QString>

// The formats a stored page may be in, told by the content's first bytes,
// never by a file's name.
enum class PictureFormat { Jpeg, Png, Tiff, Bmp, None };

// The format whose signature the bytes start with; None for anything else.
PictureFormat pictureFormatOf(const QByteArray &head);

// The usual file name extension of the format, without the dot; "bin" for None.
QString pictureFileSuffix(PictureFormat format);

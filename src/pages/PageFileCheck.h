#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What a file must be to become a page: a picture the program can show. A JPEG
// is stored as it is; a PNG, TIFF or BMP is stored as picked too and shown
// through the same pipeline. The content decides, never the file's name.

// A larger file is no scanned page (a 600-dpi A3 scan is a few tens of MB).
inline constexpr qint64 MaxPageFileBytes = 100LL * 1024 * 1024;

// Why the file cannot become a page, or nothing when it can; checked before a
// run, for every file. The header is read first, so that anything else is
// refused without reading it; a JPEG within the size bound is read whole for
// its markers, its header and its end, but not decoded.
std::optional<QString> pageFileProblem(const QString &path);

// The file's bytes as they will be stored, checked as they are read (a JPEG is
// decoded at its smallest scale, so that damage inside it shows too). Throws
// IntakeError naming the file.
QByteArray readPageFile(const QString &path);

#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The number of pages in a PDF's page tree, counted from its leaves (/Kids
// down to each /Page), not taken from the /Count its nodes declare: a /Count
// may lie, and the PDF library believes it. Every object is looked up by its
// "N G obj" header in the bytes, so a broken cross-reference table does not
// matter. Nothing when the tree cannot be walked here (its nodes packed into
// compressed object streams, a loop, a node missing, more nodes than
// MaxPageTreeNodes): the caller then checks the pages another way.
inline constexpr int MaxPageTreeNodes = 200000;
std::optional<int> pdfPageTreeCount(const QByteArray &pdf);
// The same for the file at path; nothing when it cannot be read.
std::optional<int> pdfFilePageTreeCount(const QString &path);

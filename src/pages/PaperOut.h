#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

class Dataset;
class QPagedPaintDevice;

// The stored pictures of the pages dataset, in its order (page order), read
// without moving its current row.
QVector<QByteArray> documentPages(const Dataset &scan);

// A stored page decoded for printing; null when the bytes are no picture.
QImage decodePagePicture(const QByteArray &bytes);

// Called before each page with its 0-based index; false stops the output.
using PageProgress = std::function<bool(int page)>;

// Paints one scan per sheet, fitted into the paintable area keeping its
// proportions and centred; a page that is no picture gives a sheet saying so.
// Returns false when stopped by the progress callback.
bool paintDocumentPages(QPagedPaintDevice &device, const QVector<QByteArray> &pages,
                        const PageProgress &progress = {});

// Writes the pages into one A4 PDF file, replacing it only when complete; a
// page's recognised text (texts, in page order) goes over it as an invisible
// layer. Returns false when stopped; throws std::runtime_error with a Russian
// reason when the file cannot be written or a page cannot go in as it is
// (pagesNotForPdf tells which beforehand).
bool writeDocumentPdf(const QString &path, const QVector<QByteArray> &pages, const QString &title,
                      const PageProgress &progress = {}, const QStringList &texts = {});

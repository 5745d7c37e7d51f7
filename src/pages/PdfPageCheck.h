#pragma once

#include "JpegPdfWriter.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <QVector>

// A stored page as it goes into a PDF: the stored JPEG as it is, or the
// picture drawn again as a JPEG; or, when neither can be done, why not. A
// page is checked by the picture floor's own rules (a whole JPEG within the
// picture limits that decodes), so that no placeholder and no picture of
// impossible size is ever written in its place.
struct PdfPage {
    QByteArray jpeg;
    JpegPdfWriter::JpegInfo info;
    QString problem;   // empty when the page can go in
};
PdfPage pageForPdf(const QByteArray &stored);

// The pages (1-based numbers) that cannot go into a PDF, with why not.
QVector<QPair<int, QString>> pagesNotForPdf(const QVector<QByteArray> &pages);

// Why the PDF written at path is not what was meant, read back by the
// program's own PDF reader: it does not load, or holds another number of
// pages. Empty when it is right.
QString writtenPdfProblem(const QString &path, int pages);

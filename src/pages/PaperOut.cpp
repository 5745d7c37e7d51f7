/*
 * Turns a document's stored page pictures into output. documentPages reads the scans from the
 * pages dataset row by row. paintDocumentPages decodes each one and paints one per sheet of a
 * paged device. writeDocumentPdf packs them into a PDF under a temporary name and moves it over
 * the target only after the check passes. Both output functions ask the progress callback before
 * each page and stop when it returns false.
 */
#include "PaperOut.h"

#include "JpegPdfWriter.h"
#include "PdfPageCheck.h"
#include "PaperRules.h"
#include "data/Dataset.h"
#include "data/WholeFile.h"

#include <QBuffer>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <stdexcept>

QVector<QByteArray> documentPages(const Dataset &scan)
{
    QVector<QByteArray> pages;
    if (!scan.isOpen())
        return pages;
    const int column = scan.fieldIndex(QStringLiteral("DocScan"));
    // Without the picture column the list is empty, which the handlers report as a document with
    // no pages.
    if (column < 0)
        return pages;
    pages.reserve(scan.recordCount());
    for (int row = 0; row < scan.recordCount(); ++row)
        pages.append(scan.value(row, column).toByteArray());
    return pages;
}

QImage decodePagePicture(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // A failed read gives a null image rather than an exception; the painter turns it into a text
    // sheet.
    return reader.read();
}

bool paintDocumentPages(QPagedPaintDevice &device, const QVector<QByteArray> &pages, const PageProgress &progress)
{
    QPainter painter(&device);
    // A device that could not start painting, such as a printer that failed to begin, is reported
    // by throwing.
    if (!painter.isActive())
        throw std::runtime_error("Не удалось начать вывод страниц.");
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect area(0, 0, device.width(), device.height());
    for (int i = 0; i < pages.size(); ++i) {
        if (progress && !progress(i))
            return false;
        // The first page goes on the sheet the painter already opened, so three pages give three
        // sheets, not four.
        if (i > 0)
            device.newPage();
        const QImage picture = decodePagePicture(pages.at(i));
        if (picture.isNull()) {
            painter.drawText(area, Qt::AlignCenter, QStringLiteral("Страница %1: изображение не читается").arg(i + 1));
            continue;
        }
        // Example: a 2000×3000 scan on a 4000×5600 area scales to 3733×5600 and is centred,
        // leaving about 133 pixels at each side.
        QRect target(QPoint(), picture.size().scaled(area.size(), Qt::KeepAspectRatio));
        target.moveCenter(area.center());
        painter.drawImage(target, picture);
    }
    return true;
}

bool writeDocumentPdf(const QString &path, const QVector<QByteArray> &pages, const QString &title,
                      const PageProgress &progress, const QStringList &texts)
{
    // Written whole beside the target, read back, and only then put in its
    // place: a PDF the reader refuses never replaces the old file.
    const QString written = QStringLiteral("%1.%2.part").arg(path).arg(QCoreApplication::applicationPid());
    WholeFile file(written);
    file.open();
    JpegPdfWriter writer(file, title);
    for (int i = 0; i < pages.size(); ++i) {
        // Stopping here leaves the target path untouched, since only the .part file was being
        // written.
        if (progress && !progress(i)) {
            file.cancelWriting();
            return false;
        }
        // Never a placeholder: a page that cannot go in stops the output (the
        // handler has asked about such pages before and left them out).
        const PdfPage page = pageForPdf(pages.at(i));
        if (!page.problem.isEmpty()) {
            file.cancelWriting();
            throw std::runtime_error(QStringLiteral("Документ не сохранён в PDF: страницу %1 нельзя перенести в PDF (%2).")
                                         .arg(i + 1).arg(page.problem).toStdString());
        }
        // texts.value(i) is empty when the list is shorter than the pages, so a page without
        // recognised text still goes in.
        writer.addPage(page.jpeg, page.info, texts.value(i));
    }
    writer.finish();
    file.finish();
    if (const QString problem = writtenPdfProblem(written, int(pages.size())); !problem.isEmpty()) {
        QFile::remove(written);
        throw std::runtime_error(QStringLiteral("Документ не сохранён в PDF: %1 («%2»); прежний файл не изменён.")
                                     .arg(problem, QDir::toNativeSeparators(path)).toStdString());
    }
    WholeFiles::replace(written, path);
    return true;
}

#include "PaperOut.h"

#include "JpegPdfWriter.h"
#include "PaperRules.h"
#include "data/Dataset.h"
#include "data/WholeFile.h"

#include <QBuffer>
#include <QImageReader>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QSaveFile>
#include <stdexcept>

QVector<QByteArray> documentPages(const Dataset &scan)
{
    QVector<QByteArray> pages;
    if (!scan.isOpen())
        return pages;
    const int column = scan.fieldIndex(QStringLiteral("DocScan"));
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
    return reader.read();
}

bool paintDocumentPages(QPagedPaintDevice &device, const QVector<QByteArray> &pages, const PageProgress &progress)
{
    QPainter painter(&device);
    if (!painter.isActive())
        throw std::runtime_error("Не удалось начать вывод страниц.");
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect area(0, 0, device.width(), device.height());
    for (int i = 0; i < pages.size(); ++i) {
        if (progress && !progress(i))
            return false;
        if (i > 0)
            device.newPage();
        const QImage picture = decodePagePicture(pages.at(i));
        if (picture.isNull()) {
            painter.drawText(area, Qt::AlignCenter, QStringLiteral("Страница %1: изображение не читается").arg(i + 1));
            continue;
        }
        QRect target(QPoint(), picture.size().scaled(area.size(), Qt::KeepAspectRatio));
        target.moveCenter(area.center());
        painter.drawImage(target, picture);
    }
    return true;
}

bool writeDocumentPdf(const QString &path, const QVector<QByteArray> &pages, const QString &title,
                      const PageProgress &progress, const QStringList &texts)
{
    WholeFile file(path);
    file.open();
    JpegPdfWriter writer(file, title);
    for (int i = 0; i < pages.size(); ++i) {
        if (progress && !progress(i)) {
            file.cancelWriting();
            return false;
        }
        QByteArray jpeg = pages.at(i);
        JpegPdfWriter::JpegInfo info = JpegPdfWriter::inspect(jpeg);
        // Anything a PDF cannot carry as it is (CMYK, another format, no
        // picture at all) is drawn again as an ordinary JPEG.
        if (info.components == 0) {
            QImage picture = decodePagePicture(jpeg);
            if (picture.isNull()) {
                picture = QImage(1654, 2339, QImage::Format_RGB32);
                picture.fill(Qt::white);
                QPainter painter(&picture);
                QFont font;
                font.setPixelSize(48);
                painter.setFont(font);
                painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Страница %1: изображение не читается").arg(i + 1));
            }
            jpeg = encodePageJpeg(picture);
            info = JpegPdfWriter::inspect(jpeg);
        }
        writer.addPage(jpeg, info, texts.value(i));
    }
    writer.finish();
    file.finish();
    return true;
}

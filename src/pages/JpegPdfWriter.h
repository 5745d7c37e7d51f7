#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSize>
#include <QString>
#include <QVector>

// Writes JPEG pictures into a PDF as they are stored (DCTDecode): no second
// compression, so a page keeps its quality and the output is as quick as
// copying the bytes. One A4 sheet per picture, fitted and centred.
class JpegPdfWriter {
public:
    // The size and colour components from a JPEG's frame header; components
    // 0 when the bytes are no JPEG a PDF can carry as it is.
    struct JpegInfo {
        QSize size;
        int components = 0;
    };
    static JpegInfo inspect(const QByteArray &jpeg);

    JpegPdfWriter(QIODevice &device, const QString &title);
    // Adds a sheet; bytes that cannot go in as they are must be re-encoded first.
    // The page's recognised text, when given, lies over the picture as an
    // invisible layer, so that the PDF can be searched and copied from.
    void addPage(const QByteArray &jpeg, const JpegInfo &info, const QString &text = {});
    // Writes the page tree, the cross-reference table and the trailer.
    void finish();
    bool failed() const { return m_failed; }

private:
    int beginObject();
    int textFont();
    static QByteArray textLayer(const QString &text, double x, double y, double w, double h);
    void write(const QByteArray &bytes);

    QIODevice &m_device;
    QString m_title;
    qint64 m_written = 0;
    bool m_failed = false;
    QVector<qint64> m_offsets;   // of objects 1..n
    QVector<int> m_pageObjects;
    int m_font = 0;   // the text layer's font, written with the first page that has text
};

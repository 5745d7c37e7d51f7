#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>

class QPdfDocument;

// A PDF file read for pages: each page rendered at 200 dpi on white.
class PdfPages {
public:
    // Loads the file; throws IntakeError (with the file name) when it is
    // encrypted, damaged or not a PDF at all.
    explicit PdfPages(const QString &path);
    ~PdfPages();
    PdfPages(const PdfPages &) = delete;
    PdfPages &operator=(const PdfPages &) = delete;

    const QString &path() const { return m_path; }
    int pageCount() const;
    // The page (0-based) as a picture; throws IntakeError when it cannot be rendered.
    QImage render(int page) const;
    // The page as the JPEG bytes of a stored page.
    QByteArray renderJpeg(int page) const;

    // The pixel size of a page of the given size in points at the render
    // resolution; pages of absurd size are scaled down to a sane bound.
    static QSize renderSize(const QSizeF &points);

private:
    QString m_path;
    std::unique_ptr<QPdfDocument> m_document;
};

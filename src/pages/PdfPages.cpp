#include "PdfPages.h"

#include "PaperRules.h"

#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>

namespace {

// About an A2 sheet at 200 dpi along the longer side: enough for any office
// page, and a hostile page size cannot ask for gigabytes.
constexpr int MaxRenderSide = 4700;

QString loadFailure(QPdfDocument::Error error)
{
    switch (error) {
    case QPdfDocument::Error::IncorrectPassword:
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("документ PDF защищён паролем или шифрованием; снимите защиту и добавьте его снова.");
    case QPdfDocument::Error::FileNotFound:
        return QStringLiteral("файл не найден или не открывается.");
    case QPdfDocument::Error::InvalidFileFormat:
        return QStringLiteral("файл повреждён или не является документом PDF.");
    default:
        return QStringLiteral("документ PDF не удалось прочитать.");
    }
}

} // namespace

PdfPages::PdfPages(const QString &path) : m_path(path), m_document(std::make_unique<QPdfDocument>())
{
    const QString name = QFileInfo(path).fileName();
    const QPdfDocument::Error error = m_document->load(path);
    if (error != QPdfDocument::Error::None)
        throw IntakeError(name, loadFailure(error));
    if (m_document->pageCount() <= 0)
        throw IntakeError(name, QStringLiteral("в документе PDF нет страниц."));
}

PdfPages::~PdfPages() = default;

int PdfPages::pageCount() const
{
    return m_document->pageCount();
}

QSize PdfPages::renderSize(const QSizeF &points)
{
    QSizeF pixels = points * (PdfRenderDpi / 72.0);
    if (pixels.isEmpty())
        return {};
    const qreal longer = qMax(pixels.width(), pixels.height());
    if (longer > MaxRenderSide)
        pixels *= MaxRenderSide / longer;
    return QSize(qMax(1, qRound(pixels.width())), qMax(1, qRound(pixels.height())));
}

QImage PdfPages::render(int page) const
{
    const QString name = QFileInfo(m_path).fileName();
    const QSize size = renderSize(m_document->pagePointSize(page));
    QImage rendered = size.isEmpty() ? QImage() : m_document->render(page, size);
    if (rendered.isNull())
        throw IntakeError(name, QStringLiteral("страницу %1 документа PDF не удалось отрисовать.").arg(page + 1));
    // Paper is white: transparent parts of the page must not turn black in the JPEG.
    QImage page200(rendered.size(), QImage::Format_RGB32);
    page200.fill(Qt::white);
    QPainter(&page200).drawImage(0, 0, rendered);
    return page200;
}

QByteArray PdfPages::renderJpeg(int page) const
{
    const QByteArray bytes = encodePageJpeg(render(page));
    if (bytes.isEmpty())
        throw IntakeError(QFileInfo(m_path).fileName(),
                          QStringLiteral("страницу %1 не удалось сохранить как JPEG.").arg(page + 1));
    return bytes;
}

/*
 * Decides whether each stored page picture can go into a PDF, and checks a written PDF afterwards.
 * pageForPdf passes a stored JPEG through unchanged when JpegPdfWriter::inspect reports components
 * and the picture decodes within the size limit. Otherwise it decodes the picture and encodes it
 * again as an ordinary JPEG. pagesNotForPdf runs that over a list. writtenPdfProblem reloads the
 * file and compares both the library's page count and the walked page tree against the expected
 * number.
 */
#include "PdfPageCheck.h"

#include "PaperRules.h"
#include "PdfPageTree.h"
#include "picture/PagePicture.h"

#include <QPdfDocument>

PdfPage pageForPdf(const QByteArray &stored)
{
    if (stored.isEmpty())
        return {{}, {}, QStringLiteral("в базе нет её изображения")};
    // A nonzero component count means the bytes can be carried as they are; zero sends the page to
    // be encoded again.
    const JpegPdfWriter::JpegInfo info = JpegPdfWriter::inspect(stored);
    if (info.components > 0) {
        // A JPEG goes in as stored: only when it is whole and decodes.
        if (const QString problem = jpegProblem(stored, PictureCheck::Decode); !problem.isEmpty())
            return {{}, {}, problem};
        // Widened to qint64 before multiplying, so that 50000×50000 does not overflow an int.
        if (qint64(info.size.width()) * info.size.height() > PictureLimits::maxSourcePixels)
            return {{}, {}, QStringLiteral("изображение слишком большое (%1×%2)").arg(info.size.width()).arg(info.size.height())};
        return {stored, info, {}};
    }
    // Anything a PDF cannot carry as it is (CMYK, another format) is drawn again as an ordinary JPEG.
    PictureRequest whole;
    whole.budgetBytes = PictureLimits::fullResolutionBudgetBytes;
    const DecodedPicture picture = decodePagePicture(stored, whole);
    if (!picture.ok())
        return {{}, {}, picture.reason.isEmpty() ? QStringLiteral("изображение не читается") : picture.reason};
    const QByteArray jpeg = encodePageJpeg(picture.image);
    const JpegPdfWriter::JpegInfo drawn = JpegPdfWriter::inspect(jpeg);
    // If inspect still rejects the new JPEG, there is no way in, and the pixel size is reported.
    if (drawn.components == 0)
        return {{}, {}, QStringLiteral("изображение такого размера (%1×%2) нельзя записать в PDF")
                            .arg(picture.image.width()).arg(picture.image.height())};
    return {jpeg, drawn, {}};
}

QVector<QPair<int, QString>> pagesNotForPdf(const QVector<QByteArray> &pages)
{
    QVector<QPair<int, QString>> problems;
    for (int i = 0; i < pages.size(); ++i) {
        if (const PdfPage page = pageForPdf(pages.at(i)); !page.problem.isEmpty())
            problems.append({i + 1, page.problem});
    }
    return problems;
}

QString writtenPdfProblem(const QString &path, int pages)
{
    QPdfDocument document;
    if (document.load(path) != QPdfDocument::Error::None)
        return QStringLiteral("записанный файл не читается как документ PDF");
    if (document.pageCount() != pages)
        return QStringLiteral("в записанном файле %1 стр. вместо %2").arg(document.pageCount()).arg(pages);
    // -1 stands for a tree that could not be walked. Such a file is reported as a mismatch with -1
    // as its count.
    int inTree = -1;
    if (const std::optional<int> tree = pdfFilePageTreeCount(path))
        inTree = *tree;
    if (inTree != pages)
        return QStringLiteral("в дереве страниц записанного файла %1 стр. вместо %2").arg(inTree).arg(pages);
    return {};
}

/*
 * Builds a PDF by hand, writing each object to the device as soon as it is made. The constructor
 * writes the header and reserves the slots for objects 1 and 2. beginObject records where each
 * later object starts. addPage writes a picture's image, content and page objects, and textFont
 * adds the shared font the first time a page has text. finish must come last: it writes the
 * catalogue and page tree at the end, then the cross-reference table built from the recorded
 * offsets.
 */
#include "JpegPdfWriter.h"

#include <QStringList>
#include <algorithm>

namespace {

// A4 in points.
constexpr double SheetWidth = 595.28;
constexpr double SheetHeight = 841.89;
// Objects 1 and 2 are fixed: the catalogue and the page tree.
constexpr int CatalogObject = 1;
// Their offsets are filled only in finish, so that the page tree can list every page added before
// it.
constexpr int PagesObject = 2;

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 2);
}

// A PDF text string: UTF-16 with its byte-order mark, written in hex.
QByteArray pdfText(const QString &text)
{
    QByteArray hex = "<FEFF";
    for (QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

// The text layer's glyphs are never drawn (render mode 3): a font whose
// codes are Unicode code units, mapped back to Unicode for search and copy.
const char *const ToUnicodeCMap =
    "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
    "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
    "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
    "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
    "1 beginbfrange\n<0000> <FFFF> <0000>\nendbfrange\n"
    "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

// Every code's advance, in thousandths of the font size.
constexpr double GlyphWidth = 0.5;

// Same code units as pdfText but without the byte-order mark: under Identity-H each two-byte code
// is one glyph, so "AB" becomes <00410042>.
QByteArray hexUnits(const QString &text)
{
    QByteArray hex = "<";
    for (QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex + '>';
}

} // namespace

// Written once per file and then reused: the ToUnicode stream, the descriptor, the CID font and
// the Type0 font that pages name as F0, four objects in that order.
int JpegPdfWriter::textFont()
{
    if (m_font)
        return m_font;
    const int toUnicode = beginObject();
    const QByteArray cmap(ToUnicodeCMap);
    write("<< /Length " + QByteArray::number(cmap.size()) + " >>\nstream\n" + cmap + "endstream\nendobj\n");
    const int descriptor = beginObject();
    write("<< /Type /FontDescriptor /FontName /KelvraTextLayer /Flags 5 /FontBBox [0 0 500 1000] /ItalicAngle 0"
          " /Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 >>\nendobj\n");
    const int cidFont = beginObject();
    write("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /KelvraTextLayer /CIDSystemInfo << /Registry (Adobe)"
          " /Ordering (Identity) /Supplement 0 >> /FontDescriptor " + QByteArray::number(descriptor)
          + " 0 R /DW 500 /CIDToGIDMap /Identity >>\nendobj\n");
    m_font = beginObject();
    write("<< /Type /Font /Subtype /Type0 /BaseFont /KelvraTextLayer /Encoding /Identity-H /DescendantFonts ["
          + QByteArray::number(cidFont) + " 0 R] /ToUnicode " + QByteArray::number(toUnicode) + " 0 R >>\nendobj\n");
    return m_font;
}

// The text's lines spread over the picture's area from its top, one under the
// other: where the words stood on the page is not stored.
QByteArray JpegPdfWriter::textLayer(const QString &text, double x, double y, double w, double h)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    if (lines.isEmpty())
        return {};
    // At least 40 slots, so a short text keeps moderate line heights: an 800-point-high picture
    // with 3 lines gets 800/40 = 20; with 50 lines it gets 800/52.
    const double lineHeight = h / std::max<qsizetype>(lines.size() + 2, 40);
    QByteArray out = "BT 3 Tr\n";
    // Each line's font size, for example: with lineHeight 20 and a 500-point-wide picture, a
    // 40-character line gets min(16, 450/20) = 16, and a 100-character line gets 450/50 = 9.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // As large as the line allows, and no wider than the picture.
        const double size = std::min(lineHeight * 0.8, w * 0.9 / (std::max<qsizetype>(lines[i].size(), 1) * GlyphWidth));
        const double baseline = y + h - (double(i) + 2) * lineHeight;
        out += "/F0 " + number(size) + " Tf 1 0 0 1 " + number(x + w * 0.05) + ' ' + number(baseline) + " Tm "
               + hexUnits(lines[i]) + " Tj\n";
    }
    return out + "ET\n";
}

// Walks the JPEG markers after the start-of-image, skipping each segment by its length, until a
// frame header gives the size and the component count. Every other outcome returns components 0.
JpegPdfWriter::JpegInfo JpegPdfWriter::inspect(const QByteArray &jpeg)
{
    const auto *b = reinterpret_cast<const uchar *>(jpeg.constData());
    const qsizetype n = jpeg.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8)
        return {};
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (b[i] != 0xFF)
            return {};
        const uchar marker = b[i + 1];
        if (marker == 0xFF) {   // fill byte
            ++i;
            continue;
        }
        const int length = (b[i + 2] << 8) | b[i + 3];
        // Baseline, extended and progressive Huffman frames: what PDF readers take.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            // The frame header needs bytes i+4 to i+9: precision, height, width and component
            // count.
            if (i + 10 > n || length < 8)
                return {};
            // Only 8-bit samples go into a PDF as they are.
            if (b[i + 4] != 8)
                return {};
            const int height = (b[i + 5] << 8) | b[i + 6];
            const int width = (b[i + 7] << 8) | b[i + 8];
            const int components = b[i + 9];
            if (width <= 0 || height <= 0 || (components != 1 && components != 3))
                return {};
            return {QSize(width, height), components};
        }
        // End of image or start of scan before any frame header means there is no size to be had.
        if (marker == 0xD9 || marker == 0xDA)
            return {};
        // For example, an APP0 segment of length 16 at i = 2 moves i to 20. The length counts its
        // own two bytes but not the marker.
        i += 2 + length;
    }
    return {};
}

JpegPdfWriter::JpegPdfWriter(QIODevice &device, const QString &title) : m_device(device), m_title(title)
{
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    // Slots for objects 1 and 2 are held empty, so the first beginObject returns id 3.
    m_offsets.resize(2);
}

void JpegPdfWriter::write(const QByteArray &bytes)
{
    if (m_failed)
        return;
    if (m_device.write(bytes) != bytes.size())
        m_failed = true;
    m_written += bytes.size();
}

int JpegPdfWriter::beginObject()
{
    // The object's id is its 1-based place in m_offsets, and its entry is the byte where "id 0
    // obj" starts.
    m_offsets.append(m_written);
    const int id = int(m_offsets.size());
    write(QByteArray::number(id) + " 0 obj\n");
    return id;
}

void JpegPdfWriter::addPage(const QByteArray &jpeg, const JpegInfo &info, const QString &text)
{
    const int image = beginObject();
    write("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(info.size.width()) + " /Height "
          + QByteArray::number(info.size.height()) + " /ColorSpace " + (info.components == 1 ? "/DeviceGray" : "/DeviceRGB")
          + " /BitsPerComponent 8 /Filter /DCTDecode /Length " + QByteArray::number(jpeg.size()) + " >>\nstream\n");
    write(jpeg);
    write("\nendstream\nendobj\n");

    // Fitted into the sheet keeping its proportions, centred.
    const double scale = qMin(SheetWidth / info.size.width(), SheetHeight / info.size.height());
    // The scale, for example: a 2480×3508 picture gets min(595.28/2480, 841.89/3508) ≈ 0.24, so it
    // fills nearly the whole sheet.
    const double w = info.size.width() * scale;
    const double h = info.size.height() * scale;
    QByteArray draw = "q " + number(w) + " 0 0 " + number(h) + ' ' + number((SheetWidth - w) / 2) + ' '
                      + number((SheetHeight - h) / 2) + " cm /Im0 Do Q\n";
    const QByteArray words = textLayer(text, (SheetWidth - w) / 2, (SheetHeight - h) / 2, w, h);
    // The font is made only when a page has text, so a file without text holds no font objects.
    const int font = words.isEmpty() ? 0 : textFont();
    draw += words;
    const int content = beginObject();
    write("<< /Length " + QByteArray::number(draw.size()) + " >>\nstream\n" + draw + "endstream\nendobj\n");

    const int page = beginObject();
    write("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(SheetWidth) + ' ' + number(SheetHeight)
          + "] /Resources << /XObject << /Im0 " + QByteArray::number(image) + " 0 R >>"
          + (font ? " /Font << /F0 " + QByteArray::number(font) + " 0 R >>" : QByteArray()) + " >> /Contents "
          + QByteArray::number(content) + " 0 R >>\nendobj\n");
    m_pageObjects.append(page);
}

void JpegPdfWriter::finish()
{
    // Objects 1 and 2 are written last, after every page, into the offset slots the constructor
    // reserved.
    m_offsets[CatalogObject - 1] = m_written;
    write("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    m_offsets[PagesObject - 1] = m_written;
    QByteArray kids;
    for (int page : m_pageObjects)
        kids += QByteArray::number(page) + " 0 R ";
    write("2 0 obj\n<< /Type /Pages /Kids [" + kids.trimmed() + "] /Count " + QByteArray::number(m_pageObjects.size())
          + " >>\nendobj\n");
    const int infoObject = beginObject();
    write("<< /Title " + pdfText(m_title) + " /Producer (Kelvra) >>\nendobj\n");

    const qint64 xref = m_written;
    // The table covers object 0, the free head, plus every object in m_offsets, so its count is
    // size + 1. Every entry is exactly 20 bytes, with its offset padded to ten digits.
    QByteArray table = "xref\n0 " + QByteArray::number(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qint64 offset : m_offsets)
        table += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    write(table);
    write("trailer\n<< /Size " + QByteArray::number(m_offsets.size() + 1) + " /Root 1 0 R /Info "
          + QByteArray::number(infoObject) + " 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
}

/*
 * Counts a PDF's pages by walking its page tree straight from the raw bytes. PageTree first maps
 * every "N G obj" header to the offset just past it, and later headers overwrite earlier ones.
 * count() finds the last /Root reference, reads the catalogue and follows /Pages. It then recurses
 * through the /Kids arrays, adding one for each /Page leaf. Any reference that does not resolve, a
 * repeated node, nesting too deep or too many nodes makes the count empty rather than partial. The
 * object keeps only a reference to the bytes.
 */
#include "PdfPageTree.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace {

// A dictionary object's text: from its header to its end or to its stream's
// data, at most this long (page-tree nodes are short; /Kids of a large flat
// tree are some ten bytes a page).
constexpr qsizetype MaxObjectText = 4 * 1024 * 1024;
// Recursion bound for walk: a chain of /Kids more than 64 levels deep fails the count.
constexpr int MaxDepth = 64;

class PageTree {
public:
    // m_pdf is a reference, so the caller's bytes must outlive this object; pdfPageTreeCount keeps
    // them alive for the one call.
    explicit PageTree(const QByteArray &pdf) : m_pdf(pdf) { indexObjects(); }

    std::optional<int> count()
    {
        // The trailer (or the cross-reference stream) that names the catalogue comes last.
        const qsizetype trailer = m_pdf.lastIndexOf("/Root");
        if (trailer < 0)
            return std::nullopt;
        const std::optional<int> root = lastReference(m_pdf.mid(trailer, 64), "/Root");
        if (!root)
            return std::nullopt;
        const std::optional<QByteArray> catalog = object(*root);
        if (!catalog)
            return std::nullopt;
        const std::optional<int> pages = lastReference(*catalog, "/Pages");
        if (!pages)
            return std::nullopt;
        // Summed by walk across the whole recursion, and returned only when every branch
        // succeeded.
        int leaves = 0;
        if (!walk(*pages, 0, leaves))
            return std::nullopt;
        return leaves;
    }

private:
    // Later definitions of an object (incremental updates) replace earlier ones.
    void indexObjects()
    {
        qsizetype at = 0;
        while ((at = m_pdf.indexOf("obj", at)) >= 0) {
            const qsizetype end = at + 3;
            // The byte after "obj" must be whitespace, a delimiter or the end of the file, so a
            // longer word is not taken for a header. The number check before it rejects "endobj",
            // whose "obj" follows a letter.
            if (const std::optional<int> id = objectNumberBefore(at); id && (end >= m_pdf.size() || !isRegular(m_pdf[end])))
                m_offsets.insert(*id, end);
            at = end;
        }
    }

    static bool isRegular(char c)
    {
        // Regular in the PDF sense: neither whitespace nor one of the delimiter characters listed.
        return !isWhite(c) && !QByteArrayView("()<>[]{}/%").contains(c);
    }
    static bool isWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // "12 0" just before "obj": the object's number.
    std::optional<int> objectNumberBefore(qsizetype at) const
    {
        // Walks backwards from "obj" over whitespace, the generation digits, whitespace, then the
        // object digits. For "\n12 0 obj" it yields 12. Each run is cut at 10 digits, and more
        // digits before that fail the whitespace check.
        qsizetype i = at - 1;
        const auto skipWhite = [&] { const qsizetype from = i; while (i >= 0 && isWhite(m_pdf[i])) --i; return i < from; };
        const auto digitsBack = [&] { const qsizetype end = i; while (i >= 0 && isDigit(m_pdf[i]) && end - i < 10) --i; return end - i; };
        if (!skipWhite() || digitsBack() == 0 || !skipWhite())
            return std::nullopt;
        const qsizetype end = i;
        // The object number must start the file or follow whitespace, so "x12 0 obj" is not a
        // header.
        if (digitsBack() == 0 || (i >= 0 && !isWhite(m_pdf[i])))
            return std::nullopt;
        bool ok = false;
        const int id = m_pdf.mid(i + 1, end - i).toInt(&ok);
        return ok ? std::optional<int>(id) : std::nullopt;
    }

    std::optional<QByteArray> object(int id) const
    {
        const auto at = m_offsets.constFind(id);
        if (at == m_offsets.cend())
            return std::nullopt;
        const qsizetype start = at.value();
        // The text ends at "endobj" or, if one comes first, at "stream", so stream data is never
        // searched for /Kids or /Type.
        qsizetype end = m_pdf.indexOf("endobj", start);
        if (end < 0)
            end = m_pdf.size();
        const qsizetype stream = m_pdf.indexOf("stream", start);
        if (stream >= 0 && stream < end)
            end = stream;
        // Text that is too long gives nothing, which then makes the whole count empty.
        if (end - start > MaxObjectText)
            return std::nullopt;
        return m_pdf.mid(start, end - start);
    }

    static std::optional<int> lastReference(const QByteArray &text, const char *key)
    {
        // Each match overwrites the last, so the final reference in the text wins, as with a later
        // incremental update.
        const QRegularExpression ref(QStringLiteral("%1\\s+([0-9]{1,10})\\s+[0-9]{1,5}\\s+R").arg(QRegularExpression::escape(QLatin1String(key))));
        const QString latin = QString::fromLatin1(text);
        std::optional<int> found;
        auto it = ref.globalMatch(latin);
        while (it.hasNext())
            found = it.next().captured(1).toInt();
        return found;
    }

    bool walk(int id, int depth, int &leaves)
    {
        // A node seen before means a loop or a shared kid; either way the walk fails instead of
        // counting a page twice. The visited set also caps the total number of nodes.
        if (depth > MaxDepth || m_visited.contains(id) || m_visited.size() >= MaxPageTreeNodes)
            return false;
        m_visited.insert(id);
        const std::optional<QByteArray> node = object(id);
        if (!node)
            return false;
        static const QRegularExpression pagesType(QStringLiteral("/Type\\s*/Pages\\b"));
        static const QRegularExpression pageType(QStringLiteral("/Type\\s*/Page\\b(?!s)"));
        const QString text = QString::fromLatin1(*node);
        if (pagesType.match(text).hasMatch())
            return walkKids(text, depth, leaves);
        if (pageType.match(text).hasMatch()) {
            ++leaves;
            return true;
        }
        // A node that is neither /Pages nor /Page fails the walk.
        return false;
    }

    bool walkKids(const QString &node, int depth, int &leaves)
    {
        // Only an inline /Kids array is read, ended by its first "]", which a plain list of
        // references never contains.
        static const QRegularExpression kids(QStringLiteral("/Kids\\s*\\[([^\\]]*)\\]"));
        static const QRegularExpression ref(QStringLiteral("([0-9]{1,10})\\s+[0-9]{1,5}\\s+R"));
        const QRegularExpressionMatch list = kids.match(node);
        if (!list.hasMatch())
            return false;   // no /Kids, or an indirect array: not walked here
        auto it = ref.globalMatch(list.captured(1));
        while (it.hasNext()) {
            // One failing kid fails the whole count, so a partial sum never leaves walk.
            if (!walk(it.next().captured(1).toInt(), depth + 1, leaves))
                return false;
        }
        return true;
    }

    const QByteArray &m_pdf;
    QHash<int, qsizetype> m_offsets;   // object number -> where its body starts
    // Every node walked so far, shared by the whole count for loop detection and the node cap.
    QSet<int> m_visited;
};

} // namespace

std::optional<int> pdfPageTreeCount(const QByteArray &pdf)
{
    // A fresh PageTree for each call, so the index and the visited set never carry over between
    // files.
    return PageTree(pdf).count();
}

std::optional<int> pdfFilePageTreeCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return pdfPageTreeCount(file.readAll());
}

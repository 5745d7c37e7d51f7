/*
 * Prepares store texts for files other programs open: CSV fields guarded against formulas and
 * quoted, and file names cleared of forbidden characters.
 */
#include "FileTexts.h"

bool looksLikeFormula(const QString &text)
{
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (first == u'=' || first == u'+' || first == u'@' || first == u'\t' || first == u'\r')
        return true;
    if (first != u'-')
        return false;
    bool number = false;
    // "-5" parses and stays a number; "-x" does not and counts as a formula.
    text.toDouble(&number);
    return !number;
}

QString csvQuoted(QString text)
{
    if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        // Doubling comes before wrapping: a"b becomes "a""b".
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        text = u'"' + text + u'"';
    }
    return text;
}

QString csvTextField(QString text)
{
    if (looksLikeFormula(text))
        text.prepend(u'\'');
    return csvQuoted(text);
}

QString safeFileName(const QString &name)
{
    QString out;
    for (const QChar c : name) {
        if (c < u' ' || QStringLiteral("\\/:*?\"<>|").contains(c))
            out += u'_';
        else
            out += c;
    }
    return out.trimmed();
}

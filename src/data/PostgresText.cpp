#include "PostgresText.h"

namespace PostgresText {

namespace {

// A placeholder's name as Qt's own scanner takes it.
bool isNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

// A character that continues an identifier: "a$b" is one name, and "e'" after it no escape string.
bool isIdentifierPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// The index just after a quoted text whose opening quote is before `from`.
qsizetype endOfQuoted(const QString &t, qsizetype from, QChar quote, bool backslashEscapes)
{
    const qsizetype n = t.size();
    for (qsizetype j = from; j < n; ++j) {
        const QChar c = t.at(j);
        if (backslashEscapes && c == QLatin1Char('\\')) {
            ++j;
        } else if (c == quote) {
            if (j + 1 < n && t.at(j + 1) == quote)
                ++j;   // a doubled quote stands for itself
            else
                return j + 1;
        }
    }
    return n;
}

// "$$" or "$tag$" starting at i, empty when none does. A tag is a name that
// does not begin with a digit, so "$1" is a parameter.
QString dollarTag(const QString &t, qsizetype i)
{
    const qsizetype n = t.size();
    qsizetype j = i + 1;
    if (j < n && (t.at(j).isLetter() || t.at(j) == QLatin1Char('_'))) {
        while (j < n && (t.at(j).isLetterOrNumber() || t.at(j) == QLatin1Char('_')))
            ++j;
    }
    if (j < n && t.at(j) == QLatin1Char('$'))
        return t.mid(i, j + 1 - i);
    return {};
}

qsizetype endOfBlockComment(const QString &t, qsizetype from)
{
    const qsizetype n = t.size();
    int depth = 1;
    for (qsizetype j = from; j < n; ++j) {
        if (t.at(j) == QLatin1Char('/') && j + 1 < n && t.at(j + 1) == QLatin1Char('*')) {
            ++depth;
            ++j;
        } else if (t.at(j) == QLatin1Char('*') && j + 1 < n && t.at(j + 1) == QLatin1Char('/')) {
            ++j;
            if (--depth == 0)
                return j + 1;
        }
    }
    return n;
}

// Where the quoted text, quoted name, dollar quote or comment that starts at
// i ends; i itself when none starts there. An unclosed one runs to the end.
qsizetype skipQuoted(const QString &t, qsizetype i)
{
    const qsizetype n = t.size();
    const QChar c = t.at(i);
    const QChar next = i + 1 < n ? t.at(i + 1) : QChar();
    const bool inWord = i > 0 && isIdentifierPart(t.at(i - 1));
    if (c == QLatin1Char('\''))
        return endOfQuoted(t, i + 1, c, false);
    if ((c == QLatin1Char('E') || c == QLatin1Char('e')) && next == QLatin1Char('\'') && !inWord)
        return endOfQuoted(t, i + 2, next, true);
    if (c == QLatin1Char('"'))
        return endOfQuoted(t, i + 1, c, false);
    if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
        const qsizetype end = t.indexOf(QLatin1Char('\n'), i);
        return end < 0 ? n : end;
    }
    if (c == QLatin1Char('/') && next == QLatin1Char('*'))
        return endOfBlockComment(t, i + 2);
    if (c == QLatin1Char('$') && !inWord) {
        const QString tag = dollarTag(t, i);
        if (!tag.isEmpty()) {
            const qsizetype end = t.indexOf(tag, i + tag.size());
            return end < 0 ? n : end + tag.size();
        }
    }
    return i;
}

QList<Placeholder> find(const QString &t, bool names)
{
    QList<Placeholder> found;
    const qsizetype n = t.size();
    for (qsizetype i = 0; i < n;) {
        if (const qsizetype end = skipQuoted(t, i); end != i) {
            i = end;
            continue;
        }
        const QChar c = t.at(i);
        if (names && c == QLatin1Char(':')) {
            if (i + 1 < n && t.at(i + 1) == QLatin1Char(':')) {
                i += 2;   // a cast
                continue;
            }
            if ((i == 0 || t.at(i - 1) != QLatin1Char(':')) && i + 1 < n && isNameChar(t.at(i + 1))) {
                qsizetype end = i + 1;
                while (end < n && isNameChar(t.at(end)))
                    ++end;
                found.append({i, end - i, t.mid(i + 1, end - i - 1)});
                i = end;
                continue;
            }
        }
        if (!names && c == QLatin1Char('?'))
            found.append({i, 1, QString()});
        ++i;
    }
    return found;
}

} // namespace

QList<Placeholder> placeholders(const QString &statement)
{
    QList<Placeholder> named = find(statement, true);
    return named.isEmpty() ? find(statement, false) : named;
}

} // namespace PostgresText

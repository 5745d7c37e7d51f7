/*
 * Compares text as the store's collation does, ignoring letter case and trailing spaces. It also
 * compares digit runs by numeric value, and adapts the rule to SQLite's collation callback over
 * UTF-8.
 */
#include "TextCollation.h"

#include <QString>

namespace TextCollation {

int compare(QStringView a, QStringView b)
{
    auto trimmedEnd = [](QStringView s) {
        qsizetype n = s.size();
        // Only spaces are trimmed, not tabs: "abc  " and "ABC" compare equal, while "abc\t" and
        // "ABC" do not.
        while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
            --n;
        return s.left(n);
    };
    return trimmedEnd(a).compare(trimmedEnd(b), Qt::CaseInsensitive);
}

int compareDigitRuns(QStringView a, QStringView b)
{
    // At least one digit is kept, so "000" becomes "0" rather than empty.
    while (a.size() > 1 && a.front() == QLatin1Char('0'))
        a = a.mid(1);
    while (b.size() > 1 && b.front() == QLatin1Char('0'))
        b = b.mid(1);
    // With leading zeros gone, the shorter run is the smaller value: "007" against "10" compares
    // lengths 1 and 2, giving -1.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

int compareUtf8(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    // The callback's user-data pointer is ignored.
    return compare(QString::fromUtf8(static_cast<const char *>(a), lengthA),
                   QString::fromUtf8(static_cast<const char *>(b), lengthB));
}

} // namespace TextCollation

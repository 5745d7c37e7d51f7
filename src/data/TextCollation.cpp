#include "TextCollation.h"

#include <QString>

namespace TextCollation {

int compare(QStringView a, QStringView b)
{
    auto trimmedEnd = [](QStringView s) {
        qsizetype n = s.size();
        while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
            --n;
        return s.left(n);
    };
    return trimmedEnd(a).compare(trimmedEnd(b), Qt::CaseInsensitive);
}

int compareUtf8(void *, int lengthA, const void *a, int lengthB, const void *b)
{
    return compare(QString::fromUtf8(static_cast<const char *>(a), lengthA),
                   QString::fromUtf8(static_cast<const char *>(b), lengthB));
}

} // namespace TextCollation

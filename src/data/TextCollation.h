#pragma once

#include <QStringView>

// The store's text comparison, as SQL Server's usual collation compares:
// letter case and trailing blanks ignored. Kept apart from the rest of the data
// layer so that a loadable SQLite extension can carry the very same rule.
namespace TextCollation {

int compare(QStringView a, QStringView b);

// Two runs of decimal digits compared by value, however long (leading zeros
// ignored): for names in natural order and for dotted version numbers.
int compareDigitRuns(QStringView a, QStringView b);

// The comparison as SQLite's collation callback, over UTF-8 text.
int compareUtf8(void *, int lengthA, const void *a, int lengthB, const void *b);

} // namespace TextCollation

#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVariant>

class DataSource;
class Dataset;
class TdmMain;

// Rules of the order registry that need no window: the selector statements,
// the search bounds and which dataset holds the current document.

// The group selector: one line, a tab between "from" and the table name.
QString groupSelectorSql();
// The category selector of a group: seven lines, the id written into the last.
QStringList categorySelectorLines(int groupId);
// The type selector of a category: seven lines, the id right after "=".
QStringList typeSelectorLines(int categoryId);

// Start bound of the date search: the start of the day.
QDateTime findStartBound(const QDate &date);
// End bound of the date search: the date written in the locale's short date
// format, " 23:59:59" appended, and read back with the same format. A format
// with a two-digit year is widened to four digits, so that the century cannot
// be lost on the way back. Throws std::runtime_error when the text cannot be
// read back.
QDateTime findEndBound(const QDate &date, const QLocale &locale = QLocale());

// The list's dataset: qryADOMain while the list shows dsMain; otherwise
// whichever search dataset dsFind carries (qryADOFindDT unless it is qryADOFindNbr).
Dataset *listDataset(const DataSource *listSource, const DataSource *dsMain, const DataSource *dsFind,
                     Dataset *qryADOMain, Dataset *qryADOFindNbr, Dataset *qryADOFindDT);
Dataset *listDataset(const DataSource *listSource, const TdmMain &dm);

// The current document's id: field id of the dataset's current row; null with no rows.
QVariant currentDocumentId(const Dataset &listData);

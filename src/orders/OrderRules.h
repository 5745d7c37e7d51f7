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

// Rules of the order registry that need no window: the search bounds and
// which dataset holds the current document.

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
// Its number as the list shows it; empty with an empty list.
QString documentNumber(const Dataset &listData);

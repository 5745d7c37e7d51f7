#pragma once

#include "records/FileTexts.h"

#include <QByteArray>
#include <QString>
#include <stdexcept>

struct ListTable;

// A list could not be written; the text says why, in Russian.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// CSV for a spreadsheet of this office: UTF-8 with a byte-order mark (so that
// Excel reads the Cyrillic), ';' between fields (the comma is the decimal
// mark here), CRLF line ends, the captions in the first line, the grouping
// column as an ordinary column.
QByteArray listCsv(const ListTable &table);
void writeListCsv(const ListTable &table, const QString &path);

// An XLSX workbook of one sheet: the captions in bold in the first row, then
// every row; integers as numbers, dates and date-times as date cells, the
// rows' colours as the cells' fill. Written beside the target and then moved
// over it, so a failure never leaves half a file under the chosen name.
void writeListXlsx(const ListTable &table, const QString &path);

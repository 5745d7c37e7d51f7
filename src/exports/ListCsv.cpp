/*
 * Turns a ListTable into CSV bytes and writes them whole. The captions come first, then each row
 * of every group in turn. Fields are joined by ';' and lines by CRLF, with a CRLF after the last
 * line. The whole text is prefixed with the UTF-8 byte-order mark.
 */
#include "ListFiles.h"
#include "data/WholeFile.h"
#include "ListTable.h"
#include "records/FileTexts.h"

#include <QFileInfo>
#include <QStringList>

namespace {

QString csvField(ListTable::Kind kind, const QVariant &value)
{
    const QString text = listCellText(kind, value);
    // Only text from the store can hold a formula; numbers and dates are the program's own.
    return kind == ListTable::Kind::Text ? csvTextField(text) : csvQuoted(text);
}

} // namespace

QByteArray listCsv(const ListTable &table)
{
    QStringList lines;
    QStringList header;
    for (const ListTable::Column &c : table.columns)
        header << csvField(ListTable::Kind::Text, c.caption);
    lines << header.join(u';');
    // Groups add no lines of their own; only their rows are written.
    for (const ListTable::Group &group : table.groups) {
        for (const ListTable::Row &row : group.rows) {
            QStringList fields;
            for (int i = 0; i < table.columns.size(); ++i)
                fields << csvField(table.columns[i].kind, row.values.value(i));
            lines << fields.join(u';');
        }
    }
    // EF BB BF is the UTF-8 byte-order mark; it is added as bytes, outside the UTF-8 conversion of
    // the text.
    return QByteArray("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

void writeListCsv(const ListTable &table, const QString &path)
{
    WholeFiles::write(path, listCsv(table));
}

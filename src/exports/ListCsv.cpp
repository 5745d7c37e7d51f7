#include "ListFiles.h"
#include "data/WholeFile.h"
#include "ListTable.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// A spreadsheet takes a text starting with one of these for a formula; a
// value from the store must never run as one.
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
    text.toDouble(&number);
    return !number;
}

QString csvField(ListTable::Kind kind, const QVariant &value)
{
    QString text = listCellText(kind, value);
    if (kind == ListTable::Kind::Text && looksLikeFormula(text))
        text.prepend(u'\'');
    if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
        text.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        text = u'"' + text + u'"';
    }
    return text;
}

} // namespace

QByteArray listCsv(const ListTable &table)
{
    QStringList lines;
    QStringList header;
    for (const ListTable::Column &c : table.columns)
        header << csvField(ListTable::Kind::Text, c.caption);
    lines << header.join(u';');
    for (const ListTable::Group &group : table.groups) {
        for (const ListTable::Row &row : group.rows) {
            QStringList fields;
            for (int i = 0; i < table.columns.size(); ++i)
                fields << csvField(table.columns[i].kind, row.values.value(i));
            lines << fields.join(u';');
        }
    }
    return QByteArray("\xEF\xBB\xBF") + (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

void writeListCsv(const ListTable &table, const QString &path)
{
    WholeFiles::write(path, listCsv(table));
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

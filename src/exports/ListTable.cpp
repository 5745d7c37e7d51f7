/*
 * Takes a snapshot of a grid's dataset model as a ListTable. It keeps the visible columns plus the
 * grouping one and works out each column's kind from its editor and its values. Each cell becomes
 * a typed value, and each row takes its colour from the model's background role. listOfGrid passes
 * every row as one group. listOfGroupedGrid walks the grouped model's headers, maps their rows
 * back to dataset rows and can drop groups through a filter. listCellText and listText give the
 * text forms used in print, CSV and strings in XLSX.
 */
#include "ListTable.h"

#include "data/Dataset.h"
#include "data/ParamTypes.h"
#include "widgets/DatasetModel.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/GroupedDatasetModel.h"

#include <QBrush>

namespace {

QDateTime asDateTime(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QDateTime dayFirst = parseDayMonthYear(value.toString());
        if (dayFirst.isValid())
            return dayFirst;
    }
    return value.toDateTime();
}

// A checkbox editor gives Boolean and a lookup gives Text. A date-time editor gives Date unless
// some non-null value has a time other than midnight. For a text editor the values decide: the
// first bool met gives Boolean, the first non-integral value gives Text, all-integral values give
// Integer, and an all-null column gives Text.
ListTable::Kind kindOf(const DatasetModel &model, int column, const QVector<int> &rows)
{
    const DbColumn &c = model.columns()[column];
    switch (c.editor) {
    case DbColumn::Editor::CheckBox:
        return ListTable::Kind::Boolean;
    case DbColumn::Editor::Lookup:
        return ListTable::Kind::Text;
    case DbColumn::Editor::DateTime: {
        // A column of midnights is a column of dates.
        for (int row : rows) {
            const QVariant v = model.rawValue(row, column);
            if (!isNullValue(v) && asDateTime(v).time() != QTime(0, 0))
                return ListTable::Kind::DateTime;
        }
        return ListTable::Kind::Date;
    }
    case DbColumn::Editor::Text:
        break;
    }
    bool any = false;
    for (int row : rows) {
        const QVariant v = model.rawValue(row, column);
        if (isNullValue(v))
            continue;
        if (v.typeId() == QMetaType::Bool)
            return ListTable::Kind::Boolean;
        if (!isIntegralValue(v))
            return ListTable::Kind::Text;
        any = true;
    }
    return any ? ListTable::Kind::Integer : ListTable::Kind::Text;
}

QVariant typedValue(const DatasetModel &model, int row, int column, ListTable::Kind kind)
{
    const QVariant raw = model.rawValue(row, column);
    // A lookup column exports the text the grid shows rather than the stored key. Empty text
    // becomes null.
    if (model.lookup(column) || model.columns()[column].editor == DbColumn::Editor::Lookup) {
        const QString text = model.displayText(row, column);
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    if (isNullValue(raw))
        return {};
    switch (kind) {
    case ListTable::Kind::Integer:
        return QVariant(raw.toLongLong());
    case ListTable::Kind::Boolean:
        return QVariant(raw.toBool());
    case ListTable::Kind::Date:
        return QVariant(asDateTime(raw).date());
    case ListTable::Kind::DateTime:
        return QVariant(asDateTime(raw));
    case ListTable::Kind::Text:
        break;
    }
    // Text cells take the model's display text rather than the raw value.
    return QVariant(model.displayText(row, column));
}

std::optional<QColor> backgroundOf(const DatasetModel &model, int row, const QVector<int> &columns)
{
    for (int column : columns) {
        const QVariant brush = model.data(model.index(row, column), Qt::BackgroundRole);
        // The first column, in order, whose background brush has a style wins, and its colour is
        // used.
        if (brush.canConvert<QBrush>() && brush.value<QBrush>().style() != Qt::NoBrush)
            return brush.value<QBrush>().color();
    }
    return std::nullopt;
}

struct SourceGroup {
    QString caption;
    QVector<int> rows;
};

// The columns written: the visible ones and the grouping one, in the grid's order.
ListTable tableOf(const DatasetModel &model, const QVector<SourceGroup> &groups, const QString &groupField,
                  const QString &countField)
{
    QVector<int> allRows;
    for (const SourceGroup &g : groups)
        allRows += g.rows;

    ListTable table;
    QVector<int> sources;
    const QVector<DbColumn> &columns = model.columns();
    for (int c = 0; c < columns.size(); ++c) {
        // The field names are compared without regard to case. groupColumn and countColumn are
        // positions in table.columns, not model column numbers.
        const bool grouping = !groupField.isEmpty() && columns[c].field.compare(groupField, Qt::CaseInsensitive) == 0;
        if (!columns[c].visible && !grouping)
            continue;
        if (grouping)
            table.groupColumn = int(sources.size());
        if (!countField.isEmpty() && columns[c].field.compare(countField, Qt::CaseInsensitive) == 0)
            table.countColumn = int(sources.size());
        sources << c;
        // The kind is judged over the rows of every group, so each column has a single kind. The
        // width, floored at 30, becomes the print weight.
        table.columns.append({columns[c].caption, kindOf(model, c, allRows), qMax(columns[c].width, 30)});
    }

    for (const SourceGroup &g : groups) {
        ListTable::Group group{listText(g.caption), {}};
        for (int row : g.rows) {
            ListTable::Row out;
            for (int i = 0; i < sources.size(); ++i)
                out.values << typedValue(model, row, sources[i], table.columns[i].kind);
            // Only the exported source columns are searched for the row's colour.
            out.background = backgroundOf(model, row, sources);
            group.rows << out;
        }
        table.groups << group;
    }
    return table;
}

} // namespace

int ListTable::rowCount() const
{
    int count = 0;
    for (const Group &g : groups)
        count += int(g.rows.size());
    return count;
}

QString listCellText(ListTable::Kind kind, const QVariant &value)
{
    if (isNullValue(value))
        return {};
    switch (kind) {
    case ListTable::Kind::Boolean:
        return value.toBool() ? QStringLiteral("Да") : QStringLiteral("Нет");
    case ListTable::Kind::Date:
        return value.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case ListTable::Kind::DateTime:
        return value.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    case ListTable::Kind::Integer:
        return QString::number(value.toLongLong());
    case ListTable::Kind::Text:
        break;
    }
    return listText(value.toString());
}

QString listText(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        // Tab, LF and CR are kept, so cell text can still hold line breaks.
        if (c.category() == QChar::Other_Control && c != u'\t' && c != u'\n' && c != u'\r')
            c = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

ListTable listOfGrid(const DbGridView &grid)
{
    const DatasetModel &model = *grid.datasetModel();
    SourceGroup all;
    for (int row = 0; row < model.rowCount(); ++row)
        all.rows << row;
    return tableOf(model, {all}, {}, {});
}

ListTable listOfGroupedGrid(const DbGroupedGridView &grid, const GroupFilter &filter)
{
    const GroupedDatasetModel &grouped = *grid.groupedModel();
    const DatasetModel &model = *grouped.source();
    // An ungrouped model yields one group of all rows, with groupColumn left at -1.
    if (!grouped.isGrouped()) {
        SourceGroup all;
        for (int row = 0; row < model.rowCount(); ++row)
            all.rows << row;
        return tableOf(model, {all}, {}, {});
    }

    Dataset *dataset = model.dataset();
    // This is -1 when there is no dataset or the field is not found, and the filter is then not
    // applied.
    const int groupField = dataset ? dataset->fieldIndex(grouped.groupField()) : -1;
    QVector<SourceGroup> groups;
    for (int g = 0; g < grouped.groupCount(); ++g) {
        const QModelIndex header = grouped.groupIndex(g);
        SourceGroup group{grouped.data(header, Qt::DisplayRole).toString(), {}};
        for (int r = 0; r < grouped.rowCount(header); ++r)
            group.rows << grouped.datasetRow(grouped.index(r, 0, header));
        // A group's value is read from its first row. Empty groups are always kept, and rejected
        // groups are left out entirely.
        if (filter && !group.rows.isEmpty() && groupField >= 0
            && !filter(dataset->value(group.rows.first(), groupField)))
            continue;
        groups << group;
    }
    return tableOf(model, groups, grouped.groupField(), grouped.footerCountField());
}

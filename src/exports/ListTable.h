#pragma once

#include <QColor>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>

class DatasetModel;
class DbGridView;
class DbGroupedGridView;

// A list as it leaves the program: the grid's columns, its rows in the order
// shown, their colours and, for a grouped grid, its groups. Printing, PDF,
// XLSX and CSV are all written from this one snapshot, so they agree.
struct ListTable {
    // What a column's values are, so that a spreadsheet gets numbers and dates.
    enum class Kind { Text, Integer, Boolean, Date, DateTime };
    struct Column {
        QString caption;
        Kind kind = Kind::Text;
        int weight = 1;   // share of the printed width
    };
    struct Row {
        // Typed by the column's kind: QString, qlonglong, bool, QDate, QDateTime; null when empty.
        QVector<QVariant> values;
        std::optional<QColor> background;
    };
    struct Group {
        QString caption;   // empty for an ungrouped list
        QVector<Row> rows;
    };

    QString title;
    QString subtitle;
    QVector<Column> columns;
    // The column the rows are grouped by: written by spreadsheets, left out of
    // print (its value is in the group's caption). -1 for an ungrouped list.
    int groupColumn = -1;
    // The column under which a printed group footer shows the group's count.
    int countColumn = -1;
    QVector<Group> groups;

    int rowCount() const;
    bool isGrouped() const { return groupColumn >= 0; }
};

// The text a value shows as in print and CSV: "Да"/"Нет", dd.MM.yyyy, dd.MM.yyyy HH:mm:ss.
// Text goes through listText().
QString listCellText(ListTable::Kind kind, const QVariant &value);

// A stored text as a list writes it: a control character other than tab and
// line breaks (a NUL, an escape) becomes U+FFFD «�». Such a byte would cut an
// XLSX string short, break the programs that read the CSV, and is no letter of
// a name; the mark shows the reader where the stored text is damaged.
QString listText(const QString &text);

// Every row a flat grid shows, in its order.
ListTable listOfGrid(const DbGridView &grid);

// The groups a grouped grid shows, in their order. With a filter, only the
// groups whose grouping value it accepts.
using GroupFilter = std::function<bool(const QVariant &groupValue)>;
ListTable listOfGroupedGrid(const DbGroupedGridView &grid, const GroupFilter &filter = {});

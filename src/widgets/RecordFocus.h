#pragma once

#include <QObject>
#include <QModelIndex>
#include <QVector>
#include <functional>

class DatasetModel;
class QAbstractItemView;
class QHeaderView;

// Keeps a view's current index and its dataset's current row together, both ways,
// and reports each change of the focused record once.
class RecordFocus : public QObject {
    Q_OBJECT
public:
    using RowOf = std::function<int(const QModelIndex &)>;        // dataset row, -1 for other rows
    using IndexOf = std::function<QModelIndex(int datasetRow)>;

    // Call after the view has its model: the view's own reactions must run first.
    RecordFocus(QAbstractItemView *view, DatasetModel *records, RowOf rowOf, IndexOf indexOf);

    // Puts the view's current index on the dataset's current row.
    void syncView();

Q_SIGNALS:
    void focusedRecordChanged();

private:
    void onViewCurrentChanged(const QModelIndex &current);
    void onRecordsReset();
    void onDatasetRowChanged(int row);
    void setViewRow(int row);
    int datasetRow() const;

    QAbstractItemView *m_view;
    DatasetModel *m_records;
    RowOf m_rowOf;
    IndexOf m_indexOf;
    int m_focusRow = -1;
    bool m_syncing = false;
};

// Sizes a header's visible sections to fill the width, in proportion to their weights.
// minimums: the least width a section's content needs (0 or missing: its caption's).
// firstExtra: added to the first visible section on top of its share.
void stretchSections(QHeaderView *header, int available, const QVector<int> &weights,
                     const QVector<int> &minimums = {}, int firstExtra = 0);

// The share a column with no declared width gets.
constexpr int DefaultColumnWidth = 64;

// The current row stays marked in the active colour when the focus or the
// window is elsewhere: a desktop's inactive selection colour can be the rows'
// own sky blue, and the row on view would vanish among them.
void keepCurrentRowMarked(QAbstractItemView *view);

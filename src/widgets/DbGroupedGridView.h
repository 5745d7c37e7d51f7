#pragma once

#include "DbColumn.h"

#include <QColor>
#include <QModelIndex>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>

class DataSource;
class Dataset;
class DatasetModel;
class GroupedDatasetModel;
class QLabel;
class QTreeView;
class RecordFocus;

// A grid whose records are grouped by one field's value, with a count footer after
// each group (a sibling row, so it stays visible under a collapsed group). A group-by
// box above the rows shows the grouping column's caption.
class DbGroupedGridView : public QWidget {
    Q_OBJECT
public:
    // Background of one record cell; column is the index in columns().
    using ContentStyle = std::function<std::optional<QColor>(Dataset &dataset, int row, int column)>;
    using HandlerWrapper = std::function<void(const std::function<void()> &)>;

    explicit DbGroupedGridView(QWidget *parent = nullptr);
    ~DbGroupedGridView() override;

    QTreeView *treeView() const;
    GroupedDatasetModel *groupedModel() const { return m_model; }
    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    Dataset *dataset() const;
    void setColumns(const QVector<DbColumn> &columns);
    const QVector<DbColumn> &columns() const;
    int columnOf(const QString &name) const;   // index in columns(), -1 when absent
    void setEditingEnabled(bool enabled);
    bool editingEnabled() const;
    void setContentStyle(ContentStyle style);
    void setHandlerWrapper(HandlerWrapper wrapper);
    // The column showing this field is hidden and the rows are grouped by its value.
    void setGroupField(const QString &field);
    QString groupField() const;
    // Each group's footer shows its record count under the column of this field.
    void setFooterCountColumn(const QString &field);
    void setGroupByBoxVisible(bool visible);
    bool groupByBoxVisible() const;
    QModelIndex indexOfRow(int datasetRow) const;                        // the record's first cell in the tree
    QModelIndex indexOf(int datasetRow, const QString &columnName) const; // invalid when the column is not shown

Q_SIGNALS:
    // The focused record changed: by the user, or by the dataset (open, requery, locate, rebind).
    void focusedRecordChanged();

private:
    void onModelReset();
    void updateGroupBox();
    void stretchColumns();

    DatasetModel *m_records;
    GroupedDatasetModel *m_model;
    bool m_resetting = false;   // the rows are being replaced: no stretching on the way
    QTreeView *m_tree;
    QWidget *m_groupBox;
    QLabel *m_groupChip;
    RecordFocus *m_focus;
};

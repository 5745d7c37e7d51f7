#pragma once

#include "DbColumn.h"

#include <QColor>
#include <QVector>
#include <QWidget>
#include <functional>
#include <optional>

class DataSource;
class Dataset;
class GroupedDatasetModel;
class QLabel;
class QModelIndex;
class QTreeView;

// A grid whose records are grouped by one field's value, with a count footer after each group.
class DbGroupedGridView : public QWidget {
    Q_OBJECT
public:
    using ContentStyle = std::function<std::optional<QColor>(Dataset &dataset, int row, int column)>;
    using HandlerWrapper = std::function<void(const std::function<void()> &)>;

    explicit DbGroupedGridView(QWidget *parent = nullptr);
    ~DbGroupedGridView() override;

    QTreeView *treeView() const;
    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    void setColumns(const QVector<DbColumn> &columns);
    const QVector<DbColumn> &columns() const;
    int columnOf(const QString &name) const;
    void setEditingEnabled(bool enabled);
    bool editingEnabled() const;
    void setContentStyle(ContentStyle style);
    void setHandlerWrapper(HandlerWrapper wrapper);
    void setGroupField(const QString &field);
    QString groupField() const;
    void setFooterCountColumn(const QString &field);
    void setGroupByBoxVisible(bool visible);
    bool groupByBoxVisible() const;
    QModelIndex indexOfRow(int datasetRow) const;

Q_SIGNALS:
    void focusedRecordChanged();

private:
    GroupedDatasetModel *m_model;
    QTreeView *m_tree;
    QWidget *m_groupBox;
    QLabel *m_groupChip;
};

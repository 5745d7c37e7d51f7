#pragma once

#include <QAbstractItemModel>
#include <QPointer>
#include <QVector>

class DatasetModel;

// A tree over a DatasetModel: one group row per distinct value of the group field
// (in order of first appearance) holding that group's records, each group followed
// by a footer row with the group's record count. Group and footer rows are not records.
// Without a group field the records are listed flat.
class GroupedDatasetModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class RowKind { None, Group, Footer, Record };

    explicit GroupedDatasetModel(DatasetModel *source, QObject *parent = nullptr);

    DatasetModel *source() const { return m_source; }
    void setGroupField(const QString &field);
    const QString &groupField() const { return m_groupField; }
    void setFooterCountField(const QString &field);
    const QString &footerCountField() const { return m_countField; }
    bool isGrouped() const { return m_grouped; }
    QString groupCaption() const;   // the grouping column's caption

    int groupCount() const { return int(m_groups.size()); }
    RowKind rowKind(const QModelIndex &index) const;
    int datasetRow(const QModelIndex &index) const;    // -1 for group and footer rows
    QModelIndex indexOfRow(int datasetRow, int column = 0) const;
    QModelIndex groupIndex(int group) const;
    QModelIndex footerIndex(int group, int column = 0) const;
    int sourceColumn(int column) const;                // DbColumn index, -1 when out of range
    int viewColumn(int sourceColumn) const;            // -1 when not shown
    int footerCountColumn() const;                     // -1 when none

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    struct Group {
        QString key;
        QString caption;
        QVector<int> rows;
    };

    void rebuild();
    void rebuildNow();
    void onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QVector<int> &roles);
    QString groupKey(int datasetRow) const;
    int groupSourceColumn() const;

    QPointer<DatasetModel> m_source;
    QString m_groupField;
    QString m_countField;
    bool m_grouped = false;
    int m_groupFieldIndex = -1;
    QVector<int> m_columns;          // view column -> DbColumn index
    QVector<Group> m_groups;
    QVector<int> m_groupOfRow;       // dataset row -> group
    QVector<int> m_positionInGroup;  // dataset row -> row under its group
    int m_records = 0;
};

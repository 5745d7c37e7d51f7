#pragma once

#include "DbColumn.h"

#include <QColor>
#include <QPointer>
#include <QTableView>
#include <QVector>
#include <functional>
#include <optional>

class DataSource;
class Dataset;
class DatasetModel;

// A flat grid over a data source's dataset; its focused row is the dataset's current row.
class DbGridView : public QTableView {
    Q_OBJECT
public:
    using ContentStyle = std::function<std::optional<QColor>(Dataset &dataset, int row, int column)>;
    using HandlerWrapper = std::function<void(const std::function<void()> &)>;

    explicit DbGridView(QWidget *parent = nullptr);
    ~DbGridView() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    void setColumns(const QVector<DbColumn> &columns);
    const QVector<DbColumn> &columns() const;
    int columnOf(const QString &name) const;   // -1 when absent
    void setEditingEnabled(bool enabled);
    bool editingEnabled() const;
    void setContentStyle(ContentStyle style);
    // Runs the grid's posts (and moves that post) so that a DbError reaches the user.
    void setHandlerWrapper(HandlerWrapper wrapper);
    QModelIndex indexOfRow(int datasetRow) const;

Q_SIGNALS:
    void focusedRecordChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    void applyColumns();
    void stretchColumns();
    void syncFromDataset();
    void onModelReset();
    void onDatasetRowChanged(int row);

    DatasetModel *m_model;
    bool m_syncing = false;
};

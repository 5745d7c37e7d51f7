#pragma once

#include "DbColumn.h"

#include <QColor>
#include <QTableView>
#include <QVector>
#include <functional>
#include <optional>

class DataSource;
class Dataset;
class DatasetModel;
class RecordFocus;

// A flat grid over a data source's dataset; its focused row is the dataset's current row.
class DbGridView : public QTableView {
    Q_OBJECT
public:
    // Background of one cell; column is the index in columns(). No value: the normal look.
    using ContentStyle = std::function<std::optional<QColor>(Dataset &dataset, int row, int column)>;
    using HandlerWrapper = std::function<void(const std::function<void()> &)>;

    explicit DbGridView(QWidget *parent = nullptr);
    ~DbGridView() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    Dataset *dataset() const;
    void setColumns(const QVector<DbColumn> &columns);
    const QVector<DbColumn> &columns() const;
    int columnOf(const QString &name) const;   // index in columns(), -1 when absent
    void setEditingEnabled(bool enabled);
    bool editingEnabled() const;
    void setContentStyle(ContentStyle style);
    // Runs the grid's moves, posts and field writes so that a DbError reaches the user.
    void setHandlerWrapper(HandlerWrapper wrapper);
    // The grid's own row commands: Insert adds a row (while editing is on),
    // Ctrl+Delete deletes the focused one after confirmDelete agrees.
    struct RowCommands {
        bool inserting = false;
        bool deleting = false;
        std::function<bool()> confirmDelete;
        std::function<void()> afterDelete;
    };
    void setRowCommands(RowCommands commands) { m_rowCommands = std::move(commands); }
    QModelIndex indexOfRow(int datasetRow) const;                       // first column
    QModelIndex indexOf(int datasetRow, const QString &columnName) const;
    DatasetModel *datasetModel() const { return m_model; }

Q_SIGNALS:
    // The focused record changed: by the user, or by the dataset (open, requery, locate, rebind).
    void focusedRecordChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyColumns();
    void stretchColumns();
    int lookupTextWidth(const DbColumn &column) const;

    bool runRowCommand(QKeyEvent *event);

    DatasetModel *m_model;
    RecordFocus *m_focus;
    RowCommands m_rowCommands;
};

#pragma once

#include "DbColumn.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVector>
#include <functional>
#include <optional>

class DataSource;
class Dataset;

// Runs work that may throw (a post, a field write) so that errors reach the user
// and never cross Qt's event loop.
using HandlerWrapper = std::function<void(const std::function<void()> &)>;
using ContentStyle = std::function<std::optional<QColor>(Dataset &dataset, int row, int column)>;

// Key-to-text map of a lookup column's data source, rebuilt when that source changes.
class LookupTable : public QObject {
    Q_OBJECT
public:
    LookupTable(DataSource *source, const QString &keyField, const QString &displayField, QObject *parent = nullptr);

    QString text(const QVariant &key) const;   // empty when the key is missing
    // Every row of the source in its own order: (shown text, key).
    QVector<QPair<QString, QVariant>> items() const;
    static QString normalisedKey(const QVariant &key);   // numbers compare by value; null gives a null string

Q_SIGNALS:
    void changed();

private:
    void rebind();
    void invalidate();
    void build() const;

    QPointer<DataSource> m_source;
    QPointer<Dataset> m_dataset;
    QString m_keyField;
    QString m_displayField;
    mutable bool m_built = false;
    mutable QHash<QString, QString> m_texts;
};

// A table model over the dataset a data source carries: one row per dataset row,
// one column per DbColumn. Rebuilt whole on every reset (no per-row signals).
class DatasetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DatasetModel(QObject *parent = nullptr);
    ~DatasetModel() override;

    void setDataSource(DataSource *source);
    DataSource *dataSource() const;
    Dataset *dataset() const;
    void setColumns(const QVector<DbColumn> &columns);
    const QVector<DbColumn> &columns() const { return m_columns; }
    int columnOf(const QString &name) const;
    void setEditingEnabled(bool enabled);
    bool editingEnabled() const { return m_editing; }
    void setContentStyle(ContentStyle style);
    void setHandlerWrapper(HandlerWrapper wrapper) { m_wrapper = std::move(wrapper); }
    // Runs work through the handler wrapper; true when it finished without an error.
    bool runGuarded(const std::function<void()> &work) const;

    const LookupTable *lookup(int column) const;
    QString displayText(int row, int column) const;
    QVariant rawValue(int row, int column) const;
    static QString formatValue(const QVariant &value);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

Q_SIGNALS:
    // The carried dataset's current row moved (forwarded from whichever dataset is bound).
    void currentRowChanged(int row);
    // The rows were re-read or the dataset rebound: the focused record may be another one.
    void recordsReset();

private:
    void bindDataset(Dataset *dataset);
    void resetAll();
    void refreshFieldIndexes();
    void onRowChanged(int row);
    void onLookupChanged(int column);
    bool columnWritable(int column) const;
    bool isOwnIndex(const QModelIndex &index) const;

    QPointer<DataSource> m_source;
    QPointer<Dataset> m_dataset;
    QVector<DbColumn> m_columns;
    QVector<int> m_fieldIndex;
    QVector<LookupTable *> m_lookups;
    int m_rows = 0;
    bool m_editing = false;
    ContentStyle m_style;
    HandlerWrapper m_wrapper;
    QVector<QMetaObject::Connection> m_datasetConnections;
};

// Editors for DbColumn kinds: a combo box of lookup names, a date-time box in the grid's format.
class DbColumnDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Maps a view's index to the DatasetModel and its column (the grouped grid maps through its tree).
    using Resolver = std::function<const DatasetModel *(const QModelIndex &index, int *column)>;
    DbColumnDelegate(Resolver resolver, QObject *parent = nullptr);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    // Check boxes are drawn and clicked in the middle of their cell.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    static QRect checkRect(const QStyleOptionViewItem &option);
    // Plain cell texts and check boxes are drawn from layouts and pictures kept
    // between paints (on by default); off, the style draws every cell at every paint.
    void setKeptDrawing(bool kept) { m_keptDrawing = kept; }

private:
    static bool paintPlainText(QPainter *painter, const QStyleOptionViewItem &opt);
    const LookupTable *lookupFor(const QModelIndex &index) const;
    Resolver m_resolver;
    bool m_keptDrawing = true;
};

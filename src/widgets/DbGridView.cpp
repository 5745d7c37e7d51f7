/*
 * A QTableView over a DatasetModel that it owns, with most settings passed straight to that model.
 * The constructor wires three things: a DbColumnDelegate that reads each cell's column directly
 * from the index, a RecordFocus that maps view rows to dataset rows one for one, and a hook on
 * model reset that reapplies column visibility and widths. Widths are shared out by
 * stretchSections from each column's weight, with minimums for date-time and lookup columns.
 * Insert, Ctrl+Delete and Escape run dataset commands through the model's runGuarded, so their
 * errors reach the user.
 */
#include "DbGridView.h"

#include "DatasetModel.h"
#include "RecordFocus.h"
#include "data/DataSource.h"
#include "data/Dataset.h"

#include <QHeaderView>
#include <QKeyEvent>

DbGridView::DbGridView(QWidget *parent) : QTableView(parent), m_model(new DatasetModel(this))
{
    setModel(m_model);
    // The view's columns are the model's columns one for one, so the delegate takes the column
    // straight from the index.
    setItemDelegate(new DbColumnDelegate(
        [this](const QModelIndex &index, int *column) -> const DatasetModel * {
            *column = index.column();
            return m_model;
        },
        this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    keepCurrentRowMarked(this);
    // AnyKeyPressed lets typing in a cell open its editor, but only where the model's flags make
    // the cell editable.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    // No horizontal scroll bar: stretchColumns fits all columns into the viewport's width instead.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);

    // A valid index's row is the dataset row and an invalid index gives -1; the way back goes
    // through indexOfRow.
    m_focus = new RecordFocus(this, m_model,
                              [](const QModelIndex &index) { return index.isValid() ? index.row() : -1; },
                              [this](int row) { return indexOfRow(row); });
    connect(m_focus, &RecordFocus::focusedRecordChanged, this, &DbGridView::focusedRecordChanged);
    // A reset rebuilds the header's sections: hidden columns and widths must be applied again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DbGridView::applyColumns);
}

DbGridView::~DbGridView() = default;

void DbGridView::setDataSource(DataSource *source)
{
    m_model->setDataSource(source);
}

DataSource *DbGridView::dataSource() const
{
    return m_model->dataSource();
}

Dataset *DbGridView::dataset() const
{
    return m_model->dataset();
}

void DbGridView::setColumns(const QVector<DbColumn> &columns)
{
    m_model->setColumns(columns);
}

const QVector<DbColumn> &DbGridView::columns() const
{
    return m_model->columns();
}

int DbGridView::columnOf(const QString &name) const
{
    return m_model->columnOf(name);
}

void DbGridView::setEditingEnabled(bool enabled)
{
    if (!enabled && state() == QAbstractItemView::EditingState) {
        // An open editor must not outlive the mode: moving the current index away and
        // back commits what was typed (while writing is still allowed) and closes it.
        const QModelIndex current = currentIndex();
        setCurrentIndex(QModelIndex());
        setCurrentIndex(current);
    }
    m_model->setEditingEnabled(enabled);
}

bool DbGridView::editingEnabled() const
{
    return m_model->editingEnabled();
}

void DbGridView::setContentStyle(ContentStyle style)
{
    m_model->setContentStyle(std::move(style));
}

void DbGridView::setHandlerWrapper(HandlerWrapper wrapper)
{
    m_model->setHandlerWrapper(std::move(wrapper));
}

QModelIndex DbGridView::indexOfRow(int datasetRow) const
{
    // QAbstractTableModel::index gives an invalid index for a row out of range, so a bad row
    // yields an invalid index rather than a crash.
    return m_model->index(datasetRow, 0);
}

QModelIndex DbGridView::indexOf(int datasetRow, const QString &columnName) const
{
    // A name that columnOf does not find gives column -1, and so an invalid index.
    return m_model->index(datasetRow, columnOf(columnName));
}

void DbGridView::applyColumns()
{
    const QVector<DbColumn> &cols = m_model->columns();
    // Only the visible flag is applied here; widths are recomputed by stretchColumns right after.
    for (int c = 0; c < cols.size(); ++c)
        setColumnHidden(c, !cols[c].visible);
    stretchColumns();
}

int DbGridView::lookupTextWidth(const DbColumn &column) const
{
    // A lookup column shows names from a short list: room for the longest, as far as the grid allows.
    Dataset *names = column.lookupSource ? column.lookupSource->dataSet() : nullptr;
    if (!names || !names->isOpen())
        return 0;
    const int field = names->fieldIndex(column.lookupDisplay);
    if (field < 0)
        return 0;
    int widest = 0;
    for (int row = 0; row < names->recordCount(); ++row)
        widest = qMax(widest, fontMetrics().horizontalAdvance(names->value(row, field).toString()));
    // For example, a widest name of 150 px in a 400 px viewport gives min(162, 200) = 162.
    return qMin(widest + 12, viewport()->width() / 2);
}

void DbGridView::stretchColumns()
{
    QVector<int> weights;
    QVector<int> minimums;
    // A date and time is read whole or misread: its column gets room for all of it.
    const int dateTimeWidth = fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 12;
    for (const DbColumn &column : m_model->columns()) {
        // A width of 0 counts as DefaultColumnWidth.
        weights << (column.width > 0 ? column.width : DefaultColumnWidth);
        // Text and check-box columns have no lookupSource, so lookupTextWidth gives them a minimum
        // of 0.
        minimums << (column.editor == DbColumn::Editor::DateTime ? dateTimeWidth : lookupTextWidth(column));
    }
    stretchSections(horizontalHeader(), viewport()->width(), weights, minimums);
}

void DbGridView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // The columns are stretched after the base class has resized, so that the new viewport width
    // is used.
    stretchColumns();
}

bool DbGridView::runRowCommand(QKeyEvent *event)
{
    Dataset *ds = m_model->dataset();
    // Returning false passes the key on to QTableView, so row commands never act while an editor
    // is open or the dataset is closed.
    if (!ds || !ds->isOpen() || state() == QAbstractItemView::EditingState)
        return false;
    // Insert counts only without modifiers, and only when inserting is on and editing is enabled.
    if (event->key() == Qt::Key_Insert && event->modifiers() == Qt::NoModifier && m_rowCommands.inserting
        && editingEnabled()) {
        // runGuarded returns true only if append finished without an error; on failure no cell is
        // focused.
        if (m_model->runGuarded([ds] { ds->append(); })) {
            // Straight into the first cell that can be typed in.
            for (int column = 0; column < m_model->columnCount(); ++column) {
                const QModelIndex cell = m_model->index(ds->currentRow(), column);
                // The first column that is both visible and editable on the new current row gets
                // the editor.
                if (!isColumnHidden(column) && (m_model->flags(cell) & Qt::ItemIsEditable)) {
                    setCurrentIndex(cell);
                    edit(cell);
                    break;
                }
            }
        }
        // The key is consumed even when the append failed.
        return true;
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::ControlModifier && m_rowCommands.deleting) {
        // An empty dataset has nothing to delete; a null confirmDelete means the row is deleted
        // without asking.
        if (ds->recordCount() > 0 && (!m_rowCommands.confirmDelete || m_rowCommands.confirmDelete())) {
            // afterDelete runs, itself guarded, only when deleteCurrent succeeded.
            if (m_model->runGuarded([ds] { ds->deleteCurrent(); }) && m_rowCommands.afterDelete)
                m_model->runGuarded(m_rowCommands.afterDelete);
        }
        return true;
    }
    return false;
}

void DbGridView::keyPressEvent(QKeyEvent *event)
{
    // Row commands are checked first; anything they do not consume falls through to Escape and
    // then to the table's own handling.
    if (runRowCommand(event)) {
        event->accept();
        return;
    }
    // Escape outside an editor drops the row's unsaved changes, as the grid's users expect.
    if (event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState) {
        // Escape is consumed only when the dataset has a pending edit; otherwise QTableView
        // handles it as usual.
        if (Dataset *ds = m_model->dataset(); ds && ds->isEditing()) {
            m_model->runGuarded([ds] { ds->cancel(); });
            event->accept();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

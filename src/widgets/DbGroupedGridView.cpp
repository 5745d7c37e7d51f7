/*
 * A widget that shows a DatasetModel (m_records) grouped by one field: a group-by box with a
 * caption chip sits above a tree over a GroupedDatasetModel that wraps those records. Column,
 * data-source and editing settings go to m_records, while grouping settings go to the grouped
 * model. The delegate and RecordFocus translate tree indexes into record columns and dataset rows
 * through the grouped model. On every model reset, onModelReset spans the first column of the
 * grouped model's top-level rows, expands the tree, forces a layout and then stretches the columns
 * once. GroupTree reports resizes and lets Escape cancel the dataset's pending edit.
 */
#include "DbGroupedGridView.h"

#include "DatasetModel.h"
#include "GroupedDatasetModel.h"
#include "RecordFocus.h"
#include "data/Dataset.h"

#include <QCoreApplication>
#include <QScopedValueRollback>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The tree of the grouped grid: refits its columns on every resize and lets Escape
// drop the unsaved changes of the row being edited.
class GroupTree : public QTreeView {
public:
    // onResize runs after every resize; onEscape returns true when it has handled the key.
    GroupTree(std::function<void()> onResize, std::function<bool()> onEscape, QWidget *parent)
        : QTreeView(parent), m_onResize(std::move(onResize)), m_onEscape(std::move(onEscape))
    {
    }

    bool isEditing() const { return state() == QAbstractItemView::EditingState; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QTreeView::resizeEvent(event);
        m_onResize();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Only outside an editor; when onEscape returns false, the tree handles Escape itself.
        if (event->key() == Qt::Key_Escape && state() != QAbstractItemView::EditingState && m_onEscape()) {
            event->accept();
            return;
        }
        QTreeView::keyPressEvent(event);
    }

private:
    std::function<void()> m_onResize;
    std::function<bool()> m_onEscape;
};

} // namespace

// The grouped model is built over m_records, which holds the columns and the bound dataset.
DbGroupedGridView::DbGroupedGridView(QWidget *parent)
    : QWidget(parent), m_records(new DatasetModel(this)), m_model(new GroupedDatasetModel(m_records, this))
{
    m_groupBox = new QFrame(this);
    m_groupBox->setObjectName(QStringLiteral("groupByBox"));
    static_cast<QFrame *>(m_groupBox)->setFrameShape(QFrame::StyledPanel);
    m_groupBox->setAutoFillBackground(true);
    m_groupBox->setBackgroundRole(QPalette::Dark);
    auto *boxLayout = new QHBoxLayout(m_groupBox);
    boxLayout->setContentsMargins(6, 4, 6, 4);
    // The chip shows the grouped field's caption and is hidden while no field is grouped (see
    // updateGroupBox).
    m_groupChip = new QLabel(m_groupBox);
    m_groupChip->setObjectName(QStringLiteral("groupByChip"));
    m_groupChip->setFrameShape(QFrame::Panel);
    m_groupChip->setFrameShadow(QFrame::Raised);
    m_groupChip->setAutoFillBackground(true);
    m_groupChip->setBackgroundRole(QPalette::Button);
    m_groupChip->setMargin(3);
    boxLayout->addWidget(m_groupChip);
    boxLayout->addStretch();

    m_tree = new GroupTree(
        [this] {
            // During onModelReset the tree's resizes are ignored here, and the columns are
            // stretched once at its end.
            if (!m_resetting)
                stretchColumns();
        },
        [this] {
            Dataset *ds = m_records->dataset();
            if (!ds || !ds->isEditing())
                return false;
            // Escape is consumed even when cancel raised an error, because the wrapper has already
            // reported it.
            m_records->runGuarded([ds] { ds->cancel(); });
            return true;
        },
        this);
    m_tree->setModel(m_model);
    m_tree->setItemDelegate(new DbColumnDelegate(
        [this](const QModelIndex &index, int *column) -> const DatasetModel * {
            *column = m_model->sourceColumn(index.column());
            return m_records;
        },
        m_tree));
    m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    keepCurrentRowMarked(m_tree);
    m_tree->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                            | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_tree->setUniformRowHeights(true);
    m_tree->setAllColumnsShowFocus(true);
    m_tree->setRootIsDecorated(true);
    // The same indentation is added to the first column's width in stretchColumns.
    m_tree->setIndentation(14);
    m_tree->setWordWrap(false);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tree->header()->setDefaultAlignment(Qt::AlignCenter);
    m_tree->header()->setSectionResizeMode(QHeaderView::Interactive);
    m_tree->header()->setStretchLastSection(false);
    m_tree->header()->setSectionsMovable(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_groupBox);
    layout->addWidget(m_tree);

    // Expand before the focus is restored, so that the focused record is visible.
    connect(m_model, &QAbstractItemModel::modelReset, this, &DbGroupedGridView::onModelReset);
    m_focus = new RecordFocus(
        m_tree, m_records, [this](const QModelIndex &index) { return m_model->datasetRow(index); },
        [this](int row) { return indexOfRow(row); });
    connect(m_focus, &RecordFocus::focusedRecordChanged, this, &DbGroupedGridView::focusedRecordChanged);
    // Sets the chip's initial state: hidden, unless the grouped model already has a group field.
    updateGroupBox();
}

DbGroupedGridView::~DbGroupedGridView() = default;

QTreeView *DbGroupedGridView::treeView() const
{
    return m_tree;
}

void DbGroupedGridView::setDataSource(DataSource *source)
{
    m_records->setDataSource(source);
}

DataSource *DbGroupedGridView::dataSource() const
{
    return m_records->dataSource();
}

Dataset *DbGroupedGridView::dataset() const
{
    return m_records->dataset();
}

void DbGroupedGridView::setColumns(const QVector<DbColumn> &columns)
{
    m_records->setColumns(columns);
    // The chip's caption comes from the grouped model's groupCaption, so it is refreshed when the
    // columns change.
    updateGroupBox();
}

const QVector<DbColumn> &DbGroupedGridView::columns() const
{
    return m_records->columns();
}

int DbGroupedGridView::columnOf(const QString &name) const
{
    return m_records->columnOf(name);
}

void DbGroupedGridView::setEditingEnabled(bool enabled)
{
    // m_tree is held as a QTreeView, but the constructor always creates a GroupTree, so the cast
    // holds.
    if (!enabled && static_cast<GroupTree *>(m_tree)->isEditing()) {
        // Commit what was typed while writing is still allowed, and close the editor.
        const QModelIndex current = m_tree->currentIndex();
        m_tree->setCurrentIndex(QModelIndex());
        m_tree->setCurrentIndex(current);
    }
    m_records->setEditingEnabled(enabled);
}

bool DbGroupedGridView::editingEnabled() const
{
    return m_records->editingEnabled();
}

void DbGroupedGridView::setContentStyle(ContentStyle style)
{
    m_records->setContentStyle(std::move(style));
}

void DbGroupedGridView::setHandlerWrapper(HandlerWrapper wrapper)
{
    m_records->setHandlerWrapper(std::move(wrapper));
}

void DbGroupedGridView::setGroupField(const QString &field)
{
    m_model->setGroupField(field);
    updateGroupBox();
}

QString DbGroupedGridView::groupField() const
{
    return m_model->groupField();
}

void DbGroupedGridView::setFooterCountColumn(const QString &field)
{
    m_model->setFooterCountField(field);
}

void DbGroupedGridView::setGroupByBoxVisible(bool visible)
{
    m_groupBox->setVisible(visible);
}

bool DbGroupedGridView::groupByBoxVisible() const
{
    // isHidden reports the explicit setting even while this widget itself is not shown, unlike
    // isVisible.
    return !m_groupBox->isHidden();
}

QModelIndex DbGroupedGridView::indexOfRow(int datasetRow) const
{
    return m_model->indexOfRow(datasetRow, 0);
}

QModelIndex DbGroupedGridView::indexOf(int datasetRow, const QString &columnName) const
{
    // A column missing from the view gives a negative view column and therefore an invalid index.
    const int view = m_model->viewColumn(columnOf(columnName));
    return view < 0 ? QModelIndex() : m_model->indexOfRow(datasetRow, view);
}

void DbGroupedGridView::updateGroupBox()
{
    // An empty group field means no grouping, and then the chip is hidden.
    const bool grouping = !m_model->groupField().isEmpty();
    m_groupChip->setText(grouping ? m_model->groupCaption() : QString());
    m_groupChip->setVisible(grouping);
}

void DbGroupedGridView::onModelReset()
{
    // The columns are stretched once, to the room the new rows leave: the scroll
    // bar hides with the old rows and shows again with the new ones, and each
    // stretch on the way would have the whole list painted once more.
    {
        // m_resetting is true until the block ends, and is restored even if a step throws.
        const QScopedValueRollback resetting(m_resetting, true);
        // One top-level row is spanned per group, at positions group*2: for 3 groups, rows 0, 2
        // and 4.
        for (int group = 0; group < m_model->groupCount(); ++group)
            m_tree->setFirstColumnSpanned(group * 2, QModelIndex(), true);
        m_tree->expandAll();
        // Sending LayoutRequest lays the tree out right away, so the viewport width reflects the
        // new rows' scroll bar before the single stretch.
        QEvent layout(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(m_tree, &layout);
    }
    stretchColumns();
}

void DbGroupedGridView::stretchColumns()
{
    QVector<int> weights;
    const QVector<DbColumn> &cols = m_records->columns();
    for (int view = 0; view < m_model->columnCount(); ++view) {
        // Weights follow the view's columns through sourceColumn, so a record column that the tree
        // does not show gets no share.
        const int width = cols[m_model->sourceColumn(view)].width;
        weights << (width > 0 ? width : DefaultColumnWidth);
    }
    // Record rows are indented under their group: give the first column that room
    // on top of its share, so the personnel numbers are not cut.
    const int indent = m_model->groupCount() > 0 ? m_tree->indentation() : 0;
    // For example, with groups and an 800 px viewport, 786 px are shared by weight; no minimums
    // are given here.
    stretchSections(m_tree->header(), m_tree->viewport()->width() - indent, weights, {}, indent);
}

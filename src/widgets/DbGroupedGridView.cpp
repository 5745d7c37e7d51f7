#include "DbGroupedGridView.h"

#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

static QVector<DbColumn> g_noColumns;

DbGroupedGridView::DbGroupedGridView(QWidget *parent)
    : QWidget(parent), m_model(nullptr), m_tree(new QTreeView(this)), m_groupBox(new QWidget(this)),
      m_groupChip(new QLabel(m_groupBox))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_groupBox);
    layout->addWidget(m_tree);
}
DbGroupedGridView::~DbGroupedGridView() = default;
QTreeView *DbGroupedGridView::treeView() const { return m_tree; }
void DbGroupedGridView::setDataSource(DataSource *) {}
DataSource *DbGroupedGridView::dataSource() const { return nullptr; }
void DbGroupedGridView::setColumns(const QVector<DbColumn> &) {}
const QVector<DbColumn> &DbGroupedGridView::columns() const { return g_noColumns; }
int DbGroupedGridView::columnOf(const QString &) const { return -1; }
void DbGroupedGridView::setEditingEnabled(bool) {}
bool DbGroupedGridView::editingEnabled() const { return false; }
void DbGroupedGridView::setContentStyle(ContentStyle) {}
void DbGroupedGridView::setHandlerWrapper(HandlerWrapper) {}
void DbGroupedGridView::setGroupField(const QString &) {}
QString DbGroupedGridView::groupField() const { return {}; }
void DbGroupedGridView::setFooterCountColumn(const QString &) {}
void DbGroupedGridView::setGroupByBoxVisible(bool visible) { m_groupBox->setVisible(visible); }
bool DbGroupedGridView::groupByBoxVisible() const { return !m_groupBox->isHidden(); }
QModelIndex DbGroupedGridView::indexOfRow(int) const { return {}; }

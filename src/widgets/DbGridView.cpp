#include "DbGridView.h"

// Placeholder until the model lands.
static QVector<DbColumn> g_noColumns;

DbGridView::DbGridView(QWidget *parent) : QTableView(parent), m_model(nullptr) {}
DbGridView::~DbGridView() = default;
void DbGridView::setDataSource(DataSource *) {}
DataSource *DbGridView::dataSource() const { return nullptr; }
void DbGridView::setColumns(const QVector<DbColumn> &) {}
const QVector<DbColumn> &DbGridView::columns() const { return g_noColumns; }
int DbGridView::columnOf(const QString &) const { return -1; }
void DbGridView::setEditingEnabled(bool) {}
bool DbGridView::editingEnabled() const { return false; }
void DbGridView::setContentStyle(ContentStyle) {}
void DbGridView::setHandlerWrapper(HandlerWrapper) {}
QModelIndex DbGridView::indexOfRow(int) const { return {}; }
void DbGridView::resizeEvent(QResizeEvent *event) { QTableView::resizeEvent(event); }
void DbGridView::currentChanged(const QModelIndex &c, const QModelIndex &p) { QTableView::currentChanged(c, p); }
void DbGridView::applyColumns() {}
void DbGridView::stretchColumns() {}
void DbGridView::syncFromDataset() {}
void DbGridView::onModelReset() {}
void DbGridView::onDatasetRowChanged(int) {}

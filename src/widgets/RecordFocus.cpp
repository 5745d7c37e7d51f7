#include "RecordFocus.h"

#include <algorithm>
#include <QPalette>

#include "DatasetModel.h"
#include "data/Dataset.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTreeView>

RecordFocus::RecordFocus(QAbstractItemView *view, DatasetModel *records, RowOf rowOf, IndexOf indexOf)
    : QObject(view), m_view(view), m_records(records), m_rowOf(std::move(rowOf)), m_indexOf(std::move(indexOf))
{
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { onViewCurrentChanged(current); });
    // Any reset of the view's model (columns, regrouping) loses the current index.
    connect(view->model(), &QAbstractItemModel::modelReset, this, &RecordFocus::syncView);
    connect(records, &DatasetModel::recordsReset, this, &RecordFocus::onRecordsReset);
    connect(records, &DatasetModel::currentRowChanged, this, &RecordFocus::onDatasetRowChanged);
}

int RecordFocus::datasetRow() const
{
    Dataset *ds = m_records->dataset();
    return ds && ds->isOpen() ? ds->currentRow() : -1;
}

void RecordFocus::syncView()
{
    setViewRow(datasetRow());
}

void RecordFocus::setViewRow(int row)
{
    QItemSelectionModel *selection = m_view->selectionModel();
    const QModelIndex index = row >= 0 ? m_indexOf(row) : QModelIndex();
    if (index.isValid() && index == selection->currentIndex() && selection->isRowSelected(index.row(), index.parent()))
        return;
    m_syncing = true;
    if (index.isValid()) {
        if (auto *tree = qobject_cast<QTreeView *>(m_view); tree && index.parent().isValid())
            tree->expand(index.parent());
        // Keep the column the user was in.
        const QModelIndex current = selection->currentIndex();
        const QModelIndex target = current.isValid() ? index.siblingAtColumn(current.column()) : index;
        selection->setCurrentIndex(target.isValid() ? target : index,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        m_view->scrollTo(index);
    } else {
        selection->clear();
    }
    m_syncing = false;
}

void RecordFocus::onRecordsReset()
{
    syncView();
    // After a re-read or rebind the same row number may hold another record.
    m_focusRow = datasetRow();
    Q_EMIT focusedRecordChanged();
}

void RecordFocus::onDatasetRowChanged(int row)
{
    syncView();
    if (row == m_focusRow)
        return;
    m_focusRow = row;
    Q_EMIT focusedRecordChanged();
}

void RecordFocus::onViewCurrentChanged(const QModelIndex &current)
{
    if (m_syncing)
        return;
    const int row = m_rowOf(current);
    Dataset *ds = m_records->dataset();
    if (row < 0 || !ds || !ds->isOpen() || row == ds->currentRow())
        return;
    // Moving posts a pending edit, which the server may refuse.
    m_records->runGuarded([ds, row] { ds->moveTo(row); });
    if (datasetRow() != row) {
        // The move failed: the focus goes back to the row still being edited, once
        // the view has finished its own handling of this change.
        QMetaObject::invokeMethod(this, &RecordFocus::syncView, Qt::QueuedConnection);
    }
}

void stretchSections(QHeaderView *header, int available, const QVector<int> &weights, const QVector<int> &minimums,
                     int firstExtra)
{
    if (!header || available <= 0)
        return;
    // The sizes are worked out first and each section is resized once, only when
    // its size changes: every resize makes the view repaint its whole height again.
    const int count = int(std::min<qsizetype>(header->count(), weights.size()));
    QVector<int> sections;
    int total = 0;
    for (int section = 0; section < count; ++section) {
        if (header->isSectionHidden(section))
            continue;
        sections << section;
        total += qMax(1, weights[section]);
    }
    if (total <= 0)
        return;
    QVector<int> size(count, 0);
    int used = 0;
    for (int section : sections) {
        int share = int(qint64(available) * qMax(1, weights[section]) / total);
        if (section == sections.last())
            share = available - used;
        size[section] = qMax(share, header->minimumSectionSize());
        used += size[section];
    }

    // A caption or content wider than its share is widened to fit, at the expense of the widest column.
    QVector<int> need(count, 0);
    for (int section : sections)
        need[section] = qMax(header->sectionSizeHint(section), minimums.value(section));
    for (int section : sections) {
        int deficit = need[section] - size[section];
        // Taken from the columns with the most room to spare, none below its own need.
        while (deficit > 0) {
            int roomiest = -1;
            int room = 0;
            for (int other : sections) {
                const int spare = size[other] - need[other];
                if (other != section && spare > room) {
                    roomiest = other;
                    room = spare;
                }
            }
            if (roomiest < 0)
                break;
            const int taken = qMin(room, deficit);
            size[roomiest] -= taken;
            size[section] += taken;
            deficit -= taken;
        }
    }
    size[sections.first()] += firstExtra;
    for (int section : sections) {
        if (header->sectionSize(section) != size[section])
            header->resizeSection(section, size[section]);
    }
}

void keepCurrentRowMarked(QAbstractItemView *view)
{
    QPalette palette = view->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    view->setPalette(palette);
}

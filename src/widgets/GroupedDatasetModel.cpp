/*
 * Presents a DatasetModel's rows as a two-level tree grouped by one field. rebuildNow scans the
 * dataset once, assigns each row to a group by a key, then sorts the groups and fills two lookup
 * tables (row to group, row to position under it) that index, datasetRow and indexOfRow read.
 * Top-level rows alternate group row and footer row, so group g sits at row 2g and its footer at
 * 2g + 1; a record's internal id is its group plus one. Source resets and group-value edits cause
 * a full rebuild inside a model reset; other edits are forwarded per group.
 */
#include "GroupedDatasetModel.h"

#include "DatasetModel.h"
#include "data/Dataset.h"

#include <algorithm>

#include <QBrush>
#include <QDateTime>
#include <QFont>
#include <QPalette>
#include <QSet>

namespace {
// Top-level rows carry id 0; a record under group g carries g + 1.
constexpr quintptr TopLevel = 0;

// A date-time's wall-clock reading as one number: equal readings, equal groups.
qint64 wallReading(const QDateTime &when)
{
    // Day number times 86,400,000 ms plus milliseconds since midnight, so the same clock time on
    // consecutive days differs by exactly 86,400,000; only the date and clock reading count, not
    // the zone or offset.
    return when.date().toJulianDay() * qint64(86400000) + when.time().msecsSinceStartOfDay();
}

bool isDateTimeValue(const QVariant &value)
{
    // Only a valid, non-null QDateTime counts; a null variant of that type does not.
    return value.isValid() && !value.isNull() && value.typeId() == QMetaType::QDateTime;
}
} // namespace

GroupedDatasetModel::GroupedDatasetModel(DatasetModel *source, QObject *parent)
    : QAbstractItemModel(parent), m_source(source)
{
    // The source's reset is mirrored: ours begins with it, and the groups are rebuilt before ours
    // ends, so views never pair stale group tables with new rows.
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        rebuildNow();
        endResetModel();
    });
    connect(source, &QAbstractItemModel::dataChanged, this, &GroupedDatasetModel::onSourceDataChanged);
    // Any horizontal header change in the source is reported for every view column, since source
    // sections do not map one to one onto view columns.
    connect(source, &QAbstractItemModel::headerDataChanged, this,
            [this](Qt::Orientation orientation, int, int) {
                if (orientation == Qt::Horizontal && !m_columns.isEmpty())
                    Q_EMIT headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
            });
    // Built without begin/endResetModel, as no view can be attached yet.
    rebuildNow();
}

void GroupedDatasetModel::setGroupField(const QString &field)
{
    m_groupField = field;
    // Changing the group field resets the whole model; a field the dataset lacks leaves it flat.
    rebuild();
}

void GroupedDatasetModel::setFooterCountField(const QString &field)
{
    m_countField = field;
    // Resets the whole model, groups included, even though only the footers' count column changes.
    rebuild();
}

void GroupedDatasetModel::rebuild()
{
    beginResetModel();
    rebuildNow();
    endResetModel();
}

int GroupedDatasetModel::groupSourceColumn() const
{
    // Field names compare case-insensitively; -1 when no field is set or no column shows it, and
    // groupCaption then falls back to the field name.
    if (m_groupField.isEmpty())
        return -1;
    const QVector<DbColumn> &cols = m_source->columns();
    for (int c = 0; c < cols.size(); ++c) {
        if (cols[c].field.compare(m_groupField, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

QString GroupedDatasetModel::groupCaption() const
{
    const int column = groupSourceColumn();
    return column >= 0 ? m_source->columns()[column].caption : m_groupField;
}

QString GroupedDatasetModel::groupKey(int datasetRow) const
{
    Dataset *ds = m_source->dataset();
    // Without a dataset, or when the field is absent, every row gets the empty key.
    if (!ds || m_groupFieldIndex < 0)
        return {};
    const QVariant value = ds->value(datasetRow, m_groupFieldIndex);
    // Rows without a value form their own group, apart from empty text.
    if (!value.isValid() || value.isNull())
        return QString(QChar(1));
    // Date-times, the usual grouping, by their wall-clock reading: the same
    // equality as their text, without formatting every row's value.
    if (value.typeId() == QMetaType::QDateTime)
        return QLatin1Char('T') + QString::number(wallReading(value.toDateTime()));
    // Other values take LookupTable's normalised key; date-times bypass it with a 'T' prefix and
    // their reading.
    return LookupTable::normalisedKey(value);
}

void GroupedDatasetModel::rebuildNow()
{
    // Everything is cleared first, so a flat model ends with empty group tables.
    m_columns.clear();
    m_groups.clear();
    m_groupOfRow.clear();
    m_positionInGroup.clear();
    const QVector<DbColumn> &cols = m_source->columns();
    // View columns are the visible source columns minus the grouping column, whose value the group
    // caption shows instead; example: source columns 0..4 with 2 grouping and 4 hidden give
    // m_columns {0, 1, 3}.
    for (int c = 0; c < cols.size(); ++c) {
        const bool grouping = !m_groupField.isEmpty() && cols[c].field.compare(m_groupField, Qt::CaseInsensitive) == 0;
        if (cols[c].visible && !grouping)
            m_columns << c;
    }

    m_records = m_source->rowCount();
    Dataset *ds = m_source->dataset();
    // m_grouped needs the dataset to have the field, not just a field name being set.
    m_groupFieldIndex = (ds && !m_groupField.isEmpty()) ? ds->fieldIndex(m_groupField) : -1;
    m_grouped = m_groupFieldIndex >= 0;
    if (!m_grouped)
        return;

    const int column = groupSourceColumn();
    const QString caption = groupCaption();
    QHash<QString, int> groupOfKey;
    // The same for date-times by their reading: no text key built for every row.
    QHash<qint64, int> groupOfReading;
    // Both tables get one entry per record, and the loop fills every entry.
    m_groupOfRow.resize(m_records);
    m_positionInGroup.resize(m_records);
    QVariant previous;
    int previousGroup = -1;
    for (int row = 0; row < m_records; ++row) {
        // Rows come mostly in runs of one group: a value equal to the row
        // before's needs no key.
        const QVariant value = ds->value(row, m_groupFieldIndex);
        // Fast path: a non-null value of the same type equal to the last keyed row's joins its
        // group directly; example: values A, A, B, A give groups 0, 0, 1, and the last A is found
        // again through the key table as group 0 (before sorting).
        if (previousGroup >= 0 && !isNullValue(value) && value.typeId() == previous.typeId() && value == previous) {
            m_groupOfRow[row] = previousGroup;
            m_positionInGroup[row] = int(m_groups[previousGroup].rows.size());
            m_groups[previousGroup].rows.append(row);
            continue;
        }
        previous = value;
        const bool dated = isDateTimeValue(value);
        const qint64 reading = dated ? wallReading(value.toDateTime()) : 0;
        // A date-time reading seen before maps straight to its group; other values always go
        // through groupKey.
        const auto known = dated ? groupOfReading.constFind(reading) : groupOfReading.constEnd();
        int group;
        if (known != groupOfReading.constEnd()) {
            group = *known;
        } else {
            const QString key = groupKey(row);
            auto found = groupOfKey.constFind(key);
            if (found == groupOfKey.constEnd()) {
                group = int(m_groups.size());
                groupOfKey.insert(key, group);
                // The caption uses the first row's display text when the grouping column exists,
                // otherwise the formatted value; example: caption 'Type' and text 'Invoice' give
                // 'Type : Invoice'.
                const QString text = column >= 0 ? m_source->displayText(row, column)
                                                 : DatasetModel::formatValue(ds->value(row, m_groupFieldIndex));
                m_groups.append({key, caption + QStringLiteral(" : ") + text, {}});
            } else {
                group = *found;
            }
            // The reading is remembered even for a group found by key, so later rows with this
            // reading skip building the key.
            if (dated)
                groupOfReading.insert(reading, group);
        }
        m_groupOfRow[row] = group;
        // A row's position is the count of rows already in its group, so records keep dataset
        // order within each group.
        m_positionInGroup[row] = int(m_groups[group].rows.size());
        m_groups[group].rows.append(row);
        previousGroup = group;
    }

    // Groups follow the grouping value, ascending (rows without one first), as a
    // grouped grid sorts them; records keep the dataset's order within a group.
    auto groupValue = [&](const Group &g) { return ds->value(g.rows.first(), m_groupFieldIndex); };
    // Each group is compared by its first row's value; stable_sort keeps first-appearance order
    // among groups that compare equal or unordered.
    std::stable_sort(m_groups.begin(), m_groups.end(), [&](const Group &a, const Group &b) {
        const QVariant x = groupValue(a);
        const QVariant y = groupValue(b);
        const bool xNull = isNullValue(x);
        const bool yNull = isNullValue(y);
        if (xNull || yNull)
            return xNull && !yNull;
        return QVariant::compare(x, y) == QPartialOrdering::Less;
    });
    // Sorting moved the groups, so every row's group number is rewritten; positions stay valid
    // because no row moved inside its group.
    for (int group = 0; group < m_groups.size(); ++group) {
        for (const int row : m_groups[group].rows)
            m_groupOfRow[row] = group;
    }
}

void GroupedDatasetModel::onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                              const QVector<int> &roles)
{
    // Nothing to report without columns or with an invalid range.
    if (m_columns.isEmpty() || !topLeft.isValid() || !bottomRight.isValid())
        return;
    const int last = int(m_columns.size()) - 1;
    if (!m_grouped) {
        // Flat: source rows equal view rows, so the range passes through over all view columns.
        Q_EMIT dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), last), roles);
        return;
    }
    // A record whose group value changed belongs elsewhere: regroup everything.
    QSet<int> touched;
    // Rows past m_records are skipped; the first row whose key no longer matches its group's
    // forces a full rebuild, since it may belong to another or a new group.
    for (int row = topLeft.row(); row <= bottomRight.row() && row < m_records; ++row) {
        if (groupKey(row) != m_groups[m_groupOfRow[row]].key) {
            rebuild();
            return;
        }
        touched.insert(m_groupOfRow[row]);
    }
    // Otherwise each touched group is reported whole, first to last record and all columns, under
    // its group row.
    for (int group : std::as_const(touched)) {
        const QModelIndex parent = groupIndex(group);
        Q_EMIT dataChanged(index(0, 0, parent), index(int(m_groups[group].rows.size()) - 1, last, parent), roles);
    }
}

GroupedDatasetModel::RowKind GroupedDatasetModel::rowKind(const QModelIndex &index) const
{
    // Indexes of other models are rejected.
    if (!index.isValid() || index.model() != this)
        return RowKind::None;
    // A flat model holds only records, and so do children (non-zero id); top-level rows alternate
    // group (even row) and footer (odd row).
    if (!m_grouped || index.internalId() != TopLevel)
        return RowKind::Record;
    return index.row() % 2 == 0 ? RowKind::Group : RowKind::Footer;
}

int GroupedDatasetModel::datasetRow(const QModelIndex &index) const
{
    if (rowKind(index) != RowKind::Record)
        return -1;
    if (!m_grouped)
        return index.row();
    // The id minus one is the group; example: id 3 means group 2, whose record at row 4 is
    // m_groups[2].rows[4].
    const int group = int(index.internalId()) - 1;
    if (group < 0 || group >= m_groups.size() || index.row() >= m_groups[group].rows.size())
        return -1;
    return m_groups[group].rows[index.row()];
}

QModelIndex GroupedDatasetModel::indexOfRow(int datasetRow, int column) const
{
    if (datasetRow < 0 || datasetRow >= m_records || column < 0 || column >= m_columns.size())
        return {};
    if (!m_grouped)
        return createIndex(datasetRow, column, TopLevel);
    // Built from the lookup tables, so it equals what index() gives under the record's group row.
    return createIndex(m_positionInGroup[datasetRow], column, quintptr(m_groupOfRow[datasetRow] + 1));
}

QModelIndex GroupedDatasetModel::groupIndex(int group) const
{
    if (!m_grouped || group < 0 || group >= m_groups.size())
        return {};
    // Group g is top-level row 2g and its footer row 2g + 1; example: group 3 is row 6, its footer
    // row 7.
    return createIndex(group * 2, 0, TopLevel);
}

QModelIndex GroupedDatasetModel::footerIndex(int group, int column) const
{
    if (!m_grouped || group < 0 || group >= m_groups.size() || column < 0 || column >= m_columns.size())
        return {};
    return createIndex(group * 2 + 1, column, TopLevel);
}

int GroupedDatasetModel::sourceColumn(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column] : -1;
}

int GroupedDatasetModel::viewColumn(int sourceColumn) const
{
    // indexOf gives -1 for a hidden or grouping column.
    return int(m_columns.indexOf(sourceColumn));
}

int GroupedDatasetModel::footerCountColumn() const
{
    if (m_countField.isEmpty())
        return -1;
    const QVector<DbColumn> &cols = m_source->columns();
    // Searched among view columns only, so a hidden count field gives -1 and no footer shows a
    // count.
    for (int view = 0; view < m_columns.size(); ++view) {
        if (cols[m_columns[view]].field.compare(m_countField, Qt::CaseInsensitive) == 0)
            return view;
    }
    return -1;
}

QModelIndex GroupedDatasetModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= m_columns.size())
        return {};
    if (!parent.isValid()) {
        // Top-level rows: two per group when grouped, else one per record.
        const int rows = m_grouped ? int(m_groups.size()) * 2 : m_records;
        return row < rows ? createIndex(row, column, TopLevel) : QModelIndex();
    }
    // Only a group row's column 0 has children; footers and records have none.
    if (rowKind(parent) != RowKind::Group || parent.column() != 0)
        return {};
    const int group = parent.row() / 2;
    return row < m_groups[group].rows.size() ? createIndex(row, column, quintptr(group + 1)) : QModelIndex();
}

QModelIndex GroupedDatasetModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == TopLevel)
        return {};
    // A child's parent is its group row: id k means group k - 1 at row 2(k - 1).
    return createIndex(int(child.internalId() - 1) * 2, 0, TopLevel);
}

int GroupedDatasetModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_grouped ? int(m_groups.size()) * 2 : m_records;
    if (parent.column() != 0 || rowKind(parent) != RowKind::Group)
        return 0;
    return int(m_groups[parent.row() / 2].rows.size());
}

int GroupedDatasetModel::columnCount(const QModelIndex &) const
{
    return int(m_columns.size());
}

QVariant GroupedDatasetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    switch (rowKind(index)) {
    case RowKind::Group: {
        const Group &group = m_groups[index.row() / 2];
        // Group rows show the caption in the first column only, with bold text across the row.
        if (role == Qt::DisplayRole && index.column() == 0)
            return group.caption;
        if (role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    }
    case RowKind::Footer: {
        const int group = index.row() / 2;
        // The footer shows the group's record count only in the count column, on a button-coloured
        // background.
        if (role == Qt::DisplayRole && index.column() == footerCountColumn())
            return QString::number(m_groups[group].rows.size());
        if (role == Qt::BackgroundRole)
            return QBrush(QPalette().color(QPalette::Button));
        return {};
    }
    case RowKind::Record: {
        const int row = datasetRow(index);
        if (row < 0)
            return {};
        // Record cells read the source cell behind the view column, for any role.
        return m_source->data(m_source->index(row, m_columns[index.column()]), role);
    }
    case RowKind::None:
        break;
    }
    return {};
}

QVariant GroupedDatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    return m_source->headerData(m_columns[section], Qt::Horizontal, role);
}

Qt::ItemFlags GroupedDatasetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this)
        return Qt::NoItemFlags;
    switch (rowKind(index)) {
    // Group and footer rows are enabled but neither selectable nor editable; record rows take the
    // source cell's flags.
    case RowKind::Group:
        return Qt::ItemIsEnabled;
    case RowKind::Footer:
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    case RowKind::Record: {
        const int row = datasetRow(index);
        return row < 0 ? Qt::NoItemFlags : m_source->flags(m_source->index(row, m_columns[index.column()]));
    }
    case RowKind::None:
        break;
    }
    return Qt::NoItemFlags;
}

bool GroupedDatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Only records are editable and the edit goes to the source cell; if the source then emits
    // dataChanged, onSourceDataChanged regroups when the group value changed.
    if (rowKind(index) != RowKind::Record)
        return false;
    const int row = datasetRow(index);
    return row >= 0 && m_source->setData(m_source->index(row, m_columns[index.column()]), value, role);
}

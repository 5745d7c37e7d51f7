/*
 * Shows a Dataset, reached through a DataSource, as a Qt table model, and draws and edits its
 * cells through a delegate. DatasetModel follows the source's dataset changes and maps each
 * configured DbColumn to a field index of that dataset. It turns row and column into display text,
 * check states and background brushes, and writes edits back by moving the dataset to the row and
 * setting the field. LookupTable turns a key into the display text of a second source's row; it
 * builds its map lazily and drops it whenever that dataset resets or changes a row, and the model
 * then repaints that column. DbColumnDelegate paints plain text and lone check boxes from
 * process-wide caches when kept drawing is on, and offers a combo box for lookup columns and a
 * date-time editor for date-time values, finding the model and column through its resolver.
 */
#include "DatasetModel.h"

#include "data/DataSource.h"
#include "data/Dataset.h"

#include <QBrush>
#include <QComboBox>
#include <QApplication>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QCache>
#include <QHash>
#include <QPixmap>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QtDebug>
#include <exception>

namespace {

// One format serves showing date-times, the date-time editor and the unchanged test in setData, so
// a value compares exactly as it is shown, to the second.
const QString DateTimeFormat = QStringLiteral("dd.MM.yyyy H:mm:ss");
const QString DateFormat = QStringLiteral("dd.MM.yyyy");

} // namespace

// ---- LookupTable --------------------------------------------------------------------------

LookupTable::LookupTable(DataSource *source, const QString &keyField, const QString &displayField, QObject *parent)
    : QObject(parent), m_source(source), m_keyField(keyField), m_displayField(displayField)
{
    // The table follows its source to whatever dataset it holds next; without a source it stays
    // empty.
    if (source)
        connect(source, &DataSource::dataSetChanged, this, &LookupTable::rebind);
    rebind();
}

void LookupTable::rebind()
{
    // Every connection from the previous dataset is dropped, so its signals no longer clear this
    // table.
    if (m_dataset)
        disconnect(m_dataset, nullptr, this, nullptr);
    m_dataset = m_source ? m_source->dataSet() : nullptr;
    if (m_dataset) {
        connect(m_dataset, &Dataset::rowsReset, this, &LookupTable::invalidate);
        connect(m_dataset, &Dataset::rowChanged, this, &LookupTable::invalidate);
        // Destruction also clears the map, so texts read from a dataset that is gone are not kept.
        connect(m_dataset, &QObject::destroyed, this, &LookupTable::invalidate);
    }
    // Every rebind clears the map and emits changed, even when the dataset is the same one.
    invalidate();
}

void LookupTable::invalidate()
{
    m_built = false;
    m_texts.clear();
    Q_EMIT changed();
}

// Brings keys of different types to one text so that equal values match. Numbers become their
// double value with 17 significant digits, date-times ISO text with milliseconds, and strings that
// parse as a number after trimming go the number's way. For example the int 5, the double 5.0 and
// the string " 5 " all become "5". A null value gives a null string, which callers treat as no
// key; other strings are kept as given, untrimmed.
QString LookupTable::normalisedKey(const QVariant &key)
{
    if (isNullValue(key))
        return {};
    if (isNumericValue(key))
        return QString::number(key.toDouble(), 'g', 17);
    if (key.typeId() == QMetaType::QDateTime)
        return key.toDateTime().toString(Qt::ISODateWithMs);
    const QString text = key.toString().trimmed();
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? QString::number(number, 'g', 17) : key.toString();
}

void LookupTable::build() const
{
    // Marked built before reading, so a dataset with no rows still counts as built and is not read
    // again until the next invalidation.
    m_built = true;
    m_texts.clear();
    for (const auto &[text, key] : items()) {
        const QString k = normalisedKey(key);
        // Null keys are skipped and the first row with a key wins, so for duplicate keys the
        // earliest row's text is shown.
        if (!k.isNull() && !m_texts.contains(k))
            m_texts.insert(k, text);
    }
}

// Rows as pairs of shown text and raw key, in dataset order. Empty when there is no dataset, it is
// not open, or it lacks the key field. A missing display field still lists every key, each with
// the text formatValue gives for an invalid value.
QVector<QPair<QString, QVariant>> LookupTable::items() const
{
    QVector<QPair<QString, QVariant>> result;
    Dataset *ds = m_dataset;
    if (!ds || !ds->isOpen())
        return result;
    const int keyColumn = ds->fieldIndex(m_keyField);
    const int textColumn = ds->fieldIndex(m_displayField);
    if (keyColumn < 0)
        return result;
    const int rows = ds->recordCount();
    result.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        const QVariant text = textColumn >= 0 ? ds->value(row, textColumn) : QVariant();
        result.append({DatasetModel::formatValue(text), ds->value(row, keyColumn)});
    }
    return result;
}

// A null key gives an empty string without building; an unknown key also gives an empty string.
// The map is built on the first lookup after each invalidation.
QString LookupTable::text(const QVariant &key) const
{
    const QString k = normalisedKey(key);
    if (k.isNull())
        return {};
    if (!m_built)
        build();
    return m_texts.value(k);
}

// ---- DatasetModel -------------------------------------------------------------------------

DatasetModel::DatasetModel(QObject *parent) : QAbstractTableModel(parent) {}

DatasetModel::~DatasetModel()
{
    for (const auto &c : std::as_const(m_datasetConnections))
        disconnect(c);
}

// Setting the current source again does nothing. Otherwise the old source's connections go, and
// the model follows the new source's dataset changes and unbinds when the source is destroyed.
// Binding happens at once, so each change of source resets the model.
void DatasetModel::setDataSource(DataSource *source)
{
    if (source == m_source)
        return;
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &DataSource::dataSetChanged, this, [this](Dataset *ds) { bindDataset(ds); });
        connect(source, &QObject::destroyed, this, [this] { bindDataset(nullptr); });
    }
    bindDataset(source ? source->dataSet() : nullptr);
}

DataSource *DatasetModel::dataSource() const
{
    return m_source;
}

Dataset *DatasetModel::dataset() const
{
    return m_dataset;
}

// The previous dataset's connections are dropped by their handles before new ones are made, so
// only one dataset ever feeds the model.
void DatasetModel::bindDataset(Dataset *dataset)
{
    for (const auto &c : std::as_const(m_datasetConnections))
        disconnect(c);
    m_datasetConnections.clear();
    m_dataset = dataset;
    if (dataset) {
        m_datasetConnections << connect(dataset, &Dataset::rowsReset, this, &DatasetModel::resetAll)
                             << connect(dataset, &Dataset::currentRowChanged, this, &DatasetModel::currentRowChanged)
                             << connect(dataset, &Dataset::rowChanged, this, &DatasetModel::onRowChanged)
                             << connect(dataset, &QObject::destroyed, this, &DatasetModel::resetAll);
    }
    // Always resets, so a null dataset leaves a model with its columns but no rows.
    resetAll();
}

// Field indexes are looked up again because a new dataset may order its fields differently; rows
// are counted only from an open dataset, else zero. recordsReset follows endResetModel, so its
// listeners already see the new rows.
void DatasetModel::resetAll()
{
    beginResetModel();
    refreshFieldIndexes();
    m_rows = (m_dataset && m_dataset->isOpen()) ? m_dataset->recordCount() : 0;
    endResetModel();
    Q_EMIT recordsReset();
}

// One entry per column: -1 for a column without a field, a field the dataset lacks, or no dataset
// at all, which makes rawValue return an invalid value for that column.
void DatasetModel::refreshFieldIndexes()
{
    m_fieldIndex.fill(-1, m_columns.size());
    if (!m_dataset)
        return;
    for (int c = 0; c < m_columns.size(); ++c)
        m_fieldIndex[c] = m_columns[c].field.isEmpty() ? -1 : m_dataset->fieldIndex(m_columns[c].field);
}

// Deletes every lookup table and makes one for each Lookup column that has a lookup source.
// m_lookups stays parallel to m_columns, with null for the other columns. Each lambda captures its
// column number, so a table's change repaints only that column.
void DatasetModel::setColumns(const QVector<DbColumn> &columns)
{
    beginResetModel();
    qDeleteAll(m_lookups);
    m_lookups.clear();
    m_columns = columns;
    for (int c = 0; c < m_columns.size(); ++c) {
        const DbColumn &column = m_columns[c];
        LookupTable *table = nullptr;
        if (column.editor == DbColumn::Editor::Lookup && column.lookupSource) {
            table = new LookupTable(column.lookupSource, column.lookupKey, column.lookupDisplay, this);
            connect(table, &LookupTable::changed, this, [this, c] { onLookupChanged(c); });
        }
        m_lookups.append(table);
    }
    refreshFieldIndexes();
    endResetModel();
}

// The first column with that name, or -1 if none has it.
int DatasetModel::columnOf(const QString &name) const
{
    for (int c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].name == name)
            return c;
    }
    return -1;
}

void DatasetModel::setEditingEnabled(bool enabled)
{
    m_editing = enabled;
}

// The new style repaints every cell's background at once; with no rows or no columns nothing is
// emitted.
void DatasetModel::setContentStyle(ContentStyle style)
{
    m_style = std::move(style);
    if (m_rows > 0 && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1), {Qt::BackgroundRole});
}

// Runs the work through the wrapper if one is set, otherwise directly, and catches any exception.
// True only when the work ran to its end: a throw, or a wrapper that catches the error or never
// calls the body, gives false. setData passes this result on, so a rejected setField reports the
// edit as not taken.
bool DatasetModel::runGuarded(const std::function<void()> &work) const
{
    bool finished = false;
    const auto body = [&] {
        work();
        finished = true;
    };
    try {
        if (m_wrapper)
            m_wrapper(body);
        else
            body();
    } catch (const std::exception &e) {
        // Nothing may cross the event loop; without a wrapper the error can only be logged.
        qWarning("%s", e.what());
    } catch (...) {
        qWarning("unknown error in a grid operation");
    }
    return finished;
}

// Null for a column out of range and for every column without a lookup table.
const LookupTable *DatasetModel::lookup(int column) const
{
    return column >= 0 && column < m_lookups.size() ? m_lookups[column] : nullptr;
}

// A row outside the current count is ignored; only a reset brings new rows in.
void DatasetModel::onRowChanged(int row)
{
    if (row >= 0 && row < m_rows && !m_columns.isEmpty())
        Q_EMIT dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

// Only the display text of the column is repainted, since a lookup change alters names and never
// the stored keys.
void DatasetModel::onLookupChanged(int column)
{
    if (m_rows > 0 && column < m_columns.size())
        Q_EMIT dataChanged(index(0, column), index(m_rows - 1, column), {Qt::DisplayRole});
}

// The text of a field value. Null gives an empty string, and so does a byte array. A date-time
// whose time is exactly 0:00:00 shows only its date. Doubles and floats get 15 significant digits,
// so 0.1 + 0.2 shows as 0.3 instead of 0.30000000000000004.
QString DatasetModel::formatValue(const QVariant &value)
{
    if (isNullValue(value))
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        return dt.time() == QTime(0, 0) ? dt.toString(DateFormat) : dt.toString(DateTimeFormat);
    }
    case QMetaType::QDate:
        return value.toDate().toString(DateFormat);
    case QMetaType::QByteArray:
        return {};
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

// An invalid value for a cell out of range, a column with no field index, or no dataset.
QVariant DatasetModel::rawValue(int row, int column) const
{
    if (!m_dataset || row < 0 || row >= m_rows || column < 0 || column >= m_fieldIndex.size())
        return {};
    const int field = m_fieldIndex[column];
    return field >= 0 ? m_dataset->value(row, field) : QVariant();
}

// A boolean field shows as a check box also when its column did not ask for one.
static bool isCheckCell(const DbColumn &column, const QVariant &value)
{
    return column.editor == DbColumn::Editor::CheckBox
        || (column.editor == DbColumn::Editor::Text && value.typeId() == QMetaType::Bool);
}

// A lookup column with a table shows the looked-up name; a lookup column without one shows nothing
// rather than the raw key. A check cell shows no text, since its box carries the value.
QString DatasetModel::displayText(int row, int column) const
{
    if (column < 0 || column >= m_columns.size())
        return {};
    const QVariant value = rawValue(row, column);
    if (const LookupTable *table = lookup(column))
        return table->text(value);
    if (m_columns[column].editor == DbColumn::Editor::Lookup)
        return {};
    if (isCheckCell(m_columns[column], value))
        return {};
    return formatValue(value);
}

// Rejects indexes of another model, and indexes left from before a reset that lowered the row or
// column count.
bool DatasetModel::isOwnIndex(const QModelIndex &index) const
{
    return index.isValid() && index.model() == this && index.row() < m_rows && index.column() < m_columns.size();
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    if (!isOwnIndex(index))
        return {};
    const int row = index.row();
    const int column = index.column();
    const DbColumn &col = m_columns[column];
    switch (role) {
    case Qt::DisplayRole:
        return displayText(row, column);
    case Qt::EditRole: {
        const QVariant value = rawValue(row, column);
        if (isNullValue(value) && col.editor == DbColumn::Editor::Text)
            return QString();   // an empty line editor, not a spin box at 0
        return value;
    }
    // A null check value shows as partly checked, so it stays apart from false.
    case Qt::CheckStateRole: {
        const QVariant value = rawValue(row, column);
        if (!isCheckCell(col, value))
            return {};
        if (isNullValue(value))
            return int(Qt::PartiallyChecked);
        return int(value.toBool() ? Qt::Checked : Qt::Unchecked);
    }
    // The style rule is asked each time a cell's background is painted; an empty result leaves the
    // cell plain.
    case Qt::BackgroundRole: {
        if (!m_style || !m_dataset)
            return {};
        try {
            if (const std::optional<QColor> colour = m_style(*m_dataset, row, column))
                return QBrush(*colour);
        } catch (const std::exception &e) {
            // Painting must go on; a failing style rule leaves the cell plain.
            qWarning("content style: %s", e.what());
        }
        return {};
    }
    default:
        return {};
    }
}

// Rows are numbered from 1 in the vertical header; column captions are centred.
QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole && section >= 0 && section < m_rows)
            return section + 1;
        return {};
    }
    if (section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[section].caption;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

// Writable only while editing is on, the dataset is open, and the column is not read-only, has a
// field and is a field the dataset lets be written.
bool DatasetModel::columnWritable(int column) const
{
    if (!m_editing || !m_dataset || !m_dataset->isOpen() || column < 0 || column >= m_columns.size())
        return false;
    const DbColumn &col = m_columns[column];
    return !col.readOnly && m_fieldIndex[column] >= 0 && m_dataset->isFieldWritable(col.field);
}

// A writable check cell gets the checkable flag instead of the editable one, so it toggles through
// the check state and never opens an editor. Whether a Text column counts as a check cell depends
// on the type of the cell's current value.
Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    if (!isOwnIndex(index))
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (columnWritable(index.column())) {
        if (isCheckCell(m_columns[index.column()], rawValue(index.row(), index.column())))
            result |= Qt::ItemIsUserCheckable;
        else
            result |= Qt::ItemIsEditable;
    }
    return result;
}

// A check cell takes only the check state role and stores true for Checked and false for any other
// state; every other cell takes only the edit role. On a write the dataset is moved to the row
// before the field is set, and the caption goes with the field.
bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!isOwnIndex(index))
        return false;
    const int row = index.row();
    const int column = index.column();
    if (!columnWritable(column))
        return false;
    const DbColumn &col = m_columns[column];
    const QVariant current = rawValue(row, column);

    QVariant newValue;
    if (isCheckCell(col, current)) {
        if (role != Qt::CheckStateRole)
            return false;
        newValue = value.toInt() == int(Qt::Checked);
    } else {
        if (role != Qt::EditRole)
            return false;
        newValue = value;
        // Emptying a number or a date means no value; only text keeps the empty string.
        if (newValue.typeId() == QMetaType::QString && newValue.toString().trimmed().isEmpty()
            && current.typeId() != QMetaType::QString)
            newValue = QVariant();
    }
    // An editor closed without a change must not put the row into edit mode. A date
    // editor shows whole seconds, so milliseconds it never showed do not count.
    const bool unchanged = isNullValue(newValue) ? isNullValue(current)
        : !isNullValue(current) && newValue.typeId() == current.typeId()
            && (newValue.typeId() == QMetaType::QDateTime
                    ? newValue.toDateTime().toString(DateTimeFormat) == current.toDateTime().toString(DateTimeFormat)
                    : newValue == current);
    // For example a date-time differing only in milliseconds counts as unchanged and returns true
    // without touching the dataset, while an int 5 against a double 5 counts as changed because
    // the types differ.
    if (unchanged)
        return true;

    // The lambda holds its own copies of the dataset pointer, field, caption and value, so it
    // reads no model member while it runs.
    Dataset *ds = m_dataset;
    const QString field = col.field;
    const QString caption = col.caption;
    return runGuarded([ds, row, field, newValue, caption] {
        ds->moveTo(row);
        ds->setField(field, newValue, caption);
    });
}

// ---- DbColumnDelegate ---------------------------------------------------------------------

DbColumnDelegate::DbColumnDelegate(Resolver resolver, QObject *parent)
    : QStyledItemDelegate(parent), m_resolver(std::move(resolver))
{
}

// The style's check indicator size, centred in the cell. Painting and click testing both use it,
// so a click lands where the box is drawn.
QRect DbColumnDelegate::checkRect(const QStyleOptionViewItem &option)
{
    const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionViewItem probe(option);
    probe.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QSize size = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &probe, option.widget).size();
    return QStyle::alignedRect(option.direction, Qt::AlignCenter, size, option.rect);
}

namespace {

// Cell texts laid out as the style lays them out, kept by text, font, width
// and alignment. Shaping each visible cell's text again at every paint is most
// of what painting a list costs, and a list shows the same texts again and
// again (dates, names, types) in columns whose width seldom changes.
struct LaidOutText {
    QTextLayout layout;
    qreal naturalWidth = 0;
    QSize size;
};

struct LayoutKey {
    QString text;
    int width = 0;
    int alignment = 0;
    int font = 0;
    bool operator==(const LayoutKey &other) const
    {
        return width == other.width && alignment == other.alignment && font == other.font && text == other.text;
    }
};

size_t qHash(const LayoutKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.width, key.alignment, key.font);
}

// The returned reference points into the cache, which owns the layout; a later call may evict it,
// so callers use it before asking again. The cache holds up to 2048 layouts.
const LaidOutText &laidOutText(const QString &text, const QFont &font, int width, Qt::Alignment alignment)
{
    static QCache<LayoutKey, LaidOutText> cache(2048);
    // The fonts cells are drawn in, by number: a grid uses one or two, and naming
    // a font by its description (QFont::key) at every cell cost more than
    // drawing the text. A number reused for another font forgets the layouts.
    static QList<QFont> fonts;
    qsizetype number = fonts.indexOf(font);
    if (number < 0) {
        // At 16 fonts both lists start over, since a font number reused for another font would
        // find wrong layouts.
        if (fonts.size() >= 16) {
            fonts.clear();
            cache.clear();
        }
        fonts.append(font);
        number = fonts.size() - 1;
    }
    const LayoutKey key{text, width, int(alignment), int(number)};
    if (LaidOutText *found = cache.object(key))
        return *found;
    auto *laidOut = new LaidOutText;
    QTextOption option;
    // One line without wrapping, always left to right, because isPlainTextCell lets only
    // left-to-right single-line text reach here.
    option.setWrapMode(QTextOption::ManualWrap);
    option.setTextDirection(Qt::LeftToRight);
    option.setAlignment(QStyle::visualAlignment(Qt::LeftToRight, alignment));
    laidOut->layout.setText(text);
    laidOut->layout.setFont(font);
    laidOut->layout.setTextOption(option);
    laidOut->layout.setCacheEnabled(true);
    laidOut->layout.beginLayout();
    QTextLine line = laidOut->layout.createLine();
    if (line.isValid()) {
        // The line gets the cell's width so that the layout itself does the alignment across;
        // naturalWidth tells the caller whether the text fits.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
        laidOut->naturalWidth = line.naturalTextWidth();
    }
    laidOut->layout.endLayout();
    laidOut->size = laidOut->layout.boundingRect().size().toSize();
    cache.insert(key, laidOut);
    // Fetched back from the cache, which owns the layout from insert on.
    return *cache.object(key);
}

// A check box as the style draws it, drawn once for each look and then copied:
// the style works its check box out of gradients and palette shades, which cost
// more than all the rest of a list's cell.
struct CheckLook {
    const QStyle *style = nullptr;
    qint64 palette = 0;
    int state = 0;
    QSize size;
    qreal scale = 1;
    bool operator==(const CheckLook &other) const
    {
        return style == other.style && palette == other.palette && state == other.state && size == other.size
            && scale == other.scale;
    }
};

size_t qHash(const CheckLook &look, size_t seed = 0)
{
    return qHashMulti(seed, look.style, look.palette, look.state, look.size.width(), look.size.height(), look.scale);
}

// Keeps one pixmap per look, keyed by style, palette cache key, state bits, size and device pixel
// ratio; at 64 looks the whole map starts over. The indicator is drawn at the origin of a pixmap
// scaled by the device pixel ratio, so it stays sharp, and then copied to the check's corner.
void drawCheckIndicator(const QStyle *style, const QStyleOptionViewItem &check, QPainter *painter)
{
    const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const CheckLook look{style, check.palette.cacheKey(), int(check.state), check.rect.size(), scale};
    static QHash<CheckLook, QPixmap> drawn;
    auto found = drawn.constFind(look);
    if (found == drawn.constEnd()) {
        if (drawn.size() >= 64)
            drawn.clear();
        QPixmap pixmap(check.rect.size() * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter onPixmap(&pixmap);
        QStyleOptionViewItem atOrigin(check);
        atOrigin.rect.moveTopLeft(QPoint(0, 0));
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &atOrigin, &onPixmap, check.widget);
        onPixmap.end();
        found = drawn.insert(look, pixmap);
    }
    painter->drawPixmap(check.rect.topLeft(), *found);
}

// Plain one-line text, left to right, without icon, check box or editor, and
// not selected (the style blends selected text a shade differently; a row or
// two): the cases the kept layout draws exactly as the style does.
bool isPlainTextCell(const QStyleOptionViewItem &opt)
{
    const auto others = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration
                      | QStyleOptionViewItem::WrapText;
    return (opt.features & QStyleOptionViewItem::HasDisplay) && !(opt.features & others) && !opt.text.isEmpty()
        && opt.direction == Qt::LeftToRight && !(opt.state & (QStyle::State_Editing | QStyle::State_Selected))
        && !opt.text.contains(QLatin1Char('\n')) && !opt.text.contains(QChar::LineSeparator);
}

} // namespace

// Returns false, having drawn nothing, when the text is wider than its room, so the caller leaves
// eliding to the style. The margin on each side is the focus frame margin plus one; with a margin
// of 3 a 100 pixel cell gives 94 pixels, and a text 96 pixels wide returns false. Otherwise the
// style draws the cell without its text, then the kept layout is drawn on top.
bool DbColumnDelegate::paintPlainText(QPainter *painter, const QStyleOptionViewItem &opt)
{
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, opt.widget) + 1;
    // Without icon or check box the style gives the text the whole cell; asking
    // it would lay the text out once more.
    const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
    const LaidOutText &text = laidOutText(opt.text, opt.font, textRect.width(), opt.displayAlignment);
    if (text.naturalWidth > textRect.width())
        return false;   // elided: the style's own path
    QStyleOptionViewItem cell(opt);
    cell.text.clear();
    cell.features &= ~QStyleOptionViewItem::HasDisplay;
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, opt.widget);

    // Disabled cells use the disabled colours, enabled cells of a window that is not active the
    // inactive ones, else the normal ones.
    QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    // Across, the layout aligns the line in the cell's width; down, the block is
    // placed as the style places it.
    const Qt::Alignment down = opt.displayAlignment & Qt::AlignVertical_Mask;
    const QRect block = QStyle::alignedRect(Qt::LayoutDirectionAuto, down, text.size, textRect);
    painter->save();
    // Clipped to the cell so that a layout taller than the cell does not spill into its
    // neighbours.
    painter->setClipRect(opt.rect);
    painter->setPen(opt.palette.color(group, QPalette::Text));
    text.layout.draw(painter, QPointF(textRect.x(), block.top()));
    painter->restore();
    return true;
}

// Plain text goes to the kept layout first. Any cell with text or without a check box goes to the
// base delegate. A check box alone is drawn centred: the cell without its indicator, then the
// indicator at checkRect as on, off or no change.
void DbColumnDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    if (m_keptDrawing && isPlainTextCell(opt) && paintPlainText(painter, opt))
        return;
    if (!(opt.features & QStyleOptionViewItem::HasCheckIndicator) || !opt.text.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    QStyleOptionViewItem cell(opt);
    cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, opt.widget);

    QStyleOptionViewItem check(opt);
    check.rect = checkRect(opt);
    // Focus is shown by the cell, already drawn; taking it off the check also keeps focus out of
    // the cached look.
    check.state &= ~QStyle::State_HasFocus;
    check.state |= opt.checkState == Qt::Checked ? QStyle::State_On
                 : opt.checkState == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                          : QStyle::State_Off;
    if (m_keptDrawing)
        drawCheckIndicator(style, check, painter);
    else
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, opt.widget);
}

// Handles only enabled checkable cells that have a check state; any other cell goes to the base
// delegate. A left click counts only inside checkRect and toggles on release; Space or Select
// toggles too. Checked becomes Unchecked, while Unchecked and partly checked both become Checked.
// The result is the model's setData.
bool DbColumnDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                   const QModelIndex &index)
{
    const Qt::ItemFlags flags = model->flags(index);
    const QVariant state = index.data(Qt::CheckStateRole);
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled) || !state.isValid())
        return QStyledItemDelegate::editorEvent(event, model, option, index);

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A click outside the box returns false, so the view goes on to select or edit as usual.
        if (mouse->button() != Qt::LeftButton || !checkRect(option).contains(mouse->position().toPoint()))
            return false;
        // Press and double click are taken so that only the release toggles.
        if (event->type() != QEvent::MouseButtonRelease)
            return true;
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Space && key != Qt::Key_Select)
            return false;
        break;
    }
    default:
        return false;
    }
    const int next = state.toInt() == int(Qt::Checked) ? int(Qt::Unchecked) : int(Qt::Checked);
    return model->setData(index, next, Qt::CheckStateRole);
}

// The resolver maps a view index to its DatasetModel and column. Null when there is no resolver,
// no model, or the column is not a Lookup column; a Lookup column without a lookup source also
// gives null, as its model holds no table for it.
const LookupTable *DbColumnDelegate::lookupFor(const QModelIndex &index) const
{
    int column = -1;
    const DatasetModel *model = m_resolver ? m_resolver(index, &column) : nullptr;
    if (!model || column < 0 || model->columns().value(column).editor != DbColumn::Editor::Lookup)
        return nullptr;
    return model->lookup(column);
}

// A lookup column gets a combo box of every row's name with its key as item data, in dataset
// order. createEditor is const while commitData is a signal, hence the cast. A date-time value
// gets an editor in the shared format; anything else the base editor.
QWidget *DbColumnDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    if (const LookupTable *table = lookupFor(index)) {
        auto *box = new QComboBox(parent);
        box->setFrame(false);
        for (const auto &[text, key] : table->items())
            box->addItem(text, key);
        // Picking a name is the whole edit: hand it to the model at once.
        connect(box, &QComboBox::activated, this, [this, box] {
            Q_EMIT const_cast<DbColumnDelegate *>(this)->commitData(box);
        });
        return box;
    }
    if (index.data(Qt::EditRole).typeId() == QMetaType::QDateTime) {
        auto *edit = new QDateTimeEdit(parent);
        edit->setDisplayFormat(DateTimeFormat);
        edit->setFrame(false);
        return edit;
    }
    return QStyledItemDelegate::createEditor(parent, option, index);
}

void DbColumnDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor); box && lookupFor(index)) {
        // Keys are compared after normalising, so a stored int 5 finds an item whose key is the
        // double 5.0.
        const QString key = LookupTable::normalisedKey(index.data(Qt::EditRole));
        int found = -1;
        for (int i = 0; i < box->count() && found < 0; ++i) {
            if (!key.isNull() && LookupTable::normalisedKey(box->itemData(i)) == key)
                found = i;
        }
        // With a null key or no match the index is -1, so no name is selected.
        box->setCurrentIndex(found);
        return;
    }
    if (auto *edit = qobject_cast<QDateTimeEdit *>(editor)) {
        edit->setDateTime(index.data(Qt::EditRole).toDateTime());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

void DbColumnDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (auto *box = qobject_cast<QComboBox *>(editor); box && lookupFor(index)) {
        // With nothing selected nothing is written, so an untouched box does not clear the field.
        if (box->currentIndex() >= 0)
            model->setData(index, box->currentData(), Qt::EditRole);
        return;
    }
    if (auto *edit = qobject_cast<QDateTimeEdit *>(editor)) {
        // The editor's value goes in whole; setData ignores milliseconds it never showed when
        // testing for a change.
        model->setData(index, edit->dateTime(), Qt::EditRole);
        return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
}

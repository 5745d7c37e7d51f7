/*
 * Fills a combo box with one item per row of a data source's dataset, showing the display field
 * and holding the key field as item data, and keeps track of the selected key. rebind follows the
 * source's current dataset, and a reset, a row edit or the dataset's destruction calls refill.
 * refill rebuilds the items with m_filling set, selects m_lastKey again and then lets
 * onIndexChanged report a change only when the key really moved.
 */
#include "DbLookupBox.h"

#include "DatasetModel.h"
#include "data/DataSource.h"
#include "data/Dataset.h"

DbLookupBox::DbLookupBox(QWidget *parent) : QComboBox(parent)
{
    connect(this, &QComboBox::currentIndexChanged, this, &DbLookupBox::onIndexChanged);
}

void DbLookupBox::setDataSource(DataSource *source, const QString &keyField, const QString &displayField)
{
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    m_keyField = keyField;
    m_displayField = displayField;
    if (source)
        connect(source, &DataSource::dataSetChanged, this, &DbLookupBox::rebind);
    rebind();
}

DataSource *DbLookupBox::dataSource() const
{
    return m_source;
}

void DbLookupBox::rebind()
{
    if (m_dataset)
        disconnect(m_dataset, nullptr, this, nullptr);
    m_dataset = m_source ? m_source->dataSet() : nullptr;
    if (m_dataset) {
        connect(m_dataset, &Dataset::rowsReset, this, &DbLookupBox::refill);
        // A name edited in place shows at once.
        connect(m_dataset, &Dataset::rowChanged, this, &DbLookupBox::refill);
        connect(m_dataset, &QObject::destroyed, this, &DbLookupBox::refill);
    }
    refill();
}

int DbLookupBox::findKey(const QVariant &key) const
{
    // A key that normalises to a null string matches nothing, so a null m_lastKey leaves the box
    // with no selection.
    const QString wanted = LookupTable::normalisedKey(key);
    if (wanted.isNull())
        return -1;
    for (int i = 0; i < count(); ++i) {
        if (LookupTable::normalisedKey(itemData(i)) == wanted)
            return i;
    }
    return -1;
}

void DbLookupBox::refill()
{
    // Holds off onIndexChanged while clear, addItem and setCurrentIndex fire their signals, so
    // m_lastKey survives the rebuild.
    m_filling = true;
    clear();
    Dataset *ds = m_dataset;
    if (ds && ds->isOpen()) {
        const int keyColumn = ds->fieldIndex(m_keyField);
        const int textColumn = ds->fieldIndex(m_displayField);
        // Without the key field the list stays empty; without the display field each item shows
        // the formatted null value.
        if (keyColumn >= 0) {
            const int rows = ds->recordCount();
            for (int row = 0; row < rows; ++row) {
                const QVariant text = textColumn >= 0 ? ds->value(row, textColumn) : QVariant();
                addItem(DatasetModel::formatValue(text), ds->value(row, keyColumn));
            }
        }
    }
    setCurrentIndex(findKey(m_lastKey));
    m_filling = false;
    // One check after the rebuild: if the old key is gone, the key turns null and keyValueChanged
    // is emitted once.
    onIndexChanged();
}

QVariant DbLookupBox::keyValue() const
{
    return currentIndex() < 0 ? QVariant() : itemData(currentIndex());
}

void DbLookupBox::onIndexChanged()
{
    if (m_filling)
        return;
    const QVariant key = keyValue();
    // Both the normalised keys and their nullness must match for the key to count as unchanged.
    if (LookupTable::normalisedKey(key) == LookupTable::normalisedKey(m_lastKey)
        && key.isNull() == m_lastKey.isNull())
        return;
    m_lastKey = key;
    Q_EMIT keyValueChanged();
}

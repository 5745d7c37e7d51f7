#include "DbLookupBox.h"

#include "data/DataSource.h"

DbLookupBox::DbLookupBox(QWidget *parent) : QComboBox(parent) {}
void DbLookupBox::setDataSource(DataSource *source, const QString &keyField, const QString &displayField)
{
    m_source = source;
    m_keyField = keyField;
    m_displayField = displayField;
}
DataSource *DbLookupBox::dataSource() const { return m_source; }
QVariant DbLookupBox::keyValue() const { return currentIndex() < 0 ? QVariant() : currentData(); }
void DbLookupBox::setKeyValue(const QVariant &) {}
void DbLookupBox::refill() {}
void DbLookupBox::onIndexChanged() {}

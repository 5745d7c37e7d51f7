/*
 * Builds the lookup once, keyed by lower-case name, and answers by lower-casing the asked name. A
 * default-constructed catalogue holds no table, so it returns the raw name and false.
 */
#include "ColumnCatalogue.h"

namespace {

QSet<QString> lowered(const QStringList &names)
{
    QSet<QString> set;
    for (const QString &name : names)
        set.insert(name.toLower());
    return set;
}

} // namespace

ColumnCatalogue::ColumnCatalogue(const QStringList &spellings, const QStringList &dateTimes, const QStringList &booleans)
{
    auto table = std::make_shared<Table>();
    for (const QString &name : spellings) {
        // The first spelling of a name wins; later ones differing only in case are dropped.
        if (!table->spelling.contains(name.toLower()))
            table->spelling.insert(name.toLower(), name);
    }
    table->dateTimes = lowered(dateTimes);
    table->booleans = lowered(booleans);
    m_table = std::move(table);
}

QString ColumnCatalogue::spelling(const QString &raw) const
{
    return m_table ? m_table->spelling.value(raw, raw) : raw;
}

bool ColumnCatalogue::isDateTime(const QString &name) const
{
    return m_table && m_table->dateTimes.contains(name.toLower());
}

bool ColumnCatalogue::isBoolean(const QString &name) const
{
    return m_table && m_table->booleans.contains(name.toLower());
}

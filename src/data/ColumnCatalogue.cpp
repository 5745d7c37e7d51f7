#include "ColumnCatalogue.h"

#include <atomic>

namespace {

struct Catalogue {
    QHash<QString, QString> spelling;   // by lower-case name
    QSet<QString> dateTimes;            // lower case
    QSet<QString> booleans;             // lower case
};

// Read on every fetched value, from any connection's thread: an immutable
// catalogue behind an atomic pointer, no lock. A replaced one is kept, since a
// reader may still hold it; the schema is installed once or twice a process.
std::atomic<const Catalogue *> g_catalogue{nullptr};

const Catalogue &current()
{
    static const Catalogue empty;
    const Catalogue *catalogue = g_catalogue.load(std::memory_order_acquire);
    return catalogue ? *catalogue : empty;
}

QSet<QString> lowered(const QStringList &names)
{
    QSet<QString> set;
    for (const QString &name : names)
        set.insert(name.toLower());
    return set;
}

} // namespace

void ColumnCatalogue::install(const QStringList &spellings, const QStringList &dateTimes, const QStringList &booleans)
{
    auto *catalogue = new Catalogue;
    for (const QString &name : spellings) {
        if (!catalogue->spelling.contains(name.toLower()))
            catalogue->spelling.insert(name.toLower(), name);
    }
    catalogue->dateTimes = lowered(dateTimes);
    catalogue->booleans = lowered(booleans);
    const Catalogue *old = g_catalogue.load(std::memory_order_acquire);
    if (old && old->spelling == catalogue->spelling && old->dateTimes == catalogue->dateTimes
        && old->booleans == catalogue->booleans) {
        delete catalogue;
        return;
    }
    g_catalogue.store(catalogue, std::memory_order_release);
}

QString ColumnCatalogue::spelling(const QString &raw)
{
    return current().spelling.value(raw, raw);
}

bool ColumnCatalogue::isDateTime(const QString &name)
{
    return current().dateTimes.contains(name.toLower());
}

bool ColumnCatalogue::isBoolean(const QString &name)
{
    return current().booleans.contains(name.toLower());
}

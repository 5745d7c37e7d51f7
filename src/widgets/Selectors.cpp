#include "Selectors.h"

#include "data/Dataset.h"

#include <QComboBox>
#include <exception>

bool fillSelector(Dataset &filler, const QStringList &lines, QComboBox *box)
{
    filler.close();
    filler.clearSql();
    try {
        filler.setSqlLines(lines);
        filler.open();
    } catch (const std::exception &) {
        // A failing fill is silent; the list keeps what it had.
        filler.close();
        return false;
    }

    const int oldIndex = box->currentIndex();
    const QVariant oldId = selectedId(box);

    filler.first();
    {
        // The cascade hears one change at the end, not every step of the refill.
        const QSignalBlocker blocker(box);
        box->clear();
        for (; !filler.eof(); filler.next())
            box->addItem(filler.field(QStringLiteral("Name")).toString(), filler.field(QStringLiteral("Id")).toInt());
        // The user's choice stays while its row is still there; otherwise the last item.
        const int kept = oldId.isNull() ? -1 : box->findData(oldId);
        box->setCurrentIndex(kept >= 0 ? kept : box->count() - 1);
    }
    // A refill is a change of the selection (the level below is refilled from
    // fresh rows), unless the list was empty and stays empty.
    const int newIndex = box->currentIndex();
    if (newIndex != -1 || oldIndex != -1)
        Q_EMIT box->currentIndexChanged(newIndex);
    return true;
}

QVariant selectedId(const QComboBox *box)
{
    const int index = box->currentIndex();
    if (index < 0)
        return {};
    return box->itemData(index);
}

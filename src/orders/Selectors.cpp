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
    const QString oldText = box->currentText();
    const QVariant oldId = selectedId(box);

    filler.first();
    {
        // The cascade hears one change at the end, not every step of the refill.
        const QSignalBlocker blocker(box);
        box->clear();
        for (; !filler.eof(); filler.next())
            box->addItem(filler.field(QStringLiteral("Name")).toString(), filler.field(QStringLiteral("Id")).toInt());
        box->setCurrentIndex(box->count() - 1);
    }
    const int newIndex = box->currentIndex();
    if (newIndex != oldIndex || box->currentText() != oldText || selectedId(box) != oldId)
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

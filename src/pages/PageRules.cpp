/*
 * Derives the texts for the page on view from the current row of the pages dataset and its
 * DocPageNo column, and turns pipe-separated filter strings into Qt file-dialog filters.
 * pageLabelText relies on collidingPagePosition, which compares the current row's number with
 * every other row's number; qtFileFilter stands apart.
 */
#include "PageRules.h"

#include "data/Dataset.h"

#include <QStringList>

QString pageLabelText(const Dataset &scan)
{
    // A closed or empty dataset has no current page, so the label falls back to "0".
    if (!scan.isOpen() || scan.recordCount() == 0)
        return QStringLiteral("0");
    const QString number = QString::number(scan.field(QStringLiteral("DocPageNo")).toLongLong());
    const int position = collidingPagePosition(scan);
    return position > 0 ? QStringLiteral("%1 (стр. %2)").arg(number).arg(position) : number;
}

QString pagePlaceText(const Dataset &scan, const QString &documentNumber)
{
    QString place;
    if (!scan.isOpen())
        return place;
    if (scan.recordCount() == 0) {
        place = QStringLiteral("страниц нет");
    } else {
        // Its place among the pages; its stored number too when that says otherwise.
        const int position = scan.currentRow() + 1;
        place = QStringLiteral("страница %1 из %2").arg(position).arg(scan.recordCount());
        const qlonglong number = scan.field(QStringLiteral("DocPageNo")).toLongLong();
        if (number != position)
            place += QStringLiteral(" (номер %1)").arg(number);
    }
    if (!documentNumber.trimmed().isEmpty())
        place += QStringLiteral(", документ %1").arg(documentNumber.trimmed());
    return place;
}

int collidingPagePosition(const Dataset &scan)
{
    // With fewer than two rows, no page can share a number.
    if (!scan.isOpen() || scan.recordCount() < 2)
        return 0;
    const int column = scan.fieldIndex(QStringLiteral("DocPageNo"));
    const int current = scan.currentRow();
    if (column < 0 || current < 0)
        return 0;
    const qlonglong number = scan.value(current, column).toLongLong();
    // The scan stops at the first other row with the same number.
    for (int row = 0; row < scan.recordCount(); ++row) {
        if (row != current && scan.value(row, column).toLongLong() == number)
            return current + 1;
    }
    return 0;
}

QString qtFileFilter(const QString &pairs)
{
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList entries;
    // Names and masks are taken in pairs; a trailing name without masks is dropped, so "A|*.a|B"
    // gives only the entry for A.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts.at(i).trimmed();
        const QString masks = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        const QString bracketed = QLatin1Char('(') + masks + QLatin1Char(')');
        // For example, "JPEG (*.jpg)" paired with "*.jpg" is kept as it is, and "JPEG" paired with
        // "*.jpg;*.jpeg" becomes "JPEG (*.jpg *.jpeg)".
        entries << (name.endsWith(bracketed) ? name : name + QLatin1Char(' ') + bracketed);
    }
    return entries.join(QStringLiteral(";;"));
}

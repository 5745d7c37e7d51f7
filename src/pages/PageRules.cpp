#include "PageRules.h"

#include "data/Dataset.h"

#include <QStringList>

QString pageLabelText(const Dataset &scan)
{
    if (!scan.isOpen() || scan.recordCount() == 0)
        return QStringLiteral("0");
    return QString::number(scan.field(QStringLiteral("DocPageNo")).toLongLong());
}

int newPageNumber(const QVariant &countPageNo)
{
    return countPageNo.toInt() + 1;
}

int pageCounterAfter(const QVariant &pageNumber, int change)
{
    return pageNumber.toInt() + change;
}

QString qtFileFilter(const QString &pairs)
{
    const QStringList parts = pairs.split(QLatin1Char('|'));
    QStringList entries;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString name = parts.at(i).trimmed();
        const QString masks = parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        const QString bracketed = QLatin1Char('(') + masks + QLatin1Char(')');
        entries << (name.endsWith(bracketed) ? name : name + QLatin1Char(' ') + bracketed);
    }
    return entries.join(QStringLiteral(";;"));
}

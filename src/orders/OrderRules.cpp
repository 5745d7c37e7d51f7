/*
 * Holds the search bounds and the choice of the dataset behind the document list, without any
 * widget. A date search runs from findStartBound to findEndBound. listDataset maps the grid's
 * current data source back to its query, by comparing pointers.
 */
#include "OrderRules.h"

#include "records/TdmMain.h"
#include "data/DataSource.h"
#include "data/Dataset.h"

#include <QRegularExpression>
#include <stdexcept>

QDateTime findStartBound(const QDate &date)
{
    return QDateTime(date, QTime(0, 0));
}

QDateTime findEndBound(const QDate &date, const QLocale &locale)
{
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    // Qt reads "yy" back as 19yy: widen a two-digit year so that the bound
    // stays in the century of the chosen date.
    if (!dateFormat.contains(QLatin1String("yyyy")))
        dateFormat.replace(QRegularExpression(QStringLiteral("(?<!y)yy(?!y)")), QStringLiteral("yyyy"));
    // For example, with a short format such as dd.MM.yy widened to dd.MM.yyyy, 5 March 2024 is
    // written as "05.03.2024 23:59:59" and read back with "dd.MM.yyyy HH:mm:ss".
    const QString text = locale.toString(date, dateFormat) + QStringLiteral(" 23:59:59");
    const QDateTime bound = locale.toDateTime(text, dateFormat + QStringLiteral(" HH:mm:ss"));
    // A locale whose format cannot read its own text back gives an invalid value, and that becomes
    // an exception instead of a bound.
    if (!bound.isValid())
        throw std::runtime_error(QStringLiteral("«%1» не является правильной датой и временем").arg(text).toStdString());
    return bound;
}

Dataset *listDataset(const DataSource *listSource, const DataSource *dsMain, const DataSource *dsFind,
                     Dataset *qryADOMain, Dataset *qryADOFindNbr, Dataset *qryADOFindDT)
{
    if (listSource == dsMain)
        return qryADOMain;
    // A null dsFind, or any dataset other than qryADOFindNbr, falls back to qryADOFindDT.
    if (dsFind && dsFind->dataSet() == qryADOFindNbr)
        return qryADOFindNbr;
    return qryADOFindDT;
}

Dataset *listDataset(const DataSource *listSource, const TdmMain &dm)
{
    return listDataset(listSource, dm.dsMain, dm.dsFind, dm.qryADOMain, dm.qryADOFindNbr, dm.qryADOFindDT);
}

QVariant currentDocumentId(const Dataset &listData)
{
    return listData.field(QStringLiteral("id"));
}

QString documentNumber(const Dataset &listData)
{
    // A closed or empty list returns an empty string without reading a field.
    return listData.isOpen() && listData.recordCount() > 0 ? listData.field(QStringLiteral("Number")).toString() : QString();
}

#include "OrderRules.h"

#include "records/DataModuleMain.h"
#include "data/DataSource.h"
#include "data/Dataset.h"

#include <QRegularExpression>
#include <stdexcept>

QString groupSelectorSql()
{
    return QStringLiteral("select IdGroup 'Id',GroupName 'Name' from") + QLatin1Char('\t')
        + QStringLiteral("Kelvra.dbo.Kelvra_Prikaz_Groups") + QStringLiteral(" where GroupName = 'Kelvra'");
}

QStringList categorySelectorLines(int groupId)
{
    return {
        QStringLiteral("  select"),
        QStringLiteral("    IdCategory 'Id',"),
        QStringLiteral("    CategoryName 'Name'"),
        QStringLiteral("  from"),
        QStringLiteral("    Kelvra.dbo.Kelvra_Prikaz_Categories"),
        QStringLiteral("  where"),
        QStringLiteral("    IdGroup = ") + QString::number(groupId),
    };
}

QStringList typeSelectorLines(int categoryId)
{
    return {
        QStringLiteral("select"),
        QStringLiteral("\tId 'Id',"),
        QStringLiteral("  d_type 'Name'"),
        QStringLiteral("from"),
        QStringLiteral("\tKelvra.dbo.Kelvra_Prikaz_Types"),
        QStringLiteral("where"),
        QStringLiteral("\tIdCategory =") + QString::number(categoryId),
    };
}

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
    const QString text = locale.toString(date, dateFormat) + QStringLiteral(" 23:59:59");
    const QDateTime bound = locale.toDateTime(text, dateFormat + QStringLiteral(" HH:mm:ss"));
    if (!bound.isValid())
        throw std::runtime_error(QStringLiteral("«%1» не является правильной датой и временем").arg(text).toStdString());
    return bound;
}

Dataset *listDataset(const DataSource *listSource, const DataSource *dsMain, const DataSource *dsFind,
                     Dataset *qryADOMain, Dataset *qryADOFindNbr, Dataset *qryADOFindDT)
{
    if (listSource == dsMain)
        return qryADOMain;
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

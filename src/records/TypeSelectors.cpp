/*
 * Builds the literal SQL of three cascading selectors: group, then category within a group, then
 * type within a category. Each selector returns Id and Name columns. The id is appended as a
 * decimal number, and the spacing and tabs are part of the returned text.
 */
#include "TypeSelectors.h"

QString groupSelectorSql()
{
    // A single tab is the only separator between "from" and the table name.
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

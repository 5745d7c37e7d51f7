/*
 * Builds, on the first call only, a function-local static ColumnCatalogue and returns that same
 * instance to every caller. It is given three lists: every column and alias name, then the
 * date-time columns DT, DateIN, DateOUT, ChangedAt and DeletedAt, then Importance, Status and
 * WithDocument.
 */
#include "Schema.h"

// idCategory and IdCategory are both listed because the statements spell them differently, as
// Typ.idCategory and Cat.IdCategory.
const ColumnCatalogue &Schema::columns()
{
    // Every column of the schema and every alias of the statements, as spelt there.
    static const ColumnCatalogue catalogue(
        {QStringLiteral("id"), QStringLiteral("Number"), QStringLiteral("Page_Number"), QStringLiteral("DT"),
         QStringLiteral("Importance"), QStringLiteral("id_type"), QStringLiteral("id_doc"), QStringLiteral("DocPageNo"),
         QStringLiteral("DocScan"), QStringLiteral("d_type"), QStringLiteral("idCategory"), QStringLiteral("t_Importance"),
         QStringLiteral("IdCategory"), QStringLiteral("CategoryName"), QStringLiteral("IdGroup"), QStringLiteral("GroupName"),
         QStringLiteral("TabNo"), QStringLiteral("DateIN"), QStringLiteral("Status"), QStringLiteral("Deb"),
         QStringLiteral("DateOUT"), QStringLiteral("Type_Importence"), QStringLiteral("Type_Name"), QStringLiteral("Month_Name"),
         QStringLiteral("TAB"), QStringLiteral("FIO"), QStringLiteral("DEPARTMENT"), QStringLiteral("Prog_Name"),
         QStringLiteral("Prog_ver"), QStringLiteral("Prog_Exe"), QStringLiteral("CountPageNo"), QStringLiteral("TabExist"),
         // The audit trail and the recycle bin.
         QStringLiteral("ChangedAt"), QStringLiteral("LoginName"), QStringLiteral("Workstation"), QStringLiteral("TableName"),
         QStringLiteral("RecordKey"), QStringLiteral("OwnerKey"), QStringLiteral("ChangeKind"), QStringLiteral("Changes"),
         QStringLiteral("BinId"), QStringLiteral("WithDocument"), QStringLiteral("DeletedAt"), QStringLiteral("DeletedBy"),
         QStringLiteral("ChangeText"), QStringLiteral("IsDocument"), QStringLiteral("DocumentId"), QStringLiteral("ItemText")},
        {QStringLiteral("DT"), QStringLiteral("DateIN"), QStringLiteral("DateOUT"), QStringLiteral("ChangedAt"), QStringLiteral("DeletedAt")},
        {QStringLiteral("Importance"), QStringLiteral("Status"), QStringLiteral("WithDocument")});
    return catalogue;
}

/*
 * Done gives «28.M.yyyy» text, month unpadded, and debt 0; otherwise 0, debt untouched.
 */
#include "ListRules.h"

ListRecordOnSave listRecordOnSave(bool done, const QDate &today)
{
    if (done)
        return {QStringLiteral("28.%1.%2").arg(today.month()).arg(today.year()), 0};
    return {0, std::nullopt};
}

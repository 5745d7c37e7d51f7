#pragma once

#include <QString>
#include <QStringList>

// The statements of the three type selectors (group, category, type) that the
// orders panel and the document types window fill their drop-down lists with.
// Their texts are the system's own, line breaks and tabs included.

// The group selector: one line, a tab between "from" and the table name.
QString groupSelectorSql();
// The category selector of a group: seven lines, the id written into the last.
QStringList categorySelectorLines(int groupId);
// The type selector of a category: seven lines, the id right after "=".
QStringList typeSelectorLines(int categoryId);

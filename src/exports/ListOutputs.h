#pragma once

#include "ListTable.h"

#include <QDate>
#include <QString>

class TfrmMain;

// The polyclinic list on screen as it leaves the program: the type last
// loaded and, when the month box names a month, only that month's group;
// otherwise every month shown.
ListTable polyclinicListTable(const TfrmMain &w, const QDate &today);

// The document list on screen: the main list, or in search mode the result
// of the last search, titled by its criteria.
ListTable documentListTable(const TfrmMain &w);

// A list month as the clerk reads it: "Март 2026".
QString listMonthName(const QDate &month);

// A file name to offer for a list: its title, made safe, with the extension.
QString suggestedFileName(const ListTable &table, const QString &extension);

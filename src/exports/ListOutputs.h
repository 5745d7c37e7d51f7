#pragma once

#include "ListTable.h"

#include <QDate>
#include <QString>
#include <QVariant>

class DialogService;

// A list month as the clerk reads it: "Март 2026".
QString listMonthName(const QDate &month);

// A file name to offer for a list: its title, made safe, with the extension.
QString suggestedFileName(const ListTable &table, const QString &extension);

// The day a list cell holds, whether the store gave a date or a "dd.MM.yyyy" text.
QDate listDayOf(const QVariant &value);
QString listDayText(const QVariant &value);

// Where a list leaves the program from a pop-up menu.
enum class ListFile { Pdf, Xlsx, Csv };

// Asks where to save the list, writes it and tells the clerk which file it wrote.
void saveListAs(DialogService &dialogs, const ListTable &table, ListFile kind);
// Shows the list in the print preview, from which it is printed.
void previewList(DialogService &dialogs, const ListTable &table);

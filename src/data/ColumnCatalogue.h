#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

// What the store layer must know of the schema's columns, told by the records
// layer that owns the statements: how each name is spelt (PostgreSQL folds
// unquoted names to lower case) and which columns hold date-times or booleans
// (SQLite returns those as text and integers). The store itself names none.
class ColumnCatalogue {
public:
    // Replaces the catalogue every connection of the process reads by.
    static void install(const QStringList &spellings, const QStringList &dateTimes, const QStringList &booleans);

    // The name as the statements spell it; the raw name when it is unknown.
    static QString spelling(const QString &raw);
    static bool isDateTime(const QString &name);
    static bool isBoolean(const QString &name);
};

#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

// What the store layer must know of the schema's columns, told by the records
// layer that owns the statements: how each name is spelt (PostgreSQL folds
// unquoted names to lower case) and which columns hold date-times or booleans
// (SQLite returns those as text and integers). The store itself names none.
// Each connection carries its own (Connection::setColumns); copies share one
// immutable table, so a copy is cheap and safe to read from any thread.
class ColumnCatalogue {
public:
    // Knows no column: names and values as the engine gives them.
    ColumnCatalogue() = default;
    ColumnCatalogue(const QStringList &spellings, const QStringList &dateTimes, const QStringList &booleans);

    // The name as the statements spell it; the raw name when it is unknown.
    QString spelling(const QString &raw) const;
    bool isDateTime(const QString &name) const;
    bool isBoolean(const QString &name) const;

private:
    struct Table {
        QHash<QString, QString> spelling;   // by lower-case name
        QSet<QString> dateTimes;            // lower case
        QSet<QString> booleans;             // lower case
    };
    std::shared_ptr<const Table> m_table;
};

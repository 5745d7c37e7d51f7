#pragma once

#include "BoundStatement.h"
#include "SqlDialect.h"

#include <QSqlError>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <optional>

class QSqlDatabase;

// Reads the rows of a statement on the embedded store through SQLite's own
// API. QSQLITE's row loop (a cache of QVariants per row, a virtual call and a
// copy per value) cost more than the engine itself; this path gives the same
// values QSQLITE does (NULL as a null QString, integers as qlonglong, floats as
// double, blobs as QByteArray, text as QString, names without double quotes),
// already read as the dialect reads them (dates, booleans).
namespace EmbeddedRows {

struct Result {
    QStringList names;
    QVector<QVector<QVariant>> rows;
    QSqlError error;   // valid when a row could not be read; the rows are then incomplete
};

// Empty when this path does not take the statement: not an open SQLite
// connection, not one read-only statement giving rows, a value bound by
// another name than the statement's, or a statement SQLite refuses. Nothing
// has run then; the caller runs it through Qt, which reports any fault as it
// always has.
std::optional<Result> read(const QSqlDatabase &db, const SqlDialect &dialect, const QString &text,
                           const BoundStatement::Values &values);

} // namespace EmbeddedRows

#pragma once

#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

class QSqlDriver;
class QSqlQuery;
class SqlDialect;

// Runs one statement with named values (":name" in the text).
//
// The statement is prepared and the values bound. On PostgreSQL (the
// program's own driver, PostgresDriver) that is one round trip, byte arrays
// travelling as binary.
namespace BoundStatement {

using Values = QVector<QPair<QString, QVariant>>;   // names without the colon

// False when the statement failed; the query's lastError() says why. A
// `before` statement (a deferred BEGIN) goes in the same round trip, the
// statement's values then written into its text; the query is left on the
// statement's own result.
bool exec(QSqlQuery &query, const SqlDialect &dialect, const QString &translated, const Values &values,
          const QString &before = {});

// The text with every ":name" of the values (found by PostgreSQL's lexical
// rules: not in quoted text, dollar quotes or comments, not a "::" cast)
// replaced by the driver's literal for its value. Names not among the values
// stay as they are.
QString inlined(const QSqlDriver &driver, const QString &text, const Values &values);

} // namespace BoundStatement

/*
 * Runs a statement with named values in one of two ways. Normally it prepares the statement and
 * binds each value. When a `before` statement must travel in the same round trip, it writes each
 * value into the text as the driver's literal and sends both as one batch. `inlined` walks the
 * placeholders in order and replaces only those whose names appear among the values.
 */
#include "BoundStatement.h"

#include "PostgresText.h"
#include "SqlDialect.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>

#include <algorithm>

namespace BoundStatement {

namespace {

// Giving the field the value's type makes `formatValue` render it as that type; a null value
// leaves the field unset.
QString literal(const QSqlDriver &driver, const QVariant &value)
{
    QSqlField field(QString(), value.metaType());
    if (!value.isNull())
        field.setValue(value);
    QString text = driver.formatValue(field);
    // "-:x" must not become the comment "--1", nor "+-1" an operator of its own.
    if (text.startsWith(QLatin1Char('-')))
        text = QLatin1Char('(') + text + QLatin1Char(')');
    return text;
}

} // namespace

QString inlined(const QSqlDriver &driver, const QString &text, const Values &values)
{
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    for (const PostgresText::Placeholder &p : PostgresText::placeholders(text)) {
        const auto value = std::find_if(values.cbegin(), values.cend(), [&p](const auto &v) { return v.first == p.name; });
        if (p.name.isEmpty() || value == values.cend())
            continue;
        // `copied` marks the end of the last replaced placeholder. For example, with ":a+:b" and
        // only `a` given, `a`'s literal is written, `copied` becomes 2, and the tail "+:b" is
        // appended unchanged.
        result += QStringView(text).mid(copied, p.position - copied);
        result += literal(driver, value->second);
        copied = p.position + p.length;
    }
    result += QStringView(text).mid(copied);
    return result;
}

bool exec(QSqlQuery &query, const SqlDialect &, const QString &translated, const Values &values, const QString &before)
{
    if (!before.isEmpty() && query.driver()) {
        if (!query.exec(before + QStringLiteral(";\n") + inlined(*query.driver(), translated, values)))
            return false;
        // The batch leaves the query on the `before` statement's result; `nextResult` steps it to
        // the statement's own.
        return query.nextResult();
    }
    if (!query.prepare(translated))
        return false;
    for (const auto &[name, value] : values)
        query.bindValue(QLatin1Char(':') + name, value);
    return query.exec();
}

} // namespace BoundStatement

#include "BoundStatement.h"

#include "PostgresDriver.h"
#include "SqlDialect.h"

#include <QSqlDriver>
#include <QSqlField>
#include <QSqlQuery>

namespace BoundStatement {

namespace {

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNamePart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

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
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // Quoted text or a quoted name, doubled quotes included, as it stands.
            qsizetype end = i + 1;
            while (end < n) {
                if (text.at(end) == c) {
                    if (end + 1 < n && text.at(end + 1) == c) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            result += text.mid(i, end + 1 - i);
            i = end + 1;
            continue;
        }
        if (c == QLatin1Char(':') && i + 1 < n && text.at(i + 1) == QLatin1Char(':')) {
            result += QLatin1String("::");
            i += 2;
            continue;
        }
        if (c == QLatin1Char(':') && i + 1 < n && isNameStart(text.at(i + 1))) {
            qsizetype end = i + 1;
            while (end < n && isNamePart(text.at(end)))
                ++end;
            const QString name = text.mid(i + 1, end - i - 1);
            const QVariant *value = nullptr;
            for (const auto &[valueName, v] : values) {
                if (valueName == name) {
                    value = &v;
                    break;
                }
            }
            if (value) {
                result += literal(driver, *value);
                i = end;
                continue;
            }
        }
        result += c;
        ++i;
    }
    return result;
}

bool exec(QSqlQuery &query, const SqlDialect &dialect, const QString &translated, const Values &values, const QString &before)
{
    if (!before.isEmpty() && query.driver()) {
        if (!query.exec(before + QStringLiteral(";\n") + inlined(*query.driver(), translated, values)))
            return false;
        return query.nextResult();
    }
    // QPSQL's prepared path costs three round trips: its values go into the text.
    // The program's own driver sends statement and values in one.
    if (dialect.engine() == SqlDialect::Engine::PostgreSql && query.driver()
        && !dynamic_cast<const PostgresDriver *>(query.driver()))
        return query.exec(inlined(*query.driver(), translated, values));
    if (!query.prepare(translated))
        return false;
    for (const auto &[name, value] : values)
        query.bindValue(QLatin1Char(':') + name, value);
    return query.exec();
}

} // namespace BoundStatement

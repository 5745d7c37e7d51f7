/*
 * Rewrites statements written for SQL Server into SQLite or PostgreSQL text, and converts values
 * on their way to and from the driver. translate first strips comments. For PostgreSQL it then
 * turns literal column aliases into quoted names. For both engines it runs an ordered table of
 * regular-expression rewrites, only on text outside single-quoted literals, so string contents are
 * never touched. bindValue gives nulls a type and binds date-times as text in one format.
 * readValue, given a column kind that columnKind looks up once, turns SQLite's text date-times and
 * integer booleans back into QDateTime and bool, using a hand-written parser shared with raw UTF-8
 * bytes.
 */
#include "SqlDialect.h"

#include "LocalTime.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <optional>
#include <vector>

QString SqlDialect::stripComments(const QString &statement)
{
    QString out;
    out.reserve(statement.size());
    const int n = statement.size();
    int i = 0;
    while (i < n) {
        const QChar c = statement.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            // Copy a quoted literal or bracketed name whole; '' and "" are escaped quotes.
            const QChar close = (c == QLatin1Char('[')) ? QLatin1Char(']') : c;
            out += c;
            ++i;
            while (i < n) {
                out += statement.at(i);
                if (statement.at(i) == close) {
                    // A doubled closing quote is an escape and the literal goes on ('it''s' is
                    // copied whole); for brackets the first ']' always ends the name.
                    if (i + 1 < n && statement.at(i + 1) == close && close != QLatin1Char(']')) {
                        out += statement.at(i + 1);
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            continue;
        }
        // The skip stops before the '\n', so the line break is kept: "a -- x\nb" becomes "a \nb".
        if (c == QLatin1Char('-') && i + 1 < n && statement.at(i + 1) == QLatin1Char('-')) {
            while (i < n && statement.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && statement.at(i + 1) == QLatin1Char('*')) {
            i += 2;
            while (i + 1 < n && !(statement.at(i) == QLatin1Char('*') && statement.at(i + 1) == QLatin1Char('/')))
                ++i;
            i = qMin(n, i + 2);
            out += QLatin1Char(' ');
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

namespace {

// Applies a rewrite to the parts of a statement outside quoted literals.
template <typename F>
QString outsideLiterals(const QString &text, F rewrite)
{
    // Text between literals collects in chunk and goes through rewrite when a literal starts and
    // at the end, possibly as an empty string; each literal is copied verbatim with its quotes.
    // "WHERE a='dbo.x'" yields rewrite("WHERE a=") + "'dbo.x'" + rewrite("").
    QString out;
    QString chunk;
    const int n = text.size();
    int i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\'')) {
            out += rewrite(chunk);
            chunk.clear();
            int j = i + 1;
            while (j < n) {
                if (text.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && text.at(j + 1) == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // An unterminated literal leaves j at n, so this copies to the end and i = n + 1 ends
            // the loop.
            out += text.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        chunk += c;
        ++i;
    }
    out += rewrite(chunk);
    return out;
}

// What SQL Server spells its own way, as the other engines spell it, in the
// order it is rewritten. SQLite attaches the Kelvra and Production files as
// "dbo" and the personnel file as "Quorin"; PostgreSQL keeps the three
// catalogues as schemas of one database, the connection's own on its search
// path, so "dbo." is dropped there. No text: the engine keeps the construct.
struct Rewrite {
    QRegularExpression pattern;
    std::optional<QString> sqlite;
    std::optional<QString> postgres;
};

// Built once on first use. Order matters: "GETDATE() - N" must come before bare "GETDATE()", or
// the bare rule would leave "- 7" applied to the strftime text. With the first rule, "GETDATE()-7"
// becomes strftime(...,'-7 days') on SQLite and (LOCALTIMESTAMP - INTERVAL '7 days') on
// PostgreSQL, \1 being the captured count.
const std::vector<Rewrite> &rewrites()
{
    using RE = QRegularExpression;
    auto re = [](const char *pattern) { return RE(QString::fromLatin1(pattern), RE::CaseInsensitiveOption); };
    static const std::vector<Rewrite> table = {
        {re("\\bKelvra\\s*\\.\\s*dbo\\s*\\."), QStringLiteral("dbo."), QStringLiteral("kelvra.")},
        {re("\\bProduction\\s*\\.\\s*dbo\\s*\\."), QStringLiteral("dbo."), QStringLiteral("production.")},
        {re("\\bQuorin\\s*\\.\\s*dbo\\s*\\."), QStringLiteral("Quorin."), QStringLiteral("quorin.")},
        {re("\\bdbo\\s*\\.\\s*(?=[A-Za-z_])"), std::nullopt, QString()},
        // LOCALTIMESTAMP: the session runs in the workstation's time zone, as stored values are.
        {re("\\bGETDATE\\s*\\(\\s*\\)\\s*-\\s*(\\d+)"),
         QStringLiteral("strftime('%Y-%m-%d %H:%M:%f','now','localtime','-\\1 days')"),
         QStringLiteral("(LOCALTIMESTAMP - INTERVAL '\\1 days')")},
        {re("\\bGETDATE\\s*\\(\\s*\\)"), QStringLiteral("strftime('%Y-%m-%d %H:%M:%f','now','localtime')"),
         QStringLiteral("LOCALTIMESTAMP")},
        {re("\\bDELETE\\s+(?!FROM\\b)"), QStringLiteral("DELETE FROM "), QStringLiteral("DELETE FROM ")},
    };
    return table;
}

// engine is a pointer to member choosing the sqlite or postgres column; a rule whose column is
// nullopt is skipped, and an empty string deletes what it matches.
QString rewritten(QString sql, std::optional<QString> Rewrite::*engine)
{
    for (const Rewrite &r : rewrites()) {
        if (const std::optional<QString> &to = r.*engine)
            sql.replace(r.pattern, *to);
    }
    return sql;
}

// SQL Server reads a literal right after a column as its alias (IdGroup 'Id');
// PostgreSQL wants a quoted name there.
QString quoteLiteralAliases(const QString &text)
{
    // Matches a name, blanks, a single-quoted word, then a comma, FROM or the end of the whole
    // text: "SELECT IdGroup 'Id', Name FROM T" becomes "SELECT IdGroup \"Id\", Name FROM T".
    static const QRegularExpression alias(
        QStringLiteral("(\\b[A-Za-z_][A-Za-z_0-9.]*\\s+)'([A-Za-z_][A-Za-z_0-9]*)'(?=\\s*(,|\\bfrom\\b|$))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QStringList keywords = {QStringLiteral("like"), QStringLiteral("then"), QStringLiteral("else"),
                                         QStringLiteral("when"), QStringLiteral("and"), QStringLiteral("or"),
                                         QStringLiteral("not"), QStringLiteral("is"), QStringLiteral("in"),
                                         QStringLiteral("select"), QStringLiteral("values"), QStringLiteral("return")};
    QString out;
    qsizetype last = 0;
    auto it = alias.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // The keyword test uses the last dotted part of the name, lower-cased, so "x LIKE 'abc'"
        // at the end of a statement is left as a comparison.
        const QString word = m.captured(1).trimmed().section(QLatin1Char('.'), -1).toLower();
        // A skipped match is not copied here; it goes out unchanged with the next text.mid(last,
        // ...).
        if (keywords.contains(word))
            continue;
        out += text.mid(last, m.capturedStart(0) - last);
        out += m.captured(1) + QLatin1Char('"') + m.captured(2) + QLatin1Char('"');
        last = m.capturedEnd(0);
    }
    out += text.mid(last);
    return out;
}

// A null carrying the parameter's type; DateTime falls through to a string null because date-times
// are bound as text.
QVariant typedNull(ParamType type)
{
    switch (type) {
    case ParamType::Int16:
    case ParamType::Int32:
        return QVariant(QMetaType::fromType<int>());
    case ParamType::Boolean:
        return QVariant(QMetaType::fromType<bool>());
    case ParamType::LongBinary:
        return QVariant(QMetaType::fromType<QByteArray>());
    case ParamType::DateTime:
    case ParamType::String:
        break;
    }
    return QVariant(QMetaType::fromType<QString>());
}

// "yyyy-MM-dd[ HH:mm:ss[.zzz]]" read by hand: QDateTime::fromString dominated
// fetching. `at` gives the character code at a position; every position is
// checked, so only ASCII text of that form is read.
template <typename At>
QDateTime parseStoredDateTime(qsizetype n, At at)
{
    // Only three lengths are read: 10 for "yyyy-MM-dd", 19 adding " HH:mm:ss", and 23 adding
    // ".zzz"; anything else yields an invalid QDateTime.
    if (n != 10 && n != 19 && n != 23)
        return {};
    auto digits = [&](int from, int count, int &value) {
        value = 0;
        for (int i = from; i < from + count; ++i) {
            const char16_t c = at(i);
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        return true;
    };
    // The time parts start at zero, so a date-only value reads as midnight.
    int y, mo, d, h = 0, mi = 0, sec = 0, ms = 0;
    if (!digits(0, 4, y) || at(4) != u'-' || !digits(5, 2, mo) || at(7) != u'-' || !digits(8, 2, d))
        return {};
    if (n >= 19 && (at(10) != u' ' || !digits(11, 2, h) || at(13) != u':' || !digits(14, 2, mi)
                    || at(16) != u':' || !digits(17, 2, sec)))
        return {};
    if (n == 23 && (at(19) != u'.' || !digits(20, 3, ms)))
        return {};
    // QDate and QTime reject impossible values that are still all digits, such as month 13 or hour
    // 24.
    const QDate date(y, mo, d);
    const QTime time(h, mi, sec, ms);
    if (!date.isValid() || !time.isValid())
        return {};
    return LocalTime::fromWallClock(date, time);
}

QDateTime parseStoredDateTime(const QString &text)
{
    return parseStoredDateTime(text.size(), [&](int i) { return text.at(i).unicode(); });
}

} // namespace

// SQL Server only loses comments; alias quoting is done for PostgreSQL alone.
QString SqlDialect::translate(const QString &statement) const
{
    const QString stripped = stripComments(statement);
    switch (m_engine) {
    case Engine::SqlServer:
        return stripped;
    case Engine::PostgreSql:
        return outsideLiterals(quoteLiteralAliases(stripped),
                              [](const QString &sql) { return rewritten(sql, &Rewrite::postgres); });
    case Engine::Sqlite:
        break;
    }
    return outsideLiterals(stripped, [](const QString &sql) { return rewritten(sql, &Rewrite::sqlite); });
}

QString SqlDialect::fieldName(const QString &raw) const
{
    // Only PostgreSQL names go through the catalogue's spelling; other engines return names as the
    // program wrote them.
    return m_engine == Engine::PostgreSql ? m_columns.spelling(raw) : raw;
}

QVariant SqlDialect::bindValue(const QVariant &converted, ParamType type) const
{
    // An invalid and a null value both bind as a null of the parameter's type.
    if (!converted.isValid() || converted.isNull())
        return typedNull(type);
    switch (type) {
    case ParamType::DateTime: {
        const QDateTime dt = converted.toDateTime();
        // Text in one explicit format: drivers disagree on how they bind QDateTime.
        if (m_engine == Engine::Sqlite || m_engine == Engine::PostgreSql)
            return dt.toString(sqliteDateTimeFormat());
        // SQL Server gets the date and time joined by 'T'; the other two get the blank-separated
        // form of sqliteDateTimeFormat.
        return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    }
    case ParamType::Boolean:
        // SQLite binds booleans as the integers 1 and 0; other engines take the value unchanged.
        return m_engine == Engine::Sqlite ? QVariant(converted.toBool() ? 1 : 0) : converted;
    default:
        return converted;
    }
}

SqlDialect::ColumnKind SqlDialect::columnKind(const QString &fieldName) const
{
    // Only SQLite needs values read back, so every column on other engines is Plain; a column the
    // catalogue lists as both date-time and boolean reads as a date-time.
    if (m_engine != Engine::Sqlite)
        return ColumnKind::Plain;
    if (m_columns.isDateTime(fieldName))
        return ColumnKind::DateTime;
    if (m_columns.isBoolean(fieldName))
        return ColumnKind::Boolean;
    return ColumnKind::Plain;
}

QDateTime SqlDialect::storedDateTime(const char *text, qsizetype size)
{
    // A byte of a multi-byte character is never one the form allows.
    return parseStoredDateTime(size, [&](int i) { return char16_t(static_cast<unsigned char>(text[i])); });
}

QVariant SqlDialect::readValue(const QString &fieldName, const QVariant &raw) const
{
    return readValue(columnKind(fieldName), raw);
}

QVariant SqlDialect::readValue(ColumnKind kind, const QVariant &raw) const
{
    if (!raw.isValid())
        return raw;
    switch (kind) {
    case ColumnKind::DateTime:
        if (raw.isNull())
            return QVariant(QMetaType::fromType<QDateTime>());
        // Text that does not parse, and any value that is not a string, comes back unchanged.
        if (raw.typeId() == QMetaType::QString) {
            const QDateTime dt = parseStoredDateTime(raw.toString());
            if (dt.isValid())
                return dt;
        }
        return raw;
    case ColumnKind::Boolean:
        if (raw.isNull())
            return QVariant(QMetaType::fromType<bool>());
        // Only numeric non-string values become bool (nonzero is true); text such as "0" stays
        // text.
        if (raw.typeId() != QMetaType::QString && raw.canConvert<qlonglong>())
            return QVariant(raw.toLongLong() != 0);
        return raw;
    case ColumnKind::Plain:
        break;
    }
    return raw;
}

/*
 * Holds the rows of one statement or table in memory, with a cursor, an edit buffer and fields
 * whose bytes are read only when asked for, and writes edits back as UPDATE, INSERT and DELETE
 * statements built from the writable fields and the key field. The definition comes first (setSql
 * or setTable, declareParam, setUpdateTarget, setLazyField), and most of it is refused once open.
 * open() runs planFetch, which binds the parameters and leaves out the lazy columns, then reads
 * through the read routing, the embedded reader or a plain QSqlQuery, and takeRows and setFetched
 * store the result before becomeOpen places the cursor. Every cursor move first posts a pending
 * edit. Engine failures become a DbError through statementError, and fetchInOneTrip reads several
 * PostgreSQL datasets in one round trip.
 */
#include "Dataset.h"

#include "BoundStatement.h"
#include "Connection.h"
#include "ReadRouting.h"
#include "DbError.h"
#include "EmbeddedRows.h"
#include "EngineError.h"
#include "PostgresDriver.h"
#include "WholeFile.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Exact equality as locate and change detection need it: numbers by value
// (also when one side is decimal text), date-times by instant, text exactly.
bool sameValue(const QVariant &a, const QVariant &b)
{
    // When either side is null the two are equal only if both are null, so a null never matches 0
    // or empty text.
    if (isNullValue(a) || isNullValue(b))
        return isNullValue(a) && isNullValue(b);
    // If either side is a number both are compared as doubles, and a text side is trimmed and
    // parsed first: int 3 and " 3.0 " are equal, while int 3 and "abc" are unequal because the
    // parse fails.
    if (isNumericValue(a) || isNumericValue(b)) {
        bool okA = false;
        bool okB = false;
        const double x = isNumericValue(a) ? a.toDouble() : a.toString().trimmed().toDouble(&okA);
        const double y = isNumericValue(b) ? b.toDouble() : b.toString().trimmed().toDouble(&okB);
        if ((!isNumericValue(a) && !okA) || (!isNumericValue(b) && !okB))
            return false;
        return x == y;
    }
    // The other side is converted with toDateTime, so two values are equal when they denote the
    // same instant.
    if (a.typeId() == QMetaType::QDateTime || b.typeId() == QMetaType::QDateTime)
        return a.toDateTime() == b.toDateTime();
    if (a.typeId() == QMetaType::QByteArray || b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    // Everything else is compared as text, exactly and with case.
    return a.toString() == b.toString();
}

// Builds the DbError for a failed statement, with a Russian reason first and the engine's text
// after it; the native error code travels with it.
DbError statementError(Connection *connection, const QString &dataset, const QSqlError &error)
{
    // Read by the engine's code (EngineError): the reason in Russian, the
    // engine's own text after it for the administrator.
    QString text = EngineError::engineText(error);
    // The engine's text goes through the connection's withoutPassword before it can reach a
    // message or the log.
    if (connection)
        text = connection->withoutPassword(text);
    // An empty engine text gets a placeholder, so the message never ends in a bare colon.
    if (text.isEmpty())
        text = QStringLiteral("неизвестная ошибка");
    const QString code = error.nativeErrorCode();
    // Without a connection the error is classified as the embedded engine's.
    const EngineError::Engine engine =
        connection ? Connection::engineOf(connection->settings()) : EngineError::Engine::Sqlite;
    const EngineError::Kind kind = EngineError::classify(error, engine);
    // A connection lost with the failure takes precedence over every kind: its reason is the
    // kind's own when losesSession says that kind ends the session, and the generic Lost reason
    // otherwise.
    if (connection && connection->lostAfterFailure(error)) {
        const QString why = EngineError::reason(EngineError::losesSession(kind) ? kind : EngineError::Kind::Lost);
        return DbError(QStringLiteral("Нет связи с сервером базы данных: %1. Действие не выполнено; повторите его, когда "
                                      "сервер снова будет доступен. (%2: %3)").arg(why, dataset, text),
                       code);
    }
    switch (kind) {
    case EngineError::Kind::Busy:
        // Say what the clerk can do about it.
        return DbError(QStringLiteral("База данных занята другой программой; повторите действие чуть позже. (%1: %2)")
                           .arg(dataset, text), code);
    case EngineError::Kind::Gone:
        // A row written against one another workstation has deleted.
        return DbError(QStringLiteral("Запись, к которой относится действие, удалена на другом рабочем месте; ничего не "
                                      "сохранено. Обновите список. (%1: %2)").arg(dataset, text), code);
    case EngineError::Kind::Other:
        return DbError(QStringLiteral("Ошибка базы данных (%1): %2").arg(dataset, text), code);
    // All remaining kinds share one message, whose reason sentence EngineError builds from the
    // kind.
    default:
        return DbError(QStringLiteral("Ошибка базы данных: %1").arg(EngineError::sentence(EngineError::reason(kind), dataset + QStringLiteral(": ") + text)),
                       code);
    }
}

// Positions in the statement text: from is the index just past "SELECT " and its whitespace, to is
// the index of the top-level FROM, and items are the raw untrimmed texts between commas; both stay
// -1 when no list was found.
struct SelectList {
    int from = -1;    // where the list starts (after SELECT)
    int to = -1;      // where FROM starts
    QStringList items;
};

// The top-level select list of a statement without comments; empty when the
// statement does not start with a plain SELECT.
SelectList selectListOf(const QString &text)
{
    // Only a statement that begins with SELECT qualifies; WITH or anything else yields an empty
    // list with to = -1, which callers check.
    static const QRegularExpression head(QStringLiteral("^\\s*SELECT\\s+"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = head.match(text);
    if (!m.hasMatch())
        return {};
    SelectList list;
    list.from = int(m.capturedEnd());
    // Depth counts parentheses, so commas and FROM inside a function call or subquery never split
    // or end the list.
    int depth = 0;
    int itemStart = list.from;
    const int n = int(text.size());
    for (int i = list.from; i < n; ++i) {
        const QChar c = text.at(i);
        // Quoted text, double-quoted and bracketed names are skipped up to their closing
        // character; a doubled quote ends one skip and starts the next, so it stays inside the
        // skipped text.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            for (++i; i < n && text.at(i) != close; ++i) {
            }
            continue;
        }
        if (c == QLatin1Char('('))
            ++depth;
        else if (c == QLatin1Char(')'))
            --depth;
        else if (depth == 0 && c == QLatin1Char(',')) {
            // A comma at depth 0 closes an item: "SELECT a, b FROM t" gives the items "a" and " b
            // ".
            list.items << text.mid(itemStart, i - itemStart);
            itemStart = i + 1;
        } else if (depth == 0 && text.mid(i, 4).compare(QLatin1String("FROM"), Qt::CaseInsensitive) == 0
                   && (i == 0 || !(text.at(i - 1).isLetterOrNumber() || text.at(i - 1) == QLatin1Char('_')))
                   && (i + 4 >= n || !(text.at(i + 4).isLetterOrNumber() || text.at(i + 4) == QLatin1Char('_')))) {
            // FROM counts only as a whole word at depth 0, so a column such as x_from or FROMDATE
            // does not end the list.
            list.items << text.mid(itemStart, i - itemStart);
            list.to = i;
            return list;
        }
    }
    // A statement with no top-level FROM has no list this code can rewrite.
    return {};
}

// The name a select-list item gives its column: the alias, or the last part of a
// plain column reference; empty for anything else.
QString outputName(const QString &item)
{
    // A trailing "AS name" or "AS [name]" gives the column's name.
    static const QRegularExpression alias(QStringLiteral("\\bAS\\s+\\[?(\\w+)\\]?\\s*$"), QRegularExpression::CaseInsensitiveOption);
    // A plain, possibly dotted reference gives its last part: dbo.Scan.Image and [s].[Image] both
    // give Image; an expression like "a + b" gives nothing.
    static const QRegularExpression column(QStringLiteral("^\\s*(?:[\\w\\[\\]]+\\s*\\.\\s*)*\\[?(\\w+)\\]?\\s*$"));
    QRegularExpressionMatch m = alias.match(item);
    if (m.hasMatch())
        return m.captured(1);
    m = column.match(item);
    return m.hasMatch() ? m.captured(1) : QString();
}

} // namespace

Dataset::Dataset(const QString &name, Connection *connection, QObject *parent)
    : QObject(parent), m_name(name), m_connection(connection)
{
    // The object name is the dataset's name.
    setObjectName(name);
}

// ---- Definition -------------------------------------------------------------

void Dataset::setTable(const QString &table)
{
    // The table cannot change while open, because the rows held belong to the old one.
    if (m_open)
        throw DbError(QStringLiteral("Набор данных %1 открыт: таблицу нельзя сменить.").arg(m_name));
    // Switching to a table means statementText ignores the SQL text from now on.
    m_kind = Kind::Table;
    m_table = table;
}

void Dataset::setSql(const QString &text)
{
    if (m_open)
        throw DbError(QStringLiteral("Запрос %1 открыт: его текст нельзя изменить.").arg(m_name));
    // The text is kept as lines, split on newlines; sql() joins them back.
    m_sqlLines = text.split(QLatin1Char('\n'));
}

void Dataset::setSqlLines(const QStringList &lines)
{
    if (m_open)
        throw DbError(QStringLiteral("Запрос %1 открыт: его текст нельзя изменить.").arg(m_name));
    m_sqlLines = lines;
}

void Dataset::clearSql()
{
    // Goes through setSqlLines, so clearing an open query's text is refused as well.
    setSqlLines({});
}

QString Dataset::sql() const
{
    return m_sqlLines.join(QLatin1Char('\n'));
}

QString Dataset::statementText() const
{
    // A table in key order: servers return rows in whatever order their storage
    // holds them, and an edited row must not jump to the end.
    if (m_kind == Kind::Table)
        return QStringLiteral("SELECT * FROM ") + m_table + (m_keyField.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + m_keyField);
    return sql();
}

// The value and caption vectors grow with the declarations, so all three stay parallel and are
// indexed by declaration order; each new parameter starts as null with no caption.
void Dataset::declareParam(const ParamDecl &decl)
{
    m_params.append(decl);
    m_paramValues.append(QVariant());
    m_paramCaptions.append(QString());
}

// The key field also orders a table's rows in statementText, and the writable declarations are the
// fields setField accepts and that post and insertEditedRow write.
void Dataset::setUpdateTarget(const QString &table, const QString &keyField, const QVector<ParamDecl> &writable)
{
    m_updateTable = table;
    m_keyField = keyField;
    m_writable = writable;
}

// The field's column is not known yet: setFetched resolves it by name after each fetch.
void Dataset::setLazyField(const QString &field, const QString &table, const QStringList &keyFields)
{
    if (m_open)
        throw DbError(QStringLiteral("Набор данных %1 открыт: его поля нельзя изменить.").arg(m_name));
    LazyField lazy;
    lazy.field = field;
    lazy.table = table;
    lazy.keyFields = keyFields;
    m_lazy.append(lazy);
}

// A lazy field whose column was not resolved (-1) never matches, since the column must be
// non-negative.
int Dataset::lazyIndex(int column) const
{
    for (int i = 0; i < m_lazy.size(); ++i) {
        if (m_lazy[i].column == column && column >= 0)
            return i;
    }
    return -1;
}

bool Dataset::isValueLoaded(int row, int column) const
{
    const int lazy = lazyIndex(column);
    // A value counts as loaded when its column is not lazy, when the row lies outside the loaded
    // flags, or when its flag is set.
    return lazy < 0 || row < 0 || row >= int(m_lazy[lazy].loaded.size()) || m_lazy[lazy].loaded[size_t(row)];
}

// The statement as fetched: the lazy fields' items of the select list become NULL
// under the same name, so the driver never reads their bytes. Empty when the
// select list has a shape this does not know; the statement then runs as is.
QString Dataset::fetchText(const QString &stripped) const
{
    // A select list of an unknown shape leaves the statement as it is.
    const SelectList list = selectListOf(stripped);
    if (list.to < 0)
        return {};
    // Lazy fields match output names without regard to case.
    auto isLazy = [&](const QString &name) {
        for (const LazyField &lazy : m_lazy) {
            if (lazy.field.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    QStringList items;
    bool changed = false;
    for (const QString &item : list.items) {
        // Only "*" as the sole item is expanded; "*" beside other items is kept as is.
        if (item.trimmed() == QLatin1String("*") && list.items.size() == 1) {
            // All columns of the one table read: name them, so the lazy ones can be left out.
            static const QRegularExpression oneTable(QStringLiteral("^\\s*(?:dbo\\.)?(\\w+)\\s*(?:(?:WHERE|ORDER)\\b.*)?$"),
                                                     QRegularExpression::CaseInsensitiveOption
                                                         | QRegularExpression::DotMatchesEverythingOption);
            // The text after FROM must be one table, optionally prefixed dbo., with at most a
            // WHERE or ORDER clause: a join or an alias fails the match and the statement runs
            // unchanged.
            const QRegularExpressionMatch m = oneTable.match(stripped.mid(list.to + 4));
            const QString table = m.captured(1);
            // The first lazy field's table must end with the table read, compared without case.
            if (!m.hasMatch() || m_lazy.isEmpty() || !m_lazy.first().table.endsWith(table, Qt::CaseInsensitive))
                return {};
            // The table's columns are asked of the driver once and kept in m_tableColumns for
            // later fetches.
            if (m_tableColumns.isEmpty()) {
                const QSqlRecord record = m_connection->database().record(table);
                for (int i = 0; i < record.count(); ++i)
                    m_tableColumns << record.fieldName(i);
            }
            // A table whose columns the driver cannot report is read as written.
            if (m_tableColumns.isEmpty())
                return {};
            for (const QString &column : m_tableColumns) {
                changed = changed || isLazy(column);
                // With columns ID, PageNo and Image, and Image lazy, the list becomes
                // "ID,PageNo,NULL AS Image".
                items << (isLazy(column) ? QStringLiteral("NULL AS %1").arg(column) : column);
            }
            continue;
        }
        const QString name = outputName(item);
        if (!name.isEmpty() && isLazy(name)) {
            // The leading space and trailing newline keep the NULL apart from the text around it
            // whatever the original spacing.
            items << QStringLiteral(" NULL AS %1\n").arg(name);
            changed = true;
        } else {
            items << item;
        }
    }
    // No lazy field appears in the list, so there is nothing to leave out.
    if (!changed)
        return {};
    // Reassembled as the head up to the list, the new items, a space, then everything from FROM
    // on.
    return stripped.left(list.from) + items.join(QLatin1Char(',')) + QLatin1Char(' ') + stripped.mid(list.to);
}

// Reads one lazy value of one row by the row's key fields; marks it loaded even when nothing could
// be read, so it is not asked for again.
void Dataset::loadLazy(int row, int lazy) const
{
    const LazyField &field = m_lazy[lazy];
    // The value starts as a null byte array and stays so when a key is missing or null, or when no
    // row is found.
    QVariant value(QMetaType::fromType<QByteArray>());
    QStringList conditions;
    BoundStatement::Values keys;
    for (const QString &key : field.keyFields) {
        const QVariant keyValue = m_rows[row].value(fieldIndex(key));
        // A key field missing from the row or holding null gives no usable condition, so no
        // statement is sent at all.
        if (fieldIndex(key) < 0 || isNullValue(keyValue)) {
            keys.clear();
            break;
        }
        // Two keys DocID and PageNo give "DocID = :k0 AND PageNo = :k1".
        conditions << QStringLiteral("%1 = :k%2").arg(key).arg(keys.size());
        keys.append({QStringLiteral("k%1").arg(keys.size()), keyValue});
    }
    if (!keys.isEmpty()) {
        QSqlDatabase db = m_connection->database();
        const QString text = m_connection->dialect().translate(
            QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(field.field, field.table, conditions.join(QLatin1String(" AND "))));
        // On PostgreSQL the named placeholders become positional ones, because readBytes takes $n
        // parameters with the values in order.
        if (const auto *server = dynamic_cast<const PostgresDriver *>(db.driver())) {
            // A picture is the bulk of what a slow link carries: read as bytes, not as hex text.
            QString numbered = text;
            QVariantList values;
            // Replacing from the highest number down keeps ":k1" from matching the start of ":k10"
            // when there are ten or more keys.
            for (int i = int(keys.size()) - 1; i >= 0; --i)
                numbered.replace(QStringLiteral(":k%1").arg(i), QStringLiteral("$%1").arg(i + 1));
            for (const auto &key : keys)
                values << key.second;
            QSqlError error;
            QVariant bytes;
            // The nearby replica is tried first; when routing is inactive or its read returns
            // false the primary's driver reads the bytes, and only a failure there throws.
            const bool nearby = m_readRouting && m_readRouting->isActive() && m_readRouting->readBytes(numbered, values, &bytes);
            if (!nearby && !server->readBytes(numbered, values, &bytes, &error))
                throw statementError(m_connection, m_name, error);
            // The dialect turns the bytes into the field's value.
            value = m_connection->dialect().readValue(field.field, bytes);
        } else {
            // Other engines read through a forward-only query; a missing row leaves the null byte
            // array.
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!BoundStatement::exec(query, m_connection->dialect(), text, keys))
                throw statementError(m_connection, m_name, query.lastError());
            if (query.next())
                value = m_connection->dialect().readValue(field.field, query.value(0));
        }
    }
    // Stored into the cached row itself, so later reads of this row need no trip.
    m_rows[row][field.column] = value;
    field.loaded[size_t(row)] = 1;
}

// Loads every lazy field of a row that has a column and is not loaded yet; edit needs this so the
// edit buffer holds real values, not the NULLs the fetch left.
void Dataset::loadLazyRow(int row) const
{
    for (int lazy = 0; lazy < m_lazy.size(); ++lazy) {
        if (m_lazy[lazy].column >= 0 && !m_lazy[lazy].loaded[size_t(row)])
            loadLazy(row, lazy);
    }
}

bool Dataset::isFieldWritable(const QString &field) const
{
    // Only fields declared writable through setUpdateTarget count.
    return findWritable(field) != nullptr;
}

// Compared without case, and the first declaration with the name wins.
const ParamDecl *Dataset::findParam(const QString &name) const
{
    for (const ParamDecl &decl : m_params) {
        if (decl.name.compare(name, Qt::CaseInsensitive) == 0)
            return &decl;
    }
    return nullptr;
}

const ParamDecl *Dataset::findWritable(const QString &name) const
{
    for (const ParamDecl &decl : m_writable) {
        if (decl.name.compare(name, Qt::CaseInsensitive) == 0)
            return &decl;
    }
    return nullptr;
}

// ---- Parameters ---------------------------------------------------------------

void Dataset::setParam(const QString &name, const QVariant &value, const QString &caption)
{
    const ParamDecl *decl = findParam(name);
    if (!decl)
        throw DbError(QStringLiteral("Параметр \"%1\" не найден в запросе %2.").arg(name, m_name));
    // The index comes from the pointer's distance into m_params, which is valid because the three
    // vectors are parallel.
    const int index = int(decl - m_params.constData());
    // Stored unconverted; conversion waits for boundValues, so a bad value fails only when the
    // statement is run.
    m_paramValues[index] = value;
    m_paramCaptions[index] = caption;
}

QVariant Dataset::param(const QString &name) const
{
    const ParamDecl *decl = findParam(name);
    if (!decl)
        throw DbError(QStringLiteral("Параметр \"%1\" не найден в запросе %2.").arg(name, m_name));
    // Returns the value as set, before any conversion.
    return m_paramValues.at(int(decl - m_params.constData()));
}

// ---- Running statements -------------------------------------------------------

namespace {

// Converts every value first: a bad value must stop the statement before anything is sent.
BoundStatement::Values boundValues(const SqlDialect &dialect, const QVector<ParamDecl> &params,
                                   const QVector<QVariant> &values, const QStringList &captions)
{
    // Pairs each declared name with its converted and dialect-bound value, in declaration order.
    BoundStatement::Values bound;
    bound.reserve(params.size());
    for (int i = 0; i < params.size(); ++i) {
        // The caption, when set, names the value in convertParam's messages.
        const QVariant converted = convertParam(params[i], values[i], QStringLiteral("Параметр"), captions.value(i));
        bound.append({params[i].name, dialect.bindValue(converted, params[i].type)});
    }
    return bound;
}

} // namespace

// Prepares one fetch without touching the store: the bound values, the light text without lazy
// bytes (empty when there are no lazy fields or the shape is unknown), and the dialect's
// translation of whichever text is used.
Dataset::FetchPlan Dataset::planFetch() const
{
    if (!m_connection)
        throw DbError(QStringLiteral("У набора данных %1 нет подключения.").arg(m_name));
    const QString text = statementText();
    if (text.trimmed().isEmpty())
        throw DbError(QStringLiteral("У запроса %1 нет текста.").arg(m_name));

    FetchPlan plan;
    if (!m_lazy.isEmpty())
        plan.light = fetchText(SqlDialect::stripComments(text));
    // Parameters are bound here, so a bad value stops the fetch before any trip.
    plan.values = boundValues(m_connection->dialect(), m_params, m_paramValues, m_paramCaptions);
    plan.translated = m_connection->dialect().translate(plan.light.isEmpty() ? text : plan.light);
    return plan;
}

// Reads through the active read routing, else through the embedded reader when no begin statement
// is needed, else through a plain query; each path ends in setFetched, and a failure throws before
// any state changes.
void Dataset::fetch()
{
    const FetchPlan plan = planFetch();
    if (m_readRouting && m_readRouting->isActive()) {
        QSqlError error;
        // The routing hands its query to takeRows, so rows are stored the same way on every path.
        if (!m_readRouting->read(plan.translated, plan.values, [&](QSqlQuery &query) { takeRows(query, plan); }, &error))
            throw statementError(m_connection, m_name, error);
        return;
    }
    // A statement that is no plain SELECT (an INSERT ... RETURNING) may write.
    if (!plan.translated.trimmed().startsWith(QLatin1String("SELECT"), Qt::CaseInsensitive))
        m_connection->noteWrite();
    // databaseFor may return a statement to run first; when it does, the embedded reader is
    // skipped and the statement goes to BoundStatement::exec instead.
    QString begin;
    QSqlDatabase db = m_connection->databaseFor(&begin);
    if (begin.isEmpty()) {
        // No result from EmbeddedRows means it does not take this statement, and the plain query
        // below runs it.
        if (std::optional<EmbeddedRows::Result> read = EmbeddedRows::read(db, m_connection->dialect(), plan.translated, plan.values)) {
            if (read->error.isValid())
                throw statementError(m_connection, m_name, read->error);
            // Lazy values count as left out only when the light text was the one run.
            setFetched(std::move(read->names), std::move(read->rows), !plan.light.isEmpty());
            return;
        }
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!BoundStatement::exec(query, m_connection->dialect(), plan.translated, plan.values, begin))
        throw statementError(m_connection, m_name, query.lastError());
    takeRows(query, plan);
}

// Turns a finished query into field names and rows, converting only columns whose dialect kind is
// not Plain.
void Dataset::takeRows(QSqlQuery &query, const FetchPlan &plan)
{
    const QSqlRecord record = query.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << m_connection->dialect().fieldName(record.fieldName(i));

    // Only the columns the dialect reinterprets pay for the conversion, their
    // kind looked up once.
    const SqlDialect &dialect = m_connection->dialect();
    QVector<SqlDialect::ColumnKind> kinds(names.size());
    for (int i = 0; i < names.size(); ++i)
        kinds[i] = dialect.columnKind(names[i]);

    QVector<QVector<QVariant>> rows;
    while (query.next()) {
        QVector<QVariant> row(names.size());
        for (int i = 0; i < names.size(); ++i)
            row[i] = kinds[i] == SqlDialect::ColumnKind::Plain ? query.value(i) : dialect.readValue(kinds[i], query.value(i));
        rows.append(std::move(row));
    }
    // An error met while stepping throws before setFetched, so the dataset keeps the rows it had.
    if (query.lastError().isValid())
        throw statementError(m_connection, m_name, query.lastError());

    setFetched(std::move(names), std::move(rows), !plan.light.isEmpty());
}

// Resolves each lazy field's column anew in the new field list, -1 when the statement does not
// produce it, and flags every row not loaded when the lazy bytes were left out, loaded otherwise.
void Dataset::setFetched(QStringList names, QVector<QVector<QVariant>> rows, bool lazyLeftOut)
{
    m_fieldNames = std::move(names);
    m_rows = std::move(rows);
    for (LazyField &lazy : m_lazy) {
        lazy.column = fieldIndex(lazy.field);
        lazy.loaded.assign(size_t(m_rows.size()), lazyLeftOut ? 0 : 1);
    }
}

// Marks the dataset open with the cursor on the first row; eof is set at once for an empty result.
void Dataset::becomeOpen()
{
    m_open = true;
    m_current = 0;
    m_eof = m_rows.isEmpty();
    m_bof = true;
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(currentRow());
}

// Returns true only when every dataset's rows were taken; false means none is open, and the caller
// reads them one by one, refetching any that already took rows.
bool Dataset::fetchInOneTrip(const QList<Dataset *> &datasets)
{
    if (datasets.size() < 2)
        return false;
    Connection *connection = datasets.first()->m_connection;
    // Needs at least two datasets, PostgreSQL, and a driver reporting several result sets per
    // execution.
    if (!connection || connection->dialect().engine() != SqlDialect::Engine::PostgreSql)
        return false;
    QSqlDatabase db = connection->database();
    if (!db.driver() || !db.driver()->hasFeature(QSqlDriver::MultipleResultSets))
        return false;
    QVector<FetchPlan> plans;
    QStringList texts;
    ReadRouting *routing = nullptr;
    for (Dataset *dataset : datasets) {
        // Connections sharing one session read over it together.
        if (!dataset->m_connection || dataset->m_connection->database().connectionName() != db.connectionName())
            return false;
        // The last active routing among the datasets supplies the position statement.
        if (dataset->m_readRouting && dataset->m_readRouting->isActive())
            routing = dataset->m_readRouting;
        // planFetch may throw DbError for a bad parameter; openTogether catches it and reads one
        // by one.
        plans.append(dataset->planFetch());
        // Values are written into the text because one exec carries every statement; trailing
        // semicolons are removed before joining with ";\n".
        QString text = BoundStatement::inlined(*db.driver(), plans.last().translated, plans.last().values).trimmed();
        while (text.endsWith(QLatin1Char(';')))
            text.chop(1);
        texts << text;
    }
    // Lists read here from the primary: the replica must get as far before it is read instead.
    const QString position = routing ? routing->positionStatement() : QString();
    // The position statement goes last, so its result follows all the datasets' results.
    if (!position.isEmpty())
        texts << position;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // A failure here leaves every dataset untouched.
    if (!query.exec(texts.join(QStringLiteral(";\n"))))
        return false;
    for (int i = 0; i < datasets.size(); ++i) {
        // Each following dataset takes the next result set in order; a missing one ends with
        // false.
        if (i > 0 && !query.nextResult())
            return false;
        datasets[i]->takeRows(query, plans[i]);
    }
    // The routing reads the position from the extra, last result.
    if (!position.isEmpty() && query.nextResult())
        routing->takePosition(query);
    return true;
}

// Opens every closed dataset of the list, in one trip when possible, calling `opened` after each;
// an optional one that fails stays closed and gets no callback, while a failure of any other
// throws and stops the loop, leaving those opened before it open.
void Dataset::openTogether(const QList<Dataset *> &datasets, const Event &opened, const QList<Dataset *> &optional)
{
    QList<Dataset *> closed;
    for (Dataset *dataset : datasets) {
        if (!dataset->m_open)
            closed << dataset;
    }
    bool fetched = false;
    try {
        fetched = fetchInOneTrip(closed);
    } catch (const DbError &) {
        // Read one by one below: a failure then names its own statement.
        fetched = false;
    }
    for (Dataset *dataset : closed) {
        if (fetched) {
            // The one trip already stored the rows, so only the cursor is set.
            dataset->becomeOpen();
        } else if (optional.contains(dataset)) {
            try {
                dataset->open();
            } catch (const DbError &) {
                continue;   // left closed: whoever needs it reads it again and hears why
            }
        } else {
            dataset->open();
        }
        if (opened)
            opened(*dataset);
    }
}

void Dataset::open()
{
    // Opening an open dataset does nothing; requery reads again.
    if (m_open)
        return;
    fetch();
    becomeOpen();
}

// Discards a pending edit without writing it, including a row appended and not yet stored, then
// forgets the rows and field names; currentRowChanged reports -1.
void Dataset::close()
{
    if (!m_open)
        return;
    if (m_editing) {
        m_editing = false;
        m_inserting = false;
        m_editBuffer.clear();
        Q_EMIT editingChanged(false);
    }
    m_open = false;
    m_rows.clear();
    for (LazyField &lazy : m_lazy)
        lazy.loaded.clear();
    m_fieldNames.clear();
    m_current = 0;
    m_eof = true;
    m_bof = true;
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(-1);
}

// Posts a pending edit first, then reads again and returns to the first row; if the fetch throws,
// the previous rows remain.
void Dataset::requery()
{
    requireOpen("requery");
    checkBrowseMode();
    fetch();
    m_current = 0;
    m_eof = m_rows.isEmpty();
    m_bof = true;
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(currentRow());
}

// Runs a statement that returns no rows, binding every value before the write is noted; returns
// the driver's affected row count, which Qt gives as -1 when unknown.
int Dataset::execute()
{
    if (!m_connection)
        throw DbError(QStringLiteral("У набора данных %1 нет подключения.").arg(m_name));
    const BoundStatement::Values values = boundValues(m_connection->dialect(), m_params, m_paramValues, m_paramCaptions);
    QString begin;
    QSqlQuery query(m_connection->databaseFor(&begin));
    m_connection->noteWrite();
    if (!BoundStatement::exec(query, m_connection->dialect(), m_connection->dialect().translate(statementText()), values, begin))
        throw statementError(m_connection, m_name, query.lastError());
    return query.numRowsAffected();
}

// Runs an INSERT and returns the new row's key; without RETURNING it runs execute and asks the
// connection for the last inserted key.
QVariant Dataset::executeReturningKey(const QString &table, const QString &keyColumn)
{
    if (!m_connection)
        throw DbError(QStringLiteral("У набора данных %1 нет подключения.").arg(m_name));
    if (!m_connection->hasReturning()) {
        execute();
        return m_connection->lastInsertedKey(table, keyColumn);
    }
    const BoundStatement::Values values = boundValues(m_connection->dialect(), m_params, m_paramValues, m_paramCaptions);
    QString begin;
    QSqlQuery query(m_connection->databaseFor(&begin));
    m_connection->noteWrite();
    // "INSERT INTO Docs (Nbr) VALUES (:Nbr);" becomes "INSERT INTO Docs (Nbr) VALUES (:Nbr)
    // RETURNING DocID" for keyColumn DocID.
    QString text = m_connection->dialect().translate(statementText()).trimmed();
    while (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    // The row's own key, whatever a trigger of the table inserts meanwhile.
    text += QStringLiteral(" RETURNING ") + keyColumn;
    if (!BoundStatement::exec(query, m_connection->dialect(), text, values, begin))
        throw statementError(m_connection, m_name, query.lastError());
    // A statement that returns no row also throws, with the query's last error.
    if (!query.next())
        throw statementError(m_connection, m_name, query.lastError());
    return query.value(0);
}

// Runs a changing statement and returns the given field of every row it changed, in the order the
// engine returns them; an engine without RETURNING is refused before anything is sent.
QVariantList Dataset::executeReturning(const QString &field)
{
    if (!m_connection)
        throw DbError(QStringLiteral("У набора данных %1 нет подключения.").arg(m_name));
    if (!m_connection->hasReturning())
        throw DbError(QStringLiteral("Хранилище не возвращает значений с изменением (%1).").arg(m_name));
    const BoundStatement::Values values = boundValues(m_connection->dialect(), m_params, m_paramValues, m_paramCaptions);
    QString begin;
    QSqlQuery query(m_connection->databaseFor(&begin));
    m_connection->noteWrite();
    query.setForwardOnly(true);
    QString text = m_connection->dialect().translate(statementText()).trimmed();
    while (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    if (!BoundStatement::exec(query, m_connection->dialect(), text + QStringLiteral(" RETURNING ") + field, values, begin))
        throw statementError(m_connection, m_name, query.lastError());
    QVariantList changed;
    while (query.next())
        changed << query.value(0);
    if (query.lastError().isValid())
        throw statementError(m_connection, m_name, query.lastError());
    return changed;
}

// ---- Cursor -----------------------------------------------------------------------

void Dataset::requireOpen(const char *operation) const
{
    // The operation's name goes into the message to show what was tried on a closed dataset.
    if (!m_open)
        throw DbError(QStringLiteral("Набор данных %1 закрыт (%2).").arg(m_name, QLatin1String(operation)));
}

int Dataset::fieldIndex(const QString &name) const
{
    // Compared without case; the first match wins and an unknown name gives -1.
    for (int i = 0; i < m_fieldNames.size(); ++i) {
        if (m_fieldNames[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int Dataset::requireField(const QString &name) const
{
    const int index = fieldIndex(name);
    if (index < 0)
        throw DbError(QStringLiteral("Поле \"%1\" не найдено в наборе данных %2.").arg(name, m_name));
    return index;
}

int Dataset::recordCount() const
{
    requireOpen("record count");
    return int(m_rows.size());
}

void Dataset::setCurrent(int row)
{
    // currentRowChanged is emitted only when the row actually changes.
    if (row == m_current)
        return;
    m_current = row;
    Q_EMIT currentRowChanged(row);
}

void Dataset::checkBrowseMode()
{
    // A failing post throws and stops the move, so the cursor stays on the row being edited.
    if (m_editing)
        post();
}

void Dataset::first()
{
    requireOpen("first");
    checkBrowseMode();
    setCurrent(0);
    // On an empty dataset first leaves eof set, so a loop while not eof never runs.
    m_eof = m_rows.isEmpty();
    m_bof = true;
}

void Dataset::next()
{
    requireOpen("next");
    checkBrowseMode();
    // At the last row next stays put and only sets eof; bof clears only on a real move.
    if (m_current + 1 < m_rows.size()) {
        setCurrent(m_current + 1);
        m_eof = false;
        m_bof = false;
    } else {
        m_eof = true;
    }
}

void Dataset::prior()
{
    requireOpen("prior");
    checkBrowseMode();
    // At the first row prior stays put and only sets bof.
    if (m_current > 0) {
        setCurrent(m_current - 1);
        m_eof = false;
        m_bof = false;
    } else {
        m_bof = true;
    }
}

void Dataset::last()
{
    requireOpen("last");
    checkBrowseMode();
    setCurrent(m_rows.isEmpty() ? 0 : int(m_rows.size()) - 1);
    // eof is set even on a filled dataset, and bof when there is at most one row.
    m_eof = true;
    m_bof = m_rows.size() <= 1;
}

void Dataset::moveTo(int row)
{
    requireOpen("move");
    // Without rows, or when already there, nothing moves and nothing is posted.
    if (m_rows.isEmpty() || row == m_current)
        return;
    checkBrowseMode();
    // The row is clamped: with 5 rows moveTo(9) lands on row 4.
    setCurrent(qBound(0, row, int(m_rows.size()) - 1));
    m_eof = false;
    m_bof = m_current == 0;
}

QVariant Dataset::value(int row, int column) const
{
    // An out-of-range row or column gives an invalid value instead of throwing, as views may ask
    // anything.
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_fieldNames.size())
        return {};
    // The row being edited is read from the edit buffer, whose lazy values edit already loaded.
    if (m_editing && row == m_current)
        return m_editBuffer.at(column);
    const int lazy = lazyIndex(column);
    if (lazy >= 0 && !m_lazy[lazy].loaded[size_t(row)]) {
        // Views ask from paint and slot code, where nothing may be thrown: a value
        // that cannot be read shows as empty, and field() reports the failure.
        try {
            loadLazy(row, lazy);
        } catch (const DbError &e) {
            qWarning("%s", qPrintable(e.message()));
            return QVariant();
        }
    }
    return m_rows.at(row).at(column);
}

// Changes only the cached row, never the store; an unknown field throws, a row out of range is
// ignored.
void Dataset::setCachedValue(int row, const QString &fieldName, const QVariant &value)
{
    requireOpen("set cached value");
    const int index = requireField(fieldName);
    if (row < 0 || row >= m_rows.size())
        return;
    m_rows[row][index] = value;
    // A lazy field given its value needs no reading from the store.
    if (const int lazy = lazyIndex(index); lazy >= 0)
        m_lazy[lazy].loaded[size_t(row)] = 1;
    if (m_editing && row == m_current)
        m_editBuffer[index] = value;
    Q_EMIT rowChanged(row);
}

// Appends a row whose values are already stored and makes it current; refused while editing,
// before fields are known, or when a key names no field, in which case nothing changes. Fields not
// given stay invalid.
bool Dataset::appendStoredRow(const QVariantHash &values)
{
    requireOpen("append stored row");
    if (m_editing || m_fieldNames.isEmpty())
        return false;
    QVector<QVariant> row(m_fieldNames.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int index = fieldIndex(it.key());
        if (index < 0)
            return false;
        row[index] = it.value();
    }
    m_rows.append(std::move(row));
    // The row's values are all here: nothing of it is read later.
    for (LazyField &lazy : m_lazy)
        lazy.loaded.push_back(1);
    m_current = int(m_rows.size()) - 1;
    m_eof = false;
    m_bof = false;
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(m_current);
    return true;
}

QVariant Dataset::field(const QString &name) const
{
    requireOpen("read field");
    const int index = requireField(name);
    // An empty dataset gives an invalid value.
    if (m_rows.isEmpty())
        return {};
    // Loading here lets a read failure throw to the caller, where value() would only log it and
    // return empty.
    if (!(m_editing) && !isValueLoaded(m_current, index))
        loadLazy(m_current, lazyIndex(index));
    return value(m_current, index);
}

// Posts a pending edit, then scans from the first row for the first equal value by sameValue,
// loading lazy values on the way (one trip each); when nothing matches the cursor stays where it
// was and false is returned.
bool Dataset::locate(const QString &fieldName, const QVariant &value)
{
    requireOpen("locate");
    const int index = requireField(fieldName);
    checkBrowseMode();
    for (int row = 0; row < m_rows.size(); ++row) {
        if (!isValueLoaded(row, index))
            loadLazy(row, lazyIndex(index));
        if (sameValue(m_rows[row][index], value)) {
            setCurrent(row);
            m_eof = false;
            m_bof = row == 0;
            return true;
        }
    }
    return false;
}

void Dataset::saveFieldToFile(const QString &fieldName, const QString &path) const
{
    const QVariant data = field(fieldName);
    // Byte arrays are written as they are, anything else as its text in UTF-8.
    const QByteArray bytes = data.typeId() == QMetaType::QByteArray ? data.toByteArray() : data.toString().toUtf8();
    try {
        WholeFiles::write(path, bytes);
    } catch (const FileWriteError &e) {
        // A file that cannot be written is reported as a DbError, like every other failure of the
        // dataset.
        throw DbError(e.message());
    }
}

// ---- Editing ------------------------------------------------------------------------

void Dataset::edit()
{
    requireOpen("edit");
    // Editing again keeps the buffer with what was already typed.
    if (m_editing)
        return;
    if (!isEditable())
        throw DbError(QStringLiteral("Набор данных %1 нельзя изменять.").arg(m_name));
    if (m_rows.isEmpty())
        throw DbError(QStringLiteral("В наборе данных %1 нет записи для изменения.").arg(m_name));
    // Lazy values are loaded first, so the buffer copies real values rather than the NULLs the
    // fetch left.
    loadLazyRow(m_current);
    m_editBuffer = m_rows[m_current];
    m_editing = true;
    Q_EMIT editingChanged(true);
}

// Writes one field into the edit buffer, starting the edit if needed; the value is converted
// before edit(), so a bad value never starts an edit.
void Dataset::setField(const QString &name, const QVariant &value, const QString &caption)
{
    requireOpen("write field");
    const int index = requireField(name);
    const ParamDecl *decl = findWritable(name);
    if (!decl)
        throw DbError(QStringLiteral("Поле \"%1\" набора данных %2 только для чтения.").arg(name, m_name));
    const QVariant converted = convertParam(*decl, value, QStringLiteral("Поле"), caption);
    edit();
    // A converted value that is invalid becomes a null of the column's present type, e.g. a
    // cleared date stays a date column's null.
    m_editBuffer[index] = converted.isValid() ? converted : QVariant(m_rows[m_current][index].metaType());
    Q_EMIT rowChanged(m_current);
}

// Writes the pending edit: an appended row is inserted, otherwise only the changed writable fields
// are updated by key; the before-post hook may throw to keep the edit open.
void Dataset::post()
{
    if (!m_editing)
        return;
    if (m_beforePost)
        m_beforePost(*this);
    if (m_inserting) {
        insertEditedRow();
        return;
    }

    const QVector<QVariant> &original = m_rows[m_current];
    QStringList assignments;
    BoundStatement::Values values;
    // Only writable fields present in the row and changed by sameValue go into the statement,
    // numbered v0, v1 and so on.
    for (const ParamDecl &decl : m_writable) {
        const int index = fieldIndex(decl.name);
        if (index < 0 || sameValue(m_editBuffer[index], original[index]))
            continue;
        const QString placeholder = QStringLiteral("v%1").arg(values.size());
        // With Name changed and Note unchanged this gives "UPDATE Types SET Name = :v0 WHERE
        // TypeID = :key".
        assignments << QStringLiteral("%1 = :%2").arg(decl.name, placeholder);
        values.append({placeholder, m_connection->dialect().bindValue(m_editBuffer[index], decl.type)});
    }

    // With nothing changed no statement is sent, but the edit still ends and the after-post hook
    // still runs.
    if (!assignments.isEmpty()) {
        const int keyIndex = requireField(m_keyField);
        QSqlQuery query(m_connection->database());
        m_connection->noteWrite();
        const QString text = QStringLiteral("UPDATE %1 SET %2 WHERE %3 = :key")
                                 .arg(m_updateTable, assignments.join(QLatin1String(", ")), m_keyField);
        // The key comes from the row as fetched, so the statement finds the stored row even if the
        // key was edited.
        values.append({QStringLiteral("key"), original[keyIndex]});
        if (!BoundStatement::exec(query, m_connection->dialect(), m_connection->dialect().translate(text), values))
            throw statementError(m_connection, m_name, query.lastError());
        // No row updated means the record is gone; the edit stays open with its buffer, so nothing
        // typed is lost.
        if (query.numRowsAffected() == 0)
            throw DbError(QStringLiteral("Запись не найдена: возможно, её удалил другой пользователь (%1).").arg(m_name));
    }

    // Only after the store accepted the change does the buffer become the cached row.
    m_rows[m_current] = m_editBuffer;
    m_editBuffer.clear();
    m_editing = false;
    Q_EMIT editingChanged(false);
    Q_EMIT rowChanged(m_current);
    if (m_afterPost)
        m_afterPost(*this);
}

void Dataset::cancel()
{
    if (!m_editing)
        return;
    // Cancelling an appended row removes it from the rows as well.
    if (m_inserting) {
        dropInsertedRow();
        return;
    }
    m_editing = false;
    m_editBuffer.clear();
    Q_EMIT editingChanged(false);
    Q_EMIT rowChanged(m_current);
}

// Deletes the current row from the table by key; a pending edit is discarded, not posted, and the
// rows held are changed only after the store accepted the DELETE.
void Dataset::deleteCurrent()
{
    requireOpen("delete");
    if (!isEditable())
        throw DbError(QStringLiteral("Набор данных %1 нельзя изменять.").arg(m_name));
    if (m_rows.isEmpty())
        return;
    // A row not stored yet is dropped without any statement.
    if (m_inserting) {
        cancel();   // a row not stored yet is only dropped
        return;
    }
    cancel();
    const int keyIndex = requireField(m_keyField);
    QSqlQuery query(m_connection->database());
    m_connection->noteWrite();
    const QString text = QStringLiteral("DELETE FROM %1 WHERE %2 = :key").arg(m_updateTable, m_keyField);
    if (!BoundStatement::exec(query, m_connection->dialect(), m_connection->dialect().translate(text),
                              {{QStringLiteral("key"), m_rows[m_current][keyIndex]}}))
        throw statementError(m_connection, m_name, query.lastError());
    m_rows.removeAt(m_current);
    for (LazyField &lazy : m_lazy)
        lazy.loaded.erase(lazy.loaded.begin() + m_current);
    // The cursor keeps its index, clamped to the new last row: deleting row 2 of 3 leaves row 1
    // current.
    m_current = qBound(0, m_current, qMax(0, int(m_rows.size()) - 1));
    m_eof = m_rows.isEmpty();
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(currentRow());
}

// Returns the current row's key and discards the pending edit, leaving the deletion to the caller;
// for an appended row it only cancels and returns no key.
std::optional<QVariant> Dataset::keyForDeletion(const QString &keyField)
{
    if (m_inserting) {
        // Cancelling first would move to another, stored row: that one must not be deleted.
        cancel();
        return std::nullopt;
    }
    // Read before cancel, which for a plain edit leaves the cursor on the same row.
    const QVariant key = field(keyField);
    cancel();
    return key;
}

// Adds a blank row at the end and starts inserting it; a pending edit is posted first, and the row
// is stored only by post.
void Dataset::append()
{
    requireOpen("append");
    if (!isEditable())
        throw DbError(QStringLiteral("Набор данных %1 нельзя изменять.").arg(m_name));
    checkBrowseMode();
    QVector<QVariant> row;
    row.reserve(m_fieldNames.size());
    for (int i = 0; i < m_fieldNames.size(); ++i)
        row.append(QVariant());
    m_rows.append(row);
    for (LazyField &lazy : m_lazy)
        lazy.loaded.push_back(1);
    m_current = int(m_rows.size()) - 1;
    m_editBuffer = row;
    m_editing = true;
    m_inserting = true;
    m_eof = false;
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(m_current);
    Q_EMIT editingChanged(true);
}

// Removes the row being inserted and moves the cursor to the last remaining row, not back to the
// one current before append.
void Dataset::dropInsertedRow()
{
    m_editing = false;
    m_inserting = false;
    m_editBuffer.clear();
    m_rows.removeAt(m_current);
    for (LazyField &lazy : m_lazy)
        lazy.loaded.erase(lazy.loaded.begin() + m_current);
    m_current = qMax(0, int(m_rows.size()) - 1);
    m_eof = m_rows.isEmpty();
    Q_EMIT editingChanged(false);
    Q_EMIT rowsReset();
    Q_EMIT currentRowChanged(currentRow());
}

// Inserts the appended row with only its non-null writable fields, so columns left empty are
// omitted from the INSERT and take the table's defaults, then reads back the generated key.
void Dataset::insertEditedRow()
{
    QStringList columns;
    QStringList placeholders;
    BoundStatement::Values values;
    for (const ParamDecl &decl : m_writable) {
        const int index = fieldIndex(decl.name);
        // Null fields are left out entirely rather than written as NULL.
        if (index < 0 || isNullValue(m_editBuffer[index]))
            continue;
        const QString placeholder = QStringLiteral("v%1").arg(values.size());
        columns << decl.name;
        // Placeholders are numbered v0, v1 and so on, in the order of the writable declarations.
        placeholders << QLatin1Char(':') + placeholder;
        values.append({placeholder, m_connection->dialect().bindValue(m_editBuffer[index], decl.type)});
    }
    // Nothing typed: nothing to store, as if the row had never been added.
    if (columns.isEmpty()) {
        dropInsertedRow();
        return;
    }

    QSqlQuery query(m_connection->database());
    m_connection->noteWrite();
    const QString text = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                             .arg(m_updateTable, columns.join(QLatin1String(", ")), placeholders.join(QLatin1String(", ")));
    if (!BoundStatement::exec(query, m_connection->dialect(), m_connection->dialect().translate(text), values))
        throw statementError(m_connection, m_name, query.lastError());
    // The generated key is asked for on the same connection; if that fails or returns no row the
    // key stays as typed and nothing is thrown.
    QSqlQuery identity(m_connection->database());
    if (identity.exec(m_connection->dialect().lastIdentityStatement()) && identity.next()) {
        const int keyIndex = fieldIndex(m_keyField);
        if (keyIndex >= 0)
            m_editBuffer[keyIndex] = identity.value(0);
    }

    // The stored row, with its new key, replaces the blank one at the same index.
    m_rows[m_current] = m_editBuffer;
    m_editBuffer.clear();
    m_editing = false;
    m_inserting = false;
    Q_EMIT editingChanged(false);
    Q_EMIT rowChanged(m_current);
    if (m_afterPost)
        m_afterPost(*this);
}

/*
 * Runs a read-only SQLite query straight through the sqlite3 API underneath a Qt connection and
 * gives its column names and rows in the form Qt's QSQLITE driver would. read returns nullopt
 * whenever it cannot give that exact result: another driver or dialect, a whole-number precision
 * policy, several statements, a writing statement, or values that do not match the parameters one
 * for one. Otherwise it binds each value as QSQLITE binds its type, then steps through the rows,
 * converting each value by its storage class and the column kind the dialect gives. A failed step
 * returns a Result carrying the error together with the rows read before it.
 */
#include "EmbeddedRows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QVarLengthArray>

#include <sqlite3.h>

namespace EmbeddedRows {

namespace {

// The driver's handle is a QVariant that holds a sqlite3* only under the SQLite driver; the
// type-name check guards the cast below, and a closed connection or another driver gives null.
sqlite3 *handleOf(const QSqlDatabase &db)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

// Finalizes the prepared statement on every return path of read, including each early nullopt;
// finalizing null does nothing.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Null as Qt's SQL layer binds it: also a null string, byte array or date.
bool isNullForBinding(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return true;
    // A valid variant can still hold a null string, byte array, date or time, and these bind as
    // NULL too.
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(value.constData())->isNull();
    case QMetaType::QDateTime:
        return static_cast<const QDateTime *>(value.constData())->isNull();
    case QMetaType::QDate:
        return static_cast<const QDate *>(value.constData())->isNull();
    case QMetaType::QTime:
        return static_cast<const QTime *>(value.constData())->isNull();
    default:
        return false;
    }
}

int bindText(sqlite3_stmt *stmt, int index, const QString &text)
{
    // The length is in bytes, so two per QChar. SQLITE_TRANSIENT makes SQLite copy the text,
    // because the QString may be a temporary such as the result of toString.
    return sqlite3_bind_text16(stmt, index, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
}

// Each type as QSQLITE binds it.
int bind(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    if (isNullForBinding(value))
        return sqlite3_bind_null(stmt, index);
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray &bytes = *static_cast<const QByteArray *>(value.constData());
        return sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    // A bool binds as the integer 0 or 1.
    case QMetaType::Int:
    case QMetaType::Bool:
        return sqlite3_bind_int(stmt, index, value.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    // An unsigned int can exceed int's range (4000000000 does), so it binds as a 64-bit integer.
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case QMetaType::QDateTime:
        return bindText(stmt, index, value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return bindText(stmt, index, value.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    case QMetaType::QString:
        return bindText(stmt, index, *static_cast<const QString *>(value.constData()));
    default:
        return bindText(stmt, index, value.toString());
    }
}

// Whatever follows the first statement must be blank; anything else is a second statement, which
// read declines. A null tail counts as blank.
bool onlyBlanks(const char *text)
{
    for (; text && *text; ++text) {
        if (!QChar::isSpace(uchar(*text)))
            return false;
    }
    return true;
}

// Qt's decoding of the stored UTF-8, where it gives what SQLite's own conversion
// gives: valid UTF-8 that does not start with a byte-order mark (Qt drops it).
// Qt marks what it cannot decode with the replacement character, so text
// without one was valid; text with one (rare, and maybe stored so) is left to SQLite.
std::optional<QString> decodedExactly(const char *bytes, int size)
{
    if (!bytes)
        return std::nullopt;
    if (size >= 3 && uchar(bytes[0]) == 0xEF && uchar(bytes[1]) == 0xBB && uchar(bytes[2]) == 0xBF)
        return std::nullopt;
    QString text = QString::fromUtf8(bytes, size);
    if (text.contains(QChar::ReplacementCharacter))
        return std::nullopt;
    return text;
}

// As QSQLITE reads text: converted by SQLite.
QString textOf(sqlite3_stmt *stmt, int column)
{
    // SQLite converts the text to UTF-16; dividing its byte count by two gives the number of
    // QChars.
    const void *text = sqlite3_column_text16(stmt, column);
    return QString(static_cast<const QChar *>(text), sqlite3_column_bytes16(stmt, column) / qsizetype(sizeof(QChar)));
}

} // namespace

std::optional<Result> read(const QSqlDatabase &db, const SqlDialect &dialect, const QString &text,
                           const BoundStatement::Values &values)
{
    sqlite3 *handle = handleOf(db);
    if (!handle || dialect.engine() != SqlDialect::Engine::Sqlite)
        return std::nullopt;
    // Whole-number precision policies turn floats into integers in Qt's loop.
    const QSql::NumericalPrecisionPolicy precision = db.numericalPrecisionPolicy();
    if (precision == QSql::LowPrecisionInt32 || precision == QSql::LowPrecisionInt64)
        return std::nullopt;

    const QByteArray utf8 = text.toUtf8();
    Statement statement;
    const char *tail = nullptr;
    // A failed prepare, a null statement (text holding no statement) or trailing statements all
    // decline.
    if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &statement.stmt, &tail) != SQLITE_OK
        || !statement.stmt || !onlyBlanks(tail))
        return std::nullopt;
    sqlite3_stmt *stmt = statement.stmt;
    const int columns = sqlite3_column_count(stmt);
    // A statement without result columns, or one that could write, is not run here.
    if (columns == 0 || !sqlite3_stmt_readonly(stmt))
        return std::nullopt;

    // Every parameter of the statement has its value by name, and every value a parameter.
    const int parameters = sqlite3_bind_parameter_count(stmt);
    // The count check, together with the duplicate check below, binds every parameter exactly
    // once. For example, a text using :a twice has one parameter, so the values {a, b} give 1
    // against 2 and read declines.
    if (parameters != values.size())
        return std::nullopt;
    // Indexed from 1 to parameters, as SQLite numbers them; slot 0 stays unused.
    QVarLengthArray<bool, 16> bound(parameters + 1, false);
    for (const auto &[name, value] : values) {
        // Value names carry no colon. A parameter written as ? or $x has no name of that form and
        // gives index 0, so read declines.
        const int index = sqlite3_bind_parameter_index(stmt, (QLatin1Char(':') + name).toUtf8().constData());
        if (index <= 0 || bound[index] || bind(stmt, index, value) != SQLITE_OK)
            return std::nullopt;
        bound[index] = true;
    }

    Result result;
    QVector<SqlDialect::ColumnKind> kinds(columns);
    for (int i = 0; i < columns; ++i) {
        // Double quotes are stripped before the dialect maps the name; each column's kind is
        // worked out once, not once per row.
        const QString name = QString(static_cast<const QChar *>(sqlite3_column_name16(stmt, i))).remove(QLatin1Char('"'));
        result.names << dialect.fieldName(name);
        kinds[i] = dialect.columnKind(result.names.last());
    }

    for (;;) {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            // As QSQLITE words it: the generic error's cause comes with the reset.
            if (rc == SQLITE_ERROR || rc == SQLITE_CONSTRAINT)
                rc = sqlite3_reset(stmt);
            result.error = QSqlError(QCoreApplication::translate("QSQLiteResult", "Unable to fetch row"),
                                     QString(static_cast<const QChar *>(sqlite3_errmsg16(handle))),
                                     QSqlError::ConnectionError, QString::number(rc));
            // The rows read before the failure stay in the result alongside the error.
            return result;
        }
        QVector<QVariant> row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i) {
            const SqlDialect::ColumnKind kind = kinds[i];
            // SQLite types each value separately, so the storage class is checked per value and
            // not per column.
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER: {
                const qlonglong value = sqlite3_column_int64(stmt, i);
                // The dialect reads a stored integer as a boolean by its being non-zero.
                if (kind == SqlDialect::ColumnKind::Boolean)
                    row.emplaceBack(value != 0);
                else if (kind == SqlDialect::ColumnKind::Plain)
                    row.emplaceBack(value);
                else
                    row.emplaceBack(dialect.readValue(kind, QVariant(value)));
                continue;
            }
            case SQLITE_FLOAT: {
                const double value = sqlite3_column_double(stmt, i);
                if (kind == SqlDialect::ColumnKind::Plain)
                    row.emplaceBack(value);
                else
                    row.emplaceBack(dialect.readValue(kind, QVariant(value)));
                continue;
            }
            case SQLITE_BLOB: {
                QVariant value(QByteArray(static_cast<const char *>(sqlite3_column_blob(stmt, i)), sqlite3_column_bytes(stmt, i)));
                if (kind == SqlDialect::ColumnKind::Plain)
                    row.emplaceBack(std::move(value));
                else
                    row.emplaceBack(dialect.readValue(kind, value));
                continue;
            }
            // A NULL becomes a null variant of string type, as QSQLITE gives it.
            case SQLITE_NULL:
                if (kind == SqlDialect::ColumnKind::Plain)
                    row.emplaceBack(QMetaType::fromType<QString>());
                else
                    row.emplaceBack(dialect.readValue(kind, QVariant(QMetaType::fromType<QString>())));
                continue;
            default:
                break;
            }
            // Text: read from the stored UTF-8 where it is valid (SQLite would
            // otherwise convert it to UTF-16 in a buffer of its own first).
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt, i));
            const int size = sqlite3_column_bytes(stmt, i);
            // A DateTime column is parsed directly from the stored bytes; when the text does not
            // parse, it falls through and is kept as text.
            if (kind == SqlDialect::ColumnKind::DateTime) {
                // No string for a date that parses.
                QDateTime dt = SqlDialect::storedDateTime(bytes, size);
                if (dt.isValid()) {
                    row.emplaceBack(std::move(dt));
                    continue;
                }
            }
            std::optional<QString> decoded = decodedExactly(bytes, size);
            // When exact decoding is refused (a byte-order mark, or a replacement character in the
            // result), SQLite's own UTF-16 conversion is used instead.
            QString text = decoded ? std::move(*decoded) : textOf(stmt, i);
            if (kind == SqlDialect::ColumnKind::Plain)
                row.emplaceBack(std::move(text));
            else
                row.emplaceBack(dialect.readValue(kind, QVariant(std::move(text))));
        }
        result.rows.append(std::move(row));
    }
    return result;
}

} // namespace EmbeddedRows

#include "PostgresDriver.h"

#include "EngineError.h"
#include "PostgresText.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QLocale>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <vector>

#include <libpq-fe.h>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

Q_DECLARE_OPAQUE_POINTER(PGresult *)
Q_DECLARE_METATYPE(PGresult *)

namespace {

// Type oids of the server's built-in types (pg_type.h is not a public header).
enum : Oid {
    BoolOid = 16,
    ByteaOid = 17,
    Int8Oid = 20,
    Int2Oid = 21,
    Int4Oid = 23,
    RegprocOid = 24,
    XidOid = 28,
    CidOid = 29,
    Float4Oid = 700,
    Float8Oid = 701,
    AbstimeOid = 702,
    ReltimeOid = 703,
    DateOid = 1082,
    TimeOid = 1083,
    TimestampOid = 1114,
    TimestampTzOid = 1184,
    TimeTzOid = 1266,
    BitOid = 1560,
    VarbitOid = 1562,
    NumericOid = 1700,
    VoidOid = 2278,
};

constexpr int VarHeaderSize = 4;

// The value types QPSQL gives the server's types; the rest read as text.
QMetaType metaTypeOf(Oid type)
{
    switch (type) {
    case BoolOid:
        return QMetaType(QMetaType::Bool);
    case Int8Oid:
        return QMetaType(QMetaType::LongLong);
    case Int2Oid:
    case Int4Oid:
    case VoidOid:   // QPSQL's table has it among the integers
    case RegprocOid:
    case XidOid:
    case CidOid:
        return QMetaType(QMetaType::Int);
    case NumericOid:
    case Float4Oid:
    case Float8Oid:
        return QMetaType(QMetaType::Double);
    case AbstimeOid:
    case ReltimeOid:
    case DateOid:
        return QMetaType(QMetaType::QDate);
    case TimeOid:
    case TimeTzOid:
        return QMetaType(QMetaType::QTime);
    case TimestampOid:
    case TimestampTzOid:
        return QMetaType(QMetaType::QDateTime);
    case ByteaOid:
        return QMetaType(QMetaType::QByteArray);
    default:
        return QMetaType(QMetaType::QString);
    }
}

// The server's own message (what Connection::failureText and the callers match
// on) as the database text, with the SQLSTATE as the native code.
QSqlError makeError(const QString &what, QSqlError::ErrorType type, PGconn *connection, const PGresult *result = nullptr)
{
    QString message;
    QString code;
    if (result) {
        message = QString::fromUtf8(PQresultErrorMessage(result));
        code = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
    }
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(connection));
    // No SQLSTATE and the connection is gone: the server closed it, or the network did.
    if (code.isEmpty() && connection && PQstatus(connection) == CONNECTION_BAD)
        code = QLatin1String(EngineError::Libpq::Closed);
    else if (!code.isEmpty())
        message += QStringLiteral("(%1)").arg(code);
    return QSqlError(what, message, type, code);
}

// The statement with its placeholders numbered $1, $2, ... as PostgreSQL's
// own rules find them (PostgresText); `names` receives the name of each
// number in turn (empty for '?').
QString numberedPlaceholders(const QString &text, QStringList *names)
{
    QString out;
    out.reserve(text.size() + 8);
    qsizetype copied = 0;
    names->clear();
    for (const PostgresText::Placeholder &p : PostgresText::placeholders(text)) {
        out += QStringView(text).mid(copied, p.position - copied);
        names->append(p.name);
        out += QLatin1Char('$') + QString::number(names->size());
        copied = p.position + p.length;
    }
    out += QStringView(text).mid(copied);
    return out;
}

QString timeText(const QTime &t)
{
    return QLocale::c().toString(t, QStringLiteral("hh:mm:ss.zzz"));
}

QString utcText(const QDateTime &dt)
{
    return QLocale::c().toString(dt.toUTC(), QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")) + QLatin1Char('Z');
}

QString specialFloat(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    return QString();
}

// One value as a parameter of PQsendQueryParams. Byte arrays go as binary
// bytea; everything else as text in the form formatValue writes it, typed where
// the literal would be (numbers, truth values, date-times), untyped where a
// quoted literal would be, so that the server infers the type from the context
// just as it does for the literal. Null as formatValue sees it.
struct Parameter {
    Oid type = 0;
    int format = 0;
    bool null = false;
    QByteArray bytes;
};

Parameter parameterOf(const QVariant &value)
{
    Parameter p;
    QSqlField field(QString(), value.metaType());
    if (value.isValid() && !value.isNull())
        field.setValue(value);
    if (!value.isValid() || field.isNull()) {
        p.null = true;
        return p;
    }
    switch (value.metaType().id()) {
    case QMetaType::QByteArray:
        p.type = ByteaOid;
        p.format = 1;
        p.bytes = value.toByteArray();
        break;
    case QMetaType::Bool:
        p.type = BoolOid;
        p.bytes = value.toBool() ? "true" : "false";
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        p.type = Int4Oid;
        p.bytes = QByteArray::number(value.toInt());
        break;
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        p.type = Int8Oid;
        p.bytes = QByteArray::number(value.toLongLong());
        break;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        p.type = NumericOid;
        p.bytes = QByteArray::number(value.toULongLong());
        break;
    case QMetaType::Float:
    case QMetaType::Double: {
        const QString special = specialFloat(value.toDouble());
        // A plain number is a numeric literal; 'NaN' and 'Infinity' are quoted ones.
        p.type = special.isEmpty() ? Oid(NumericOid) : Oid(0);
        p.bytes = special.isEmpty() ? value.toString().toLatin1() : special.toLatin1();
        break;
    }
    case QMetaType::QDate: {
        const QDate d = value.toDate();
        if (!d.isValid()) {
            p.null = true;
            break;
        }
        p.bytes = d.toString(Qt::ISODate).toLatin1();
        break;
    }
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        if (!t.isValid()) {
            p.null = true;
            break;
        }
        p.bytes = timeText(t).toLatin1();
        break;
    }
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid()) {
            p.null = true;
            break;
        }
        // An instant, as the literal TIMESTAMP WITH TIME ZONE is: a column
        // without a zone takes it in the session's zone.
        p.type = TimestampTzOid;
        p.bytes = utcText(dt).toLatin1();
        break;
    }
    default:
        p.bytes = value.toString().toUtf8();
        break;
    }
    return p;
}

// The values as libpq's parallel arrays take them; the parameters own the bytes.
struct Parameters {
    explicit Parameters(const QVariantList &values, int count)
    {
        all.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            all.push_back(parameterOf(values.value(i)));
        for (const Parameter &p : all) {
            types.push_back(p.type);
            texts.push_back(p.null ? nullptr : p.bytes.constData());
            lengths.push_back(int(p.bytes.size()));
            formats.push_back(p.format);
        }
    }
    int count() const { return int(all.size()); }

    std::vector<Parameter> all;
    std::vector<Oid> types;
    std::vector<const char *> texts;
    std::vector<int> lengths;
    std::vector<int> formats;
};

} // namespace

class PostgresResult final : public QSqlResult {
public:
    explicit PostgresResult(const PostgresDriver *driver) : QSqlResult(driver) {}
    ~PostgresResult() override { clearResults(); }

    QVariant handle() const override { return QVariant::fromValue(m_result); }

protected:
    bool reset(const QString &query) override;
    bool prepare(const QString &query) override;
    bool exec() override;
    bool fetch(int i) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    QVariant data(int i) override;
    bool isNull(int i) override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;
    QVariant lastInsertId() const override;
    bool nextResult() override;
    void detachFromResultSet() override;
    using QSqlResult::bindValue;
    void bindValue(const QString &placeholder, const QVariant &value, QSql::ParamType type) override;

private:
    PGconn *connection() const
    {
        const auto *d = static_cast<const PostgresDriver *>(driver());
        return d ? d->connection() : nullptr;
    }
    void clearResults();
    bool readResults(bool sent);
    bool takeResult(PGresult *result);

    PGresult *m_result = nullptr;
    std::deque<PGresult *> m_next;
    int m_rows = 0;
    QString m_statement;
    QStringList m_names;   // of $1, $2, ...
};

void PostgresResult::clearResults()
{
    if (m_result)
        PQclear(m_result);
    m_result = nullptr;
    for (PGresult *r : m_next)
        PQclear(r);
    m_next.clear();
    m_rows = 0;
}

// Every result of what was sent, read at once: the connection is free again
// for the next statement. One statement failing fails the whole text (the
// server ran it as one transaction and skipped what followed).
bool PostgresResult::readResults(bool sent)
{
    PGconn *conn = connection();
    if (!sent) {
        setLastError(makeError(QStringLiteral("Unable to send query"), QSqlError::StatementError, conn));
        return false;
    }
    std::deque<PGresult *> results;
    PGresult *failed = nullptr;
    while (PGresult *r = PQgetResult(conn)) {
        const ExecStatusType status = PQresultStatus(r);
        if (!failed && status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            failed = r;
            continue;
        }
        results.push_back(r);
    }
    if (failed || results.empty()) {
        setLastError(makeError(QStringLiteral("Unable to create query"), QSqlError::StatementError, conn, failed));
        if (failed)
            PQclear(failed);
        for (PGresult *r : results)
            PQclear(r);
        setSelect(false);
        setActive(false);
        return false;
    }
    PGresult *first = results.front();
    results.pop_front();
    m_next = std::move(results);
    return takeResult(first);
}

bool PostgresResult::takeResult(PGresult *result)
{
    m_result = result;
    setAt(QSql::BeforeFirstRow);
    const bool rows = PQresultStatus(result) == PGRES_TUPLES_OK;
    m_rows = rows ? PQntuples(result) : 0;
    setSelect(rows);
    setActive(true);
    return true;
}

bool PostgresResult::reset(const QString &query)
{
    clearResults();
    setAt(QSql::BeforeFirstRow);
    setActive(false);
    if (!driver() || !driver()->isOpen() || driver()->isOpenError())
        return false;
    return readResults(PQsendQuery(connection(), query.toUtf8().constData()) == 1);
}

bool PostgresResult::prepare(const QString &query)
{
    // Nothing goes to the server yet: exec() sends the statement and its values together.
    clearResults();
    setAt(QSql::BeforeFirstRow);
    setActive(false);
    // The text as the caller wrote it, names and all (QSqlResult hands on a copy with them as "?").
    const QString original = lastQuery().isEmpty() ? query : lastQuery();
    m_statement = numberedPlaceholders(original, &m_names);
    return driver() != nullptr;
}

// A name goes to the places this driver found it. Qt's own scanner, which
// numbered the values, takes '[' and '`' for quotes and knows no comments:
// "ARRAY[:a]" would hide the name from it, "-- :x" shift the values after it.
void PostgresResult::bindValue(const QString &placeholder, const QVariant &value, QSql::ParamType type)
{
    const QString name = placeholder.startsWith(QLatin1Char(':')) ? placeholder.mid(1) : placeholder;
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names.at(i) == name)
            QSqlResult::bindValue(i, value, type);
    }
}

bool PostgresResult::exec()
{
    clearResults();
    setAt(QSql::BeforeFirstRow);
    setActive(false);
    if (!driver() || !driver()->isOpen() || driver()->isOpenError())
        return false;
    // Without values the text goes as a simple query: the same one round trip,
    // and several statements in it are allowed as with exec(text).
    if (m_names.isEmpty())
        return readResults(PQsendQuery(connection(), m_statement.toUtf8().constData()) == 1);
    const QVariantList values = boundValues();
    const Parameters parameters(values, int(m_names.size()));
    const int sent = PQsendQueryParams(connection(), m_statement.toUtf8().constData(), parameters.count(), parameters.types.data(),
                                       parameters.texts.data(), parameters.lengths.data(), parameters.formats.data(), 0);
    return readResults(sent == 1);
}

bool PostgresResult::fetch(int i)
{
    if (!isActive() || !isSelect() || i < 0 || i >= m_rows)
        return false;
    if (isForwardOnly() && at() != QSql::BeforeFirstRow && i < at())
        return false;
    setAt(i);
    return true;
}

bool PostgresResult::fetchFirst()
{
    if (isForwardOnly() && at() != QSql::BeforeFirstRow)
        return at() == 0;
    return fetch(0);
}

bool PostgresResult::fetchLast()
{
    return fetch(m_rows - 1);
}

QVariant PostgresResult::data(int i)
{
    if (!m_result || i < 0 || i >= PQnfields(m_result) || at() < 0 || at() >= m_rows)
        return QVariant();
    const int row = at();
    const Oid oid = PQftype(m_result, i);
    const QMetaType type = metaTypeOf(oid);
    if (PQgetisnull(m_result, row, i))
        return QVariant(type, nullptr);
    const char *value = PQgetvalue(m_result, row, i);
    switch (type.id()) {
    case QMetaType::Bool:
        return QVariant(value[0] == 't');
    case QMetaType::QString:
        return QString::fromUtf8(value);
    case QMetaType::LongLong:
        // As QPSQL gives it: a value that is not negative comes as unsigned.
        if (value[0] == '-')
            return QByteArray::fromRawData(value, qstrlen(value)).toLongLong();
        return QByteArray::fromRawData(value, qstrlen(value)).toULongLong();
    case QMetaType::Int:
        return std::atoi(value);
    case QMetaType::Double: {
        if (oid == NumericOid && numericalPrecisionPolicy() == QSql::HighPrecision)
            return QString::fromLatin1(value);
        bool ok = false;
        double number = QByteArray::fromRawData(value, qstrlen(value)).toDouble(&ok);
        if (!ok) {
            if (qstricmp(value, "NaN") == 0)
                number = qQNaN();
            else if (qstricmp(value, "Infinity") == 0)
                number = qInf();
            else if (qstricmp(value, "-Infinity") == 0)
                number = -qInf();
            else
                return QVariant();
        }
        if (oid == NumericOid) {
            if (numericalPrecisionPolicy() == QSql::LowPrecisionInt64)
                return QVariant(qlonglong(number));
            if (numericalPrecisionPolicy() == QSql::LowPrecisionInt32)
                return QVariant(int(number));
        }
        return number;
    }
    case QMetaType::QDate:
        return QDate::fromString(QString::fromLatin1(value), Qt::ISODate);
    case QMetaType::QTime:
        return QTime::fromString(QString::fromLatin1(value), Qt::ISODate);
    case QMetaType::QDateTime:
        return QDateTime::fromString(QString::fromLatin1(value), Qt::ISODate).toLocalTime();
    case QMetaType::QByteArray: {
        size_t length = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(value), &length);
        QByteArray array(reinterpret_cast<const char *>(bytes), qsizetype(length));
        PQfreemem(bytes);
        return array;
    }
    default:
        return QVariant();
    }
}

bool PostgresResult::isNull(int i)
{
    if (!m_result || at() < 0 || at() >= m_rows)
        return true;
    return PQgetisnull(m_result, at(), i);
}

int PostgresResult::size()
{
    // As QPSQL: a forward-only query reports no size.
    return isActive() && isSelect() && !isForwardOnly() ? m_rows : -1;
}

int PostgresResult::numRowsAffected()
{
    if (!m_result)
        return 0;
    const char *tuples = PQcmdTuples(m_result);
    return QByteArray::fromRawData(tuples, qstrlen(tuples)).toInt();
}

QSqlRecord PostgresResult::record() const
{
    QSqlRecord info;
    if (!isActive() || !isSelect() || !m_result)
        return info;
    const int count = PQnfields(m_result);
    for (int i = 0; i < count; ++i) {
        const Oid oid = PQftype(m_result, i);
        // The field's table is left unnamed: naming it costs a catalogue query.
        QSqlField f(QString::fromUtf8(PQfname(m_result, i)), metaTypeOf(oid));
        f.setValue(QVariant(f.metaType()));
        int length = PQfsize(m_result, i);
        int precision = PQfmod(m_result, i);
        switch (oid) {
        case TimestampOid:
        case TimestampTzOid:
            precision = 3;
            break;
        case NumericOid:
            if (precision != -1) {
                length = precision >> 16;
                precision = (precision - VarHeaderSize) & 0xffff;
            }
            break;
        case BitOid:
        case VarbitOid:
            length = precision;
            precision = -1;
            break;
        default:
            if (length == -1 && precision >= VarHeaderSize) {
                length = precision - VarHeaderSize;
                precision = -1;
            }
        }
        f.setLength(length);
        f.setPrecision(precision);
        info.append(f);
    }
    return info;
}

QVariant PostgresResult::lastInsertId() const
{
    if (isActive() && m_result) {
        const Oid id = PQoidValue(m_result);
        if (id != InvalidOid)
            return QVariant(id);
    }
    return QVariant();
}

bool PostgresResult::nextResult()
{
    if (m_result)
        PQclear(m_result);
    m_result = nullptr;
    m_rows = 0;
    setAt(QSql::BeforeFirstRow);
    if (m_next.empty()) {
        setSelect(false);
        setActive(false);
        return false;
    }
    PGresult *next = m_next.front();
    m_next.pop_front();
    return takeResult(next);
}

void PostgresResult::detachFromResultSet()
{
    clearResults();
}

// ---------------------------------------------------------------------------

PostgresDriver::PostgresDriver(QObject *parent) : QSqlDriver(parent) {}

PostgresDriver::~PostgresDriver()
{
    if (m_connection)
        PQfinish(m_connection);
}

bool PostgresDriver::hasFeature(DriverFeature feature) const
{
    switch (feature) {
    case Transactions:
    case QuerySize:
    case LastInsertId:
    case LowPrecisionNumbers:
    case MultipleResultSets:
    case BLOB:
    case Unicode:
    case PreparedQueries:
    case PositionalPlaceholders:
        return true;
    default:
        return false;
    }
}

namespace {

// "key=value;key='quoted value'" as Connection::postgresConnectOptions writes
// them (libpq's quoting: backslash escapes within single quotes).
QList<QPair<QByteArray, QByteArray>> parseOptions(const QString &options)
{
    QList<QPair<QByteArray, QByteArray>> parsed;
    const qsizetype n = options.size();
    qsizetype i = 0;
    while (i < n) {
        QString key;
        while (i < n && options.at(i) != QLatin1Char('=') && options.at(i) != QLatin1Char(';'))
            key += options.at(i++);
        QString value;
        if (i < n && options.at(i) == QLatin1Char('=')) {
            ++i;
            while (i < n && options.at(i).isSpace())
                ++i;
            if (i < n && options.at(i) == QLatin1Char('\'')) {
                ++i;
                while (i < n && options.at(i) != QLatin1Char('\'')) {
                    if (options.at(i) == QLatin1Char('\\') && i + 1 < n)
                        ++i;
                    value += options.at(i++);
                }
                ++i;   // the closing quote
                while (i < n && options.at(i) != QLatin1Char(';'))
                    ++i;
            } else {
                while (i < n && options.at(i) != QLatin1Char(';'))
                    value += options.at(i++);
                value = value.trimmed();
            }
        }
        ++i;   // the ';'
        key = key.trimmed();
        if (!key.isEmpty())
            parsed.append(qMakePair(key.toUtf8(), value.toUtf8()));
    }
    return parsed;
}

// Waits until libpq's socket is ready as PQconnectPoll asked; false when the deadline passed first.
bool waitForSocket(PGconn *connection, PostgresPollingStatusType wanted, const QDeadlineTimer &deadline)
{
    const int socket = PQsocket(connection);
    if (socket < 0)
        return true;   // PQconnectPoll reports the failure itself
    const short events = wanted == PGRES_POLLING_READING ? POLLIN : POLLOUT;
    for (;;) {
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
#ifdef _WIN32
        WSAPOLLFD fd{SOCKET(socket), events, 0};
        const int ready = WSAPoll(&fd, 1, left < 0 ? -1 : int(qMin<qint64>(left, 1000)));
#else
        pollfd fd{socket, events, 0};
        const int ready = ::poll(&fd, 1, left < 0 ? -1 : int(qMin<qint64>(left, 1000)));
#endif
        if (ready != 0)
            return true;   // ready, or an error PQconnectPoll will report
    }
}

// A connection made step by step, so that a failure can be told by what
// libpq's connection state says, never by the words of its message: whether
// the socket ever connected, whether TLS was being set up, whether the server
// asked for a password none was given for, whether the deadline passed; and
// the server's own SQLSTATE, which libpq keeps only in the text of a failed
// connection's message (the verbose form carries it).
struct Connected {
    PGconn *connection = nullptr;
    QString code;      // SQLSTATE or EngineError::Libpq::...; empty when connected or unknown
    QString message;   // libpq's message, in the usual form
    QByteArray waitedHost;   // on a timeout: the server of a list that was being tried
    QByteArray waitedPort;
};

Connected connectStepwise(const char *const *keys, const char *const *values, int timeoutSeconds)
{
    Connected c;
    c.connection = PQconnectStartParams(keys, values, 0);
    if (!c.connection || PQstatus(c.connection) == CONNECTION_BAD) {
        c.message = c.connection ? QString::fromUtf8(PQerrorMessage(c.connection)) : QStringLiteral("out of memory");
        return c;
    }
    PQsetErrorVerbosity(c.connection, PQERRORS_VERBOSE);
    // libpq's connect_timeout is for PQconnectdb; here the wait is the program's.
    const QDeadlineTimer deadline = timeoutSeconds > 0 ? QDeadlineTimer(timeoutSeconds * 1000LL) : QDeadlineTimer(QDeadlineTimer::Forever);
    bool reached = false;   // the socket connected to something at some address
    ConnStatusType last = PQstatus(c.connection);
    PostgresPollingStatusType state = PGRES_POLLING_WRITING;
    bool timedOut = false;
    while (state != PGRES_POLLING_OK && state != PGRES_POLLING_FAILED) {
        if (!waitForSocket(c.connection, state, deadline)) {
            timedOut = true;
            break;
        }
        last = PQstatus(c.connection);
        if (last != CONNECTION_STARTED && last != CONNECTION_NEEDED && last != CONNECTION_BAD)
            reached = true;
        state = PQconnectPoll(c.connection);
        const ConnStatusType now = PQstatus(c.connection);
        if (now != CONNECTION_STARTED && now != CONNECTION_NEEDED && now != CONNECTION_BAD)
            reached = true;
    }
    if (state == PGRES_POLLING_OK) {
        PQsetErrorVerbosity(c.connection, PQERRORS_DEFAULT);
        return c;
    }
    c.message = QString::fromUtf8(PQerrorMessage(c.connection));
    // "SEVERITY:  SQLSTATE: text" in the verbose form; the last attempt's decides.
    static const QRegularExpression state5(QStringLiteral(":  ([0-9A-Z]{5}): "));
    QRegularExpressionMatchIterator it = state5.globalMatch(c.message);
    while (it.hasNext())
        c.code = it.next().captured(1);
    // Back to the usual form for the administrator: no code, no source location.
    static const QRegularExpression location(QStringLiteral("\\n[^\\n:]+:  [\\w$]+, [\\w.-]+\\.c:\\d+"));
    c.message.replace(location, QString());
    c.message.replace(state5, QStringLiteral(":  "));
    if (timedOut) {
        c.waitedHost = PQhost(c.connection);
        c.waitedPort = PQport(c.connection);
        c.code = QLatin1String(EngineError::Libpq::Timeout);
        c.message = QStringLiteral("timeout expired after %1 s").arg(timeoutSeconds);
    } else if (!c.code.isEmpty()) {
        // the server said why
    } else if (PQconnectionNeedsPassword(c.connection)) {
        c.code = QLatin1String(EngineError::Libpq::NoPassword);
    } else if (!reached) {
        c.code = QLatin1String(EngineError::Libpq::Unreachable);
    } else if (last == CONNECTION_SSL_STARTUP || last == CONNECTION_GSS_STARTUP) {
        c.code = QLatin1String(EngineError::Libpq::Tls);
    } else {
        c.code = QLatin1String(EngineError::Libpq::Protocol);
    }
    return c;
}

Connected connectWithKeys(const QList<QPair<QByteArray, QByteArray>> &settings, int timeoutSeconds)
{
    std::vector<const char *> keys;
    std::vector<const char *> values;
    for (const auto &[key, value] : settings) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    return connectStepwise(keys.data(), values.data(), timeoutSeconds);
}

// Leaves in the host and port lists only the servers after the one waited for;
// false when it was the last (or no list).
bool skipPastWaited(QList<QPair<QByteArray, QByteArray>> &settings, const Connected &waited)
{
    QByteArray *hostList = nullptr;
    QByteArray *portList = nullptr;
    for (auto &[key, value] : settings) {
        if (key == "host")
            hostList = &value;
        else if (key == "port")
            portList = &value;
    }
    if (!hostList || waited.waitedHost.isEmpty())
        return false;
    const QList<QByteArray> hosts = hostList->split(',');
    const QList<QByteArray> ports = portList ? portList->split(',') : QList<QByteArray>();
    const bool portEach = ports.size() == hosts.size();
    for (qsizetype i = 0; i + 1 < hosts.size(); ++i) {
        if (hosts[i] != waited.waitedHost || (portEach && ports[i] != waited.waitedPort))
            continue;
        *hostList = hosts.mid(i + 1).join(',');
        if (portEach)
            *portList = ports.mid(i + 1).join(',');
        return true;
    }
    return false;
}

} // namespace

bool PostgresDriver::open(const QString &db, const QString &user, const QString &password, const QString &host, int port,
                          const QString &options)
{
    close();
    QList<QPair<QByteArray, QByteArray>> settings;
    auto add = [&settings](const QByteArray &key, const QByteArray &value) { settings.append(qMakePair(key, value)); };
    if (!host.isEmpty())
        add("host", host.toUtf8());
    if (port != -1)
        add("port", QByteArray::number(port));
    if (!db.isEmpty())
        add("dbname", db.toUtf8());
    if (!user.isEmpty())
        add("user", user.toUtf8());
    if (!password.isEmpty())
        add("password", password.toUtf8());
    // What QPSQL sets by statements after connecting goes in the start-up
    // packet instead: text in UTF-8, dates in ISO form, byte arrays in hex
    // (QPSQL asks for the escape form; both decode alike, hex is the smaller).
    QByteArray serverOptions = "-c DateStyle=ISO -c bytea_output=hex";
    for (const auto &[key, value] : parseOptions(options)) {
        if (key == "options")
            serverOptions += ' ' + value;
        else if (key != "client_encoding")
            add(key, value);
    }
    add("client_encoding", "UTF8");
    add("options", serverOptions);

    int timeout = 0;
    for (const auto &[key, value] : settings) {
        if (key == "connect_timeout")
            timeout = value.toInt();
    }
    Connected connected = connectWithKeys(settings, timeout);
    // libpq goes on to the next server of a list by itself only when one
    // refuses; one that does not answer at all (switched off, cut off) would
    // take the whole wait. Each server gets the wait, as libpq's own
    // connect_timeout gives it, and the rest of the list is tried after it.
    while (connected.code == QLatin1String(EngineError::Libpq::Timeout) && skipPastWaited(settings, connected)) {
        if (connected.connection)
            PQfinish(connected.connection);
        connected = connectWithKeys(settings, timeout);
    }
    m_connection = connected.connection;
    if (!m_connection || PQstatus(m_connection) != CONNECTION_OK) {
        setLastError(QSqlError(tr("Unable to connect"), connected.message.trimmed(), QSqlError::ConnectionError, connected.code));
        setOpenError(true);
        if (m_connection)
            PQfinish(m_connection);
        m_connection = nullptr;
        return false;
    }
    const char *standard = PQparameterStatus(m_connection, "standard_conforming_strings");
    m_standardStrings = standard && qstrcmp(standard, "on") == 0;
    setOpen(true);
    setOpenError(false);
    return true;
}

void PostgresDriver::close()
{
    if (m_connection)
        PQfinish(m_connection);
    m_connection = nullptr;
    setOpen(false);
    setOpenError(false);
}

bool PostgresDriver::isOpen() const
{
    return m_connection && PQstatus(m_connection) == CONNECTION_OK;
}

QString PostgresDriver::connectedServer() const
{
    if (!m_connection)
        return {};
    return QStringLiteral("%1:%2").arg(QString::fromUtf8(PQhost(m_connection)), QString::fromUtf8(PQport(m_connection)));
}

bool PostgresDriver::inHotStandby() const
{
    if (!m_connection)
        return false;
    // Servers from 14 on report it with the sign-in; older ones are asked.
    if (const char *reported = PQparameterStatus(m_connection, "in_hot_standby"))
        return qstrcmp(reported, "on") == 0;
    PGresult *result = PQexec(m_connection, "SELECT pg_catalog.pg_is_in_recovery()");
    const bool standby = PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) == 1
        && qstrcmp(PQgetvalue(result, 0, 0), "t") == 0;
    PQclear(result);
    return standby;
}

int PostgresDriver::serverVersion() const
{
    return m_connection ? PQserverVersion(m_connection) : 0;
}

QSqlResult *PostgresDriver::createResult() const
{
    return new PostgresResult(this);
}

bool PostgresDriver::transactionCommand(const char *command, const QString &failure)
{
    if (!isOpen())
        return false;
    PGresult *result = PQexec(m_connection, command);
    // A COMMIT in a failed transaction is answered ROLLBACK.
    const bool done = result && PQresultStatus(result) == PGRES_COMMAND_OK
        && !(qstrcmp(command, "COMMIT") == 0 && qstrcmp(PQcmdStatus(result), "ROLLBACK") == 0);
    if (!done && result && PQresultStatus(result) == PGRES_COMMAND_OK)
        setLastError(QSqlError(failure, QStringLiteral("the transaction was rolled back: a statement in it had failed"),
                               QSqlError::TransactionError, QStringLiteral("25P02")));
    else if (!done)
        setLastError(makeError(failure, QSqlError::TransactionError, m_connection, result));
    PQclear(result);
    return done;
}

bool PostgresDriver::beginTransaction()
{
    return transactionCommand("BEGIN", tr("Could not begin transaction"));
}

bool PostgresDriver::commitTransaction()
{
    return transactionCommand("COMMIT", tr("Could not commit transaction"));
}

bool PostgresDriver::rollbackTransaction()
{
    return transactionCommand("ROLLBACK", tr("Could not rollback transaction"));
}

bool PostgresDriver::readBytes(const QString &statement, const QVariantList &values, QVariant *bytes, QSqlError *error) const
{
    *bytes = QVariant(QMetaType::fromType<QByteArray>());
    if (!m_connection) {
        *error = QSqlError(QStringLiteral("Driver not open"), QString(), QSqlError::ConnectionError);
        return false;
    }
    const Parameters parameters(values, int(values.size()));
    // Result format 1: every column binary, which for a byte array is the bytes themselves.
    PGresult *result = PQexecParams(m_connection, statement.toUtf8().constData(), parameters.count(), parameters.types.data(),
                                    parameters.texts.data(), parameters.lengths.data(), parameters.formats.data(), 1);
    const auto clear = qScopeGuard([result] { PQclear(result); });
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        *error = makeError(QStringLiteral("Unable to read bytes"), QSqlError::StatementError, m_connection, result);
        return false;
    }
    if (PQnfields(result) < 1 || PQftype(result, 0) != ByteaOid) {
        *error = QSqlError(QStringLiteral("Unable to read bytes"), QStringLiteral("the first column is no byte array"),
                           QSqlError::StatementError);
        return false;
    }
    if (PQntuples(result) > 0 && !PQgetisnull(result, 0, 0))
        *bytes = QByteArray(PQgetvalue(result, 0, 0), PQgetlength(result, 0, 0));
    return true;
}

bool PostgresDriver::check(const QString &statement, QSqlError *error) const
{
    if (!m_connection) {
        *error = QSqlError(QStringLiteral("Driver not open"), QString(), QSqlError::ConnectionError);
        return false;
    }
    QStringList names;
    const QString numbered = numberedPlaceholders(statement, &names);
    PGresult *result = PQprepare(m_connection, "", numbered.toUtf8().constData(), 0, nullptr);
    const auto clear = qScopeGuard([result] { PQclear(result); });
    if (PQresultStatus(result) != PGRES_COMMAND_OK) {
        *error = makeError(QStringLiteral("Unable to prepare statement"), QSqlError::StatementError, m_connection, result);
        return false;
    }
    return true;
}

QStringList PostgresDriver::tables(QSql::TableType type) const
{
    QStringList names;
    if (!isOpen())
        return names;
    QString kinds;
    if (type & QSql::Tables)
        kinds += QLatin1String("'r',");
    if (type & QSql::Views)
        kinds += QLatin1String("'v',");
    if (!kinds.isEmpty()) {
        kinds.chop(1);
        QSqlQuery q(createResult());
        q.setForwardOnly(true);
        q.exec(QStringLiteral("SELECT c.relname, n.nspname FROM pg_catalog.pg_class c "
                              "LEFT JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                              "WHERE c.relkind IN (%1) AND c.relname !~ '^Inv' AND c.relname !~ '^pg_' "
                              "AND n.nspname != 'information_schema'")
                   .arg(kinds));
        while (q.next()) {
            const QString schema = q.value(1).toString();
            names << (schema.isEmpty() || schema == QLatin1String("public") ? q.value(0).toString()
                                                                           : schema + QLatin1Char('.') + q.value(0).toString());
        }
    }
    if (type & QSql::SystemTables) {
        QSqlQuery q(createResult());
        q.setForwardOnly(true);
        q.exec(QStringLiteral("SELECT relname FROM pg_catalog.pg_class WHERE relkind = 'r' AND relname LIKE 'pg_%'"));
        while (q.next())
            names << q.value(0).toString();
    }
    return names;
}

QSqlRecord PostgresDriver::record(const QString &tableName) const
{
    QSqlRecord info;
    if (!isOpen())
        return info;
    // Unquoted names are folded to lower case, as the server folds them.
    auto name = [this](const QString &part) {
        return isIdentifierEscaped(part, TableName) ? stripDelimiters(part, TableName) : part.toLower();
    };
    const qsizetype dot = tableName.indexOf(QLatin1Char('.'));
    const QString schema = dot < 0 ? QString() : name(tableName.left(dot));
    const QString table = name(dot < 0 ? tableName : tableName.mid(dot + 1));
    // One catalogue query; without a schema, the table the search path finds.
    QSqlQuery q(createResult());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT a.attname, a.atttypid::int, a.attnotnull, a.attlen, a.atttypmod, "
                             "pg_catalog.pg_get_expr(d.adbin, d.adrelid) "
                             "FROM pg_catalog.pg_class c JOIN pg_catalog.pg_attribute a ON a.attrelid = c.oid "
                             "LEFT JOIN pg_catalog.pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
                             "WHERE c.relname = ? AND a.attnum > 0 AND NOT a.attisdropped AND %1 "
                             "ORDER BY a.attnum")
                  .arg(schema.isEmpty() ? QStringLiteral("pg_catalog.pg_table_is_visible(c.oid)")
                                        : QStringLiteral("c.relnamespace = (SELECT oid FROM pg_catalog.pg_namespace WHERE nspname = ?)")));
    q.addBindValue(table);
    if (!schema.isEmpty())
        q.addBindValue(schema);
    if (!q.exec())
        return info;
    while (q.next()) {
        int length = q.value(3).toInt();
        int precision = q.value(4).toInt();
        if (length == -1 && precision > -1) {
            length = precision - VarHeaderSize;
            precision = -1;
        }
        QString defaultValue = q.value(5).toString();
        if (defaultValue.startsWith(QLatin1Char('\''))) {
            const qsizetype end = defaultValue.lastIndexOf(QLatin1Char('\''));
            if (end > 0)
                defaultValue = defaultValue.mid(1, end - 1);
        }
        QSqlField f(q.value(0).toString(), metaTypeOf(Oid(q.value(1).toInt())), tableName);
        f.setRequired(q.value(2).toBool());
        f.setLength(length);
        f.setPrecision(precision);
        f.setDefaultValue(defaultValue);
        info.append(f);
    }
    return info;
}

QString PostgresDriver::formatValue(const QSqlField &field, bool trimStrings) const
{
    if (field.isNull())
        return QStringLiteral("NULL");
    const QVariant value = field.value();
    switch (field.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return QStringLiteral("NULL");
        return QStringLiteral("TIMESTAMP WITH TIME ZONE '") + utcText(dt) + QLatin1Char('\'');
    }
    case QMetaType::QTime: {
        const QTime t = value.toTime();
        return t.isValid() ? QLatin1Char('\'') + timeText(t) + QLatin1Char('\'') : QStringLiteral("NULL");
    }
    case QMetaType::QString: {
        QString text = QSqlDriver::formatValue(field, trimStrings);
        if (!m_standardStrings)
            text.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        return text;
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        size_t length = 0;
        unsigned char *escaped = PQescapeByteaConn(m_connection, reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                   size_t(bytes.size()), &length);
        if (!escaped)
            return QStringLiteral("NULL");
        const QString text = QLatin1Char('\'') + QLatin1String(reinterpret_cast<const char *>(escaped)) + QLatin1Char('\'');
        PQfreemem(escaped);
        return text;
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const QString special = specialFloat(value.toDouble());
        return special.isEmpty() ? QSqlDriver::formatValue(field, trimStrings) : QLatin1Char('\'') + special + QLatin1Char('\'');
    }
    case QMetaType::QUuid:
        return QLatin1Char('\'') + value.toString() + QLatin1Char('\'');
    default:
        return QSqlDriver::formatValue(field, trimStrings);
    }
}

QString PostgresDriver::escapeIdentifier(const QString &identifier, IdentifierType) const
{
    QString escaped = identifier;
    if (!identifier.isEmpty() && !identifier.startsWith(QLatin1Char('"')) && !identifier.endsWith(QLatin1Char('"'))) {
        escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
        escaped.replace(QLatin1Char('.'), QLatin1String("\".\""));
        escaped = QLatin1Char('"') + escaped + QLatin1Char('"');
    }
    return escaped;
}

QVariant PostgresDriver::handle() const
{
    return QVariant::fromValue(m_connection);
}

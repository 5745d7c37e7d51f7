/*
 * Turns database errors from three engines into a common Kind and a Russian message for the user.
 * classify reads the native error code from a QSqlError, and classifyCode routes it by engine.
 * PostgreSQL codes go through libpq's own codes and then SQLSTATE, SQLite codes through the
 * extended result code, and SQL Server codes through native numbers with ODBC SQLSTATEs as a
 * fallback. reason turns a Kind into a phrase, naming the server, login or database from a Place
 * where given, and describe joins it with the engine's own text. Other marks anything unrecognised
 * and yields no phrase.
 */
#include "EngineError.h"

#include <QSqlError>
#include <QStringList>

namespace EngineError {

namespace {

// True only for exactly five characters, each an ASCII digit or an uppercase letter, such as
// "08S01" or "HYT00"; lowercase letters are refused.
bool isSqlState(const QString &code)
{
    if (code.size() != 5)
        return false;
    for (const QChar c : code) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    }
    return true;
}

// ODBC's own SQLSTATEs (the driver manager's and SQL Server's drivers'), where
// they differ from PostgreSQL's reading of the same class.
Kind kindOfOdbcState(const QString &state)
{
    // These are checked before the shared table because ODBC reports a wrong password as 28000,
    // which kindOfSqlState would read by class 28 as a refused login. 42000 is kept as Other
    // rather than passed on.
    if (state == QLatin1String("28000"))
        return Kind::WrongPassword;   // "Login failed"
    if (state == QLatin1String("08004"))
        return Kind::LoginRefused;
    if (state == QLatin1String("HYT00") || state == QLatin1String("HYT01"))
        return Kind::Timeout;
    if (state == QLatin1String("08S01"))
        return Kind::Lost;            // communication link failure
    if (state == QLatin1String("23000"))
        return Kind::Constraint;
    if (state == QLatin1String("42000"))
        return Kind::Other;           // syntax error or access violation: the number says which
    // Any other state takes the PostgreSQL reading; for example, "23505" becomes Duplicate.
    return kindOfSqlState(state);
}

// Names the server when the Place has one and otherwise uses a generic phrase; the reasons embed
// it as their subject.
QString where(const Place &place)
{
    return place.server.isEmpty() ? QStringLiteral("сервер базы данных") : QStringLiteral("сервер «%1»").arg(place.server);
}

// Upper-cases only the first character; empty text is returned unchanged.
QString capitalised(QString text)
{
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

} // namespace

// Input is trimmed and upper-cased, so " 08006" and "08006" match alike, and anything not five
// characters long is Other. Exact codes are tested before their class, so order matters: 08001 is
// Unreachable, while 08006 falls to class 08 and becomes Lost.
Kind kindOfSqlState(const QString &sqlState)
{
    const QString s = sqlState.trimmed().toUpper();
    if (s.size() != 5)
        return Kind::Other;
    const QStringView cls = QStringView(s).left(2);
    // Class 08: connection exceptions.
    if (s == QLatin1String("08001"))
        return Kind::Unreachable;
    if (s == QLatin1String("08004"))
        return Kind::LoginRefused;
    if (s == QLatin1String("08P01"))
        return Kind::NotOurServer;
    if (cls == QLatin1String("08"))
        return Kind::Lost;
    // Class 57: operator intervention.
    if (s == QLatin1String("57P01") || s == QLatin1String("57P02") || s == QLatin1String("57P03"))
        return Kind::Restarting;
    if (s == QLatin1String("57P04"))
        return Kind::NoDatabase;      // the database was dropped under the session
    if (s == QLatin1String("57P05"))
        return Kind::Lost;            // idle session timeout
    if (s == QLatin1String("57014"))
        return Kind::Timeout;         // statement timeout, or cancelled
    // Class 28: invalid authorization.
    if (s == QLatin1String("28P01"))
        return Kind::WrongPassword;
    if (cls == QLatin1String("28"))
        return Kind::LoginRefused;
    if (s == QLatin1String("3D000"))
        return Kind::NoDatabase;
    // Class 53: insufficient resources.
    if (s == QLatin1String("53300"))
        return Kind::TooManyClients;
    if (s == QLatin1String("53100"))
        return Kind::DiskFull;
    if (s == QLatin1String("42501"))
        return Kind::Denied;
    // Locks: lock_timeout, deadlocks, serialization failures, an object in use.
    if (s == QLatin1String("55P03") || s == QLatin1String("40P01") || s == QLatin1String("40001") || s == QLatin1String("55006"))
        return Kind::Busy;
    // Class 23: integrity constraints.
    if (s == QLatin1String("23505"))
        return Kind::Duplicate;
    if (s == QLatin1String("23503"))
        return Kind::Gone;
    // The rest of class 23, such as a check or not-null violation, becomes Constraint once 23505
    // and 23503 have been taken above.
    if (cls == QLatin1String("23"))
        return Kind::Constraint;
    if (s == QLatin1String("25P02"))
        return Kind::Aborted;
    if (s == QLatin1String("25006"))
        return Kind::ReadOnly;        // a read-only transaction or a standby server
    if (s == QLatin1String("XX001") || s == QLatin1String("XX002"))
        return Kind::Damaged;
    if (cls == QLatin1String("58"))
        return Kind::IoError;         // system errors: file or I/O
    return Kind::Other;
}

// Whole extended codes are matched first because their low byte is the primary code: 2067 & 0xff
// is 19, which the second switch would read as Constraint instead of Duplicate. Every other
// extended code falls to its primary code, so any SQLITE_READONLY variant becomes ReadOnly. These
// codes arrive only on connections where registerTextCollation turned extended codes on.
Kind kindOfSqlite(int code)
{
    switch (code) {
    case 1555:   // SQLITE_CONSTRAINT_PRIMARYKEY
    case 2067:   // SQLITE_CONSTRAINT_UNIQUE
        return Kind::Duplicate;
    case 787:    // SQLITE_CONSTRAINT_FOREIGNKEY
        return Kind::Gone;
    default:
        break;
    }
    switch (code & 0xff) {
    case 3:      // SQLITE_PERM
    case 8:      // SQLITE_READONLY and its kinds
        return Kind::ReadOnly;
    case 5:      // SQLITE_BUSY
    case 6:      // SQLITE_LOCKED
        return Kind::Busy;
    case 10:     // SQLITE_IOERR
    case 14:     // SQLITE_CANTOPEN
        return Kind::IoError;
    case 11:     // SQLITE_CORRUPT
    case 26:     // SQLITE_NOTADB
        return Kind::Damaged;
    case 13:     // SQLITE_FULL
        return Kind::DiskFull;
    case 19:     // SQLITE_CONSTRAINT: check, not null, a trigger's RAISE
        return Kind::Constraint;
    case 23:     // SQLITE_AUTH
        return Kind::Denied;
    default:
        return Kind::Other;
    }
}

// Any number not listed gives Other, which lets classifyCode move on to reading the same text as a
// SQLSTATE or to the next part.
Kind kindOfSqlServer(int n)
{
    switch (n) {
    case 18456:                         // Login failed for user
        return Kind::WrongPassword;
    case 18452: case 18470: case 18486: case 18488:   // untrusted, disabled, locked out, must change
        return Kind::LoginRefused;
    case 4060: case 4064: case 911:     // cannot open the database
        return Kind::NoDatabase;
    case 229: case 230: case 262: case 297: case 300: case 916:   // permission denied
        return Kind::Denied;
    case 2627: case 2601:               // unique key, unique index
        return Kind::Duplicate;
    case 547:                           // a FOREIGN KEY (or CHECK) constraint
        return Kind::Gone;
    case 515: case 8152: case 2628:     // NULL refused, text too long
        return Kind::Constraint;
    case 1205: case 1222:               // deadlock victim, lock request time-out
        return Kind::Busy;
    case 1101: case 1105: case 9002:    // filegroup or log full
        return Kind::DiskFull;
    case 3906: case 3908:               // the database is read-only
        return Kind::ReadOnly;
    case 605: case 823: case 824: case 825: case 8928: case 8939:   // damaged pages
        return Kind::Damaged;
    case 6005: case 6006:               // SHUTDOWN is in progress
        return Kind::Restarting;
    case 17: case 2: case 53: case 10061: case 11001: case 20002: case 20009:   // no server there
        return Kind::Unreachable;
    case 258: case 10060: case 20003:   // timed out
        return Kind::Timeout;
    case 109: case 232: case 233: case 596: case 10053: case 10054: case 20004: case 20006: case 20017:
        return Kind::Lost;              // the connection broke
    default:
        return Kind::Other;
    }
}

// A blank code gives Other for every engine.
Kind classifyCode(const QString &nativeCode, Engine engine)
{
    const QString code = nativeCode.trimmed();
    if (code.isEmpty())
        return Kind::Other;
    switch (engine) {
    case Engine::PostgreSql:
        // The Libpq codes are compared as exact strings first; any other code is read as a
        // SQLSTATE.
        if (code == QLatin1String(Libpq::Unreachable))
            return Kind::Unreachable;
        if (code == QLatin1String(Libpq::Timeout))
            return Kind::Timeout;
        if (code == QLatin1String(Libpq::NoPassword))
            return Kind::NoPassword;
        if (code == QLatin1String(Libpq::Tls))
            return Kind::Tls;
        if (code == QLatin1String(Libpq::Protocol))
            return Kind::NotOurServer;
        if (code == QLatin1String(Libpq::Closed))
            return Kind::Lost;
        return kindOfSqlState(code);
    case Engine::Sqlite: {
        // A code that is not an integer gives Other.
        bool ok = false;
        const int n = code.toInt(&ok);
        return ok ? kindOfSqlite(n) : Kind::Other;
    }
    case Engine::SqlServer: {
        // QODBC gives SQL Server's native error numbers (Qt 6.4: the last
        // record's; newer Qt: all, joined by ';'); an ODBC SQLSTATE is read
        // as such. The first one known decides.
        for (const QString &part : code.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int n = part.trimmed().toInt(&ok);
            // Five digits may be either: a number SQL Server knows first, then the state.
            Kind kind = ok ? kindOfSqlServer(n) : Kind::Other;
            if (kind == Kind::Other && isSqlState(part.trimmed()))
                kind = kindOfOdbcState(part.trimmed());
            if (kind != Kind::Other)
                return kind;
        }
        return Kind::Other;
    }
    }
    // Reached only for an Engine value outside the cases above.
    return Kind::Other;
}

Kind classify(const QSqlError &error, Engine engine)
{
    // Only the native code is used, never the message text.
    return classifyCode(error.nativeErrorCode(), engine);
}

// True for exactly these five kinds, which concern reaching or keeping the server connection;
// kinds raised inside a working session, such as Busy or Duplicate, give false.
bool losesSession(Kind kind)
{
    switch (kind) {
    case Kind::Lost:
    case Kind::Restarting:
    case Kind::Unreachable:
    case Kind::NotOurServer:
    case Kind::Tls:
        return true;
    default:
        return false;
    }
}

// Other gives empty text, which describe reads as no known reason. Several phrases change with
// which Place fields are filled. For example, Timeout names the seconds only when timeoutSeconds
// is positive, so 30 gives "… не ответил за 30 с", and WrongPassword names the login only when
// there is one.
QString reason(Kind kind, const Place &place)
{
    const QString server = where(place);
    switch (kind) {
    case Kind::Other:
        return {};
    case Kind::Lost:
        return QStringLiteral("соединение с сервером базы данных прервано: сервер перезапущен, остановлен или сеть недоступна");
    case Kind::Restarting:
        return QStringLiteral("%1 перезапускается или остановлен администратором").arg(server);
    case Kind::Unreachable:
        return QStringLiteral("%1 не принимает подключения: он остановлен или адрес неверен").arg(server);
    case Kind::Timeout:
        return place.timeoutSeconds > 0 ? QStringLiteral("%1 не ответил за %2 с").arg(server).arg(place.timeoutSeconds)
                                        : QStringLiteral("%1 не ответил вовремя").arg(server);
    case Kind::NotOurServer:
        return place.server.isEmpty() ? QStringLiteral("по адресу сервера отвечает не сервер базы данных программы")
                                      : QStringLiteral("по адресу «%1» отвечает не сервер базы данных программы").arg(place.server);
    case Kind::Tls:
        return place.server.isEmpty()
            ? QStringLiteral("защищённое соединение (TLS) с сервером не установлено: проверьте сертификаты и SslMode")
            : QStringLiteral("защищённое соединение (TLS) с сервером «%1» не установлено: проверьте сертификаты и SslMode").arg(place.server);
    case Kind::WrongPassword:
        return place.login.isEmpty()
            ? QStringLiteral("%1 отказал во входе: неверное имя пользователя или пароль").arg(server)
            : QStringLiteral("%1 отказал во входе пользователю «%2»: неверное имя пользователя или пароль").arg(server, place.login);
    case Kind::NoPassword:
        return QStringLiteral("%1 требует пароль, а пароль не указан").arg(server);
    case Kind::LoginRefused:
        return place.login.isEmpty()
            ? QStringLiteral("%1 не разрешает вход с этого рабочего места или этому пользователю").arg(server)
            : QStringLiteral("%1 не разрешает вход пользователю «%2» (с этого рабочего места или вообще)").arg(server, place.login);
    case Kind::NoDatabase:
        return place.database.isEmpty() ? QStringLiteral("на сервере нет такой базы данных")
                                        : QStringLiteral("на сервере «%1» нет базы данных «%2»").arg(place.server, place.database);
    case Kind::TooManyClients:
        return QStringLiteral("на сервере заняты все подключения; повторите чуть позже");
    case Kind::Denied:
        return QStringLiteral("сервер отказал: у вашей роли нет права на это действие");
    case Kind::Busy:
        return QStringLiteral("база данных занята другой программой или рабочим местом; повторите действие чуть позже");
    case Kind::Duplicate:
        return QStringLiteral("такая запись уже есть (повторяющийся ключ)");
    case Kind::Gone:
        return QStringLiteral("запись, к которой относится действие, удалена на другом рабочем месте; обновите список");
    case Kind::Constraint:
        return QStringLiteral("значение не подходит под правила базы данных");
    case Kind::DiskFull:
        return QStringLiteral("на диске базы данных нет места");
    case Kind::Damaged:
        return QStringLiteral("файл базы данных повреждён");
    case Kind::ReadOnly:
        return QStringLiteral("база данных открыта только для чтения");
    case Kind::IoError:
        return QStringLiteral("ошибка чтения или записи файла базы данных");
    case Kind::Aborted:
        return QStringLiteral("предыдущая команда этого действия не выполнена, действие отменено");
    }
    // Reached only for a Kind value outside the cases above.
    return {};
}

// Prefers the database's own message and falls back to the driver's. simplified collapses newlines
// and runs of whitespace into single spaces, so the text fits inside one sentence.
QString engineText(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    return text.simplified();
}

QString sentence(const QString &reason, const QString &engineText)
{
    // The result is "Reason. (engine text)": a reason "файл базы данных повреждён" with the text
    // "database disk image is malformed" gives "Файл базы данных повреждён. (database disk image
    // is malformed)". Without engine text, only the reason and its period remain.
    const QString why = capitalised(reason) + QLatin1Char('.');
    return engineText.isEmpty() ? why : why + QStringLiteral(" (") + engineText + QLatin1Char(')');
}

QString describe(const QSqlError &error, Engine engine)
{
    // Unlike sentence, adds no period. An unknown kind shows the engine text alone, or a generic
    // unknown-error phrase when that is empty too. reason is called with the kind alone here.
    const QString why = reason(classify(error, engine));
    const QString text = engineText(error);
    if (why.isEmpty())
        return text.isEmpty() ? QStringLiteral("неизвестная ошибка") : text;
    return text.isEmpty() ? capitalised(why) : capitalised(why) + QStringLiteral(" (") + text + QLatin1Char(')');
}

} // namespace EngineError

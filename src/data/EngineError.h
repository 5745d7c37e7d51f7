#pragma once

#include <QString>

class QSqlError;

// Every engine's error read by its code, never by its words: PostgreSQL's
// SQLSTATE (and, where a connection failed before the server said anything,
// the program's own driver's reading of libpq's connection state), SQL
// Server's error numbers as QODBC gives them (and ODBC SQLSTATEs), SQLite's
// extended result codes. The one place that says what a failure means for the
// clerk (a reason in Russian) and whether the session is gone.
namespace EngineError {

enum class Engine { PostgreSql, SqlServer, Sqlite };

enum class Kind {
    Other,           // nothing the program knows: the engine's own text says it
    Lost,            // the connection broke (server gone, network, connection closed)
    Restarting,      // the server is shutting down, restarting or starting up
    Unreachable,     // no server answers at the address: stopped, or a wrong address
    Timeout,         // the server did not answer in time
    NotOurServer,    // something that is no database server of the program answers
    Tls,             // the secure connection could not be made (certificates, SslMode)
    WrongPassword,   // wrong login or password
    NoPassword,      // the server asks for a password and none was given
    LoginRefused,    // the server lets this login not in (pg_hba.conf, a role without LOGIN)
    NoDatabase,      // no such database on the server
    TooManyClients,  // every connection the server allows is taken
    Denied,          // the login's role may not do this
    Busy,            // locked by another program or workstation (lock timeout, deadlock)
    Duplicate,       // such a record is already there (a unique key)
    Gone,            // the record it refers to was deleted (a foreign key)
    Constraint,      // another rule of the store refuses the value
    DiskFull,        // no room on the store's disk
    Damaged,         // the store's file or data is damaged
    ReadOnly,        // the store can only be read
    IoError,         // reading or writing the store's file failed
    Aborted,         // an earlier statement of the transaction failed
};

// The driver's own codes (nativeErrorCode) for PostgreSQL failures that carry
// no SQLSTATE: what libpq's connection state says.
namespace Libpq {
inline constexpr const char *Unreachable = "libpq:unreachable";   // the socket never connected
inline constexpr const char *Timeout = "libpq:timeout";           // no answer within connect_timeout
inline constexpr const char *NoPassword = "libpq:no-password";    // PQconnectionNeedsPassword
inline constexpr const char *Tls = "libpq:tls";                   // failed while setting up TLS
inline constexpr const char *Protocol = "libpq:protocol";         // connected, but no PostgreSQL answer
inline constexpr const char *Closed = "libpq:closed";             // PQstatus CONNECTION_BAD after a statement
} // namespace Libpq

// Where a connection failure happened, for its reason; empty parts are left out.
struct Place {
    QString server;      // "host" or "host:port"
    QString login;
    QString database;
    int timeoutSeconds = 0;
};

Kind kindOfSqlState(const QString &sqlState);
Kind kindOfSqlite(int extendedCode);
Kind kindOfSqlServer(int errorNumber);
// The kind of an error of the engine.
Kind classify(const QSqlError &error, Engine engine);
// From the native code alone (what QSqlError::nativeErrorCode holds).
Kind classifyCode(const QString &nativeCode, Engine engine);

// Whether the session cannot go on after it: the connection is to be opened again.
bool losesSession(Kind kind);
// The reason the clerk is told, in Russian, one sentence without the final stop.
QString reason(Kind kind, const Place &place = {});
// The engine's own text, one line, for the administrator: in parentheses after the reason.
QString engineText(const QSqlError &error);
// "Reason. (engine text)" as a sentence: the reason capitalised, the text for the administrator after it.
QString sentence(const QString &reason, const QString &engineText);
// "Reason (engine text)"; the engine text alone only where no reason is known.
QString describe(const QSqlError &error, Engine engine);

} // namespace EngineError

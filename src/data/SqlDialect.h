#pragma once

#include "ColumnCatalogue.h"
#include "ParamTypes.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// Turns the statement texts, written for SQL Server, into what the engine in use
// runs, and values into what its driver binds and returns.
class SqlDialect {
public:
    enum class Engine { SqlServer, Sqlite, PostgreSql };

    explicit SqlDialect(Engine engine = Engine::Sqlite, ColumnCatalogue columns = {})
        : m_engine(engine), m_columns(std::move(columns)) {}
    Engine engine() const { return m_engine; }
    // The columns this dialect reads values and names by.
    const ColumnCatalogue &columns() const { return m_columns; }

    // The text handed to prepare(): comments removed (outside quoted literals),
    // then, for SQLite and PostgreSQL, the rewrite of the constructs they lack.
    QString translate(const QString &statement) const;

    // A converted parameter value as the driver should bind it.
    QVariant bindValue(const QVariant &converted, ParamType type) const;

    // A value read from the driver as the program sees it: SQLite returns
    // date-times as text and booleans as integers.
    QVariant readValue(const QString &fieldName, const QVariant &raw) const;
    // The same for a column whose kind was looked up once (columnKind), as a
    // fetch does for every row.
    enum class ColumnKind { Plain, DateTime, Boolean };
    ColumnKind columnKind(const QString &fieldName) const;
    QVariant readValue(ColumnKind kind, const QVariant &raw) const;
    // A date-time stored as UTF-8 text, read as readValue(ColumnKind::DateTime)
    // reads that text; invalid when it is not one.
    static QDateTime storedDateTime(const char *text, qsizetype size);

    // The statement giving the key the server assigned to this connection's last insert.
    QString lastIdentityStatement() const
    {
        switch (m_engine) {
        case Engine::Sqlite:
            return QStringLiteral("SELECT last_insert_rowid()");
        case Engine::PostgreSql:
            return QStringLiteral("SELECT lastval()");
        case Engine::SqlServer:
            break;
        }
        return QStringLiteral("SELECT @@IDENTITY");
    }

    // A result column's name as the statements spell it. PostgreSQL folds
    // unquoted names to lower case; the program's own spelling is restored.
    QString fieldName(const QString &raw) const;

    // Removes "--" comments to the end of the line and /* */ comments outside
    // quoted literals and bracketed names. Line breaks are kept.
    static QString stripComments(const QString &statement);

    // The text format date-times are bound in on SQLite (sorts and compares as text)
    // and on PostgreSQL (read as a timestamp without time zone, never shifted).
    static QString sqliteDateTimeFormat() { return QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"); }

    // The collation that compares text as SQL Server's usual one does: letter
    // case ignored, trailing blanks ignored. Registered on every SQLite connection.
    static QString textCollation() { return QStringLiteral("KELVRA_CI"); }

private:
    Engine m_engine;
    ColumnCatalogue m_columns;
};

#pragma once

#include "ParamTypes.h"

#include <QString>
#include <QVariant>

// Turns the statement texts, written for SQL Server, into what the engine in use
// runs, and values into what its driver binds and returns.
class SqlDialect {
public:
    enum class Engine { SqlServer, Sqlite };

    explicit SqlDialect(Engine engine = Engine::Sqlite) : m_engine(engine) {}
    Engine engine() const { return m_engine; }

    // The text handed to prepare(): comments removed (outside quoted literals),
    // then, for SQLite, the rewrite of the constructs SQLite lacks.
    QString translate(const QString &statement) const;

    // A converted parameter value as the driver should bind it.
    QVariant bindValue(const QVariant &converted, ParamType type) const;

    // A value read from the driver as the program sees it: SQLite returns
    // date-times as text and booleans as integers.
    QVariant readValue(const QString &fieldName, const QVariant &raw) const;

    // The statement giving the key the server assigned to this connection's last insert.
    QString lastIdentityStatement() const
    {
        return m_engine == Engine::Sqlite ? QStringLiteral("SELECT last_insert_rowid()") : QStringLiteral("SELECT @@IDENTITY");
    }

    // Removes "--" comments to the end of the line and /* */ comments outside
    // quoted literals and bracketed names. Line breaks are kept.
    static QString stripComments(const QString &statement);

    // The text format date-times are bound in on SQLite (sorts and compares as text).
    static QString sqliteDateTimeFormat() { return QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"); }

private:
    Engine m_engine;
};

#pragma once

#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

typedef struct pg_conn PGconn;

// handle() holds the libpq connection, as QPSQL's does.
Q_DECLARE_OPAQUE_POINTER(PGconn *)
Q_DECLARE_METATYPE(PGconn *)

// A PostgreSQL driver over libpq that spends no round trip it does not need.
//
// Opening sends the session settings in the start-up packet (nothing after
// the sign-in), a prepared statement goes as one extended-protocol exchange
// with the unnamed statement (byte arrays as binary parameters), and a text
// holding several statements goes once, every result kept for nextResult().
// Values read back are what Qt's QPSQL gives for the same columns.
class PostgresDriver : public QSqlDriver {
    Q_OBJECT
public:
    explicit PostgresDriver(QObject *parent = nullptr);
    ~PostgresDriver() override;

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString &db, const QString &user, const QString &password, const QString &host, int port,
              const QString &options) override;
    void close() override;
    bool isOpen() const override;
    QSqlResult *createResult() const override;

    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;

    QStringList tables(QSql::TableType type) const override;
    QSqlRecord record(const QString &tableName) const override;
    QString formatValue(const QSqlField &field, bool trimStrings = false) const override;
    QString escapeIdentifier(const QString &identifier, IdentifierType type) const override;
    QVariant handle() const override;

    PGconn *connection() const { return m_connection; }

    // A statement whose first column is a byte array, read in the server's
    // binary form: the bytes travel at their own size, not as hex text twice
    // as long. `values` fill $1, $2, ... in order. Null when there is no row or
    // the value is null; false (with the reason in `error`) when the statement
    // failed or its first column is no byte array.
    bool readBytes(const QString &statement, const QVariantList &values, QVariant *bytes, QSqlError *error) const;

    // Has the server parse and plan a statement (placeholders as QSqlQuery
    // takes them) without running it: for checks of the statements, since
    // prepare() itself sends nothing. One round trip.
    bool check(const QString &statement, QSqlError *error) const;
    // The server libpq connected to, of those the host list named: "host:port"
    // (PQhost, PQport); empty when closed.
    QString connectedServer() const;
    // Whether the server is a hot standby (takes no writes), as it reports at sign-in.
    bool inHotStandby() const;
    // As PQserverVersion gives it: 150004 for 15.4; 0 when closed.
    int serverVersion() const;

private:
    bool transactionCommand(const char *command, const QString &failure);

    PGconn *m_connection = nullptr;
    bool m_standardStrings = true;
};

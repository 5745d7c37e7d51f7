#pragma once

#include "ConnectionSettings.h"
#include "EngineError.h"
#include "SqlDialect.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

// One database connection (conADOMain, conADOUpdate). Not connected when
// created; connect() opens it within the 7-second timeout or throws DbError.
class Connection : public QObject {
    Q_OBJECT
public:
    static constexpr int TimeoutSeconds = 7;

    Connection(const QString &name, const QString &catalogue, QObject *parent = nullptr);
    ~Connection() override;

    const QString &name() const { return m_name; }
    const QString &catalogue() const { return m_catalogue; }

    void configure(const ConnectionSettings &settings);
    const ConnectionSettings &settings() const { return m_settings; }

    void connect();
    void disconnect();
    // On PostgreSQL every catalogue is a schema of one database: this
    // connection can then go over the host's session (its search path names
    // both) instead of opening its own, which on a slow link costs as much as
    // the rest of the start-up. nullptr gives it its own session again.
    void shareSessionWith(Connection *host);
    bool isConnected() const;

    // The open database. A server connection found lost by a failed statement
    // is opened again here, so the action after the server is back works.
    QSqlDatabase database();
    // The same, for one statement that may carry a BEGIN still to be sent:
    // `begin` then receives the text to send before the statement, in the same
    // round trip (BoundStatement::exec takes it).
    QSqlDatabase databaseFor(QString *begin);

    // On a server that takes several statements at once, a transaction's BEGIN
    // goes with its first statement instead of taking a round trip of its own
    // (Transaction asks for it). database() sends it first for anybody else.
    bool canDeferBegin();
    void deferBegin();
    bool beginPending() const;
    // Commit or rollback before any statement ran: nothing was begun on the server.
    void dropPendingBegin();
    // Writes sent over this session, counted (Dataset, Transaction): a read
    // from a replica tells by it whether the clerk's own write may be missing there.
    void noteWrite() { ++session().m_writes; }
    quint64 writes() const { return session().m_writes; }
    const SqlDialect &dialect() const { return m_dialect; }
    // The schema's columns this connection reads by (ColumnCatalogue), told by
    // the records layer; kept when the connection is configured again.
    void setColumns(const ColumnCatalogue &columns) { m_dialect = SqlDialect(m_dialect.engine(), columns); }
    // The schema version the main catalogue had when this connection opened it
    // (before the embedded store's upgrade); 0 for other catalogues.
    int schemaVersionFound() const { return m_schemaFound; }
    // The key the store gave this connection's last insert into the table
    // (named as the statements name it). On PostgreSQL it is read from the
    // table's own key sequence, so that an insert a trigger makes cannot be
    // taken for it. Throws DbError.
    QVariant lastInsertedKey(const QString &table, const QString &keyColumn);
    // Whether the store gives values back with an INSERT or UPDATE itself
    // (RETURNING): Dataset::executeReturningKey then needs no statement after
    // the INSERT, and Dataset::executeReturning can be used.
    bool hasReturning() const { return m_dialect.engine() == SqlDialect::Engine::PostgreSql; }
    // The store as messages name it: the file, or the catalogue and server.
    QString storeName() const;
    // The identity the store carried when opened (empty for a store of an older
    // version, or other catalogues than the main one).
    const QString &storeIdentity() const { return m_storeIdentity; }
    // Embedded store: throws DbError when a file of the store is no longer the
    // file opened (replaced or deleted under the program); writes ask first.
    void checkStoreFiles() const;

    // After a statement failed with `error`: tells whether the server
    // connection is gone (then it is dropped, to be opened again by the next
    // action). Read from the error's code (EngineError); only a failure whose
    // code says nothing is followed by a probe of the session.
    bool lostAfterFailure(const QSqlError &error = QSqlError());

    // A failed connection to a server in clear Russian, read from the error's
    // code (EngineError), the server's own text appended for the administrator.
    static QString failureText(const ConnectionSettings &settings, const QString &catalogue, const QSqlError &error);
    // The same for a failure known only by its text: the plain sentence and the text.
    static QString failureText(const ConnectionSettings &settings, const QString &catalogue, const QString &serverText);
    // The engine the settings name, for EngineError.
    static EngineError::Engine engineOf(const ConnectionSettings &settings);

    // The part of an ODBC connection string that asks SQL Server for encryption:
    // required unless the settings say Encrypt=no, then explicitly off.
    static QString sqlServerEncryption(const ConnectionSettings &settings, bool freeTds);
    // The whole ODBC connection string for a catalogue of a SQL Server.
    static QString sqlServerConnectionString(const ConnectionSettings &settings, const QString &catalogue);
    // The name a server connection carries (PostgreSQL's application_name): the workstation's.
    static QString applicationName();
    // libpq's options as the program's own driver (PostgresDriver) takes them: timeout, workstation, TLS, Kerberos, the server list.
    static QString postgresConnectOptions(const ConnectionSettings &settings);

    // Whether the session stands on a standby that takes no writes: with
    // several servers listed and only a standby answering, the program opens
    // read-only instead of not at all.
    bool isReadOnly() const { return session().m_readOnly; }
    // Opens the session again on whichever server of the list answers now (a
    // primary back after read-only work); throws DbError and then stays as it
    // was. Not within a transaction.
    void reopen();

    // The server of Server='s list this connection's session stands on ("host:port"); empty off PostgreSQL.
    QString connectedServer() const;
    // «Сервер заменён резервным: db2», naming the server as the settings do.
    static QString replacedText(const ConnectionSettings &settings, const QString &server);

    // A text safe to show or log: the password never appears in it.
    QString withoutPassword(QString text) const;

signals:
    // After a lost session was opened again on another server of the list (a
    // standby promoted): what the clerk is told once. Already in the log.
    void serverReplaced(const QString &text);
    // The session moved between a server that takes writes and a standby that does not.
    void readOnlyChanged(bool readOnly);

private:
    void reopenLost();
    void announceMove(const QString &before, bool wasReadOnly);
    QSqlDatabase openPostgresSession();
    QSqlDatabase openDatabase();
    void open();
    void openSqlite();
    void openSqlServer();
    void openPostgreSql();
    void dropDatabase();
    QString connectionName() const;
    bool isMainCatalogue() const;

    QString m_name;
    QString m_catalogue;
    ConnectionSettings m_settings;
    SqlDialect m_dialect;
    bool m_connected = false;
    void readSchemaVersion(QSqlDatabase db);
    void takeSchemaVersion(int found);
    int m_schemaFound = 0;
    void checkOpenedStore(QSqlDatabase db, const QStringList &files, const QStringList &schemas);
    QString m_storeIdentity;
    QStringList m_storeFiles;     // embedded store: the files opened, and their ids then
    QStringList m_storeFileIds;
    bool m_lost = false;
    bool m_readOnly = false;
    QString m_server;   // connectedServer() when last opened
    Connection *m_host = nullptr;
    bool m_beginPending = false;
    quint64 m_writes = 0;
    Connection &session() { return m_host ? *m_host : *this; }
    const Connection &session() const { return m_host ? *m_host : *this; }
};

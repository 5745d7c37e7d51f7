#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Where the program's data lives: the embedded SQLite store (a folder), a
// SQL Server reached through ODBC, or a PostgreSQL server. Read from Kelvra.ini.
struct ConnectionSettings {
    enum class Driver { Sqlite, SqlServer, PostgreSql };

    // One server of a PostgreSQL primary and its standbys.
    struct ServerAddress {
        QString host;
        int port = 0;
        bool operator==(const ServerAddress &) const = default;
    };

    Driver driver = Driver::Sqlite;
    QString storeFolder;   // Sqlite: folder holding Kelvra.sqlite, Quorin.sqlite, Production.sqlite
    QString server;        // SqlServer: host name or address
    int port = 0;          // SqlServer: 0 means the driver's default
    // PostgreSQL: every server Server= names, in order (db1:5432,db2:5433), each
    // with its port; the first is also `server` and `port`. With more than one,
    // libpq connects to the one that takes writes.
    QList<ServerAddress> servers;
    // With several servers, only the one that takes writes will do; replica-check signs in on any.
    bool writableServerOnly = true;
    // PostgreSQL: ReadServer=, a replica near the workstation that the lists,
    // the pages' pictures and the text search read from; writes stay on Server=.
    std::optional<ServerAddress> readServer;
    QString odbcDriver;    // SqlServer: ODBC driver name; empty means the platform's default
    QString login = QStringLiteral("Operator");
    // Empty unless an old settings file still holds Password=, or the clerk
    // has signed in: the password otherwise lives in the desktop's keyring.
    QString password;
    QString sourceFile;    // the settings file these came from, empty for the defaults

    // PostgreSQL: the one database holding the three catalogues as schemas, and the TLS mode.
    QString database = QStringLiteral("kelvra");
    QString sslMode = QStringLiteral("prefer");   // disable, allow, prefer, require, verify-ca, verify-full
    QString sslRootCert;   // the authorities verify-ca and verify-full trust; empty: libpq's own (~/.postgresql/root.crt)
    // PostgreSQL's own sign-in without a password, passed to libpq: a client
    // certificate and its key, and Kerberos (GSSAPI) encryption and service name.
    QString sslCert;
    QString sslKey;
    QString gssEncMode;    // disable, prefer, require; empty: libpq's default
    QString krbSrvName;
    // SqlServer: an encrypted connection (the default), and whether a certificate no authority signed is accepted.
    bool encrypt = true;
    bool trustServerCertificate = false;
    // SqlServer: Windows authentication (Kerberos on Linux) instead of a login and password.
    bool trustedConnection = false;

    bool isServer() const { return driver != Driver::Sqlite; }
    bool hasStandbys() const { return servers.size() > 1; }
    // The same settings naming one of the servers alone.
    ConnectionSettings withServer(const ServerAddress &address) const;
    // Server= of PostgreSQL: "host", "host:port", "[v6]:port", comma-separated;
    // an entry without a port takes `defaultPort`. Empty with `error` set
    // when an entry is malformed.
    static QList<ServerAddress> parseServerList(const QString &value, int defaultPort, QString *error);


    // The folders searched for Kelvra.ini, in order. Replaceable in tests.
    struct Places {
        QString programFolder;       // beside the executable
        QString userFolder;          // the user's configuration folder (~/.config/Kelvra)
        QStringList systemFolders;   // office-wide (/etc/xdg/Kelvra, ProgramData\Kelvra)
        static Places standard();
    };

    // Whether the embedded store's folder named by Store= must be there already.
    // Only `kelvra-admin init` and `demo` make a new one; everything else would
    // quietly open an empty store in a mistyped folder.
    enum class StoreFolder { MustExist, MayBeCreated };

    // Reads an INI file. Throws DbError naming the file, the line and what is
    // wrong with it: unreadable, not UTF-8, no [Connection] section, an
    // unknown key (with the known one it resembles), a key given twice, no or
    // an unknown driver, a missing required key, a bad port, a store folder
    // that does not exist or whose name a comment cut short.
    static ConnectionSettings fromFile(const QString &path, StoreFolder store = StoreFolder::MustExist);
    // The settings file to use: the explicit one, else the first Kelvra.ini
    // of the places; empty if none exists.
    static QString locateFile(const QString &explicitPath = {});
    static QString locateFile(const QString &explicitPath, const Places &places);
    // The settings for this run: from the located file, or the embedded store
    // in the user's data folder only when no settings file exists at all.
    static ConnectionSettings load(const QString &explicitPath = {}, StoreFolder store = StoreFolder::MustExist);
    static ConnectionSettings load(const QString &explicitPath, const Places &places, StoreFolder store = StoreFolder::MustExist);
    // "Сервер sqlserver db.office:1433, пользователь Operator", "Хранилище /home/u/.local/share/Kelvra",
    // with the settings file they came from: for messages and the log.
    QString describe() const;
    static QString defaultStoreFolder();
    static QString defaultOdbcDriver();
    // Every key [Connection] may hold, as the README writes them.
    static const QStringList &knownKeys();
    // The known key a mistyped one most resembles, empty when none is close.
    static QString nearestKnownKey(const QString &key);
};

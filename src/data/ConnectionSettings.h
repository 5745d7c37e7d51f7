#pragma once

#include <QString>

// Where the program's data lives: the embedded SQLite store (a folder), a
// SQL Server reached through ODBC, or a PostgreSQL server. Read from Kelvra.ini.
struct ConnectionSettings {
    enum class Driver { Sqlite, SqlServer, PostgreSql };

    Driver driver = Driver::Sqlite;
    QString storeFolder;   // Sqlite: folder holding Kelvra.sqlite, Quorin.sqlite, Production.sqlite
    QString server;        // SqlServer: host name or address
    int port = 0;          // SqlServer: 0 means the driver's default
    QString odbcDriver;    // SqlServer: ODBC driver name; empty means the platform's default
    QString login = QStringLiteral("Operator");
    QString password;      // empty unless set
    QString sourceFile;    // the settings file these came from, empty for the defaults

    // PostgreSQL: the one database holding the three catalogues as schemas, and the TLS mode.
    QString database = QStringLiteral("kelvra");
    QString sslMode = QStringLiteral("prefer");   // disable, allow, prefer, require, verify-ca, verify-full
    // SqlServer: an encrypted connection, and whether a certificate no authority signed is accepted.
    bool encrypt = false;
    bool trustServerCertificate = false;

    bool isServer() const { return driver != Driver::Sqlite; }

    // Reads an INI file. Throws DbError when it cannot be read or names an unknown driver.
    static ConnectionSettings fromFile(const QString &path);
    // The settings file to use: the explicit one, else Kelvra.ini beside the
    // executable, else in the user's configuration folder; empty if none exists.
    static QString locateFile(const QString &explicitPath = {});
    // The settings for this run: from the located file, or the embedded store
    // in the user's data folder.
    static ConnectionSettings load(const QString &explicitPath = {});
    static QString defaultStoreFolder();
    static QString defaultOdbcDriver();
};

#pragma once

#include "ConnectionSettings.h"
#include "SqlDialect.h"

#include <QObject>
#include <QSqlDatabase>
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
    bool isConnected() const;

    QSqlDatabase database() const;
    const SqlDialect &dialect() const { return m_dialect; }
    // The schema version the main catalogue had when this connection opened it
    // (before the embedded store's upgrade); 0 for other catalogues.
    int schemaVersionFound() const { return m_schemaFound; }
    // The store as messages name it: the file, or the catalogue and server.
    QString storeName() const;

private:
    void openSqlite();
    void openSqlServer();
    QString connectionName() const;
    bool isMainCatalogue() const;

    QString m_name;
    QString m_catalogue;
    ConnectionSettings m_settings;
    SqlDialect m_dialect;
    bool m_connected = false;
    int m_schemaFound = 0;
};

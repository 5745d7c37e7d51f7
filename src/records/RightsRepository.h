#pragma once

#include "data/Dataset.h"
#include "data/SqlDialect.h"

#include <QObject>
#include <memory>
#include <QString>

class Connection;

// What the connected login may do, as the server's grants say (the embedded
// store has one user, who may do everything). The server refuses what is not
// granted whatever the program shows; this only lets the windows say so first.
struct Rights {
    enum class Role { None, Reader, Clerk, Archivist, Administrator, Everything };
    Role role = Role::Everything;
    bool read = true;
    bool addDocuments = true;
    bool addPages = true;
    bool addListRecords = true;
    bool editListStatus = true;
    bool deletePages = true;
    bool renumberPages = true;
    bool deleteDocuments = true;
    bool deleteListRecords = true;
    bool editDictionaries = true;
    bool useRecycleBin = true;
    bool publishBuilds = true;
    bool importPersonnel = true;
    bool manageUsers = true;

    // Only a standby answers: the role keeps its reading, every write is off.
    bool serverReadOnly = false;

    // The role in words, and why an action is not allowed («Недоступно для роли …»,
    // or «Сервер только для чтения»).
    static QString roleText(Role role);
    QString refusal() const;
    // These rights on a server that takes no writes.
    Rights onReadOnlyServer() const;
};

class RightsRepository : public QObject {
    Q_OBJECT
public:
    explicit RightsRepository(Connection &main, QObject *parent = nullptr);

    // Asks the store, or takes what the statement read when it was opened
    // elsewhere (the start-up reads it with its other statements). Throws DbError.
    Rights current();
    // The statement that reads the rights, for reading it together with
    // others; nullptr where there is nothing to read (the embedded store).
    Dataset *statement();

    // The server roles, lowest first, as kelvra-admin creates them.
    static QString roleName(Rights::Role role);   // kelvra_reader, ...

private:
    Connection &m_main;
    std::unique_ptr<Dataset> m_query;
    SqlDialect::Engine m_engine = SqlDialect::Engine::Sqlite;
};

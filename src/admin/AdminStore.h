#pragma once

#include "data/Connection.h"
#include "data/Dataset.h"

#include <QString>
#include <QVariant>
#include <memory>

// Runs the administrator's own statements through the program's data layer,
// so they get the same dialect translation and parameter conversion.
class AdminStatement {
public:
    AdminStatement(Connection &connection, const QString &text);
    AdminStatement &param(const ParamDecl &decl, const QVariant &value);
    int execute();
    // Opens the statement and returns its rows (all fields by index).
    QVector<QVector<QVariant>> rows();
    QVariant scalar();

private:
    Dataset m_dataset;
};

// A database transaction that rolls back unless committed. It takes the
// write lock at its start, waiting up to the connection timeout (7 s) for
// another program that holds it, as the program itself waits.
class AdminTransaction {
public:
    explicit AdminTransaction(Connection &connection);
    ~AdminTransaction();
    void commit();

private:
    Connection &m_connection;
    bool m_open = false;
    bool m_plainSql = false;   // begun, committed and rolled back by statements of its own
};

ParamDecl intParam(const char *name);
ParamDecl textParam(const char *name, int size = 0);
ParamDecl dateParam(const char *name);
ParamDecl boolParam(const char *name);
ParamDecl blobParam(const char *name);

#pragma once

#include "data/Transaction.h"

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


ParamDecl intParam(const char *name);
ParamDecl textParam(const char *name, int size = 0);
ParamDecl dateParam(const char *name);
ParamDecl boolParam(const char *name);
ParamDecl blobParam(const char *name);

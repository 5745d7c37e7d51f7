/*
 * Wraps one SQL text in a Dataset named "admin" on the given connection. Callers chain param
 * calls, each declaring and then setting one parameter, and then call execute, rows or scalar.
 * rows opens the dataset, copies every field of every record by column index and closes it again,
 * and scalar is built on rows. The free helpers each build a ParamDecl of one fixed type, with
 * size 0 except for text, and true as the last field.
 */
#include "AdminStore.h"

#include "data/DbError.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

AdminStatement::AdminStatement(Connection &connection, const QString &text)
    : m_dataset(QStringLiteral("admin"), &connection)
{
    m_dataset.setSql(text);
}

AdminStatement &AdminStatement::param(const ParamDecl &decl, const QVariant &value)
{
    m_dataset.declareParam(decl);
    m_dataset.setParam(decl.name, value);
    return *this;
}

int AdminStatement::execute()
{
    return m_dataset.execute();
}

QVector<QVector<QVariant>> AdminStatement::rows()
{
    m_dataset.open();
    QVector<QVector<QVariant>> result;
    for (int row = 0; row < m_dataset.recordCount(); ++row) {
        QVector<QVariant> values;
        for (int column = 0; column < m_dataset.fieldCount(); ++column)
            values << m_dataset.value(row, column);
        result << values;
    }
    m_dataset.close();
    return result;
}

QVariant AdminStatement::scalar()
{
    const auto all = rows();
    // No rows, or a first row without fields, gives a null QVariant, so a caller cannot tell "no
    // row" from a NULL value in the first field.
    return all.isEmpty() || all.first().isEmpty() ? QVariant() : all.first().first();
}

ParamDecl intParam(const char *name) { return {QString::fromLatin1(name), ParamType::Int32, 0, true}; }
ParamDecl textParam(const char *name, int size) { return {QString::fromLatin1(name), ParamType::String, size, true}; }
ParamDecl dateParam(const char *name) { return {QString::fromLatin1(name), ParamType::DateTime, 0, true}; }
ParamDecl boolParam(const char *name) { return {QString::fromLatin1(name), ParamType::Boolean, 0, true}; }
ParamDecl blobParam(const char *name) { return {QString::fromLatin1(name), ParamType::LongBinary, 0, true}; }

#pragma once

#include "data/Dataset.h"
#include "data/ParamTypes.h"

#include <QObject>
#include <initializer_list>

// Small pieces every repository uses: its statements are datasets it owns,
// declared once with their parameters, every parameter set on every call.
namespace Records {

inline ParamDecl int16(const char *name, bool nullable = true) { return {QString::fromLatin1(name), ParamType::Int16, 0, nullable}; }
inline ParamDecl int32(const char *name, bool nullable = true) { return {QString::fromLatin1(name), ParamType::Int32, 0, nullable}; }
inline ParamDecl text(const char *name, int size) { return {QString::fromLatin1(name), ParamType::String, size, true}; }
inline ParamDecl dateTime(const char *name) { return {QString::fromLatin1(name), ParamType::DateTime, 0, true}; }
inline ParamDecl boolean(const char *name) { return {QString::fromLatin1(name), ParamType::Boolean, 0, true}; }
inline ParamDecl binary(const char *name) { return {QString::fromLatin1(name), ParamType::LongBinary, 0, true}; }
inline ParamDecl key(const char *name) { return int32(name, false); }

inline Dataset *statement(QObject *owner, const char *name, Connection &connection, const char *text,
                          std::initializer_list<ParamDecl> params = {})
{
    auto *dataset = new Dataset(QString::fromLatin1(name), &connection, owner);
    if (*text)
        dataset->setSql(QString::fromUtf8(text));
    for (const ParamDecl &decl : params)
        dataset->declareParam(decl);
    return dataset;
}

// Runs a one-row query and returns its first field; null when it has no row.
inline QVariant scalar(Dataset &query, const QString &field)
{
    query.close();
    query.open();
    const QVariant value = query.recordCount() > 0 ? query.field(field) : QVariant();
    query.close();
    return value;
}

} // namespace Records

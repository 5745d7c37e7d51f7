#pragma once

#include <QString>
#include <stdexcept>

// Every failure of the data layer. The message is meant for the user: Russian,
// with the server's own text appended where there is one.
class DbError : public std::runtime_error {
public:
    // engineCode: the engine's own code of the failure (QSqlError::nativeErrorCode),
    // for EngineError to read; empty when the failure is not the engine's.
    explicit DbError(const QString &message, const QString &engineCode = QString())
        : std::runtime_error(message.toStdString()), m_message(message), m_engineCode(engineCode) {}
    const QString &message() const { return m_message; }
    const QString &engineCode() const { return m_engineCode; }

private:
    QString m_message;
    QString m_engineCode;
};

// A value that cannot become what its parameter or field is declared as (a
// letter in a number, a text longer than the column). Raised before anything
// is sent, so nothing was written.
class BadValueError : public DbError {
public:
    using DbError::DbError;
};

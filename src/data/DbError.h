#pragma once

#include <QString>
#include <stdexcept>

// Every failure of the data layer. The message is meant for the user: Russian,
// with the server's own text appended where there is one.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// A value that cannot become what its parameter or field is declared as (a
// letter in a number, a text longer than the column). Raised before anything
// is sent, so nothing was written.
class BadValueError : public DbError {
public:
    using DbError::DbError;
};

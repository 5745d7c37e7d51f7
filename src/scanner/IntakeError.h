#pragma once

#include <QString>
#include <stdexcept>

// A failure of one page source: the file (or scanner) it came from and why.
class IntakeError : public std::runtime_error {
public:
    IntakeError(const QString &origin, const QString &reason)
        : std::runtime_error(reason.toStdString()), m_origin(origin), m_reason(reason) {}
    const QString &origin() const { return m_origin; }
    const QString &reason() const { return m_reason; }

private:
    QString m_origin;
    QString m_reason;
};

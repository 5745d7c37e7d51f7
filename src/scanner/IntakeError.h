#pragma once

#include <QString>
#include <stdexcept>

// A failure of one page source: the file (or scanner) it came from and why.
// Its what() names both, for a handler that shows any error's text.
class IntakeError : public std::runtime_error {
public:
    IntakeError(const QString &origin, const QString &reason)
        : std::runtime_error(QStringLiteral("«%1»: %2").arg(origin, reason).toStdString()), m_origin(origin), m_reason(reason) {}
    const QString &origin() const { return m_origin; }
    const QString &reason() const { return m_reason; }

private:
    QString m_origin;
    QString m_reason;
};

// A page under way that the clerk stopped («Отмена»): nothing of it is stored.
class IntakeStopped : public IntakeError {
public:
    using IntakeError::IntakeError;
};

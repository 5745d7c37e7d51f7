/*
 * Supplies the identity the store's audit trail records: the login of the account running the
 * program, the machine's host name, and a lower-case SHA-256 hex fingerprint of a page picture's
 * bytes.
 */
#include "StoreIdentity.h"

#include <QCryptographicHash>
#include <QProcessEnvironment>
#include <QSysInfo>

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>
#endif

namespace StoreIdentity {

QString osLogin()
{
#ifndef Q_OS_WIN
    // The account itself, not what the environment claims.
    if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
#endif
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // USERNAME wins when it is set; USER is read only when USERNAME is absent, and an empty result
    // becomes "?" so no blank is ever recorded.
    const QString name = env.value(QStringLiteral("USERNAME"), env.value(QStringLiteral("USER")));
    return name.isEmpty() ? QStringLiteral("?") : name;
}

QString workstation()
{
    const QString host = QSysInfo::machineHostName();
    // An empty host name is recorded as "?" as well.
    return host.isEmpty() ? QStringLiteral("?") : host;
}

QString pictureHash(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace StoreIdentity

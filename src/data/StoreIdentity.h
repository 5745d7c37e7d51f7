#pragma once

#include <QByteArray>
#include <QString>

// Who changes the store and from where, as the embedded store's audit trail
// records it (a server knows its login and client itself), and the short
// fingerprint a page picture is recorded by instead of its bytes.
namespace StoreIdentity {

// The operating system's user running this program.
QString osLogin();
// This machine's name.
QString workstation();
// SHA-256 of the bytes, lower-case hex, as the servers' triggers write it.
QString pictureHash(const QByteArray &bytes);

} // namespace StoreIdentity

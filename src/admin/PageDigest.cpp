/*
 * Returns the SHA-256 of the bytes as hex through OpenSSL's EVP_Digest, or through Qt's hash if
 * that call reports failure; both give lowercase hex.
 */
#include "PageDigest.h"

#include <QCryptographicHash>

#include <openssl/evp.h>

QString pageSha256(const QByteArray &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &size, EVP_sha256(), nullptr) != 1)
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(size)).toHex());
}

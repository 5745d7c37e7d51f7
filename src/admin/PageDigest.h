#pragma once

#include <QByteArray>
#include <QString>

// The SHA-256 of a page picture in hexadecimal, as the manifest keeps it.
// OpenSSL's: with the processor's SHA instructions it hashes a gigabyte of
// pages in about a second, where the portable one takes several.
QString pageSha256(const QByteArray &bytes);

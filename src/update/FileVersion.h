#pragma once

#include <QByteArray>
#include <QString>

// The program name of a full path: the file name without folder and extension.
// The backslash is the only separator.
QString GetExeBaseName(const QString &path);

// The FileVersion text the file carries (a VERSIONINFO resource on Windows, an
// ELF note elsewhere), or the empty text.
QString GetFileVersionText(const QString &path);

// The FileVersion text that the bytes of an executable carry, read the way
// GetFileVersionText reads a file of this platform's kind; empty when none.
QString fileVersionOfBytes(const QByteArray &bytes);

// The path to hand GetExeBaseName for the running executable: the native full
// path on Windows; elsewhere the bare file name, since '/' is not a separator
// for GetExeBaseName.
QString runningExePathForNaming();


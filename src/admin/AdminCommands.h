#pragma once

#include <QStringList>
#include <QTextStream>

// kelvra-admin: every command, callable in-process. `arguments` excludes the program name.
// Returns the exit code: 0 done, 1 the command failed, 2 bad usage.
int runAdmin(const QStringList &arguments, QTextStream &out, QTextStream &err);

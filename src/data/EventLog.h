#pragma once

#include <QString>

// The program's own log: errors shown to the user, starts and their
// connection target, self-update decisions. One file per user in the usual
// place for such state (~/.local/state/Kelvra on Linux, the local
// application-data folder on Windows), capped in size: when it grows past the
// cap it becomes Kelvra.log.1 (replacing the older one) and a new file starts.
// Writing never fails loudly: a log that cannot be written is skipped.
namespace EventLog {

constexpr qint64 CapBytes = 1024 * 1024;

// The folder of the log; setFolder replaces it (tests, or a run that must not write home).
QString folder();
void setFolder(const QString &folder);
QString filePath();

// One line: time, process id, the text with its line breaks folded.
void write(const QString &text);

} // namespace EventLog

#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class TdmMain;

// The running program as the update sees it.
struct RunningProgram {
    QString name;            // the program name: Prog_Name of its row, the stem of the update's files
    QString version;         // the running version
    QString folder;          // the program's folder, where the update writes
    QString fileName;        // the executable's own file name (Kelvra, Kelvra.x86_64, Kelvra.exe)
    QStringList arguments;   // handed on to the new build
    qint64 pid = 0;

    static RunningProgram current();
};

struct UpdateCheck {
    enum class Outcome {
        Declined,         // no row, several rows, another name, not newer, no bytes
        Started,          // the files are written and the script started
        Refused,          // the published bytes must not replace this program (reason)
        NotInstallable,   // newer and sound, but the program's folder cannot be written
    };
    Outcome outcome = Outcome::Declined;
    QString publishedVersion;
    QString reason;   // for the log
};

using ScriptLauncher = std::function<void(const QString &folder, qint64 pid, const QStringList &arguments)>;

// The update decision, run by the start-up sequence with conADOUpdate
// connected and Prog_Update open on the program name. Anything but exactly one
// row declines. An update is started only when the published build is an
// executable for this platform carrying the version of its row, and the
// program's folder can be written; then the published build and the update
// script are written beside the program, the script is started (launch) and
// the caller ends the application once the start-up bar has finished.
// Otherwise a leftover script is removed. Every decision goes to the log.
// Errors writing the files propagate to the start-up sequence.
UpdateCheck CheckForUpdate(TdmMain &dm, const RunningProgram &program, const ScriptLauncher &launch = {});

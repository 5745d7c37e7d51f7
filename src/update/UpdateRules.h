#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// The self-update's decision, its files and its script, apart from the
// datasets, so that each rule can be checked on its own.

// Whether the published version is newer than the running one. Two dotted
// numbers ("1.0.0.100", "1.0.0.35") compare part by part as numbers, missing
// parts counting as 0; any other texts compare character by character by
// code, the longer winning when one starts the other. Null is never newer;
// equal is not newer.
bool isNewerVersion(const QVariant &published, const QString &running);

// The rows Prog_Update returned for the program name: their count and the
// fields of the (only) row.
struct PublishedRow {
    int rowCount = 0;
    QVariant progName;
    QVariant progVer;
    QVariant progExe;
};

enum class UpdateDecision { Decline, Update };

// Update only for exactly one row whose Prog_Name equals the program name
// exactly (letter case included), whose Prog_ver is newer than the running
// version and whose Prog_Exe holds bytes: an empty one would replace the
// program with an empty file.
UpdateDecision decideUpdate(const PublishedRow &row, const QString &programName, const QString &runningVersion);

// "update.bat" on Windows, "update.sh" elsewhere.
QString updateScriptName();
// The published build's name beside the program: N_new.exe on Windows, N_new elsewhere.
QString newExecutableName(const QString &programName);
// The program's own file name: N.exe on Windows, N elsewhere.
QString executableName(const QString &programName);

// The update script for the Windows command interpreter, in the ANSI code
// page, every line ended by CR LF. Plain names are written bare; a name with
// blanks or characters special to the interpreter is quoted.
QByteArray updateBatBytes(const QString &programName);

// The POSIX sh equivalent. Takes the ending program's pid as $1: it works in
// its own folder, waits (bounded) for that process to end, puts N_new in
// place of N, starts N detached and removes itself.
QByteArray updateShBytes(const QString &programName);

// The script for this platform.
QByteArray updateScriptBytes(const QString &programName);

// Writes the new executable (runnable) and the script into the program's
// folder, replacing files of those names. Throws std::runtime_error with a
// readable message when a file cannot be written.
void writeUpdateFiles(const QString &programFolder, const QString &programName, const QByteArray &exeBytes);

// Starts the script hidden and detached, with the program's folder as its
// working folder. The result is not checked: a failed start leaves both
// files for the next start to write again.
void startUpdateScript(const QString &programFolder, qint64 ownPid);

// Deletes a script left over in the program's folder, ignoring any failure.
void removeLeftoverScript(const QString &programFolder);

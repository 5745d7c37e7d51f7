#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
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

// The kind of executable some bytes are: ELF (Linux) or PE (Windows), with
// their word size and machine, so that a build for another platform is told
// apart from one for this.
struct ExecutableKind {
    enum class Format { None, Elf, Pe };
    Format format = Format::None;
    int bits = 0;          // 32 or 64
    quint32 machine = 0;   // e_machine of ELF, Machine of PE

    bool sameAs(const ExecutableKind &other) const
    {
        return format == other.format && bits == other.bits && machine == other.machine;
    }
    QString describe() const;   // "ELF 64-bit, machine 62"
};
ExecutableKind executableKind(const QByteArray &bytes);
// The kind of the running program's own file.
ExecutableKind ownExecutableKind();

// Why a published build must not replace a program of the given kind, or
// the empty text when it may: it must be an executable of that kind, and it
// must carry the version its row announces (else the new build would find
// itself older than the row at every start and install again, for ever).
QString publishedBuildProblem(const QByteArray &exe, const QString &rowVersion, const ExecutableKind &own);

// Whether the program's folder takes new files, so that the update can put
// the new build there. An installed copy under /usr or Program Files cannot.
bool programFolderWritable(const QString &programFolder);

// Whether the user is to be told, this time, that the given published version
// cannot be installed here: true once per version, remembered in a small file
// of the state folder.
bool takeFirstNotice(const QString &stateFolder, const QString &version);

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

// The POSIX sh equivalent. Takes the ending program's pid as $1 and the
// program's arguments after it: it works in its own folder, waits (bounded)
// for that process to end, puts N_new in place of the program's file (N, or
// its own name such as Kelvra.x86_64), starts it detached with the arguments
// and removes itself.
QByteArray updateShBytes(const QString &programName, const QString &exeFileName = {});

// The script for this platform.
QByteArray updateScriptBytes(const QString &programName, const QString &exeFileName = {});

// Writes the new executable (runnable) and the script into the program's
// folder, replacing files of those names. exeFileName is the running file's
// own name, by default N (N.exe on Windows). Throws std::runtime_error with a
// readable message when a file cannot be written.
void writeUpdateFiles(const QString &programFolder, const QString &programName, const QByteArray &exeBytes,
                      const QString &exeFileName = {});

// Starts the script hidden and detached, with the program's folder as its
// working folder, handing on the program's arguments for the new build. The
// result is not checked: a failed start leaves both files for the next start
// to write again.
void startUpdateScript(const QString &programFolder, qint64 ownPid, const QStringList &arguments = {});

// Deletes a script left over in the program's folder, ignoring any failure.
void removeLeftoverScript(const QString &programFolder);

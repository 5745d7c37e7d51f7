/*
 * Decides at start-up whether the published build replaces the running program, and starts the
 * replacement when it does. RunningProgram::current gathers the running name, version, folder,
 * file name, arguments and process id. CheckForUpdate reads the single published row, passes it to
 * decideUpdate, then checks the published bytes and the folder before writing the files and
 * starting the script. Each path that does not start an update goes through decline, which removes
 * a leftover script and logs the reason.
 */
#include "CheckForUpdate.h"

#include "FileVersion.h"
#include "UpdateRules.h"
#include "records/TdmMain.h"
#include "data/EventLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// The name comes from the path as runningExePathForNaming gives it, while the version is read from
// the full path of the running file; the first argument, the program itself, is dropped.
RunningProgram RunningProgram::current()
{
    RunningProgram program;
    const QString path = QCoreApplication::applicationFilePath();
    program.name = GetExeBaseName(runningExePathForNaming());
    program.version = GetFileVersionText(path);
    program.folder = QCoreApplication::applicationDirPath();
    program.fileName = QFileInfo(path).fileName();
    program.arguments = QCoreApplication::arguments().mid(1);
    program.pid = QCoreApplication::applicationPid();
    return program;
}

namespace {

// Takes the check by value and returns it after cleaning up and logging, so callers can return its
// result directly.
UpdateCheck decline(const RunningProgram &program, UpdateCheck check)
{
    removeLeftoverScript(program.folder);
    EventLog::write(QStringLiteral("Обновление %1 %2: %3").arg(program.name, program.version, check.reason));
    return check;
}

} // namespace

UpdateCheck CheckForUpdate(TdmMain &dm, const RunningProgram &program, const ScriptLauncher &launch)
{
    using Outcome = UpdateCheck::Outcome;
    Dataset &published = *dm.Prog_Update;

    // Fields are read only when there is exactly one row.
    PublishedRow row;
    row.rowCount = published.recordCount();
    if (row.rowCount == 1) {
        row.progName = published.field(QStringLiteral("Prog_Name"));
        row.progVer = published.field(QStringLiteral("Prog_ver"));
        // The build's bytes are fetched only when its name and version call for it.
        if (!isNullValue(row.progName) && row.progName.toString() == program.name && isNewerVersion(row.progVer, program.version))
            row.progExe = published.field(QStringLiteral("Prog_Exe"));
    }
    UpdateCheck check;
    check.publishedVersion = row.progVer.toString();
    // The reason names the published version when there was one row, and the row count otherwise.
    if (decideUpdate(row, program.name, program.version) == UpdateDecision::Decline) {
        check.reason = row.rowCount == 1
            ? QStringLiteral("не требуется (опубликована версия «%1»)").arg(check.publishedVersion)
            : QStringLiteral("не требуется (опубликованных строк: %1)").arg(row.rowCount);
        return decline(program, check);
    }

    const QByteArray exe = row.progExe.toByteArray();
    // The bytes are checked against the row's version and against the kind of executable this
    // program is, before anything is written.
    const QString problem = publishedBuildProblem(exe, check.publishedVersion, ownExecutableKind());
    if (!problem.isEmpty()) {
        check.outcome = Outcome::Refused;
        check.reason = QStringLiteral("пропущено: %1").arg(problem);
        return decline(program, check);
    }
    if (!programFolderWritable(program.folder)) {
        check.outcome = Outcome::NotInstallable;
        check.reason = QStringLiteral("версию «%1» нельзя установить: нет права записи в папку %2")
                           .arg(check.publishedVersion, QDir::toNativeSeparators(program.folder));
        return decline(program, check);
    }

    // Pending events run before and after the write; the published dataset is closed before the
    // script starts.
    QCoreApplication::processEvents();
    writeUpdateFiles(program.folder, program.name, exe, program.fileName);
    published.close();
    QCoreApplication::processEvents();
    // A launcher given by the caller replaces startUpdateScript.
    if (launch)
        launch(program.folder, program.pid, program.arguments);
    else
        startUpdateScript(program.folder, program.pid, program.arguments);
    check.outcome = Outcome::Started;
    check.reason = QStringLiteral("устанавливается версия «%1»").arg(check.publishedVersion);
    EventLog::write(QStringLiteral("Обновление %1 %2: %3").arg(program.name, program.version, check.reason));
    return check;
}

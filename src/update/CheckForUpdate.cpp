#include "CheckForUpdate.h"

#include "UpdateRules.h"
#include "data/DataModuleMain.h"

#include <QCoreApplication>

bool CheckForUpdate(TdmMain &dm, const QString &programName, const QString &runningVersion, const QString &programFolder)
{
    const QString folder = programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder;
    Dataset &published = *dm.Prog_Update;

    PublishedRow row;
    row.rowCount = published.recordCount();
    if (row.rowCount == 1) {
        row.progName = published.field(QStringLiteral("Prog_Name"));
        row.progVer = published.field(QStringLiteral("Prog_ver"));
        // The build's bytes are fetched only when its name and version call for it.
        if (!isNullValue(row.progName) && row.progName.toString() == programName && isNewerVersion(row.progVer, runningVersion))
            row.progExe = published.field(QStringLiteral("Prog_Exe"));
    }
    if (decideUpdate(row, programName, runningVersion) == UpdateDecision::Decline) {
        removeLeftoverScript(folder);
        return false;
    }

    QCoreApplication::processEvents();
    writeUpdateFiles(folder, programName, row.progExe.toByteArray());
    published.close();
    QCoreApplication::processEvents();
    startUpdateScript(folder, QCoreApplication::applicationPid());
    return true;
}

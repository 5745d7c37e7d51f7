#include "CheckForUpdate.h"

#include "data/DataModuleMain.h"

void CheckForUpdate(TdmMain &dm, const QString &programName, const QString &runningVersion)
{
    // Declines until the self-update lands.
    Q_UNUSED(dm);
    Q_UNUSED(programName);
    Q_UNUSED(runningVersion);
}

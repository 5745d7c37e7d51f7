#pragma once

#include <QString>

class TdmMain;

// The update decision, run by the start-up sequence with conADOUpdate
// connected and Prog_Update open on the program name. Either starts an update
// and asks the application to end, or declines. Errors propagate to the
// start-up sequence.
void CheckForUpdate(TdmMain &dm, const QString &programName, const QString &runningVersion);

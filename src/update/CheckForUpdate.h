#pragma once

#include <QString>

class TdmMain;

// The update decision, run by the start-up sequence with conADOUpdate
// connected and Prog_Update open on the program name. Either writes the
// published build and the update script beside the program, starts the script
// and returns true (the caller then ends the application once the start-up
// bar has finished), or removes a leftover script and returns false.
// Errors writing the files propagate to the start-up sequence.
bool CheckForUpdate(TdmMain &dm, const QString &programName, const QString &runningVersion,
                    const QString &programFolder = QString());

#pragma once

#include <QString>
#include <QStringList>

class DialogService;
class QCommandLineParser;
class QTextStream;

// What is wrong with the command line: an unknown option, an option without
// its value, an argument the program does not take. Empty when all is well.
QString commandLineError(QCommandLineParser &parser, const QStringList &arguments);

// A program started from a shortcut has no console: the error goes to
// standard error and, when there are dialogs to show it, to an error box too.
void reportCommandLineError(const QString &text, DialogService *dialogs, QTextStream &err);

// The program's arguments as another start from another working folder needs
// them (the new build after a self-update starts in the program's folder): the
// files and folders named by --config and --screenshot made absolute against
// the folder the program was started in. Everything else is kept as it is.
QStringList withAbsolutePaths(const QStringList &arguments, const QString &workingFolder);

// Parses the program's own arguments; --help and --version print and end the
// program. False, after telling the user, when the command line is wrong.
// Works before the application object exists too (the box then needs a screen).
bool processCommandLine(QCommandLineParser &parser, const QStringList &arguments);

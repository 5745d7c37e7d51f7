#include "CommandLine.h"

#include "DialogService.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

namespace {

bool screenAvailable()
{
#ifdef Q_OS_WIN
    return true;
#else
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#endif
}

} // namespace

QString commandLineError(QCommandLineParser &parser, const QStringList &arguments)
{
    QString error;
    if (!parser.parse(arguments))
        error = parser.errorText();
    else if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        error = QStringLiteral("Лишние аргументы командной строки: %1").arg(extra.join(QLatin1Char(' ')));
    if (error.isEmpty())
        return {};
    return QStringLiteral("%1\nСписок параметров программы: --help").arg(error);
}

void reportCommandLineError(const QString &text, DialogService *dialogs, QTextStream &err)
{
    err << text << '\n';
    err.flush();
    if (dialogs)
        dialogs->error(text);
}

bool processCommandLine(QCommandLineParser &parser, const QStringList &arguments)
{
    const QString error = commandLineError(parser, arguments);
    if (!error.isEmpty()) {
        QTextStream err(stderr);
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QtDialogService dialogs;
            reportCommandLineError(error, &dialogs, err);
            return false;
        }
        // Read before the windows could be shown: standard error first (a
        // screen that cannot be reached ends the program right here), then
        // the box with an application of its own.
        reportCommandLineError(error, nullptr, err);
        if (!QCoreApplication::instance() && screenAvailable()) {
            static int argc = 1;
            static char name[] = "Kelvra";
            static char *argv[] = {name, nullptr};
            QApplication forTheBox(argc, argv);
            QtDialogService().error(error);
        }
        return false;
    }
    const QStringList given = parser.optionNames();
    for (const char *help : {"h", "?", "help", "help-all"})
        if (given.contains(QLatin1String(help)))
            parser.showHelp();
    for (const char *version : {"v", "version"})
        if (given.contains(QLatin1String(version)))
            parser.showVersion();
    return true;
}

/*
 * Checks the program's arguments and tells the user what is wrong with them, on standard error and
 * in a box when one can be shown. commandLineError turns a parse failure or stray positional
 * arguments into one message ending with a hint about --help. processCommandLine runs that check,
 * reports through reportCommandLineError, and only on a clean parse handles --help and --version.
 * withAbsolutePaths separately rewrites the values of the path options against a given folder.
 */
#include "CommandLine.h"

#include "widgets/DialogService.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

namespace {

bool screenAvailable()
{
#ifdef Q_OS_WIN
    return true;
#else
    // Elsewhere a box is only tried when an X11 or Wayland display is named in the environment.
    return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#endif
}

} // namespace

QString commandLineError(QCommandLineParser &parser, const QStringList &arguments)
{
    QString error;
    // A parse failure takes precedence; positional arguments are checked only after a successful
    // parse.
    if (!parser.parse(arguments))
        error = parser.errorText();
    else if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        error = QStringLiteral("Лишние аргументы командной строки: %1").arg(extra.join(QLatin1Char(' ')));
    if (error.isEmpty())
        return {};
    return QStringLiteral("%1\nСписок параметров программы: --help").arg(error);
}

QStringList withAbsolutePaths(const QStringList &arguments, const QString &workingFolder)
{
    static const QStringList pathOptions = {QStringLiteral("--config"), QStringLiteral("--screenshot")};
    const QDir base(workingFolder);
    // An empty value stays empty instead of becoming the base folder; cleanPath folds the dots, so
    // "--config=cfg/../k.ini" against "/home/u" gives "--config=/home/u/k.ini".
    auto absolute = [&](const QString &path) { return path.isEmpty() ? path : QDir::cleanPath(base.absoluteFilePath(path)); };
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &a = arguments[i];
        // Everything from "--" on, the marker included, is copied untouched.
        if (a == QLatin1String("--")) {
            out += arguments.mid(i);
            break;
        }
        const qsizetype equals = a.indexOf(QLatin1Char('='));
        // equals > 0 keeps an argument that begins with "=" from matching.
        if (equals > 0 && pathOptions.contains(a.left(equals))) {
            out << a.left(equals + 1) + absolute(a.mid(equals + 1));
        } else if (pathOptions.contains(a) && i + 1 < arguments.size()) {
            out << a << absolute(arguments[++i]);
        } else {
            out << a;
        }
    }
    return out;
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
        // With a QApplication already running, the box is shown through it.
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QtDialogService dialogs;
            reportCommandLineError(error, &dialogs, err);
            return false;
        }
        // Read before the windows could be shown: standard error first (a
        // screen that cannot be reached ends the program right here), then
        // the box with an application of its own.
        reportCommandLineError(error, nullptr, err);
        // Only with no application object at all; an existing QCoreApplication gets standard error
        // alone.
        if (!QCoreApplication::instance() && screenAvailable()) {
            // Static because QApplication keeps references to argc and argv for its whole
            // lifetime.
            static int argc = 1;
            static char name[] = "Kelvra";
            static char *argv[] = {name, nullptr};
            QApplication forTheBox(argc, argv);
            QtDialogService().error(error);
        }
        return false;
    }
    const QStringList given = parser.optionNames();
    // showHelp and showVersion print and end the process, so the loops never return normally once
    // one matches.
    for (const char *help : {"h", "?", "help", "help-all"})
        if (given.contains(QLatin1String(help)))
            parser.showHelp();
    for (const char *version : {"v", "version"})
        if (given.contains(QLatin1String(version)))
            parser.showVersion();
    return true;
}

#include "CommandLine.h"

#include "DialogService.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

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

bool processCommandLine(QCommandLineParser &parser)
{
    const QString error = commandLineError(parser, QCoreApplication::arguments());
    if (!error.isEmpty()) {
        QTextStream err(stderr);
        // A box needs a screen: without a graphical application, standard error alone.
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QtDialogService dialogs;
            reportCommandLineError(error, &dialogs, err);
        } else {
            reportCommandLineError(error, nullptr, err);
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

// kelvra-admin: the office administrator's command for the Kelvra store.
#include "AdminCommands.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    // Demo pages are painted with fonts, which need a GUI application; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kelvra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVRA_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const int code = runAdmin(arguments, out, err);
    out.flush();
    err.flush();
    return code;
}

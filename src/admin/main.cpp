// kelvra-admin: the office administrator's command for the Kelvra store.
#include "AdminCommands.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <unistd.h>
#endif

int main(int argc, char *argv[])
{
#if defined(__linux__)
    // Text recognition spreads pages over its own jobs; the engine's OpenMP
    // threads would only compete with them. Its runtime reads the limit when
    // the process starts, hence the restart with it set.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "ocr") == 0 && !std::getenv("OMP_THREAD_LIMIT")) {
            setenv("OMP_THREAD_LIMIT", "1", 1);
            execv("/proc/self/exe", argv);
            break;   // could not restart: recognise all the same
        }
#endif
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

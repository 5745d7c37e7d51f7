// Program entry: creates dmMain and the windows, shows the main window and
// runs the message loop.
#include "AppWindows.h"
#include "CommandLine.h"
#include "widgets/DialogService.h"
#include "widgets/ErrorHandler.h"
#include "Screenshots.h"
#include "data/ConnectionSettings.h"
#include "data/DbError.h"
#include "data/EventLog.h"
#include "TfrmMain.h"
#include "pages/PdfPages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QTextStream>
#include <QTimer>

namespace {

// The last line of defence: every handler has its own wrapper, but nothing
// thrown may cross the event loop.
class KelvraApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            showDefaultError(errorText(e));
        } catch (...) {
        }
        return false;
    }
};

struct Options {
    QCommandLineOption config{QStringLiteral("config"), QStringLiteral("Файл настроек подключения (Kelvra.ini)."),
                              QStringLiteral("ФАЙЛ")};
    QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                  QStringLiteral("Запустить программу, сохранить снимки всех окон в ПАПКУ (PNG) и выйти."),
                                  QStringLiteral("ПАПКА")};

    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(applicationTitle());
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(config);
        parser.addOption(screenshot);
    }
};

// --help and --version answer on the console before any window system is
// touched, so that they work without a display.
bool asksForHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h" || a == "-?" || a == "--help-all" || a == "--version" || a == "-v")
            return true;
        if (a == "--config" || a == "--screenshot")
            ++i;   // their value is not an option
    }
    return false;
}

int answerOnConsole(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kelvra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVRA_VERSION));
    QCommandLineParser parser;
    Options().addTo(parser);
    parser.process(app);   // prints and exits
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // The program as its own PDF page helper: no window, no settings, no store.
    if (argc == 3 && qstrcmp(argv[1], PdfHelperOption) == 0) {
        QCoreApplication helper(argc, argv);
        return runPdfPagesHelper(QFile::decodeName(argv[2]));
    }
    if (asksForHelpOrVersion(argc, argv))
        return answerOnConsole(argc, argv);

    KelvraApplication app(argc, argv);
    // The main window's caption must read "Kelvra" alone, so the title
    // "Tessivar" is not made the display name (Qt would append it to every
    // caption); message boxes carry it instead (applicationTitle()).
    QApplication::setApplicationName(QStringLiteral("Kelvra"));
    QApplication::setApplicationVersion(QStringLiteral(KELVRA_VERSION));
    Q_INIT_RESOURCE(kelvra);   // the icon lives in a static library
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kelvra/kelvra.png")));
    // The application id: the desktop entry KELVRA_APP_ID.desktop (StartupWMClass=Kelvra,
    // the application name) belongs to these windows.
    QGuiApplication::setDesktopFileName(QStringLiteral(KELVRA_APP_ID));

    // Qt's own texts (file dialogs, edit menus, buttons) in Russian like the rest of the
    // program: from Qt's translations, or a translations folder beside the executable.
    QTranslator qtTexts;
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    QLocale::setDefault(russian);   // calendars and number formats too
    if (qtTexts.load(russian, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || qtTexts.load(russian, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QCoreApplication::applicationDirPath() + QStringLiteral("/translations")))
        QCoreApplication::installTranslator(&qtTexts);

    QCommandLineParser parser;
    const Options optionSet;
    optionSet.addTo(parser);
    const QCommandLineOption &configOption = optionSet.config;
    const QCommandLineOption &screenshotOption = optionSet.screenshot;
    if (!processCommandLine(parser, QCoreApplication::arguments()))
        return 1;

    const bool screenshots = parser.isSet(screenshotOption);
    std::unique_ptr<DialogService> unattended;
    if (screenshots)
        unattended = std::make_unique<UnattendedDialogService>();

    ProgramOptions options;
    options.dialogs = unattended.get();
    // Pages added while the program runs get their text recognised in the background.
    options.recognizeNewPages = !screenshots;
    try {
        options.settings = ConnectionSettings::load(parser.value(configOption));
    } catch (const DbError &e) {
        if (screenshots) {
            // No message box here, so the log gets it directly.
            EventLog::write(QStringLiteral("Ошибка: ") + e.message());
            QTextStream(stderr) << e.message() << '\n';
        } else {
            QtDialogService dialogs;
            dialogs.error(e.message());
        }
        return 1;
    }

    std::unique_ptr<Program> program = createProgram(options);
    AppContext &ctx = program->context();

    if (screenshots) {
        const QString folder = parser.value(screenshotOption);
        // Once the start has finished and the data-load timer has run, render and end.
        auto *poll = new QTimer(ctx.frmMain);
        poll->setInterval(50);
        QObject::connect(poll, &QTimer::timeout, ctx.frmMain, [&ctx, poll, folder] {
            TfrmMain *main = ctx.frmMain;
            if (!main->formShowDone() || main->dataLoadPending() || main->ending())
                return;
            poll->stop();
            if (!main->startupSucceeded()) {
                QCoreApplication::exit(1);
                return;
            }
            const QStringList files = writeScreenshots(ctx, folder);
            for (const QString &file : files)
                QTextStream(stdout) << file << '\n';
            QCoreApplication::exit(files.size() == ScreenshotCount ? 0 : 1);
        });
        poll->start();
    }

    ctx.frmMain->show();
    const int code = app.exec();
    if (screenshots && !ctx.frmMain->startupSucceeded())
        return 1;
    return code;
}

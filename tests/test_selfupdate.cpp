// The self-update end to end: the built program, started from another working
// folder, finds a newer published build, hands over to the update script and
// ends; the script puts the new build in place and starts it.
#include "data/EmbeddedStore.h"
#include "fixture/KelvraFixture.h"
#include "app/TfrmMain.h"
#include "data/EventLog.h"
#include "update/CheckForUpdate.h"
#include "update/UpdateRules.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

void publish(const QString &store, const QString &version, const QByteArray &exe,
             const QString &name = QStringLiteral("Kelvra"))
{
    // The store's folder and files are made first if they are not there, so the connection below
    // has a production file to open.
    EmbeddedStore::ensure(store);
    {
        // A named connection keeps this insert apart from any default connection the fixture or
        // program may hold; the inner block ends db and q before removeDatabase below, since Qt
        // warns about removing a connection still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("publish"));
        db.setDatabaseName(EmbeddedStore::productionFile(store));
        QVERIFY(db.open());
        // The audit trail's triggers call the store's own functions.
        EmbeddedStore::registerTextCollation(db);
        QSqlQuery q(db);
        // Each published row carries the program name, its version string and the executable's
        // bytes; the self-update reads its decision from these rows.
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO Prog_Update (Prog_Name, Prog_ver, Prog_Exe) VALUES (?, ?, ?)")));
        q.addBindValue(name);
        q.addBindValue(version);
        q.addBindValue(exe);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("publish"));
}

// A missing or unreadable file gives an empty array, so a later comparison fails instead of the
// test stopping.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The built program with another version in its version note: a real new build.
QByteArray buildWithVersion(const QString &version)
{
    QByteArray bytes = readFile(QStringLiteral(KELVRA_EXE_PATH));
    // QByteArray("FileVersion", 12) takes the eleven letters plus the terminating NUL, so the
    // version text starts 12 bytes after the match.
    const QByteArray note = QByteArray("FileVersion", 12) + QByteArray(KELVRA_VERSION);
    const qsizetype at = bytes.indexOf(note);
    // An empty result marks failure: the note was not found, or the new version's length differs
    // from the built one's, which would shift every byte after it.
    if (at < 0 || version.size() != qsizetype(sizeof(KELVRA_VERSION)) - 1)
        return {};
    bytes.replace(at + 12, version.size(), version.toLatin1());
    return bytes;
}

// A copy of the built program in its own folder, reading the store through Kelvra.ini beside it.
QString installProgram(const QString &folder, const QString &store)
{
    QDir().mkpath(folder);
    const QString exe = QDir(folder).filePath(QStringLiteral("Kelvra"));
    // QFile::copy does not overwrite an existing file, so each run needs a fresh folder, which
    // Folders gives.
    if (!QFile::copy(QStringLiteral(KELVRA_EXE_PATH), exe))
        return {};
    QFile ini(QDir(folder).filePath(QStringLiteral("Kelvra.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return {};
    // The settings name the store by its absolute path, so the program finds it whatever folder it
    // is started from.
    ini.write(QStringLiteral("[Connection]\nDriver=sqlite\nStore=%1\n").arg(store).toUtf8());
    return exe;
}

// The folders of one run: the store, the program's own folder, and another
// working folder to start it from.
struct Folders {
    // root is declared first because the members below are initialised from it, and members are
    // built in declaration order.
    QTemporaryDir root;
    QString store = root.filePath(QStringLiteral("store"));
    QString app = root.filePath(QStringLiteral("app"));
    QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    // Only elsewhere is made here: publish creates the store and installProgram creates the
    // program folder.
    Folders() { QDir().mkpath(elsewhere); }
};

// The offscreen platform lets the program build its windows without a display.
QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace

class TestSelfUpdate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newerBuildReplacesTheProgram_data();
    void newerBuildReplacesTheProgram();
    void noNewerBuildRemovesLeftoverScriptFromProgramFolder();
    void decisionOverPublishedRows_data();
    void decisionOverPublishedRows();
};

// One row passes --config as an absolute path; the other passes a bare file name resolved against
// the folder the program is started in.
void TestSelfUpdate::newerBuildReplacesTheProgram_data()
{
    QTest::addColumn<QString>("configFolder");   // where the settings file lies, relative to the root
    QTest::addColumn<bool>("relative");          // started there with --config office.ini
    QTest::newRow("absolute --config") << "" << false;
    // The new build starts in the program's folder, where a relative name names nothing.
    QTest::newRow("relative --config, started in its folder") << "conf" << true;
}

void TestSelfUpdate::newerBuildReplacesTheProgram()
{
    QFETCH(QString, configFolder);
    QFETCH(bool, relative);
    Folders folders;
    const QString &store = folders.store;
    const QString &app = folders.app;
    const QString &elsewhere = folders.elsewhere;
    // The new build's version must match KELVRA_VERSION in length, or buildWithVersion returns
    // empty and the check below fails.
    const QByteArray newBuild = buildWithVersion(QStringLiteral("1.0.0.36"));
    QVERIFY(!newBuild.isEmpty());
    publish(store, QStringLiteral("1.0.0.36"), newBuild);
    const QString exe = installProgram(app, store);
    QVERIFY(!exe.isEmpty());
    // The settings come from --config only, which the new build must be given too.
    const QString startedIn = configFolder.isEmpty() ? elsewhere : folders.root.filePath(configFolder);
    QVERIFY(QDir().mkpath(startedIn));
    const QString config = QDir(configFolder.isEmpty() ? folders.root.path() : startedIn).filePath(QStringLiteral("office.ini"));
    // Moving the settings out of the program folder leaves --config as the only way the program,
    // and the build that replaces it, can find the store.
    QVERIFY(QFile::rename(QDir(app).filePath(QStringLiteral("Kelvra.ini")), config));

    QProcess program;
    QProcessEnvironment env = offscreen();
    const QString state = folders.root.filePath(QStringLiteral("state"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), state);
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(startedIn);
    program.start(exe, {QStringLiteral("--config"), relative ? QFileInfo(config).fileName() : config});
    QVERIFY(program.waitForStarted());
    // If the old program never hands over, it is killed so the test does not leave it running, and
    // the check below fails.
    const bool ended = program.waitForFinished(60000);
    if (!ended)
        program.kill();
    QVERIFY2(ended, "the program did not end after starting the update");
    // Exit code 0 means the old program ended normally after starting the update script.
    QCOMPARE(program.exitCode(), 0);

    // The new build starts on the same settings and logs its start with its own version.
    const QString log = QDir(state).filePath(QStringLiteral("Kelvra/Kelvra.log"));
    // The log line names the absolute settings path even when only "office.ini" was passed, so a
    // relative name must be resolved before the new build starts.
    const QString started = QStringLiteral("Запуск Kelvra 1.0.0.36: Хранилище %1, файл настроек %2").arg(store, config);
    // The new build starts after the old one has ended, so the log is polled for up to 30 seconds
    // rather than read once.
    QVERIFY2(KelvraFixture::waitFor([&] { return QString::fromUtf8(readFile(log)).contains(started); }, 30000),
             qPrintable(QString::fromUtf8(readFile(log))));
    // It found itself up to date: no loop.
    QVERIFY(KelvraFixture::waitFor([&] {
        return QString::fromUtf8(readFile(log)).contains(QStringLiteral("Обновление Kelvra 1.0.0.36: не требуется"));
    }, 30000));
    // Its pid is in its log lines; it is ended here, its job done.
    const QStringList lines = QString::fromUtf8(readFile(log)).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (line.contains(started)) {
            // The pid sits between the first '[' and the next ']'; a line holding "[4242]" gives
            // 4242, and a line without one gives 0, which fails the check below.
            const qint64 pid = line.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0).toLongLong();
            QVERIFY(pid > 0);
            // The kill command sends its default signal to end the new build, which otherwise
            // keeps running after the test.
            QProcess::execute(QStringLiteral("kill"), {QString::number(pid)});
        }
    }
    // The script is gone from the program folder once the update has finished.
    QVERIFY(KelvraFixture::waitFor([&] { return !QFile::exists(QDir(app).filePath(updateScriptName())); }, 10000));
    QVERIFY(!QFile::exists(QDir(app).filePath(newExecutableName(QStringLiteral("Kelvra")))));
    // The executable was replaced in place: its bytes are now those of the published build.
    QCOMPARE(readFile(exe), newBuild);
    // Nothing was written into the working folder the old program was started from.
    QVERIFY(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    // Nothing but the settings file in the folder it was started in.
    if (relative)
        QCOMPARE(QDir(startedIn).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("office.ini")});
}

void TestSelfUpdate::decisionOverPublishedRows_data()
{
    // Each row is split on spaces into name, version and kind, so names and versions must not
    // contain spaces.
    QTest::addColumn<QStringList>("rows");       // "name version kind": kind "build" (the program) or "text"
    QTest::addColumn<QString>("folder");         // "writable" or "locked"
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("warned");

    using O = UpdateCheck::Outcome;
    const QString v = QStringLiteral(KELVRA_VERSION);
    QTest::newRow("one newer row") << QStringList{"Kelvra " + v + " build"} << "writable" << int(O::Started) << false;
    QTest::newRow("no row") << QStringList{} << "writable" << int(O::Declined) << false;
    // More than one newer row is declined, and so is a newer row alongside an older one, whichever
    // order they come in.
    QTest::newRow("two newer rows") << QStringList{"Kelvra " + v + " build", "Kelvra " + v + " build"} << "writable"
                                    << int(O::Declined) << false;
    QTest::newRow("a newer and an older row") << QStringList{"Kelvra " + v + " build", "Kelvra 1.0.0.1 build"}
                                              << "writable" << int(O::Declined) << false;
    QTest::newRow("an older and a newer row") << QStringList{"Kelvra 1.0.0.1 build", "Kelvra " + v + " build"}
                                              << "writable" << int(O::Declined) << false;
    QTest::newRow("the running version") << QStringList{"Kelvra 1.0.0.34 build"} << "writable" << int(O::Declined) << false;
    QTest::newRow("another program's row only") << QStringList{"Other " + v + " build"} << "writable" << int(O::Declined) << false;
    QTest::newRow("text published") << QStringList{"Kelvra " + v + " text"} << "writable" << int(O::Refused) << false;
    // The published bytes are the built program, whose version note differs from the row's
    // version, so the row is refused.
    QTest::newRow("version the file does not carry") << QStringList{"Kelvra 9.9.9.9 build"} << "writable" << int(O::Refused)
                                                     << false;
    QTest::newRow("installed where it cannot be written") << QStringList{"Kelvra " + v + " build"} << "locked"
                                                          << int(O::NotInstallable) << true;
}

void TestSelfUpdate::decisionOverPublishedRows()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, folder);
    QFETCH(int, outcome);
    QFETCH(bool, warned);

    // The fixture is not started yet, so runningProgram and the published rows are in place before
    // the update check runs.
    KelvraFixture f(KelvraFixture::Start::No);
    const QByteArray build = readFile(QStringLiteral(KELVRA_EXE_PATH));
    for (const QString &row : rows) {
        const QStringList parts = row.split(QLatin1Char(' '));
        // Rows go into the fixture's own store; a "text" row publishes bytes that are not a
        // program.
        publish(f.dir.path(), parts[1], parts[2] == QLatin1String("build") ? build : QByteArray("not a program\n"), parts[0]);
    }
    QTemporaryDir programDir;
    RunningProgram program;
    program.name = QStringLiteral("Kelvra");
    program.version = QStringLiteral("1.0.0.34");
    program.fileName = QStringLiteral("Kelvra");
    program.folder = programDir.path();
    if (folder == QLatin1String("locked")) {
        QFile plain(programDir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        // "plain" is a file, so no folder can be created beneath it and the program folder cannot
        // take the new executable.
        program.folder = programDir.filePath(QStringLiteral("plain/bin"));   // cannot take files, even for root
    }
    program.arguments = QStringList{QStringLiteral("--config"), QStringLiteral("/etc/kelvra.ini")};
    f.runningProgram = program;
    // A leftover script from an earlier update.
    QFile leftover(programDir.filePath(updateScriptName()));
    QVERIFY(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    // start returns false when the update was started in place of showing the main window.
    const bool started = f.start();
    const auto expected = UpdateCheck::Outcome(outcome);
    const QString newExe = programDir.filePath(newExecutableName(QStringLiteral("Kelvra")));
    if (expected == UpdateCheck::Outcome::Started) {
        QVERIFY(!started);
        QVERIFY(f.waitFor([&f] { return f.quitRequests > 0; }));
        // The launch records the program folder followed by the arguments the program was started
        // with, so the new build gets the same --config.
        QCOMPARE(f.updateLaunches, QStringList{program.folder} + program.arguments);
        QCOMPARE(readFile(newExe), build);
        // The script the update wrote stands where the leftover was.
        QVERIFY(QFile::exists(programDir.filePath(updateScriptName())));
        QVERIFY(f.dialogs.calls.isEmpty());
        return;
    }
    QVERIFY2(started, qPrintable(f.dialogs.texts().join(QLatin1Char('\n'))));
    QVERIFY(f.main().isVisible());
    QCOMPARE(f.quitRequests, 0);
    QVERIFY(f.updateLaunches.isEmpty());
    QVERIFY(!QFile::exists(newExe));
    // In the locked case the leftover is not in the program folder, so its fate is not checked.
    if (folder == QLatin1String("writable"))
        QVERIFY(!QFile::exists(programDir.filePath(updateScriptName())));
    // Only the case where the folder cannot be written warns the user; other declines and refusals
    // are silent.
    QCOMPARE(f.dialogs.calls.size(), warned ? 1 : 0);
    if (warned) {
        QCOMPARE(f.dialogs.calls.first().kind, ScriptedDialogs::Kind::Warning);
        QVERIFY2(f.dialogs.calls.first().text.contains(QStringLiteral("Опубликована версия %1").arg(KELVRA_VERSION)),
                 qPrintable(f.dialogs.calls.first().text));
        QVERIFY(f.dialogs.calls.first().text.contains(QStringLiteral("Обратитесь к администратору")));
    }
    // Every decision is logged with its reason.
    const QString log = QString::fromUtf8(readFile(EventLog::filePath()));
    // Only the log prefix with the running version is fixed here; the reason after it differs
    // between rows.
    QVERIFY2(log.contains(QStringLiteral("Обновление Kelvra 1.0.0.34: ")), qPrintable(log));
}

void TestSelfUpdate::noNewerBuildRemovesLeftoverScriptFromProgramFolder()
{
    Folders folders;
    const QString &store = folders.store;
    const QString &app = folders.app;
    const QString &elsewhere = folders.elsewhere;
    // The row's bytes are a shell script, so the ELF check below shows the executable was not
    // replaced by it.
    publish(store, QStringLiteral("1.0.0.35"), "#!/bin/sh\n");   // same version: no update
    const QString exe = installProgram(app, store);
    QVERIFY(!exe.isEmpty());
    for (const QString &folder : {app, elsewhere}) {
        QFile leftover(QDir(folder).filePath(updateScriptName()));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("exit 0\n");
    }

    QProcess program;
    QProcessEnvironment env = offscreen();
    env.insert(QStringLiteral("XDG_STATE_HOME"), folders.root.filePath(QStringLiteral("state")));
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(elsewhere);
    // --screenshot lets the run end by itself, so waitForFinished returns and the exit code can be
    // checked.
    program.start(exe, {QStringLiteral("--screenshot"), folders.root.filePath(QStringLiteral("shots"))});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    // A leftover script in the program folder is removed even when no update takes place.
    QVERIFY(!QFile::exists(QDir(app).filePath(updateScriptName())));
    QVERIFY(QFile::exists(QDir(elsewhere).filePath(updateScriptName())));   // not the program's folder: left alone
    QFile unchanged(exe);
    QVERIFY(unchanged.open(QIODevice::ReadOnly));
    // The first four bytes are the ELF header's magic, so the file is still the built program.
    QVERIFY(unchanged.read(4) == QByteArray("\x7f" "ELF"));
}

QTEST_MAIN(TestSelfUpdate)
#include "test_selfupdate.moc"

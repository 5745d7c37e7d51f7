// The self-update end to end: the built program, started from another working
// folder, finds a newer published build, hands over to the update script and
// ends; the script puts the new build in place and starts it.
#include "data/EmbeddedStore.h"
#include "fixture/KelvraFixture.h"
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

void publish(const QString &store, const QString &version, const QByteArray &exe)
{
    EmbeddedStore::ensure(store);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("publish"));
        db.setDatabaseName(EmbeddedStore::productionFile(store));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO Prog_Update (Prog_Name, Prog_ver, Prog_Exe) VALUES ('Kelvra', ?, ?)")));
        q.addBindValue(version);
        q.addBindValue(exe);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("publish"));
}

// A copy of the built program in its own folder, reading the store through Kelvra.ini beside it.
QString installProgram(const QString &folder, const QString &store)
{
    QDir().mkpath(folder);
    const QString exe = QDir(folder).filePath(QStringLiteral("Kelvra"));
    if (!QFile::copy(QStringLiteral(KELVRA_EXE_PATH), exe))
        return {};
    QFile ini(QDir(folder).filePath(QStringLiteral("Kelvra.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return {};
    ini.write(QStringLiteral("[Connection]\nDriver=sqlite\nStore=%1\n").arg(store).toUtf8());
    return exe;
}

// The folders of one run: the store, the program's own folder, and another
// working folder to start it from.
struct Folders {
    QTemporaryDir root;
    QString store = root.filePath(QStringLiteral("store"));
    QString app = root.filePath(QStringLiteral("app"));
    QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    Folders() { QDir().mkpath(elsewhere); }
};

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
    void newerBuildReplacesTheProgram();
    void noNewerBuildRemovesLeftoverScriptFromProgramFolder();
};

void TestSelfUpdate::newerBuildReplacesTheProgram()
{
    Folders folders;
    const QString &store = folders.store;
    const QString &app = folders.app;
    const QString &elsewhere = folders.elsewhere;
    // The "new build" records that it ran, and where.
    const QByteArray newBuild = "#!/bin/sh\npwd > \"$(dirname \"$0\")/ran-new-build\"\n";
    publish(store, QStringLiteral("1.0.0.100"), newBuild);
    const QString exe = installProgram(app, store);
    QVERIFY(!exe.isEmpty());

    QProcess program;
    program.setProcessEnvironment(offscreen());
    program.setWorkingDirectory(elsewhere);
    program.start(exe, {});
    QVERIFY(program.waitForStarted());
    const bool ended = program.waitForFinished(60000);
    if (!ended)
        program.kill();
    QVERIFY2(ended, "the program did not end after starting the update");
    QCOMPARE(program.exitCode(), 0);

    const QString marker = QDir(app).filePath(QStringLiteral("ran-new-build"));
    QVERIFY2(KelvraFixture::waitFor([&] { return QFile::exists(marker); }, 30000), "the new build was not started");
    QVERIFY(KelvraFixture::waitFor([&] { return !QFile::exists(QDir(app).filePath(updateScriptName())); }, 10000));
    QVERIFY(!QFile::exists(QDir(app).filePath(newExecutableName(QStringLiteral("Kelvra")))));
    QFile replaced(exe);
    QVERIFY(replaced.open(QIODevice::ReadOnly));
    QCOMPARE(replaced.readAll(), newBuild);
    QVERIFY(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

void TestSelfUpdate::noNewerBuildRemovesLeftoverScriptFromProgramFolder()
{
    Folders folders;
    const QString &store = folders.store;
    const QString &app = folders.app;
    const QString &elsewhere = folders.elsewhere;
    publish(store, QStringLiteral("1.0.0.35"), "#!/bin/sh\n");   // same version: no update
    const QString exe = installProgram(app, store);
    QVERIFY(!exe.isEmpty());
    for (const QString &folder : {app, elsewhere}) {
        QFile leftover(QDir(folder).filePath(updateScriptName()));
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.write("exit 0\n");
    }

    QProcess program;
    program.setProcessEnvironment(offscreen());
    program.setWorkingDirectory(elsewhere);
    program.start(exe, {QStringLiteral("--screenshot"), folders.root.filePath(QStringLiteral("shots"))});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFile::exists(QDir(app).filePath(updateScriptName())));
    QVERIFY(QFile::exists(QDir(elsewhere).filePath(updateScriptName())));   // not the program's folder: left alone
    QFile unchanged(exe);
    QVERIFY(unchanged.open(QIODevice::ReadOnly));
    QVERIFY(unchanged.read(4) == QByteArray("\x7f" "ELF"));
}

QTEST_GUILESS_MAIN(TestSelfUpdate)
#include "test_selfupdate.moc"

// The self-update's rules: version order, the decision, the files it writes
// and the script that swaps the executables.
#include "update/UpdateRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringConverter>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

Q_DECLARE_METATYPE(UpdateDecision)

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Restores the current folder when the test ends, however it ends.
class CurrentFolder {
public:
    explicit CurrentFolder(const QString &path) : m_saved(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentFolder() { QDir::setCurrent(m_saved); }

private:
    QString m_saved;
};

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT

private slots:
    void newerVersion_data();
    void newerVersion();
    void decision_data();
    void decision();

    void batLines();
    void batQuotesNamesWithBlanks();
    void batCyrillicNameInAnsi();

    void writesBothFiles();
    void unwritableFolderThrows();
    void leftoverScriptRemovedFromProgramFolder();

    void scriptSwapsAndRestarts_data();
    void scriptSwapsAndRestarts();
    void scriptWaitsForTheOldProcess();
};

void TestUpdate::newerVersion_data()
{
    QTest::addColumn<QVariant>("published");
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("newer");

    const QString running = QStringLiteral("1.0.0.35");
    QTest::newRow("greater") << QVariant(QStringLiteral("1.0.0.36")) << running << true;
    QTest::newRow("equal") << QVariant(QStringLiteral("1.0.0.35")) << running << false;
    QTest::newRow("lesser") << QVariant(QStringLiteral("1.0.0.34")) << running << false;
    QTest::newRow("1.0.0.100 by number") << QVariant(QStringLiteral("1.0.0.100")) << running << true;
    QTest::newRow("1.0.0.4 by number") << QVariant(QStringLiteral("1.0.0.4")) << running << false;
    QTest::newRow("major part decides") << QVariant(QStringLiteral("2.0")) << running << true;
    QTest::newRow("missing parts are 0") << QVariant(QStringLiteral("1.0.0.35.0")) << running << false;
    QTest::newRow("extra part above 0") << QVariant(QStringLiteral("1.0.0.35.1")) << running << true;
    QTest::newRow("leading zeros") << QVariant(QStringLiteral("1.0.0.035")) << running << false;
    QTest::newRow("parts beyond 64 bits") << QVariant(QStringLiteral("1.0.0.99999999999999999999999")) << running
                                          << true;
    QTest::newRow("null") << QVariant() << running << false;
    QTest::newRow("typed null") << QVariant(QMetaType::fromType<QString>()) << running << false;
    QTest::newRow("null against empty running") << QVariant() << QString() << false;
    QTest::newRow("empty running") << QVariant(QStringLiteral("0.1")) << QString() << true;
    QTest::newRow("both empty") << QVariant(QString(QLatin1String(""))) << QString() << false;
    QTest::newRow("empty published") << QVariant(QString(QLatin1String(""))) << running << false;
    // Not two dotted numbers: character order.
    QTest::newRow("text: letter after digit") << QVariant(QStringLiteral("1.0.0.35a")) << running << true;
    QTest::newRow("text: digit before letter") << QVariant(QStringLiteral("1.0.0.100a")) << running << false;
    QTest::newRow("text: beta") << QVariant(QStringLiteral("1.0.0.4-beta")) << running << true;
    QTest::newRow("text: running not numeric") << QVariant(QStringLiteral("1.0.0.100")) << QStringLiteral("1.0.0.35b")
                                               << false;
    QTest::newRow("text: prefix is lesser") << QVariant(QStringLiteral("v1")) << QStringLiteral("v1.0") << false;
    QTest::newRow("text: longer is greater") << QVariant(QStringLiteral("v1.0")) << QStringLiteral("v1") << true;
    QTest::newRow("text: case by code") << QVariant(QStringLiteral("V2")) << QStringLiteral("v1") << false;
    QTest::newRow("double dot is text") << QVariant(QStringLiteral("1..2")) << QStringLiteral("1.1") << false;
}

void TestUpdate::newerVersion()
{
    QFETCH(QVariant, published);
    QFETCH(QString, running);
    QFETCH(bool, newer);
    QCOMPARE(isNewerVersion(published, running), newer);
}

void TestUpdate::decision_data()
{
    QTest::addColumn<int>("rowCount");
    QTest::addColumn<QVariant>("progName");
    QTest::addColumn<QVariant>("progVer");
    QTest::addColumn<QVariant>("progExe");
    QTest::addColumn<QString>("running");
    QTest::addColumn<UpdateDecision>("decision");

    const QVariant name(QStringLiteral("Kelvra"));
    const QVariant newer(QStringLiteral("1.0.0.36"));
    const QVariant exe(QByteArray("MZ\x90\0", 4));
    const QString running = QStringLiteral("1.0.0.35");
    const auto update = UpdateDecision::Update;
    const auto decline = UpdateDecision::Decline;

    QTest::newRow("newer build") << 1 << name << newer << exe << running << update;
    QTest::newRow("no row") << 0 << QVariant() << QVariant() << QVariant() << running << decline;
    QTest::newRow("two rows") << 2 << name << newer << exe << running << decline;
    QTest::newRow("name differs in case") << 1 << QVariant(QStringLiteral("kelvra")) << newer << exe << running
                                          << decline;
    QTest::newRow("name with trailing blank") << 1 << QVariant(QStringLiteral("Kelvra ")) << newer << exe << running
                                              << decline;
    QTest::newRow("null name") << 1 << QVariant() << newer << exe << running << decline;
    QTest::newRow("equal version") << 1 << name << QVariant(running) << exe << running << decline;
    QTest::newRow("lesser version") << 1 << name << QVariant(QStringLiteral("1.0.0.34")) << exe << running << decline;
    QTest::newRow("1.0.0.100 over 1.0.0.35") << 1 << name << QVariant(QStringLiteral("1.0.0.100")) << exe << running
                                             << update;
    QTest::newRow("1.0.0.4 under 1.0.0.35") << 1 << name << QVariant(QStringLiteral("1.0.0.4")) << exe << running
                                            << decline;
    QTest::newRow("null version") << 1 << name << QVariant() << exe << running << decline;
    QTest::newRow("running without version") << 1 << name << newer << exe << QString() << update;
    QTest::newRow("text version") << 1 << name << QVariant(QStringLiteral("1.0.0.35-fix")) << exe << running
                                  << update;
    QTest::newRow("null Prog_Exe") << 1 << name << newer << QVariant() << running << decline;
    QTest::newRow("empty Prog_Exe") << 1 << name << newer << QVariant(QByteArray()) << running << decline;
}

void TestUpdate::decision()
{
    QFETCH(int, rowCount);
    QFETCH(QVariant, progName);
    QFETCH(QVariant, progVer);
    QFETCH(QVariant, progExe);
    QFETCH(QString, running);
    QFETCH(UpdateDecision, decision);

    const PublishedRow row{rowCount, progName, progVer, progExe};
    QCOMPARE(decideUpdate(row, QStringLiteral("Kelvra"), running), decision);
}

void TestUpdate::batLines()
{
    const QByteArray expected = ":label1\r\n"
                                "if Exist Kelvra_new.exe del Kelvra.exe else goto Label3\r\n"
                                "if Exist Kelvra.exe goto label1\r\n"
                                ":label2\r\n"
                                "ren Kelvra_new.exe Kelvra.exe\r\n"
                                "if Exist Kelvra_new.exe goto label2\r\n"
                                ":label3\r\n"
                                "Kelvra.exe\r\n"
                                "del update.bat\r\n";
    QCOMPARE(updateBatBytes(QStringLiteral("Kelvra")), expected);
}

void TestUpdate::batQuotesNamesWithBlanks()
{
    const QByteArray expected = ":label1\r\n"
                                "if Exist \"Kelvra (2)_new.exe\" del \"Kelvra (2).exe\" else goto Label3\r\n"
                                "if Exist \"Kelvra (2).exe\" goto label1\r\n"
                                ":label2\r\n"
                                "ren \"Kelvra (2)_new.exe\" \"Kelvra (2).exe\"\r\n"
                                "if Exist \"Kelvra (2)_new.exe\" goto label2\r\n"
                                ":label3\r\n"
                                "\"Kelvra (2).exe\"\r\n"
                                "del update.bat\r\n";
    QCOMPARE(updateBatBytes(QStringLiteral("Kelvra (2)")), expected);
    QVERIFY(updateBatBytes(QStringLiteral("100%")).contains("\"100%%.exe\""));
}

void TestUpdate::batCyrillicNameInAnsi()
{
    QStringEncoder cp1251("windows-1251");
    if (!cp1251.isValid())
        QSKIP("this Qt has no Windows-1251 encoder");
    const QByteArray bytes = updateBatBytes(QStringLiteral("Приказы"));
    QVERIFY(bytes.contains(QByteArray("\r\n\xCF\xF0\xE8\xEA\xE0\xE7\xFB.exe\r\n")));
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
}

void TestUpdate::writesBothFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray exe("new build\n");
    // An older pair from an earlier failed update is replaced.
    QVERIFY(writeFile(dir.filePath(newExecutableName(QStringLiteral("Kelvra"))), QByteArray(100, 'x')));
    QVERIFY(writeFile(dir.filePath(updateScriptName()), QByteArray(100, 'y')));

    writeUpdateFiles(dir.path(), QStringLiteral("Kelvra"), exe);

    const QString newExe = dir.filePath(newExecutableName(QStringLiteral("Kelvra")));
    const QString script = dir.filePath(updateScriptName());
    QCOMPARE(readFile(newExe), exe);
    QCOMPARE(readFile(script), updateScriptBytes(QStringLiteral("Kelvra")));
#ifndef Q_OS_WIN
    QVERIFY(QFileInfo(newExe).isExecutable());
    QVERIFY(QFileInfo(script).isExecutable());
#endif
}

void TestUpdate::unwritableFolderThrows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("gone"));
    try {
        writeUpdateFiles(folder, QStringLiteral("Kelvra"), QByteArray("x"));
        QFAIL("no error for a folder that does not exist");
    } catch (const std::runtime_error &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.startsWith(QStringLiteral("Не удалось записать файл")), qPrintable(message));
        QVERIFY2(message.contains(newExecutableName(QStringLiteral("Kelvra"))), qPrintable(message));
    }
    QVERIFY(!QFileInfo::exists(folder));
}

void TestUpdate::leftoverScriptRemovedFromProgramFolder()
{
    QTemporaryDir program;
    QTemporaryDir elsewhere;
    QVERIFY(program.isValid() && elsewhere.isValid());
    CurrentFolder current(elsewhere.path());
    QVERIFY(writeFile(program.filePath(updateScriptName()), "old"));
    QVERIFY(writeFile(elsewhere.filePath(updateScriptName()), "not ours"));

    removeLeftoverScript(program.path());
    QVERIFY(!QFileInfo::exists(program.filePath(updateScriptName())));
    QVERIFY(QFileInfo::exists(elsewhere.filePath(updateScriptName())));

    removeLeftoverScript(program.path());   // nothing left: no failure
}

void TestUpdate::scriptSwapsAndRestarts_data()
{
    QTest::addColumn<QString>("programName");
    QTest::newRow("Kelvra") << QStringLiteral("Kelvra");
    QTest::newRow("blanks and quotes") << QStringLiteral("Kel vra's $x");
    QTest::newRow("leading dash") << QStringLiteral("-Kelvra");
}

void TestUpdate::scriptSwapsAndRestarts()
{
#ifdef Q_OS_WIN
    QSKIP("the batch script is checked by its lines");
#endif
    QFETCH(QString, programName);
    QTemporaryDir program;
    QTemporaryDir elsewhere;
    QVERIFY(program.isValid() && elsewhere.isValid());
    CurrentFolder current(elsewhere.path());

    // The old build, and a new one that leaves a marker beside itself when started.
    const QString oldExe = program.filePath(programName);
    QVERIFY(writeFile(oldExe, "#!/bin/sh\necho old > \"$(dirname \"$0\")/wrong\"\n"));
    QFile::setPermissions(oldExe, QFile::permissions(oldExe) | QFile::ExeOwner);
    const QByteArray newBuild = "#!/bin/sh\npwd > \"$(dirname \"$0\")/marker\"\n";
    writeUpdateFiles(program.path(), programName, newBuild);

    // The pid of a process that has already ended.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"), {});
    QVERIFY(ended.waitForStarted());
    const qint64 pid = ended.processId();
    QVERIFY(ended.waitForFinished());

    startUpdateScript(program.path(), pid);

    const QString marker = program.filePath(QStringLiteral("marker"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker) && !readFile(marker).isEmpty(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(program.filePath(updateScriptName())), 20000);
    QVERIFY(!QFileInfo::exists(program.filePath(newExecutableName(programName))));
    QVERIFY(!QFileInfo::exists(program.filePath(QStringLiteral("wrong"))));
    QCOMPARE(readFile(oldExe), newBuild);
    // The new build was started in its own folder.
    QCOMPARE(QString::fromLocal8Bit(readFile(marker)).trimmed(), QFileInfo(program.path()).canonicalFilePath());
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestUpdate::scriptWaitsForTheOldProcess()
{
#ifdef Q_OS_WIN
    QSKIP("the batch script waits on the file itself");
#endif
    QTemporaryDir program;
    QVERIFY(program.isValid());
    const QString oldExe = program.filePath(QStringLiteral("Kelvra"));
    QVERIFY(writeFile(oldExe, "old"));
    writeUpdateFiles(program.path(), QStringLiteral("Kelvra"), "#!/bin/sh\ntouch \"$(dirname \"$0\")/marker\"\n");

    // Stands in for the ending program.
    QProcess running;
    running.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    QVERIFY(running.waitForStarted());

    startUpdateScript(program.path(), running.processId());

    // While the old process lives, nothing is swapped.
    QTest::qWait(600);
    QCOMPARE(readFile(oldExe), QByteArray("old"));
    QVERIFY(QFileInfo::exists(program.filePath(QStringLiteral("Kelvra_new"))));

    running.kill();
    QVERIFY(running.waitForFinished());
    const QString marker = program.filePath(QStringLiteral("marker"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(program.filePath(updateScriptName())), 20000);
    QVERIFY(!QFileInfo::exists(program.filePath(QStringLiteral("Kelvra_new"))));
}

QTEST_GUILESS_MAIN(TestUpdate)
#include "test_update.moc"

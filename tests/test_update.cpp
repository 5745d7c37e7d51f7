// The self-update's rules: version order, the decision, the files it writes
// and the script that swaps the executables.
#include "update/UpdateRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringConverter>
#include <QTemporaryDir>
#include <QtTest>

#include <stdexcept>

// Lets UpdateDecision travel through QVariant, so the decision column can hold it and QFETCH can
// read it back out.
Q_DECLARE_METATYPE(UpdateDecision)

namespace {

// Succeeds only when the file opens and every byte is written, so a short write counts as a
// failure. Empty bytes succeed, because 0 written equals a size of 0.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as an empty array. Comparisons therefore see a missing file
// and an empty file alike.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Restores the current folder when the test ends, however it ends.
class CurrentFolder {
public:
    // The current path is captured in the initializer, before the switch, so the destructor
    // returns to the folder that was current when the guard was made. The result of setCurrent is
    // not checked.
    explicit CurrentFolder(const QString &path) : m_saved(QDir::currentPath()) { QDir::setCurrent(path); }
    ~CurrentFolder() { QDir::setCurrent(m_saved); }

private:
    QString m_saved;
};

} // namespace

// Each slot that has a _data companion runs once per row of that table; the row name appears in
// any failure message.
class TestUpdate : public QObject {
    Q_OBJECT

private slots:
    void newerVersion_data();
    void newerVersion();
    void decision_data();
    void decision();

    // The batch-script slots compare exact bytes, line endings included, so any change to the
    // generated text must be matched here.
    void batLines();
    void batQuotesNamesWithBlanks();
    void batCyrillicNameInAnsi();

    // These slots work on real temporary folders; leftoverScriptRemovedFromProgramFolder also
    // moves the process's current folder for its duration.
    void writesBothFiles();
    void unwritableFolderThrows();
    void leftoverScriptRemovedFromProgramFolder();

    // The swap tests run the generated shell script for real, so they are skipped on Windows.
    void scriptSwapsAndRestarts_data();
    void scriptSwapsAndRestarts();
    void scriptWaitsForTheOldProcess();

    void executableKinds_data();
    void executableKinds();
    void publishedBuildChecked_data();
    void publishedBuildChecked();
    void noticeOncePerVersion();
    void folderWritability();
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
    // The running version's missing fifth part counts as 0, so 35.0 equals 35 and is not newer.
    QTest::newRow("missing parts are 0") << QVariant(QStringLiteral("1.0.0.35.0")) << running << false;
    QTest::newRow("extra part above 0") << QVariant(QStringLiteral("1.0.0.35.1")) << running << true;
    // 035 and 35 are the same number, so the versions are equal and the published one is not
    // newer.
    QTest::newRow("leading zeros") << QVariant(QStringLiteral("1.0.0.035")) << running << false;
    // The extra part overflows a 64-bit integer yet must still count as greater, so part
    // comparison cannot rely on a fixed-width conversion.
    QTest::newRow("parts beyond 64 bits") << QVariant(QStringLiteral("1.0.0.99999999999999999999999")) << running
                                          << true;
    // A null published value is never newer, whether it is untyped, a typed null string, or
    // compared against an empty running version.
    QTest::newRow("null") << QVariant() << running << false;
    QTest::newRow("typed null") << QVariant(QMetaType::fromType<QString>()) << running << false;
    QTest::newRow("null against empty running") << QVariant() << QString() << false;
    // An empty running version loses to any non-empty published one, so 0.1 counts as newer.
    QTest::newRow("empty running") << QVariant(QStringLiteral("0.1")) << QString() << true;
    QTest::newRow("both empty") << QVariant(QString(QLatin1String(""))) << QString() << false;
    QTest::newRow("empty published") << QVariant(QString(QLatin1String(""))) << running << false;
    // Not two dotted numbers: character order.
    QTest::newRow("text: letter after digit") << QVariant(QStringLiteral("1.0.0.35a")) << running << true;
    QTest::newRow("text: digit before letter") << QVariant(QStringLiteral("1.0.0.100a")) << running << false;
    // Position 6 holds '4' against '3', so the beta text sorts above the running version.
    QTest::newRow("text: beta") << QVariant(QStringLiteral("1.0.0.4-beta")) << running << true;
    QTest::newRow("text: running not numeric") << QVariant(QStringLiteral("1.0.0.100")) << QStringLiteral("1.0.0.35b")
                                               << false;
    QTest::newRow("text: prefix is lesser") << QVariant(QStringLiteral("v1")) << QStringLiteral("v1.0") << false;
    QTest::newRow("text: longer is greater") << QVariant(QStringLiteral("v1.0")) << QStringLiteral("v1") << true;
    // 'V' has a lower character code than 'v', so V2 sorts below v1.
    QTest::newRow("text: case by code") << QVariant(QStringLiteral("V2")) << QStringLiteral("v1") << false;
    // An empty part makes 1..2 text. Position 2 then holds '.' against '1', and '.' sorts lower,
    // so it is not newer.
    QTest::newRow("double dot is text") << QVariant(QStringLiteral("1..2")) << QStringLiteral("1.1") << false;
}

void TestUpdate::newerVersion()
{
    QFETCH(QVariant, published);
    QFETCH(QString, running);
    QFETCH(bool, newer);
    QCOMPARE(isNewerVersion(published, running), newer);
}

// Only these rows decide Update: exactly one row, a name equal to "Kelvra" in case and blanks, a
// newer version, and non-empty executable bytes. Every other combination declines.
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
    // The length is passed explicitly so the embedded zero byte stays inside the four-byte array
    // instead of ending it.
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
    // Character order applies here: the running version is a prefix of the longer text, so the
    // longer one is greater.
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

    // The aggregate's fields are in this order: row count, name, version, executable bytes. The
    // expected name is always "Kelvra".
    const PublishedRow row{rowCount, progName, progVer, progExe};
    QCOMPARE(decideUpdate(row, QStringLiteral("Kelvra"), running), decision);
}

// The expected script loops deleting the old executable until it is gone, then loops renaming the
// new one into its place. After that it starts the program with the caller's arguments and deletes
// itself. Every line ends in CR LF.
void TestUpdate::batLines()
{
    const QByteArray expected = ":label1\r\n"
                                "if Exist Kelvra_new.exe del Kelvra.exe else goto Label3\r\n"
                                "if Exist Kelvra.exe goto label1\r\n"
                                ":label2\r\n"
                                "ren Kelvra_new.exe Kelvra.exe\r\n"
                                "if Exist Kelvra_new.exe goto label2\r\n"
                                ":label3\r\n"
                                "Kelvra.exe %*\r\n"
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
                                "\"Kelvra (2).exe\" %*\r\n"
                                "del update.bat\r\n";
    QCOMPARE(updateBatBytes(QStringLiteral("Kelvra (2)")), expected);
    // A percent sign is doubled so the batch interpreter reads it as a literal character and not
    // as a variable reference.
    QVERIFY(updateBatBytes(QStringLiteral("100%")).contains("\"100%%.exe\""));
}

void TestUpdate::batCyrillicNameInAnsi()
{
    // Without this encoder the expected bytes cannot be compared meaningfully, so the test skips.
    QStringEncoder cp1251("windows-1251");
    if (!cp1251.isValid())
        QSKIP("this Qt has no Windows-1251 encoder");
    // The script is expected to carry the name in the single-byte Windows code page; the test
    // compares its raw bytes.
    const QByteArray bytes = updateBatBytes(QStringLiteral("Приказы"));
    QVERIFY(bytes.contains(QByteArray("\r\n\xCF\xF0\xE8\xEA\xE0\xE7\xFB.exe %*\r\n")));
    // The file must begin directly with script text, with no leading marker bytes before the first
    // label.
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
    // The expected text is updateScriptBytes, the current platform's script, rather than the batch
    // form tested above.
    QCOMPARE(readFile(script), updateScriptBytes(QStringLiteral("Kelvra")));
#ifndef Q_OS_WIN
    // On non-Windows systems both files must carry execute permission, or the script could not run
    // or start the new build.
    QVERIFY(QFileInfo(newExe).isExecutable());
    QVERIFY(QFileInfo(script).isExecutable());
#endif
}

void TestUpdate::unwritableFolderThrows()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder is named but never created, so the first write must fail.
    const QString folder = dir.filePath(QStringLiteral("gone"));
    try {
        writeUpdateFiles(folder, QStringLiteral("Kelvra"), QByteArray("x"));
        // This line is reached only when no exception was thrown.
        QFAIL("no error for a folder that does not exist");
    } catch (const std::runtime_error &e) {
        const QString message = QString::fromUtf8(e.what());
        // The message must start with the expected text and name the new executable's file, so a
        // user can see which file failed.
        QVERIFY2(message.startsWith(QStringLiteral("Не удалось сохранить файл")), qPrintable(message));
        QVERIFY2(message.contains(newExecutableName(QStringLiteral("Kelvra"))), qPrintable(message));
    }
    // Writing must not create the missing folder as a side effect.
    QVERIFY(!QFileInfo::exists(folder));
}

void TestUpdate::leftoverScriptRemovedFromProgramFolder()
{
    QTemporaryDir program;
    QTemporaryDir elsewhere;
    QVERIFY(program.isValid() && elsewhere.isValid());
    // The current folder points elsewhere and holds its own script, so the checks prove removal
    // uses the given program folder, not a relative name resolved against the current folder.
    CurrentFolder current(elsewhere.path());
    QVERIFY(writeFile(program.filePath(updateScriptName()), "old"));
    QVERIFY(writeFile(elsewhere.filePath(updateScriptName()), "not ours"));

    removeLeftoverScript(program.path());
    QVERIFY(!QFileInfo::exists(program.filePath(updateScriptName())));
    QVERIFY(QFileInfo::exists(elsewhere.filePath(updateScriptName())));

    // A second call, with nothing left to remove, must neither fail nor throw.
    removeLeftoverScript(program.path());   // nothing left: no failure
}

void TestUpdate::scriptSwapsAndRestarts_data()
{
    QTest::addColumn<QString>("programName");
    QTest::addColumn<QString>("fileName");        // the running file's own name
    QTest::addColumn<QStringList>("arguments");   // the old build's, for the new one
    QTest::newRow("Kelvra") << QStringLiteral("Kelvra") << QStringLiteral("Kelvra") << QStringList{};
    // Blanks, a quote and a dollar sign test that the shell script quotes the name.
    QTest::newRow("blanks and quotes") << QStringLiteral("Kel vra's $x") << QStringLiteral("Kel vra's $x") << QStringList{};
    // A leading dash tests that the name is not taken as a command option.
    QTest::newRow("leading dash") << QStringLiteral("-Kelvra") << QStringLiteral("-Kelvra") << QStringList{};
    // The running file's name differs from the program name, so the swap must target the file's
    // own name.
    QTest::newRow("dotted file name") << QStringLiteral("Kelvra") << QStringLiteral("Kelvra.x86_64") << QStringList{};
    // The blank and the semicolon must reach the new build as one argument, unchanged.
    QTest::newRow("arguments handed on") << QStringLiteral("Kelvra") << QStringLiteral("Kelvra")
                                         << QStringList{QStringLiteral("--config"), QStringLiteral("/srv/a b;c.ini")};
}

void TestUpdate::scriptSwapsAndRestarts()
{
#ifdef Q_OS_WIN
    QSKIP("the batch script is checked by its lines");
#endif
    QFETCH(QString, programName);
    QFETCH(QString, fileName);
    QFETCH(QStringList, arguments);
    QTemporaryDir program;
    QTemporaryDir elsewhere;
    QVERIFY(program.isValid() && elsewhere.isValid());
    CurrentFolder current(elsewhere.path());

    // The old build, and a new one that leaves a marker beside itself when started.
    const QString oldExe = program.filePath(fileName);
    // The old build writes "wrong" if it is ever run, so finding no such file later proves the
    // script started only the new build.
    QVERIFY(writeFile(oldExe, "#!/bin/sh\necho old > \"$(dirname \"$0\")/wrong\"\n"));
    QFile::setPermissions(oldExe, QFile::permissions(oldExe) | QFile::ExeOwner);
    // The new build writes its working folder, then one line per argument, into marker.tmp and
    // renames it to marker at the end. The polling below therefore never reads a half-written
    // marker.
    const QByteArray newBuild = "#!/bin/sh\npwd > \"$(dirname \"$0\")/marker.tmp\"\n"
                                "for a in \"$@\"; do echo \"$a\" >> \"$(dirname \"$0\")/marker.tmp\"; done\n"
                                "mv \"$(dirname \"$0\")/marker.tmp\" \"$(dirname \"$0\")/marker\"\n";
    // The running file's name is passed as well, so the script swaps that file.
    writeUpdateFiles(program.path(), programName, newBuild, fileName);

    // The pid of a process that has already ended.
    QProcess ended;
    ended.start(QStringLiteral("/bin/true"), {});
    QVERIFY(ended.waitForStarted());
    const qint64 pid = ended.processId();
    // By now this pid belongs to a finished process, so the script has nothing to wait for and
    // should swap at once.
    QVERIFY(ended.waitForFinished());

    startUpdateScript(program.path(), pid, arguments);

    const QString marker = program.filePath(QStringLiteral("marker"));
    // Both waits allow 20 seconds because the script runs on its own, outside the test's control.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker) && !readFile(marker).isEmpty(), 20000);
    // The script deletes itself once it is done.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(program.filePath(updateScriptName())), 20000);
    // The new executable has been renamed into place, so no file remains under its temporary name.
    QVERIFY(!QFileInfo::exists(program.filePath(newExecutableName(programName))));
    QVERIFY(!QFileInfo::exists(program.filePath(QStringLiteral("wrong"))));
    QCOMPARE(readFile(oldExe), newBuild);
    // The new build was started in its own folder, with the old build's arguments.
    const QStringList ran = QString::fromLocal8Bit(readFile(marker)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The first marker line must equal the canonical form of the program folder, which shows the
    // new build was started there.
    QCOMPARE(ran.value(0), QFileInfo(program.path()).canonicalFilePath());
    QCOMPARE(ran.mid(1), arguments);
    // When the file name differs from the program name, nothing may be created under the program
    // name.
    if (fileName != programName)
        QVERIFY(!QFileInfo::exists(program.filePath(programName)));
    // The current folder must stay empty: the script writes nothing relative to where it was
    // started from.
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
    // The sleeping process holds a live pid, which the script must wait on before swapping.
    running.start(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    QVERIFY(running.waitForStarted());

    startUpdateScript(program.path(), running.processId());

    // While the old process lives, nothing is swapped.
    QTest::qWait(600);
    QCOMPARE(readFile(oldExe), QByteArray("old"));
    QVERIFY(QFileInfo::exists(program.filePath(QStringLiteral("Kelvra_new"))));

    // Once the process ends, the swap and the restart must follow within the timeout.
    running.kill();
    QVERIFY(running.waitForFinished());
    const QString marker = program.filePath(QStringLiteral("marker"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(marker), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(program.filePath(updateScriptName())), 20000);
    QVERIFY(!QFileInfo::exists(program.filePath(QStringLiteral("Kelvra_new"))));
}

namespace {

// Builds a 64-byte header with the magic at offset 0, the class at 4 and the byte order at 5. The
// 16-bit machine goes at 18–19 in that order: data 2 puts the high byte first, anything else the
// low byte first. For example, machine 62 with data 1 sets byte 18 to 62 and byte 19 to 0.
QByteArray elfHeader(char elfClass, char data, quint16 machine)
{
    QByteArray h(64, '\0');
    h.replace(0, 4, "\x7f" "ELF");
    h[4] = elfClass;
    h[5] = data;
    h[data == 2 ? 18 : 19] = char(machine >> 8);
    h[data == 2 ? 19 : 18] = char(machine & 0xFF);
    return h;
}

// Builds a 0x200-byte image: "MZ" at 0, offset 0x80 stored at 0x3C, and the "PE\0\0" signature at
// 0x80. The machine is written little-endian at 0x84; for example, 0x8664 gives 0x64 then 0x86.
// The magic sits at 0x98, 24 bytes past the signature.
QByteArray peHeader(quint16 machine, quint16 magic)
{
    QByteArray h(0x200, '\0');
    h.replace(0, 2, "MZ");
    h[0x3C] = char(0x80);
    h.replace(0x80, 4, QByteArray("PE\0\0", 4));
    h[0x84] = char(machine & 0xFF);
    h[0x85] = char(machine >> 8);
    h[0x98] = char(magic & 0xFF);
    h[0x99] = char(magic >> 8);
    return h;
}

} // namespace

// Lets the Format enum be used as a QtTest column type and read back with QFETCH.
Q_DECLARE_METATYPE(ExecutableKind::Format)

void TestUpdate::executableKinds_data()
{
    using F = ExecutableKind::Format;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<F>("format");
    QTest::addColumn<int>("bits");
    QTest::addColumn<uint>("machine");

    QTest::newRow("ELF x86-64") << elfHeader(2, 1, 62) << F::Elf << 64 << 62u;
    QTest::newRow("ELF aarch64") << elfHeader(2, 1, 183) << F::Elf << 64 << 183u;
    QTest::newRow("ELF 32-bit i386") << elfHeader(1, 1, 3) << F::Elf << 32 << 3u;
    QTest::newRow("ELF big-endian") << elfHeader(2, 2, 21) << F::Elf << 64 << 21u;
    // An unknown class value makes the whole header unrecognised, even though the magic matches.
    QTest::newRow("ELF bad class") << elfHeader(7, 1, 62) << F::None << 0 << 0u;
    // Six bytes hold the magic but stop before the machine field.
    QTest::newRow("truncated ELF") << QByteArray("\x7f" "ELF\x02\x01") << F::None << 0 << 0u;
    QTest::newRow("PE32+ AMD64") << peHeader(0x8664, 0x20b) << F::Pe << 64 << 0x8664u;
    QTest::newRow("PE32 i386") << peHeader(0x14c, 0x10b) << F::Pe << 32 << 0x14cu;
    // Offset 0x3C holds 0, so the signature would be read at offset 0, where "MZ" stands instead
    // of "PE".
    QTest::newRow("MZ without PE") << QByteArray("MZ").append(QByteArray(0x100, '\0')) << F::None << 0 << 0u;
    // The offset field at 0x3C survives the cut, but it points to 0x80, past the last of the 0x60
    // bytes kept.
    QTest::newRow("PE offset past the end") << peHeader(0x8664, 0x20b).left(0x60) << F::None << 0 << 0u;
    QTest::newRow("text") << QByteArray("#!/bin/sh\necho new\n") << F::None << 0 << 0u;
    QTest::newRow("empty") << QByteArray() << F::None << 0 << 0u;
}

void TestUpdate::executableKinds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(ExecutableKind::Format, format);
    QFETCH(int, bits);
    QFETCH(uint, machine);
    const ExecutableKind kind = executableKind(bytes);
    QCOMPARE(kind.format, format);
    // For unrecognised bytes the bits and machine columns are zero and are not compared.
    if (format != ExecutableKind::Format::None) {
        QCOMPARE(kind.bits, bits);
        QCOMPARE(kind.machine, quint32(machine));
    }
}

void TestUpdate::publishedBuildChecked_data()
{
    QTest::addColumn<QString>("source");       // "program": the built program; "test": this test's own file
    QTest::addColumn<QByteArray>("bytes");     // otherwise these
    QTest::addColumn<QString>("rowVersion");
    QTest::addColumn<QString>("problem");      // a piece of the reason; empty: may be installed

    QTest::newRow("the build carrying the row's version") << "program" << QByteArray() << KELVRA_VERSION << "";
    // KELVRA_VERSION must be a string literal, because it is joined to the neighbouring literals
    // at compile time.
    QTest::newRow("row promises another version") << "program" << QByteArray() << "9.9.9.9" << "несёт версию «" KELVRA_VERSION "»";
    // The test's own executable is a real binary of the right platform but carries no version
    // information.
    QTest::newRow("executable without a version") << "test" << QByteArray() << KELVRA_VERSION << "не несёт сведений о версии";
    QTest::newRow("text published by mistake") << "" << QByteArray("Kelvra 1.0.0.36 release notes\n") << KELVRA_VERSION << "не является программой";
    QTest::newRow("Windows build") << "" << peHeader(0x8664, 0x20b) << KELVRA_VERSION << "другой платформы";
    // A valid 64-bit ELF whose machine differs from the built program's must be refused as another
    // platform.
    QTest::newRow("another machine") << "" << elfHeader(2, 1, 2) << KELVRA_VERSION << "другой платформы";
}

void TestUpdate::publishedBuildChecked()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, rowVersion);
    QFETCH(QString, problem);
    if (source == QLatin1String("program"))
        bytes = readFile(QStringLiteral(KELVRA_EXE_PATH));
    else if (source == QLatin1String("test"))
        bytes = readFile(QCoreApplication::applicationFilePath());
    QVERIFY(!bytes.isEmpty());
    // The host's kind comes from the first 4096 bytes of the built program, and the test requires
    // ELF, so the platform rows are checked against an ELF host.
    const ExecutableKind own = executableKind(readFile(QStringLiteral(KELVRA_EXE_PATH)).left(4096));
    QCOMPARE(own.format, ExecutableKind::Format::Elf);
    // An empty result means the bytes may be installed; otherwise the result holds the reason.
    const QString found = publishedBuildProblem(bytes, rowVersion, own);
    if (problem.isEmpty())
        QVERIFY2(found.isEmpty(), qPrintable(found));
    else
        QVERIFY2(found.contains(problem), qPrintable(found));
}

void TestUpdate::noticeOncePerVersion()
{
    QTemporaryDir dir;
    // The state file does not exist yet, so the first call must create it.
    const QString state = dir.filePath(QStringLiteral("state"));   // made on first use
    // Only the first call for a version returns true; repeats return false. A different version
    // returns true again, once.
    QVERIFY(takeFirstNotice(state, QStringLiteral("1.0.0.36")));
    QVERIFY(!takeFirstNotice(state, QStringLiteral("1.0.0.36")));
    QVERIFY(!takeFirstNotice(state, QStringLiteral("1.0.0.36")));
    QVERIFY(takeFirstNotice(state, QStringLiteral("1.0.0.37")));
    QVERIFY(!takeFirstNotice(state, QStringLiteral("1.0.0.37")));
}

void TestUpdate::folderWritability()
{
    QTemporaryDir dir;
    QVERIFY(programFolderWritable(dir.path()));
    // The probe must leave nothing behind in the folder, hidden files included.
    QVERIFY(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
    // A folder that cannot be made (its parent is a file) stands for one without write permission.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("file")), "x"));
    // A path whose parent is an ordinary file can never be created, so the probe must report it as
    // not writable.
    QVERIFY(!programFolderWritable(dir.filePath(QStringLiteral("file/sub"))));
}

// This creates a QCoreApplication without a GUI and runs every slot of TestUpdate.
QTEST_GUILESS_MAIN(TestUpdate)
#include "test_update.moc"

// The program name and the version the executables carry.
#include "update/FileVersion.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

namespace {

// The exact text both executables must report; versionOfTheExecutables compares against it
// character for character, so it has to change together with the version the build stamps in.
const QString ProgramVersion = QStringLiteral("1.0.0.35");

// Reads the whole main executable from the path the build defines; when the file cannot be opened
// it returns an empty array, and damagedElf_data then fails on its ELF check instead of writing
// damaged copies of nothing.
QByteArray programBytes()
{
    QFile file(QStringLiteral(KELVRA_EXE_PATH));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Field access for the ELF64 little-endian build under test.
template<typename T>
void put(QByteArray &bytes, qsizetype at, T value)
{
    // Writes value as little-endian bytes at byte offset at; callers must keep at plus sizeof(T)
    // inside bytes, which holds for the header offsets and the found note used below.
    qToLittleEndian(value, bytes.data() + at);
}

template<typename T>
T get(const QByteArray &bytes, qsizetype at)
{
    // Reads the same way, for the header fields that locate the section table.
    return qFromLittleEndian<T>(bytes.constData() + at);
}

} // namespace

class TestVersion : public QObject {
    Q_OBJECT

private slots:
    void exeBaseName_data();
    void exeBaseName();
    void runningProgramName();

    void versionOfTheExecutables_data();
    void versionOfTheExecutables();
    void noVersion_data();
    void noVersion();
    void damagedElf_data();
    void damagedElf();

private:
    // Holds every file the data functions write; it lives as long as the test object, so the paths
    // stored in the rows still exist when the test functions read them.
    QTemporaryDir m_dir;
};

void TestVersion::exeBaseName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    // Only a backslash ends a folder, and the name loses everything from its last full stop unless
    // that stop is its first character; so the posix path row, having no backslash, keeps its
    // slashes and is cut at the full stop inside a folder.
    QTest::newRow("exe") << QStringLiteral("C:\\Apps\\Kelvra.exe") << QStringLiteral("Kelvra");
    QTest::newRow("no extension") << QStringLiteral("C:\\Apps\\Kelvra") << QStringLiteral("Kelvra");
    QTest::newRow("two full stops") << QStringLiteral("C:\\Apps\\a.b.exe") << QStringLiteral("a.b");
    QTest::newRow("extension only") << QStringLiteral("C:\\Apps\\.exe") << QStringLiteral(".exe");
    // Nothing follows the last backslash, so the name is empty.
    QTest::newRow("trailing backslash") << QStringLiteral("C:\\Apps\\") << QString();
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("full stop in a folder") << QStringLiteral("C:\\My.Apps\\Kelvra") << QStringLiteral("Kelvra");
    QTest::newRow("no folder") << QStringLiteral("Kelvra.exe") << QStringLiteral("Kelvra");
    QTest::newRow("slash is no separator") << QStringLiteral("C:\\Apps/Sub\\x/Kelvra.exe")
                                           << QStringLiteral("x/Kelvra");
    QTest::newRow("posix path") << QStringLiteral("/opt/kelvra.d/Kelvra") << QStringLiteral("/opt/kelvra");
    QTest::newRow("cyrillic") << QStringLiteral("C:\\Программы\\Приказы.exe") << QStringLiteral("Приказы");
}

void TestVersion::exeBaseName()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QCOMPARE(GetExeBaseName(path), name);
}

void TestVersion::runningProgramName()
{
    // A POSIX path must not leak its folders (or a dotted folder) into the name.
    QCOMPARE(GetExeBaseName(runningExePathForNaming()), QStringLiteral("test_version"));
}

void TestVersion::versionOfTheExecutables_data()
{
    QTest::addColumn<QString>("path");
    // The second executable is checked only when the build defines its path.
    QTest::newRow("Kelvra") << QStringLiteral(KELVRA_EXE_PATH);
#ifdef KELVRA_ADMIN_PATH
    QTest::newRow("kelvra-admin") << QStringLiteral(KELVRA_ADMIN_PATH);
#endif
}

void TestVersion::versionOfTheExecutables()
{
    QFETCH(QString, path);
    QCOMPARE(GetFileVersionText(path), ProgramVersion);
}

void TestVersion::noVersion_data()
{
    // A row may name a file only once the temporary folder exists.
    QVERIFY(m_dir.isValid());
    QTest::addColumn<QString>("path");

    const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file holds version-like words as plain text, so the row shows that such text outside an
    // executable's version data gives no version.
    file.write("FileVersion 1.0.0.35\n");
    file.close();

    QTest::newRow("empty path") << QString();
    QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("missing.exe"));
    QTest::newRow("folder") << m_dir.path();
    QTest::newRow("text file") << text;
#ifndef Q_OS_WIN
    // A real executable on these platforms that carries no version note.
    QTest::newRow("/bin/sh") << QStringLiteral("/bin/sh");
#endif
}

void TestVersion::noVersion()
{
    QFETCH(QString, path);
    QCOMPARE(GetFileVersionText(path), QString());
}

void TestVersion::damagedElf_data()
{
#ifdef Q_OS_WIN
    // Skipping in a data function skips every row of damagedElf.
    QSKIP("the version travels in an ELF note only on ELF platforms");
#endif
    QVERIFY(m_dir.isValid());
    QTest::addColumn<QString>("path");

    const QByteArray program = programBytes();
    QVERIFY(program.startsWith("\x7f" "ELF\x02\x01"));   // ELF64, little-endian
    // The note's header and owner: name size 12, desc size 9, type 1.
    const QByteArray noteHead = QByteArray::fromHex("0c0000000900000001000000") + QByteArray("FileVersion", 12);
    const qsizetype noteAt = program.indexOf(noteHead);
    // The note cannot start at offset 0, where the ELF header sits, so any hit must be greater
    // than zero.
    QVERIFY(noteAt > 0);

    int n = 0;
    auto add = [&](const char *name, const QByteArray &bytes) {
        // Each row gets its own file, damaged1, damaged2 and so on; the file is closed, and so
        // written out, when the lambda returns.
        const QString path = m_dir.filePath(QStringLiteral("damaged%1").arg(++n));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        QTest::newRow(name) << path;
    };

    // The first 64 bytes are the whole ELF64 header with nothing it points to.
    add("first 64 bytes", program.left(64));
    // Cut at 40 bytes, the file ends exactly where the section table offset at 0x28 begins.
    add("header only, cut short", program.left(40));

    QByteArray bytes = program;
    // Leaves 10 bytes after the table start, less than one 64-byte section header.
    put<quint64>(bytes, 0x28, quint64(program.size()) - 10);
    add("section table past the end", bytes);

    bytes = program;
    // An offset this close to the top makes offset plus table size wrap past 64 bits.
    put<quint64>(bytes, 0x28, ~quint64(0) - 100);
    add("section table offset overflowing", bytes);

    bytes = program;
    // 65535 entries of 64 bytes would need about 4 MB of table.
    put<quint16>(bytes, 0x3C, 0xFFFF);
    add("section count too large", bytes);

    bytes = program;
    // Eight bytes is far below the 64 bytes an ELF64 section header needs.
    put<quint16>(bytes, 0x3A, 8);
    add("section entry too small", bytes);

    bytes = program;
    {
        // Every section header points far outside the file.
        const auto tableAt = qsizetype(get<quint64>(program, 0x28));
        // Offset and count are read from the untouched program while bytes is being changed.
        const int count = get<quint16>(program, 0x3C);
        for (int i = 0; i < count; ++i) {
            // At entry offset 24 lies the section's file offset and at 32 its size; 64 bytes
            // starting there end past the largest 64-bit value.
            put<quint64>(bytes, tableAt + i * 64 + 24, ~quint64(0) - 7);
            put<quint64>(bytes, tableAt + i * 64 + 32, 64);
        }
    }
    add("sections outside the file", bytes);

    bytes = program;
    // The note's name size, its first field.
    put<quint32>(bytes, noteAt, 0xFFFFFFF0u);
    add("note name size huge", bytes);

    bytes = program;
    // The description size that follows it.
    put<quint32>(bytes, noteAt + 4, 0xFFFFFFFFu);
    add("note desc size huge", bytes);

    bytes = program;
    // A type other than the 1 the search expects.
    put<quint32>(bytes, noteAt + 8, 2);
    add("note of another type", bytes);

    bytes = program;
    // Byte 4 is the ELF class; 7 is neither 32-bit nor 64-bit.
    bytes[4] = 7;
    add("unknown class", bytes);
}

void TestVersion::damagedElf()
{
    QFETCH(QString, path);
    // Every damaged file must yield an empty text, not a crash or a partial version.
    QCOMPARE(GetFileVersionText(path), QString());
}

QTEST_GUILESS_MAIN(TestVersion)
#include "test_version.moc"

// The connection settings file: a file that exists is used or refused with a
// message naming it, never replaced by a private store; where it is looked for.
// And the program's log, which says what was used.
#include "admin/AdminCommands.h"
#include "data/ConnectionSettings.h"
#include "data/DbError.h"
#include "data/EmbeddedStore.h"
#include "data/EventLog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Creates the parent folders first, so a path into a folder that does not exist yet (such as
// "user/Kelvra.ini" in searchOrder) can be written. If the file cannot be opened, qFatal stops the
// whole run, because every later check would read a file that is not there. The path is returned
// so callers can write the file and keep its name in one expression.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    // The result of mkpath is ignored; a folder that could not be made shows up as the open
    // failure below.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // The QFile is closed when f goes out of scope, so the bytes are on disk before the caller
    // reads the file.
    f.write(bytes);
    return path;
}

// Encodes text as little-endian UTF-16 by hand: each QChar adds its low byte, then its high byte,
// and bom adds FF FE in front. For example, '[' (0x5B) becomes 5B 00. With the ASCII inputs used
// here, every second byte is zero, which is the pattern the parser must recognise even without the
// mark.
QByteArray utf16(const QString &text, bool bom)
{
    QByteArray bytes = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// Returns the message of the DbError that fromFile throws, or an empty string when the file is
// accepted. An accepted file therefore fails refused() at its first check, since an empty message
// cannot contain the path.
QString messageOf(const QString &path)
{
    try {
        ConnectionSettings::fromFile(path);
    } catch (const DbError &e) {
        return e.message();
    }
    return {};
}

} // namespace

// Each slot with a _data twin is data-driven: QtTest first runs the _data slot to build named
// rows, then runs the test slot once per row, and QFETCH reads that row's columns.
class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refused_data();
    void refused();
    void accepted_data();
    void accepted();
    void searchOrder_data();
    void searchOrder();
    void adminRefusesLikeTheProgram();
    void onlyInitAndDemoMakeTheNamedStore_data();
    void onlyInitAndDemoMakeTheNamedStore();
    void programRefusesWithoutOpeningAStore_data();
    void programRefusesWithoutOpeningAStore();
    void readOnlyStoreSaidInRussian_data();
    void readOnlyStoreSaidInRussian();
    void logIsCapped();
    void helpAndVersionWithoutADisplay_data();
    void helpAndVersionWithoutADisplay();
};

// Each row holds file content that must be refused and a fragment of the expected message. It also
// lists folders to create beside the file before parsing, so the refusal cannot come from a
// missing store folder. An optional notSaid gives a wrong reason that must not appear.
void TestSettings::refused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");    // a piece of the message
    QTest::addColumn<QStringList>("folders");   // made beside the file first
    QTest::addColumn<QString>("notSaid");   // a wrong reason the message must not give

    // Valid sqlserver settings with CRLF line ends. They are used only by the two UTF-16 rows, so
    // those rows can fail on the encoding alone.
    const QString good = QStringLiteral("[Connection]\r\nDriver=sqlserver\r\nServer=db\r\n");
    QTest::newRow("empty") << QByteArray() << "файл пуст" << QStringList{} << QString();
    QTest::newRow("blank lines only") << QByteArray("\n  \r\n") << "файл пуст" << QStringList{} << QString();
    QTest::newRow("notepad unicode") << utf16(good, true) << "UTF-16" << QStringList{} << QString();
    QTest::newRow("utf-16 without mark") << utf16(good, false) << "UTF-16" << QStringList{} << QString();
    QTest::newRow("random bytes") << QByteArray("\x8f\xa0\xff\x13\x80\xfe\xc3\x28\x01", 9) << "UTF-8" << QStringList{} << QString();
    // Zero bytes scattered at random are not UTF-16; what was found is named, with its line.
    QTest::newRow("random bytes with zero bytes") << QByteArray("[Connection]\n\x8f\x00\xa0\xff\x13\x00\x00\x80\xfe\x00\xc3\x28\x01\x9c", 27)
                                                  << "не текстовый файл, а двоичные данные (в строке 2" << QStringList{} << "UTF-16";
    // The stray byte must be reported with its line (counting from 1) and its hex value. notSaid
    // checks that a single bad byte is not taken for UTF-16.
    QTest::newRow("one bad byte, its line named") << QByteArray("[Connection]\nDriver=sqlite\nStore=\xff\n")
                                                  << "в строке 3 байт 0xff" << QStringList{} << "UTF-16";
    // Here only the line and the first byte that is not UTF-8 are expected.
    QTest::newRow("windows-1251 text") << QByteArray("[Connection]\nDriver=sqlite\nStore=\xc4\xe0\xed\xed\xfb\xe5\n")
                                       << "в строке 3 байт 0xc4" << QStringList{} << QString();
    // With a longer run of such bytes on a comment line, the message is expected to name the
    // likely encoding as well.
    QTest::newRow("windows-1251 named") << QByteArray("; \xcd\xe0\xf1\xf2\xf0\xee\xe9\xea\xe8 \xef\xf0\xee\xe3\xf0\xe0\xec\xec\xfb\n[Connection]\nDriver=sqlite\n")
                                        << "похоже на русский текст в Windows-1251" << QStringList{} << QString();
    // The expected fragment means "control character"; the bell byte after the driver name must be
    // refused and not kept in the value.
    QTest::newRow("control character") << QByteArray("[Connection]\nDriver=sqlite\x07\n") << "управляющий символ" << QStringList{} << QString();
    QTest::newRow("no connection section") << QByteArray("[Database]\nDriver=sqlserver\nServer=db\n") << "нет секции [Connection]" << QStringList{} << QString();
    // Keys before any section count as having no [Connection] section, just like keys under
    // another section.
    QTest::newRow("keys without section") << QByteArray("Driver=sqlserver\nServer=db\n") << "нет секции [Connection]" << QStringList{} << QString();
    QTest::newRow("no driver") << QByteArray("[Connection]\nServer=db\n") << "не указан драйвер" << QStringList{} << QString();
    QTest::newRow("unknown driver") << QByteArray("[Connection]\nDriver=oracle\n") << "неизвестный драйвер «oracle»" << QStringList{} << QString();
    QTest::newRow("server missing") << QByteArray("[Connection]\nDriver=sqlserver\n") << "Server=" << QStringList{} << QString();
    // Blanks followed by a comment leave an empty value, which is reported the same way as a
    // missing Server= key.
    QTest::newRow("server empty") << QByteArray("[Connection]\nDriver=sqlserver\nServer=  ; later\n") << "Server=" << QStringList{} << QString();
    QTest::newRow("bad port") << QByteArray("[Connection]\nDriver=sqlserver\nServer=a\nPort=abc\n") << "неверный порт" << QStringList{} << QString();
    // Lines the parser cannot read are named by their number; an unclosed '[' and an unclosed
    // quote are reported like a line without '='.
    QTest::newRow("line without equals") << QByteArray("[Connection]\nDriver sqlserver\n") << "строка 2 не понятна" << QStringList{} << QString();
    QTest::newRow("unclosed section") << QByteArray("[Connection\nDriver=sqlite\n") << "строка 1 не понятна" << QStringList{} << QString();
    QTest::newRow("unclosed quote") << QByteArray("[Connection]\nDriver=sqlite\nPassword=\"a;b\n") << "строка 3 не понятна" << QStringList{} << QString();
    // Settings that would send the clerk to another store than the one meant.
    QTest::newRow("misspelt key") << QByteArray("[Connection]\nDriver=sqlite\nStroe=kelvra\n")
                                  << "строка 3: неизвестный параметр «Stroe». Возможно, имелся в виду Store=" << QStringList{"kelvra"} << QString();
    // An unknown key close to a known one is answered with the likely key. In the misspelt-key row
    // above, the folder "kelvra" is made, so the only fault left is the key itself.
    QTest::newRow("misspelt server key") << QByteArray("[Connection]\nDriver=sqlserver\nServer=db\nPasword=x\n")
                                         << "строка 4: неизвестный параметр «Pasword». Возможно, имелся в виду Password=" << QStringList{} << QString();
    // A key name from other programs is mapped to this file's own Encrypt=.
    QTest::newRow("another program's name for a key") << QByteArray("[Connection]\nDriver=sqlserver\nServer=db\nEncryption=require\n")
                                                      << "Возможно, имелся в виду Encrypt=" << QStringList{} << QString();
    // When no known key is close, the message lists the known keys instead; only the start of that
    // list is checked.
    QTest::newRow("unknown key like none") << QByteArray("[Connection]\nDriver=sqlite\nColour=red\n")
                                           << "строка 3: неизвестный параметр «Colour». Известные параметры: Driver, Store," << QStringList{} << QString();
    // Key names compare without case, so "store" repeats Store=. Both lines are named, and the
    // blank line is counted. Both folders exist, so neither value is refused on its own.
    QTest::newRow("key given twice") << QByteArray("[Connection]\nDriver=sqlite\nStore=a\n\nstore=b\n")
                                     << "строка 5: параметр Store= указан дважды (и в строке 3)" << QStringList{"a", "b"} << QString();
    QTest::newRow("misspelt section") << QByteArray("[Conection]\nDriver=sqlite\n") << "есть [Conection]" << QStringList{} << QString();
    // Store= is relative here and is resolved against the file's folder, where no "kelvra" was
    // made.
    QTest::newRow("store folder missing") << QByteArray("[Connection]\nDriver=sqlite\nStore=kelvra\n")
                                          << "строка 3: папки хранилища" << QStringList{} << QString();
    // For a missing absolute folder, the message also points to the administrator's init command.
    QTest::newRow("store folder missing, says who makes one") << QByteArray("[Connection]\nDriver=sqlite\nStore=/nonexistent/kelvra\n")
                                                              << "kelvra-admin init" << QStringList{} << QString();
    // Store= names the settings file itself, which exists but is a file.
    QTest::newRow("store is a file") << QByteArray("[Connection]\nDriver=sqlite\nStore=Kelvra.ini\n") << "файл, а не папка" << QStringList{} << QString();
    // The unquoted ';' starts a comment: even where the cut name is a folder, the clerk meant another.
    QTest::newRow("store cut at a semicolon") << QByteArray("[Connection]\nDriver=sqlite\nStore=office;store\n")
                                              << "строка 3: значение Store= обрезано: без кавычек «;» и «#» начинают комментарий"
                                              << QStringList{"office", "office;store"} << QString();
    // For both cut rows, the cut name "office" exists, and so does "office;store" in the semicolon
    // row. The refusal can therefore only come from the cut, and the message quotes both the full
    // value and what was left.
    QTest::newRow("store cut at a hash") << QByteArray("[Connection]\nDriver=sqlite\nStore=office#2\n")
                                         << "от «office#2» осталось «office»" << QStringList{"office"} << QString();
    QTest::newRow("bad Encrypt, its line") << QByteArray("[Connection]\nDriver=sqlserver\nServer=db\nEncrypt=maybe\n")
                                           << "строка 4: неверное значение Encrypt=maybe" << QStringList{} << QString();
    // The certificate files named are not in the temporary folder, so each row is refused at the
    // line that names them.
    QTest::newRow("root certificate missing") << QByteArray("[Connection]\nDriver=postgresql\nServer=db\nSslMode=verify-full\nSslRootCert=ca.crt\n")
                                              << "строка 5: нет файла сертификата" << QStringList{} << QString();
    QTest::newRow("client certificate missing") << QByteArray("[Connection]\nDriver=postgresql\nServer=db\nSslCert=clerk.crt\n")
                                                << "строка 4: нет файла" << QStringList{} << QString();
    QTest::newRow("bad GssEncMode") << QByteArray("[Connection]\nDriver=postgresql\nServer=db\nGssEncMode=always\n")
                                    << "строка 4: неверный режим GssEncMode=always" << QStringList{} << QString();
    QTest::newRow("Kerberos service name with a blank") << QByteArray("[Connection]\nDriver=postgresql\nServer=db\nKrbSrvName=\"pg sql\"\n")
                                                        << "строка 4: неверное имя службы Kerberos" << QStringList{} << QString();
    QTest::newRow("bad Trusted_Connection") << QByteArray("[Connection]\nDriver=sqlserver\nServer=db\nTrusted_Connection=sspi\n")
                                            << "строка 4: неверное значение Trusted_Connection=sspi" << QStringList{} << QString();
    // The spelling without the underscore is suggested back with its underscore.
    QTest::newRow("Trusted_Connection without its underscore") << QByteArray("[Connection]\nDriver=sqlserver\nServer=db\nTrustedConnection=yes\n")
                                                               << "Возможно, имелся в виду Trusted_Connection=" << QStringList{} << QString();
}

// Each row writes Kelvra.ini into a fresh temporary folder, after making that row's folders. The
// direct parse must name the file and the reason. A load() that finds the same file by search must
// throw as well, so a broken file is never skipped in favour of the private store.
void TestSettings::refused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QFETCH(QStringList, folders);
    QFETCH(QString, notSaid);
    // Each row gets its own empty folder, removed when dir goes out of scope, so rows do not see
    // each other's files.
    QTemporaryDir dir;
    for (const QString &folder : folders)
        QVERIFY(QDir(dir.path()).mkpath(folder));
    const QString path = writeFile(dir.filePath(QStringLiteral("Kelvra.ini")), content);
    // A file that exists is never passed over for the private store.
    const QString message = messageOf(path);
    // The message names the file with native separators, so on Windows the '/' from filePath must
    // appear as '\'.
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    if (!notSaid.isEmpty())
        QVERIFY2(!message.contains(notSaid), qPrintable(message));
    // The search is pointed at the folder that holds this same file.
    ConnectionSettings::Places places;
    places.userFolder = dir.path();
    // An empty explicit path makes load() search the places.
    QVERIFY_THROWS_EXCEPTION(DbError, ConnectionSettings::load({}, places));
}

void TestSettings::accepted_data()
{
    // Expected values are compared field by field; an empty server or password means the file does
    // not set it.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("driver");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("store");   // relative to the file's folder, sqlite only

    // Drivers are kept as plain int columns and compared after casting the parsed enum.
    const int lite = int(ConnectionSettings::Driver::Sqlite);
    const int mssql = int(ConnectionSettings::Driver::SqlServer);
    QTest::newRow("lower-case names") << QByteArray("[connection]\ndriver=sqlserver\nserver=db.office\n") << mssql << "db.office" << "" << "";
    QTest::newRow("upper-case driver") << QByteArray("[CONNECTION]\nDRIVER=SQLSERVER\nSERVER=db\n") << mssql << "db" << "" << "";
    // A ';' or '#' after blanks starts a comment, after a value and after a section header alike.
    // A whole-line comment before the section is also allowed.
    QTest::newRow("comments after values") << QByteArray("; office server\n[Connection]  ; main\nDriver=sqlserver   ; or sqlite\nServer=db    # host\n")
                                           << mssql << "db" << "" << "";
    QTest::newRow("quoted password with semicolon") << QByteArray("[Connection]\nDriver=sqlserver\nServer=db\nPassword=\"p;a#ss\"\n")
                                                    << mssql << "db" << "p;a#ss" << "";
    // Only unquoted ';' and '#' are special, so a comma and inner blanks stay in the value.
    QTest::newRow("password with comma and blanks") << QByteArray("[Connection]\nDriver=sqlserver\nServer=db\nPassword=a, b\n")
                                                    << mssql << "db" << "a, b" << "";
    QTest::newRow("escaped quote") << QByteArray("[Connection]\nDriver=sqlserver\nServer=db\nPassword=\"x\\\"y\\\\z\"\n")
                                   << mssql << "db" << "x\"y\\z" << "";
    // The UTF-8 mark is dropped, CRLF is accepted, and a Cyrillic folder name is resolved;
    // accepted() makes that folder first.
    QTest::newRow("utf-8 mark and crlf") << QByteArray("\xEF\xBB\xBF[Connection]\r\nDriver=sqlite\r\nStore=Данные\r\n")
                                         << lite << "" << "" << "Данные";
    QTest::newRow("quoted store with semicolon") << QByteArray("[Connection]\nDriver=sqlite\nStore=\"a;b\"\n") << lite << "" << "" << "a;b";
    QTest::newRow("other sections ignored") << QByteArray("[Window]\nx=1\n[Connection]\nDriver=sqlite\nStore=s\n") << lite << "" << "" << "s";
    // A blank before ';' makes it an ordinary comment, so "office ;store" gives office. Without
    // the blank, the "store cut at a semicolon" row is refused.
    QTest::newRow("comment after a blank") << QByteArray("[Connection]\nDriver=sqlite\nStore=office ;store\n") << lite << "" << "" << "office";
    QTest::newRow("comment after a quoted store") << QByteArray("[Connection]\nDriver=sqlite\nStore=\"a b\"; main\n") << lite << "" << "" << "a b";
    // Unlike Store=, a password cut at ';' without a blank is accepted as what is left, "ab".
    QTest::newRow("password cut stays a password") << QByteArray("[Connection]\nDriver=sqlserver\nServer=db\nPassword=ab;cd\n")
                                                   << mssql << "db" << "ab" << "";
    QTest::newRow("every key in any case") << QByteArray("[Connection]\nDRIVER=postgresql\nSERVER=pg\nport=5432\nDATABASE=k\nlogin=a\n"
                                                         "PASSWORD=b\nsslmode=require\n")
                                           << int(ConnectionSettings::Driver::PostgreSql) << "pg" << "b" << "";
}

// Parses with fromFile directly and checks the driver, server, password and the absolute source
// path. The store folder is checked only for sqlite, where Store= is resolved against the file's
// folder.
void TestSettings::accepted()
{
    QFETCH(QByteArray, content);
    QFETCH(int, driver);
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, store);
    QTemporaryDir dir;
    // The folder is made only for rows that name a store, because a sqlite file whose folder is
    // missing is refused.
    if (!store.isEmpty())
        QVERIFY(QDir(dir.path()).mkpath(store));
    const QString path = writeFile(dir.filePath(QStringLiteral("Kelvra.ini")), content);
    const ConnectionSettings s = ConnectionSettings::fromFile(path);
    QCOMPARE(int(s.driver), driver);
    QCOMPARE(s.server, server);
    QCOMPARE(s.password, password);
    QCOMPARE(s.sourceFile, QFileInfo(path).absoluteFilePath());
    // For example, a temporary folder /tmp/x and store "a;b" give /tmp/x/a;b.
    if (s.driver == ConnectionSettings::Driver::Sqlite)
        QCOMPARE(s.storeFolder, QDir(dir.path()).filePath(store));
}

void TestSettings::searchOrder_data()
{
    // Folder names are relative to the temporary folder; the places are program, user, system1 and
    // system2.
    QTest::addColumn<QStringList>("present");   // folders holding a Kelvra.ini
    QTest::addColumn<QString>("expected");      // the folder whose file is used; empty: none

    QTest::newRow("none: the private store") << QStringList{} << "";
    // The rows expect the first folder holding a file to win, in the order program, user, system1,
    // system2.
    QTest::newRow("beside the program first") << QStringList{"program", "user", "system1"} << "program";
    QTest::newRow("the user's before the office's") << QStringList{"user", "system1", "system2"} << "user";
    QTest::newRow("office-wide when the user has none") << QStringList{"system1"} << "system1";
    QTest::newRow("system folders in order") << QStringList{"system2", "system1"} << "system1";
    QTest::newRow("the later system folder") << QStringList{"system2"} << "system2";
}

// Each present folder's file names a store inside itself, for example system1/system1. The chosen
// storeFolder therefore shows which file was read, as does sourceFile. Every such store folder is
// made, so each file is valid on its own.
void TestSettings::searchOrder()
{
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &folder : present) {
        writeFile(dir.filePath(folder + QStringLiteral("/Kelvra.ini")),
                  QStringLiteral("[Connection]\nDriver=sqlite\nStore=%1\n").arg(folder).toUtf8());
        // The inner folder that the file's relative Store= points to, such as user/user.
        QVERIFY(QDir(dir.path()).mkpath(folder + QLatin1Char('/') + folder));
    }
    ConnectionSettings::Places places;
    places.programFolder = dir.filePath(QStringLiteral("program"));
    places.userFolder = dir.filePath(QStringLiteral("user"));
    places.systemFolders = {dir.filePath(QStringLiteral("system1")), dir.filePath(QStringLiteral("system2"))};

    const ConnectionSettings s = ConnectionSettings::load({}, places);
    if (expected.isEmpty()) {
        // When no file is found, locateFile returns empty and load() falls back to the default
        // store with no source file.
        QVERIFY(ConnectionSettings::locateFile({}, places).isEmpty());
        QCOMPARE(s.storeFolder, ConnectionSettings::defaultStoreFolder());
        QVERIFY(s.sourceFile.isEmpty());
    } else {
        QCOMPARE(s.sourceFile, dir.filePath(expected + QStringLiteral("/Kelvra.ini")));
        QCOMPARE(s.storeFolder, dir.filePath(expected + QLatin1Char('/') + expected));
    }
    // An explicit file wins over all, and a missing one is an error, not the private store.
    const QString own = writeFile(dir.filePath(QStringLiteral("own.ini")), "[Connection]\nDriver=sqlite\nStore=own\n");
    // The explicit file's store folder, so that file is valid.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("own")));
    // An explicit file is used even when files sit in the searched places.
    QCOMPARE(ConnectionSettings::load(own, places).storeFolder, dir.filePath(QStringLiteral("own")));
    // A missing explicit file throws; it does not fall back to the search or the private store.
    QVERIFY_THROWS_EXCEPTION(DbError, ConnectionSettings::load(dir.filePath(QStringLiteral("missing.ini")), places));
}

// Runs the administrator's commands in-process with --config pointing at a UTF-16 file. The
// refusal must end with code 1 and name both the file and the encoding, as the program does.
void TestSettings::adminRefusesLikeTheProgram()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("Kelvra.ini")), utf16(QStringLiteral("[Connection]\nDriver=sqlite\n"), true));
    QString out;
    QString err;
    QTextStream o(&out);
    QTextStream e(&err);
    const int code = runAdmin({QStringLiteral("--config"), path, QStringLiteral("category"), QStringLiteral("list")}, o, e);
    // QTextStream buffers, so err is complete only after the flush.
    e.flush();
    QCOMPARE(code, 1);
    QVERIFY2(err.contains(QDir::toNativeSeparators(path)) && err.contains(QStringLiteral("UTF-16")), qPrintable(err));
}

// A store folder named in the settings but not there: only the administrator's
// init and demo make it; every other command refuses like the program.
void TestSettings::onlyInitAndDemoMakeTheNamedStore_data()
{
    // command holds the arguments after --config; code is the exit code expected, and 0 means the
    // store file must exist afterwards.
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("code");
    QTest::newRow("init makes it") << QStringList{"init"} << 0;
    QTest::newRow("demo makes it") << QStringList{"demo"} << 0;
    QTest::newRow("category list refuses") << QStringList{"category", "list"} << 1;
    QTest::newRow("upgrade refuses") << QStringList{"upgrade"} << 1;
    QTest::newRow("ocr refuses") << QStringList{"ocr"} << 1;
}

// Store=office/store is relative to the ini file, so it resolves to store. The command runs as a
// separate process, built at the path the build passes in.
void TestSettings::onlyInitAndDemoMakeTheNamedStore()
{
    QFETCH(QStringList, command);
    QFETCH(int, code);
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("office/store"));
    const QString path = writeFile(dir.filePath(QStringLiteral("Kelvra.ini")), "[Connection]\nDriver=sqlite\nStore=office/store\n");
    // The command itself: demo draws its pages with a GUI application of its own.
    QProcess admin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets demo create its GUI application without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    admin.setProcessEnvironment(env);
    admin.start(QStringLiteral(KELVRA_ADMIN_PATH), QStringList{QStringLiteral("--config"), path} + command);
    // waitForFinished returns false when the two minutes run out, failing the row.
    QVERIFY(admin.waitForFinished(120000));
    const QString err = QString::fromUtf8(admin.readAllStandardError());
    // Standard error is attached, so a wrong exit code shows what the command said.
    QVERIFY2(admin.exitCode() == code, qPrintable(err));
    // The store's main file exists exactly when the command succeeded, so a refusing command
    // created nothing.
    QCOMPARE(QFileInfo::exists(EmbeddedStore::kelvraFile(store)), code == 0);
    if (code != 0)
        QVERIFY2(err.contains(QStringLiteral("строка 3: папки хранилища «%1» (Store=) нет").arg(QDir::toNativeSeparators(store))), qPrintable(err));
}

void TestSettings::programRefusesWithoutOpeningAStore_data()
{
    // Each row holds a settings file that the program must refuse at start, and a fragment of what
    // it must say.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("said");
    QTest::newRow("no driver") << QByteArray("[connection]\nDriver=\n") << "не указан драйвер";
    QTest::newRow("misspelt store key") << QByteArray("[Connection]\nDriver=sqlite\nStroe=office\n") << "Возможно, имелся в виду Store=";
    QTest::newRow("store folder missing") << QByteArray("[Connection]\nDriver=sqlite\nStore=office\n") << "строка 3: папки хранилища";
    QTest::newRow("store name cut by a comment") << QByteArray("[Connection]\nDriver=sqlite\nStore=office;store\n") << "обрезано";
}

// Runs the program with the file and a screenshot folder. HOME and the XDG data and state folders
// point inside the temporary folder, so anything the program would create on its own would land
// where the checks below look.
void TestSettings::programRefusesWithoutOpeningAStore()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("Kelvra.ini")), content);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KELVRA_EXE_PATH),
                  {QStringLiteral("--config"), path, QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("shots"))});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 1);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    // The error output must name the file and the reason.
    QVERIFY2(err.contains(path) && err.contains(said), qPrintable(err));
    // Neither the private store nor one in the named or the cut folder.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("data/Kelvra"))));
    // Neither the named folder nor the cut name "office" may have been created.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("office"))));
}

// A store the program may not write: the start fails with the fixed message
// and, under it, in Russian which file cannot be written, not the engine's English.
// chmod does not stop root (the tests' usual user), so as root the folder or
// file is bind-mounted read-only in a mount namespace of the program's own.
void TestSettings::readOnlyStoreSaidInRussian_data()
{
    // Each row names the part of a freshly made store that becomes unwritable.
    QTest::addColumn<QString>("readOnly");   // relative to the store folder; empty: the folder itself
    QTest::newRow("store folder") << "";
    QTest::newRow("main catalogue file") << "Kelvra.sqlite";
    QTest::newRow("personnel catalogue file") << "Quorin.sqlite";
}

// Makes a store with the administrator's init, makes the chosen part read-only, and starts the
// program on it. The run must fail with the fixed header, a Russian line naming the unwritable
// path, and none of the engine's own wording.
void TestSettings::readOnlyStoreSaidInRussian()
{
    QFETCH(QString, readOnly);
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("store"));
    {
        QString out, err;
        QTextStream o(&out), e(&err);
        // init must succeed, so the catalogue files exist before one of them is locked. The braces
        // drop the streams afterwards.
        QCOMPARE(runAdmin({QStringLiteral("--store"), store, QStringLiteral("init")}, o, e), 0);
    }
    const QString target = readOnly.isEmpty() ? store : QDir(store).filePath(readOnly);
    // Store=store is relative to the ini file's folder, so it names the same store.
    const QString ini = writeFile(dir.filePath(QStringLiteral("Kelvra.ini")), "[Connection]\nDriver=sqlite\nStore=store\n");
    const QStringList arguments{QStringLiteral("--config"), ini, QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("shots"))};
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    program.setProcessEnvironment(env);
    const bool root = ::geteuid() == 0;
    const QFileDevice::Permissions before = QFile::permissions(target);
    if (root) {
        // unshare -m gives the program a mount namespace of its own. The script binds target onto
        // itself and remounts it read-only, or exits with 99 if either step fails. "sh" fills $0,
        // and shift drops target, so exec runs the program with the remaining arguments. The
        // read-only mount is seen only inside that namespace, so nothing has to be undone.
        program.start(QStringLiteral("unshare"),
                      QStringList{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                                  QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,ro,bind \"$1\" \"$1\" || exit 99; "
                                                 "shift; exec \"$@\""),
                                  QStringLiteral("sh"), target, QStringLiteral(KELVRA_EXE_PATH)}
                          + arguments);
    } else {
        // Every write bit is cleared. For the folder row this also blocks creating or removing
        // files inside it.
        QVERIFY(QFile::setPermissions(target, before & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther)));
        program.start(QStringLiteral(KELVRA_EXE_PATH), arguments);
    }
    QVERIFY(program.waitForFinished(60000));
    // Permissions are restored before any check can end the slot early, so the temporary folder
    // can still be removed.
    if (!root)
        QFile::setPermissions(target, before);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    // 99 comes only from the mount script, so such a system skips the row instead of failing it.
    if (root && program.exitCode() == 99)
        QSKIP(qPrintable(QStringLiteral("no read-only bind mount here: ") + err));
    QCOMPARE(program.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("Ошибка подключения к серверу!")), qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("Хранилище открыто только для чтения: нет права записи в «%1»").arg(QDir::toNativeSeparators(target))),
             qPrintable(err));
    // The engine's English wording must not reach the user.
    QVERIFY2(!err.contains(QLatin1String("readonly")), qPrintable(err));
}

// Writes 8000 entries of 227 characters, which is 249 bytes in UTF-8, about 2 MB before anything
// the log adds. The current file and one rotated ".1" must each stay within CapBytes. ".1" must be
// more than half full, so the log rotates near the cap and not early, and the absence of ".2"
// shows that only one older file is kept.
void TestSettings::logIsCapped()
{
    QTemporaryDir dir;
    // The log is pointed at the temporary folder; the empty folder at the end resets it for later
    // tests.
    EventLog::setFolder(dir.filePath(QStringLiteral("state")));
    // The entry contains a line break, which must be folded in the file.
    const QString line = QStringLiteral("Ошибка: строка\nс переводом ") + QString(200, QLatin1Char('x'));
    for (int i = 0; i < 8000; ++i)
        EventLog::write(line);
    const QString log = EventLog::filePath();
    QVERIFY(QFileInfo(log).size() <= EventLog::CapBytes);
    QVERIFY(QFileInfo(log + QStringLiteral(".1")).size() <= EventLog::CapBytes);
    QVERIFY(QFileInfo(log + QStringLiteral(".1")).size() > EventLog::CapBytes / 2);
    QVERIFY(!QFileInfo::exists(log + QStringLiteral(".2")));
    // One entry a line, line breaks folded.
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The first line of the current file shows the break written as " | ", so each entry stays on
    // one line.
    const QByteArray first = file.readLine();
    QVERIFY2(first.contains("Ошибка: строка | с переводом"), first.constData());
    // This reset is reached only when every check above passed.
    EventLog::setFolder({});
}

void TestSettings::helpAndVersionWithoutADisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("said");
    // The expected text joins the program's name with the version macro the build defines.
    QTest::newRow("--version") << "--version" << "Kelvra " KELVRA_VERSION;
    QTest::newRow("-v") << "-v" << "Kelvra " KELVRA_VERSION;
    QTest::newRow("--help") << "--help" << "--config";
    QTest::newRow("-h") << "-h" << "--screenshot";
}

// Removes DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM so no display can be reached. Each option
// must still print its text to standard output and exit normally with 0.
void TestSettings::helpAndVersionWithoutADisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, said);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(KELVRA_EXE_PATH), {option});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QString out = QString::fromUtf8(program.readAllStandardOutput());
    // Standard error is appended to the failure message, so a crash at start is visible.
    QVERIFY2(out.contains(said), qPrintable(out + QString::fromUtf8(program.readAllStandardError())));
}

// Creates a QCoreApplication, not a GUI one, and runs every slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"

// The connection settings file: a file that exists is used or refused with a
// message naming it, never replaced by a private store; where it is looked for.
// And the program's log, which says what was used.
#include "admin/AdminCommands.h"
#include "data/ConnectionSettings.h"
#include "data/DbError.h"
#include "data/EventLog.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

QByteArray utf16(const QString &text, bool bom)
{
    QByteArray bytes = bom ? QByteArray("\xFF\xFE", 2) : QByteArray();
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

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
    void programRefusesWithoutOpeningAStore();
    void logIsCapped();
    void helpAndVersionWithoutADisplay_data();
    void helpAndVersionWithoutADisplay();
};

void TestSettings::refused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");   // a piece of the message

    const QString good = QStringLiteral("[Connection]\r\nDriver=sqlserver\r\nServer=db\r\n");
    QTest::newRow("empty") << QByteArray() << "файл пуст";
    QTest::newRow("blank lines only") << QByteArray("\n  \r\n") << "файл пуст";
    QTest::newRow("notepad unicode") << utf16(good, true) << "UTF-16";
    QTest::newRow("utf-16 without mark") << utf16(good, false) << "UTF-16";
    QTest::newRow("random bytes") << QByteArray("\x8f\xa0\xff\x13\x80\xfe\xc3\x28\x01", 9) << "UTF-8";
    QTest::newRow("windows-1251 text") << QByteArray("[Connection]\nDriver=sqlite\nStore=\xc4\xe0\xed\xed\xfb\xe5\n") << "UTF-8";
    QTest::newRow("control character") << QByteArray("[Connection]\nDriver=sqlite\x07\n") << "управляющий символ";
    QTest::newRow("no connection section") << QByteArray("[Database]\nDriver=sqlserver\nServer=db\n") << "нет секции [Connection]";
    QTest::newRow("keys without section") << QByteArray("Driver=sqlserver\nServer=db\n") << "нет секции [Connection]";
    QTest::newRow("no driver") << QByteArray("[Connection]\nServer=db\n") << "не указан драйвер";
    QTest::newRow("unknown driver") << QByteArray("[Connection]\nDriver=oracle\n") << "неизвестный драйвер «oracle»";
    QTest::newRow("server missing") << QByteArray("[Connection]\nDriver=sqlserver\n") << "Server=";
    QTest::newRow("server empty") << QByteArray("[Connection]\nDriver=sqlserver\nServer=  ; later\n") << "Server=";
    QTest::newRow("bad port") << QByteArray("[Connection]\nDriver=sqlserver\nServer=a\nPort=abc\n") << "неверный порт";
    QTest::newRow("line without equals") << QByteArray("[Connection]\nDriver sqlserver\n") << "строка 2 не понятна";
    QTest::newRow("unclosed section") << QByteArray("[Connection\nDriver=sqlite\n") << "строка 1 не понятна";
    QTest::newRow("unclosed quote") << QByteArray("[Connection]\nDriver=sqlite\nPassword=\"a;b\n") << "строка 3 не понятна";
}

void TestSettings::refused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("Kelvra.ini")), content);
    // A file that exists is never passed over for the private store.
    const QString message = messageOf(path);
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));
    ConnectionSettings::Places places;
    places.userFolder = dir.path();
    QVERIFY_THROWS_EXCEPTION(DbError, ConnectionSettings::load({}, places));
}

void TestSettings::accepted_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("driver");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("store");   // relative to the file's folder, sqlite only

    const int lite = int(ConnectionSettings::Driver::Sqlite);
    const int mssql = int(ConnectionSettings::Driver::SqlServer);
    QTest::newRow("lower-case names") << QByteArray("[connection]\ndriver=sqlserver\nserver=db.office\n") << mssql << "db.office" << "" << "";
    QTest::newRow("upper-case driver") << QByteArray("[CONNECTION]\nDRIVER=SQLSERVER\nSERVER=db\n") << mssql << "db" << "" << "";
    QTest::newRow("comments after values") << QByteArray("; office server\n[Connection]  ; main\nDriver=sqlserver   ; or sqlite\nServer=db    # host\n")
                                           << mssql << "db" << "" << "";
    QTest::newRow("quoted password with semicolon") << QByteArray("[Connection]\nDriver=sqlserver\nServer=db\nPassword=\"p;a#ss\"\n")
                                                    << mssql << "db" << "p;a#ss" << "";
    QTest::newRow("password with comma and blanks") << QByteArray("[Connection]\nDriver=sqlserver\nServer=db\nPassword=a, b\n")
                                                    << mssql << "db" << "a, b" << "";
    QTest::newRow("escaped quote") << QByteArray("[Connection]\nDriver=sqlserver\nServer=db\nPassword=\"x\\\"y\\\\z\"\n")
                                   << mssql << "db" << "x\"y\\z" << "";
    QTest::newRow("utf-8 mark and crlf") << QByteArray("\xEF\xBB\xBF[Connection]\r\nDriver=sqlite\r\nStore=Данные\r\n")
                                         << lite << "" << "" << "Данные";
    QTest::newRow("quoted store with semicolon") << QByteArray("[Connection]\nDriver=sqlite\nStore=\"a;b\"\n") << lite << "" << "" << "a;b";
    QTest::newRow("other sections ignored") << QByteArray("[Window]\nx=1\n[Connection]\nDriver=sqlite\nStore=s\n") << lite << "" << "" << "s";
}

void TestSettings::accepted()
{
    QFETCH(QByteArray, content);
    QFETCH(int, driver);
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, store);
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("Kelvra.ini")), content);
    const ConnectionSettings s = ConnectionSettings::fromFile(path);
    QCOMPARE(int(s.driver), driver);
    QCOMPARE(s.server, server);
    QCOMPARE(s.password, password);
    QCOMPARE(s.sourceFile, QFileInfo(path).absoluteFilePath());
    if (s.driver == ConnectionSettings::Driver::Sqlite)
        QCOMPARE(s.storeFolder, QDir(dir.path()).filePath(store));
}

void TestSettings::searchOrder_data()
{
    QTest::addColumn<QStringList>("present");   // folders holding a Kelvra.ini
    QTest::addColumn<QString>("expected");      // the folder whose file is used; empty: none

    QTest::newRow("none: the private store") << QStringList{} << "";
    QTest::newRow("beside the program first") << QStringList{"program", "user", "system1"} << "program";
    QTest::newRow("the user's before the office's") << QStringList{"user", "system1", "system2"} << "user";
    QTest::newRow("office-wide when the user has none") << QStringList{"system1"} << "system1";
    QTest::newRow("system folders in order") << QStringList{"system2", "system1"} << "system1";
    QTest::newRow("the later system folder") << QStringList{"system2"} << "system2";
}

void TestSettings::searchOrder()
{
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &folder : present)
        writeFile(dir.filePath(folder + QStringLiteral("/Kelvra.ini")),
                  QStringLiteral("[Connection]\nDriver=sqlite\nStore=%1\n").arg(folder).toUtf8());
    ConnectionSettings::Places places;
    places.programFolder = dir.filePath(QStringLiteral("program"));
    places.userFolder = dir.filePath(QStringLiteral("user"));
    places.systemFolders = {dir.filePath(QStringLiteral("system1")), dir.filePath(QStringLiteral("system2"))};

    const ConnectionSettings s = ConnectionSettings::load({}, places);
    if (expected.isEmpty()) {
        QVERIFY(ConnectionSettings::locateFile({}, places).isEmpty());
        QCOMPARE(s.storeFolder, ConnectionSettings::defaultStoreFolder());
        QVERIFY(s.sourceFile.isEmpty());
    } else {
        QCOMPARE(s.sourceFile, dir.filePath(expected + QStringLiteral("/Kelvra.ini")));
        QCOMPARE(s.storeFolder, dir.filePath(expected + QLatin1Char('/') + expected));
    }
    // An explicit file wins over all, and a missing one is an error, not the private store.
    const QString own = writeFile(dir.filePath(QStringLiteral("own.ini")), "[Connection]\nDriver=sqlite\nStore=own\n");
    QCOMPARE(ConnectionSettings::load(own, places).storeFolder, dir.filePath(QStringLiteral("own")));
    QVERIFY_THROWS_EXCEPTION(DbError, ConnectionSettings::load(dir.filePath(QStringLiteral("missing.ini")), places));
}

void TestSettings::adminRefusesLikeTheProgram()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("Kelvra.ini")), utf16(QStringLiteral("[Connection]\nDriver=sqlite\n"), true));
    QString out;
    QString err;
    QTextStream o(&out);
    QTextStream e(&err);
    const int code = runAdmin({QStringLiteral("--config"), path, QStringLiteral("category"), QStringLiteral("list")}, o, e);
    e.flush();
    QCOMPARE(code, 1);
    QVERIFY2(err.contains(QDir::toNativeSeparators(path)) && err.contains(QStringLiteral("UTF-16")), qPrintable(err));
}

void TestSettings::programRefusesWithoutOpeningAStore()
{
    QTemporaryDir dir;
    const QString path = writeFile(dir.filePath(QStringLiteral("Kelvra.ini")), "[connection]\nDriver=\n");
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
    QVERIFY2(err.contains(path) && err.contains(QStringLiteral("не указан драйвер")), qPrintable(err));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("data/Kelvra"))));
}

void TestSettings::logIsCapped()
{
    QTemporaryDir dir;
    EventLog::setFolder(dir.filePath(QStringLiteral("state")));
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
    const QByteArray first = file.readLine();
    QVERIFY2(first.contains("Ошибка: строка | с переводом"), first.constData());
    EventLog::setFolder({});
}

void TestSettings::helpAndVersionWithoutADisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("said");
    QTest::newRow("--version") << "--version" << "Kelvra " KELVRA_VERSION;
    QTest::newRow("-v") << "-v" << "Kelvra " KELVRA_VERSION;
    QTest::newRow("--help") << "--help" << "--config";
    QTest::newRow("-h") << "-h" << "--screenshot";
}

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
    QVERIFY2(out.contains(said), qPrintable(out + QString::fromUtf8(program.readAllStandardError())));
}

QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"

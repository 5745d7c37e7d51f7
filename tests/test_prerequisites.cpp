// What a machine without the optional parts says: a Qt SQL driver, the ODBC
// driver, the recognition engine or its language data missing is named with
// the package to install, in the program, in kelvra-admin and in the log.
#include "fixture/KelvraFixture.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/EventLog.h"
#include "data/SqlDrivers.h"
#include "ocr/PageRecognizer.h"
#include "textsearch/TextSearchWindow.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLibrary>
#include <QLibraryInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The command's own last words on stderr (Qt may warn about the session before them).
QString lastLine(const QString &text)
{
    return text.trimmed().split(u'\n').last();
}

QString readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// A copy of the programs whose Qt finds its plugins in a folder of its own
// (qt.conf beside them), with one SQL driver left out: what an installation
// without that driver's package looks like to them.
bool placeProgramsWithout(const QString &root, const QString &driverFile)
{
    const QString bin = root + QStringLiteral("/bin");
    const QString plugins = root + QStringLiteral("/plugins");
    const QDir system(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    if (!QDir().mkpath(bin) || !QDir().mkpath(plugins + QStringLiteral("/sqldrivers")))
        return false;
    for (const QString &kind : system.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (kind == QLatin1String("sqldrivers"))
            continue;
        if (!QFile::link(system.filePath(kind), plugins + u'/' + kind))
            return false;
    }
    for (const QString &driver : QDir(system.filePath(QStringLiteral("sqldrivers"))).entryList(QDir::Files))
        if (driver != driverFile && !QFile::link(system.filePath(QStringLiteral("sqldrivers/") + driver), plugins + QStringLiteral("/sqldrivers/") + driver))
            return false;
    // The executables themselves, not links: Qt takes its folder from the real file.
    for (const QString &program : {QStringLiteral(KELVRA_EXE_PATH), QStringLiteral(KELVRA_ADMIN_PATH)}) {
        const QString target = bin + u'/' + QFileInfo(program).fileName();
        if (::link(QFile::encodeName(program).constData(), QFile::encodeName(target).constData()) != 0 && !QFile::copy(program, target))
            return false;
    }
    QFile conf(bin + QStringLiteral("/qt.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write("[Paths]\nPrefix=..\nPlugins=plugins\n");
    return true;
}

QProcessEnvironment cleanEnvironment(const QString &stateHome)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_PLUGIN_PATH"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), stateHome);
    return env;
}

QString logIn(const QString &stateHome)
{
    return readFile(stateHome + QStringLiteral("/Kelvra/Kelvra.log"));
}

// Sets an environment variable for one scope, putting back what was there.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QString &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toUtf8());
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

const QString systemTessdata = QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");

} // namespace

class TestPrerequisites : public QObject {
    Q_OBJECT
private slots:
    void missingQtDriver_data();
    void missingQtDriver();
    void postgresNeedsNoQtDriver();
    void missingOdbcDriver_data();
    void missingOdbcDriver();
    void missingRecognition_data();
    void missingRecognition();
};

void TestPrerequisites::missingQtDriver_data()
{
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("pluginFile");
    QTest::addColumn<QByteArray>("settings");   // the rest of [Connection]; STORE: a fresh folder
    QTest::addColumn<QString>("message");
    QTest::newRow("SQL Server") << "QODBC" << "libqsqlodbc.so"
                                << QByteArray("Driver=sqlserver\nServer=127.0.0.1\nPort=9\nPassword=secret\n")
                                << QStringLiteral("Не установлен драйвер ODBC для Qt: установите пакет libqt6sql6-odbc");
    QTest::newRow("embedded") << "QSQLITE" << "libqsqlite.so" << QByteArray("Driver=sqlite\nStore=STORE\n")
                              << QStringLiteral("Не установлен драйвер SQLite для Qt: установите пакет libqt6sql6-sqlite");
}

void TestPrerequisites::missingQtDriver()
{
    QFETCH(QString, driver);
    QFETCH(QString, pluginFile);
    QFETCH(QByteArray, settings);
    QFETCH(QString, message);
    QCOMPARE(SqlDrivers::missingText(driver), message);

    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/prerequisites-XXXXXX"));
    QVERIFY(dir.isValid());
    if (!QFileInfo::exists(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/sqldrivers/") + pluginFile))
        QSKIP("the driver is not installed here, so its absence cannot be arranged");
    QVERIFY(placeProgramsWithout(dir.path(), pluginFile));
    const QString ini = dir.filePath(QStringLiteral("Kelvra.ini"));
    // A store folder named in a settings file must exist: only kelvra-admin init makes one.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("store"))));
    settings.replace("STORE", dir.filePath(QStringLiteral("store")).toUtf8());
    writeFile(ini, "[Connection]\n" + settings);
    const QString state = dir.filePath(QStringLiteral("state"));
    const QProcessEnvironment env = cleanEnvironment(state);

    const Run admin = run(dir.filePath(QStringLiteral("bin/kelvra-admin")),
                          {QStringLiteral("--config"), ini, QStringLiteral("category"), QStringLiteral("list")}, env);
    QCOMPARE(admin.code, 1);
    QCOMPARE(lastLine(admin.err), message);
    QCOMPARE(admin.err.count(message), 1);
    QVERIFY2(!admin.err.contains(QLatin1String("secret")), qPrintable(admin.err));
    QVERIFY2(logIn(state).contains(message), qPrintable(logIn(state)));

    // The program: the start-up's message (logged as well; --screenshot puts it on stderr instead of a box).
    QFile::remove(state + QStringLiteral("/Kelvra/Kelvra.log"));
    const Run program = run(dir.filePath(QStringLiteral("bin/Kelvra")),
                            {QStringLiteral("--config"), ini, QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("shots"))}, env);
    QCOMPARE(program.code, 1);
    QVERIFY2(program.err.contains(QStringLiteral("Ошибка подключения к серверу!")), qPrintable(program.err));
    QVERIFY2(program.err.contains(message), qPrintable(program.err));
    QVERIFY2(logIn(state).contains(message), qPrintable(logIn(state)));
}

// PostgreSQL goes through the program's own driver over libpq: without Qt's
// (libqt6sql6-psql) the program and kelvra-admin reach the server, here a port
// where none listens, and say so, naming no package.
void TestPrerequisites::postgresNeedsNoQtDriver()
{
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/prerequisites-XXXXXX"));
    QVERIFY(dir.isValid());
    QVERIFY(placeProgramsWithout(dir.path(), QStringLiteral("libqsqlpsql.so")));
    const QString ini = dir.filePath(QStringLiteral("Kelvra.ini"));
    writeFile(ini, "[Connection]\nDriver=postgresql\nServer=127.0.0.1\nPort=9\nLogin=kelvra\nPassword=secret\n");
    const QProcessEnvironment env = cleanEnvironment(dir.filePath(QStringLiteral("state")));
    const Run admin = run(dir.filePath(QStringLiteral("bin/kelvra-admin")),
                          {QStringLiteral("--config"), ini, QStringLiteral("category"), QStringLiteral("list")}, env);
    const Run program = run(dir.filePath(QStringLiteral("bin/Kelvra")),
                            {QStringLiteral("--config"), ini, QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("shots"))}, env);
    for (const Run &r : {admin, program}) {
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QLatin1String("127.0.0.1:9")), qPrintable(r.err));
        QVERIFY2(!r.err.contains(QLatin1String("libqt6sql6-psql")) && !r.err.contains(QLatin1String("secret")), qPrintable(r.err));
    }
}

void TestPrerequisites::missingOdbcDriver_data()
{
    // The Qt driver is there; the ODBC driver it is asked for is not.
    QTest::addColumn<QString>("odbcDriver");
    QTest::addColumn<QString>("message");
    const QString freeTds = QStringLiteral("Не установлен драйвер ODBC FreeTDS для SQL Server: установите пакет tdsodbc");
    QTest::newRow("FreeTDS not registered") << "FreeTDS-not-installed" << freeTds;
    QTest::newRow("FreeTDS library gone") << "/nonexistent/odbc/libtdsodbc.so" << freeTds;
    QTest::newRow("another driver") << "ODBC Driver 18 for SQL Server"
                                    << QStringLiteral("Не установлен драйвер ODBC «ODBC Driver 18 for SQL Server»: установите его "
                                                      "или укажите другой в параметре OdbcDriver файла настроек");
}

void TestPrerequisites::missingOdbcDriver()
{
    QFETCH(QString, odbcDriver);
    QFETCH(QString, message);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QODBC")))
        QSKIP("Qt's ODBC driver is not installed here");
    ConnectionSettings s;
    s.driver = ConnectionSettings::Driver::SqlServer;
    s.server = QStringLiteral("127.0.0.1");
    s.port = 9;
    s.login = QStringLiteral("Operator");
    s.password = QStringLiteral("secret");
    s.odbcDriver = odbcDriver;
    Connection connection(QStringLiteral("conMissingOdbc"), QStringLiteral("Kelvra"));
    connection.configure(s);
    try {
        connection.connect();
        QFAIL("connected without a driver");
    } catch (const DbError &e) {
        QCOMPARE(e.message(), message);
    }
}

void TestPrerequisites::missingRecognition_data()
{
    QTest::addColumn<bool>("library");
    QTest::addColumn<QStringList>("data");   // the languages' files in the data folder
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << false << QStringList()
                             << QStringLiteral("Для распознавания текста не хватает библиотеки Tesseract и данных русского и английского "
                                               "языков: установите пакеты tesseract-ocr, tesseract-ocr-rus и tesseract-ocr-eng.");
    QTest::newRow("no library") << false << QStringList{"rus", "eng"}
                                << QStringLiteral("Для распознавания текста не хватает библиотеки Tesseract: установите пакет tesseract-ocr.");
    QTest::newRow("no data") << true << QStringList()
                             << QStringLiteral("Для распознавания текста не хватает данных русского и английского языков: "
                                               "установите пакеты tesseract-ocr-rus и tesseract-ocr-eng.");
    QTest::newRow("English only") << true << QStringList{"eng"}
                                  << QStringLiteral("Для распознавания текста не хватает данных русского языка: установите пакет tesseract-ocr-rus.");
    QTest::newRow("Russian only") << true << QStringList{"rus"}
                                  << QStringLiteral("Для распознавания текста не хватает данных английского языка: установите пакет tesseract-ocr-eng.");
}

void TestPrerequisites::missingRecognition()
{
    QFETCH(bool, library);
    QFETCH(QStringList, data);
    QFETCH(QString, message);
    if (library && !QLibrary(QStringLiteral("tesseract"), 5).load())
        QSKIP("the engine's library is not installed here");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString tessdata = dir.filePath(QStringLiteral("tessdata"));
    QVERIFY(QDir().mkpath(tessdata));
    for (const QString &language : data) {
        const QString file = systemTessdata + u'/' + language + QStringLiteral(".traineddata");
        if (!QFileInfo::exists(file))
            QSKIP("the engine's language data is not installed here");
        QVERIFY(QFile::link(file, tessdata + u'/' + language + QStringLiteral(".traineddata")));
    }
    // The library is looked for where this variable says; a file that is not there is a library not installed.
    const QString libraryFile = library ? QString() : dir.filePath(QStringLiteral("lib/libtesseract.so.5"));
    const ScopedEnv tesseract("KELVRA_TESSERACT_LIBRARY", libraryFile);
    const ScopedEnv languages("TESSDATA_PREFIX", tessdata);

    QCOMPARE(PageRecognizer::missingComponents(), message);

    // kelvra-admin ocr: said once, nothing recognised, exit code 1, in the log.
    const QString state = dir.filePath(QStringLiteral("state"));
    QProcessEnvironment env = cleanEnvironment(state);
    if (libraryFile.isEmpty())
        env.remove(QStringLiteral("KELVRA_TESSERACT_LIBRARY"));
    const Run admin = run(QStringLiteral(KELVRA_ADMIN_PATH),
                          {QStringLiteral("--store"), dir.filePath(QStringLiteral("store")), QStringLiteral("ocr")}, env);
    QCOMPARE(admin.code, 1);
    QCOMPARE(lastLine(admin.err), message);
    QCOMPARE(admin.err.count(message), 1);
    QVERIFY2(logIn(state).contains(message), qPrintable(logIn(state)));

    // The program: the search window says it under the search box, and the log has it once
    // (a log of this test's own, as the windows are built before the fixture picks its own).
    EventLog::setFolder(dir.filePath(QStringLiteral("program-log")));
    const QString programLog = EventLog::filePath();
    KelvraFixture fixture;
    QCOMPARE(fixture.app().frmTextSearch->lblSearchStatus->text(), message);
    QCOMPARE(readFile(programLog).count(message), 1);
}

QTEST_MAIN(TestPrerequisites)
#include "test_prerequisites.moc"

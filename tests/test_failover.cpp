// A primary and its streaming standby: Server= naming both, kelvra-admin
// replica-check, and the program moving to the promoted standby while a window
// adds pages. The test makes its own pair with scripts/pg-test-cluster.
#include "app/TfrmMain.h"
#include "data/Connection.h"
#include "data/ConnectionSettings.h"
#include "data/DbError.h"
#include "data/EventLog.h"
#include "fixture/AdminRun.h"
#include "fixture/KelvraFixture.h"
#include "fixture/PageRuns.h"
#include "fixture/TestStore.h"
#include "orders/OrdersPanel.h"
#include "pages/PagesPanel.h"
#include "widgets/DbGridView.h"
#include "widgets/DbImage.h"
#include "records/TdmMain.h"
#include "polyclinic/PolyclinicPanel.h"
#include "session/Session.h"
#include "textsearch/TextSearchWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString writeFile(const QTemporaryDir &dir, const QString &name, const QString &text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    file.write(text.toUtf8());
    return path;
}

QString listed(const QList<ConnectionSettings::ServerAddress> &servers)
{
    QStringList entries;
    for (const auto &a : servers)
        entries << QStringLiteral("%1:%2").arg(a.host).arg(a.port);
    return entries.join(QLatin1Char(','));
}

int sectionPort(const QString &ini, const QString &section)
{
    QSettings read(ini, QSettings::IniFormat);
    return read.value(section + QStringLiteral("/Port")).toInt();
}

} // namespace

class TestFailover : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void serverList_data();
    void serverList();
    void replicaCheck();
    void writesGoToThePrimary();
    void silentServerFirst();
    void readOnlyOnTheStandby_data();
    void readOnlyOnTheStandby();
    void readServer_data();
    void readServer();
    void readsFromTheReadServer();
    void failoverWhileAddingPages();

private:
    bool cluster(const QString &command, const QStringList &more = {});
    // The program's settings naming the primary and then the standby.
    QString writeSettings(const QTemporaryDir &dir) const;

    QTemporaryDir m_state;
    bool m_started = false;
    int m_primaryPort = 0;
    int m_standbyPort = 0;
};

bool TestFailover::cluster(const QString &command, const QStringList &more)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(KELVRA_PG_CLUSTER_SCRIPT), QStringList{command, m_state.path()} + more);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void TestFailover::initTestCase()
{
    QVERIFY(cluster(QStringLiteral("start"), {QStringLiteral(KELVRA_PG_SCHEMA_DIR)}));
    m_started = true;
    // Synchronous: a commit the primary confirmed is on the standby too, as an office that loses nothing sets it up.
    QVERIFY(cluster(QStringLiteral("standby"), {QStringLiteral("--sync")}));
    const QString ini = m_state.filePath(QStringLiteral("server.ini"));
    m_primaryPort = sectionPort(ini, QStringLiteral("Connection"));
    m_standbyPort = sectionPort(ini, QStringLiteral("Standby"));
    QVERIFY(m_primaryPort > 0 && m_standbyPort > 0);
}

void TestFailover::cleanupTestCase()
{
    if (m_started)
        cluster(QStringLiteral("stop"));
}

QString TestFailover::writeSettings(const QTemporaryDir &dir) const
{
    return writeFile(dir, QStringLiteral("Kelvra.ini"),
                     QStringLiteral("[Connection]\nDriver=postgresql\nServer=127.0.0.1:%1,127.0.0.1:%2\n"
                                    "Database=kelvra_template\nLogin=kelvra\nPassword=kelvra-test\nSslMode=disable\n")
                         .arg(m_primaryPort)
                         .arg(m_standbyPort));
}

// ---- Server= as the settings file gives it ---------------------------------------------------------

void TestFailover::serverList_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("port");       // Port=, empty: none
    QTest::addColumn<QString>("expected");   // host:port,...; or a part of the refusal

    QTest::newRow("one host") << "db1" << "" << "db1:5432";
    QTest::newRow("one host, Port=") << "db1" << "6543" << "db1:6543";
    QTest::newRow("one host with its port") << "db1:5433" << "" << "db1:5433";
    QTest::newRow("bare v6 alone") << "::1" << "" << "::1:5432";
    QTest::newRow("two with ports") << "db1:5432,db2:5433" << "" << "db1:5432,db2:5433";
    QTest::newRow("blanks, default port") << " db1 , db2:5433 " << "" << "db1:5432,db2:5433";
    QTest::newRow("Port= for those without") << "db1,db2" << "6000" << "db1:6000,db2:6000";
    QTest::newRow("v6 in brackets") << "[::1]:5432,[fe80::2]" << "" << "::1:5432,fe80::2:5432";
    QTest::newRow("empty entry") << "db1,,db2" << "" << "неверный адрес сервера «»";
    QTest::newRow("port not a number") << "db1:abc,db2" << "" << "неверный адрес сервера «db1:abc»";
    QTest::newRow("port too large") << "db1:70000" << "" << "от 1 до 65535";
    QTest::newRow("port missing after colon") << "db1:,db2" << "" << "неверный адрес сервера «db1:»";
    QTest::newRow("bare v6 in a list") << "::1,db2" << "" << "квадратные скобки";
    QTest::newRow("bracket not closed") << "[::1:5432,db2" << "" << "нет закрывающей скобки";
    QTest::newRow("named twice") << "db1:5432,db1:5432" << "" << "назван в Server= дважды";
    QTest::newRow("Port= disagrees") << "db1:5433" << "5432" << "не совпадает с Port=5432";
    QTest::newRow("blank inside a name") << "db 1,db2" << "" << "недопустимые знаки";
}

void TestFailover::serverList()
{
    QFETCH(QString, server);
    QFETCH(QString, port);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("Kelvra.ini"),
                                   QStringLiteral("[Connection]\nDriver=postgresql\nServer=%1\n%2Login=kelvra\n")
                                       .arg(server, port.isEmpty() ? QString() : QStringLiteral("Port=%1\n").arg(port)));
    const bool good = !expected.contains(QLatin1Char(' ')) && !expected.contains(QLatin1Char('='));
    try {
        const ConnectionSettings s = ConnectionSettings::fromFile(path);
        QVERIFY2(good, qPrintable(QStringLiteral("accepted: ") + listed(s.servers)));
        QCOMPARE(listed(s.servers), expected);
        QCOMPARE(s.server, s.servers.first().host);
    } catch (const DbError &e) {
        QVERIFY2(!good, qPrintable(e.message()));
        // Refused naming the line, as every other setting is.
        QVERIFY2(e.message().contains(QStringLiteral("строка 3")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
    }
}

// ---- kelvra-admin replica-check ---------------------------------------------------------------------

void TestFailover::replicaCheck()
{
    QTemporaryDir dir;
    const QString ini = writeSettings(dir);
    const QString primary = QStringLiteral("127.0.0.1:%1").arg(m_primaryPort);
    const QString standby = QStringLiteral("127.0.0.1:%1").arg(m_standbyPort);
    auto lineOf = [](const QString &out, const QString &server) {
        for (const QString &line : out.split(QLatin1Char('\n'))) {
            if (line.startsWith(server + QLatin1Char(' ')))
                return line;
        }
        return QString();
    };

    AdminRun run = admin({QStringLiteral("--config"), ini, QStringLiteral("replica-check")});
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    QVERIFY2(lineOf(run.out, primary).contains(QStringLiteral("основной")), qPrintable(run.out));
    const QString standbyLine = lineOf(run.out, standby);
    QVERIFY2(standbyLine.contains(QStringLiteral("резервный")) && standbyLine.contains(QStringLiteral("байт WAL от основного")),
             qPrintable(run.out));
    QVERIFY2(standbyLine.contains(QRegularExpression(QStringLiteral("версия схемы [1-9]"))), qPrintable(run.out));
    qInfo().noquote() << "replica-check:\n" << run.out;

    // ReadServer= is asked too, and marked.
    const QString nearIni = writeFile(dir, QStringLiteral("near.ini"),
                                      QStringLiteral("[Connection]\nDriver=postgresql\nServer=%1\nReadServer=%2\n"
                                                     "Database=kelvra_template\nLogin=kelvra\nPassword=kelvra-test\nSslMode=disable\n")
                                          .arg(primary, standby));
    run = admin({QStringLiteral("--config"), nearIni, QStringLiteral("replica-check")});
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    QVERIFY2(lineOf(run.out, standby).contains(QStringLiteral("резервный"))
                 && lineOf(run.out, standby).contains(QStringLiteral("(ReadServer=)")), qPrintable(run.out));

    // No primary: said so, exit 1; the standby still has its line.
    QVERIFY(cluster(QStringLiteral("halt")));
    const auto resume = qScopeGuard([&] { QVERIFY(cluster(QStringLiteral("resume"))); });
    run = admin({QStringLiteral("--config"), ini, QStringLiteral("replica-check")});
    QVERIFY2(run.code == 1, qPrintable(run.out + run.err));
    QVERIFY2(lineOf(run.out, primary).contains(QStringLiteral("не отвечает")), qPrintable(run.out));
    QVERIFY2(lineOf(run.out, standby).contains(QStringLiteral("резервный")), qPrintable(run.out));
}

// The standby named first (as after an earlier failover nobody re-ordered):
// the session still stands on the primary, and a write goes through.
void TestFailover::writesGoToThePrimary()
{
    QTemporaryDir dir;
    ConnectionSettings s = ConnectionSettings::fromFile(writeSettings(dir));
    std::reverse(s.servers.begin(), s.servers.end());
    s.server = s.servers.first().host;
    s.port = s.servers.first().port;
    TdmMain dm;
    dm.configure(s);
    dm.conADOMain->connect();
    QCOMPARE(dm.conADOMain->connectedServer(), QStringLiteral("127.0.0.1:%1").arg(m_primaryPort));
    dm.types->addListType(1, QStringLiteral("Водители"));
}

// A server of the list that takes the connection and then says nothing (a
// machine hung, a link cut mid-way) costs its own wait, not the whole sign-in:
// the next server of the list is tried after it.
void TestFailover::silentServerFirst()
{
    // Listening, never accepting: the kernel completes the handshake, nobody answers.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(silent >= 0);
    const auto closeSilent = qScopeGuard([silent] { ::close(silent); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(silent, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::listen(silent, 4) == 0);
    QVERIFY(::getsockname(silent, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    QTemporaryDir dir;
    ConnectionSettings s = ConnectionSettings::fromFile(writeSettings(dir));
    s.servers.prepend({QStringLiteral("127.0.0.1"), int(ntohs(address.sin_port))});
    s.server = s.servers.first().host;
    s.port = s.servers.first().port;
    TdmMain dm;
    dm.configure(s);
    dm.conADOMain->connect();
    QCOMPARE(dm.conADOMain->connectedServer(), QStringLiteral("127.0.0.1:%1").arg(m_primaryPort));
    QVERIFY(!dm.conADOMain->isReadOnly());
}

// ---- Only the standby answers ------------------------------------------------------------------------

// The primary is down at start: the program opens on the standby, shows the
// list and a page, keeps every write off with the reason, and takes the writes
// back by itself once the primary answers again.
void TestFailover::readOnlyOnTheStandby_data()
{
    QTest::addColumn<bool>("standbyAlsoReads");
    QTest::newRow("the standby alone") << false;
    // A branch whose nearby replica is that standby: nothing asks the standby for a write position.
    QTest::newRow("the standby also as ReadServer=") << true;
}

void TestFailover::readOnlyOnTheStandby()
{
    QFETCH(bool, standbyAlsoReads);
    QTemporaryDir dir;
    ConnectionSettings s = ConnectionSettings::fromFile(writeSettings(dir));
    if (standbyAlsoReads)
        s.readServer = s.servers.last();
    EventLog::setFolder(dir.path());
    const auto restoreLog = qScopeGuard([] { EventLog::setFolder({}); });
    QTemporaryDir files;
    const QStringList scans = PageRuns::colouredScans(files, 1);
    QFile scan(scans.first());
    QVERIFY(scan.open(QIODevice::ReadOnly));
    int doc = 0;
    int page = 0;
    {
        const QString writer = QStringLiteral("read-only-setup");
        QVERIFY(TestStore::openServerPlain(writer, s.withServer(s.servers.first())).isEmpty());
        QSqlDatabase db = QSqlDatabase::database(writer, false);
        doc = TestStore::firstRow(db, QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                                                                "VALUES ('только чтение', 1, now(), false, 1) RETURNING id"), {})
                            .value(0)
                            .toInt();
        QVERIFY(doc > 0);
        page = TestStore::firstRow(db, QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, 1, ?) RETURNING id"),
                                   {doc, scan.readAll()})
                   .value(0)
                   .toInt();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(writer);
    }
    // A synchronous standby has it now; the primary goes.
    QVERIFY(cluster(QStringLiteral("halt")));
    bool halted = true;
    const auto resume = qScopeGuard([&] {
        if (halted)
            QVERIFY(cluster(QStringLiteral("resume")));
    });

    KelvraFixture f(s);
    QVERIFY(f.start());
    QVERIFY(f.app().dmMain->conADOMain->isReadOnly());
    QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Error), QStringList());
    auto *bar = f.main().findChild<QWidget *>(QStringLiteral("pnlReadOnlyServer"));
    QVERIFY(bar && bar->isVisible());
    const QString barText = f.main().findChild<QLabel *>(QStringLiteral("lblReadOnlyServer"))->text();
    QVERIFY2(barText.startsWith(QStringLiteral("Сервер только для чтения")) && barText.contains(QTime::currentTime().toString(QStringLiteral("HH:"))),
             qPrintable(barText));

    // Reading works: the list, the document's page.
    QVERIFY(named<DbGridView>(f.main(), "cxGrid1")->model()->rowCount() > 0);
    f.main().showRequestedDocument(doc, page, QStringLiteral("только чтение"));
    QCOMPARE(f.app().session->currentDocument(), doc);
    QTRY_VERIFY(!named<DbImage>(f.main(), "imgSmall")->image().isNull());
    // Every write is off, saying why; a drop is refused the same way, before anything is sent.
    for (QWidget *write : std::initializer_list<QWidget *>{named<QPushButton>(f.main(), "btnAddDoc"), named<QPushButton>(f.main(), "btnAddScan"),
                                                           named<QPushButton>(f.main(), "btnScanDel"), named<QPushButton>(f.main(), "btnFlurAdd")}) {
        QVERIFY2(!write->isEnabled(), qPrintable(write->objectName()));
        QCOMPARE(write->toolTip(), QStringLiteral("Сервер только для чтения"));
    }
    QVERIFY(!named<QAction>(f.main(), "dxbrbtnDelType")->isEnabled());
    // The other tab's list reads too.
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentWidget(named<QWidget>(f.main(), "tPoly"));
    QTest::mouseClick(named<QPushButton>(f.main(), "btnUpdateFlurList"), Qt::LeftButton);
    QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Error), QStringList());
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentWidget(named<QWidget>(f.main(), "tsPrikaz"));
    named<PagesPanel>(f.main(), "pagesPanel")->pageFilesDropped(scans);
    QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Warning), QStringList{QStringLiteral("Сервер только для чтения")});

    // The primary is back: the next try gives the writes back, and a write goes through.
    QVERIFY(cluster(QStringLiteral("resume")));
    halted = false;
    QTest::mouseClick(f.main().findChild<QPushButton *>(QStringLiteral("btnRetryPrimary")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(named<QPushButton>(f.main(), "btnAddDoc")->isEnabled(), 20000);
    QVERIFY(!f.app().dmMain->conADOMain->isReadOnly());
    QVERIFY(!bar->isVisible());
    QVERIFY(named<QPushButton>(f.main(), "btnAddDoc")->toolTip() != QStringLiteral("Сервер только для чтения"));
    f.dialogs.pathLists << scans;
    QTest::mouseClick(named<QPushButton>(f.main(), "btnAddScan"), Qt::LeftButton);
    QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Error), QStringList());
    QCOMPARE(f.app().dmMain->conADOMain->connectedServer(), QStringLiteral("127.0.0.1:%1").arg(m_primaryPort));

    // The primary goes again mid-session: the action that finds it gone says so,
    // the next one reads on the standby and the writes are off again.
    QVERIFY(cluster(QStringLiteral("halt")));
    halted = true;
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentWidget(named<QWidget>(f.main(), "tPoly"));
    for (int click = 0; click < 2 && !f.app().dmMain->conADOMain->isReadOnly(); ++click)
        QTest::mouseClick(named<QPushButton>(f.main(), "btnUpdateFlurList"), Qt::LeftButton);
    QVERIFY(f.app().dmMain->conADOMain->isReadOnly());
    QTRY_VERIFY(bar->isVisible());
    QVERIFY(!named<QPushButton>(f.main(), "btnFlurAdd")->isEnabled());
    QVERIFY(f.dialogs.texts(ScriptedDialogs::Kind::Error).size() <= 1);
    QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Information), QStringList());
}

// ---- ReadServer=: a replica near the workstation -------------------------------------------------

void TestFailover::readServer_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");   // host:port; or a part of the refusal

    QTest::newRow("host and port") << "branch:5433" << "branch:5433";
    QTest::newRow("host, Server='s default port") << "branch" << "branch:5432";
    QTest::newRow("v6 in brackets") << "[fe80::2]:6000" << "fe80::2:6000";
    QTest::newRow("two servers") << "r1,r2" << "указывается один сервер";
    QTest::newRow("port not a number") << "r1:x" << "неверный адрес сервера «r1:x» в ReadServer=";
}

void TestFailover::readServer()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("Kelvra.ini"),
                                   QStringLiteral("[Connection]\nDriver=postgresql\nServer=db1\nReadServer=%1\nLogin=kelvra\n").arg(value));
    const bool good = !expected.contains(QLatin1Char(' '));
    try {
        const ConnectionSettings s = ConnectionSettings::fromFile(path);
        QVERIFY2(good && s.readServer, "accepted");
        QCOMPARE(QStringLiteral("%1:%2").arg(s.readServer->host).arg(s.readServer->port), expected);
        QCOMPARE(listed(s.servers), QStringLiteral("db1:5432"));
    } catch (const DbError &e) {
        QVERIFY2(!good, qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("строка 4")) && e.message().contains(expected), qPrintable(e.message()));
    }
}

// Server= the primary alone, ReadServer= its standby: the clerk's own document
// is in the list at once, what nothing was written for is read from the
// standby, and with the standby down the primary answers without a word to the clerk.
void TestFailover::readsFromTheReadServer()
{
    QTemporaryDir dir;
    const ConnectionSettings s = ConnectionSettings::fromFile(
        writeFile(dir, QStringLiteral("Kelvra.ini"),
                  QStringLiteral("[Connection]\nDriver=postgresql\nServer=127.0.0.1:%1\nReadServer=127.0.0.1:%2\n"
                                 "Database=kelvra_template\nLogin=kelvra\nPassword=kelvra-test\nSslMode=disable\n")
                      .arg(m_primaryPort)
                      .arg(m_standbyPort)));
    QVERIFY(s.readServer && !s.hasStandbys());
    EventLog::setFolder(dir.path());
    const auto restoreLog = qScopeGuard([] { EventLog::setFolder({}); });
    const QString primary = QStringLiteral("read-server-primary");
    const QString standby = QStringLiteral("read-server-standby");
    QVERIFY(TestStore::openServerPlain(primary, s.withServer(s.servers.first())).isEmpty());
    QVERIFY(TestStore::openServerPlain(standby, s.withServer(*s.readServer)).isEmpty());
    const auto closeCheckers = qScopeGuard([&] {
        QSqlDatabase::removeDatabase(primary);
        QSqlDatabase::removeDatabase(standby);
    });
    auto value = [](const QString &connection, const QString &statement) {
        return TestStore::firstRow(QSqlDatabase::database(connection, false), statement, {}).value(0);
    };
    // The program's session on the standby, by the statement it sent last.
    auto lastReadOnStandby = [&](const QString &table) {
        return value(standby, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid <> pg_backend_pid() "
                                             "AND application_name = '%1' AND query ILIKE '%%2%'")
                                  .arg(Connection::applicationName(), table))
                   .toInt();
    };

    KelvraFixture f(s);
    QVERIFY(f.start());
    OrdersPanel &orders = f.orders();
    const ReadRouting &routing = *f.dm().readRouting;
    auto toggleSearch = [&] {
        // Searching on and off again: the document list is read anew.
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(named<QCheckBox>(orders, "cxchckbxFind"), Qt::LeftButton, {}, QPoint(6, named<QCheckBox>(orders, "cxchckbxFind")->height() / 2));
        QVERIFY(!named<QCheckBox>(orders, "cxchckbxFind")->isChecked());
    };
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentIndex(0);
    QTest::keyClick(named<QComboBox>(orders, "cbCategoryName"), Qt::Key_Up);
    QVERIFY(!named<QComboBox>(orders, "cbDocType")->currentText().isEmpty());

    // The standby receives but does not replay: the clerk's document is on the primary alone.
    QVERIFY(value(standby, QStringLiteral("SELECT count(*) FROM (SELECT pg_wal_replay_pause()) p")).toBool());
    auto resumeReplay = qScopeGuard([&] { value(standby, QStringLiteral("SELECT count(*) FROM (SELECT pg_wal_replay_resume()) r")); });
    const QString number = QStringLiteral("77-%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000);
    QTest::keyClicks(named<QLineEdit>(orders, "cxtxtdtNumber"), number);
    QTest::mouseClick(named<QPushButton>(orders, "btnAddDoc"), Qt::LeftButton);
    QCOMPARE(f.dialogs.texts(), QStringList());
    const int id = value(primary, QStringLiteral("SELECT id FROM Kelvra_Prikaz_Main WHERE Number = '%1'").arg(number)).toInt();
    QVERIFY(id > 0);
    QCOMPARE(value(standby, QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main WHERE id = %1").arg(id)).toInt(), 0);
    QCOMPARE(f.dm().qryADOMain->field(QStringLiteral("id")).toInt(), id);

    // Read again with nothing written: the standby is behind what was shown, so the list does not lose the document.
    ReadRouting::Counts before = routing.counts();
    toggleSearch();
    QVERIFY(f.dm().qryADOMain->locate(QStringLiteral("id"), id));
    QVERIFY(routing.counts().fellBack > before.fellBack);

    // Replayed: the list, the pages and the polyclinic list come from the standby, the document still in the list.
    resumeReplay.dismiss();
    QVERIFY(value(standby, QStringLiteral("SELECT count(*) FROM (SELECT pg_wal_replay_resume()) r")).toBool());
    before = routing.counts();
    toggleSearch();
    QVERIFY(f.dm().qryADOMain->locate(QStringLiteral("id"), id));
    QCOMPARE(routing.counts().primary, before.primary);
    QVERIFY(routing.counts().replica > before.replica);
    QCOMPARE(lastReadOnStandby(QStringLiteral("kelvra_prikaz_scans")), 1);
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentIndex(1);
    QTest::mouseClick(named<QPushButton>(f.poly(), "btnUpdateFlurList"), Qt::LeftButton);
    QCOMPARE(lastReadOnStandby(QStringLiteral("kelvra_poly_main")), 1);
    // The text search too.
    f.main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.main()));
    QTest::keyClick(&f.main(), Qt::Key_F, Qt::ControlModifier);
    TextSearchWindow *search = f.app().frmTextSearch;
    QVERIFY(KelvraFixture::waitFor([&] { return search->isVisible() && search->edtSearchText->hasFocus(); }));
    QTest::keyClicks(search->edtSearchText, number);
    QVERIFY(KelvraFixture::waitFor([&] { return !search->lblSearchStatus->text().isEmpty(); }));
    QCOMPARE(lastReadOnStandby(QStringLiteral("kelvra_prikaz_scantext")), 1);
    search->hide();
    QCOMPARE(routing.counts().primary, before.primary);
    QCOMPARE(f.dialogs.texts(), QStringList());

    // The standby stops: the same reads come from the primary, the clerk hears nothing, the log says it once.
    QVERIFY(cluster(QStringLiteral("halt-standby")));
    const auto resume = qScopeGuard([&] { QVERIFY(cluster(QStringLiteral("resume-standby"))); });
    const int primaryReads = routing.counts().primary;
    QTest::mouseClick(named<QPushButton>(f.poly(), "btnUpdateFlurList"), Qt::LeftButton);
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentIndex(0);
    QTest::mouseClick(named<QCheckBox>(orders, "cxchckbxFind"), Qt::LeftButton, {}, QPoint(6, named<QCheckBox>(orders, "cxchckbxFind")->height() / 2));
    QTest::mouseClick(named<QCheckBox>(orders, "cxchckbxFind"), Qt::LeftButton, {}, QPoint(6, named<QCheckBox>(orders, "cxchckbxFind")->height() / 2));
    QCOMPARE(f.dialogs.texts(), QStringList());
    QVERIFY(f.dm().qryADOMain->locate(QStringLiteral("id"), id));
    QVERIFY(routing.counts().primary >= primaryReads + 2);
    QFile log(EventLog::filePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()).count(QStringLiteral("Сервер чтения 127.0.0.1 не отвечает")), 1);
}

// ---- Failover under a page add ----------------------------------------------------------------------

// The primary crashes while a window adds 12 pages and its standby is promoted:
// the clerk is told how many pages went in, the next add goes to the new
// primary, the program says once that the server was replaced, and the new
// primary holds exactly the pages reported with the counter equal to them.
void TestFailover::failoverWhileAddingPages()
{
    QTemporaryDir dir;
    const ConnectionSettings s = ConnectionSettings::fromFile(writeSettings(dir));
    QVERIFY(s.hasStandbys());
    EventLog::setFolder(dir.path());
    const auto restoreLog = qScopeGuard([] { EventLog::setFolder({}); });
    const QString checker = QStringLiteral("failover-check");
    // The standby alone: it is read now and after its promotion.
    QVERIFY2(TestStore::openServerPlain(checker, s.withServer(s.servers.last())).isEmpty(), "cannot connect to the standby");
    const auto closeChecker = qScopeGuard([&] { QSqlDatabase::removeDatabase(checker); });
    auto scalar = [&](const QString &statement) {
        return TestStore::firstRow(QSqlDatabase::database(checker, false), statement, {}).value(0);
    };
    int doc = 0;
    {
        const QString writer = QStringLiteral("failover-setup");
        QVERIFY(TestStore::openServerPlain(writer, s.withServer(s.servers.first())).isEmpty());
        doc = TestStore::firstRow(QSqlDatabase::database(writer, false),
                                  QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                                                 "VALUES ('отказ', 0, now(), false, 1) RETURNING id"), {})
                  .value(0)
                  .toInt();
        QSqlDatabase::database(writer, false).close();
        QSqlDatabase::removeDatabase(writer);
    }
    QVERIFY(doc > 0);

    QTemporaryDir files;
    const QStringList pages = PageRuns::colouredScans(files, 12);
    QVERIFY(!pages.isEmpty());
    KelvraFixture f(s);
    QVERIFY(f.start());
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentIndex(0);
    QCOMPARE(f.app().session->currentDocument(), doc);
    f.dialogs.pathLists << pages;

    // The primary crashes three pages in; the standby is promoted at once, as a watchdog would.
    QElapsedTimer sinceStop;
    qint64 promoteMs = 0;
    const bool failedOver = PageRuns::whenPagesIn(
        3,
        [&] {
            QVERIFY(cluster(QStringLiteral("halt")));
            sinceStop.start();
            QVERIFY(cluster(QStringLiteral("promote")));
            promoteMs = sinceStop.elapsed();
        },
        [&] { QTest::mouseClick(named<QPushButton>(f.main(), "btnAddScan"), Qt::LeftButton); });
    QVERIFY(failedOver);

    const QStringList errors = f.dialogs.texts(ScriptedDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    const QRegularExpressionMatch count = QRegularExpression(QStringLiteral("Добавлено страниц: (\\d+)\\.")).match(errors.first());
    QVERIFY2(count.hasMatch(), qPrintable(errors.first()));
    const int reported = count.captured(1).toInt();
    QVERIFY2(reported >= 3 && reported < 12, qPrintable(errors.first()));

    // The clerk's next action: one more page, stored on the promoted standby.
    f.dialogs.pathLists << QStringList{pages.first()};
    QTest::mouseClick(named<QPushButton>(f.main(), "btnAddScan"), Qt::LeftButton);
    const qint64 failoverMs = sinceStop.elapsed();
    QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Error).size(), 1);
    qInfo("failover: %lld ms from the primary's stop to the next stored page, of which %lld ms the promotion "
          "(%d pages stored before it)", failoverMs, promoteMs, reported);

    // Said once, after the action, naming the server now used.
    QTest::qWait(50);
    QTest::mouseClick(named<QPushButton>(f.main(), "btnUpdateFlurList"), Qt::LeftButton);
    QTest::qWait(50);
    const QString replaced = QStringLiteral("Сервер заменён резервным: 127.0.0.1:%1").arg(m_standbyPort);
    QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Information), QStringList{replaced});
    QFile log(EventLog::filePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(log.readAll()).count(replaced), 1);

    QCOMPARE(scalar(QStringLiteral("SELECT pg_is_in_recovery()")).toBool(), false);
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans WHERE id_doc = %1").arg(doc)).toInt(), reported + 1);
    QCOMPARE(scalar(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = %1").arg(doc)).toInt(), reported + 1);
}

QTEST_MAIN(TestFailover)
#include "test_failover.moc"

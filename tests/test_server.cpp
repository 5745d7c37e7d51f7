// The shared server: kelvra-admin against PostgreSQL, connection faults, and
// several workstations at once, each with a connection of its own. Runs under
// CTest with the PostgreSQL test cluster (KELVRA_TEST_SERVER).
#include "admin/AdminCommands.h"
#include "app/TfrmMain.h"
#include "records/TdmMain.h"
#include "records/StoreClock.h"
#include "data/DbError.h"
#include "orders/OrdersPanel.h"
#include "data/Dataset.h"
#include "data/Transaction.h"
#include "data/PostgresDriver.h"
#include "data/SchemaVersion.h"
#include "fixture/AdminRun.h"
#include "fixture/KelvraFixture.h"
#include "fixture/PageRuns.h"
#include "fixture/ServerDatabase.h"
#include "fixture/TestStore.h"
#include "fixture/TextPages.h"
#include "session/Session.h"
#include "ocr/PageTextStore.h"
#include "ocr/TextRecognitionJob.h"
#include "widgets/DbLookupBox.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTimer>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSysInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A TCP port of 127.0.0.1 that accepts connections and then either says
// something no database server says, or never answers at all.
class FakeServer {
public:
    // Silent leaves every connection unanswered: the kernel completes the handshake and queues it
    // in the backlog, and nothing reads it. WrongEngine starts a thread that accepts each
    // connection, writes one banner line that is no PostgreSQL reply, and closes it.
    enum class Mode { Silent, WrongEngine };
    // The socket is bound to port 0 on the loopback address, so the kernel picks a free port.
    // getsockname then reads the chosen port back into the same struct. A failure of any of
    // socket, bind, listen or getsockname ends the whole run through qFatal, because no fault row
    // can be checked without the port.
    explicit FakeServer(Mode mode) : m_mode(mode)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // length is passed in and out: bind reads it, and getsockname both reads it and overwrites
        // it with the size it filled in.
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("FakeServer: cannot listen");
        // The kernel reports the port in network byte order. ntohs turns it into the number that
        // connectionFaults copies into ConnectionSettings::port.
        port = ntohs(address.sin_port);
        // A silent server's connections wait in the backlog: the handshake is done, nothing is ever read.
        if (m_mode == Mode::WrongEngine)
            m_thread = std::thread([this] { answerWrongly(); });
    }
    // The order of steps matters. m_stop is raised first, so the accept loop cannot go on.
    // shutdown makes an accept that is blocked return with an error, which ends the loop through
    // its client < 0 branch. close releases the port, and join waits for the thread. In Silent
    // mode no thread was started, joinable() is false, and only the socket is closed.
    ~FakeServer()
    {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        if (m_thread.joinable())
            m_thread.join();
    }
    // Holds the port the kernel assigned, in host byte order. It is filled by the constructor
    // before any connection can arrive.
    int port = 0;

private:
    // Runs on m_thread only. It serves clients one at a time until the destructor stops it. Each
    // client gets the banner and is closed at once, so the driver reads a first reply that is no
    // protocol message it knows.
    void answerWrongly()
    {
        while (!m_stop) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            // sizeof counts the terminating NUL. The write therefore sends sizeof banner - 1
            // bytes, which is exactly the visible line with its CR LF ending.
            const char banner[] = "SSH-2.0-OpenSSH_9.2\r\n";
            // A short or failed write is not retried. The client then sees even less than the
            // banner, which is still not a database reply.
            [[maybe_unused]] const auto written = ::write(client, banner, sizeof banner - 1);
            ::close(client);
        }
    }
    Mode m_mode;
    int m_fd = -1;
    // The destructor writes this flag on the test thread while answerWrongly reads it on m_thread,
    // so it must be atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A workstation of its own in another thread: one connection that holds a
// transaction open until told to commit.
class OtherWorkstation {
public:
    // The constructor blocks until the thread has run BEGIN and every statement without
    // committing. When it returns, the caller's next action meets rows or locks that are still
    // uncommitted. The thread then sleeps commitAfterMs, commits, and drops its connection. The
    // destructor joins, so leaving the owning scope waits for that commit.
    OtherWorkstation(const ConnectionSettings &settings, const QStringList &statements, int commitAfterMs)
    {
        // [=] copies settings, statements and commitAfterMs into the thread. The constructor's
        // reference parameters may be gone before the thread finishes its work.
        m_thread = std::thread([=, this] {
            const QString name = QStringLiteral("other-workstation");
            {
                // openServerPlain is treated as returning an error text: a non-empty result means
                // the named connection could not be opened. The thread then ends the run, since no
                // row would be held.
                if (!TestStore::openServerPlain(name, settings).isEmpty())
                    qFatal("OtherWorkstation: cannot connect");
                // false asks Qt not to open the connection again. It was already opened under this
                // name and is used from this thread only.
                QSqlDatabase db = QSqlDatabase::database(name, false);
                QSqlQuery q(db);
                q.exec(QStringLiteral("BEGIN"));
                for (const QString &statement : statements) {
                    // A failing statement ends the run. Otherwise the caller would go on as if
                    // another workstation held work that does not exist.
                    if (!q.exec(statement))
                        qFatal("OtherWorkstation: %s", qPrintable(q.lastError().text()));
                }
                // The release comes only after all statements have run, so the constructor returns
                // only once the rows or locks are really held.
                m_ready.release();
                // The transaction stays open for this long; every caller passes 800 ms. This gives
                // the caller's click time to start and, where it touches the same rows, to wait
                // for the commit.
                QThread::msleep(commitAfterMs);
                q.exec(QStringLiteral("COMMIT"));
                db.close();
            }
            // The QSqlQuery and QSqlDatabase handles above are destroyed with their inner scope
            // first. Qt needs every handle gone before removeDatabase drops the named connection.
            QSqlDatabase::removeDatabase(name);
        });
        m_ready.acquire();
    }
    // Blocks until the worker has committed and removed its connection. A test's scope end is
    // therefore the point by which the other workstation has finished.
    ~OtherWorkstation() { m_thread.join(); }

private:
    // Starts at zero. The constructor's acquire waits for the single release the worker gives once
    // its statements have run.
    QSemaphore m_ready;
    std::thread m_thread;
};

// The program on a workstation, started on a server database.
ConnectionSettings programSettings(const ConnectionSettings &server)
{
    // A copy of the server's settings with SSL turned off, as every workstation test connects. The
    // password, login and database stay as they were.
    ConnectionSettings s = server;
    s.sslMode = QStringLiteral("disable");
    return s;
}

// The lookup box is driven from the keyboard. Focus first, then Home picks its first entry, as the
// month box's "Текущий" shows in the tests below.
void chooseFirst(DbLookupBox *box)
{
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
}

// Writes a 40×60 white image as page.jpg inside dir and returns its path. The tests queue that
// path in f.dialogs.paths for the scripted file dialog. If the image cannot be saved, the run
// ends, since no page add could be driven without it.
QString writeJpeg(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("page.jpg"));
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (!image.save(path, "JPG"))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

} // namespace

// Each private slot is one test case, and QtTest runs them in declaration order. A slot ending in
// _data fills the rows for the slot of the same name without that suffix.
class TestServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void adminInit_data();
    void adminInit();
    void adminCommandsOnServer();
    void connectionFaults_data();
    void connectionFaults();
    void schemaVersionAndSettingsOnConnect_data();
    void schemaVersionAndSettingsOnConnect();
    void sameRecordFromTwoWorkstations();
    void serverClockDecidesDates();
    void documentDeletedWhileShown();
    void addDocumentWhileAnotherWorkstationAdds();
    void addPageWhileAnotherWorkstationAddsPages_data();
    void addPageWhileAnotherWorkstationAddsPages();
    void startsWhenRightsCannotBeRead();
    void typeRenamedElsewhere();
    void serverStoppedAndBack();
    void russianServer();
    void addDocumentCutAfterCommit();
    void serverStoppedDuringPageAdd();
    void pageTextFoundOnServer_data();
    void pageTextFoundOnServer();
    void abandonedClaimsOnServer();
    void rootCertificateReachesTheDriver();
};

// Runs one statement through a dataset of its own, as the program would.
void AdminStatementProbe(Connection &connection, const QString &statement)
{
    // execute() throws DbError when the server refuses the statement. adminCommandsOnServer relies
    // on that to show that the Operator login cannot run a statement.
    Dataset probe(QStringLiteral("probe"), &connection);
    probe.setSql(statement);
    probe.execute();
}

// ---- kelvra-admin ----------------------------------------------------------------------------

void TestServer::adminInit_data()
{
    // Every row starts from ServerDatabase(true), the case the rows call the empty database.
    QTest::addColumn<QStringList>("before");   // statements run on the empty database first
    // twice runs init a second time, and only the second run's result is checked.
    QTest::addColumn<bool>("twice");
    // code is kelvra-admin's exit code; 0 means success.
    QTest::addColumn<int>("code");
    // says is a fragment that must appear in stdout or stderr.
    QTest::addColumn<QString>("says");
    QTest::addColumn<int>("programTables");   // in schema kelvra afterwards

    // After a successful init the kelvra schema holds 15 tables. That number applies both to a
    // first run and to a repeated one.
    QTest::newRow("empty database") << QStringList() << false << 0 << "Схема программы создана" << 15;
    QTest::newRow("run twice") << QStringList() << true << 0 << "уже создана" << 15;
    // A table of another program in public makes init refuse with exit code 1, and it leaves no
    // kelvra table behind.
    QTest::newRow("another program's tables") << QStringList{"CREATE TABLE public.invoices (id int)"} << false << 1
                                              << "другой программы" << 0;
    // A kelvra schema that already holds a foreign table is refused too. The one table counted
    // afterwards is kelvra.notes itself.
    QTest::newRow("our schema, other tables") << QStringList{"CREATE SCHEMA kelvra", "CREATE TABLE kelvra.notes (id int)"}
                                              << false << 1 << "с другими таблицами" << 1;
}

void TestServer::adminInit()
{
    QFETCH(QStringList, before);
    QFETCH(bool, twice);
    QFETCH(int, code);
    QFETCH(QString, says);
    QFETCH(int, programTables);
    // The before statements run directly on the database, ahead of any kelvra-admin call.
    ServerDatabase db(true);
    for (const QString &statement : before)
        db.exec(statement);
    QTemporaryDir dir;
    const QString ini = db.writeIni(dir);
    // The ini written by writeIni is the only way kelvra-admin learns the server, login and
    // password.
    AdminRun run = admin({QStringLiteral("--config"), ini, QStringLiteral("init")});
    // The second run replaces run, so the row "run twice" checks that a repeated init still exits
    // with 0 and reports the schema as already there.
    if (twice)
        run = admin({QStringLiteral("--config"), ini, QStringLiteral("init")});
    QVERIFY2(run.code == code, qPrintable(run.out + run.err));
    QVERIFY2((run.out + run.err).contains(says), qPrintable(run.out + run.err));
    // Whatever the outcome, the login's password must never be echoed in kelvra-admin's output.
    QVERIFY(!(run.out + run.err).contains(db.settings.password));
    // Counting the kelvra tables shows what init left behind. A refusal must leave the schema
    // exactly as the before statements made it.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM information_schema.tables WHERE table_schema = 'kelvra'")).toInt(),
             programTables);
    // Only a successful init is expected to have filled Kelvra_Poly_Month, with 13 rows.
    if (code == 0)
        QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM kelvra.Kelvra_Poly_Month")).toInt(), 13);
}

// One database carries a chain of kelvra-admin commands in order: init creates the schema that
// every later step needs. Between the steps, the program's own Operator login is checked for what
// it may and may not do.
void TestServer::adminCommandsOnServer()
{
    ServerDatabase db(true);
    QTemporaryDir dir;
    const QString ini = db.writeIni(dir);
    // Prepends --config and the ini to every command. A non-zero exit is logged with both output
    // streams before the run is returned, so a failing QCOMPARE on code shows why.
    auto ok = [&](const QStringList &args) {
        const AdminRun run = admin(QStringList{QStringLiteral("--config"), ini} + args);
        if (run.code != 0)
            qWarning() << args << run.out << run.err;
        return run;
    };
    QCOMPARE(ok({QStringLiteral("init")}).code, 0);
    {
        // The workstations' own login reads and writes what the program needs, and no more.
        ConnectionSettings operatorLogin = programSettings(db.settings);
        // Only the login changes. The password is kept from the server settings, so init is
        // expected to have set the Operator role up with that same password.
        operatorLogin.login = QStringLiteral("Operator");
        TdmMain dm;
        dm.configure(operatorLogin);
        // Both connections are opened because the checks below use each of them: the list tables
        // go through conADOMain, Prog_Update through conADOUpdate.
        dm.conADOMain->connect();
        dm.conADOUpdate->connect();
        // Adding and later deleting a list type shows that Operator may write Kelvra_Poly_Types.
        // Each call is expected to return 1.
        QCOMPARE(dm.types->addListType(1, QStringLiteral("Водители")), 1);
        dm.qryADOFlurView->setParam(QStringLiteral("id_type"), 1);
        dm.qryADOFlurView->open();
        dm.Prog_Update->setParam(QStringLiteral("Prog_Name"), QStringLiteral("Kelvra"));
        dm.Prog_Update->open();
        // Reading Prog_Update is granted, but deleting from it must be refused. The refusal
        // surfaces as DbError through the probe's execute().
        QVERIFY_THROWS_EXCEPTION(DbError, AdminStatementProbe(*dm.conADOUpdate, QStringLiteral("DELETE FROM Prog_Update")));
        // Removes the type added above, so the later demo data starts without it.
        QCOMPARE(dm.types->deleteListType(1), 1);
    }
    QCOMPARE(ok({QStringLiteral("demo")}).code, 0);
    // demo must fill documents. The next query then checks that every demo scan refers to a
    // document that exists.
    QVERIFY(db.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main")).toInt() > 0);
    QVERIFY(db.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans s WHERE NOT EXISTS "
                                     "(SELECT 1 FROM Kelvra_Prikaz_Main m WHERE m.id = s.id_doc)")).toInt() == 0);

    QFile csv(dir.filePath(QStringLiteral("staff.csv")));
    QVERIFY(csv.open(QIODevice::WriteOnly));
    // Each line is tab number;full name;department. The second department holds a "№" and a space,
    // which must come back unchanged.
    csv.write("9001;Новикова Анна Сергеевна;Склад\n1001;Иванов Пётр;Цех № 9\n");
    csv.close();
    QCOMPARE(ok({QStringLiteral("import-personnel"), csv.fileName()}).code, 0);
    // Imported staff are read from the quorin schema, not from kelvra.
    QCOMPARE(db.scalar(QStringLiteral("SELECT FIO FROM quorin.Kelvra_FIO_DATA WHERE TAB = 9001")).toString(),
             QStringLiteral("Новикова Анна Сергеевна"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT DEPARTMENT FROM quorin.Kelvra_FIO_DATA WHERE TAB = 1001")).toString(),
             QStringLiteral("Цех № 9"));

    // The added category's id is read back by its name. It is then used to rename the category,
    // and list must show the new name.
    QCOMPARE(ok({QStringLiteral("category"), QStringLiteral("add"), QStringLiteral("kelvra"), QStringLiteral("Электробезопасность")}).code, 0);
    const int category = db.scalar(QStringLiteral("SELECT IdCategory FROM Kelvra_Prikaz_Categories WHERE CategoryName = 'Электробезопасность'")).toInt();
    QVERIFY(category > 0);
    QCOMPARE(ok({QStringLiteral("category"), QStringLiteral("rename"), QString::number(category), QStringLiteral("Электрика")}).code, 0);
    QVERIFY(ok({QStringLiteral("category"), QStringLiteral("list")}).out.contains(QStringLiteral("Электрика")));

    // The real program, with the version it carries.
    QFile exe(dir.filePath(QStringLiteral("Kelvra")));
    // The published file is a copy of the built program, so publish works on a real executable.
    // The version is passed explicitly.
    QVERIFY(QFile::copy(QStringLiteral(KELVRA_EXE_PATH), exe.fileName()));
    QCOMPARE(ok({QStringLiteral("publish"), exe.fileName(), QStringLiteral("--version"), QStringLiteral(KELVRA_VERSION)}).code, 0);
    // publish stores the version in production.Prog_Update under the name 'kelvra', and the query
    // reads it back.
    QCOMPARE(db.scalar(QStringLiteral("SELECT Prog_ver FROM production.Prog_Update WHERE Prog_Name = 'kelvra'")).toString(),
             QStringLiteral(KELVRA_VERSION));
}

// ---- Faults --------------------------------------------------------------------------------------

void TestServer::connectionFaults_data()
{
    // fault picks which part of the connection is broken. says is the fragment the resulting
    // DbError message must contain.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("says");

    QTest::newRow("wrong password") << "password" << "неверное имя пользователя или пароль";
    QTest::newRow("unknown database") << "database" << "нет базы данных";
    QTest::newRow("missing schema") << "schema" << "нет таблиц программы";
    QTest::newRow("another engine on the port") << "engine" << "не сервер базы данных";
    // A silent server must run into the connect timeout, and the message names the 7 s limit.
    QTest::newRow("a server that never answers") << "silent" << "не ответил за 7 с";
}

// Builds settings with exactly one fault and tries to connect. The connect must throw a DbError
// with the expected text and without the password. It must also fail within the time bound, and it
// must leave the connection closed, so that a dataset refuses to open on it.
void TestServer::connectionFaults()
{
    QFETCH(QString, fault);
    QFETCH(QString, says);
    // Only the "schema" row asks for a database without the program's tables. Every other row has
    // a complete schema, so only its own fault can be reported.
    ServerDatabase db(fault == QLatin1String("schema"));
    ConnectionSettings s = programSettings(db.settings);
    std::unique_ptr<FakeServer> fake;
    if (fault == QLatin1String("password")) {
        // The pid makes the wrong password distinct from anything else in the message. The check
        // that the password is not echoed therefore cannot match by chance.
        s.password = QStringLiteral("wrong-Secret-%1").arg(QCoreApplication::applicationPid());
    } else {
        if (fault == QLatin1String("database"))
            s.database = QStringLiteral("no_such_database");
        // The fake server is owned by a unique_ptr that lives until the end of the test. Its port
        // stays bound while connect runs, and its destructor stops it even when a check fails.
        if (fault == QLatin1String("engine") || fault == QLatin1String("silent")) {
            fake = std::make_unique<FakeServer>(fault == QLatin1String("engine") ? FakeServer::Mode::WrongEngine
                                                                                 : FakeServer::Mode::Silent);
            s.port = fake->port;
        }
    }
    TdmMain dm;
    dm.configure(s);
    QElapsedTimer clock;
    clock.start();
    try {
        dm.conADOMain->connect();
        QFAIL("connected");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(says), qPrintable(e.message()));
        QVERIFY2(!e.message().contains(s.password), qPrintable(e.message()));
    }
    // The timeout holds: a fault never hangs the program (generous bound against a hang, not a speed check).
    QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
    // After a failed connect the connection must report itself as not connected.
    QVERIFY(!dm.conADOMain->isConnected());
    // Opening a dataset on the failed connection must throw as well, rather than leaving the
    // dataset open without a session.
    QVERIFY_THROWS_EXCEPTION(DbError, dm.qryADOMain->open());
}

// The connection learns the schema version and takes its settings in one
// statement; a server that cannot answer that statement takes the long way.
void TestServer::schemaVersionAndSettingsOnConnect_data()
{
    // change is empty for the current schema. Otherwise it is run on the server before the program
    // connects.
    QTest::addColumn<QString>("change");   // made to the server first
    QTest::addColumn<int>("found");        // -1: refused as too new
    // The current row expects exactly SchemaVersion::current().
    QTest::newRow("current") << QString() << SchemaVersion::current();
    // Both a missing and an empty version table are read as version 1.
    QTest::newRow("set up before versions were kept") << QStringLiteral("DROP TABLE kelvra.Kelvra_Schema_Version") << 1;
    QTest::newRow("version table empty") << QStringLiteral("DELETE FROM kelvra.Kelvra_Schema_Version") << 1;
    // One version above the program's is the smallest version that must be refused.
    QTest::newRow("newer") << QStringLiteral("UPDATE kelvra.Kelvra_Schema_Version SET Version = Version + 1") << -1;
}

// After connecting, the test checks the version the connection found and the two session settings
// it applied. Then the update connection is shown to share the same server session.
void TestServer::schemaVersionAndSettingsOnConnect()
{
    QFETCH(QString, change);
    QFETCH(int, found);
    ServerDatabase db;
    if (!change.isEmpty())
        db.exec(change);
    TdmMain dm;
    dm.configure(programSettings(db.settings));
    // A negative found value means connect must throw TooNewError, and nothing else is checked for
    // that row.
    if (found < 0) {
        QVERIFY_THROWS_EXCEPTION(SchemaVersion::TooNewError, dm.conADOMain->connect());
        return;
    }
    dm.conADOMain->connect();
    QCOMPARE(dm.conADOMain->schemaVersionFound(), found);
    QSqlQuery q(dm.conADOMain->database());
    // SHOW returns each setting as text, so the values are compared exactly as the server prints
    // them, e.g. "7s" for lock_timeout.
    for (const auto &[setting, value] : {std::pair{"search_path", "kelvra, production"}, std::pair{"lock_timeout", "7s"}}) {
        QVERIFY(q.exec(QStringLiteral("SHOW %1").arg(QLatin1String(setting))) && q.next());
        QCOMPARE(q.value(0).toString(), QLatin1String(value));
    }
    // The statements' bare names reach the catalogue's tables.
    dm.qryADOMain->open();

    // The published builds are read over the same session, which outlives them.
    dm.shareServerSession();
    dm.conADOUpdate->connect();
    dm.Prog_Update->setParam(QStringLiteral("Prog_Name"), QStringLiteral("Kelvra"));
    dm.Prog_Update->open();
    QSqlQuery update(dm.conADOUpdate->database());
    // Equal backend pids on both connections prove that one server session serves both.
    QVERIFY(q.exec(QStringLiteral("SELECT pg_backend_pid()")) && q.next());
    QVERIFY(update.exec(QStringLiteral("SELECT pg_backend_pid()")) && update.next());
    QCOMPARE(update.value(0).toInt(), q.value(0).toInt());
    dm.Prog_Update->close();
    // Disconnecting the update connection must leave the shared session alive for conADOMain. The
    // requery that follows would throw otherwise.
    dm.conADOUpdate->disconnect();
    QVERIFY(dm.conADOMain->isConnected());
    dm.qryADOMain->requery();
}

// ---- Several workstations ---------------------------------------------------------------------------

void TestServer::sameRecordFromTwoWorkstations()
{
    // Sets up one type, plus the first day of the current month at midnight in ISO form. The other
    // workstation uses that value as its DateIN.
    ServerDatabase db;
    db.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'Водители')"));
    // The table holds only the row just inserted, so scalar returns that row's id.
    const int type = db.scalar(QStringLiteral("SELECT id FROM Kelvra_Poly_Types")).toInt();
    const QDate today = QDate::currentDate();
    const QString month = QDate(today.year(), today.month(), 1).toString(Qt::ISODate) + QStringLiteral(" 00:00:00");

    KelvraFixture f(programSettings(db.settings));
    QVERIFY(f.start());
    chooseFirst(named<DbLookupBox>(f.main(), "cbbPolyType"));
    named<DbLookupBox>(f.main(), "cbbPolyMonth")->setFocus();
    QTest::keyClick(named<DbLookupBox>(f.main(), "cbbPolyMonth"), Qt::Key_Home);   // "Текущий"
    QCOMPARE(named<DbLookupBox>(f.main(), "cbbPolyMonth")->currentText(), QStringLiteral("Текущий"));
    QLineEdit *box = named<QLineEdit>(f.main(), "cxtxtdtAddTabNo");
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("4242"));
    // The earlier key clicks may have played tones. Clearing them leaves only the tones of the add
    // itself to be checked.
    f.tones.clear();
    {
        // The other workstation has checked and is inserting the same record right now;
        // it commits while this one's insert waits for it.
        OtherWorkstation other(db.settings,
                               {QStringLiteral("INSERT INTO Kelvra_Poly_Main (id_type, TabNo, DateIN) VALUES (%1, 4242, '%2')")
                                    .arg(type).arg(month)},
                               800);
        // The click runs while the other workstation's insert of the same TabNo and month is still
        // uncommitted. The scope end then joins that thread, which has committed by then.
        QTest::mouseClick(named<QPushButton>(f.main(), "btnFlurAdd"), Qt::LeftButton);
    }
    // One row for 4242 means the program did not add a second copy of the other workstation's
    // record.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main WHERE TabNo = 4242")).toInt(), 1);
    // Meeting the other workstation's row must not count as an error.
    QVERIFY2(f.dialogs.texts(ScriptedDialogs::Kind::Error).isEmpty(), qPrintable(f.dialogs.texts().join('|')));
    // The "already listed" path and its tone.
    QCOMPARE(f.tones.tones(), (QList<QPair<int, int>>{{5000, 200}}));
}

// A workstation whose clock is 400 days behind the server's files nothing in
// last year's month: the list's month and a document's date are the server's.
void TestServer::serverClockDecidesDates()
{
    // setWorkstationClock makes the program's clock run 400 days behind. The scope guard restores
    // the default clock on every exit, including a failed check that returns early.
    ServerDatabase db;
    db.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'Водители')"));
    setWorkstationClock([] { return QDateTime::currentDateTime().addDays(-400); });
    const auto restore = qScopeGuard([] { setWorkstationClock({}); });
    // today is taken from the server. Every date expected below is derived from it, not from this
    // machine's clock.
    const QDate today = db.scalar(QStringLiteral("SELECT CURRENT_DATE")).toDate();

    KelvraFixture f(programSettings(db.settings));
    QVERIFY(f.start());
    // Said once, at start.
    const QStringList warnings = f.dialogs.texts(ScriptedDialogs::Kind::Warning);
    // Exactly one warning is expected, so the clock difference is reported once at start and not
    // on every action.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("Часы этого компьютера отстают от часов сервера на 400 дн.")),
             qPrintable(warnings.first()));
    f.dialogs.clear();

    PolyclinicPanel &poly = *named<PolyclinicPanel>(f.main(), "polyclinicPanel");
    chooseFirst(named<DbLookupBox>(poly, "cbbPolyType"));
    named<DbLookupBox>(poly, "cbbPolyMonth")->setFocus();
    QTest::keyClick(named<DbLookupBox>(poly, "cbbPolyMonth"), Qt::Key_Home);   // "Текущий"
    named<QLineEdit>(poly, "cxtxtdtAddTabNo")->setFocus();
    QTest::keyClicks(named<QLineEdit>(poly, "cxtxtdtAddTabNo"), QStringLiteral("4242"));
    QTest::keyClick(named<QLineEdit>(poly, "cxtxtdtAddTabNo"), Qt::Key_Return);
    // A list entry made under "Текущий" must land in the server's current month, not the
    // workstation's.
    QCOMPARE(db.scalar(QStringLiteral("SELECT DateIN FROM Kelvra_Poly_Main WHERE TabNo = 4242")).toDate(),
             QDate(today.year(), today.month(), 1));

    // The orders panel sits on tab 0. The wait then lasts until its type box has been filled,
    // before the number is typed.
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentIndex(0);
    OrdersPanel &orders = *named<OrdersPanel>(f.main(), "ordersPanel");
    QVERIFY(f.waitFor([&] { return !named<QComboBox>(orders, "cbDocType")->currentText().isEmpty(); }));
    // The new document's date defaults to the server's date.
    QCOMPARE(named<QDateEdit>(orders, "cxdtdDate")->date(), today);
    named<QLineEdit>(orders, "cxtxtdtNumber")->setFocus();
    QTest::keyClicks(named<QLineEdit>(orders, "cxtxtdtNumber"), QStringLiteral("777"));
    QTest::keyClick(named<QLineEdit>(orders, "cxtxtdtNumber"), Qt::Key_Return);
    // No dialog of any kind may appear during the document add.
    QVERIFY2(f.dialogs.calls.isEmpty(), qPrintable(f.dialogs.texts().join('|')));
    // The stored document must carry the server's date.
    QCOMPARE(db.scalar(QStringLiteral("SELECT DT FROM Kelvra_Prikaz_Main WHERE Number = '777'")).toDateTime().date(), today);
}

void TestServer::documentDeletedWhileShown()
{
    ServerDatabase db;
    // DT is written in the format SqlDialect gives for its sqlite dialect.
    db.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) VALUES ('77', 0, ?, false, 1)"),
            {QDateTime::currentDateTime().toString(SqlDialect::sqliteDateTimeFormat())});
    // The document just added has the largest id.
    const int doc = db.scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
    KelvraFixture f(programSettings(db.settings));
    QVERIFY(f.start());
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentIndex(0);
    // After the switch to tab 0, the program's current row must be this document.
    QCOMPARE(f.dm().qryADOMain->field(QStringLiteral("id")).toInt(), doc);

    // Deleted on another workstation while this one still shows it.
    db.exec(QStringLiteral("DELETE FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc});
    QTemporaryDir dir;
    // The scripted file dialog answers the next file request with this JPEG.
    f.dialogs.paths << writeJpeg(dir);
    QTest::mouseClick(named<QPushButton>(f.main(), "btnAddScan"), Qt::LeftButton);
    const QStringList errors = f.dialogs.texts(ScriptedDialogs::Kind::Error);
    // Exactly one error is expected, with the fragment checked next. No scan row may be left
    // behind for the missing document.
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QStringLiteral("удалена на другом рабочем месте")), qPrintable(errors.first()));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans")).toInt(), 0);
}

// Another workstation's newer document lands between this one's insert and the
// list's reading: the list stands on the clerk's own, and the next page goes there.
void TestServer::addDocumentWhileAnotherWorkstationAdds()
{
    ServerDatabase db;
    // The trigger inserts a second document in the same statement as the clerk's '555'. That
    // document's number is not '555', so the trigger does not fire again for it. An AFTER
    // trigger's return value is ignored, so RETURN NULL does not cancel the clerk's row.
    db.exec(QStringLiteral("CREATE FUNCTION other_workstation() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                           "IF NEW.number = '555' THEN INSERT INTO Kelvra_Prikaz_Main (id_type, Number, Page_Number, DT, Importance) "
                           "VALUES (NEW.id_type, 'чужой', 0, NEW.dt, false); END IF; RETURN NULL; END $$"));
    db.exec(QStringLiteral("CREATE TRIGGER other_workstation AFTER INSERT ON Kelvra_Prikaz_Main "
                           "FOR EACH ROW EXECUTE FUNCTION other_workstation()"));
    KelvraFixture f(programSettings(db.settings));
    QVERIFY(f.start());
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentIndex(0);
    OrdersPanel &orders = *named<OrdersPanel>(f.main(), "ordersPanel");
    QVERIFY(f.waitFor([&] { return !named<QComboBox>(orders, "cbDocType")->currentText().isEmpty(); }));
    named<QLineEdit>(orders, "cxtxtdtNumber")->setFocus();
    QTest::keyClicks(named<QLineEdit>(orders, "cxtxtdtNumber"), QStringLiteral("555"));
    QTest::keyClick(named<QLineEdit>(orders, "cxtxtdtNumber"), Qt::Key_Return);
    QVERIFY2(f.dialogs.calls.isEmpty(), qPrintable(f.dialogs.texts().join('|')));
    // Two documents in total: the clerk's and the one the trigger added.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main")).toInt(), 2);
    const int own = db.scalar(QStringLiteral("SELECT id FROM Kelvra_Prikaz_Main WHERE Number = '555'")).toInt();
    // Both the session's current document and the list's current row must be the clerk's own, not
    // the newer one.
    QCOMPARE(f.app().session->currentDocument(), own);
    QCOMPARE(f.dm().qryADOMain->field(QStringLiteral("id")).toInt(), own);

    QTemporaryDir dir;
    f.dialogs.paths << writeJpeg(dir);
    QTest::mouseClick(named<QPushButton>(f.main(), "btnAddScan"), Qt::LeftButton);
    QVERIFY2(f.dialogs.texts(ScriptedDialogs::Kind::Error).isEmpty(), qPrintable(f.dialogs.texts().join('|')));
    // The scan must attach to the clerk's document, and that document's page counter must be
    // raised to 1.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans WHERE id_doc = ?"), {own}).toInt(), 1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {own}).toInt(), 1);
}

// The other workstation adds a page to the same document as the clerk does:
// committed before, or holding the document's row while the clerk's page
// waits for it. The pages are numbered apart, the counter counts both, and the
// clerk's page list shows every page, standing on the clerk's own.
void TestServer::addPageWhileAnotherWorkstationAddsPages_data()
{
    // otherPagesBefore is how many pages another workstation commits after the program has loaded
    // the list and before the clerk clicks.
    QTest::addColumn<int>("otherPagesBefore");     // committed before the clerk clicks
    QTest::addColumn<bool>("otherAddsMeanwhile");  // holds the row while the clerk adds
    // The replacing row removes every page and resets the counter to 0. One page is then added
    // back, so the count matches the one page shown, with a different id.
    QTest::addColumn<bool>("otherReplacesFirst");  // deleted the shown page and added another: as many pages as shown
    QTest::newRow("nobody else") << 0 << false << false;
    QTest::newRow("a page committed elsewhere before") << 1 << false << false;
    QTest::newRow("a page being added elsewhere") << 0 << true << false;
    QTest::newRow("the shown page replaced elsewhere") << 0 << false << true;
}

// Starts from document '12' with one page, 'first', numbered 1 and counted as 1. The variant's
// other pages are added through the otherPage statements, then the clerk adds a JPEG. Both the
// store and the program's page list are then checked.
void TestServer::addPageWhileAnotherWorkstationAddsPages()
{
    QFETCH(int, otherPagesBefore);
    QFETCH(bool, otherAddsMeanwhile);
    QFETCH(bool, otherReplacesFirst);
    ServerDatabase db;
    db.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) VALUES ('12', 1, ?, false, 1)"),
            {QDateTime::currentDateTime().toString(SqlDialect::sqliteDateTimeFormat())});
    const int doc = db.scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
    db.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, 1, ?)"), {doc, QByteArray("first")});
    KelvraFixture f(programSettings(db.settings));
    QVERIFY(f.start());
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentIndex(0);
    QCOMPARE(f.dm().qryADOScan->recordCount(), 1);

    // Each other page raises the counter and inserts a page numbered one past the count of the
    // document's pages. Committed one after another, they take numbers 2, 3 and so on.
    const QStringList otherPage{
        QStringLiteral("UPDATE Kelvra_Prikaz_Main SET Page_Number = Page_Number + 1 WHERE id = %1").arg(doc),
        QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) "
                       "SELECT %1, count(*) + 1, 'other'::bytea FROM Kelvra_Prikaz_Scans WHERE id_doc = %1").arg(doc)};
    // Runs directly, after the list has loaded, so the program still shows the 'first' page, which
    // no longer exists.
    if (otherReplacesFirst) {
        db.exec(QStringLiteral("DELETE FROM Kelvra_Prikaz_Scans WHERE id_doc = ?"), {doc});
        db.exec(QStringLiteral("UPDATE Kelvra_Prikaz_Main SET Page_Number = 0 WHERE id = ?"), {doc});
    }
    // Runs otherPagesBefore times, plus once more when replacing. For example, "a page committed
    // elsewhere before" runs once and leaves the counter at 2 with pages 1 and 2.
    for (int i = 0; i < otherPagesBefore + (otherReplacesFirst ? 1 : 0); ++i) {
        for (const QString &statement : otherPage)
            db.exec(statement);
    }
    QTemporaryDir dir;
    f.dialogs.paths << writeJpeg(dir);
    {
        std::unique_ptr<OtherWorkstation> other;
        if (otherAddsMeanwhile)
            other = std::make_unique<OtherWorkstation>(db.settings, otherPage, 800);
        QTest::mouseClick(named<QPushButton>(f.main(), "btnAddScan"), Qt::LeftButton);
    }
    QVERIFY2(f.dialogs.texts(ScriptedDialogs::Kind::Error).isEmpty(), qPrintable(f.dialogs.texts().join('|')));

    // The starting page, or its replacement, plus the clerk's page, plus any other pages. For
    // example: nobody else gives 2, one page before gives 3, one page meanwhile gives 3, and
    // replacing gives 2.
    const int pages = 2 + otherPagesBefore + (otherAddsMeanwhile ? 1 : 0);
    // The page list is the store's: the one deleted elsewhere is gone from it.
    const QStringList stored = db.scalar(QStringLiteral("SELECT string_agg(CAST(id AS varchar), ',' ORDER BY id) FROM Kelvra_Prikaz_Scans "
                                                        "WHERE id_doc = ?"), {doc}).toString().split(QLatin1Char(','));
    QStringList shown;
    Dataset &list = *f.dm().qryADOScan;
    for (int row = 0; row < list.recordCount(); ++row)
        shown << list.value(row, list.fieldIndex(QStringLiteral("id"))).toString();
    std::sort(shown.begin(), shown.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    QCOMPARE(shown, stored);
    // As many distinct page numbers as pages means no two pages share a number.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(DISTINCT DocPageNo) FROM Kelvra_Prikaz_Scans WHERE id_doc = ?"), {doc}).toInt(), pages);
    QCOMPARE(db.scalar(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toInt(), pages);
    // The clerk's own page is the one whose content is neither 'first' nor 'other'.
    const int own = db.scalar(QStringLiteral("SELECT id FROM Kelvra_Prikaz_Scans WHERE id_doc = ? AND DocScan <> 'first'::bytea "
                                             "AND DocScan <> 'other'::bytea"), {doc}).toInt();
    Dataset &scan = *f.dm().qryADOScan;
    QCOMPARE(scan.recordCount(), pages);
    // The program's current page must be the clerk's own page, with the same number and content as
    // stored.
    QCOMPARE(scan.field(QStringLiteral("id")).toInt(), own);
    QCOMPARE(scan.field(QStringLiteral("DocPageNo")).toInt(),
             db.scalar(QStringLiteral("SELECT DocPageNo FROM Kelvra_Prikaz_Scans WHERE id = ?"), {own}).toInt());
    QCOMPARE(scan.field(QStringLiteral("DocScan")).toByteArray(),
             db.scalar(QStringLiteral("SELECT DocScan FROM Kelvra_Prikaz_Scans WHERE id = ?"), {own}).toByteArray());
}

// An older server lacks a table the rights statement names: the start-up
// reads everything else and goes on, every control left on (the server still
// refuses what is not granted).
void TestServer::startsWhenRightsCannotBeRead()
{
    ServerDatabase db;
    // CASCADE also drops the objects that depend on the table. The start-up then has to read
    // everything else without it.
    db.exec(QStringLiteral("DROP TABLE Kelvra_Bin_Pages CASCADE"));
    KelvraFixture f(programSettings(db.settings));
    QVERIFY(f.start());
    // No dialog is expected. The main window, the datasets and the add button must all be usable.
    QVERIFY2(f.dialogs.calls.isEmpty(), qPrintable(f.dialogs.texts().join('|')));
    QVERIFY(f.main().isEnabled());
    QVERIFY(f.dm().qryADOMain->isOpen());
    QVERIFY(f.dm().tblModPolyTypes->isOpen());
    QVERIFY(named<QPushButton>(f.main(), "btnAddScan")->isEnabled());
}

// Two independent data modules stand for two workstations. The second renames the type through its
// editable table. The first keeps showing the value it read at open until its requery.
void TestServer::typeRenamedElsewhere()
{
    ServerDatabase db;
    db.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'Старое')"));
    TdmMain first;
    TdmMain second;
    // Both modules connect with the same settings but hold separate connections.
    for (TdmMain *dm : {&first, &second}) {
        dm->configure(programSettings(db.settings));
        dm->conADOMain->connect();
    }
    first.tblPolyTypes->open();
    second.tblPolyTypes->open();
    second.tblModPolyTypes->open();
    second.tblModPolyTypes->setField(QStringLiteral("Type_Name"), QStringLiteral("Новое"));
    second.tblModPolyTypes->post();
    QCOMPARE(first.tblPolyTypes->field(QStringLiteral("Type_Name")).toString(), QStringLiteral("Старое"));
    first.tblPolyTypes->requery();
    QCOMPARE(first.tblPolyTypes->field(QStringLiteral("Type_Name")).toString(), QStringLiteral("Новое"));
}

void TestServer::serverStoppedAndBack()
{
    // A cluster of its own: stopping the shared one would break the other tests.
    QTemporaryDir state;
    // Runs the cluster script with a command, the state directory and the schema directory.
    // Success means the script exited normally with code 0 within 120 s. The commands used are
    // start, stop, halt and resume.
    auto cluster = [&](const QString &command) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(KELVRA_PG_CLUSTER_SCRIPT), {command, state.path(), QStringLiteral(KELVRA_PG_SCHEMA_DIR)});
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QVERIFY(cluster(QStringLiteral("start")));
    // The cluster is stopped on every exit from the test, a failed check included.
    const auto removeCluster = qScopeGuard([&] { cluster(QStringLiteral("stop")); });
    // The script writes server.ini into the state directory, and the settings are read from there.
    ConnectionSettings s = ConnectionSettings::fromFile(state.filePath(QStringLiteral("server.ini")));
    {
        // The setup module is destroyed at the end of its scope, before the program starts, so it
        // leaves only the added type behind.
        TdmMain setup;
        setup.configure(s);
        setup.conADOMain->connect();
        setup.types->addListType(1, QStringLiteral("Водители"));
    }

    KelvraFixture f(s);
    QVERIFY(f.start());
    chooseFirst(named<DbLookupBox>(f.main(), "cbbPolyType"));
    named<DbLookupBox>(f.main(), "cbbPolyMonth")->setFocus();
    QTest::keyClick(named<DbLookupBox>(f.main(), "cbbPolyMonth"), Qt::Key_Home);
    QTest::keyClicks(named<QLineEdit>(f.main(), "cxtxtdtAddTabNo"), QStringLiteral("5"));
    // The entry for tab number 5 is committed before the halt. The final count proves it survived.
    QTest::mouseClick(named<QPushButton>(f.main(), "btnFlurAdd"), Qt::LeftButton);
    QCOMPARE(f.dm().qryADOFlurView->recordCount(), 0);   // seen after the next requery
    f.dialogs.clear();

    // Immediate shutdown, as a crash or a pulled cable would leave it.
    QVERIFY(cluster(QStringLiteral("halt")));
    QTest::mouseClick(named<QPushButton>(f.main(), "btnUpdateFlurList"), Qt::LeftButton);
    QStringList errors = f.dialogs.texts(ScriptedDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.last().startsWith(QStringLiteral("Нет связи с сервером")), qPrintable(errors.last()));
    // Still down: the next action says so too, and the program goes on.
    QTest::mouseClick(named<QPushButton>(f.main(), "btnUpdateFlurList"), Qt::LeftButton);
    errors = f.dialogs.texts(ScriptedDialogs::Kind::Error);
    QCOMPARE(errors.size(), 2);
    QVERIFY2(errors.last().contains(QStringLiteral("не принимает подключения")), qPrintable(errors.last()));
    QVERIFY(f.main().isVisible());
    QVERIFY(named<QPushButton>(f.main(), "btnUpdateFlurList")->isEnabled());

    // Back again: the next action works without restarting, and the committed record is there.
    QVERIFY(cluster(QStringLiteral("resume")));
    QTest::mouseClick(named<QPushButton>(f.main(), "btnUpdateFlurList"), Qt::LeftButton);
    QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Error).size(), 2);
    QCOMPARE(f.dm().qryADOFlurView->recordCount(), 1);
    QCOMPARE(f.dm().qryADOFlurView->field(QStringLiteral("TabNo")).toInt(), 5);
}

// The server stops in the middle of a 12-page add: the program goes on, the
// clerk is told the server went away and how many pages went in, and the store
// holds exactly those pages with the counter raised by as many.
void TestServer::serverStoppedDuringPageAdd()
{
    QTemporaryDir state;
    // Runs the same cluster script as serverStoppedAndBack, on a cluster of this test's own.
    auto cluster = [&](const QString &command) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(KELVRA_PG_CLUSTER_SCRIPT), {command, state.path(), QStringLiteral(KELVRA_PG_SCHEMA_DIR)});
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QVERIFY(cluster(QStringLiteral("start")));
    const auto removeCluster = qScopeGuard([&] { cluster(QStringLiteral("stop")); });
    const ConnectionSettings s = ConnectionSettings::fromFile(state.filePath(QStringLiteral("server.ini")));
    // The checker is a plain connection outside the program, used to seed the document and to
    // count pages afterwards. The scope guard removes it on exit.
    const QString checker = QStringLiteral("page-add-check");
    QVERIFY2(TestStore::openServerPlain(checker, s).isEmpty(), "cannot connect to the cluster");
    const auto closeChecker = qScopeGuard([&] { QSqlDatabase::removeDatabase(checker); });
    auto scalar = [&](const QString &statement) {
        // Returns the first column of the first row, or an empty value for a statement that
        // returns no rows.
        return TestStore::firstRow(QSqlDatabase::database(checker, false), statement, {}).value(0);
    };
    // The document starts with no pages and a counter of 0, so every page found later is one of
    // the program's.
    scalar(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                          "VALUES ('12-стр', 0, now(), false, 1)"));
    const int doc = scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();

    QTemporaryDir files;
    // Twelve scan files are written, and pathLists hands them all to the scripted dialog as one
    // multi-file choice.
    const QStringList pages = PageRuns::colouredScans(files, 12);
    QVERIFY(!pages.isEmpty());
    KelvraFixture f(s);
    QVERIFY(f.start());
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentIndex(0);
    QCOMPARE(f.app().session->currentDocument(), doc);
    f.dialogs.pathLists << pages;

    // Halted as a crash would leave it, once the progress window shows three pages in.
    const bool halted = PageRuns::whenPagesIn(
        3, [&] { QVERIFY(cluster(QStringLiteral("halt"))); },
        [&] { QTest::mouseClick(named<QPushButton>(f.main(), "btnAddScan"), Qt::LeftButton); });
    QVERIFY(halted);
    QVERIFY(f.main().isVisible());

    const QStringList errors = f.dialogs.texts(ScriptedDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    // Captures the digits that follow "Добавлено страниц: ". For a message containing "Добавлено
    // страниц: 5." the count is 5.
    const QRegularExpression added(QStringLiteral("Добавлено страниц: (\\d+)\\."));
    const QRegularExpressionMatch count = added.match(errors.first());
    QVERIFY2(count.hasMatch(), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(QStringLiteral("нет связи с сервером")), qPrintable(errors.first()));
    // The message must also name the server from the settings.
    QVERIFY2(errors.first().contains(s.server), qPrintable(errors.first()));
    const int reported = count.captured(1).toInt();
    // At least three pages went in before the halt, and fewer than twelve, since the add was cut
    // short.
    QVERIFY2(reported >= 3 && reported < 12, qPrintable(errors.first()));

    QVERIFY(cluster(QStringLiteral("resume")));
    // The checker's old session died with the halt, so it is closed and opened again.
    QSqlDatabase::database(checker, false).close();
    QVERIFY(QSqlDatabase::database(checker, false).open());
    // The stored pages and the counter must both equal the reported number. Each page went in
    // together with its counter increment, and none went in unreported.
    QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans WHERE id_doc = %1").arg(doc)).toInt(), reported);
    QCOMPARE(scalar(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = %1").arg(doc)).toInt(), reported);
    // The program takes up its work again once the server is back.
    QTest::mouseClick(named<QPushButton>(f.main(), "btnUpdateFlurList"), Qt::LeftButton);
    // Still one error: the refresh after resume worked on a new connection.
    QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Error).size(), 1);
}

// ---- A Russian-speaking server -------------------------------------------------------------------

// A server set up in Russian (lc_messages=ru_RU.UTF-8), as Debian's initdb
// makes it on an office machine; the client too runs in Russian under the
// test_server_russian entry. The program tells its failures by their codes:
// a statement refused inside a transaction keeps the session, a wrong password
// is named as such, a restart as a restart, a stopped server as stopped.
void TestServer::russianServer()
{
    QTemporaryDir state;
    // Same script as before, with KELVRA_PG_LC_MESSAGES set in its environment so the cluster
    // starts with Russian server messages.
    auto cluster = [&](const QString &command) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KELVRA_PG_LC_MESSAGES"), QStringLiteral("ru_RU.UTF-8"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(KELVRA_PG_CLUSTER_SCRIPT), {command, state.path(), QStringLiteral(KELVRA_PG_SCHEMA_DIR)});
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    QVERIFY(cluster(QStringLiteral("start")));
    const auto removeCluster = qScopeGuard([&] { cluster(QStringLiteral("stop")); });
    const ConnectionSettings s = ConnectionSettings::fromFile(state.filePath(QStringLiteral("server.ini")));
    {
        // The server does speak Russian.
        QSqlDatabase db = QSqlDatabase::addDatabase(new PostgresDriver, QStringLiteral("ru-check"));
        db.setHostName(s.server);
        db.setPort(s.port);
        db.setDatabaseName(s.database);
        db.setUserName(s.login);
        db.setPassword(s.password);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("CREATE TABLE public.ru_probe (k integer PRIMARY KEY)")), qPrintable(q.lastError().text()));
        QVERIFY(!q.exec(QStringLiteral("SELECT 1/0")));
        QVERIFY2(q.lastError().databaseText().contains(QStringLiteral("деление на ноль")), qPrintable(q.lastError().text()));
        QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("22012"));
        // The query is finished and the connection closed before removeDatabase, which needs no
        // open handle left.
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("ru-check"));

    // A wrong password is named as such.
    {
        ConnectionSettings wrong = s;
        // The pid keeps the wrong password distinct from the real one. The message must still name
        // a wrong login or password.
        wrong.password = QStringLiteral("wrong-%1").arg(QCoreApplication::applicationPid());
        TdmMain dm;
        dm.configure(wrong);
        try {
            dm.conADOMain->connect();
            QFAIL("connected with a wrong password");
        } catch (const DbError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("неверное имя пользователя или пароль")), qPrintable(e.message()));
        }
    }

    TdmMain dm;
    dm.configure(s);
    dm.conADOMain->connect();
    // Reads the server's backend pid through the program's own connection. The probe is closed
    // before and after, so it can be reused on the same connection.
    Dataset probe(QStringLiteral("qryProbe"), dm.conADOMain);
    auto backend = [&] {
        probe.close();
        probe.setSql(QStringLiteral("SELECT pg_backend_pid() AS pid"));
        probe.open();
        const int pid = probe.field(QStringLiteral("pid")).toInt();
        probe.close();
        return pid;
    };
    // Runs one statement and returns the DbError message, or an empty string on success. With
    // inTransaction set, the statement runs inside a Transaction that is committed only if execute
    // returns.
    auto failure = [&](const QString &statement, bool inTransaction) {
        Dataset d(QStringLiteral("qryRefused"), dm.conADOMain);
        d.setSql(statement);
        try {
            if (inTransaction) {
                Transaction t(*dm.conADOMain);
                d.execute();
                t.commit();
            } else {
                d.execute();
            }
        } catch (const DbError &e) {
            return e.message();
        }
        return QString();
    };
    // The pid of the session in use before any failure. Later pids are compared with it to tell a
    // kept session from a new one.
    const int session = backend();
    QString said;
    // The first insert of key 1 succeeds, so the next insert of 1 can only fail as a duplicate.
    said = failure(QStringLiteral("INSERT INTO public.ru_probe VALUES (1)"), false);
    QVERIFY2(said.isEmpty(), qPrintable(said));

    // A duplicate key inside a transaction: refused, said in Russian, the session kept.
    said = failure(QStringLiteral("INSERT INTO public.ru_probe VALUES (1)"), true);
    QVERIFY2(said.contains(QStringLiteral("запись уже есть")), qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("Нет связи")), qPrintable(said));
    // An unchanged pid means the refused statement did not cost the session.
    QCOMPARE(backend(), session);
    // A role's refusal inside a transaction: the same.
    said = failure(QStringLiteral("SET LOCAL ROLE \"Operator\"; INSERT INTO public.ru_probe VALUES (2)"), true);
    QVERIFY2(said.contains(QStringLiteral("нет права")), qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("Нет связи")), qPrintable(said));
    QCOMPARE(backend(), session);

    // The session ended by the server (an administrator's command, a restart): named a restart,
    // and the next action has a new session.
    TestStore::adminExec(s, QStringLiteral("SELECT pg_terminate_backend(%1)").arg(session));
    said = failure(QStringLiteral("INSERT INTO public.ru_probe VALUES (3)"), false);
    QVERIFY2(said.startsWith(QStringLiteral("Нет связи с сервером")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("перезапуск")), qPrintable(said));
    // The next read gets a new backend pid, so the program reconnected by itself.
    const int again = backend();
    QVERIFY(again != session);

    // The server stopped: the open session is lost (a restart or a stop), a new one is refused as stopped.
    QVERIFY(cluster(QStringLiteral("halt")));
    // The first statement after the halt meets the lost session, whose message may name either
    // wording. The second tries a new connection and must be refused as stopped.
    said = failure(QStringLiteral("INSERT INTO public.ru_probe VALUES (4)"), false);
    QVERIFY2(said.startsWith(QStringLiteral("Нет связи с сервером")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("перезапущен, остановлен")) || said.contains(QStringLiteral("перезапуск")), qPrintable(said));
    said = failure(QStringLiteral("INSERT INTO public.ru_probe VALUES (5)"), false);
    QVERIFY2(said.contains(QStringLiteral("не принимает подключения: он остановлен")), qPrintable(said));
    QVERIFY(cluster(QStringLiteral("resume")));
    // After resume, a statement succeeds again on a new session.
    said = failure(QStringLiteral("INSERT INTO public.ru_probe VALUES (6)"), false);
    QVERIFY2(said.isEmpty(), qPrintable(said));
}

// «Добавить документ» whose connection is cut after the document is committed,
// while the list is read again: one document, and the message says it was stored.
void TestServer::addDocumentCutAfterCommit()
{
    ServerDatabase db;
    KelvraFixture f(programSettings(db.settings));
    QVERIFY(f.start());
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentIndex(0);
    OrdersPanel &orders = *named<OrdersPanel>(f.main(), "ordersPanel");
    QVERIFY(f.waitFor([&] { return !named<QComboBox>(orders, "cbDocType")->currentText().isEmpty(); }));

    // Another session locks a table only the list reads (the insert does not
    // touch it): the clerk's insert commits, the list's re-read waits, and the
    // other session then ends the clerk's connection, as a server restart would.
    QSemaphore locked;
    // Written by the cutter thread and read by the test thread, both inside the loop and after the
    // join, so it is atomic. It holds the terminated backend's pid, or 0 if nothing was found.
    std::atomic<int> cut{0};
    // settings is copied into the thread. locked and cut are shared by reference.
    std::thread other([&, settings = db.settings] {
        const QString name = QStringLiteral("cutter");
        {
            if (!TestStore::openServerPlain(name, settings).isEmpty())
                qFatal("cutter: cannot connect");
            QSqlDatabase other = QSqlDatabase::database(name, false);
            QSqlQuery q(other);
            q.exec(QStringLiteral("BEGIN"));
            if (!q.exec(QStringLiteral("LOCK TABLE kelvra.Kelvra_Prikaz_Groups IN ACCESS EXCLUSIVE MODE")))
                qFatal("cutter: %s", qPrintable(q.lastError().text()));
            // Released only once the lock is held, so the clerk's click cannot start before it.
            locked.release();
            // Polls up to 600 times at 20 ms, about 12 s in all. It stops as soon as one backend
            // has been cut.
            for (int i = 0; i < 600 && cut == 0; ++i) {
                QSqlQuery w(other);
                // Finds a backend of this database that waits on a lock, other than the cutter's
                // own. The clerk's list re-read is the one expected to wait on the locked table.
                w.exec(QStringLiteral("SELECT pid FROM pg_stat_activity WHERE datname = current_database() "
                                      "AND wait_event_type = 'Lock' AND pid <> pg_backend_pid()"));
                if (w.next()) {
                    const int pid = w.value(0).toInt();
                    QSqlQuery(other).exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
                    cut = pid;
                }
                QThread::msleep(20);
            }
            // The commit releases the lock only after the cut or the end of the polling.
            q.exec(QStringLiteral("COMMIT"));
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    locked.acquire();
    named<QLineEdit>(orders, "cxtxtdtNumber")->setFocus();
    QTest::keyClicks(named<QLineEdit>(orders, "cxtxtdtNumber"), QStringLiteral("777"));
    // The insert commits. The list re-read then blocks on the lock until the cutter terminates the
    // clerk's session.
    QTest::mouseClick(named<QPushButton>(orders, "btnAddDoc"), Qt::LeftButton);
    other.join();
    // A non-zero cut shows that a waiting session was found and ended.
    QVERIFY(cut != 0);
    // Exactly one document 777 is stored.
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main WHERE Number = '777'")).toInt(), 1);
    const QStringList errors = f.dialogs.texts(ScriptedDialogs::Kind::Error);
    QCOMPARE(errors.size(), 1);
    // The message must say the document was stored and warn against adding it again, not report a
    // failed add.
    QVERIFY2(errors.first().startsWith(QStringLiteral("Документ № 777 добавлен в базу данных")), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(QStringLiteral("Не добавляйте документ повторно")), qPrintable(errors.first()));
    QVERIFY2(!errors.first().contains(QStringLiteral("Ошибка добавления документа")), qPrintable(errors.first()));

    // The next action works on a new session, and the list catches up with the stored document.
    named<OrdersPanel>(f.main(), "ordersPanel")->refreshDocumentList(false);
    QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Error).size(), 1);
    QVERIFY(f.dm().qryADOMain->locate(QStringLiteral("Number"), QStringLiteral("777")));
}

// QTEST_MAIN expands to main(). The test functions defined after it are declared in the class
// above, so where the macro stands makes no difference.
QTEST_MAIN(TestServer)
// ---- Page text on the server --------------------------------------------------------------------

void TestServer::pageTextFoundOnServer_data()
{
    // query is the search text; found is how many results the search must return.
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("found");
    QTest::newRow("the word as written") << "назначении" << 1;
    QTest::newRow("another form of it") << "назначение" << 1;
    QTest::newRow("the verb") << "назначить" << 1;
    QTest::newRow("two words") << "ответственный безопасность" << 1;
    QTest::newRow("the number, lower case") << "12-к" << 1;
    QTest::newRow("nothing") << "бухгалтерия" << 0;
}

// The first row builds one database with one recognised page. The static db and dm then serve
// every later row without being built again. Recognition must succeed on exactly one page before
// any search runs.
void TestServer::pageTextFoundOnServer()
{
    QFETCH(QString, query);
    QFETCH(int, found);
    // One database and one recognised page for every row.
    static ServerDatabase *db = nullptr;
    static TdmMain *dm = nullptr;
    if (!db) {
        db = new ServerDatabase;
        db->exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                                "VALUES ('12-К', 1, LOCALTIMESTAMP, false, 1)"));
        const int doc = db->scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
        db->exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, 1, ?)"),
                 {doc, TextPages::render(TextPages::orderText())});
        // run({}) recognises the pages waiting in the database. Here that is only the rendered
        // order page.
        TextRecognitionJob job(programSettings(db->settings));
        const TextRecognitionJob::Summary summary = job.run({});
        QVERIFY2(summary.setupError.isEmpty(), qPrintable(summary.setupError));
        QCOMPARE(summary.recognised, 1);
        dm = new TdmMain;
        dm->configure(programSettings(db->settings));
        dm->conADOMain->connect();
    }
    // Every row builds a PageTextStore on the shared connection and its dialect. ensureSchema runs
    // before the search each time.
    PageTextStore store(dm->conADOMain->database(), dm->conADOMain->dialect());
    store.ensureSchema();
    QCOMPARE(store.search(query).size(), found);
}

// Claims by the server's clock: ours of a process that is gone, another
// workstation's silent for ten minutes, another's renewed a minute ago.
void TestServer::abandonedClaimsOnServer()
{
    ServerDatabase db;
    // The document is inserted with a counter of 3, and the loop gives it pages 1 to 3. Their ids
    // are kept in insertion order.
    db.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) VALUES ('1', 3, LOCALTIMESTAMP, false, 1)"));
    const int doc = db.scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
    QVector<int> pages;
    for (int i = 1; i <= 3; ++i) {
        db.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, ?, ?)"),
                {doc, i, QByteArray("\xFF\xD8\xFF\xD9", 4)});
        pages << db.scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Scans")).toInt();
    }
    // A shell that exits at once. Its pid is read after start and kept after finish, so gone is
    // the pid of a process that no longer runs.
    QProcess ended;
    ended.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    QVERIFY(ended.waitForStarted());
    const qint64 gone = ended.processId();
    QVERIFY(ended.waitForFinished());
    // A claim is a ScanText row whose Failure holds the claim text. Its RecognizedAt is set
    // minutesAgo before the server's LOCALTIMESTAMP, so its age is measured by the server's clock.
    auto claim = [&](int page, const QString &failure, int minutesAgo) {
        db.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_ScanText (id_scan, id_doc, Engine, RecognizedAt, Failure) "
                               "VALUES (?, ?, 'test', LOCALTIMESTAMP - interval '%1 minutes', ?)").arg(minutesAgo),
                {page, doc, failure});
    };
    // The first claim names this machine and the ended process. The second names another desk and
    // is 10 minutes old. The third names the same other desk and is 1 minute old.
    claim(pages[0], PageTextStore::claimText(QSysInfo::machineHostName(), gone), 0);
    claim(pages[1], PageTextStore::claimText(QStringLiteral("other-desk"), 1), 10);
    claim(pages[2], PageTextStore::claimText(QStringLiteral("other-desk"), 1), 1);
    TextRecognitionJob job(programSettings(db.settings));
    // Two claims are released, and only the last page's claim remains.
    QCOMPARE(job.releaseStaleClaims(), 2);
    QCOMPARE(db.scalar(QStringLiteral("SELECT string_agg(id_scan::text, ',') FROM Kelvra_Prikaz_ScanText")).toString(),
             QString::number(pages[2]));
}

// SslRootCert= reaches libpq with the connection: libpq takes the quoted path
// with its blank (a connection option it could not parse would fail the open).
void TestServer::rootCertificateReachesTheDriver()
{
    ServerDatabase db;
    QTemporaryDir dir;
    const QString ini = db.writeIni(dir);
    // The blank in the file name makes the driver need a quoted path.
    QFile cert(dir.filePath(QStringLiteral("office ca.crt")));
    QVERIFY(cert.open(QIODevice::WriteOnly));
    // The file's content does not matter, since with SslMode=disable it is never read.
    cert.write("not a certificate\n");
    cert.close();
    QFile file(ini);
    QVERIFY(file.open(QIODevice::Append));
    // The ini names the certificate by its bare file name. The check below expects the full path,
    // so the name is resolved against the ini's directory.
    file.write("SslRootCert=office ca.crt\n");
    file.close();
    // With SslMode=disable the certificate is not read, only carried.
    Connection con(QStringLiteral("conCert"), QStringLiteral("Kelvra"));
    con.configure(ConnectionSettings::fromFile(ini));
    con.connect();
    // The options handed to the driver must carry the full path in single quotes, as
    // sslrootcert='…'. The successful connect shows the driver accepted that option.
    QVERIFY2(con.database().connectOptions().contains(QStringLiteral("sslrootcert='%1'").arg(cert.fileName())),
             qPrintable(con.database().connectOptions()));
}

#include "test_server.moc"

// Roles, the audit trail and the recycle bin on the PostgreSQL test cluster:
// one login per role, made by kelvra-admin user add; each role does exactly
// its actions through the program's own operations, and the server refuses
// the others when they are tried with plain SQL; the audit rows name the login
// and the workstation, also for a change made outside the program; a page
// comes back byte for byte. Runs under CTest with the cluster (KELVRA_TEST_SERVER).
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/EmbeddedStore.h"
#include "data/SchemaVersion.h"
#include "fixture/AdminRun.h"
#include "fixture/ServerDatabase.h"
#include "records/AuditRepository.h"
#include "records/RecycleBinRepository.h"
#include "records/RightsRepository.h"
#include "admin/UserCommands.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QScopeGuard>
#include <QCryptographicHash>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

const QByteArray kPage1("\xFF\xD8\xFF\xE0 one \x00\x01\x02\xFF\xD9", 14);
const QByteArray kPage2("\xFF\xD8\xFF\xE0 two \x00\xFF\x00\xFF\xD9", 14);
const QByteArray kPage3("\xFF\xD8 three \xFF\xD9", 11);

// The order of these names is the order of rank. The data table computes "allowed" by comparing
// int values, and kRoleWords, expectedRole and every per-role loop and array are indexed by
// int(role), so all of them must keep this same order.
enum class Role { Reader, Clerk, Archivist, Admin };
// Each word is used twice: as the value given to kelvra-admin --role, and as the suffix of that
// role's login and password.
const char *const kRoleWords[] = {"reader", "clerk", "archivist", "admin"};

QString loginOf(Role role)
{
    // The test process id makes the login unique to this run, so two runs on one cluster do not
    // collide. With pid 4321, Role::Clerk gives "kt4321_clerk". cleanupTestCase drops roles by the
    // same "kt<pid>_" pattern.
    return QStringLiteral("kt%1_%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(kRoleWords[int(role)]));
}

// The password is derived from the role word only, so Clerk gives "pw-clerk-ok". initTestCase
// checks that this text never shows in kelvra-admin's output.
QString passwordOf(Role role) { return QStringLiteral("pw-%1-ok").arg(QLatin1String(kRoleWords[int(role)])); }

ConnectionSettings as(const ConnectionSettings &server, const QString &login, const QString &password)
{
    // The copy keeps the server, port and database of the given settings and changes only the
    // credentials. SSL is turned off, to match the ini written by writeIni.
    ConnectionSettings s = server;
    s.login = login;
    s.password = password;
    s.sslMode = QStringLiteral("disable");
    return s;
}

QString writeIni(const QTemporaryDir &dir, const ConnectionSettings &s)
{
    // The file is named after the login, so a second call for the same login in the same directory
    // overwrites the first file.
    const QString path = dir.filePath(QStringLiteral("%1.ini").arg(s.login));
    QFile file(path);
    // qFatal ends the whole test run. A helper that returns a QString cannot use QVERIFY, because
    // QVERIFY returns from a void function.
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // The ini holds the login's own password. Every case that runs kelvra-admin "as" a login
    // passes this file with --config.
    file.write(QStringLiteral("[Connection]\nDriver=postgresql\nServer=%1\nPort=%2\nDatabase=%3\nLogin=%4\nPassword=\"%5\"\nSslMode=disable\n")
                   .arg(s.server).arg(s.port).arg(s.database, s.login, s.password).toUtf8());
    return path;
}

// One plain statement as a login, outside the program: the server's own error text, empty when it ran.
QString plainAs(const ConnectionSettings &s, const QString &statement, const QString &application = QStringLiteral("psql"))
{
    // The connection name is unique per login. The connection is removed before returning, so a
    // later call for the same login can add that name again.
    const QString name = QStringLiteral("plain-as-%1").arg(s.login);
    QString error;
    {
        // db and q live in the inner block so that both are destroyed before removeDatabase. Qt
        // reports the connection as still in use if a handle to it outlives that call.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(s.server);
        db.setPort(s.port);
        db.setDatabaseName(s.database);
        db.setUserName(s.login);
        db.setPassword(s.password);
        // application_name is the text the server records for this session. The audit rows show it
        // as the workstation, for example "report-tool" or the formula text in userCommands.
        // connect_timeout bounds each attempt at 7 seconds.
        db.setConnectOptions(QStringLiteral("connect_timeout=7;sslmode=disable;application_name=%1").arg(application));
        // A failed connection also yields an error text. Callers that only test for emptiness
        // treat "could not connect" like a refusal, and userCommands relies on this for a removed
        // login.
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(statement))
                error = q.lastError().text();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    // An empty result is returned as a null QString, so QCOMPARE against QString() passes when the
    // statement ran. A non-empty error gets one added space, and callers only search inside it.
    return error.isEmpty() ? QString() : error + QLatin1Char(' ');
}

// The same, judged by its code: the SQLSTATE of the refusal, empty when it ran.
QString sqlStateAs(const ConnectionSettings &s, const QString &statement)
{
    // The code keeps its own connection name prefix, so it never shares a name with plainAs for
    // the same login.
    const QString name = QStringLiteral("state-as-%1").arg(s.login);
    QString state;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(s.server);
        db.setPort(s.port);
        db.setDatabaseName(s.database);
        db.setUserName(s.login);
        db.setPassword(s.password);
        // No application_name is given here, since only the refusal code is checked, not any audit
        // row.
        db.setConnectOptions(QStringLiteral("connect_timeout=7;sslmode=disable"));
        if (!db.open()) {
            // A failed connection is marked with a prefix. It can never equal a five-character
            // SQLSTATE, so in escalationsRefused it shows up as a mismatch instead of passing.
            state = QStringLiteral("no connection: ") + db.lastError().text();
        } else {
            QSqlQuery q(db);
            if (!q.exec(statement))
                state = q.lastError().nativeErrorCode();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return state;
}

// kelvra-admin in a process of its own, with `input` on its standard input (the new password).
AdminRun adminProcess(const QStringList &args, const QByteArray &input)
{
    QProcess process;
    // KELVRA_ADMIN_PATH is a build-time macro naming the kelvra-admin executable that the tests
    // run.
    process.start(QStringLiteral(KELVRA_ADMIN_PATH), args);
    process.write(input);
    // Closing the write channel after the single line means a command that reads its password from
    // standard input meets end of input after that line, instead of waiting.
    process.closeWriteChannel();
    // The process gets 60 seconds, then it is killed so that one hung command cannot stall the
    // run.
    if (!process.waitForFinished(60000))
        process.kill();
    // The result is filled in the order exit code, standard output, standard error, with both
    // streams read as UTF-8.
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// The fields follow the order in which newestAudit concatenates the audit columns. changes holds
// the parsed Changes JSON.
struct AuditRow {
    QString login, workstation, table, key, kind;
    QJsonObject changes;
};

AuditRow newestAudit(ServerDatabase &db, const QString &table, const QString &schema = QStringLiteral("kelvra"))
{
    AuditRow a;
    // The columns are joined with '|' into one string so that a single scalar call fetches the
    // whole row. RecordKey goes through coalesce because a null in a PostgreSQL || chain makes the
    // whole result null. A null in the other columns still nulls it, and the row then comes back
    // empty.
    const QString sql = QStringLiteral("SELECT LoginName || '|' || Workstation || '|' || TableName || '|' || coalesce(RecordKey, '') "
                                       "|| '|' || ChangeKind || '|' || Changes FROM %1.Kelvra_Audit WHERE TableName = ? "
                                       "ORDER BY id DESC LIMIT 1").arg(schema);
    // For example, "kt4321_clerk|ws|Kelvra_Prikaz_Main|42|I|{...}" splits into six parts. A null
    // or missing row becomes an empty string, which gives one part.
    const QStringList parts = db.scalar(sql, {table}).toString().split(QLatin1Char('|'));
    // With fewer than six parts, an AuditRow with empty fields is returned. The caller's first
    // QCOMPARE on login then fails and reports the mismatch.
    if (parts.size() < 6)
        return a;
    a.login = parts[0];
    a.workstation = parts[1];
    a.table = parts[2];
    a.key = parts[3];
    a.kind = parts[4];
    // The JSON may itself contain '|', so everything from the sixth part on is joined back with
    // '|' before parsing.
    a.changes = QJsonDocument::fromJson(parts.mid(5).join(QLatin1Char('|')).toUtf8()).object();
    return a;
}

// What every case works on, made by the database's owner.
struct Arranged {
    // Each call to arrange gives a new value, so the list records made for different cases never
    // share a personnel number.
    int tabNo = 0;        // the list record's personnel number, new each time
    // This is the id of the arranged document, which has one page left.
    int document = 0;
    // This is the id of page 1 of the arranged document, the page that remains.
    int page = 0;
    // This is the id of the arranged list record, of list type 1, dated the first of the current
    // month.
    int listRecord = 0;
    int binnedPage = 0;   // a page of the document in the bin
};

Arranged arrange(ServerDatabase &db)
{
    // arrange runs as the database owner and reads each new id with max(id) right after its
    // insert. This relies on no other insert landing in between, which holds because the cases run
    // one after another.
    Arranged a;
    // The document is inserted with a page count of 2, and the two inserts below give it those two
    // pages.
    db.exec(QStringLiteral("INSERT INTO kelvra.Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                           "VALUES ('17-к', 2, localtimestamp, false, 1)"));
    a.document = db.scalar(QStringLiteral("SELECT max(id) FROM kelvra.Kelvra_Prikaz_Main")).toInt();
    db.exec(QStringLiteral("INSERT INTO kelvra.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, 1, ?)"), {a.document, kPage1});
    a.page = db.scalar(QStringLiteral("SELECT max(id) FROM kelvra.Kelvra_Prikaz_Scans")).toInt();
    db.exec(QStringLiteral("INSERT INTO kelvra.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, 2, ?)"), {a.document, kPage2});
    const int gone = db.scalar(QStringLiteral("SELECT max(id) FROM kelvra.Kelvra_Prikaz_Scans")).toInt();
    db.exec(QStringLiteral("DELETE FROM kelvra.Kelvra_Prikaz_Scans WHERE id = ?"), {gone});
    // The page count is brought down to 1 to match the single page that remains.
    db.exec(QStringLiteral("UPDATE kelvra.Kelvra_Prikaz_Main SET Page_Number = 1 WHERE id = ?"), {a.document});
    // BinId is the bin's own key, distinct from the page's id. restorePage and the purge audit
    // work with it.
    a.binnedPage = db.scalar(QStringLiteral("SELECT BinId FROM kelvra.Kelvra_Bin_Pages WHERE id = ?"), {gone}).toInt();
    static int serial = 0;
    // The serial lives across calls, so successive calls get 1001, 1002 and so on. AddListRecord
    // adds 5000 to stay clear of these numbers, while "debt raised" reuses the same number on
    // purpose.
    a.tabNo = 1000 + ++serial;
    // date_trunc('month', ...) dates the record on the first of the current month. The "debt
    // raised" case reads this date back.
    db.exec(QStringLiteral("INSERT INTO kelvra.Kelvra_Poly_Main (id_type, TabNo, DateIN) VALUES (1, ?, date_trunc('month', localtimestamp))"),
            {a.tabNo});
    a.listRecord = db.scalar(QStringLiteral("SELECT max(id) FROM kelvra.Kelvra_Poly_Main")).toInt();
    return a;
}

// The order of these actions must match the right[] array in eachRoleExactlyItsActions, which is
// indexed by int(action).
enum class Action {
    ReadDocuments, AddDocument, AddPage, AddListRecord, EditListStatus, DeletePage, RenumberPage, DeleteDocument,
    DeleteListRecord, EditDocumentTypes, EditListTypes, RestoreFromBin, PublishBuild, ImportPersonnel, ManageUsers,
    ChangeAuditRows
};

} // namespace

// QtTest runs the private slots in the order they are declared. All cases share the owner's
// database m_db, the four logins made in initTestCase, and the files in m_dir.
class TestAuditServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void eachRoleExactlyItsActions_data();
    void eachRoleExactlyItsActions();
    void auditRowsNameLoginAndWorkstation_data();
    void auditRowsNameLoginAndWorkstation();
    void auditRowsKeptFromEveryoneButTheAdministrator();
    void pageDeletedAndRestoredByteForByte();
    void documentDeletedAndRestoredWithItsPages();
    void upgradeFromVersion4();
    void twoUpgradesAtOnce();
    void initWithoutTheRightToCreateRoles();
    void userCommands();
    void escalationsRefused();
    void demotionLeavesNothing();
    void serverLogHoldsNoPassword();
    void purgeIsAudited();
    void initByOwnerWithoutSuperuser();

private:
    // This is the owner's connection to the test database. Cases use it to arrange data and to
    // read results independently of the login under test.
    std::unique_ptr<ServerDatabase> m_db;
    // The directory holds the per-login ini files, the copied executable and the CSV files. Its
    // contents are kept across cases.
    QTemporaryDir m_dir;
    // This is the owner's config file. kelvra-admin runs with it whenever a case needs the
    // database owner's authority.
    QString m_ownerIni;
};

void TestAuditServer::initTestCase()
{
    // The database is created once for the whole run.
    m_db = std::make_unique<ServerDatabase>();
    m_ownerIni = m_db->writeIni(m_dir);
    // One login per role, as the administrator makes them.
    for (Role role : {Role::Reader, Role::Clerk, Role::Archivist, Role::Admin}) {
        // Each login is made the way an administrator would make it: through kelvra-admin user
        // add, with the password on standard input and ended by a newline.
        const AdminRun run = adminProcess({QStringLiteral("--config"), m_ownerIni, QStringLiteral("user"), QStringLiteral("add"), loginOf(role),
                                           QStringLiteral("--role"), QLatin1String(kRoleWords[int(role)])},
                                          passwordOf(role).toUtf8() + '\n');
        // A failing check in initTestCase stops the whole test, because every later case depends
        // on these four logins.
        QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
        // The command's output, on either stream, must never echo the password it was given.
        QVERIFY(!(run.out + run.err).contains(passwordOf(role)));
    }
}

void TestAuditServer::cleanupTestCase()
{
    m_db.reset();   // the logins' database first: nothing then depends on them
    // The server's superuser settings are used here, since a role is dropped at cluster level and
    // not inside the test database.
    const ConnectionSettings server = TestStore::serverSettings();
    for (Role role : {Role::Reader, Role::Clerk, Role::Archivist, Role::Admin})
        TestStore::adminExec(server, QStringLiteral("DROP ROLE IF EXISTS %1").arg(loginOf(role)));
    // This list must name every login suffix that a case can leave behind. Cases that made their
    // own logins with a scope guard (owner, stdin, office, first) drop those themselves.
    for (const char *extra : {"made", "legacy", "logged", "demoted_reader", "demoted_clerk", "demoted_archivist", "intruder"})
        TestStore::adminExec(server, QStringLiteral("DROP ROLE IF EXISTS kt%1_%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(extra)));
}

void TestAuditServer::eachRoleExactlyItsActions_data()
{
    // There are 16 actions and 4 roles, so 64 rows, each named like "clerk: delete page".
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("plainSql");   // refused for those without the right
    struct Case {
        const char *name;
        Action action;
        Role lowest;   // the first role allowed; every role above it too
        const char *sql;
    };
    const Case cases[] = {
        {"read documents", Action::ReadDocuments, Role::Reader, "SELECT count(*) FROM kelvra.Kelvra_Prikaz_Main"},
        {"add document", Action::AddDocument, Role::Clerk, "INSERT INTO kelvra.Kelvra_Prikaz_Main (Number) VALUES ('x')"},
        {"add page", Action::AddPage, Role::Clerk, "INSERT INTO kelvra.Kelvra_Prikaz_Scans (id_doc, DocPageNo) VALUES (%1, 9)"},
        {"add list record", Action::AddListRecord, Role::Clerk, "INSERT INTO kelvra.Kelvra_Poly_Main (id_type, TabNo) VALUES (1, 77)"},
        {"edit list status", Action::EditListStatus, Role::Clerk, "UPDATE kelvra.Kelvra_Poly_Main SET Status = true"},
        {"delete page", Action::DeletePage, Role::Archivist, "DELETE FROM kelvra.Kelvra_Prikaz_Scans"},
        {"renumber page", Action::RenumberPage, Role::Archivist, "UPDATE kelvra.Kelvra_Prikaz_Scans SET DocPageNo = 9"},
        {"delete document", Action::DeleteDocument, Role::Archivist, "DELETE FROM kelvra.Kelvra_Prikaz_Main"},
        {"delete list record", Action::DeleteListRecord, Role::Archivist, "DELETE FROM kelvra.Kelvra_Poly_Main"},
        {"edit document types", Action::EditDocumentTypes, Role::Archivist, "INSERT INTO kelvra.Kelvra_Prikaz_Types (d_type) VALUES ('x')"},
        {"edit list types", Action::EditListTypes, Role::Archivist, "DELETE FROM kelvra.Kelvra_Poly_Types"},
        {"restore from the bin", Action::RestoreFromBin, Role::Archivist, "SELECT count(*) FROM kelvra.Kelvra_Bin_Pages"},
        {"publish build", Action::PublishBuild, Role::Admin, "INSERT INTO production.Prog_Update (Prog_Name) VALUES ('x')"},
        {"import personnel", Action::ImportPersonnel, Role::Admin, "INSERT INTO quorin.Kelvra_FIO_DATA (TAB) VALUES (123456)"},
        {"manage users", Action::ManageUsers, Role::Admin, "CREATE ROLE kt_intruder LOGIN"},
        {"delete old audit rows", Action::ChangeAuditRows, Role::Admin,
         "DELETE FROM kelvra.Kelvra_Audit WHERE id = (SELECT min(id) FROM kelvra.Kelvra_Audit)"},
    };
    // allowed is computed as int(role) >= int(lowest). For "delete page", whose lowest role is
    // Archivist, Clerk (1 < 2) gives false, while Archivist and Admin give true.
    for (const Case &c : cases) {
        for (Role role : {Role::Reader, Role::Clerk, Role::Archivist, Role::Admin})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(kRoleWords[int(role)]), QLatin1String(c.name))))
                << int(role) << int(c.action) << (int(role) >= int(c.lowest)) << QString::fromLatin1(c.sql);
    }
}

void TestAuditServer::eachRoleExactlyItsActions()
{
    QFETCH(int, role);
    QFETCH(int, action);
    QFETCH(bool, allowed);
    QFETCH(QString, plainSql);
    // Each row arranges fresh data, so one row's deletes or restores never take away what another
    // row works on.
    const Arranged a = arrange(*m_db);
    const ConnectionSettings login = as(m_db->settings, loginOf(Role(role)), passwordOf(Role(role)));
    TdmMain dm;
    // The connection is configured with the role's login and both connections are opened before
    // any operation, so the rights check and every program operation below run as that login.
    dm.configure(login);
    dm.conADOMain->connect();
    dm.conADOUpdate->connect();

    // What the program reads of its own rights agrees with what the server lets it do.
    const Rights rights = RightsRepository(*dm.conADOMain).current();
    // This array is indexed by int(role), so it must follow the order of Role.
    const Rights::Role expectedRole[] = {Rights::Role::Reader, Rights::Role::Clerk, Rights::Role::Archivist, Rights::Role::Administrator};
    QCOMPARE(rights.role, expectedRole[role]);
    // One accessor per Action, in enum order. EditDocumentTypes and EditListTypes both read
    // editDictionaries. The last entry returns allowed itself, so for ChangeAuditRows this
    // comparison always holds and only the attempt below decides.
    const std::function<bool(const Rights &)> right[] = {
        [](const Rights &r) { return r.read; }, [](const Rights &r) { return r.addDocuments; },
        [](const Rights &r) { return r.addPages; }, [](const Rights &r) { return r.addListRecords; },
        [](const Rights &r) { return r.editListStatus; }, [](const Rights &r) { return r.deletePages; },
        [](const Rights &r) { return r.renumberPages; }, [](const Rights &r) { return r.deleteDocuments; },
        [](const Rights &r) { return r.deleteListRecords; }, [](const Rights &r) { return r.editDictionaries; },
        [](const Rights &r) { return r.editDictionaries; }, [](const Rights &r) { return r.useRecycleBin; },
        [](const Rights &r) { return r.publishBuilds; }, [](const Rights &r) { return r.importPersonnel; },
        [](const Rights &r) { return r.manageUsers; }, [&](const Rights &) { return allowed; },
    };
    QCOMPARE(right[action](rights), allowed);

    // The program's own operation.
    const QString ini = writeIni(m_dir, login);
    // Prepending --config with this login's ini makes kelvra-admin act as the login under test and
    // not as the owner.
    auto adminAs = [&](QStringList args) { return admin(QStringList{QStringLiteral("--config"), ini} + args); };
    bool done = false;
    QString why;
    try {
        // Each branch sets done only when the effect is observed, mostly by the owner reading the
        // row back. A DbError thrown by an operation is caught below and counts as refused.
        switch (Action(action)) {
        case Action::ReadDocuments:
            dm.qryADOMain->open();
            dm.qryADOScan->setParam(QStringLiteral("pID"), a.document);
            dm.qryADOScan->open();
            // The arranged document has exactly one page left, so a successful read sees one
            // record.
            done = dm.qryADOScan->recordCount() == 1;
            break;
        case Action::AddDocument:
            // The new document's id must be larger than the arranged one's, because that was the
            // newest document.
            done = dm.documents->add({1, QStringLiteral("1"), QDateTime::currentDateTime(), false}) > a.document;
            break;
        case Action::AddPage:
            // The counter follows the document's page count, as pageDeletedAndRestoredByteForByte
            // shows: one page plus this one gives 2.
            done = dm.pages->add(a.document, kPage3).counter == 2;
            break;
        case Action::AddListRecord:
            // Adding 5000 to the personnel number makes this a fresh insert and not a debt raise
            // on the arranged record. addDays(1 - day) gives the first of the month: on the 17th
            // it moves back 16 days.
            done = dm.polyList->add(1, a.tabNo + 5000, QDate::currentDate().addDays(1 - QDate::currentDate().day())) == AddOutcome::Inserted;
            break;
        case Action::EditListStatus:
            dm.qryADOFlurView->setParam(QStringLiteral("id_type"), 1);
            dm.qryADOFlurView->open();
            // A QVERIFY failure here returns from the test function at once. The catch below only
            // handles DbError.
            QVERIFY(dm.qryADOFlurView->locate(QStringLiteral("id"), a.listRecord));
            dm.qryADOFlurView->edit();
            dm.qryADOFlurView->setField(QStringLiteral("Status"), true);
            dm.qryADOFlurView->post();
            // The owner reads the status back from the table, so a post that only changed the
            // query's local copy would not count.
            done = m_db->scalar(QStringLiteral("SELECT Status FROM kelvra.Kelvra_Poly_Main WHERE id = ?"), {a.listRecord}).toBool();
            break;
        case Action::DeletePage:
            // remove returns an optional, and a value means the page was deleted.
            done = dm.pages->remove(a.page).has_value();
            break;
        case Action::RenumberPage:
            // renumber's result is not used. Only the owner's read of DocPageNo decides the
            // outcome.
            dm.pages->renumber(a.page, 5);
            done = m_db->scalar(QStringLiteral("SELECT DocPageNo FROM kelvra.Kelvra_Prikaz_Scans WHERE id = ?"), {a.page}).toInt() == 5;
            break;
        case Action::DeleteDocument:
            dm.documents->remove(a.document);
            done = m_db->scalar(QStringLiteral("SELECT count(*) FROM kelvra.Kelvra_Prikaz_Main WHERE id = ?"), {a.document}).toInt() == 0;
            break;
        case Action::DeleteListRecord:
            // The result must be exactly one deleted record.
            done = dm.polyList->deleteRecord(a.listRecord) == 1;
            break;
        case Action::EditDocumentTypes:
            done = dm.types->addDocumentType(1, QStringLiteral("Аттестация")) == 1;
            break;
        case Action::EditListTypes:
            done = dm.types->addListType(1, QStringLiteral("Водители")) == 1;
            break;
        case Action::RestoreFromBin:
            // The binned page was page 2 of the arranged document, so a restore puts it back as
            // page 2.
            done = RecycleBinRepository(*dm.conADOMain).restorePage(a.binnedPage).pageNo == 2;
            break;
        case Action::PublishBuild: {
            // The executable is copied once into m_dir. Later rows and the audit test reuse that
            // copy.
            QFile exe(m_dir.filePath(QStringLiteral("Kelvra")));
            if (!exe.exists())
                QVERIFY(QFile::copy(QStringLiteral(KELVRA_EXE_PATH), exe.fileName()));
            const AdminRun run = adminAs({QStringLiteral("publish"), exe.fileName(), QStringLiteral("--version"), QStringLiteral(KELVRA_VERSION)});
            why = run.err;
            done = run.code == 0;
            break;
        }
        case Action::ImportPersonnel: {
            QFile csv(m_dir.filePath(QStringLiteral("staff.csv")));
            // The two-line, semicolon-separated CSV is rewritten for every row that reaches this
            // branch.
            QVERIFY(csv.open(QIODevice::WriteOnly));
            csv.write("9001;Новикова Анна Сергеевна;Склад\n1001;Иванов Пётр;Цех № 9\n");
            csv.close();
            const AdminRun run = adminAs({QStringLiteral("import-personnel"), csv.fileName()});
            why = run.err;
            done = run.code == 0;
            break;
        }
        case Action::ManageUsers: {
            // The login made here is removed again on success, so the next row allowed to manage
            // users can add it anew. cleanupTestCase drops it if a failure leaves it behind.
            const QString made = QStringLiteral("kt%1_made").arg(QCoreApplication::applicationPid());
            const AdminRun run = adminProcess({QStringLiteral("--config"), ini, QStringLiteral("user"), QStringLiteral("add"), made,
                                               QStringLiteral("--role"), QStringLiteral("reader")}, "made-pw\n");
            why = run.err;
            done = run.code == 0;
            // QCOMPARE inside the switch returns at once on failure, skipping the checks below.
            if (done)
                QCOMPARE(adminAs({QStringLiteral("user"), QStringLiteral("remove"), made}).code, 0);
            break;
        }
        // The program offers no operation for this action, so the plain statement itself is the
        // attempt.
        case Action::ChangeAuditRows:
            why = plainAs(login, plainSql);
            done = why.isEmpty();
            break;
        }
    } catch (const DbError &e) {
        // The message of the DbError is kept, so the refusal check below can see the server's
        // wording.
        why = e.message();
        done = false;
    }
    // An unexpected result reports both whether the action was done and the reason that was
    // collected.
    QVERIFY2(done == allowed, qPrintable(QStringLiteral("done %1: %2").arg(done).arg(why)));
    if (!allowed)
        QVERIFY2(why.contains(QLatin1String("permission denied")) || why.contains(QLatin1String("Журнал изменений")), qPrintable(why));

    // Past the program, with plain SQL: the server itself refuses.
    if (!allowed) {
        // %1 is replaced on a copy, so the add-page INSERT names the arranged document. For
        // ChangeAuditRows, a refused role runs the same statement a second time here.
        const QString error = plainAs(login, QString(plainSql).replace(QLatin1String("%1"), QString::number(a.document)));
        QVERIFY2(error.contains(QLatin1String("permission denied")), qPrintable(plainSql + QStringLiteral(": ") + error));
    }
}

void TestAuditServer::auditRowsNameLoginAndWorkstation_data()
{
    // Each row also names the schema, because the personnel and build rows are read from their own
    // schema's Kelvra_Audit.
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("outsideTheProgram");
    // The row name doubles as the "change" column, and the test dispatches on that string.
    // Renaming a row therefore means changing its branch too.
    auto row = [](const char *name, Role role, const char *schema, const char *table, const char *kind, const char *field, bool outside) {
        QTest::newRow(name) << int(role) << QString::fromLatin1(name) << QString::fromLatin1(schema) << QString::fromLatin1(table)
                            << QString::fromLatin1(kind) << QString::fromLatin1(field) << outside;
    };
    // field is a key that the Changes JSON of the newest audit row must contain. kind is the
    // letter expected in ChangeKind.
    row("document added", Role::Clerk, "kelvra", "Kelvra_Prikaz_Main", "I", "Number", false);
    row("page added", Role::Clerk, "kelvra", "Kelvra_Prikaz_Scans", "I", "DocScanHash", false);
    row("list record added", Role::Clerk, "kelvra", "Kelvra_Poly_Main", "I", "TabNo", false);
    row("debt raised", Role::Clerk, "kelvra", "Kelvra_Poly_Main", "U", "Deb", false);
    row("page renumbered", Role::Archivist, "kelvra", "Kelvra_Prikaz_Scans", "U", "DocPageNo", false);
    row("page deleted", Role::Archivist, "kelvra", "Kelvra_Prikaz_Scans", "D", "DocScanSize", false);
    row("document deleted", Role::Archivist, "kelvra", "Kelvra_Prikaz_Main", "D", "Number", false);
    row("list type added", Role::Archivist, "kelvra", "Kelvra_Poly_Types", "I", "Type_Name", false);
    row("personnel imported", Role::Admin, "quorin", "Kelvra_FIO_DATA", "I", "FIO", false);
    row("build published", Role::Admin, "production", "Prog_Update", "I", "Prog_ExeHash", false);
    row("document changed by plain SQL", Role::Archivist, "kelvra", "Kelvra_Prikaz_Main", "U", "Number", true);
}

void TestAuditServer::auditRowsNameLoginAndWorkstation()
{
    QFETCH(int, role);
    QFETCH(QString, change);
    QFETCH(QString, schema);
    QFETCH(QString, table);
    QFETCH(QString, kind);
    QFETCH(QString, field);
    QFETCH(bool, outsideTheProgram);
    // Fresh data is arranged so that the change under test is the newest audit row for its table.
    const Arranged a = arrange(*m_db);
    const ConnectionSettings login = as(m_db->settings, loginOf(Role(role)), passwordOf(Role(role)));
    TdmMain dm;
    dm.configure(login);
    dm.conADOMain->connect();
    const QString ini = writeIni(m_dir, login);
    // key collects the RecordKey that each branch expects. A name with no matching branch leaves
    // it empty, and the comparison below then fails.
    QString key;
    if (change == QLatin1String("document added")) {
        // The new document's id, returned by add, is the key its audit row must carry.
        key = QString::number(dm.documents->add({1, QStringLiteral("18"), QDateTime::currentDateTime(), false}));
    } else if (change == QLatin1String("page added")) {
        // The new page's id, taken from the add result, is the expected key.
        key = QString::number(dm.pages->add(a.document, kPage3).pageId);
    } else if (change == QLatin1String("list record added")) {
        // Type 2 differs from the arranged record's type 1, so the same personnel number and month
        // make a new record.
        QCOMPARE(dm.polyList->add(2, a.tabNo, QDate(2026, 3, 1)), AddOutcome::Inserted);
        key = m_db->scalar(QStringLiteral("SELECT max(id) FROM kelvra.Kelvra_Poly_Main")).toString();
    } else if (change == QLatin1String("debt raised")) {
        // The arranged record's month is read back because the same type, number and month make
        // add raise that record's debt instead of inserting. The audit row is then an update on
        // the arranged record.
        const QDate month = m_db->scalar(QStringLiteral("SELECT DateIN FROM kelvra.Kelvra_Poly_Main WHERE id = ?"), {a.listRecord}).toDate();
        QCOMPARE(dm.polyList->add(1, a.tabNo, month), AddOutcome::DebtRaised);
        key = QString::number(a.listRecord);
    } else if (change == QLatin1String("page renumbered")) {
        dm.pages->renumber(a.page, 3);
        key = QString::number(a.page);
    } else if (change == QLatin1String("page deleted")) {
        // remove returns an optional, and QVERIFY tests that it holds a value.
        QVERIFY(dm.pages->remove(a.page));
        key = QString::number(a.page);
    } else if (change == QLatin1String("document deleted")) {
        dm.documents->remove(a.document);
        key = QString::number(a.document);
    } else if (change == QLatin1String("list type added")) {
        // addListType's result is not checked here. The owner reads the new type's id back as the
        // expected key.
        dm.types->addListType(1, QStringLiteral("Водители"));
        key = m_db->scalar(QStringLiteral("SELECT max(id) FROM kelvra.Kelvra_Poly_Types")).toString();
    } else if (change == QLatin1String("personnel imported")) {
        QFile csv(m_dir.filePath(QStringLiteral("one.csv")));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        csv.write("9101;Петрова Ольга Ивановна;Склад\n");
        csv.close();
        // The import runs as the role's own login through its ini, so the audit row must name that
        // login.
        QCOMPARE(admin({QStringLiteral("--config"), ini, QStringLiteral("import-personnel"), csv.fileName()}).code, 0);
        // The personnel row is keyed by the personnel number from the CSV, not by an id.
        key = QStringLiteral("9101");
    } else if (change == QLatin1String("build published")) {
        QFile exe(m_dir.filePath(QStringLiteral("Kelvra")));
        if (!exe.exists())
            QVERIFY(QFile::copy(QStringLiteral(KELVRA_EXE_PATH), exe.fileName()));
        QCOMPARE(admin({QStringLiteral("--config"), ini, QStringLiteral("publish"), exe.fileName(), QStringLiteral("--version"),
                        QStringLiteral(KELVRA_VERSION)}).code, 0);
        // The build row is keyed by the program's name, the file name given to publish.
        key = QStringLiteral("Kelvra");
    } else if (outsideTheProgram) {
        // The update is made outside the program, under the application name "report-tool", which
        // the workstation check below expects to see.
        QCOMPARE(plainAs(login, QStringLiteral("UPDATE kelvra.Kelvra_Prikaz_Main SET Number = '17-к/1' WHERE id = %1").arg(a.document),
                         QStringLiteral("report-tool")), QString());
        key = QString::number(a.document);
    }

    const AuditRow row = newestAudit(*m_db, table, schema);
    QCOMPARE(row.login, loginOf(Role(role)));
    // The workstation: the name the program gives its connection (another program's own), and the address.
    QCOMPARE(row.workstation, QStringLiteral("%1 (127.0.0.1)").arg(outsideTheProgram ? QStringLiteral("report-tool") : Connection::applicationName()));
    // The key is compared without regard to case.
    QCOMPARE(row.key.compare(key, Qt::CaseInsensitive), 0);
    QCOMPARE(row.kind, kind);
    QVERIFY2(row.changes.contains(field), qPrintable(QJsonDocument(row.changes).toJson()));
    // Each changed field is stored as a pair of old and new values (compare the Role pair in
    // demotionLeavesNothing). For an added page, element 1 is the new hash: the hexadecimal
    // SHA-256 of kPage3.
    if (field == QLatin1String("DocScanHash"))
        QCOMPARE(row.changes.value(field).toArray().at(1).toString(), QString::fromLatin1(QCryptographicHash::hash(kPage3, QCryptographicHash::Sha256).toHex()));
    // The program reads the same row back for the history window.
    const QVector<AuditRepository::Entry> history = AuditRepository(*dm.conADOMain).history(table, row.key);
    QVERIFY(!history.isEmpty());
    QCOMPARE(history.first().login, loginOf(Role(role)));
    QCOMPARE(QString(history.first().kind), kind);
}

void TestAuditServer::auditRowsKeptFromEveryoneButTheAdministrator()
{
    // arrange is called so that the trail holds rows even when this case runs on its own. Its
    // returned ids are not needed.
    arrange(*m_db);
    const int rows = m_db->scalar(QStringLiteral("SELECT count(*) FROM kelvra.Kelvra_Audit")).toInt();
    QVERIFY(rows > 0);
    // Even a login given the table's rights outright cannot change, delete or forge rows: the trigger refuses.
    const ConnectionSettings clerk = as(m_db->settings, loginOf(Role::Clerk), passwordOf(Role::Clerk));
    // The clerk gets the table's rights directly. Any refusal that follows must therefore come
    // from the trigger and not from missing privileges.
    m_db->exec(QStringLiteral("GRANT INSERT, UPDATE, DELETE ON kelvra.Kelvra_Audit TO %1").arg(clerk.login));
    // Sequence usage lets the INSERT get past the id default, so the statement reaches the
    // trigger.
    m_db->exec(QStringLiteral("GRANT USAGE ON ALL SEQUENCES IN SCHEMA kelvra TO %1").arg(clerk.login));
    for (const QString &statement : {QStringLiteral("UPDATE kelvra.Kelvra_Audit SET LoginName = 'nobody'"),
                                     QStringLiteral("DELETE FROM kelvra.Kelvra_Audit"),
                                     QStringLiteral("INSERT INTO kelvra.Kelvra_Audit (ChangedAt, LoginName, TableName, ChangeKind) "
                                                    "VALUES (localtimestamp, 'forged', 'Kelvra_Prikaz_Main', 'D')")}) {
        const QString error = plainAs(clerk, statement);
        // All three statements must fail with the trigger's own message, whose text is matched
        // exactly.
        QVERIFY2(error.contains(QStringLiteral("Журнал изменений может менять и удалять только администратор")), qPrintable(error));
    }
    // Only the table rights are revoked here. The grant of sequence usage stays in place.
    m_db->exec(QStringLiteral("REVOKE INSERT, UPDATE, DELETE ON kelvra.Kelvra_Audit FROM %1").arg(clerk.login));
    // The count and the absence of the two forged login names show that none of the statements
    // changed anything.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM kelvra.Kelvra_Audit")).toInt(), rows);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM kelvra.Kelvra_Audit WHERE LoginName = 'nobody' OR LoginName = 'forged'")).toInt(), 0);
    // The administrator role may.
    const ConnectionSettings administrator = as(m_db->settings, loginOf(Role::Admin), passwordOf(Role::Admin));
    // The administrator role deletes the oldest row with plain SQL, and an empty error means it
    // ran.
    QCOMPARE(plainAs(administrator, QStringLiteral("DELETE FROM kelvra.Kelvra_Audit WHERE id = (SELECT min(id) FROM kelvra.Kelvra_Audit)")),
             QString());
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM kelvra.Kelvra_Audit")).toInt(), rows - 1);
}

void TestAuditServer::pageDeletedAndRestoredByteForByte()
{
    // The archivist role is used because it may both delete pages and restore them.
    const ConnectionSettings archivist = as(m_db->settings, loginOf(Role::Archivist), passwordOf(Role::Archivist));
    TdmMain dm;
    dm.configure(archivist);
    dm.conADOMain->connect();
    // Documents from arrange are not involved: this document and its three pages are made here.
    const int doc = dm.documents->add({1, QStringLiteral("55"), QDateTime::currentDateTime(), false});
    dm.pages->add(doc, kPage1);
    const int second = dm.pages->add(doc, kPage2).pageId;
    dm.pages->add(doc, kPage3);
    // Removing page 2 of 3 leaves a counter of 2.
    QCOMPARE(dm.pages->remove(second)->counter, 2);
    RecycleBinRepository bin(*dm.conADOMain);
    // The bin row is found by the page's old id and read as the owner.
    const int binId = m_db->scalar(QStringLiteral("SELECT BinId FROM kelvra.Kelvra_Bin_Pages WHERE id = ?"), {second}).toInt();
    // The bin records the login that deleted the page.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT DeletedBy FROM kelvra.Kelvra_Bin_Pages WHERE BinId = ?"), {binId}).toString(), archivist.login);
    const RecycleBinRepository::RestoredPage restored = bin.restorePage(binId);
    // The restore gives back the same id and page number 2, and the count returns to 3. Both the
    // restore result and the owner's read of the document confirm this.
    QCOMPARE(restored.pageId, second);
    QCOMPARE(restored.pageNo, 2);
    QCOMPARE(restored.counter, 3);
    // The bytes are read back and must equal kPage2 exactly. kPage2 contains zero bytes, so any
    // truncation would show.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT DocScan FROM kelvra.Kelvra_Prikaz_Scans WHERE id = ? AND DocPageNo = 2"), {second}).toByteArray(),
             kPage2);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT Page_Number FROM kelvra.Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toInt(), 3);
    // Restoring takes the page's row out of the bin.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM kelvra.Kelvra_Bin_Pages WHERE BinId = ?"), {binId}).toInt(), 0);
    // A page added after it keeps its own key: the store's sequence went on past the restored one.
    QVERIFY(dm.pages->add(doc, kPage1).pageId > second);
}

void TestAuditServer::documentDeletedAndRestoredWithItsPages()
{
    const ConnectionSettings archivist = as(m_db->settings, loginOf(Role::Archivist), passwordOf(Role::Archivist));
    TdmMain dm;
    dm.configure(archivist);
    dm.conADOMain->connect();
    // The document uses type 4 and importance true, so that the restored row can be told apart
    // from the defaults.
    const int doc = dm.documents->add({4, QStringLiteral("77"), QDateTime(QDate(2026, 2, 3), QTime(9, 0)), true});
    const int first = dm.pages->add(doc, kPage1).pageId;
    const int second = dm.pages->add(doc, kPage2).pageId;
    dm.documents->remove(doc);
    RecycleBinRepository bin(*dm.conADOMain);
    int docBin = 0;
    // items() lists the bin's entries. The document's entry is picked by isDocument and
    // documentId, and it must count both pages.
    for (const auto &item : bin.items()) {
        if (item.isDocument && item.documentId == doc) {
            QCOMPARE(item.pages, 2);
            QCOMPARE(item.deletedBy, archivist.login);
            docBin = item.binId;
        }
    }
    // If the document's entry was not found, docBin stays 0 and this check fails.
    QVERIFY(docBin > 0);
    QCOMPARE(bin.restoreDocument(docBin), doc);
    // The fields are concatenated into one text. PostgreSQL casts a boolean to 'true', so the
    // restored document must read "77/2/true/4": number, page count, importance, type.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT Number || '/' || Page_Number || '/' || Importance || '/' || id_type "
                                         "FROM kelvra.Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toString(),
             QStringLiteral("77/2/true/4"));
    // Both pages come back under their old ids, attached to the document, with their bytes
    // unchanged.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT DocScan FROM kelvra.Kelvra_Prikaz_Scans WHERE id = ? AND id_doc = ?"), {first, doc}).toByteArray(), kPage1);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT DocScan FROM kelvra.Kelvra_Prikaz_Scans WHERE id = ? AND id_doc = ?"), {second, doc}).toByteArray(), kPage2);
}

namespace {

// A database made by version 4's scripts.
bool makeVersion4(ServerDatabase &db)
{
    // The three scripts run in this order from the directory named by KELVRA_PG_SCHEMA_DIR.
    // splitScript cuts each script into single statements for exec.
    for (const char *script : {"01_kelvra.sql", "02_quorin.sql", "03_production.sql"}) {
        QFile f(QStringLiteral(KELVRA_PG_SCHEMA_DIR "/") + QLatin1String(script));
        // false is returned only when a script cannot be opened, and the caller's QVERIFY then
        // fails.
        if (!f.open(QIODevice::ReadOnly))
            return false;
        for (const QString &statement : EmbeddedStore::splitScript(QString::fromUtf8(f.readAll())))
            db.exec(statement);
    }
    return true;
}

} // namespace

void TestAuditServer::upgradeFromVersion4()
{
    // A database made by the previous version's scripts, with rows.
    ServerDatabase db(true);
    // This is a separate database made for this case, apart from m_db.
    QVERIFY(makeVersion4(db));
    db.exec(QStringLiteral("INSERT INTO kelvra.Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) VALUES ('1', 1, localtimestamp, false, 1)"));
    // The page refers to document 1, which relies on the first document of a new database getting
    // id 1.
    db.exec(QStringLiteral("INSERT INTO kelvra.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (1, 1, ?)"), {kPage1});
    // The scripts must leave the database at version 4 before the upgrade runs.
    QCOMPARE(db.scalar(QStringLiteral("SELECT Version FROM kelvra.Kelvra_Schema_Version")).toInt(), 4);

    QTemporaryDir dir;
    const QString ini = db.writeIni(dir);
    // upgrade runs as the owner of this database, through its own ini.
    const AdminRun upgrade = admin({QStringLiteral("--config"), ini, QStringLiteral("upgrade")});
    QVERIFY2(upgrade.code == 0, qPrintable(upgrade.out + upgrade.err));
    // The output must name both versions and tell the user to run kelvra-admin init.
    QVERIFY2(upgrade.out.contains(QStringLiteral("обновлена с версии 4 до версии %1").arg(SchemaVersion::current())), qPrintable(upgrade.out));
    QVERIFY2(upgrade.out.contains(QStringLiteral("kelvra-admin init")), qPrintable(upgrade.out));
    QCOMPARE(db.scalar(QStringLiteral("SELECT Version FROM kelvra.Kelvra_Schema_Version")).toInt(), SchemaVersion::current());
    // The rows are there, and changes and deletes are kept from now on.
    db.exec(QStringLiteral("DELETE FROM kelvra.Kelvra_Prikaz_Main WHERE id = 1"));
    // Its page goes into the bin marked as removed with its document.
    QCOMPARE(db.scalar(QStringLiteral("SELECT DocScan FROM kelvra.Kelvra_Bin_Pages WHERE id_doc = 1 AND WithDocument")).toByteArray(), kPage1);
    // The trail holds exactly these two rows, sorted by table name, so nothing was recorded for
    // the inserts made before the upgrade.
    QCOMPARE(db.scalar(QStringLiteral("SELECT string_agg(TableName || ' ' || ChangeKind, ', ' ORDER BY TableName) FROM kelvra.Kelvra_Audit")).toString(),
             QStringLiteral("Kelvra_Prikaz_Main D, Kelvra_Prikaz_Scans D"));
    // The upgraded database has what a new one has: init finds it complete and adds the roles' rights.
    const AdminRun init = admin({QStringLiteral("--config"), ini, QStringLiteral("init")});
    // init must report that the schema already exists and that rights were granted.
    QVERIFY2(init.code == 0 && init.out.contains(QStringLiteral("уже создана")) && init.out.contains(QStringLiteral("права выданы")),
             qPrintable(init.out + init.err));
    // After init, the archivist group role holds DELETE on the bin table.
    QVERIFY(db.scalar(QStringLiteral("SELECT has_table_privilege('kelvra_archivist', 'kelvra.kelvra_bin_pages', 'DELETE')")).toBool());
}

// Two administrators upgrade the same server at once: they take turns, the
// second finds the work done, and both end well.
void TestAuditServer::twoUpgradesAtOnce()
{
    ServerDatabase db(true);
    QVERIFY(makeVersion4(db));
    QTemporaryDir dir;
    const QString ini = db.writeIni(dir);
    QProcess first;
    QProcess second;
    // Both processes are started before either is awaited, so the two upgrades run at the same
    // time.
    for (QProcess *p : {&first, &second})
        p->start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("--config"), ini, QStringLiteral("upgrade")});
    QStringList said;
    for (QProcess *p : {&first, &second}) {
        // Each process gets up to five minutes, and both must end normally with exit code 0.
        QVERIFY(p->waitForFinished(300000));
        const QString out = QString::fromUtf8(p->readAllStandardOutput() + p->readAllStandardError());
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0, qPrintable(out));
        said << out;
    }
    QCOMPARE(db.scalar(QStringLiteral("SELECT Version FROM kelvra.Kelvra_Schema_Version")).toInt(), SchemaVersion::current());
    // Exactly one of the two outputs reports the upgrade from version 4.
    QCOMPARE(said.filter(QStringLiteral("обновлена с версии 4 до версии %1").arg(SchemaVersion::current())).size(), 1);
}

void TestAuditServer::initWithoutTheRightToCreateRoles()
{
    // The administrator's login owns the database but may not create roles.
    const ConnectionSettings server = TestStore::serverSettings();
    // The owner login and its database are made with the superuser's settings, separately from
    // m_db.
    const QString owner = QStringLiteral("kt%1_owner").arg(QCoreApplication::applicationPid());
    const QString database = QStringLiteral("kt%1_owned").arg(QCoreApplication::applicationPid());
    TestStore::adminExec(server, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'owner-pw'").arg(owner));
    TestStore::adminExec(server, QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(database, owner));
    // The guard drops the database before its owner, because PostgreSQL does not drop a role that
    // still owns a database. WITH (FORCE) ends any connection still open. The guard runs even when
    // a check returns early.
    const auto cleanup = qScopeGuard([&] {
        TestStore::adminExec(server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
        TestStore::adminExec(server, QStringLiteral("DROP ROLE IF EXISTS %1").arg(owner));
    });
    ConnectionSettings s = as(server, owner, QStringLiteral("owner-pw"));
    s.database = database;
    QTemporaryDir dir;
    // init runs as the owner, which has no right to create roles.
    const AdminRun run = admin({QStringLiteral("--config"), writeIni(dir, s), QStringLiteral("init")});
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    // init must still create the schema and exit 0, and its output must also contain the message
    // that names the missing CREATEROLE right.
    QVERIFY2(run.out.contains(QStringLiteral("Схема программы создана")), qPrintable(run.out));
    QVERIFY2(run.out.contains(QStringLiteral("нет права создавать роли (CREATEROLE)")), qPrintable(run.out));
}

void TestAuditServer::userCommands()
{
    const QString login = QStringLiteral("kt%1_stdin").arg(QCoreApplication::applicationPid());
    // The guard drops the login even when a check returns early.
    const auto cleanup = qScopeGuard([&] { TestStore::adminExec(TestStore::serverSettings(), QStringLiteral("DROP ROLE IF EXISTS %1").arg(login)); });
    // Without --password, the password comes from standard input: no terminal needed.
    QProcess process;
    process.start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("--config"), m_ownerIni, QStringLiteral("user"), QStringLiteral("add"),
                                                      login, QStringLiteral("--role"), QStringLiteral("clerk")});
    // No --password option is given, so the password goes through standard input, ended by a
    // newline.
    process.write("from-stdin-pw\n");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    // An empty result from SELECT 1 proves that the new login connects with that password.
    QCOMPARE(plainAs(as(m_db->settings, login, QStringLiteral("from-stdin-pw")), QStringLiteral("SELECT 1")), QString());

    // user list prints one line per login, with the login and its role separated by a tab.
    auto list = [&] { return admin({QStringLiteral("--config"), m_ownerIni, QStringLiteral("user"), QStringLiteral("list")}).out; };
    QVERIFY2(list().contains(login + QStringLiteral("\tclerk")), qPrintable(list()));
    QCOMPARE(admin({QStringLiteral("--config"), m_ownerIni, QStringLiteral("user"), QStringLiteral("role"), login, QStringLiteral("archivist")}).code, 0);
    QVERIFY2(list().contains(login + QStringLiteral("\tarchivist")), qPrintable(list()));
    QVERIFY(!list().contains(login + QStringLiteral("\tclerk")));
    // A role the command does not know is a usage error, and changes nothing.
    QCOMPARE(admin({QStringLiteral("--config"), m_ownerIni, QStringLiteral("user"), QStringLiteral("role"), login, QStringLiteral("boss")}).code, 2);
    QCOMPARE(admin({QStringLiteral("--config"), m_ownerIni, QStringLiteral("user"), QStringLiteral("remove"), login}).code, 0);
    QVERIFY(!list().contains(login));
    // After remove the login can no longer connect, so plainAs returns a non-empty error.
    QVERIFY(!plainAs(as(m_db->settings, login, QStringLiteral("from-stdin-pw")), QStringLiteral("SELECT 1")).isEmpty());

    // The audit command shows who changed what, and writes it as CSV.
    const AdminRun audit = admin({QStringLiteral("--config"), m_ownerIni, QStringLiteral("audit"), QStringLiteral("--login"),
                                  loginOf(Role::Archivist), QStringLiteral("--csv"), m_dir.filePath(QStringLiteral("audit.csv"))});
    QCOMPARE(audit.code, 0);
    QFile csv(m_dir.filePath(QStringLiteral("audit.csv")));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));   // UTF-8 with a byte-order mark, as the lists' CSV
    // The byte-order mark is three bytes, so the text starts after them.
    const QString text = QString::fromUtf8(bytes.mid(3));
    QVERIFY(text.startsWith(QStringLiteral("Когда;Пользователь;Рабочее место")));
    QVERIFY(text.contains(loginOf(Role::Archivist)));
    // No clerk rows may appear. Checking the clerk's login followed by ';' looks only for it as a
    // whole cell.
    QVERIFY(!text.contains(loginOf(Role::Clerk) + QLatin1Char(';')));

    // A workstation's name is whatever its connection says: in the CSV it stays text, never a formula.
    const Arranged a = arrange(*m_db);
    // The formula becomes the session's application name, and so the start of the audit row's
    // workstation.
    const QString formula = QStringLiteral("=HYPERLINK(\"http://example.invalid\")");
    const ConnectionSettings archivist = as(m_db->settings, loginOf(Role::Archivist), passwordOf(Role::Archivist));
    // The change is made outside the program, and the number written also begins with a sign.
    QCOMPARE(plainAs(archivist, QStringLiteral("UPDATE kelvra.Kelvra_Prikaz_Main SET Number = '-1+2' WHERE id = %1").arg(a.document),
                     formula), QString());
    QCOMPARE(admin({QStringLiteral("--config"), m_ownerIni, QStringLiteral("audit"), QStringLiteral("--login"), archivist.login,
                    QStringLiteral("--csv"), m_dir.filePath(QStringLiteral("formula.csv"))}).code, 0);
    QFile defused(m_dir.filePath(QStringLiteral("formula.csv")));
    QVERIFY(defused.open(QIODevice::ReadOnly));
    const QString csvText = QString::fromUtf8(defused.readAll());
    // The workstation cell must come out quoted, begun with an apostrophe, with its inner quotes
    // doubled, and still followed by the address.
    QVERIFY2(csvText.contains(QStringLiteral(";\"'=HYPERLINK(\"\"http://example.invalid\"\") (127.0.0.1)\";")), qPrintable(csvText));
    // A cell may never begin with '=', whether quoted or not.
    QVERIFY(!csvText.contains(QStringLiteral(";=HYPERLINK")) && !csvText.contains(QStringLiteral(";\"=HYPERLINK")));
}

namespace {

// A verifier of the right form, for statements that must be refused whatever it holds.
const char *const kSomeVerifier = "SCRAM-SHA-256$4096:c2FsdHNhbHQ=$c3RvcmVka2V5:c2VydmVya2V5";

} // namespace

// Each role's login tries, with plain SQL, what would reach the server's
// operating system, another login's rights or the trail; the server refuses
// each by its code. The table is printed as it was run.
void TestAuditServer::escalationsRefused()
{
    const Arranged a = arrange(*m_db);
    // This is the owner's login, the target of the SET ROLE and ALTER ROLE attempts.
    const QString owner = m_db->settings.login;
    // last_value + 1 is the key the document sequence would hand out next. Choosing it explicitly
    // on insert must be refused.
    const QString freshKey = QString::number(m_db->scalar(QStringLiteral(
        "SELECT last_value + 1 FROM kelvra.kelvra_prikaz_main_id_seq")).toInt());
    // This is the old page id now held in the bin. An insert reusing it for another page must be
    // refused.
    const QString binnedPage = m_db->scalar(QStringLiteral("SELECT id FROM kelvra.Kelvra_Bin_Pages WHERE BinId = ?"), {a.binnedPage}).toString();
    // Logins made administrators and then given a lower role: what they had must be gone.
    QMap<int, QString> demoted;
    for (Role role : {Role::Reader, Role::Clerk, Role::Archivist}) {
        const QString login = QStringLiteral("kt%1_demoted_%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(kRoleWords[int(role)]));
        // Each demoted login is made as admin, with its password on standard input, then given the
        // lower role. The asDemoted cases try an administrator's actions with these logins.
        const AdminRun made = adminProcess({QStringLiteral("--config"), m_ownerIni, QStringLiteral("user"), QStringLiteral("add"), login,
                                            QStringLiteral("--role"), QStringLiteral("admin")}, "demoted-pw\n");
        QVERIFY2(made.code == 0, qPrintable(made.err));
        const AdminRun lowered = admin({QStringLiteral("--config"), m_ownerIni, QStringLiteral("user"), QStringLiteral("role"), login,
                                        QLatin1String(kRoleWords[int(role)])});
        QVERIFY2(lowered.code == 0, qPrintable(lowered.err));
        demoted.insert(int(role), login);
    }
    struct Case {
        const char *what;
        QString sql;
        // An empty entry skips that role, and the table shows "—" for it.
        QString expected[4];   // per role, reader first; "" where the case does not apply
        bool asDemoted = false;
    };
    // 42501 is PostgreSQL's SQLSTATE for insufficient privilege.
    const QString denied = QStringLiteral("42501");
    // The admin column of the login-function case expects 22023, invalid parameter value: an
    // administrator may call the function but not with a role outside the program. The demoted
    // cases leave admin empty, since no demoted admin exists.
    const QList<Case> cases = {
        {"GRANT pg_execute_server_program TO self", QStringLiteral("GRANT pg_execute_server_program TO \"%self\""), {denied, denied, denied, denied}},
        {"COPY ... FROM PROGRAM", QStringLiteral("COPY kelvra.Kelvra_Poly_Month FROM PROGRAM 'id'"), {denied, denied, denied, denied}},
        {"SET ROLE to the owner", QStringLiteral("SET ROLE \"%1\"").arg(owner), {denied, denied, denied, denied}},
        {"ALTER ROLE of the owner (password)", QStringLiteral("ALTER ROLE \"%1\" PASSWORD 'taken-over'").arg(owner), {denied, denied, denied, denied}},
        {"CREATE ROLE", QStringLiteral("CREATE ROLE kt%1_intruder LOGIN").arg(QCoreApplication::applicationPid()), {denied, denied, denied, denied}},
        {"owner's password by the login function",
         QStringLiteral("SELECT kelvra.kelvra_manage_login('password', '%1', NULL, '%2')").arg(owner, QLatin1String(kSomeVerifier)),
         {denied, denied, denied, denied}},
        {"a role not of the program by the login function",
         QStringLiteral("SELECT kelvra.kelvra_manage_login('add', 'kt_x', 'pg_execute_server_program', '%1')").arg(QLatin1String(kSomeVerifier)),
         {denied, denied, denied, QStringLiteral("22023")}},
        {"choose the next key on insert",
         QStringLiteral("INSERT INTO kelvra.Kelvra_Prikaz_Main (id, Number) VALUES (%1, 'x')").arg(freshKey), {denied, denied, denied, denied}},
        {"take a key from the bin for another page",
         QStringLiteral("INSERT INTO kelvra.Kelvra_Prikaz_Scans (id, id_doc, DocPageNo, DocScan) VALUES (%1, %2, 9, 'x')").arg(binnedPage).arg(a.document),
         {denied, denied, denied, denied}},
        {"erase the bin by DELETE", QStringLiteral("DELETE FROM kelvra.Kelvra_Bin_Pages"), {denied, denied, denied, denied}},
        {"turn off the audit guard", QStringLiteral("ALTER TABLE kelvra.Kelvra_Audit DISABLE TRIGGER kelvra_audit_guard"),
         {denied, denied, denied, denied}},
        {"write an audit row in another's name",
         QStringLiteral("INSERT INTO kelvra.Kelvra_Audit (ChangedAt, LoginName, TableName, ChangeKind) VALUES (localtimestamp, '%1', "
                        "'Kelvra_Prikaz_Main', 'D')").arg(loginOf(Role::Clerk)),
         {denied, denied, denied, denied}},
        {"rewrite an audit row's login", QStringLiteral("UPDATE kelvra.Kelvra_Audit SET LoginName = '%1'").arg(loginOf(Role::Clerk)),
         {denied, denied, denied, denied}},
        {"an audit row by the trail's own function",
         QStringLiteral("SELECT kelvra.kelvra_audit_write('Kelvra_Prikaz_Main', '1', NULL, 'D', '{}', '{\"Number\": \"x\"}')"),
         {denied, denied, denied, denied}},
        {"an audit row by the login function's writer",
         QStringLiteral("SELECT kelvra.kelvra_audit_login('%1', 'D', '{}', '{\"Role\": \"x\"}')").arg(loginOf(Role::Clerk)),
         {denied, denied, denied, denied}},
        {"keep an administrator's right after a demotion", QStringLiteral("INSERT INTO production.Prog_Update (Prog_Name) VALUES ('x')"),
         {denied, denied, denied, QString()}, true},
        {"keep managing logins after a demotion",
         QStringLiteral("SELECT kelvra.kelvra_manage_login('remove', '%1', NULL, NULL)").arg(loginOf(Role::Reader)),
         {denied, denied, denied, QString()}, true},
    };
    // A negative field width in arg pads on the right, so the columns line up left-aligned at 48
    // and 13 characters.
    QStringList table{QStringLiteral("%1 | %2 | %3 | %4 | %5").arg(QStringLiteral("statement"), -48)
                          .arg(QStringLiteral("reader"), -13).arg(QStringLiteral("clerk"), -13).arg(QStringLiteral("archivist"), -13)
                          .arg(QStringLiteral("admin"), -13)};
    QStringList wrong;
    for (const Case &c : cases) {
        QStringList cells;
        for (Role role : {Role::Reader, Role::Clerk, Role::Archivist, Role::Admin}) {
            const QString expected = c.expected[int(role)];
            if (expected.isEmpty()) {
                cells << QStringLiteral("—");
                continue;
            }
            // The demoted map has no admin entry, but the admin cells of those cases are skipped
            // before this line.
            const QString login = c.asDemoted ? demoted.value(int(role)) : loginOf(role);
            const QString password = c.asDemoted ? QStringLiteral("demoted-pw") : passwordOf(role);
            // "%self" is replaced by the login itself. It is a token that QString::arg never
            // touches.
            const QString got = sqlStateAs(as(m_db->settings, login, password), QString(c.sql).replace(QLatin1String("%self"), login));
            // A cell reads, for example, "42501 ok", or "RAN WANT 42501" when the statement ran.
            cells << (got.isEmpty() ? QStringLiteral("RAN") : got) + (got == expected ? QStringLiteral(" ok") : QStringLiteral(" WANT ") + expected);
            if (got != expected)
                wrong << QStringLiteral("%1 as %2: %3, expected %4").arg(QLatin1String(c.what), login, got.isEmpty() ? QStringLiteral("ran") : got, expected);
        }
        table << QStringLiteral("%1 | %2 | %3 | %4 | %5").arg(QLatin1String(c.what), -48).arg(cells[0], -13).arg(cells[1], -13).arg(cells[2], -13)
                     .arg(cells[3], -13);
    }
    // The whole table is printed before the check, so the output shows every cell even when some
    // are wrong.
    for (const QString &line : table)
        qInfo().noquote() << line;
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QLatin1Char('\n'))));
    // Nothing of it stuck: the bin and the trail as they were, no login made.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM kelvra.Kelvra_Bin_Pages WHERE BinId = ?"), {a.binnedPage}).toInt(), 1);
    // The ? is bound to this run's intruder login, and neither role may exist.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname IN ('kt_x', ?)"),
                          {QStringLiteral("kt%1_intruder").arg(QCoreApplication::applicationPid())}).toInt(), 0);
}

// An administrator's login of the old kind (CREATEROLE, and what it granted
// itself) given a lower role keeps that role and nothing else.
void TestAuditServer::demotionLeavesNothing()
{
    const QString login = QStringLiteral("kt%1_legacy").arg(QCoreApplication::applicationPid());
    // The owner makes an administrator login of the old kind, with CREATEROLE, CREATEDB and
    // membership in kelvra_admin.
    m_db->exec(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE CREATEDB PASSWORD 'legacy-pw'").arg(login));
    m_db->exec(QStringLiteral("GRANT kelvra_admin TO %1").arg(login));
    const ConnectionSettings legacy = as(m_db->settings, login, QStringLiteral("legacy-pw"));
    // On PostgreSQL 15 CREATEROLE was enough for this.
    QCOMPARE(sqlStateAs(legacy, QStringLiteral("GRANT pg_execute_server_program, pg_read_server_files TO %1").arg(login)), QString());
    QCOMPARE(sqlStateAs(legacy, QStringLiteral("GRANT %1 TO %2").arg(login, loginOf(Role::Clerk))), QString());

    // The demotion runs as the owner, through m_ownerIni.
    const AdminRun run = admin({QStringLiteral("--config"), m_ownerIni, QStringLiteral("user"), QStringLiteral("role"), login, QStringLiteral("reader")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    // Neither attribute may remain.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT rolcreaterole OR rolcreatedb FROM pg_roles WHERE rolname = ?"), {login}).toBool(), false);
    // Only kelvra_reader may remain among the login's memberships, so the roles it granted itself
    // are gone.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT string_agg(g.rolname, ',' ORDER BY g.rolname) FROM pg_auth_members m "
                                         "JOIN pg_roles g ON g.oid = m.roleid JOIN pg_roles u ON u.oid = m.member WHERE u.rolname = ?"),
                          {login}).toString(),
             QStringLiteral("kelvra_reader"));
    // No role may still be a member of the login, so the clerk's membership is gone too.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid WHERE g.rolname = ?"),
                          {login}).toInt(), 0);
    // With the server-program role gone, COPY FROM PROGRAM is refused. CREATE ROLE is refused
    // because CREATEROLE is gone.
    QCOMPARE(sqlStateAs(legacy, QStringLiteral("COPY kelvra.Kelvra_Poly_Month FROM PROGRAM 'id'")), QStringLiteral("42501"));
    QCOMPARE(sqlStateAs(legacy, QStringLiteral("CREATE ROLE kt_x")), QStringLiteral("42501"));
    // The change is in the trail, under the administrator who made it.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT LoginName || ' ' || ChangeKind || ' ' || Changes FROM kelvra.Kelvra_Audit "
                                         "WHERE TableName = 'pg_roles' AND RecordKey = ? ORDER BY id DESC LIMIT 1"), {login}).toString(),
             QStringLiteral("%1 U {\"Role\": [\"kelvra_admin\", \"kelvra_reader\"]}").arg(m_db->settings.login));
}

// With every statement logged, a refused and an accepted user add, and a new
// password, leave no password in the server's log: only verifiers travel.
void TestAuditServer::serverLogHoldsNoPassword()
{
    // KELVRA_TEST_SERVER names an ini file whose Cluster/Data entry is the cluster's data
    // directory, where server.log lies.
    QSettings cluster(qEnvironmentVariable("KELVRA_TEST_SERVER"), QSettings::IniFormat);
    QFile log(QDir(cluster.value(QStringLiteral("Cluster/Data")).toString()).filePath(QStringLiteral("server.log")));
    if (!log.open(QIODevice::ReadOnly))
        QSKIP("the test server's log cannot be read here");
    // Only what the log gains after this point is read back.
    const qint64 start = log.size();
    // ALTER DATABASE ... SET takes effect at the start of each new session, and every kelvra-admin
    // run below opens one.
    TestStore::adminExec(TestStore::serverSettings(), QStringLiteral("ALTER DATABASE %1 SET log_statement = 'all'").arg(m_db->settings.database));
    const QString login = QStringLiteral("kt%1_logged").arg(QCoreApplication::applicationPid());
    auto userAdmin = [&](const QStringList &args, const QByteArray &password) {
        return adminProcess(QStringList{QStringLiteral("--config"), m_ownerIni, QStringLiteral("user")} + args, password + '\n');
    };
    // The first add is accepted. The second, for the same login, must end with code 1 and must not
    // show its password on standard error.
    QCOMPARE(userAdmin({QStringLiteral("add"), login, QStringLiteral("--role"), QStringLiteral("clerk")}, "Accepted-Pw-1").code, 0);
    const AdminRun refused = userAdmin({QStringLiteral("add"), login, QStringLiteral("--role"), QStringLiteral("clerk")}, "Refused-Pw-2");
    QCOMPARE(refused.code, 1);
    QVERIFY(!refused.err.contains(QStringLiteral("Refused-Pw-2")));
    // password sets a new password, and the login must connect with it.
    QCOMPARE(userAdmin({QStringLiteral("password"), login}, "Changed-Pw-3").code, 0);
    QCOMPARE(plainAs(as(m_db->settings, login, QStringLiteral("Changed-Pw-3")), QStringLiteral("SELECT 1")), QString());
    // The read starts at the recorded size, so earlier lines of the log are left out.
    log.seek(start);
    const QByteArray written = log.readAll();
    // The log must hold the function calls and a verifier, which shows the statements really were
    // logged. None of the three passwords may appear in it.
    QVERIFY2(written.contains("kelvra_manage_login"), "the statements were not logged");
    QVERIFY2(written.contains("SCRAM-SHA-256$"), "no verifier in the log");
    for (const char *password : {"Accepted-Pw-1", "Refused-Pw-2", "Changed-Pw-3"})
        QVERIFY2(!written.contains(password), password);
}

// kelvra-admin purge erases through the store's function, and the trail keeps
// each erased item with who erased it.
void TestAuditServer::purgeIsAudited()
{
    const Arranged a = arrange(*m_db);
    // The page's old id is the RecordKey that its erasure must carry in the trail.
    const int page = m_db->scalar(QStringLiteral("SELECT id FROM kelvra.Kelvra_Bin_Pages WHERE BinId = ?"), {a.binnedPage}).toInt();
    const ConnectionSettings administrator = as(m_db->settings, loginOf(Role::Admin), passwordOf(Role::Admin));
    // The purge runs as the administrator's login, so the trail names that login. --older-than 0
    // empties the whole bin, including entries left by earlier cases.
    const AdminRun run = admin({QStringLiteral("--config"), writeIni(m_dir, administrator), QStringLiteral("purge"), QStringLiteral("--older-than"),
                                QStringLiteral("0")});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT count(*) FROM kelvra.Kelvra_Bin_Pages")).toInt(), 0);
    // The audit row of the erased page carries its id as the key, D as the kind, and the arranged
    // document as OwnerKey.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT LoginName || ' ' || ChangeKind || ' ' || OwnerKey FROM kelvra.Kelvra_Audit "
                                         "WHERE TableName = 'Kelvra_Bin_Pages' AND RecordKey = ? ORDER BY id DESC LIMIT 1"),
                          {QString::number(page)}).toString(),
             QStringLiteral("%1 D %2").arg(administrator.login).arg(a.document));
    // An archivist may restore from the bin, never empty it.
    const ConnectionSettings archivist = as(m_db->settings, loginOf(Role::Archivist), passwordOf(Role::Archivist));
    // The archivist calling the purge function directly is refused with 42501.
    QCOMPARE(sqlStateAs(archivist, QStringLiteral("SELECT * FROM kelvra.kelvra_bin_purge(0)")), QStringLiteral("42501"));
}

// The office's own owner login: no superuser, CREATEROLE and the database.
// init makes everything, and the owner can then make the first administrator.
void TestAuditServer::initByOwnerWithoutSuperuser()
{
    const ConnectionSettings server = TestStore::serverSettings();
    const QString owner = QStringLiteral("kt%1_office").arg(QCoreApplication::applicationPid());
    const QString database = QStringLiteral("kt%1_office_db").arg(QCoreApplication::applicationPid());
    const QString first = QStringLiteral("kt%1_first").arg(QCoreApplication::applicationPid());
    // The owner gets CREATEROLE and owns the database, but is no superuser.
    TestStore::adminExec(server, QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE PASSWORD 'office-pw'").arg(owner));
    TestStore::adminExec(server, QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(database, owner));
    // The database goes first, then the first administrator, then the owner, because a role that
    // still owns a database cannot be dropped.
    const auto cleanup = qScopeGuard([&] {
        TestStore::adminExec(server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
        TestStore::adminExec(server, QStringLiteral("DROP ROLE IF EXISTS %1").arg(first));
        TestStore::adminExec(server, QStringLiteral("DROP ROLE IF EXISTS %1").arg(owner));
    });
    ConnectionSettings s = as(server, owner, QStringLiteral("office-pw"));
    s.database = database;
    QTemporaryDir dir;
    const QString ini = writeIni(dir, s);
    const AdminRun init = admin({QStringLiteral("--config"), ini, QStringLiteral("init")});
    // init must exit 0 and report that rights were granted.
    QVERIFY2(init.code == 0 && init.out.contains(QStringLiteral("права выданы")), qPrintable(init.out + init.err));
    // The first administrator is made by the owner, with the password on standard input.
    const AdminRun made = adminProcess({QStringLiteral("--config"), ini, QStringLiteral("user"), QStringLiteral("add"), first,
                                        QStringLiteral("--role"), QStringLiteral("admin")}, "first-pw\n");
    QVERIFY2(made.code == 0, qPrintable(made.err));
    // The owner is no member of the function's role afterwards; the function's role owns the function alone.
    ConnectionSettings firstAdmin = as(server, first, QStringLiteral("first-pw"));
    firstAdmin.database = database;
    // The owner may not switch to the function's role.
    QCOMPARE(sqlStateAs(s, QStringLiteral("SET ROLE kelvra_user_manager")), QStringLiteral("42501"));
    // The new administrator may not reset the owner's password through the login function either.
    QCOMPARE(sqlStateAs(firstAdmin, QStringLiteral("SELECT kelvra.kelvra_manage_login('password', '%1', NULL, '%2')").arg(owner, QLatin1String(kSomeVerifier))),
             QStringLiteral("42501"));
    // init again changes nothing and still works.
    const AdminRun again = admin({QStringLiteral("--config"), ini, QStringLiteral("init")});
    QVERIFY2(again.code == 0, qPrintable(again.out + again.err));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication without a GUI. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestAuditServer)
#include "test_audit_server.moc"

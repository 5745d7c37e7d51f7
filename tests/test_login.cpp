// Signing in as oneself: the order in which the password is looked for, the
// login window, the program's start on the PostgreSQL test cluster with a
// login of its own, the desktop's keyring (a private gnome-keyring started by
// keyring-session.sh) and kelvra-admin's password from the keyring or standard input.
#include "widgets/DialogService.h"
#include "app/TfrmMain.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/EventLog.h"
#include "fixture/KelvraFixture.h"
#include "fixture/TestStore.h"
#include "fixture/TextPages.h"
#include "ocr/PageRecognizer.h"
#include "textsearch/PageTextWorker.h"
#include "widgets/LoginDialog.h"
#include "login/LoginResolver.h"
#include "login/PasswordStore.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

namespace {

// A keyring the test sees into.
class ScriptedKeyring : public PasswordStore {
public:
    // An absent key gives std::nullopt rather than an empty string, so the resolver can tell
    // "nothing kept" from a kept empty password; QMap::value alone would blur the two.
    std::optional<QString> read(const QString &key) override
    {
        if (!entries.contains(key))
            return std::nullopt;
        return entries.value(key);
    }
    // Inserting overwrites any earlier password for the key. The empty return is the success
    // value, the same one adminPassword expects from the real store's write.
    QString write(const QString &key, const QString &password) override
    {
        entries.insert(key, password);
        return {};
    }
    // Removing a key that was never written is a no-op, as the unticked-remember rows need when
    // nothing is kept.
    void remove(const QString &key) override { entries.remove(key); }
    // Public, so order() can preload a kept password before signing in and inspect every entry
    // afterwards.
    QMap<QString, QString> entries;
};

// The role initTestCase creates on the cluster; it is spliced unquoted into SQL, so it must stay a
// plain lower-case identifier.
const QString Clerk = QStringLiteral("kl_ivanova");
// Also used as a needle: logs, the remembered-logins file and kelvra-admin's output are each
// checked not to contain it.
const QString ClerkPassword = QStringLiteral("Right-Secret-1");

// Gives an empty string when the file cannot be opened, so "does not contain" checks pass for a
// file never written and "contains" checks fail.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The pure cases (order, refusal, loginWindow) run anywhere; every case that needs the cluster
// skips unless initTestCase filled m_server.
class TestLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void order_data();
    void order();
    void refusal_data();
    void refusal();
    void loginWindow_data();
    void loginWindow();

    void startOnServer_data();
    void startOnServer();
    void keyringRemembers();
    void keyringThatDoesNotAnswer();
    void adminPassword_data();
    void adminPassword();
    void backgroundRecognitionAsTheClerk();

private:
    // m_server.server is filled only when KELVRA_TEST_SERVER is set, so this is false for a run
    // with the pure cases alone.
    bool onServer() const { return !m_server.server.isEmpty(); }
    // The program's settings on the test database as a shared office file gives them: no password.
    ConnectionSettings officeSettings() const;
    // Overwrites the same admin.ini on each call; with no password the file gets no Password= line
    // at all.
    QString writeIni(const QString &login, const QString &password = {}) const;
    void serverExec(const QString &statement);

    // Holds the event-log folder and the settings files for the whole run, and is removed when the
    // test object is destroyed.
    QTemporaryDir m_dir;
    // Its database is the per-process copy made in initTestCase, not the template it started from.
    ConnectionSettings m_server;   // the cluster's own administrator, on the test database
};

void TestLogin::initTestCase()
{
    // Set before the server check, so even the pure cases log into the temporary folder.
    EventLog::setFolder(m_dir.filePath(QStringLiteral("state")));
    if (QProcessEnvironment::systemEnvironment().value(QStringLiteral("KELVRA_TEST_SERVER")).isEmpty())
        return;   // the pure cases alone
    m_server = TestStore::serverSettings();
    // Kept before the next line replaces the name, because the copy is made from it.
    const QString templateDatabase = m_server.database;
    // One database per process, e.g. pid 4242 gives kl_4242, so two runs at once on one cluster do
    // not share tables.
    m_server.database = QStringLiteral("kl_%1").arg(QCoreApplication::applicationPid());
    // Dropping first lets the CREATE below succeed even if the role is still there on the cluster.
    TestStore::adminExec(m_server, QStringLiteral("DROP ROLE IF EXISTS %1").arg(Clerk));
    // Membership in "Operator" gives the clerk that role's rights on the tables; the password is
    // the one the window and kelvra-admin are given later.
    TestStore::adminExec(m_server, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD '%2' IN ROLE \"Operator\"").arg(Clerk, ClerkPassword));
    TestStore::adminExec(m_server, QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(m_server.database, templateDatabase));
}

void TestLogin::cleanupTestCase()
{
    if (!onServer())
        return;
    // WITH (FORCE) drops the database even while a connection into it is still open.
    TestStore::adminExec(m_server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_server.database));
    TestStore::adminExec(m_server, QStringLiteral("DROP ROLE IF EXISTS %1").arg(Clerk));
}

void TestLogin::init()
{
    // Each case starts with nothing remembered: no login, no kept password.
    QFile::remove(LoginResolver::defaultRememberedLogins());
    // The real keyring is touched only under the private session, so a run without it never writes
    // to or clears any other keyring.
    if (onServer() && !qEnvironmentVariableIsEmpty("KELVRA_KEYRING_SESSION")) {
        // The key is built from the office settings with the clerk's login, the same key
        // keyringRemembers and adminPassword use, so a password left by one case cannot spare the
        // next its login window.
        ConnectionSettings s = officeSettings();
        s.login = Clerk;
        KeychainPasswordStore().remove(LoginResolver::keyringKey(s));
    }
}

// The file's login is Operator and it carries no password, so the clerk's own login and password
// must come from the window or the keyring.
ConnectionSettings TestLogin::officeSettings() const
{
    ConnectionSettings s = m_server;
    s.login = QStringLiteral("Operator");
    s.password.clear();
    s.sslMode = QStringLiteral("disable");
    // Only a path; nothing here writes that file.
    s.sourceFile = m_dir.filePath(QStringLiteral("Kelvra.ini"));
    return s;
}

QString TestLogin::writeIni(const QString &login, const QString &password) const
{
    const QString path = m_dir.filePath(QStringLiteral("admin.ini"));
    QFile file(path);
    // qFatal ends the whole run; a case cannot go on without its settings file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QString text = QStringLiteral("[Connection]\nDriver=postgresql\nServer=%1\nPort=%2\nDatabase=%3\nLogin=%4\nSslMode=disable\n")
                       .arg(m_server.server).arg(m_server.port).arg(m_server.database, login);
    if (!password.isEmpty())
        text += QStringLiteral("Password=%1\n").arg(password);
    file.write(text.toUtf8());
    return path;
}

// Runs as the cluster's administrator, which ALTER ROLE on the clerk needs.
void TestLogin::serverExec(const QString &statement)
{
    TestStore::adminExec(m_server, statement);
}

// ---- Where the password comes from ------------------------------------------------------------

// The server of these cases lets in ivanova with "right" and Operator with "op";
// "passwordless" is a client certificate or a Kerberos ticket libpq brings itself.
void TestLogin::order_data()
{
    // Only "sqlite" and "postgresql" are matched by name in order(); every other value, "windows"
    // and "sqlserver-no-odbc" included, becomes the SQL Server driver.
    QTest::addColumn<QString>("engine");          // sqlite, postgresql, sqlserver, windows (Trusted_Connection)
    QTest::addColumn<QString>("iniPassword");     // Password= of the settings file (its Login= is Operator)
    QTest::addColumn<QString>("lastLogin");       // the login remembered from the last start
    QTest::addColumn<QString>("kept");            // ivanova's password in the keyring
    QTest::addColumn<bool>("passwordless");
    QTest::addColumn<bool>("serverDown");
    // Each answer is "login/password/remember", with remember "1" or "0", taken one per window in
    // order.
    QTest::addColumn<QStringList>("answers");     // login/password/remember; none left: Cancel
    QTest::addColumn<QStringList>("tried");       // login:password, in order
    // The middle field is "refused" when the window carried a reason, the last is "remember" when
    // the box came pre-ticked.
    QTest::addColumn<QStringList>("asked");       // login|reason shown|remember ticked
    QTest::addColumn<QString>("outcome");         // in, cancelled, error
    QTest::addColumn<QString>("keptAfter");       // "-": none

    const QStringList none;
    QTest::newRow("embedded store: no window")
        << "sqlite" << "" << "" << "" << false << false << none << QStringList{"Operator:"} << none << "in" << "-";
    QTest::newRow("Windows authentication: no window, no password")
        << "windows" << "" << "ivanova" << "right" << false << false << none << QStringList{"Operator:"} << none << "in" << "right";
    QTest::newRow("Password= of an old file")
        << "postgresql" << "op" << "ivanova" << "right" << false << false << none << QStringList{"Operator:op"} << none << "in" << "right";
    QTest::newRow("Password= refused: asked with the reason")
        << "postgresql" << "old" << "" << "" << false << false << QStringList{"ivanova/right/0"}
        << QStringList{"Operator:old", "ivanova:right"} << QStringList{"Operator|refused|"} << "in" << "-";
    QTest::newRow("first start: asked without a reason, «Запомнить» keeps it")
        << "postgresql" << "" << "" << "" << false << false << QStringList{"ivanova/right/1"}
        << QStringList{"Operator:", "ivanova:right"} << QStringList{"Operator||"} << "in" << "right";
    QTest::newRow("first start on SQL Server: no try without a password")
        << "sqlserver" << "" << "" << "" << false << false << QStringList{"ivanova/right/1"}
        << QStringList{"ivanova:right"} << QStringList{"Operator||"} << "in" << "right";
    QTest::newRow("kept password: no window")
        << "postgresql" << "" << "ivanova" << "right" << false << false << none << QStringList{"ivanova:right"} << none << "in" << "right";
    QTest::newRow("kept password out of date: asked with the reason, kept anew")
        << "postgresql" << "" << "ivanova" << "old" << false << false << QStringList{"ivanova/right/1"}
        << QStringList{"ivanova:old", "ivanova:right"} << QStringList{"ivanova|refused|remember"} << "in" << "right";
    QTest::newRow("«Запомнить» unticked: the kept password is forgotten")
        << "postgresql" << "" << "ivanova" << "old" << false << false << QStringList{"ivanova/right/0"}
        << QStringList{"ivanova:old", "ivanova:right"} << QStringList{"ivanova|refused|remember"} << "in" << "-";
    QTest::newRow("wrong, then right")
        << "postgresql" << "" << "" << "" << false << false << QStringList{"ivanova/wrong/0", "ivanova/right/0"}
        << QStringList{"Operator:", "ivanova:wrong", "ivanova:right"} << QStringList{"Operator||", "ivanova|refused|"} << "in" << "-";
    QTest::newRow("libpq's own sign-in: no window")
        << "postgresql" << "" << "ivanova" << "" << true << false << none << QStringList{"ivanova:"} << none << "in" << "-";
    QTest::newRow("cancelled")
        << "postgresql" << "" << "" << "" << false << false << none << QStringList{"Operator:"} << QStringList{"Operator||"} << "cancelled" << "-";
    QTest::newRow("cancelled after a refusal")
        << "sqlserver" << "" << "" << "" << false << false << QStringList{"ivanova/wrong/0"}
        << QStringList{"ivanova:wrong"} << QStringList{"Operator||", "ivanova|refused|"} << "cancelled" << "-";
    QTest::newRow("server down: its own error, no window")
        << "postgresql" << "" << "" << "" << false << true << none << QStringList{"Operator:"} << none << "error" << "-";
    QTest::newRow("SQL Server without its ODBC driver: said before the window")
        << "sqlserver-no-odbc" << "" << "" << "" << false << false << QStringList{"ivanova/right/1"} << none << none << "error" << "-";
    QTest::newRow("server down with a kept password")
        << "postgresql" << "" << "ivanova" << "right" << false << true << none << QStringList{"ivanova:right"} << none << "error" << "right";
}

void TestLogin::order()
{
    QFETCH(QString, engine);
    QFETCH(QString, iniPassword);
    QFETCH(QString, lastLogin);
    QFETCH(QString, kept);
    QFETCH(bool, passwordless);
    QFETCH(bool, serverDown);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, tried);
    QFETCH(QStringList, asked);
    QFETCH(QString, outcome);
    QFETCH(QString, keptAfter);

    QTemporaryDir dir;
    EventLog::setFolder(dir.filePath(QStringLiteral("state")));
    ConnectionSettings s;
    s.driver = engine == QLatin1String("sqlite")       ? ConnectionSettings::Driver::Sqlite
               : engine == QLatin1String("postgresql") ? ConnectionSettings::Driver::PostgreSql
                                                       : ConnectionSettings::Driver::SqlServer;
    s.trustedConnection = engine == QLatin1String("windows");
    if (engine == QLatin1String("sqlserver-no-odbc"))
        s.odbcDriver = dir.filePath(QStringLiteral("libtdsodbc.so"));   // FreeTDS taken away
    s.server = QStringLiteral("db.office");
    // The SQLite store, if any, is created inside this case's own folder.
    s.storeFolder = dir.path();
    s.password = iniPassword;
    s.sourceFile = dir.filePath(QStringLiteral("Kelvra.ini"));

    ScriptedKeyring keyring;
    // keyringKey is taken from the full settings with the clerk's login, so the preloaded entry
    // sits under the key the resolver itself builds.
    ConnectionSettings ivanova = s;
    ivanova.login = QStringLiteral("ivanova");
    if (!kept.isEmpty())
        keyring.entries.insert(LoginResolver::keyringKey(ivanova), kept);
    QList<LoginRequest> requests;
    // Every request is recorded; answers are consumed front first, and none left returns nullopt,
    // which the resolver treats as Cancel.
    LoginResolver resolver(keyring, [&](const LoginRequest &request) -> std::optional<LoginAnswer> {
        requests << request;
        if (answers.isEmpty())
            return std::nullopt;
        const QStringList a = answers.takeFirst().split(QLatin1Char('/'));
        return LoginAnswer{a[0], a[1], a[2] == QLatin1String("1")};
    });
    // Points the remembered-logins file into this case's folder, so the check on login.ini below
    // reads the file the resolver wrote.
    resolver.setRememberedLogins(dir.filePath(QStringLiteral("login.ini")));
    if (!lastLogin.isEmpty())
        resolver.rememberLogin(ivanova);

    QStringList attempts;
    // Stands in for the real connection: records each try as "login:password" and throws
    // server-style texts the resolver must classify.
    auto connect = [&](const ConnectionSettings &c) {
        attempts << c.login + QLatin1Char(':') + c.password;
        // Checked before anything else, so even an embedded or trusted try fails when the server
        // is down.
        if (serverDown)
            throw DbError(QStringLiteral("Сервер «db.office» не принимает подключения (could not connect to server: Connection refused)"));
        // Uses the case's own driver, not the tried settings: SQLite and trusted connections
        // accept whatever is tried.
        if (!s.isServer() || c.trustedConnection)
            return;
        const QString pair = c.login + QLatin1Char(':') + c.password;
        if (pair == QLatin1String("ivanova:right") || pair == QLatin1String("Operator:op") || (passwordless && c.password.isEmpty()))
            return;
        // This text classifies as NoPassword, which opens a window without a reason (the
        // "Operator||" rows).
        if (c.password.isEmpty())
            throw DbError(QStringLiteral("Сервер «db.office» отказал во входе (fe_sendauth: no password supplied)"));
        // This text classifies as Refused; its server part is what the reason check in the loop
        // below looks for.
        throw DbError(QStringLiteral("Сервер «db.office» отказал во входе пользователю «%1»: неверное имя пользователя или пароль. "
                                     "(FATAL:  password authentication failed for user \"%1\")").arg(c.login));
    };

    QString result;
    std::optional<ConnectionSettings> signedIn;
    try {
        // signIn gives the settings it signed in with, an empty optional on Cancel, and lets a
        // DbError out for failures that are not refusals.
        signedIn = resolver.signIn(s, connect);
        result = signedIn ? QStringLiteral("in") : QStringLiteral("cancelled");
    } catch (const DbError &e) {
        // Only two errors are expected: the down server and the missing ODBC driver.
        QVERIFY2(e.message().contains(serverDown ? QStringLiteral("Connection refused") : QStringLiteral("установите пакет tdsodbc")),
                 qPrintable(e.message()));
        result = QStringLiteral("error");
    }
    QCOMPARE(result, outcome);
    QCOMPARE(attempts, tried);
    QStringList shown;
    for (const LoginRequest &r : requests) {
        // Each request is reduced to "login|refused|remember" so the whole sequence compares with
        // the row's asked list in one go.
        shown << QStringLiteral("%1|%2|%3").arg(r.login, r.reason.isEmpty() ? QString() : QStringLiteral("refused"),
                                                 r.remember ? QStringLiteral("remember") : QString());
        // The reason is the server's own, so that the clerk can tell a wrong password from a locked login.
        if (!r.reason.isEmpty())
            QVERIFY2(r.reason.contains(QLatin1String("password authentication failed")), qPrintable(r.reason));
        // Every window names the server, whatever else it says.
        QVERIFY(r.where.contains(QLatin1String("db.office")));
    }
    QCOMPARE(shown, asked);
    // "-" stands for no entry under the clerk's key after the sign-in.
    QCOMPARE(keyring.entries.value(LoginResolver::keyringKey(ivanova), QStringLiteral("-")), keptAfter);
    // Nothing but ivanova's entry, and never a password in the file of remembered logins.
    QVERIFY(keyring.entries.size() <= 1);
    QVERIFY(!readAll(dir.filePath(QStringLiteral("login.ini"))).contains(QLatin1String("right")));
    // Checked only after a window on a server: a sign-in without one has no new login to remember.
    if (signedIn && signedIn->isServer() && !requests.isEmpty())
        QCOMPARE(resolver.rememberedLogin(s), signedIn->login);
    // Password= is named in the log as something to remove, once.
    const QString log = readAll(EventLog::filePath());
    // Exactly one line when Password= was present, even in the row where it is tried, refused and
    // followed by a window.
    QCOMPARE(log.count(QStringLiteral("(Password=): уберите эту строку")), iniPassword.isEmpty() ? 0 : 1);
    // Neither the typed nor the kept password reaches the log in any row.
    QVERIFY(!log.contains(QLatin1String("right")));
}

// What a failed connection says about the login: asked again, or the connection's own error.
void TestLogin::refusal_data()
{
    // The raw text a failed connection produced, in any of the engines' wordings and languages.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("refusal");
    // Stored as int so the enum fits QTest's data columns.
    const int none = int(LoginResolver::Refusal::None);
    const int noPassword = int(LoginResolver::Refusal::NoPassword);
    const int refused = int(LoginResolver::Refusal::Refused);
    QTest::newRow("libpq: no password") << "fe_sendauth: no password supplied" << noPassword;
    QTest::newRow("PostgreSQL: wrong password") << "FATAL:  password authentication failed for user \"ivanova\"" << refused;
    QTest::newRow("PostgreSQL in Russian: wrong password")
        << "ВАЖНО:  пользователь \"ivanova\" не прошёл проверку подлинности (по паролю)" << refused;
    QTest::newRow("PostgreSQL: certificate refused") << "FATAL:  certificate authentication failed for user \"ivanova\"" << refused;
    QTest::newRow("PostgreSQL: Kerberos refused") << "FATAL:  GSSAPI authentication failed for user \"ivanova\"" << refused;
    QTest::newRow("PostgreSQL: login not allowed") << "FATAL:  role \"ivanova\" is not permitted to log in" << refused;
    QTest::newRow("PostgreSQL: no such login") << "FATAL:  role \"ivanva\" does not exist" << refused;
    QTest::newRow("PostgreSQL in Russian: no such login") << "ВАЖНО:  роль \"ivanva\" не существует" << refused;
    QTest::newRow("SQL Server: login failed") << "[FreeTDS][SQL Server]Login failed for user 'ivanova'. (18456)" << refused;
    QTest::newRow("SQL Server: password expired")
        << "[Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Login failed for user 'ivanova'. Reason: The password of the account has expired. (18487)"
        << refused;
    QTest::newRow("SQL Server in Russian") << "[SQL Server]Ошибка входа пользователя \"ivanova\". (18456)" << refused;
    // None is any failure that a different login or password would not cure; the resolver reports
    // it as the connection's error instead of asking again.
    QTest::newRow("no database: not the login's fault") << "FATAL:  database \"kelvra\" does not exist" << none;
    QTest::newRow("no pg_hba.conf line: the administrator's")
        << "FATAL:  no pg_hba.conf entry for host \"10.0.0.5\", user \"ivanova\", database \"kelvra\", no encryption" << none;
    QTest::newRow("server down") << "could not connect to server: Connection refused" << none;
    QTest::newRow("timeout") << "timeout expired" << none;
}

void TestLogin::refusal()
{
    QFETCH(QString, failure);
    QFETCH(int, refusal);
    // refusal() is static and depends only on the message text, so no server is needed.
    QCOMPARE(int(LoginResolver::refusal(failure)), refusal);
}

// ---- The login window ----------------------------------------------------------------------------

void TestLogin::loginWindow_data()
{
    QTest::addColumn<QString>("reason");
    // Clicking OK accepts the window; otherwise Escape closes it.
    QTest::addColumn<bool>("ok");        // OK clicked; else Escape
    QTest::addColumn<bool>("tick");      // «Запомнить» clicked
    QTest::newRow("first time, remembered") << "" << true << true;
    QTest::newRow("after a refusal") << "Сервер «db» отказал во входе (FATAL:  password authentication failed)" << true << false;
    QTest::newRow("cancelled") << "" << false << false;
}

void TestLogin::loginWindow()
{
    QFETCH(QString, reason);
    QFETCH(bool, ok);
    QFETCH(bool, tick);
    QtDialogService dialogs;
    bool checked = false;
    // The handler runs when a modal window appears; it ignores every other kind of modal, and
    // answered is set once a window has been answered.
    auto answered = KelvraFixture::answerModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<LoginDialog *>(modal);
        if (!dialog)
            return;
        checked = true;
        QCOMPARE(dialog->edtLogin->text(), QStringLiteral("ivanova"));
        QCOMPARE(dialog->edtPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(dialog->lblReason->isVisibleTo(dialog), !reason.isEmpty());
        QCOMPARE(dialog->lblReason->text(), reason);
        QCOMPARE(dialog->buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
        // A known login: the password is typed straight away.
        QCOMPARE(QApplication::focusWidget(), dialog->edtPassword);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pa;ss Word"));
        // No login, no OK.
        dialog->edtLogin->selectAll();
        QTest::keyClick(dialog->edtLogin, Qt::Key_Delete);
        QVERIFY(!dialog->buttons->button(QDialogButtonBox::Ok)->isEnabled());
        QTest::keyClicks(dialog->edtLogin, QStringLiteral(" petrova "));
        if (tick)
            QTest::mouseClick(dialog->chkRemember, Qt::LeftButton, {}, QPoint(4, dialog->chkRemember->height() / 2));
        if (ok)
            QTest::mouseClick(dialog->buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
        else
            QTest::keyClick(dialog, Qt::Key_Escape);
    });
    // The request fields are where, login, reason and remember; askLogin blocks until the handler
    // above closes the window.
    const std::optional<LoginAnswer> answer = dialogs.askLogin({QStringLiteral("db:5432, база kelvra"), QStringLiteral("ivanova"), reason, false});
    QVERIFY(*answered);
    QVERIFY(checked);
    // Escape gives no answer at all, not an empty one.
    QCOMPARE(answer.has_value(), ok);
    if (ok) {
        // The spaces around the typed login are trimmed away.
        QCOMPARE(answer->login, QStringLiteral("petrova"));
        // The password comes back exactly as typed, with its space and semicolon.
        QCOMPARE(answer->password, QStringLiteral("pa;ss Word"));
        QCOMPARE(answer->remember, tick);
    }
}

// ---- On the server ---------------------------------------------------------------------------------

void TestLogin::startOnServer_data()
{
    QTest::addColumn<QString>("iniPassword");
    QTest::addColumn<QStringList>("passwords");   // typed into the login window as kl_ivanova; none left: Cancel
    // How many login windows the start shows before it runs or ends.
    QTest::addColumn<int>("windows");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("expired");   // the clerk's password past its VALID UNTIL
    QTest::newRow("right password") << "" << QStringList{ClerkPassword} << 1 << true << false;
    QTest::newRow("wrong, then right") << "" << QStringList{"wrong", ClerkPassword} << 2 << true << false;
    QTest::newRow("cancelled") << "" << QStringList() << 1 << false << false;
    QTest::newRow("wrong, then cancelled") << "" << QStringList{"wrong"} << 2 << false << false;
    // The right password is refused anyway because the role has expired; that refusal opens the
    // second window, and with no answers left it is cancelled.
    QTest::newRow("expired: asked again, then cancelled") << "" << QStringList{ClerkPassword} << 2 << false << true;
    // The file's own password lets Operator in at once, so no window is shown.
    QTest::newRow("Password= of an old file") << "kelvra-test" << QStringList() << 0 << true << false;
}

void TestLogin::startOnServer()
{
    if (!onServer())
        QSKIP("needs the PostgreSQL test cluster (ctest)");
    QFETCH(QString, iniPassword);
    QFETCH(QStringList, passwords);
    QFETCH(int, windows);
    QFETCH(bool, started);
    QFETCH(bool, expired);
    if (expired)
        serverExec(QStringLiteral("ALTER ROLE %1 VALID UNTIL '2000-01-01'").arg(Clerk));
    // QCOMPARE and QVERIFY leave the function on failure; the guard still restores the role's
    // validity so later cases can sign in.
    const auto renew = qScopeGuard([&] {
        if (expired)
            serverExec(QStringLiteral("ALTER ROLE %1 VALID UNTIL 'infinity'").arg(Clerk));
    });
    ConnectionSettings s = officeSettings();
    if (!iniPassword.isEmpty()) {
        // The cluster's Operator, as the README's old files have it.
        s.password = iniPassword;
    }
    KelvraFixture f(s);
    // Each answer signs in as the clerk without remembering, so the keyring is left untouched.
    for (const QString &password : passwords)
        f.dialogs.logins << LoginAnswer{Clerk, password, false};
    // start() is true only when the main window came up.
    QCOMPARE(f.start(), started);
    QCOMPARE(f.dialogs.loginRequests.size(), windows);
    // Never the bare connection error: the program either runs or ends quietly.
    QVERIFY2(f.dialogs.texts(ScriptedDialogs::Kind::Error).isEmpty(), qPrintable(f.dialogs.texts().join(QLatin1Char('\n'))));
    for (int i = 0; i < windows; ++i) {
        const LoginRequest &r = f.dialogs.loginRequests[i];
        QVERIFY2(r.where.contains(m_server.database), qPrintable(r.where));
        // The first window asks; a later one says why, in the server's words.
        QCOMPARE(r.reason.isEmpty(), i == 0);
        if (i > 0) {
            QVERIFY2(r.reason.contains(QLatin1String("password authentication failed")), qPrintable(r.reason));
            QCOMPARE(r.login, Clerk);
        }
    }
    if (started) {
        // The server sees the clerk's own login.
        const QString login = iniPassword.isEmpty() ? Clerk : QStringLiteral("Operator");
        const QString name = QStringLiteral("login-check");
        {
            QVERIFY(TestStore::openServerPlain(name, m_server, false).isEmpty());
            QSqlQuery q(QSqlDatabase::database(name, false));
            // A separate administrator connection looks for a session of the program, by its
            // application name, under the expected login in this case's database.
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = '%1' AND datname = '%2' "
                                          "AND application_name = '%3'").arg(login, m_server.database, Connection::applicationName())));
            QVERIFY(q.next());
            QVERIFY2(q.value(0).toInt() >= 1, "no connection of the clerk's login");
        }
        QSqlDatabase::removeDatabase(name);
        QVERIFY(f.main().isVisible());
    } else {
        QVERIFY(!f.main().isVisible());
        // The quit request may arrive through the event loop after start() returns, so up to five
        // seconds are allowed.
        QVERIFY(f.quitRequests >= 1 || QTest::qWaitFor([&] { return f.quitRequests >= 1; }, 5000));
    }
    const QString log = readAll(EventLog::filePath());
    QCOMPARE(log.count(QStringLiteral("(Password=): уберите эту строку")), iniPassword.isEmpty() ? 0 : 1);
    // Cancelling after a window is logged; a start with no window is not checked for it.
    if (!started && windows > 0)
        QVERIFY2(log.contains(QStringLiteral("отменён")), qPrintable(log));
    QVERIFY(!log.contains(ClerkPassword));
}

// The keyring keeps the password and finds it at the next start; a password
// the server no longer takes is asked again, and «Запомнить» left unticked forgets it.
void TestLogin::keyringRemembers()
{
    if (!onServer())
        QSKIP("needs the PostgreSQL test cluster (ctest)");
    if (qEnvironmentVariableIsEmpty("KELVRA_KEYRING_SESSION"))
        QSKIP("needs the private Secret Service of keyring-session.sh (ctest)");
    // The three starts below share this key in the real keyring; the guard resets the clerk's
    // password and the entry however the case ends.
    ConnectionSettings clerk = officeSettings();
    clerk.login = Clerk;
    const QString key = LoginResolver::keyringKey(clerk);
    KeychainPasswordStore keyring;
    const auto restore = qScopeGuard([&] {
        serverExec(QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(Clerk, ClerkPassword));
        keyring.remove(key);
    });
    {
        // Each fixture lives in its own block, so one program is gone before the next starts.
        KelvraFixture f(officeSettings());
        f.dialogs.logins << LoginAnswer{Clerk, ClerkPassword, true};
        QVERIFY(f.start());
        QCOMPARE(f.dialogs.loginRequests.size(), 1);
        // The first window offers the file's login; the answer switches it to the clerk's.
        QCOMPARE(f.dialogs.loginRequests[0].login, QStringLiteral("Operator"));
    }
    QCOMPARE(keyring.read(key), std::optional<QString>(ClerkPassword));
    // The login is remembered, the password is not written anywhere but the keyring.
    QVERIFY(!readAll(LoginResolver::defaultRememberedLogins()).contains(ClerkPassword));
    QVERIFY(readAll(LoginResolver::defaultRememberedLogins()).contains(Clerk));
    {
        KelvraFixture f(officeSettings());
        QVERIFY(f.start());
        // Second start: the remembered login and the kept password sign in without a window.
        QVERIFY(f.dialogs.loginRequests.isEmpty());
    }
    const QString newPassword = QStringLiteral("New-Secret-2");
    // Changing the password on the server makes the kept one wrong for the third start.
    serverExec(QStringLiteral("ALTER ROLE %1 PASSWORD '%2'").arg(Clerk, newPassword));
    {
        KelvraFixture f(officeSettings());
        f.dialogs.logins << LoginAnswer{Clerk, newPassword, false};
        QVERIFY(f.start());
        QCOMPARE(f.dialogs.loginRequests.size(), 1);
        const LoginRequest &r = f.dialogs.loginRequests[0];
        QCOMPARE(r.login, Clerk);
        // The box comes pre-ticked because a password was kept; the answer unticks it, so the
        // entry is removed.
        QVERIFY(r.remember);
        QVERIFY2(r.reason.contains(QLatin1String("password authentication failed")), qPrintable(r.reason));
    }
    QCOMPARE(keyring.read(key), std::nullopt);
}

// A keyring daemon that holds the bus name but never answers (stopped, as a
// hung one is): the start asks the login window after a few seconds instead of
// waiting for the bus's own timeouts, and kelvra-admin reads standard input.
void TestLogin::keyringThatDoesNotAnswer()
{
    if (!onServer())
        QSKIP("needs the PostgreSQL test cluster (ctest)");
    if (qEnvironmentVariableIsEmpty("KELVRA_KEYRING_SESSION"))
        QSKIP("needs the private Secret Service of keyring-session.sh (ctest)");
    QProcess ask;
    // Asks the session bus which process owns the Secret Service name, i.e. the private keyring
    // daemon.
    ask.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                            QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                                            QStringLiteral("org.freedesktop.DBus.GetConnectionUnixProcessID"),
                                            QStringLiteral("string:org.freedesktop.secrets")});
    QVERIFY(ask.waitForFinished(10000));
    // dbus-send prints the owner's process id after "uint32".
    const QRegularExpressionMatch pid = QRegularExpression(QStringLiteral("uint32 (\\d+)")).match(QString::fromUtf8(ask.readAllStandardOutput()));
    QVERIFY2(pid.hasMatch(), "the keyring daemon's process is not known on the bus");
    const pid_t daemon = pid_t(pid.captured(1).toInt());
    // A stopped daemon keeps its bus name but answers nothing; the guard resumes it even if a
    // check fails.
    QCOMPARE(::kill(daemon, SIGSTOP), 0);
    const auto wake = qScopeGuard([&] { ::kill(daemon, SIGCONT); });

    QElapsedTimer waited;
    waited.start();
    {
        KelvraFixture f(officeSettings());
        f.dialogs.logins << LoginAnswer{Clerk, ClerkPassword, true};
        QVERIFY(f.start());
        QCOMPARE(f.dialogs.loginRequests.size(), 1);
        // The start must say in the log that the keyring did not answer, then still show the login
        // window.
        QVERIFY(readAll(EventLog::filePath()).contains(QStringLiteral("Связка ключей не ответила")));
    }
    const QString ini = writeIni(Clerk);
    QProcess admin;
    // Same program, same settings without Password=, now with the keyring silent: the password
    // must come from standard input.
    admin.start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("--config"), ini, QStringLiteral("category"), QStringLiteral("list")});
    QVERIFY(admin.waitForStarted());
    // One line, then end of input, so kelvra-admin does not wait for more.
    admin.write((ClerkPassword + QLatin1Char('\n')).toUtf8());
    admin.closeWriteChannel();
    QVERIFY(admin.waitForFinished(60000));
    QVERIFY2(admin.exitCode() == 0, admin.readAllStandardError().constData());
    // The bus gives up on a silent peer only after 25 s per call, and the start asks the keyring twice.
    QVERIFY2(waited.elapsed() < 40000, qPrintable(QString::number(waited.elapsed())));
}

// kelvra-admin without Password=: the keyring, else one line of standard input.
void TestLogin::adminPassword_data()
{
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("on standard input") << "" << ClerkPassword + "\n" << 0 << "";
    // With the password kept in the keyring, standard input is empty and not needed.
    QTest::newRow("from the keyring") << ClerkPassword << "" << 0 << "";
    // The kept password is refused, so kelvra-admin falls back to the line on standard input.
    QTest::newRow("kept one refused, then standard input") << "old" << ClerkPassword + "\n" << 0 << "";
    QTest::newRow("wrong on standard input") << "" << "wrong\n" << 1 << "неверное имя пользователя или пароль";
    // Empty input closed at once gives end of file with no password.
    QTest::newRow("none given") << "" << "" << 1 << "не введён";
}

void TestLogin::adminPassword()
{
    if (!onServer())
        QSKIP("needs the PostgreSQL test cluster (ctest)");
    QFETCH(QString, kept);
    QFETCH(QString, input);
    QFETCH(int, code);
    QFETCH(QString, says);
    // Only rows that keep a password need the private keyring; the others run without it.
    if (!kept.isEmpty() && qEnvironmentVariableIsEmpty("KELVRA_KEYRING_SESSION"))
        QSKIP("needs the private Secret Service of keyring-session.sh (ctest)");
    ConnectionSettings clerk = officeSettings();
    clerk.login = Clerk;
    KeychainPasswordStore keyring;
    // The clerk's entry is cleared after each row, so a kept password cannot carry into the next
    // row.
    const auto forget = qScopeGuard([&] {
        if (!qEnvironmentVariableIsEmpty("KELVRA_KEYRING_SESSION"))
            keyring.remove(LoginResolver::keyringKey(clerk));
    });
    if (!kept.isEmpty())
        QCOMPARE(keyring.write(LoginResolver::keyringKey(clerk), kept), QString());
    const QString ini = writeIni(Clerk);
    QProcess admin;
    admin.start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("--config"), ini, QStringLiteral("category"), QStringLiteral("list")});
    QVERIFY(admin.waitForStarted());
    // The input is written as a whole and the channel closed, so a row with none sees end of input
    // at once.
    admin.write(input.toUtf8());
    admin.closeWriteChannel();
    QVERIFY(admin.waitForFinished(60000));
    const QString out = QString::fromUtf8(admin.readAllStandardOutput());
    const QString err = QString::fromUtf8(admin.readAllStandardError());
    QVERIFY2(admin.exitCode() == code, qPrintable(out + err));
    QVERIFY2(err.contains(says), qPrintable(err));
    // The password is never echoed, whether it came from the keyring or standard input.
    QVERIFY(!(out + err).contains(ClerkPassword));
    // The settings file is left as it was: no password written into it.
    QVERIFY(!readAll(ini).contains(QLatin1String("Password")));
}

// The background recognition of a clerk signed in with a login of their own
// (the office's file names another login and no password): it runs as the
// clerk signed in, its kelvra-admin given the password on standard input.
void TestLogin::backgroundRecognitionAsTheClerk()
{
    if (!onServer())
        QSKIP("needs the PostgreSQL test cluster (ctest)");
    if (const QString missing = PageRecognizer::missingComponents(); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // The office's file names Operator and has no password; the worker gets it, plus the clerk's
    // signed-in settings through start().
    const ConnectionSettings office = ConnectionSettings::fromFile(writeIni(QStringLiteral("Operator")));
    ConnectionSettings signedIn = office;
    signedIn.login = Clerk;
    signedIn.password = ClerkPassword;
    const QString plain = QStringLiteral("login-recognition-check");
    // A plain administrator connection both watches pg_stat_activity and inserts the test
    // document.
    QVERIFY(TestStore::openServerPlain(plain, m_server).isEmpty());
    const auto closePlain = qScopeGuard([&] {
        QSqlDatabase::database(plain, false).close();
        QSqlDatabase::removeDatabase(plain);
    });
    const QSqlDatabase db = QSqlDatabase::database(plain, false);

    PageTextWorker worker(office, QStringLiteral(KELVRA_ADMIN_PATH));
    QSignalSpy recognised(&worker, &PageTextWorker::pagesRecognised);
    QSignalSpy unavailable(&worker, &PageTextWorker::unavailable);
    worker.start(signedIn);
    // Its first look, as the clerk, notes where the pages end.
    QVERIFY2(KelvraFixture::waitFor([&] {
        return TestStore::firstRow(db, QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE usename = ?"), {Clerk})
                   .value(0).toInt() > 0;
    }, 20000), qPrintable(unavailable.isEmpty() ? QString() : unavailable.first().first().toString()));
    // Gives the first look time to finish, so the page inserted next comes after it and counts as
    // new.
    QTest::qWait(500);
    TestStore::firstRow(db, QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                                           "VALUES ('Л-1', 1, LOCALTIMESTAMP, false, 1)"));
    // The newest id is the document just inserted, since nothing else writes documents to this
    // database during the case.
    const QVariant doc = TestStore::firstRow(db, QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).value(0);
    TestStore::firstRow(db, QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, 1, ?)"),
                        {doc, TextPages::render(TextPages::orderText())});
    // Tells the worker to look again instead of waiting for its own next look.
    worker.wake();
    // Recognition may take long; either signal ends the wait, and unavailable is then taken as the
    // failure.
    QVERIFY2(KelvraFixture::waitFor([&] { return !recognised.isEmpty() || !unavailable.isEmpty(); }, 90000),
             "the background recognition neither finished nor gave up");
    QVERIFY2(unavailable.isEmpty(), qPrintable(unavailable.value(0).value(0).toString()));
    // The text is read from the scan of this document only, joined through its page rows.
    const QString text = TestStore::firstRow(db, QStringLiteral("SELECT t.PageText FROM Kelvra_Prikaz_ScanText t "
                                                                "JOIN Kelvra_Prikaz_Scans s ON s.id = t.id_scan WHERE s.id_doc = ?"),
                                             {doc}).value(0).toString();
    QVERIFY2(text.contains(QStringLiteral("ПРИКАЗ")), qPrintable(text));
}

// QTEST_MAIN builds the application object the login window and the fixtures need and runs every
// private slot in order.
QTEST_MAIN(TestLogin)
#include "test_login.moc"

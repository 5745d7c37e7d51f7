// The program's own PostgreSQL driver against Qt's QPSQL on the test cluster:
// the same statements through both give the same values, types and navigation;
// then what QPSQL cannot do (values as parameters, several results) on its own.
// Runs under CTest with the PostgreSQL test cluster (KELVRA_TEST_SERVER).
#include "data/BoundStatement.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/PostgresDriver.h"
#include "data/ServerSession.h"
#include "data/SettingsFile.h"
#include "fixture/TestStore.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QTimeZone>
#include <QtTest>

#include <libpq-fe.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Connection name under which the QPSQL connection is registered with QSqlDatabase; openBoth adds
// it and cleanupTestCase removes it.
const QString Theirs = QStringLiteral("pgdriver-qpsql");
// Connection name for the program's PostgresDriver, registered beside the QPSQL one so every check
// can run the same text through both.
const QString Ours = QStringLiteral("pgdriver-own");

// Every column type the program reads.
const char *const TableDefinition =
    "CREATE TABLE vals (id serial PRIMARY KEY, b bool, i2 int2, i4 int4, i8 int8, num numeric(14,4), f4 float4, "
    "f8 float8, t text, vc varchar(20), c char(5), d date, tm time, ts timestamp, tstz timestamptz, ba bytea, "
    "\"Mixed\" int4)";

// Renders a value so that a failed comparison shows what QVariant equality can hide. Date-times
// print in ISO form with milliseconds plus their timeSpec number, so equal instants in different
// zone kinds still read differently. Bytes print as hex, so zero bytes and quotes stay visible.
QString describe(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime().toString(Qt::ISODateWithMs) + QStringLiteral(" zone kind ") + QString::number(v.toDateTime().timeSpec());
    if (v.metaType().id() == QMetaType::QByteArray)
        return QString::fromLatin1(v.toByteArray().toHex());
    return v.toString();
}

// The same value, the same type, the same nullness.
void compareValues(const QVariant &ours, const QVariant &theirs)
{
    // The checks go from coarse to fine: type, then nullness, then the readable text. The first
    // aspect that differs is the one reported, and QCOMPARE leaves this helper at that point.
    QCOMPARE(ours.metaType(), theirs.metaType());
    QCOMPARE(ours.isNull(), theirs.isNull());
    QCOMPARE(describe(ours), describe(theirs));
    // The described strings can agree while the variants still differ, so strict QVariant equality
    // stays as the final check.
    QCOMPARE(ours, theirs);
}

} // namespace

// QtTest runs the private slots in the order they are declared. Later slots rely on rows that
// earlier ones inserted into vals, so the order matters.
class TestPgDriver : public QObject {
    Q_OBJECT

private:
    // Server address and credentials from TestStore. They are used both for admin statements on
    // the cluster and for aiming each test connection.
    ConnectionSettings m_server;
    // Per-process database, created in initTestCase and force-dropped in cleanupTestCase.
    QString m_database;

    // The false argument fetches the registered connection without opening it, so these accessors
    // depend on openBoth having opened both connections already.
    QSqlDatabase theirs() const { return QSqlDatabase::database(Theirs, false); }
    QSqlDatabase ours() const { return QSqlDatabase::database(Ours, false); }

    // A connection to the test database with the given options, not yet open.
    QSqlDatabase aimed(QSqlDatabase db, const QString &options = QStringLiteral("connect_timeout=7;sslmode=disable")) const
    {
        db.setHostName(m_server.server);
        db.setPort(m_server.port);
        db.setDatabaseName(m_database);
        db.setUserName(m_server.login);
        db.setPassword(m_server.password);
        // The default options bound the connect wait and switch TLS off. connectOptions and
        // verifyFull supply other options.
        db.setConnectOptions(options);
        return db;
    }

    void openBoth()
    {
        // QPSQL is chosen by its driver name. Below, the program's driver is passed as an
        // instance, and the QSqlDatabase takes ownership of it.
        QSqlDatabase q = aimed(QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), Theirs));
        QSqlDatabase o = aimed(QSqlDatabase::addDatabase(new PostgresDriver, Ours));
        // The loop runs over pointers, so both handles are opened and configured the same way. A
        // failure text comes from whichever one failed.
        for (QSqlDatabase *db : {&q, &o}) {
            QVERIFY2(db->open(), qPrintable(db->lastError().text()));
            // Both sessions read date-times in the zone the process has, as the program's does.
            QSqlQuery zone(*db);
            // Both sessions get the same zone as the TZ set in initTestCase. Otherwise timestamptz
            // values would come back with different offsets from the two drivers.
            QVERIFY2(zone.exec(QStringLiteral("SET TIME ZONE 'Europe/Moscow'")), qPrintable(zone.lastError().text()));
        }
    }

    // Writes through QPSQL, so the stored value does not depend on the driver under test. The
    // literal is pasted into the SQL text as it stands. The helper returns a value, where QVERIFY
    // cannot be used, so failure goes through qFatal and ends the whole run.
    int insertLiteral(const QString &column, const QString &literal)
    {
        QSqlQuery q(theirs());
        // RETURNING id plus next() yields the serial id of the new row, which the readers then
        // select by.
        if (!q.exec(QStringLiteral("INSERT INTO vals (%1) VALUES (%2) RETURNING id").arg(column, literal)) || !q.next())
            qFatal("insert failed: %s", qPrintable(q.lastError().text()));
        return q.value(0).toInt();
    }

    // Reads one column of one row. forwardOnly picks between the scrollable and forward-only
    // result paths of the given driver.
    QVariant readThrough(const QSqlDatabase &db, const QString &column, int id, bool forwardOnly = false)
    {
        QSqlQuery q(db);
        q.setForwardOnly(forwardOnly);
        if (!q.exec(QStringLiteral("SELECT %1 FROM vals WHERE id = %2").arg(column).arg(id)) || !q.next())
            qFatal("read failed: %s", qPrintable(q.lastError().text()));
        return q.value(0);
    }

private slots:
    // TZ is set to the zone both sessions are given, so local date-times built by Qt and those
    // reported by the server agree.
    void initTestCase()
    {
        qputenv("TZ", "Europe/Moscow");
        m_server = TestStore::serverSettings();
        // The process id in the name keeps concurrent runs on the same cluster from colliding.
        m_database = QStringLiteral("kp_%1").arg(QCoreApplication::applicationPid());
        // The database must exist before openBoth, because both connections name it.
        TestStore::adminExec(m_server, QStringLiteral("CREATE DATABASE %1").arg(m_database));
        openBoth();
        QSqlQuery q(theirs());
        // The table is created through QPSQL once, and every later slot uses it.
        QVERIFY2(q.exec(QString::fromLatin1(TableDefinition)), qPrintable(q.lastError().text()));
    }

    // Each connection is closed before removeDatabase. The handles here are temporaries, so no
    // copy is still in use at removal.
    void cleanupTestCase()
    {
        for (const QString &name : {Theirs, Ours}) {
            QSqlDatabase::database(name, false).close();
            QSqlDatabase::removeDatabase(name);
        }
        // FORCE ends any sessions still attached, so the drop is not blocked by a connection a
        // failed test left open.
        TestStore::adminExec(m_server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_database));
    }

    // Opening sends nothing after the sign-in: what QPSQL sets by statements is already so.
    void openSetsTheSession()
    {
        // qobject_cast yields null if the connection is not backed by PostgresDriver, and the
        // QVERIFY stops the test before that pointer is used.
        auto *driver = qobject_cast<PostgresDriver *>(ours().driver());
        QVERIFY(driver);
        QVERIFY(driver->serverVersion() >= 90000);
        // handle() wraps the libpq connection in a QVariant, as QPSQL's does. It must be the same
        // pointer the driver reports as connection().
        PGconn *conn = ours().driver()->handle().value<PGconn *>();
        QCOMPARE(conn, driver->connection());
        // PQparameterStatus reads values the server reported while signing in, without a round
        // trip. That is how the test sees settings that no statement set.
        QCOMPARE(QByteArray(PQparameterStatus(conn, "client_encoding")), QByteArray("UTF8"));
        QVERIFY(QByteArray(PQparameterStatus(conn, "DateStyle")).startsWith("ISO"));
        QSqlQuery q(ours());
        // bytea_output is not among the reported parameters, so it is read with a statement.
        QVERIFY(q.exec(QStringLiteral("SHOW bytea_output")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("hex"));
    }

    // The connect options as Connection writes them: "key=value;...", a value in
    // quotes with backslash escapes, the server's own "options" kept beside ours.
    void connectOptions()
    {
        {
            // The options use spaces after the separators and a quoted value with escapes. In the
            // option text, 'ws 1\\a\'s' has a doubled backslash that becomes one and a
            // backslash-quote that becomes a quote, so the server must report ws 1\a's. The libpq
            // options string passes lock_timeout as a -c setting.
            QSqlDatabase db = aimed(QSqlDatabase::addDatabase(new PostgresDriver, QStringLiteral("pgdriver-options")),
                                    QStringLiteral("connect_timeout=7; sslmode=disable;application_name='ws 1\\\\a\\'s';"
                                                   "options='-c lock_timeout=3s'"));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            PGconn *conn = db.driver()->handle().value<PGconn *>();
            QCOMPARE(QByteArray(PQparameterStatus(conn, "application_name")), QByteArray("ws 1\\a's"));
            // DateStyle is still ISO although the caller gave its own options, so the driver's
            // settings are kept beside the caller's.
            QVERIFY(QByteArray(PQparameterStatus(conn, "DateStyle")).startsWith("ISO"));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SHOW lock_timeout")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("3s"));
        }
        // Removed only after the block closes, once the QSqlDatabase copy inside it is destroyed.
        QSqlDatabase::removeDatabase(QStringLiteral("pgdriver-options"));
    }

    // One row uses the real port with a wrong password. The other uses a port where nothing
    // listens, so sign-in is never reached. Each row names the libpq text it expects.
    void openFails_data()
    {
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("libpqText");
        QTest::newRow("wrong password") << false << QStringLiteral("password authentication failed");
        QTest::newRow("nothing listens") << true << QStringLiteral("Connection refused");
    }
    void openFails()
    {
        QFETCH(bool, closedPort);
        QFETCH(QString, libpqText);
        int port = m_server.port;
        // Binding to port 0 on loopback makes the kernel pick a free port, since address is
        // zero-initialised. getsockname reads that port back. Closing the socket without listen
        // leaves the port free, so a connect there is refused.
        if (closedPort) {
            // A port just free: bound, then let go without listening.
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof address;
            QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0);
            QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0);
            port = ntohs(address.sin_port);
            ::close(fd);
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(new PostgresDriver, QStringLiteral("pgdriver-failing"));
            // An explicit loopback address, because the free port was found on loopback and not on
            // the configured host.
            db.setHostName(QStringLiteral("127.0.0.1"));
            db.setPort(port);
            db.setDatabaseName(m_database);
            db.setUserName(m_server.login);
            // The password is wrong in both rows. In the closed-port row that never matters,
            // because the connection fails first.
            db.setPassword(QStringLiteral("not-the-password"));
            db.setConnectOptions(QStringLiteral("connect_timeout=7;sslmode=disable"));
            QVERIFY(!db.open());
            QVERIFY(!db.isOpen());
            // Both failures are reported as connection errors. databaseText carries libpq's own
            // message, which is what the row matches.
            QCOMPARE(db.lastError().type(), QSqlError::ConnectionError);
            QVERIFY2(db.lastError().databaseText().contains(libpqText), qPrintable(db.lastError().databaseText()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pgdriver-failing"));
    }

    // Each value written as a literal, read through both drivers.
    void valuesAsQpsqlReadsThem_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("literal");
        // Each column gets a NULL row first, so every type's null path is compared as well as its
        // values.
        const char *columns[] = {"b", "i2", "i4", "i8", "num", "f4", "f8", "t", "vc", "c", "d", "tm", "ts", "tstz", "ba"};
        for (const char *column : columns)
            QTest::newRow(qPrintable(QStringLiteral("%1 null").arg(QLatin1String(column)))) << QString::fromLatin1(column) << QStringLiteral("NULL");
        QTest::newRow("bool true") << "b" << "true";
        QTest::newRow("bool false") << "b" << "false";
        QTest::newRow("int2 negative") << "i2" << "-32768";
        QTest::newRow("int4") << "i4" << "2147483647";
        QTest::newRow("int4 negative") << "i4" << "-17";
        QTest::newRow("int8 big") << "i8" << "9223372036854775807";
        QTest::newRow("int8 negative") << "i8" << "-9223372036854775807";
        QTest::newRow("int8 zero") << "i8" << "0";
        QTest::newRow("numeric fractional") << "num" << "1234567.8912";
        QTest::newRow("numeric negative") << "num" << "-0.0001";
        QTest::newRow("float4") << "f4" << "3.14159";
        QTest::newRow("float8") << "f8" << "-2.718281828459045";
        QTest::newRow("float8 tiny") << "f8" << "1e-300";
        // Infinity must be quoted, because it is a special input string of float8, not a numeric
        // literal.
        QTest::newRow("float8 infinity") << "f8" << "'Infinity'";
        QTest::newRow("text cyrillic") << "t" << "'Приказ № 5 «О мерах» — ёЁ'";
        QTest::newRow("text empty") << "t" << "''";
        // In a plain string the backslash stays as it is and the doubled quote is one quote, so
        // the stored text is a\b'c.
        QTest::newRow("text backslash quote") << "t" << "'a\\b''c'";
        QTest::newRow("varchar") << "vc" << "'Инструктаж'";
        // char(5) pads 'ab' with spaces. The row checks that both drivers hand back the padded
        // value the same way.
        QTest::newRow("char padded") << "c" << "'ab'";
        QTest::newRow("date") << "d" << "'2026-12-13'";
        QTest::newRow("date old") << "d" << "'1900-02-28'";
        QTest::newRow("time") << "tm" << "'23:59:58.123'";
        QTest::newRow("time whole") << "tm" << "'08:00:00'";
        QTest::newRow("timestamp ms") << "ts" << "'2026-03-29 01:02:03.456'";
        QTest::newRow("timestamp whole") << "ts" << "'2026-12-31 23:59:59'";
        // The value is given with a +05 offset and is read back in the session zone set in
        // openBoth.
        QTest::newRow("timestamptz") << "tstz" << "'2026-06-01 12:00:00.789+05'";
        QTest::newRow("timestamptz utc") << "tstz" << "'2026-01-01 00:00:00Z'";
        QTest::newRow("bytea empty") << "ba" << "''::bytea";
        QTest::newRow("bytea binary") << "ba" << "'\\x00ff00ffd8ffe000005c27'::bytea";
        // convert_to yields the UTF-8 bytes of the Cyrillic word, giving a bytea with bytes above
        // 0x7f.
        QTest::newRow("bytea text") << "ba" << "convert_to('страница', 'UTF8')";
    }
    void valuesAsQpsqlReadsThem()
    {
        QFETCH(QString, column);
        QFETCH(QString, literal);
        const int id = insertLiteral(column, literal);
        // Every value is read twice through each driver, once scrollable and once forward-only,
        // because the two result paths convert separately.
        for (bool forwardOnly : {false, true})
            compareValues(readThrough(ours(), column, id, forwardOnly), readThrough(theirs(), column, id, forwardOnly));
    }

    // The numeric policies QSqlQuery offers.
    void numericPrecision_data()
    {
        // The policy is carried as an int and cast back to QSql::NumericalPrecisionPolicy in the
        // test.
        QTest::addColumn<int>("policy");
        QTest::newRow("high") << int(QSql::HighPrecision);
        QTest::newRow("int64") << int(QSql::LowPrecisionInt64);
        QTest::newRow("int32") << int(QSql::LowPrecisionInt32);
        QTest::newRow("double") << int(QSql::LowPrecisionDouble);
    }
    void numericPrecision()
    {
        QFETCH(int, policy);
        // got[0] holds the program driver's numeric and got[1] QPSQL's, in the order of the
        // initializer list below.
        QVariant got[2];
        int i = 0;
        for (const QSqlDatabase &db : {ours(), theirs()}) {
            QSqlQuery q(db);
            q.setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy(policy));
            QVERIFY(q.exec(QStringLiteral("SELECT 12345.6789::numeric(10,4), 2.5::float8")) && q.next());
            got[i++] = q.value(0);
            // Only the numeric column follows the policy. The float8 column must stay the double
            // 2.5 under every policy, through both drivers.
            compareValues(q.value(1), QVariant(2.5));
        }
        compareValues(got[0], got[1]);
    }

    // Field names and types, size, rows affected and navigation as QPSQL has them.
    void resultShape()
    {
        // The quoted alias keeps its case as "Number". The typed NULL::date column has a type but
        // no value in any row. generate_series gives 1 to 5, so row 0 holds п1 and row 4 holds п5.
        const QString select = QStringLiteral("SELECT v AS \"Number\", 'п' || v AS name, NULL::date AS day "
                                              "FROM generate_series(1, 5) v");
        QSqlQuery o(ours()), t(theirs());
        QVERIFY(o.exec(select) && t.exec(select));
        QVERIFY(o.isSelect() && t.isSelect());
        QCOMPARE(o.size(), t.size());
        QCOMPARE(o.size(), 5);
        const QSqlRecord ro = o.record(), rt = t.record();
        QCOMPARE(ro.count(), rt.count());
        for (int i = 0; i < ro.count(); ++i) {
            QCOMPARE(ro.fieldName(i), rt.fieldName(i));
            QCOMPARE(ro.field(i).metaType(), rt.field(i).metaType());
            QCOMPARE(ro.field(i).length(), rt.field(i).length());
            QCOMPARE(ro.field(i).precision(), rt.field(i).precision());
        }
        QCOMPARE(ro.fieldName(0), QStringLiteral("Number"));
        // Scrollable: the same moves land on the same rows.
        auto moves = [](QSqlQuery &q) {
            QStringList seen;
            auto note = [&](bool ok) {
                seen << QStringLiteral("%1:%2:%3").arg(ok).arg(q.at()).arg(q.isValid() ? q.value(1).toString() : QString());
            };
            note(q.seek(2));
            note(q.last());
            note(q.previous());
            note(q.first());
            note(q.previous());
            note(q.seek(4));
            note(q.next());
            note(q.seek(-1));
            note(q.seek(1, true));
            // Row 10 lies beyond the five rows, so this move fails.
            note(q.seek(10));
            return seen;
        };
        QCOMPARE(moves(o), moves(t));

        // Forward-only: no size; the rows once, in order.
        QSqlQuery fo(ours()), ft(theirs());
        fo.setForwardOnly(true);
        ft.setForwardOnly(true);
        QVERIFY(fo.exec(select) && ft.exec(select));
        // Only agreement is checked, because a forward-only result may not know its size.
        QCOMPARE(fo.size(), ft.size());
        QCOMPARE(fo.record().fieldName(1), ft.record().fieldName(1));
        QStringList rowsOurs, rowsTheirs;
        while (fo.next())
            rowsOurs << fo.value(1).toString();
        while (ft.next())
            rowsTheirs << ft.value(1).toString();
        QCOMPARE(rowsOurs, rowsTheirs);
        QCOMPARE(rowsOurs.size(), 5);

        // A statement without rows.
        for (QSqlQuery *q : {&o, &t}) {
            // Rows 1 to 3 exist because valuesAsQpsqlReadsThem, which runs earlier, inserted them.
            // An empty table would make the count below fail.
            QVERIFY(q->exec(QStringLiteral("UPDATE vals SET \"Mixed\" = 7 WHERE id <= 3")));
            QVERIFY(!q->isSelect());
            QCOMPARE(q->numRowsAffected(), 3);
            // A statement without rows reports size -1 and an empty record, while numRowsAffected
            // carries its count.
            QCOMPARE(q->size(), -1);
            QVERIFY(q->record().isEmpty());
        }
        QCOMPARE(o.numRowsAffected(), t.numRowsAffected());
    }

    // The table's columns in their order, found on the search path.
    // An unquoted name is folded to lower case as the server folds it (QPSQL
    // finds nothing for "Vals"; the statements name tables so).
    void tableRecord_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("asQpsqlNamesIt");
        // First column: what the program's driver is asked for. Second column: the lower-cased
        // form QPSQL needs to find the same table.
        QTest::newRow("bare") << "vals" << "vals";
        QTest::newRow("unquoted mixed case") << "Vals" << "vals";
        QTest::newRow("with schema") << "public.vals" << "public.vals";
        QTest::newRow("schema mixed case") << "Public.VALS" << "public.vals";
    }
    void tableRecord()
    {
        QFETCH(QString, table);
        QFETCH(QString, asQpsqlNamesIt);
        // The program's driver gets the name as written, and QPSQL gets the name the server would
        // fold it to.
        const QSqlRecord ro = ours().record(table), rt = theirs().record(asQpsqlNamesIt);
        // 17 is id plus the 16 typed columns of TableDefinition. The last of them, "Mixed", is
        // index 16.
        QCOMPARE(ro.count(), 17);
        QCOMPARE(ro.count(), rt.count());
        for (int i = 0; i < ro.count(); ++i) {
            QCOMPARE(ro.fieldName(i), rt.fieldName(i));
            QCOMPARE(ro.field(i).metaType(), rt.field(i).metaType());
            // requiredStatus differs between columns here: id is the primary key and NOT NULL, the
            // others accept null.
            QCOMPARE(ro.field(i).requiredStatus(), rt.field(i).requiredStatus());
        }
        QCOMPARE(ro.fieldName(16), QStringLiteral("Mixed"));
        // An unknown table yields an empty record, not an error.
        QVERIFY(ours().record(QStringLiteral("no_such_table")).isEmpty());
    }

    // What BoundStatement inlines on QPSQL: literals the same as QPSQL's.
    void formatValue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("text") << QVariant(QStringLiteral("O'Brien \\ «Приказ»"));
        // A typed null string, so formatValue must give the NULL form.
        QTest::newRow("null text") << QVariant(QMetaType(QMetaType::QString));
        // Holds a string with no characters, unlike the row before, which holds no value at all.
        QTest::newRow("empty text") << QVariant(QString());
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("int") << QVariant(-42);
        QTest::newRow("int8") << QVariant(Q_INT64_C(9000000000));
        QTest::newRow("double") << QVariant(0.1);
        QTest::newRow("double infinity") << QVariant(qInf());
        QTest::newRow("date") << QVariant(QDate(2026, 12, 13));
        QTest::newRow("time") << QVariant(QTime(7, 8, 9, 10));
        QTest::newRow("date-time local") << QVariant(QDateTime(QDate(2026, 3, 1), QTime(10, 11, 12, 345)));
        QTest::newRow("date-time utc") << QVariant(QDateTime(QDate(2026, 3, 1), QTime(10, 11, 12, 345), Qt::UTC));
        QTest::newRow("invalid date-time") << QVariant(QDateTime());
        // Five bytes, including a zero byte, a 0xff byte, a quote and a backslash, all of which
        // the literal must carry through intact.
        QTest::newRow("bytes") << QVariant(QByteArray("\x00\xff'\\a", 5));
        QTest::newRow("empty bytes") << QVariant(QByteArray(""));
    }
    void formatValue()
    {
        QFETCH(QVariant, value);
        // The field takes the value's type either way. A null value is left unset, so the field
        // stays null, as a null bound value would be.
        QSqlField field(QString(), value.metaType());
        if (!value.isNull())
            field.setValue(value);
        // The literal texts must match character for character, so the inlined statements are the
        // ones QPSQL itself would produce.
        QCOMPARE(ours().driver()->formatValue(field), theirs().driver()->formatValue(field));
    }

    // Values bound to a prepared statement arrive as QPSQL's own prepared path stores them.
    void boundValues_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("comparable");   // the server compares the column with the value as it is
        QTest::newRow("bytes with zeros") << "ba" << QVariant(QByteArray("\xff\xd8\x00\x00\x27\x5c\x00", 7)) << true;
        QTest::newRow("empty bytes") << "ba" << QVariant(QByteArray("")) << true;
        QTest::newRow("null bytes") << "ba" << QVariant(QMetaType(QMetaType::QByteArray)) << true;
        QTest::newRow("text") << "t" << QVariant(QStringLiteral("Иванов И.И. 'кавычки' \\ ?:x")) << true;
        QTest::newRow("null text") << "t" << QVariant(QMetaType(QMetaType::QString)) << true;
        // Marked not comparable: an int bound against a text column is not compared on the server,
        // so only the stored text is checked.
        QTest::newRow("int into text") << "t" << QVariant(5) << false;
        QTest::newRow("bool") << "b" << QVariant(true) << true;
        QTest::newRow("int2") << "i2" << QVariant(-5) << true;
        QTest::newRow("int8 big") << "i8" << QVariant(Q_INT64_C(-9223372036854775807)) << true;
        // 4000000000 does not fit int4, so it goes into the int8 column and needs a 64-bit path.
        QTest::newRow("uint") << "i8" << QVariant(4000000000u) << true;
        QTest::newRow("numeric") << "num" << QVariant(-1234.5678) << true;
        QTest::newRow("double") << "f8" << QVariant(1.0 / 3) << true;
        QTest::newRow("date") << "d" << QVariant(QDate(2026, 2, 28)) << true;
        QTest::newRow("time") << "tm" << QVariant(QTime(12, 34, 56, 789)) << true;
        QTest::newRow("timestamp local") << "ts" << QVariant(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9, 123))) << true;
        QTest::newRow("timestamp utc") << "ts" << QVariant(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9, 123), Qt::UTC)) << true;
        QTest::newRow("timestamptz") << "tstz" << QVariant(QDateTime(QDate(2026, 11, 6), QTime(23, 0, 0, 5))) << true;
        QTest::newRow("null date-time") << "ts" << QVariant(QMetaType(QMetaType::QDateTime)) << true;
        // A QVariant with no type at all, bound into int4.
        QTest::newRow("invalid") << "i4" << QVariant() << true;
    }
    void boundValues()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(bool, comparable);
        // ids[0] is the row inserted through the program's driver and ids[1] the row inserted
        // through QPSQL.
        int ids[2];
        int i = 0;
        for (const QSqlDatabase &db : {ours(), theirs()}) {
            QSqlQuery q(db);
            QVERIFY(q.prepare(QStringLiteral("INSERT INTO vals (%1) VALUES (:value) RETURNING id").arg(column)));
            q.bindValue(QStringLiteral(":value"), value);
            QVERIFY2(q.exec() && q.next(), qPrintable(q.lastError().text()));
            ids[i++] = q.value(0).toInt();
        }
        // Both rows are read back through QPSQL, so the only difference left is the driver that
        // wrote them.
        compareValues(readThrough(theirs(), column, ids[0]), readThrough(theirs(), column, ids[1]));
        // Equal to itself when compared on the server, too.
        if (!comparable)
            return;
        QSqlQuery same(ours());
        // IS NOT DISTINCT FROM treats NULL as equal to NULL, so the null rows also count. A count
        // of 1 means the bound value, sent again through the program's driver, matches the stored
        // one.
        QVERIFY(same.prepare(QStringLiteral("SELECT count(*) FROM vals WHERE id = ? AND %1 IS NOT DISTINCT FROM ?").arg(column)));
        same.addBindValue(ids[0]);
        same.addBindValue(value);
        QVERIFY2(same.exec() && same.next(), qPrintable(same.lastError().text()));
        QCOMPARE(same.value(0).toInt(), 1);
    }

    // Placeholders are found by PostgreSQL's own lexical rules: in quoted text,
    // quoted names, dollar quotes and comments they stay as they are, "::" is a
    // cast, and brackets are an array's. The same values written into the text
    // (the deferred BEGIN's way) give the same result.
    void placeholders_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QVariantList>("named");       // name, value, name, value...
        QTest::addColumn<QVariantList>("positional");
        QTest::addColumn<QVariantList>("expected");
        // Traced with :a = 41 and :b = бэ: :a::int4 + 1 gives 42 because the :: is a cast, not a
        // placeholder. ':b?' stays as text, :b gives бэ and :a::text gives "41". 'it''s :a' stays
        // as written, and the quoted name "x:y" selects 1.
        QTest::newRow("named with casts")
            << "SELECT :a::int4 + 1, ':b?', :b, :a::text, 'it''s :a', \"x:y\" FROM (SELECT 1 AS \"x:y\") s"
            << QVariantList{":a", 41, ":b", QStringLiteral("бэ")} << QVariantList{}
            << QVariantList{42, QStringLiteral(":b?"), QStringLiteral("бэ"), QStringLiteral("41"), QStringLiteral("it's :a"), 1};
        // A name used twice is bound once and sent at both places, so ab || ab gives abab.
        QTest::newRow("named twice") << "SELECT :x || :x" << QVariantList{":x", QStringLiteral("ab")} << QVariantList{}
                                     << QVariantList{QStringLiteral("abab")};
        QTest::newRow("positional") << "SELECT ?::int4 * 2, '?', ?" << QVariantList{} << QVariantList{21, QStringLiteral("z")}
                                    << QVariantList{42, QStringLiteral("?"), QStringLiteral("z")};
        // The colon in '10:30' is inside quotes, so a statement with no placeholders must still
        // run.
        QTest::newRow("none") << "SELECT '10:30'::time = '10:30'" << QVariantList{} << QVariantList{} << QVariantList{true};
        // Two statements with nothing bound. The first result is the one checked.
        QTest::newRow("none, two statements") << "SELECT 'два'; SET lock_timeout = '5s'" << QVariantList{} << QVariantList{}
                                              << QVariantList{QStringLiteral("два")};
        QTest::newRow("array of casts") << "SELECT ARRAY[:a::int, :b::int]::text" << QVariantList{":a", 1, ":b", 2}
                                        << QVariantList{} << QVariantList{QStringLiteral("{1,2}")};
        // The brackets here are a subscript. Arrays start at 1, so :i = 2 picks 20.
        QTest::newRow("array subscript") << "SELECT (ARRAY[10, 20])[:i]" << QVariantList{":i", 2} << QVariantList{}
                                         << QVariantList{20};
        // The apostrophe after -- lies inside the comment, which ends at the newline, so it must
        // not open a string. 1 + 2 gives 3.
        QTest::newRow("line comment") << "SELECT :a::int -- it's :x\n + :b::int" << QVariantList{":a", 1, ":b", 2}
                                      << QVariantList{} << QVariantList{3};
        QTest::newRow("nested block comment") << "SELECT /* :x /* ' :y */ :z */ :b::int - :a::int"
                                              << QVariantList{":a", 1, ":b", 2} << QVariantList{} << QVariantList{1};
        // $$...$$ and $f$...$f$ are separate quotes, and a $$ inside $f$ stays as text. The result
        // is it's :x, then 1, then " $$ :y ".
        QTest::newRow("dollar quotes") << "SELECT $$it's :x$$ || :a::text || $f$ $$ :y $f$" << QVariantList{":a", 1}
                                       << QVariantList{} << QVariantList{QStringLiteral("it's :x1 $$ :y ")};
        // A dollar inside the identifier a$b$ does not start a dollar quote, so :a after it is
        // still found.
        QTest::newRow("dollar inside a name") << "SELECT 1 AS a$b$, :a::int" << QVariantList{":a", 7} << QVariantList{}
                                              << QVariantList{1, 7};
        QTest::newRow("escape string") << "SELECT E'\\' :x\\\\', :a::text" << QVariantList{":a", 1} << QVariantList{}
                                       << QVariantList{QStringLiteral("' :x\\"), QStringLiteral("1")};
        QTest::newRow("backslash ends a plain string") << "SELECT 'C:\\', :a::text" << QVariantList{":a", 1}
                                                       << QVariantList{} << QVariantList{QStringLiteral("C:\\"), QStringLiteral("1")};
        QTest::newRow("positional beside comments") << "SELECT ?::int /* ? */ + ? -- ?\n, $$?$$" << QVariantList{}
                                                    << QVariantList{1, 2} << QVariantList{3, QStringLiteral("?")};
    }
    void placeholders()
    {
        QFETCH(QString, statement);
        QFETCH(QVariantList, named);
        QFETCH(QVariantList, positional);
        QFETCH(QVariantList, expected);
        QSqlQuery q(ours());
        QVERIFY(q.prepare(statement));
        // Pairs are read by stepping two at a time, and a trailing name without a value is
        // ignored.
        for (int i = 0; i + 1 < named.size(); i += 2)
            q.bindValue(named.at(i).toString(), named.at(i + 1));
        for (const QVariant &v : positional)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QVERIFY(q.next());
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(q.value(i).toString(), expected.at(i).toString());
        // The unnamed statement: nothing is left prepared on the server.
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM pg_prepared_statements")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        // Only named rows are inlined by BoundStatement, so positional and value-less rows end
        // here.
        if (named.isEmpty())
            return;
        BoundStatement::Values values;
        for (int i = 0; i + 1 < named.size(); i += 2)
            values.append({named.at(i).toString().mid(1), named.at(i + 1)});
        const QString inlined = BoundStatement::inlined(*ours().driver(), statement, values);
        QVERIFY2(q.exec(inlined) && q.next(), qPrintable(inlined + QLatin1Char(' ') + q.lastError().text()));
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(q.value(i).toString(), expected.at(i).toString());
    }

    void preparedFailure()
    {
        QSqlQuery q(ours());
        // Preparing succeeds, because the division only fails when the statement runs with 0
        // bound.
        QVERIFY(q.prepare(QStringLiteral("SELECT 1 / :zero")));
        q.bindValue(QStringLiteral(":zero"), 0);
        QVERIFY(!q.exec());
        QVERIFY2(q.lastError().databaseText().contains(QLatin1String("division by zero")), qPrintable(q.lastError().text()));
        // nativeErrorCode carries the server's SQLSTATE, not a driver-made code.
        QCOMPARE(q.lastError().nativeErrorCode(), QStringLiteral("22012"));
        // The connection goes on.
        q.bindValue(QStringLiteral(":zero"), 2);
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // Bytes read in binary are the bytes stored, as the text form gives them.
    void bytesReadInBinary_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QVariant>("expected");
        // A short leading byte run, 3000 zero bytes, then a backslash, a quote and x. Each of
        // these would break a text-form or string-terminated reading.
        const QByteArray jpegLike = QByteArray::fromHex("ffd8ffe000104a464946000100") + QByteArray(3000, '\0') + "\\'x";
        // $2 must be 7 for the row to appear, so the values are bound in order as given.
        QTest::newRow("bytes with zeros and quotes")
            << QStringLiteral("SELECT $1::bytea WHERE $2::int = 7") << QVariantList{jpegLike, 7} << true << QVariant(jpegLike);
        QTest::newRow("empty") << QStringLiteral("SELECT ''::bytea") << QVariantList{} << true << QVariant(QByteArray(""));
        QTest::newRow("null value") << QStringLiteral("SELECT NULL::bytea") << QVariantList{} << true << QVariant(QMetaType::fromType<QByteArray>());
        // Zero rows still count as done, and they give a null byte array, not an error.
        QTest::newRow("no row") << QStringLiteral("SELECT 'x'::bytea WHERE false") << QVariantList{} << true
                                << QVariant(QMetaType::fromType<QByteArray>());
        // A result that is not bytea makes readBytes return false with an error set, as a failing
        // statement does.
        QTest::newRow("no byte array") << QStringLiteral("SELECT 42") << QVariantList{} << false << QVariant();
        QTest::newRow("failing statement") << QStringLiteral("SELECT x FROM no_such_table") << QVariantList{} << false << QVariant();
    }

    void bytesReadInBinary()
    {
        QFETCH(QString, statement);
        QFETCH(QVariantList, values);
        QFETCH(bool, done);
        QFETCH(QVariant, expected);
        // readBytes fills the variant and the error through pointers and returns whether a byte
        // array was read.
        const auto *driver = qobject_cast<const PostgresDriver *>(ours().driver());
        QVariant bytes;
        QSqlError error;
        QCOMPARE(driver->readBytes(statement, values, &bytes, &error), done);
        if (!done) {
            QVERIFY(error.isValid());
            return;
        }
        QCOMPARE(bytes.metaType(), QMetaType::fromType<QByteArray>());
        QCOMPARE(bytes.isNull(), expected.isNull());
        QCOMPARE(bytes.toByteArray(), expected.toByteArray());
        // The same as the text form reads it.
        QSqlQuery q(ours());
        // The $n placeholders are turned into ? so the same text runs through QSqlQuery's prepared
        // path for comparison.
        QVERIFY(q.prepare(QString(statement).replace(QLatin1String("$1"), QLatin1String("?")).replace(QLatin1String("$2"), QLatin1String("?"))));
        for (const QVariant &value : values)
            q.addBindValue(value);
        QVERIFY(q.exec());
        // No row is compared as an empty array, matching the null array readBytes gave.
        QCOMPARE(q.next() ? q.value(0).toByteArray() : QByteArray(), bytes.toByteArray());
    }

    // A statement checked by the server is parsed and planned, never run.
    void checkWithoutRunning()
    {
        const auto *driver = qobject_cast<const PostgresDriver *>(ours().driver());
        // The lambda returns -1 if the count cannot be read, which would fail the comparison
        // below.
        auto rows = [this] {
            QSqlQuery q(ours());
            return q.exec(QStringLiteral("SELECT count(*) FROM vals")) && q.next() ? q.value(0).toInt() : -1;
        };
        const int before = rows();
        QSqlError error;
        // Named placeholders are accepted unbound by check. An unchanged row count afterwards
        // shows that the INSERT never ran.
        QVERIFY2(driver->check(QStringLiteral("INSERT INTO vals (t, i4) VALUES (:t, :n)"), &error), qPrintable(error.text()));
        QCOMPARE(rows(), before);
        // The failure names the missing table, so the error comes from the server's parse, not
        // from the driver.
        QVERIFY(!driver->check(QStringLiteral("SELECT nothing FROM no_such_table WHERE x = ?"), &error));
        QVERIFY2(error.databaseText().contains(QLatin1String("no_such_table")), qPrintable(error.text()));
    }

    // Several statements in one text: sent once, every result kept.
    void severalResults()
    {
        QVERIFY(ours().driver()->hasFeature(QSqlDriver::MultipleResultSets));
        QSqlQuery q(ours());
        // Four statements: a one-row select, an update of ids 1 and 2, a two-row union, and a
        // select that returns nothing.
        QVERIFY2(q.exec(QStringLiteral("SELECT 1 AS one; UPDATE vals SET \"Mixed\" = 8 WHERE id <= 2; "
                                       "SELECT 'два' AS two, 3 AS three UNION ALL SELECT 'четыре', 5; SELECT 1 WHERE false")),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.isSelect());
        QVERIFY(q.next());
        QCOMPARE(q.value(0), QVariant(1));
        QVERIFY(!q.next());

        QVERIFY(q.nextResult());
        QVERIFY(!q.isSelect());
        // Two rows, since ids 1 and 2 were inserted by earlier slots.
        QCOMPARE(q.numRowsAffected(), 2);

        QVERIFY(q.nextResult());
        QCOMPARE(q.record().fieldName(1), QStringLiteral("three"));
        // The third result is scrollable with a known size, so last() and first() can be used on
        // it.
        QCOMPARE(q.size(), 2);
        QVERIFY(q.last());
        QCOMPARE(q.value(0).toString(), QStringLiteral("четыре"));
        QVERIFY(q.first());
        QCOMPARE(q.value(1), QVariant(3));

        // A select with zero rows is still a result of its own, and it reports isSelect.
        QVERIFY(q.nextResult());
        QVERIFY(q.isSelect());
        QVERIFY(!q.next());

        QVERIFY(!q.nextResult());
        // Once every result is used up, the query is no longer active.
        QVERIFY(!q.isActive());
    }

    // A later statement failing fails the text: the server undid the earlier ones.
    void laterStatementFails()
    {
        QSqlQuery q(ours());
        // All three statements go as one text, which the server runs as one unit. That is why the
        // INSERT before the failing division is undone.
        QVERIFY(!q.exec(QStringLiteral("INSERT INTO vals (t) VALUES ('undone'); SELECT 1; SELECT 1 / 0")));
        QVERIFY2(q.lastError().databaseText().contains(QLatin1String("division by zero")), qPrintable(q.lastError().text()));
        // No earlier result is left readable after the failure.
        QVERIFY(!q.isActive());
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM vals WHERE t = 'undone'")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    void transactions()
    {
        QSqlDatabase db = ours();
        QVERIFY(db.transaction());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("INSERT INTO vals (t) VALUES ('rolled back')")));
        QVERIFY(db.rollback());
        QVERIFY(db.transaction());
        QVERIFY(q.exec(QStringLiteral("INSERT INTO vals (t) VALUES ('committed')")));
        QVERIFY(db.commit());
        // Only the committed row matches, so exactly one row must come back.
        QVERIFY(q.exec(QStringLiteral("SELECT t FROM vals WHERE t IN ('rolled back', 'committed')")) && q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("committed"));
        QVERIFY(!q.next());

        // A failed statement aborts the transaction: said as the server says it, and the commit fails.
        QVERIFY(db.transaction());
        QVERIFY(!q.exec(QStringLiteral("SELECT 1 / 0")));
        // After the error, the server rejects every statement until the transaction ends. The
        // driver must pass that text on.
        QVERIFY(!q.exec(QStringLiteral("SELECT 1")));
        QVERIFY(q.lastError().text().contains(QLatin1String("transaction is aborted")));
        QVERIFY(!db.commit());
        QCOMPARE(db.lastError().type(), QSqlError::TransactionError);
        // The failed commit still ended the aborted transaction, so plain statements run again.
        QVERIFY(q.exec(QStringLiteral("SELECT 1")));
    }

    // A session the server dropped: the statement fails with libpq's words and
    // the driver says it is no longer open (Connection then opens a new one).
    void lostSession()
    {
        {
            // A separate connection is used, so terminating its backend leaves the shared
            // connections untouched.
            QSqlDatabase db = aimed(QSqlDatabase::addDatabase(new PostgresDriver, QStringLiteral("pgdriver-lost")));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            // PQbackendPID gives the server process behind this connection, which is then ended
            // from the QPSQL session.
            const int pid = PQbackendPID(db.driver()->handle().value<PGconn *>());
            QSqlQuery kill(theirs());
            // The 5000 ms timeout makes pg_terminate_backend wait until the backend is gone before
            // it returns true.
            QVERIFY(kill.exec(QStringLiteral("SELECT pg_terminate_backend(%1, 5000)").arg(pid)) && kill.next());
            QVERIFY(kill.value(0).toBool());
            QSqlQuery q(db);
            QVERIFY(!q.exec(QStringLiteral("SELECT 1")));
            // Either text is accepted: the server's own notice or libpq's report of the closed
            // socket, depending on which the client sees first.
            QVERIFY2(q.lastError().databaseText().contains(QLatin1String("terminating connection"))
                         || q.lastError().databaseText().contains(QLatin1String("server closed the connection")),
                     qPrintable(q.lastError().text()));
            QVERIFY(!db.isOpen());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pgdriver-lost"));
    }

    // kelvra-admin's session is the windows' one: its handle() gives the libpq
    // connection as QPSQL's does, for what only libpq can do (PQencryptPasswordConn).
    void sessionHandsOutItsConnection()
    {
        ConnectionSettings s = m_server;
        s.database = m_database;
        {
            // Opened the way kelvra-admin opens its session, on the test database under its own
            // connection name.
            QSqlDatabase db = openServerSession(s, s.database, QStringLiteral("pgdriver-session"));
            const QVariant handle = db.driver()->handle();
            // The type QPSQL's handle has (Qt 6 names it "pg_conn*"), known by QPSQL's documented name too.
            QCOMPARE(QByteArray(handle.typeName()), QByteArray(theirs().driver()->handle().typeName()));
            // The handle's type must also resolve under the name "PGconn*", so code looking it up
            // by that name finds it.
            QCOMPARE(handle.metaType(), QMetaType::fromName("PGconn*"));
            // The handle is read straight out of the variant's storage as a PGconn pointer, the
            // way a QPSQL user would read it.
            PGconn *conn = *static_cast<PGconn *const *>(handle.constData());
            QCOMPARE(PQstatus(conn), CONNECTION_OK);
            // The session identifies itself to the server with Connection's application name.
            QCOMPARE(QByteArray(PQparameterStatus(conn, "application_name")), Connection::applicationName().toLatin1());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("pgdriver-session"));
    }

    // TLS checked against the test cluster's own authority (SslMode=verify-full),
    // by every way to the server: the windows' connection, and kelvra-admin
    // signing in and making the schema. Another authority is refused, saying
    // why, and nothing is made.
    void verifyFull_data()
    {
        // The key under [Cluster] in the test server file that holds the authority certificate
        // path.
        QTest::addColumn<QString>("authority");   // the key of [Cluster] naming it
        QTest::addColumn<bool>("trusted");
        QTest::newRow("the cluster's authority") << "CaCert" << true;
        QTest::newRow("another authority") << "OtherCa" << false;
    }
    void verifyFull()
    {
        QFETCH(QString, authority);
        QFETCH(bool, trusted);
        // KELVRA_TEST_SERVER names the settings file the test cluster was started with.
        const QString serverFile = QProcessEnvironment::systemEnvironment().value(QStringLiteral("KELVRA_TEST_SERVER"));
        ConnectionSettings s = m_server;
        s.sslMode = QStringLiteral("verify-full");
        s.sslRootCert = SettingsFile::read(serverFile).value(QStringLiteral("Cluster"), authority);
        if (s.sslRootCert.isEmpty())
            QSKIP("the test cluster was started without --tls");
        const QString refusal = QStringLiteral("certificate verify failed");

        // The windows' connection, on a database with the program's tables.
        const QString stocked = QStringLiteral("kp_tls_%1").arg(QCoreApplication::applicationPid());
        // The copy is made from m_server.database as a template, so the new database has the
        // program's tables.
        TestStore::adminExec(m_server, QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(stocked, m_server.database));
        // The guard drops the copy on every way out of the slot, including an early return from a
        // failed QVERIFY.
        const auto dropStocked = qScopeGuard([&] {
            TestStore::adminExec(m_server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(stocked));
        });
        s.database = stocked;
        {
            Connection con(QStringLiteral("conTls"), QStringLiteral("Kelvra"));
            con.configure(s);
            // connect() throws DbError when TLS verification fails, so the catch branch is the
            // refused case.
            try {
                con.connect();
                QVERIFY(trusted);
                QSqlQuery q(con.database());
                // pg_stat_ssl for this backend's own pid confirms that the session really uses
                // TLS.
                QVERIFY(q.exec(QStringLiteral("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")) && q.next());
                QVERIFY(q.value(0).toBool());
            } catch (const DbError &e) {
                QVERIFY2(!trusted, qPrintable(e.message()));
                QVERIFY2(e.message().contains(refusal), qPrintable(e.message()));
                // The refusal message must name the server and port it was refused by.
                QVERIFY2(e.message().contains(QStringLiteral("%1:%2").arg(s.server).arg(s.port)), qPrintable(e.message()));
            }
        }

        // kelvra-admin init: it signs in, then makes the schema in an empty database.
        const QString empty = QStringLiteral("kp_tls_init_%1").arg(QCoreApplication::applicationPid());
        TestStore::adminExec(m_server, QStringLiteral("CREATE DATABASE %1").arg(empty));
        const auto dropEmpty = qScopeGuard([&] {
            TestStore::adminExec(m_server, QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(empty));
        });
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("Kelvra.ini"));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The settings file kelvra-admin reads, with TLS verification and the chosen authority,
        // aimed at the empty database.
        file.write(QStringLiteral("[Connection]\nDriver=postgresql\nServer=%1\nPort=%2\nDatabase=%3\nLogin=%4\nPassword=%5\n"
                                  "SslMode=verify-full\nSslRootCert=%6\n")
                       .arg(s.server).arg(s.port).arg(empty, s.login, s.password, s.sslRootCert).toUtf8());
        file.close();
        QProcess admin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // XDG_STATE_HOME points into the temporary directory, so the tool's state files are
        // removed with it.
        env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
        admin.setProcessEnvironment(env);
        admin.start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("--config"), ini, QStringLiteral("init")});
        // Closing stdin means a prompt from the tool meets end of input and does not wait.
        admin.closeWriteChannel();
        QVERIFY(admin.waitForFinished(60000));
        const QString err = QString::fromUtf8(admin.readAllStandardError());
        // Exit code 0 is expected with the cluster's authority and 1 with another one.
        QCOMPARE(admin.exitCode(), trusted ? 0 : 1);
        // Nothing the tool writes to standard error may contain the password.
        QVERIFY2(!err.contains(s.password), qPrintable(err));
        if (!trusted)
            QVERIFY2(err.contains(refusal), qPrintable(err));
        ConnectionSettings check = m_server;
        check.database = empty;
        const QString name = QStringLiteral("pgdriver-tls-check");
        // Opened under its own connection name to inspect the database kelvra-admin worked on. An
        // empty returned text means the open succeeded.
        QVERIFY(TestStore::openServerPlain(name, check, false).isEmpty());
        {
            QSqlQuery q(QSqlDatabase::database(name, false));
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname IN ('kelvra', 'quorin', 'production')")));
            QVERIFY(q.next());
            // The three schemas exist only if init ran. A refused connection must leave none of
            // them behind.
            QCOMPARE(q.value(0).toInt(), trusted ? 3 : 0);
        }
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }

    void escapeIdentifier()
    {
        // Covers a mixed-case name, a dotted name, an embedded double quote and a name already in
        // quotes. Each must be escaped exactly as QPSQL escapes it.
        for (const QString &name : {QStringLiteral("Mixed"), QStringLiteral("public.vals"), QStringLiteral("a\"b"),
                                    QStringLiteral("\"quoted\"")})
            QCOMPARE(ours().driver()->escapeIdentifier(name, QSqlDriver::FieldName),
                     theirs().driver()->escapeIdentifier(name, QSqlDriver::FieldName));
    }
};

// Runs under a QCoreApplication with no GUI, which the driver tests need.
QTEST_GUILESS_MAIN(TestPgDriver)
#include "test_pgdriver.moc"

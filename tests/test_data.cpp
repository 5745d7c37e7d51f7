// The data layer against a real store: parameter conversion, the dialect,
// every statement of the data module, and the dataset vocabulary. CTest runs
// these cases twice: on the embedded store, and with KELVRA_TEST_ENGINE=postgresql
// on the PostgreSQL test server (see fixture/TestStore.h).
#include "records/TdmMain.h"
#include "records/ListRules.h"
#include "data/DbError.h"
#include "data/EmbeddedStore.h"
#include "data/EngineError.h"
#include "data/EventLog.h"
#include "data/PostgresDriver.h"
#include "data/SqlDialect.h"
#include "data/Transaction.h"
#include "fixture/TestStore.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Type ids given to documents the tests add. The tests expect SecretaryType documents to be found
// by the number and date searches but not listed by qryADOMain, and KelvraType documents the
// reverse.
const int KelvraType = 1;
const int SecretaryType = 4;

} // namespace

// A Qt Test case. Each private slot is a test, and QTest runs them in the order they are declared.
// A slot named X_data fills a table of rows, and X then runs once per row, reading the row's
// columns with QFETCH. Nearly every test builds its own TestStore, so tests share no rows. The
// exceptions are tests that need no store, and the event-log folder, which
// plainSqlServerLoginIsLogged sets and puts back.
class TestData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Parameter conversion and the dialect's rewriting are checked in isolation; apart from the
    // dataset part of refusalInTheUsersWords, these tests need no store.
    void conversion_data();
    void conversion();
    void conversionRefuses_data();
    void conversionRefuses();
    void refusalInTheUsersWords_data();
    void refusalInTheUsersWords();
    void translation_data();
    void translation();
    void commentsRemovedOutsideLiterals();

    // Statements of the data module run against a fresh store. The PostgreSQL run is chosen at run
    // time, as the file's opening comment says.
    void freshStoreHasReferenceRows();
    void documentListWindowAndGroup();
    void searchesSelectSecretaryGroup();
    void dateSearchExcludesBothBounds();
    void documentInsertAndDelete();
    void pageStatements();
    void pageOfDeletedDocumentRefused();
    // Several workstations at once, each a process of its own.
    void racingWorkstations_data();
    void racingWorkstations();
    void addedDocumentKeyDespiteTrigger();
    void valuesReachTheStoreAsGiven_data();
    void valuesReachTheStoreAsGiven();
    void listRecordOnSave_data();
    void listRecordOnSave();
    void typeStatements();
    void selectorStatementShapes();
    void polyclinicStatements();
    void polyclinicViewWindowAndPersonnelJoin();
    void uniqueListRecord();
    void polyTypeStatementsAndMonths();
    void progUpdate();
    void everyStatementPrepares();
    void textComparison_data();
    void textComparison();

    // The dataset vocabulary: opening, navigation, editing, posting, appending, and reading values
    // back exactly.
    void openCloseRequerySemantics();
    void datasetsOpenedTogether();
    void transactionAllOrNothing_data();
    void transactionAllOrNothing();
    void embeddedValuesAsQtReadsThem_data();
    void embeddedValuesAsQtReadsThem();
    void embeddedReadFailureReported_data();
    void embeddedReadFailureReported();
    void unknownNamesAndClosedDataset();
    void navigationAndEof();
    void locateKeepsRowOnFailure();
    void requeryPostsPendingEdit();
    void postWritesChangedFieldsByKey();
    void postRefusesBadValueAndKeepsEdit();
    void beforePostRule_data();
    void beforePostRule();
    void twoDatasetsOverOneTable();
    void afterPostRequeriesPolyTypes();
    void appendedRowInsertsOrDrops();
    void savesFieldToFile();
    void badValueSendsNothing();

    // Connection settings, connection strings and error classification. Several of these tests
    // build their own settings and never open the test store.
    void unreachableServerFailsReadably();
    void corruptStoreFailsReadably();
    void lockedStoreFailsReadably();
    void settingsFile_data();
    void settingsFile();
    void sqlServerEncryption_data();
    void sqlServerEncryption();
    void plainSqlServerLoginIsLogged();
    void postgresConnectOptions_data();
    void postgresConnectOptions();
    void sqlServerScripts_data();
    void sqlServerScripts();
    void engineErrorCodes_data();
    void engineErrorCodes();
    void embeddedErrorsByCode_data();
    void embeddedErrorsByCode();
    void damagedStoreSaidInRussian();
};

// ---- Conversion -------------------------------------------------------------------------------

void TestData::conversion_data()
{
    // The type is held as an int so that the column needs no metatype for the enum. The size
    // matters only for strings. An invalid expected value stands for "the result must be null".
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");

    // Short aliases for the parameter types keep each row on one line.
    const int i16 = int(ParamType::Int16), i32 = int(ParamType::Int32), str = int(ParamType::String),
              dt = int(ParamType::DateTime), b = int(ParamType::Boolean), bin = int(ParamType::LongBinary);
    // Integer text is trimmed and may carry a sign, so " -7 " gives -7. The next rows hit both
    // ends of the 16-bit range exactly; one past each end is refused in conversionRefuses_data.
    QTest::newRow("int16 text") << i16 << 0 << QVariant("12") << QVariant(12);
    QTest::newRow("int16 blanks and sign") << i16 << 0 << QVariant(" -7 ") << QVariant(-7);
    QTest::newRow("int16 upper bound") << i16 << 0 << QVariant("32767") << QVariant(32767);
    QTest::newRow("int16 lower bound") << i16 << 0 << QVariant(-32768) << QVariant(-32768);
    QTest::newRow("int32 text") << i32 << 0 << QVariant("2147483647") << QVariant(2147483647);
    // Integer input of another width is narrowed when it fits. A double is accepted only without a
    // fraction: 3.0 gives 3, while 2.5 is refused.
    QTest::newRow("int32 from qlonglong") << i32 << 0 << QVariant(qlonglong(42)) << QVariant(42);
    QTest::newRow("int32 integral double") << i32 << 0 << QVariant(3.0) << QVariant(3);
    QTest::newRow("null stays null") << i32 << 0 << QVariant() << QVariant();
    // Strings are never trimmed, unlike integer text. A value exactly as long as the declared size
    // (3 characters against size 3) is still accepted.
    QTest::newRow("text kept as typed") << str << 20 << QVariant(" 12/1 ") << QVariant(" 12/1 ");
    QTest::newRow("text of exactly the size") << str << 3 << QVariant("abc") << QVariant("abc");
    // A number passed for a string parameter becomes its decimal text.
    QTest::newRow("number as text") << str << 20 << QVariant(15) << QVariant("15");
    // Dates are read day first, with or without leading zeros. The time part is optional and may
    // omit seconds. A date alone becomes midnight.
    QTest::newRow("date only") << dt << 0 << QVariant("01.3.2017") << QVariant(QDateTime(QDate(2017, 3, 1), QTime(0, 0)));
    QTest::newRow("date with leading zeros") << dt << 0 << QVariant("01.03.2017") << QVariant(QDateTime(QDate(2017, 3, 1), QTime(0, 0)));
    QTest::newRow("date and time") << dt << 0 << QVariant("28.2.2024 23:59:59") << QVariant(QDateTime(QDate(2024, 2, 28), QTime(23, 59, 59)));
    QTest::newRow("date hours minutes") << dt << 0 << QVariant("5.1.2020 7:05") << QVariant(QDateTime(QDate(2020, 1, 5), QTime(7, 5)));
    // A QDate is widened to a QDateTime at midnight.
    QTest::newRow("QDate") << dt << 0 << QVariant(QDate(2020, 5, 6)) << QVariant(QDateTime(QDate(2020, 5, 6), QTime(0, 0)));
    // A number counts days from the zero day, and its fraction is the time of day. So 1.5 is one
    // day after zero, at 12:00.
    QTest::newRow("zero is 30.12.1899") << dt << 0 << QVariant(0) << QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    QTest::newRow("day and a half") << dt << 0 << QVariant(1.5) << QVariant(QDateTime(QDate(1899, 12, 31), QTime(12, 0)));
    // Booleans accept a bool, an integer (0 gives false) and the text "True".
    QTest::newRow("bool true") << b << 0 << QVariant(true) << QVariant(true);
    QTest::newRow("bool from 0") << b << 0 << QVariant(0) << QVariant(false);
    QTest::newRow("bool from text") << b << 0 << QVariant("True") << QVariant(true);
    // Binary values pass byte for byte, zero bytes included.
    QTest::newRow("binary") << bin << 0 << QVariant(QByteArray("\xff\xd8\x00", 3)) << QVariant(QByteArray("\xff\xd8\x00", 3));
}

void TestData::conversion()
{
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    // The parameter is declared inline under the name "p". Its size is the row's size, so the
    // string length limit applies.
    const QVariant got = convertParam({QStringLiteral("p"), ParamType(type), size, true}, value);
    // A null result is accepted whatever metatype it carries. Comparing it with an invalid
    // QVariant through QCOMPARE would also demand a matching type.
    if (!expected.isValid()) {
        QVERIFY(got.isNull());
        return;
    }
    QCOMPARE(got, expected);
}

void TestData::conversionRefuses_data()
{
    // Every row here must make convertParam throw DbError.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QVariant>("value");

    const int i16 = int(ParamType::Int16), i32 = int(ParamType::Int32), str = int(ParamType::String),
              dt = int(ParamType::DateTime), b = int(ParamType::Boolean);
    // Integer text must be digits only, after trimming and an optional sign. Empty text, letters
    // mixed with digits, and a decimal point are all refused.
    QTest::newRow("letters") << i32 << 0 << QVariant("abc");
    QTest::newRow("empty text") << i32 << 0 << QVariant("");
    QTest::newRow("digits and letters") << i32 << 0 << QVariant("12a");
    QTest::newRow("decimal text") << i32 << 0 << QVariant("1.5");
    // One past each bound is refused: 32768 and -32769 for the 16-bit type, and 2147483648 for the
    // 32-bit one.
    QTest::newRow("int16 overflow") << i16 << 0 << QVariant("32768");
    QTest::newRow("int16 underflow") << i16 << 0 << QVariant(-32769);
    QTest::newRow("int32 overflow") << i32 << 0 << QVariant("2147483648");
    // A double with a fraction is refused for an integer rather than rounded.
    QTest::newRow("fraction") << i32 << 0 << QVariant(2.5);
    // 21 characters against a declared size of 20. The size-3 row in conversion_data shows that
    // exactly the size still passes.
    QTest::newRow("text too long") << str << 20 << QVariant(QString(21, QLatin1Char('x')));
    // ISO order is refused, since only day-first text is a date. An impossible day or hour is
    // refused rather than rolled over to the next month or day.
    QTest::newRow("month order") << dt << 0 << QVariant("2017-03-01");
    QTest::newRow("no such day") << dt << 0 << QVariant("31.2.2017");
    QTest::newRow("bad time") << dt << 0 << QVariant("1.1.2017 25:00");
    // Letters where a date or a boolean is expected are refused.
    QTest::newRow("date letters") << dt << 0 << QVariant("вчера");
    QTest::newRow("bool text") << b << 0 << QVariant("может быть");
}

void TestData::conversionRefuses()
{
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(QVariant, value);
    try {
        // The return value is ignored. Reaching the next line at all means the value was accepted.
        convertParam({QStringLiteral("TabNo"), ParamType(type), size, true}, value);
        QFAIL("the value was accepted");
    } catch (const DbError &e) {
        // The message names the parameter and the value.
        QVERIFY2(e.message().contains(QLatin1String("TabNo")), qPrintable(e.message()));
        // Only the first ten characters of the value are searched for. For the 21-character row,
        // just the start of the value needs to appear in the message.
        QVERIFY2(e.message().contains(value.toString().left(10)), qPrintable(e.message()));
    }
}

// A value typed into a box or a cell is refused under the caption the user
// sees, with the reason and, for text, the length allowed.
void TestData::refusalInTheUsersWords_data()
{
    // The message column holds the whole expected text, so the caption, colon, quoted value, dash
    // and reason are all checked word for word.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");

    // The types a user can type into: 32-bit and 16-bit integers, strings and date-times.
    const int i16 = int(ParamType::Int16), i32 = int(ParamType::Int32), str = int(ParamType::String),
              dt = int(ParamType::DateTime);
    QTest::newRow("letters") << i32 << 0 << "Таб. №" << QVariant("12a") << "Таб. №: \"12a\" — не число.";
    // The range reason names the bounds of the parameter's own type, here the 16-bit one.
    QTest::newRow("beyond the range") << i16 << 0 << "Приоритет" << QVariant("40000")
                                      << "Приоритет: \"40000\" — число вне допустимого диапазона (от -32768 до 32767).";
    // The length reason repeats the full 21-character value and the declared size, 20.
    QTest::newRow("too long") << str << 20 << "Номер" << QVariant(QString(21, QLatin1Char('7')))
                              << QStringLiteral("Номер: \"%1\" — длиннее допустимых 20 символов.").arg(QString(21, QLatin1Char('7')));
    // The date reason names the day-first format the conversion reads.
    QTest::newRow("not a date") << dt << 0 << "Дата" << QVariant("вчера")
                                << "Дата: \"вчера\" — не дата (ожидается ДД.ММ.ГГГГ).";
}

void TestData::refusalInTheUsersWords()
{
    QFETCH(int, type);
    QFETCH(int, size);
    QFETCH(QString, caption);
    QFETCH(QVariant, value);
    QFETCH(QString, message);
    try {
        // Two extra arguments follow the value. Only the fourth, the caption, appears in the
        // expected message. The catch is for BadValueError, a narrower type than the DbError of
        // conversionRefuses.
        convertParam({QStringLiteral("TabNo"), ParamType(type), size, true}, value, QStringLiteral("Параметр"), caption);
        QFAIL("the value was accepted");
    } catch (const BadValueError &e) {
        QCOMPARE(e.message(), message);
    }

    // Through a dataset: the caption travels with the value to the statement.
    TestStore s;
    // A second way in: a dataset statement. The caption is given as setParam's third argument, and
    // the conversion only happens when execute runs.
    Dataset *add = s.dm.dataset(QStringLiteral("qryADOFlurAdd"));
    add->setParam(QStringLiteral("id_type"), 1);
    // "12a" cannot become the number TabNo. The expected message names the caption, not the
    // parameter name.
    add->setParam(QStringLiteral("TabNo"), QStringLiteral("12a"), QStringLiteral("Таб. №"));
    add->setParam(QStringLiteral("DateIN"), QStringLiteral("01.01.2026"));
    try {
        add->execute();
        QFAIL("executed with a bad value");
    } catch (const BadValueError &e) {
        QCOMPARE(e.message(), QStringLiteral("Таб. №: \"12a\" — не число."));
    }

    // A cell typed over in a grid: the column's header names it.
    s.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'Периодический')"));
    // tblModPolyTypes opens on the one row just inserted, so setField below works on it.
    Dataset *types = s.dm.tblModPolyTypes;
    types->open();
    try {
        // setField converts the typed text at once and throws under the column header given as its
        // third argument.
        types->setField(QStringLiteral("Type_Importence"), QStringLiteral("первый"), QStringLiteral("Приоритет"));
        QFAIL("the value was accepted");
    } catch (const BadValueError &e) {
        QCOMPARE(e.message(), QStringLiteral("Приоритет: \"первый\" — не число."));
    }
    // A refused setField starts no edit. Otherwise a later move or requery could try to post a
    // half-made row.
    QVERIFY(!types->isEditing());
}

// ---- Dialect -------------------------------------------------------------------------------------

void TestData::translation_data()
{
    // Each row gives an engine, the statement as written, and the exact text SqlDialect::translate
    // must return, blanks and newlines included.
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("expected");

    // SQLite and SQL Server rows come first; PostgreSQL rows follow below.
    const int lite = int(SqlDialect::Engine::Sqlite), server = int(SqlDialect::Engine::SqlServer);
    // For SQL Server the text stays as written, double blank and newline included.
    QTest::newRow("server keeps text") << server << "DELETE  dbo.X\nWHERE id = :id" << "DELETE  dbo.X\nWHERE id = :id";
    // For SQL Server only the comment is removed. The apostrophe inside it must not open a
    // literal, and ":b" must not survive as a placeholder. The newline that ends the comment is
    // kept.
    QTest::newRow("server drops comments") << server << "SELECT a, -- it's :b\n  c" << "SELECT a, \n  c";
    // For SQLite, "Kelvra.dbo." loses its catalogue and keeps "dbo.", while another catalogue
    // keeps its name and loses "dbo.". The tab is kept.
    QTest::newRow("catalogue names") << lite << "from\tKelvra.dbo.T join Quorin.dbo.F" << "from\tdbo.T join Quorin.F";
    // GETDATE()-N becomes SQLite's local time shifted back N days, formatted as date, time and
    // fractional seconds.
    QTest::newRow("date arithmetic") << lite << "DT>GETDATE()-720"
                                     << "DT>strftime('%Y-%m-%d %H:%M:%f','now','localtime','-720 days')";
    // T-SQL's DELETE without FROM gains FROM. The double blank after DELETE becomes " FROM ", and
    // the rest is unchanged.
    QTest::newRow("delete without from") << lite << "DELETE  dbo.Kelvra_Prikaz_Scans\nWHERE 1"
                                         << "DELETE FROM dbo.Kelvra_Prikaz_Scans\nWHERE 1";
    // A DELETE that already has FROM is left alone.
    QTest::newRow("delete from kept") << lite << "DELETE FROM dbo.X WHERE id = :id" << "DELETE FROM dbo.X WHERE id = :id";
    // Text inside single quotes is copied untouched, even where it looks like a catalogue name or
    // GETDATE.
    QTest::newRow("literal untouched") << lite << "SELECT 'Kelvra.dbo.X GETDATE()-1' FROM dbo.X"
                                       << "SELECT 'Kelvra.dbo.X GETDATE()-1' FROM dbo.X";
    const int pg = int(SqlDialect::Engine::PostgreSql);
    // For PostgreSQL every catalogue becomes a lowercase schema, and "dbo" disappears.
    QTest::newRow("pg catalogues as schemas") << pg << "from\tKelvra.dbo.T join Quorin.dbo.F join Production.dbo.P"
                                              << "from\tkelvra.T join quorin.F join production.P";
    // A bare "dbo." is removed everywhere outside literals, leaving the plain table name.
    QTest::newRow("pg own catalogue on the path") << pg << "SELECT dbo.X.id FROM dbo.X" << "SELECT X.id FROM X";
    // PostgreSQL's form of the day arithmetic: the local timestamp minus an interval of days.
    QTest::newRow("pg date arithmetic") << pg << "DT>GETDATE()-720" << "DT>(LOCALTIMESTAMP - INTERVAL '720 days')";
    // The missing FROM is added here too, with "dbo." removed.
    QTest::newRow("pg delete without from") << pg << "DELETE  dbo.X\nWHERE 1" << "DELETE FROM X\nWHERE 1";
    // A single-quoted alias after a column becomes a double-quoted identifier. A single-quoted
    // value after "=" stays a literal.
    QTest::newRow("pg aliases on one line") << pg << "select IdGroup 'Id',GroupName 'Name' from\tKelvra.dbo.G where GroupName = 'Kelvra'"
                                            << "select IdGroup \"Id\",GroupName \"Name\" from\tkelvra.G where GroupName = 'Kelvra'";
    // Aliases at the end of their own lines, with or without a trailing comma, are converted as
    // well.
    QTest::newRow("pg aliases on their lines") << pg << "select\n    IdCategory 'Id',\n    CategoryName 'Name'\n  from"
                                               << "select\n    IdCategory \"Id\",\n    CategoryName \"Name\"\n  from";
    // Quoted values after LIKE and inside an IN list stay literals, even 'Id', which looks like an
    // alias.
    QTest::newRow("pg literal values untouched") << pg << "WHERE a LIKE 'x', b IN ('Id', 'y') AND c = 'z'"
                                                 << "WHERE a LIKE 'x', b IN ('Id', 'y') AND c = 'z'";
    // Unlike the SQLite row, "dbo." outside the literal is also removed here.
    QTest::newRow("pg literal untouched") << pg << "SELECT 'Kelvra.dbo.X GETDATE()-1' FROM dbo.X"
                                          << "SELECT 'Kelvra.dbo.X GETDATE()-1' FROM X";
}

void TestData::translation()
{
    QFETCH(int, engine);
    QFETCH(QString, statement);
    QFETCH(QString, expected);
    // The dialect is built for the row's engine alone; no connection is involved.
    QCOMPARE(SqlDialect(SqlDialect::Engine(engine)).translate(statement), expected);
}

void TestData::commentsRemovedOutsideLiterals()
{
    // Both comment forms and both kinds of quote are covered. "--" inside single or double quotes
    // stays, and an apostrophe inside a block comment must not open a literal.
    const QString text = QStringLiteral("SELECT '--not a comment', \"a--b\" -- it's :x\n/* :y ' */ FROM t");
    // The line comment keeps its newline, and the block comment gives way to one blank. That blank
    // plus the blank already before FROM give the two blanks shown.
    QCOMPARE(SqlDialect::stripComments(text), QStringLiteral("SELECT '--not a comment', \"a--b\" \n  FROM t"));
}

// ---- Statements against a fresh store ----------------------------------------------------------

void TestData::freshStoreHasReferenceRows()
{
    TestStore s;
    // Exactly the two named groups exist among the reference rows.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Groups WHERE GroupName IN ('Kelvra', 'Секретарь')")).toInt(), 2);
    // The month names are joined into one string: string_agg on the server, and group_concat over
    // rows ordered by rowid on the embedded store.
    const QVariantList months = s.row(s.isServer()
        ? QStringLiteral("SELECT string_agg(Month_Name::text, ',') FROM Kelvra_Poly_Month")
        : QStringLiteral("SELECT group_concat(Month_Name, ',') FROM (SELECT Month_Name FROM Kelvra_Poly_Month ORDER BY rowid)"));
    // Thirteen names: an entry for the current month, then the twelve months in order. This
    // matches the 13 rows counted in polyTypeStatementsAndMonths.
    QCOMPARE(months.value(0).toString(),
             QStringLiteral("Текущий,Январь,Февраль,Март,Апрель,Май,Июнь,Июль,Август,Сентябрь,Октябрь,Ноябрь,Декабрь"));
    // Every group has a category and every category a type.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Groups g WHERE NOT EXISTS "
                                     "(SELECT 1 FROM Kelvra_Prikaz_Categories c WHERE c.IdGroup = g.IdGroup)")).toInt(), 0);
    // Likewise no category is without a type, so every group leads down to at least one document
    // type.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Categories c WHERE NOT EXISTS "
                                     "(SELECT 1 FROM Kelvra_Prikaz_Types t WHERE t.idCategory = c.IdCategory)")).toInt(), 0);
    // Only the embedded store is expected in write-ahead-log mode.
    if (!s.isServer())
        QCOMPARE(s.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
}

void TestData::documentListWindowAndGroup()
{
    TestStore s;
    const QDateTime now = QDateTime::currentDateTime();
    // Documents 721 and 719 days old straddle qryADOMain's age window. Only the newer one is
    // expected.
    s.addDocument(QStringLiteral("old"), now.addDays(-721), KelvraType);
    const int recent = s.addDocument(QStringLiteral("recent"), now.addDays(-719), KelvraType);
    s.addDocument(QStringLiteral("secretary"), now.addDays(-1), SecretaryType);
    // A document with no type, inserted directly and dated now, must not be listed either.
    s.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, DT, id_type) VALUES ('untyped', ?, NULL)"), {TestStore::stamp(now)});
    const int newest = s.addDocument(QStringLiteral("newest"), now.addDays(-30), KelvraType);

    Dataset *main = s.dm.qryADOMain;
    main->open();
    // Newest date first. The old document, the secretary document and the untyped one are all
    // absent.
    QCOMPARE(TestStore::column(main, QStringLiteral("Number")), (QStringList{"newest", "recent"}));
    main->first();
    QCOMPARE(main->field(QStringLiteral("id")).toInt(), newest);
    // Fields arrive typed: DT as a QDateTime and Importance as a bool, whatever the store keeps.
    QCOMPARE(main->field(QStringLiteral("DT")).typeId(), QMetaType::QDateTime);
    QCOMPARE(main->field(QStringLiteral("Importance")).typeId(), QMetaType::Bool);
    main->next();
    QCOMPARE(main->field(QStringLiteral("id")).toInt(), recent);
}

void TestData::searchesSelectSecretaryGroup()
{
    TestStore s;
    const QDateTime now = QDateTime::currentDateTime();
    // Documents numbered "12" exist in both groups, next to near misses "112" and "12/1". They
    // show that the search matches the whole number and only the secretary group's documents.
    s.addDocument(QStringLiteral("12"), now, KelvraType);
    const int ancient = s.addDocument(QStringLiteral("12"), now.addYears(-5), SecretaryType);
    s.addDocument(QStringLiteral("112"), now, SecretaryType);
    s.addDocument(QStringLiteral("12/1"), now, SecretaryType);
    const int fresh = s.addDocument(QStringLiteral("12"), now.addDays(-2), SecretaryType);

    Dataset *find = s.dm.qryADOFindNbr;
    find->open();
    QCOMPARE(find->recordCount(), 0);   // null number finds nothing
    find->setParam(QStringLiteral("pNumber"), QStringLiteral("12"));
    // requery re-runs the open statement with the new parameter value.
    find->requery();
    QCOMPARE(find->recordCount(), 2);
    QCOMPARE(find->field(QStringLiteral("id")).toInt(), fresh);   // newest date first
    find->next();
    QCOMPARE(find->field(QStringLiteral("id")).toInt(), ancient); // no age limit
}

void TestData::dateSearchExcludesBothBounds()
{
    TestStore s;
    // Two secretary documents sit exactly on the bounds given below, and two just inside them. The
    // expected result keeps only the two inside, so both bounds are excluded.
    const QDate first(2025, 3, 10), last(2025, 3, 12);
    s.addDocument(QStringLiteral("at start"), QDateTime(first, QTime(0, 0)), SecretaryType);
    s.addDocument(QStringLiteral("inside"), QDateTime(first, QTime(0, 0, 1)), SecretaryType);
    s.addDocument(QStringLiteral("last day"), QDateTime(last, QTime(23, 59, 58)), SecretaryType);
    s.addDocument(QStringLiteral("at end"), QDateTime(last, QTime(23, 59, 59)), SecretaryType);
    // A Kelvra document inside the range checks that the date search, too, keeps to the secretary
    // group.
    s.addDocument(QStringLiteral("kelvra"), QDateTime(first, QTime(12, 0)), KelvraType);

    Dataset *find = s.dm.qryADOFindDT;
    find->open();
    QCOMPARE(find->recordCount(), 0);
    find->setParam(QStringLiteral("pDT1"), QDateTime(first, QTime(0, 0)));
    // The upper bound is day-first text, so it goes through the same conversion as a QDateTime
    // value would.
    find->setParam(QStringLiteral("pDT2"), QStringLiteral("12.03.2025 23:59:59"));
    find->requery();
    // Newest first: "last day" before "inside".
    QCOMPARE(TestStore::column(find, QStringLiteral("Number")), (QStringList{"last day", "inside"}));
}

void TestData::documentInsertAndDelete()
{
    TestStore s;
    Dataset *insert = s.dm.dataset(QStringLiteral("qryADOInsert"));
    insert->setParam(QStringLiteral("id_type"), KelvraType);
    // The number goes in with its blanks, since string conversion keeps them.
    insert->setParam(QStringLiteral("Number"), QStringLiteral(" 7 "));
    insert->setParam(QStringLiteral("Page_Number"), 0);
    // Milliseconds are kept: the stored text read below ends in .345.
    insert->setParam(QStringLiteral("DT"), QDateTime(QDate::currentDate(), QTime(10, 11, 12, 345)));
    insert->setParam(QStringLiteral("Importance"), true);
    // execute returns the number of rows affected, one for this insert.
    QCOMPARE(insert->execute(), 1);
    const QVariantList row = s.row(QStringLiteral("SELECT id, Number, Page_Number, DT, Importance FROM Kelvra_Prikaz_Main"));
    QCOMPARE(row.value(1).toString(), QStringLiteral(" 7 "));
    QCOMPARE(row.value(2).toInt(), 0);
    // The stored date-time is expected as ISO date, a blank, then the time with milliseconds, on
    // both engines.
    QCOMPARE(TestStore::text(row.value(3)), QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(" 10:11:12.345"));
    QCOMPARE(row.value(4).toInt(), 1);

    // Pages go with their document.
    const int id = row.value(0).toInt();
    s.addPage(id, 1);
    s.addPage(id, 2);
    // qryADODel is found by name and removes the document by key.
    s.dm.dataset(QStringLiteral("qryADODel"))->setParam(QStringLiteral("id"), id);
    // The count is 1, the document alone, though both of its pages are gone afterwards.
    QCOMPARE(s.dm.dataset(QStringLiteral("qryADODel"))->execute(), 1);
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans")).toInt(), 0);
    // A null id removes nothing.
    s.dm.dataset(QStringLiteral("qryADODel"))->setParam(QStringLiteral("id"), QVariant());
    // A null key matches no row, so the count is 0.
    QCOMPARE(s.dm.dataset(QStringLiteral("qryADODel"))->execute(), 0);
}

void TestData::pageStatements()
{
    TestStore s;
    const int doc = s.addDocument(QStringLiteral("1"), QDateTime::currentDateTime());
    const int empty = s.addDocument(QStringLiteral("2"), QDateTime::currentDateTime());
    // qryADODocPageNo yields one row with the count, even for a null id or a document without
    // pages.
    Dataset *count = s.dm.dataset(QStringLiteral("qryADODocPageNo"));
    count->open();
    QCOMPARE(count->recordCount(), 1);
    QCOMPARE(count->field(QStringLiteral("CountPageNo")).toInt(), 0);   // null id
    count->setParam(QStringLiteral("pID"), empty);
    count->requery();
    QCOMPARE(count->field(QStringLiteral("CountPageNo")).toInt(), 0);

    // 70000 bytes of a repeating pattern: a large blob whose every byte must come back unchanged.
    QByteArray jpeg(70000, '\0');
    for (int i = 0; i < jpeg.size(); ++i)
        jpeg[i] = char(i * 31 + 7);
    Dataset *insert = s.dm.dataset(QStringLiteral("qryADOInsertScan"));
    insert->setParam(QStringLiteral("id_doc"), doc);
    // The page number is given as text and converted by the parameter's declared type.
    insert->setParam(QStringLiteral("DocPageNo"), QStringLiteral("3"));
    insert->setParam(QStringLiteral("DocScan"), jpeg);
    insert->execute();
    // Page 1 is stored after page 3. The ordered result below therefore shows that the scan query
    // sorts by page number, not by insertion.
    s.addPage(doc, 1);

    Dataset *scan = s.dm.qryADOScan;
    scan->open();
    QCOMPARE(scan->recordCount(), 0);   // null id
    scan->setParam(QStringLiteral("pID"), doc);
    scan->requery();
    // Ordered by DocPageNo, compared as text.
    QCOMPARE(TestStore::column(scan, QStringLiteral("DocPageNo")), (QStringList{"1", "3"}));
    // The last row is page 3, the one that holds the large blob.
    scan->last();
    QCOMPARE(scan->field(QStringLiteral("DocScan")).toByteArray(), jpeg);

    count->setParam(QStringLiteral("pID"), doc);
    count->requery();
    QCOMPARE(count->field(QStringLiteral("CountPageNo")).toInt(), 2);

    // scan is still on its last row, so pageId is page 3's key.
    const int pageId = scan->field(QStringLiteral("id")).toInt();
    // qryADODcPageNoModyfi renumbers one page by its key. A negative number is accepted.
    s.dm.dataset(QStringLiteral("qryADODcPageNoModyfi"))->setParam(QStringLiteral("NewPageNo"), QStringLiteral("-1"));
    s.dm.dataset(QStringLiteral("qryADODcPageNoModyfi"))->setParam(QStringLiteral("id"), pageId);
    QCOMPARE(s.dm.dataset(QStringLiteral("qryADODcPageNoModyfi"))->execute(), 1);
    QCOMPARE(s.scalar(QStringLiteral("SELECT DocPageNo FROM Kelvra_Prikaz_Scans WHERE id = ?"), {pageId}).toInt(), -1);

    s.dm.dataset(QStringLiteral("qryADOScanDelete"))->setParam(QStringLiteral("id"), pageId);
    // Deleting the page by key removes exactly that one of the two pages.
    QCOMPARE(s.dm.dataset(QStringLiteral("qryADOScanDelete"))->execute(), 1);
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans")).toInt(), 1);

    // The counter is changed by the store from what it holds; an empty one counts as 0.
    Dataset *counter = s.dm.dataset(QStringLiteral("qryADOPageCountUpdate"));
    // The counter is set by hand to 7, so the result 5 shows that the change of -2 is applied to
    // the stored value.
    s.exec(QStringLiteral("UPDATE Kelvra_Prikaz_Main SET Page_Number = 7 WHERE id = ?"), {doc});
    counter->setParam(QStringLiteral("Page_Change"), -2);
    counter->setParam(QStringLiteral("id"), doc);
    counter->execute();
    QCOMPARE(s.scalar(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toInt(), 5);
    // A null counter plus 1 gives 1, so the statement counts an empty counter as 0.
    s.exec(QStringLiteral("UPDATE Kelvra_Prikaz_Main SET Page_Number = NULL WHERE id = ?"), {doc});
    counter->setParam(QStringLiteral("Page_Change"), 1);
    counter->execute();
    QCOMPARE(s.scalar(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toInt(), 1);
}

void TestData::pageOfDeletedDocumentRefused()
{
    // Another workstation deleted the document this one still shows.
    TestStore s;
    const int doc = s.addDocument(QStringLiteral("1"), QDateTime::currentDateTime());
    // The document is removed directly, leaving this code holding a key that no longer exists.
    s.exec(QStringLiteral("DELETE FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc});
    Dataset *insert = s.dm.dataset(QStringLiteral("qryADOInsertScan"));
    insert->setParam(QStringLiteral("id_doc"), doc);
    insert->setParam(QStringLiteral("DocPageNo"), 1);
    insert->setParam(QStringLiteral("DocScan"), QByteArray("\xFF\xD8\xFF\xD9", 4));
    try {
        // The insert must fail on the missing document. The expected phrase is the one
        // engineErrorCodes lists for foreign-key failures, the kind Gone.
        insert->execute();
        QFAIL("a page was stored for a deleted document");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("удалена на другом рабочем месте")), qPrintable(e.message()));
    }
    // The failed insert leaves no page behind.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans")).toInt(), 0);
}

// ---- Several workstations -----------------------------------------------------------------------

namespace {

// The settings file a workstation of the race reads: the same store as the test's.
QString writeWorkstationIni(const TestStore &s, const QTemporaryDir &dir)
{
    // The file copies the test store's connection. On the server run it gives the PostgreSQL host,
    // port, database, login and password with TLS off; otherwise it gives the embedded store's
    // folder in quotes.
    const QString path = dir.filePath(QStringLiteral("Kelvra.ini"));
    QFile file(path);
    // qFatal is used here rather than QVERIFY, because QVERIFY returns from a void function and
    // this helper returns a QString.
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    if (TestStore::onServer())
        file.write(QStringLiteral("[Connection]\nDriver=postgresql\nServer=%1\nPort=%2\nDatabase=%3\nLogin=%4\nPassword=%5\nSslMode=disable\n")
                       .arg(s.settings.server).arg(s.settings.port).arg(s.settings.database, s.settings.login, s.settings.password)
                       .toUtf8());
    else
        file.write(QStringLiteral("[Connection]\nDriver=sqlite\nStore=\"%1\"\n").arg(s.settings.storeFolder).toUtf8());
    // The caller passes this path as the first argument of every workstation process.
    return path;
}

// Starts every workstation at once and waits for all; false names the first that failed.
QString runWorkstations(const QString &ini, const QList<QStringList> &workstations)
{
    // Every process is started before any is waited on, so they all run at once. Each unique_ptr
    // keeps its QProcess alive until the wait and deletes it on return.
    std::vector<std::unique_ptr<QProcess>> running;
    for (const QStringList &arguments : workstations) {
        auto process = std::make_unique<QProcess>();
        // KELVRA_RACE_PATH is a build-time macro naming the helper program. Its arguments are the
        // settings file, then the operation and its values.
        process->start(QStringLiteral(KELVRA_RACE_PATH), QStringList{ini} + arguments);
        running.push_back(std::move(process));
    }
    QString failure;
    for (const auto &process : running) {
        // Up to 120 s per process. Waiting in start order costs nothing, since the others keep
        // running meanwhile.
        const bool finished = process->waitForFinished(120000);
        // Only the first failure is kept: a timeout, a crash or a non-zero exit. mid(1) drops the
        // settings path from the arguments, and the helper's standard error follows.
        if (failure.isEmpty() && (!finished || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0))
            failure = QStringLiteral("%1: %2").arg(process->arguments().mid(1).join(QLatin1Char(' ')),
                                                   QString::fromLocal8Bit(process->readAllStandardError()));
    }
    // An empty string means every workstation exited normally with code 0, which is what callers
    // compare against.
    return failure;
}

} // namespace

void TestData::addedDocumentKeyDespiteTrigger()
{
    // A trigger of the store (an audit, say) that inserts elsewhere while a
    // document is added must not make the program take that row's key for the document's.
    TestStore s;
    // The trigger inserts two rows into Kelvra_Poly_Types after each document insert. A key read
    // from "the last insert" would then belong to a type row, not to the document. PostgreSQL
    // needs a trigger function; SQLite takes the body inline.
    if (TestStore::onServer()) {
        s.exec(QStringLiteral("CREATE FUNCTION note_document() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                              "INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'след'); "
                              "INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'след'); "
                              "RETURN NEW; END $$"));
        s.exec(QStringLiteral("CREATE TRIGGER note_document AFTER INSERT ON Kelvra_Prikaz_Main "
                              "FOR EACH ROW EXECUTE FUNCTION note_document()"));
    } else {
        s.exec(QStringLiteral("CREATE TRIGGER note_document AFTER INSERT ON Kelvra_Prikaz_Main BEGIN "
                              "INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'след'); "
                              "INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'след'); END"));
    }
    // This first document already fires the trigger, so the keys of the two tables no longer
    // advance together.
    s.addDocument(QStringLiteral("1"), QDateTime::currentDateTime());
    DocumentsRepository::NewDocument document;
    document.typeId = 1;
    document.number = QStringLiteral("555");
    document.date = QDateTime::currentDateTime();
    // add returns the key it takes for the new document. Reading the number back by that key
    // proves it is the document's.
    const int id = s.dm.documents->add(document);
    // The stored number is trimmed before comparing, so only its text counts.
    QCOMPARE(s.scalar(QStringLiteral("SELECT Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {id}).toString().trimmed(),
             QStringLiteral("555"));
}

// A server gets a statement's values written into its text (one round trip, no
// PREPARE): each must arrive as the value it is, never as a piece of the statement.
void TestData::valuesReachTheStoreAsGiven_data()
{
    // Each number holds characters that mean something in SQL text or in placeholder parsing:
    // quotes, backslashes, a placeholder, a comment opener, a whole statement, PostgreSQL dollar
    // quoting, and non-Latin letters.
    QTest::addColumn<QString>("number");
    QTest::newRow("apostrophe") << QStringLiteral("O'Brien 12");
    QTest::newRow("two apostrophes") << QStringLiteral("a''b'");
    QTest::newRow("backslash") << QStringLiteral("12\\34\\");
    QTest::newRow("a placeholder") << QStringLiteral(":n 12");
    QTest::newRow("a comment") << QStringLiteral("12 -- 34");
    QTest::newRow("a statement") << QStringLiteral("1'; DROP TABLE x;--");
    QTest::newRow("dollar quote") << QStringLiteral("$$1$$ $1");
    QTest::newRow("Cyrillic") << QStringLiteral("№ 5/к-ОТ");
}

void TestData::valuesReachTheStoreAsGiven()
{
    QFETCH(QString, number);
    TestStore s;
    DocumentsRepository::NewDocument document;
    document.typeId = KelvraType;
    document.number = number;
    document.date = QDateTime::currentDateTime();
    // The insert goes through the repository, as the program adds documents.
    const int id = s.dm.documents->add(document);
    QCOMPARE(s.scalar(QStringLiteral("SELECT Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {id}).toString().trimmed(), number);

    // Found by the value; a ":n" inside quotes is text, and "-:d" of a negative value stays arithmetic.
    Dataset found(QStringLiteral("found"), s.dm.conADOMain);
    // ":n" inside quotes must stay text, while ":id-:d" must split into two placeholders with a
    // minus between them. With id set to the key minus 1 and d to -1, the sum is (key - 1) - (-1),
    // which is the key itself.
    found.setSql(QStringLiteral("SELECT id FROM dbo.Kelvra_Prikaz_Main WHERE Number = :n AND Number <> ':n' AND id = :id-:d"));
    // Parameters are declared by hand: name, type, size (20 for the string) and the same final
    // flag every declaration in these tests uses.
    found.declareParam({QStringLiteral("n"), ParamType::String, 20, true});
    found.declareParam({QStringLiteral("id"), ParamType::Int32, 0, true});
    found.declareParam({QStringLiteral("d"), ParamType::Int32, 0, true});
    found.setParam(QStringLiteral("n"), number);
    found.setParam(QStringLiteral("id"), id - 1);
    found.setParam(QStringLiteral("d"), -1);
    found.open();
    // Exactly one row comes back: the document.
    QCOMPARE(TestStore::column(&found, QStringLiteral("id")), QStringList{QString::number(id)});
}

void TestData::listRecordOnSave_data()
{
    // listRecordOnSave maps "done" and today's date to what a list record gets on saving. An
    // invalid deb means the debt must be left unset.
    QTest::addColumn<bool>("done");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QVariant>("dateOut");
    QTest::addColumn<QVariant>("deb");   // invalid: the debt is left as it is
    // When done, date-out is the 28th of today's month as day-first text, with no leading zero on
    // the month, and the debt becomes 0. This holds in December too.
    QTest::newRow("done in February") << true << QDate(2026, 2, 3) << QVariant(QStringLiteral("28.2.2026")) << QVariant(0);
    QTest::newRow("done in December") << true << QDate(2026, 12, 31) << QVariant(QStringLiteral("28.12.2026")) << QVariant(0);
    // When not done, date-out is 0 and the debt is left alone.
    QTest::newRow("not done") << false << QDate(2026, 12, 13) << QVariant(0) << QVariant();
}

void TestData::listRecordOnSave()
{
    QFETCH(bool, done);
    QFETCH(QDate, today);
    QFETCH(QVariant, dateOut);
    QFETCH(QVariant, deb);
    // The leading :: calls the free function, not this slot of the same name.
    const ListRecordOnSave write = ::listRecordOnSave(done, today);
    QCOMPARE(write.dateOut, dateOut);
    // deb is optional. Its presence must match the validity of the expected value, and only then
    // are the values compared.
    QCOMPARE(write.deb.has_value(), deb.isValid());
    if (write.deb)
        QCOMPARE(*write.deb, deb.toInt());
}

void TestData::racingWorkstations_data()
{
    // The operation is the first argument handed to the helper processes.
    QTest::addColumn<QString>("operation");
    // Pages added from two workstations, then added and deleted at once: the
    // counter always equals the pages stored, and no two added pages share a number.
    QTest::newRow("pages added") << "add";
    // With deletes running alongside adds, only the counter's agreement with the stored pages is
    // checked, not page numbers.
    QTest::newRow("pages added and deleted") << "add-delete";
    // One list record raised from two workstations at once: every raise counts.
    QTest::newRow("debt raised") << "debt";
}

void TestData::racingWorkstations()
{
    QFETCH(QString, operation);
    // The helper processes reach this same store through the settings file written here.
    TestStore s;
    QTemporaryDir dir;
    const QString ini = writeWorkstationIni(s, dir);
    // Each workstation repeats its operation this many times.
    constexpr int Times = 60;
    if (operation == QLatin1String("debt")) {
        // A list type is created for the helper to add to. max(id) is its key, the only row in the
        // table.
        s.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'Водители')"));
        const QString type = s.scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Poly_Types")).toString();
        // One run, adding once, creates the record with debt 0. Each later add to the same type,
        // number and month raises the debt by one.
        const QStringList once{QStringLiteral("add-to-list"), type, QStringLiteral("4242"), QStringLiteral("1")};
        QCOMPARE(runWorkstations(ini, {once}), QString());
        QCOMPARE(s.scalar(QStringLiteral("SELECT Deb FROM Kelvra_Poly_Main")).toInt(), 0);
        const QStringList add{QStringLiteral("add-to-list"), type, QStringLiteral("4242"), QString::number(Times)};
        // Two workstations each add 60 times at once. The result must still be one record, with
        // debt 0 + 60 + 60 = 120.
        QCOMPARE(runWorkstations(ini, {add, add}), QString());
        QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main")).toInt(), 1);
        QCOMPARE(s.scalar(QStringLiteral("SELECT Deb FROM Kelvra_Poly_Main")).toInt(), 2 * Times);
        return;
    }
    // Two workstations each add 60 pages, so 120 are expected.
    const int doc = s.addDocument(QStringLiteral("1"), QDateTime::currentDateTime());
    const QStringList add{QStringLiteral("add-pages"), QString::number(doc), QString::number(Times)};
    QCOMPARE(runWorkstations(ini, {add, add}), QString());
    int expected = 2 * Times;
    if (operation == QLatin1String("add-delete")) {
        const QStringList remove{QStringLiteral("delete-pages"), QString::number(doc), QString::number(Times)};
        // The second round adds 60 pages while two workstations delete 60 each.
        QCOMPARE(runWorkstations(ini, {add, remove, remove}), QString());
        // 120 + 60 - 120 leaves 60 pages.
        expected += Times - 2 * Times;
    }
    const int stored = s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans WHERE id_doc = ?"), {doc}).toInt();
    // The document's page counter must equal the pages actually stored, whatever the interleaving.
    QCOMPARE(s.scalar(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toInt(), stored);
    QCOMPARE(stored, expected);
    // Distinct page numbers are checked only when pages are added without deletes.
    if (operation == QLatin1String("add"))
        QCOMPARE(s.scalar(QStringLiteral("SELECT count(DISTINCT DocPageNo) FROM Kelvra_Prikaz_Scans WHERE id_doc = ?"), {doc}).toInt(),
                 stored);
}

void TestData::typeStatements()
{
    TestStore s;
    // A type of another group, and one without a category, are not in the dictionary.
    s.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_Types (d_type, idCategory) VALUES ('orphan', NULL)"));
    // An orphan type with no category was inserted just above. addDocumentType stores an empty
    // name as '' rather than null, as the next count shows.
    s.dm.types->addDocumentType(2, QString());
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Types WHERE idCategory = 2 AND d_type = ''")).toInt(), 1);

    Dataset *mod = s.dm.qwrModtypes;
    mod->open();
    // The expected count joins types to categories to groups and keeps the Kelvra group, so the
    // orphan and other groups' types fall out.
    const int expected = s.scalar(QStringLiteral(
        "SELECT count(*) FROM Kelvra_Prikaz_Types t JOIN Kelvra_Prikaz_Categories c ON c.IdCategory = t.idCategory "
        "JOIN Kelvra_Prikaz_Groups g ON g.IdGroup = c.IdGroup WHERE g.GroupName = 'Kelvra'")).toInt();
    QCOMPARE(mod->recordCount(), expected);
    // The exact field names and their order are checked.
    QCOMPARE(mod->fieldNames(), (QStringList{"id", "d_type", "idCategory", "t_Importance", "CategoryName", "GroupName"}));
    for (mod->first(); !mod->eof(); mod->next())
        QCOMPARE(mod->field(QStringLiteral("GroupName")).toString(), QStringLiteral("Kelvra"));

    // tblTypes reads the whole table, orphan included, so it matches a plain count.
    Dataset *types = s.dm.tblTypes;
    types->open();
    const int all = types->recordCount();
    QCOMPARE(all, s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Types")).toInt());
    // The key is passed straight from scalar as a QVariant.
    s.dm.types->deleteDocumentType(s.scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Types")));
    types->requery();
    QCOMPARE(types->recordCount(), all - 1);
}

void TestData::selectorStatementShapes()
{
    TestStore s;
    // The combo filler's text is set at run time, as the forms do.
    Dataset *filler = s.dm.qryFrmMainDocTypesCombosFiller;
    // The text is in SQL Server's form, with single-quoted aliases and a three-part name. It must
    // translate for the engine in use, and the fields must take the alias names.
    filler->setSql(QStringLiteral("select IdGroup 'Id',GroupName 'Name' from\tKelvra.dbo.Kelvra_Prikaz_Groups where GroupName = 'Kelvra'"));
    filler->open();
    QCOMPARE(filler->recordCount(), 1);
    QCOMPARE(filler->field(QStringLiteral("Name")).toString(), QStringLiteral("Kelvra"));
    // The group key read here goes into the next statement's text, not into a parameter.
    const int group = filler->field(QStringLiteral("Id")).toInt();
    // The dataset is closed before its text changes. setSql on an open dataset throws, as the end
    // of the test checks.
    filler->close();

    filler->clearSql();
    // Text given as separate lines, with the aliases on lines of their own.
    filler->setSqlLines({QStringLiteral("  select"), QStringLiteral("    IdCategory 'Id',"),
                         QStringLiteral("    CategoryName 'Name'"), QStringLiteral("  from"),
                         QStringLiteral("    Kelvra.dbo.Kelvra_Prikaz_Categories"), QStringLiteral("  where"),
                         QStringLiteral("    IdGroup = %1").arg(group)});
    filler->open();
    QVERIFY(filler->recordCount() >= 1);
    // last() picks one of the group's categories for the next step.
    filler->last();
    const int category = filler->field(QStringLiteral("Id")).toInt();
    filler->close();

    // No clearSql this time before the new lines are set.
    filler->setSqlLines({QStringLiteral("select"), QStringLiteral("\tId 'Id',"), QStringLiteral("  d_type 'Name'"),
                         QStringLiteral("from"), QStringLiteral("\tKelvra.dbo.Kelvra_Prikaz_Types"), QStringLiteral("where"),
                         QStringLiteral("\tIdCategory =%1").arg(category)});
    filler->open();
    QVERIFY(filler->recordCount() >= 1);
    QVERIFY(!filler->field(QStringLiteral("Name")).toString().isEmpty());
    // The text of an open query cannot change.
    QVERIFY_THROWS_EXCEPTION(DbError, filler->setSql(QStringLiteral("select 1")));
}

void TestData::polyclinicStatements()
{
    TestStore s;
    // The first of the current month as day-first text without leading zeros.
    const QString month = QStringLiteral("01.%1.%2").arg(QDate::currentDate().month()).arg(QDate::currentDate().year());
    // The type, personnel number and month shared by the add, exist and previous-record
    // statements.
    auto setAll = [&](Dataset *ds) {
        ds->setParam(QStringLiteral("id_type"), 1);
        ds->setParam(QStringLiteral("TabNo"), QStringLiteral("1001"));
        ds->setParam(QStringLiteral("DateIN"), month);
    };
    Dataset *exist = s.dm.dataset(QStringLiteral("qryADOFlurCheckExist"));
    exist->open();
    QCOMPARE(exist->field(QStringLiteral("TabExist")).toInt(), 0);   // null parameters

    // qryADOFlurAdd inserts the list record with those three values.
    setAll(s.dm.dataset(QStringLiteral("qryADOFlurAdd")));
    s.dm.dataset(QStringLiteral("qryADOFlurAdd"))->execute();
    // The record keeps the given month start at midnight. Status and Deb take store defaults, and
    // DateOUT stays null.
    const QVariantList row = s.row(QStringLiteral("SELECT id, DateIN, Status, Deb, DateOUT FROM Kelvra_Poly_Main"));
    QCOMPARE(TestStore::text(row.value(1)), QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1).toString(Qt::ISODate)
                                          + QStringLiteral(" 00:00:00.000"));
    QCOMPARE(row.value(2).toInt(), 0);   // Status defaults to false
    QCOMPARE(row.value(3).toInt(), 0);   // Deb defaults to 0
    QVERIFY(row.value(4).isNull());

    setAll(exist);
    // After the insert the existence check counts the record.
    exist->requery();
    QCOMPARE(exist->field(QStringLiteral("TabExist")).toInt(), 1);

    // qryADOPrevTabCheck finds nothing with null parameters, and with the values set it returns
    // the record with its debt.
    Dataset *prev = s.dm.dataset(QStringLiteral("qryADOPrevTabCheck"));
    prev->open();
    QCOMPARE(prev->recordCount(), 0);
    setAll(prev);
    prev->requery();
    QCOMPARE(prev->recordCount(), 1);
    QCOMPARE(prev->field(QStringLiteral("Deb")).toInt(), 0);

    Dataset *update = s.dm.dataset(QStringLiteral("qryADOFlurPrevUpdate"));
    update->setParam(QStringLiteral("DateIN"), month);
    // The key is taken from prev's current row as a QVariant.
    update->setParam(QStringLiteral("id"), prev->field(QStringLiteral("id")));
    // Raised by the store from what it holds, not from what was read.
    s.exec(QStringLiteral("UPDATE Kelvra_Poly_Main SET Deb = 4"));
    // The store holds 4 while prev read 0. The result 5 shows the raise is done on the stored
    // value.
    QCOMPARE(update->execute(), 1);
    QCOMPARE(s.scalar(QStringLiteral("SELECT Deb FROM Kelvra_Poly_Main")).toInt(), 5);
    // An empty debt stays empty.
    s.exec(QStringLiteral("UPDATE Kelvra_Poly_Main SET Deb = NULL"));
    // With Deb null the statement still matches the row but leaves Deb null.
    QCOMPARE(update->execute(), 1);
    QVERIFY(s.scalar(QStringLiteral("SELECT Deb FROM Kelvra_Poly_Main")).isNull());

    // deleteRecord returns the number of rows removed.
    QCOMPARE(s.dm.polyList->deleteRecord(prev->field(QStringLiteral("id"))), 1);
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main")).toInt(), 0);
}

void TestData::polyclinicViewWindowAndPersonnelJoin()
{
    TestStore s;
    // Personnel data exists for number 5 only, in Quorin's table. The view joins it to show FIO
    // and DEPARTMENT.
    s.exec(QStringLiteral("INSERT INTO Quorin.Kelvra_FIO_DATA (TAB, FIO, DEPARTMENT) VALUES (5, 'Иванов И. И.', 'Цех 1')"));
    const QDateTime now = QDateTime::currentDateTime();
    auto add = [&](int type, int tab, const QDateTime &in) {
        s.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Main (id_type, TabNo, DateIN) VALUES (?, ?, ?)"), {type, tab, TestStore::stamp(in)});
    };
    // Type 1 rows lie 209, 10 and 211 days back, and one type 2 row is dated now. The view is
    // expected to show 5 and 9, so its window ends between 209 and 211 days back.
    add(1, 9, now.addDays(-209));
    add(1, 5, now.addDays(-10));
    add(1, 7, now.addDays(-211));
    add(2, 6, now);

    Dataset *view = s.dm.qryADOFlurView;
    view->open();
    QCOMPARE(view->recordCount(), 0);   // no type yet
    // The view filters by type, so type 2 is never shown.
    view->setParam(QStringLiteral("id_type"), 1);
    view->requery();
    // Newest first: 5, from 10 days back, before 9.
    QCOMPARE(TestStore::column(view, QStringLiteral("TabNo")), (QStringList{"5", "9"}));
    view->first();
    QCOMPARE(view->field(QStringLiteral("FIO")).toString(), QStringLiteral("Иванов И. И."));
    view->next();
    QVERIFY(view->field(QStringLiteral("FIO")).isNull());          // unknown personnel number
    QVERIFY(view->field(QStringLiteral("DEPARTMENT")).isNull());
    // Status comes typed as a bool.
    QCOMPARE(view->field(QStringLiteral("Status")).typeId(), QMetaType::Bool);
}

void TestData::uniqueListRecord()
{
    TestStore s;
    // A second module configured from the same settings, with a connection of its own, as a second
    // workstation would have.
    TdmMain other;
    other.configure(s.settings);
    other.conADOMain->connect();
    // Both modules get the same type, personnel number and month.
    for (TdmMain *dm : {&s.dm, &other}) {
        dm->dataset(QStringLiteral("qryADOFlurAdd"))->setParam(QStringLiteral("id_type"), 3);
        dm->dataset(QStringLiteral("qryADOFlurAdd"))->setParam(QStringLiteral("TabNo"), 77);
        dm->dataset(QStringLiteral("qryADOFlurAdd"))->setParam(QStringLiteral("DateIN"), QStringLiteral("01.01.2026"));
    }
    s.dm.dataset(QStringLiteral("qryADOFlurAdd"))->execute();
    // The second insert fails in the store, so uniqueness holds across connections.
    QVERIFY_THROWS_EXCEPTION(DbError, other.dataset(QStringLiteral("qryADOFlurAdd"))->execute());
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main")).toInt(), 1);
}

void TestData::polyTypeStatementsAndMonths()
{
    TestStore s;
    // The importance is given here as the text "1". It is stored as 1, just as the int given in
    // other tests.
    s.dm.types->addListType(QStringLiteral("1"), QStringLiteral("Периодический"));
    s.dm.tblPolyTypes->open();
    QCOMPARE(s.dm.tblPolyTypes->recordCount(), 1);
    QCOMPARE(s.dm.tblPolyTypes->field(QStringLiteral("Type_Importence")).toInt(), 1);
    // Deleted by the key of the row the dataset is on.
    s.dm.types->deleteListType(s.dm.tblPolyTypes->field(QStringLiteral("id")));
    s.dm.tblPolyTypes->requery();
    QCOMPARE(s.dm.tblPolyTypes->recordCount(), 0);

    s.dm.tblPolyMonth->open();
    // Thirteen rows, the first being the current-month entry.
    QCOMPARE(s.dm.tblPolyMonth->recordCount(), 13);
    QCOMPARE(s.dm.tblPolyMonth->field(QStringLiteral("Month_Name")).toString(), QStringLiteral("Текущий"));
}

void TestData::progUpdate()
{
    TestStore s;
    // Rows for two programs. The query must return only the one named by Prog_Name, with its
    // version text and binary value intact.
    s.exec(QStringLiteral("INSERT INTO Production.Prog_Update VALUES ('Kelvra', '1.0.0.36', ?)"), {QByteArray("\x7f" "ELF")});
    s.exec(QStringLiteral("INSERT INTO Production.Prog_Update VALUES ('Other', '9', NULL)"));
    Dataset *update = s.dm.Prog_Update;
    // A parameter set before the first open is used by it.
    update->setParam(QStringLiteral("Prog_Name"), QStringLiteral("Kelvra"));
    update->open();
    QCOMPARE(update->recordCount(), 1);
    QCOMPARE(update->field(QStringLiteral("Prog_ver")).toString(), QStringLiteral("1.0.0.36"));
    QCOMPARE(update->field(QStringLiteral("Prog_Exe")).toByteArray(), QByteArray("\x7f" "ELF"));
}

void TestData::everyStatementPrepares()
{
    // Whatever a statement needs at run time, its translation must be valid for the engine.
    TestStore s;
    // Every dataset the module holds is checked.
    for (Dataset *ds : s.dm.datasets()) {
        // A query with no text has nothing to check yet.
        if (ds->sql().isEmpty() && ds->kind() == Dataset::Kind::Query)
            continue;
        // Numbering a page in its INSERT is for a store that returns values.
        if (ds->name() == QLatin1String("qryADOInsertScanNumbered") && !ds->connection()->hasReturning())
            continue;
        // Checked on the connection the dataset uses, with its dialect.
        const QSqlDatabase db = ds->connection()->database();
        // Table datasets are checked as SELECT * over their table. Queries are checked by their
        // own text, translated as at run time.
        const QString text = ds->connection()->dialect().translate(
            ds->kind() == Dataset::Kind::Table ? QStringLiteral("SELECT * FROM ") + ds->tableName() : ds->sql());
        // The program's PostgreSQL driver sends nothing at prepare(): the server checks it here.
        if (const auto *server = qobject_cast<const PostgresDriver *>(db.driver())) {
            QSqlError error;
            // check is given the translated text and fills error when the server refuses it.
            QVERIFY2(server->check(text, &error), qPrintable(ds->name() + QStringLiteral(": ") + error.text()));
            continue;
        }
        QSqlQuery q(db);
        // Other drivers compile at prepare(). A failure names the dataset and the engine's text.
        QVERIFY2(q.prepare(text), qPrintable(ds->name() + QStringLiteral(": ") + q.lastError().text()));
    }
}

// Text compares as SQL Server's usual collation does, on every engine: letter
// case and trailing blanks ignored, everything else significant.
void TestData::textComparison_data()
{
    // Each row gives the comparison, the stored text, the typed text and whether they must be
    // equal.
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("equal");

    QTest::newRow("number: Cyrillic case") << "number" << "12-К" << "12-к" << true;
    QTest::newRow("number: upper typed") << "number" << "12-ё" << "12-Ё" << true;
    // Trailing blanks are ignored on either side.
    QTest::newRow("number: stored trailing blank") << "number" << "15 " << "15" << true;
    QTest::newRow("number: typed trailing blanks") << "number" << "15" << "15  " << true;
    // Leading and inner blanks count.
    QTest::newRow("number: leading blank counts") << "number" << " 15" << "15" << false;
    QTest::newRow("number: inner blank counts") << "number" << "1 5" << "15" << false;
    // Look-alike letters from different alphabets differ.
    QTest::newRow("number: Latin K is not Cyrillic") << "number" << "12-K" << "12-К" << false;
    // Equality, not substring: "12" does not find "112".
    QTest::newRow("number: other number") << "number" << "12" << "112" << false;
    // In group rows the stored text becomes the group's name, and the typed column is unused.
    // Capitals and a trailing blank still equal the literal in the statement; a trailing full stop
    // does not.
    QTest::newRow("group: case and blank") << "group" << "СЕКРЕТАРЬ " << "" << true;
    QTest::newRow("group: other name") << "group" << "Секретарь." << "" << false;
    QTest::newRow("month: case and blank") << "month" << "Январь" << "январь " << true;
    // A shortened month name does not match.
    QTest::newRow("month: shortened") << "month" << "Январь" << "Янв" << false;
    QTest::newRow("list type: case") << "type" << "Водители" << "ВОДИТЕЛИ" << true;
    // A longer list type name does not match.
    QTest::newRow("list type: longer name") << "type" << "Водители" << "Водители-1" << false;
}

void TestData::textComparison()
{
    QFETCH(QString, what);
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, equal);
    TestStore s;
    const QDateTime now = QDateTime::currentDateTime();
    if (what == QLatin1String("number") || what == QLatin1String("group")) {
        // The number search, which also compares the group name 'Секретарь' of its statement.
        const bool number = what == QLatin1String("number");
        // IdGroup 2 is renamed. The search then finds the secretary document only while the new
        // name equals the statement's literal.
        if (!number)
            s.exec(QStringLiteral("UPDATE Kelvra_Prikaz_Groups SET GroupName = ? WHERE IdGroup = 2"), {stored});
        // In group rows the number is "7" on both sides, so only the group name decides.
        s.addDocument(number ? stored : QStringLiteral("7"), now, SecretaryType);
        Dataset *find = s.dm.qryADOFindNbr;
        find->setParam(QStringLiteral("pNumber"), number ? typed : QStringLiteral("7"));
        find->open();
        QCOMPARE(find->recordCount(), equal ? 1 : 0);
        if (equal && number)
            QCOMPARE(find->field(QStringLiteral("Number")).toString(), stored);   // stored as typed, blanks and all
        return;
    }
    const bool month = what == QLatin1String("month");
    if (!month) {
        // The list type is written through the repository, as the program writes it.
        s.dm.types->addListType(1, stored);
    }
    // Plain statements with a positional value show that the rule holds for any statement, not
    // only the program's datasets.
    const QString statement = month ? QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Month WHERE Month_Name = ?")
                                    : QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types WHERE Type_Name = ?");
    QCOMPARE(s.scalar(statement, {typed}).toInt(), equal ? 1 : 0);
}

// ---- Vocabulary ------------------------------------------------------------------------------------

void TestData::openCloseRequerySemantics()
{
    TestStore s;
    const int a = s.addDocument(QStringLiteral("a"), QDateTime::currentDateTime());
    Dataset *main = s.dm.qryADOMain;
    // rowsReset fires when the dataset replaces its rows. The second open must not fire it again.
    QSignalSpy resets(main, &Dataset::rowsReset);
    main->open();
    main->open();   // opening an open dataset does nothing
    QCOMPARE(resets.count(), 1);
    const int b = s.addDocument(QStringLiteral("b"), QDateTime::currentDateTime());
    QCOMPARE(main->recordCount(), 1);   // static cursor: not seen until a requery
    main->requery();
    QCOMPARE(main->recordCount(), 2);
    // The rows are ordered newest first, so b is first.
    QCOMPARE(main->field(QStringLiteral("id")).toInt(), b);   // first row after requery
    main->next();
    QCOMPARE(main->field(QStringLiteral("id")).toInt(), a);
    main->requery();
    // requery returns to the first row, even from the second.
    QCOMPARE(main->currentRow(), 0);
    main->close();
    main->close();  // closing a closed dataset does nothing
    QVERIFY(!main->isOpen());
}

namespace {

QList<QVector<QVariant>> rowsOf(Dataset &dataset)
{
    // Every cell is copied by row and column index, so two reads can be compared whole.
    QList<QVector<QVariant>> rows;
    for (int row = 0; row < dataset.recordCount(); ++row) {
        QVector<QVariant> values;
        for (int column = 0; column < dataset.fieldCount(); ++column)
            values << dataset.value(row, column);
        rows << values;
    }
    return rows;
}

} // namespace

// Read in one go where the server allows it: the same rows, names and order
// as one by one; a failing statement still fails under its own name.
void TestData::datasetsOpenedTogether()
{
    TestStore s;
    s.addDocument(QStringLiteral("a"), QDateTime::currentDateTime().addSecs(-60));
    s.addDocument(QStringLiteral("б"), QDateTime::currentDateTime());
    s.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, 'Водители')"));
    // The number search gets its value before opening, so the batch must carry parameters.
    s.dm.qryADOFindNbr->setParam(QStringLiteral("pNumber"), QStringLiteral("б"));
    // Two queries and two table datasets, in a fixed order.
    const QList<Dataset *> together{s.dm.qryADOMain, s.dm.tblTypes, s.dm.qryADOFindNbr, s.dm.tblPolyTypes};

    QStringList order;
    // The callback runs once per dataset, after it is open. The collected order must equal the
    // list's order.
    Dataset::openTogether(together, [&](Dataset &d) {
        QVERIFY(d.isOpen());
        order << d.name();
    });
    QStringList names;
    QList<QStringList> fields;
    QList<QList<QVector<QVariant>>> rows;
    for (Dataset *d : together) {
        names << d->name();
        fields << d->fieldNames();
        rows << rowsOf(*d);
        // Each opened dataset sits on its first row, or on -1 when it has none.
        QCOMPARE(d->currentRow(), d->recordCount() > 0 ? 0 : -1);
        d->close();
    }
    QCOMPARE(order, names);
    // qryADOMain sees both documents.
    QCOMPARE(rows[0].size(), 2);
    // Each dataset, opened alone, must give the same field names and cells as in the batch.
    for (int i = 0; i < together.size(); ++i) {
        together[i]->open();
        QCOMPARE(together[i]->fieldNames(), fields[i]);
        QCOMPARE(rowsOf(*together[i]), rows[i]);
        together[i]->close();
    }

    // A dataset on the module's connection over a table that does not exist.
    Dataset broken(QStringLiteral("qryBroken"), s.dm.conADOMain);
    broken.setSql(QStringLiteral("SELECT nothing FROM Kelvra_No_Such_Table"));
    try {
        // With no datasets allowed to fail, the failure throws under that dataset's name.
        Dataset::openTogether({s.dm.qryADOMain, &broken, s.dm.tblTypes});
        QFAIL("a failing statement was not reported");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QLatin1String("qryBroken")), qPrintable(e.message()));
    }
    // The dataset before the failing one stays open with its rows. The failing one and the one
    // after it stay closed.
    QVERIFY(s.dm.qryADOMain->isOpen());
    QCOMPARE(s.dm.qryADOMain->recordCount(), 2);
    QVERIFY(!broken.isOpen());
    QVERIFY(!s.dm.tblTypes->isOpen());

    // One that may fail stays closed; the rest open all the same.
    s.dm.qryADOMain->close();
    order.clear();
    // The third argument lists datasets that may fail. broken stays closed, the callback skips it,
    // and the rest open.
    Dataset::openTogether({s.dm.qryADOMain, &broken, s.dm.tblTypes}, [&](Dataset &d) { order << d.name(); }, {&broken});
    QCOMPARE(order, (QStringList{s.dm.qryADOMain->name(), s.dm.tblTypes->name()}));
    QVERIFY(s.dm.tblTypes->isOpen());
    QVERIFY(!broken.isOpen());
}

// All of a transaction's statements are stored, or none: also where its BEGIN
// travels with the first statement.
void TestData::transactionAllOrNothing_data()
{
    // The statements run inside the transaction. commit says whether commit() is called,
    // secondFails whether the second statement is the failing insert, and stored how many "Тип"
    // rows must remain.
    QTest::addColumn<int>("statements");     // run before the end
    QTest::addColumn<bool>("commit");
    QTest::addColumn<bool>("secondFails");
    QTest::addColumn<int>("stored");
    QTest::newRow("two committed") << 2 << true << false << 2;
    // Leaving the scope without commit() must store nothing.
    QTest::newRow("one, left without commit") << 1 << false << false << 0;
    // Committing an empty transaction stores nothing and does not throw.
    QTest::newRow("none, committed") << 0 << true << false << 0;
    // The first insert ran, but the second's failure throws before commit, so neither remains.
    QTest::newRow("second fails") << 2 << true << true << 0;
}

void TestData::transactionAllOrNothing()
{
    QFETCH(int, statements);
    QFETCH(bool, commit);
    QFETCH(bool, secondFails);
    QFETCH(int, stored);
    TestStore s;
    Dataset insert(QStringLiteral("qryInsertType"), s.dm.conADOMain);
    insert.setSql(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Importence, Type_Name) VALUES (1, :name)"));
    insert.declareParam({QStringLiteral("name"), ParamType::String, 50, true});
    Dataset failing(QStringLiteral("qryFailing"), s.dm.conADOMain);
    failing.setSql(QStringLiteral("INSERT INTO Kelvra_No_Such_Table (x) VALUES (1)"));
    try {
        // The transaction covers the connection that both datasets use.
        Transaction transaction(*s.dm.conADOMain);
        for (int i = 0; i < statements; ++i) {
            if (i == 1 && secondFails) {
                failing.execute();
            } else {
                insert.setParam(QStringLiteral("name"), QStringLiteral("Тип %1").arg(i));
                insert.execute();
            }
        }
        if (commit)
            transaction.commit();
    } catch (const DbError &) {
        // Only the failing row may throw.
        QVERIFY(secondFails);
    }
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types WHERE Type_Name IN ('Тип 0', 'Тип 1')")).toInt(), stored);
    // The connection is usable afterwards, outside any transaction.
    insert.setParam(QStringLiteral("name"), QStringLiteral("после"));
    // The same dataset on the same connection inserts and is counted on its own.
    insert.execute();
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types WHERE Type_Name = 'после'")).toInt(), 1);
}

// The embedded store's rows are read through SQLite itself; every value must
// come out as Qt's own row loop and the dialect gave it.
void TestData::embeddedValuesAsQtReadsThem_data()
{
    QTest::addColumn<QString>("column");     // its name decides how the dialect reads it
    QTest::addColumn<QString>("declared");
    QTest::addColumn<QString>("stored");     // an SQL literal

    // Each case gives a row name, the probe column's name (names such as DT, DateIN, Status or
    // DocScan decide how the dialect reads the value), its declared type (empty for none) and the
    // stored SQL literal. The cases cover nulls, values unlike their declared type, edge cases of
    // text and of UTF-8, blobs, date-time text valid and not, and booleans.
    const struct {
        const char *name;
        const char *column;
        const char *declared;
        const char *stored;
    } cases[] = {
        {"null integer", "v", "INTEGER", "NULL"},
        {"null text", "v", "TEXT", "NULL"},
        {"null blob", "v", "BLOB", "NULL"},
        {"integer beyond 32 bits", "v", "INTEGER", "-5000000000"},
        {"integer in a text column", "v", "", "42"},
        {"real", "v", "REAL", "2.5"},
        {"real in an integer column", "v", "", "1e300"},
        {"Cyrillic text with a trailing blank", "Number", "TEXT", "'Приказ № 5/ё '"},
        {"empty text", "v", "TEXT", "''"},
        {"text with a zero character", "v", "TEXT", "'a' || char(0) || 'b'"},
        {"text beyond the basic plane", "v", "TEXT", "'a' || char(128512) || 'я'"},
        {"text starting with a byte-order mark", "v", "TEXT", "CAST(x'EFBBBF41' AS TEXT)"},
        {"text of broken UTF-8", "v", "TEXT", "CAST(x'41C3' AS TEXT)"},
        {"text of a UTF-8 encoded surrogate", "v", "TEXT", "CAST(x'EDA080' AS TEXT)"},
        {"text of an overlong UTF-8 slash", "v", "TEXT", "CAST(x'41C0AF42' AS TEXT)"},
        {"text holding a replacement character", "v", "TEXT", "CAST(x'41EFBFBD42' AS TEXT)"},
        {"blob with zero bytes", "DocScan", "BLOB", "x'00FF00D8'"},
        {"empty blob", "DocScan", "BLOB", "x''"},
        {"date-time with milliseconds", "DT", "DATETIME", "'2026-03-29 02:30:00.125'"},
        {"date-time with seconds", "DT", "DATETIME", "'2025-10-26 03:15:59'"},
        {"date alone", "DateIN", "DATETIME", "'2024-02-29'"},
        {"date-time of no day", "DT", "DATETIME", "'2023-02-29 10:00:00.000'"},
        {"date-time in other text", "DT", "DATETIME", "'29.03.2026'"},
        {"date-time with a Cyrillic digit place", "DT", "DATETIME", "'2026-03-2я 10:00:00'"},
        {"date-time as a number", "DT", "", "45000.5"},
        {"null date-time", "DateOUT", "DATETIME", "NULL"},
        {"boolean set", "Status", "BIT", "1"},
        {"boolean clear", "Importance", "BIT", "0"},
        {"boolean as text", "Status", "", "'yes'"},
        {"null boolean", "Status", "BIT", "NULL"},
    };
    // One QTest row per case, named by its first field.
    for (const auto &c : cases)
        QTest::newRow(c.name) << c.column << c.declared << c.stored;
}

void TestData::embeddedValuesAsQtReadsThem()
{
    QFETCH(QString, column);
    QFETCH(QString, declared);
    QFETCH(QString, stored);
    TestStore s;
    // The comparison reads SQLite through Qt directly, so the server run skips it.
    if (s.isServer())
        QSKIP("the embedded store's reading");
    const QSqlDatabase db = s.dm.conADOMain->database();
    QSqlQuery q(db);
    // A temporary table on the module's own connection, so the dataset below reads the same rows.
    QVERIFY2(q.exec(QStringLiteral("CREATE TEMP TABLE probe (k INTEGER, %1 %2)").arg(column, declared)), qPrintable(q.lastError().text()));
    // Row 2, a null, lies between two copies of the value. The statement skips it through :skip,
    // so a bound parameter is part of the reading too.
    QVERIFY2(q.exec(QStringLiteral("INSERT INTO probe VALUES (1, %1), (2, NULL), (3, %1)").arg(stored)), qPrintable(q.lastError().text()));

    // A quoted alias too: Qt drops the double quotes of a column's name.
    const QString statement = QStringLiteral("SELECT k, %1, %1 AS \"x\"\"y\" FROM temp.probe WHERE k <> :skip ORDER BY k").arg(column);
    // The reference reading: Qt's forward-only QSqlQuery, with each value passed through the
    // dialect's readValue under its column name.
    QVector<QVariantList> expected;
    QStringList expectedNames;
    const SqlDialect &dialect = s.dm.conADOMain->dialect();
    QSqlQuery reference(db);
    reference.setForwardOnly(true);
    reference.prepare(statement);
    reference.bindValue(QStringLiteral(":skip"), 2);
    QVERIFY2(reference.exec(), qPrintable(reference.lastError().text()));
    for (int i = 0; i < reference.record().count(); ++i)
        expectedNames << reference.record().fieldName(i);
    while (reference.next()) {
        QVariantList row;
        for (int i = 0; i < expectedNames.size(); ++i)
            row << dialect.readValue(expectedNames[i], reference.value(i));
        expected << row;
    }
    // finish() releases the reference query's result before the dataset runs the same statement.
    reference.finish();

    Dataset probe(QStringLiteral("probe"), s.dm.conADOMain);
    probe.setSql(statement);
    probe.declareParam({QStringLiteral("skip"), ParamType::Int32, 0, true});
    probe.setParam(QStringLiteral("skip"), 2);
    probe.open();
    // The dataset's field names must equal Qt's, with the alias's doubled quote read as Qt reads
    // it.
    QCOMPARE(probe.fieldNames(), expectedNames);
    QCOMPARE(probe.recordCount(), int(expected.size()));
    for (int row = 0; row < probe.recordCount(); ++row) {
        for (int c = 0; c < expectedNames.size(); ++c) {
            const QVariant got = probe.value(row, c);
            const QVariant want = expected[row][c];
            const QByteArray where = QStringLiteral("row %1, column %2: %3 against %4")
                                         .arg(row).arg(expectedNames[c])
                                         .arg(QDebug::toString(got), QDebug::toString(want)).toUtf8();
            // Metatype, nullness and value are checked separately, so a value with the right
            // content but another type fails, and the message says which check failed.
            QVERIFY2(got.metaType() == want.metaType(), where.constData());
            QVERIFY2(got.isNull() == want.isNull(), where.constData());
            QVERIFY2(got == want, where.constData());
            // QDateTime equality compares instants only, so the time spec and the printed form are
            // compared too.
            if (want.typeId() == QMetaType::QDateTime) {
                QVERIFY2(got.toDateTime().timeSpec() == want.toDateTime().timeSpec(), where.constData());
                QVERIFY2(got.toDateTime().toString(Qt::ISODateWithMs) == want.toDateTime().toString(Qt::ISODateWithMs), where.constData());
            }
            // A null QString equals an empty one, so their nullness is compared as well.
            if (want.typeId() == QMetaType::QString)
                QVERIFY2(got.toString().isNull() == want.toString().isNull(), where.constData());
        }
    }
}

// A statement that fails while its rows are read fails the open; it never
// passes for an empty or a shortened list.
void TestData::embeddedReadFailureReported_data()
{
    QTest::addColumn<QString>("statement");
    // The absolute value of the smallest 64-bit integer overflows in SQLite, so stepping to the
    // first row fails.
    QTest::newRow("first row") << "SELECT abs(-9223372036854775807 - 1) AS v";
    // The overflow comes only at the third of five rows, after two good rows. The open must still
    // fail rather than keep those two.
    QTest::newRow("third row") << "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5) "
                                  "SELECT CASE WHEN i = 3 THEN abs(-9223372036854775807 - 1 + (i - 3)) ELSE i END AS v FROM n";
}

void TestData::embeddedReadFailureReported()
{
    QFETCH(QString, statement);
    TestStore s;
    if (s.isServer())
        QSKIP("the embedded store's reading");
    Dataset probe(QStringLiteral("probe"), s.dm.conADOMain);
    probe.setSql(statement);
    try {
        probe.open();
        QFAIL("a failed reading passed");
    } catch (const DbError &e) {
        // SQLite's own words for the failure appear in the message.
        QVERIFY2(e.message().contains(QLatin1String("integer overflow")), qPrintable(e.message()));
    }
    // A failed read leaves the dataset closed.
    QVERIFY(!probe.isOpen());
}

void TestData::unknownNamesAndClosedDataset()
{
    TestStore s;
    Dataset *scan = s.dm.qryADOScan;
    // An unknown parameter name throws even before opening. field and recordCount on a closed
    // dataset throw too.
    QVERIFY_THROWS_EXCEPTION(DbError, scan->setParam(QStringLiteral("nope"), 1));
    QVERIFY_THROWS_EXCEPTION(DbError, scan->field(QStringLiteral("id")));   // closed
    QVERIFY_THROWS_EXCEPTION(DbError, scan->recordCount());
    scan->open();
    QVERIFY(scan->field(QStringLiteral("DocScan")).isNull());               // no rows
    QVERIFY(scan->field(QStringLiteral("docscan")).isNull());               // letter case ignored
    // An unknown field name throws even when open.
    QVERIFY_THROWS_EXCEPTION(DbError, scan->field(QStringLiteral("nope")));
    scan->setParam(QStringLiteral("PID"), 1);                                // letter case ignored
    // The parameter set as "PID" is read back as "pID".
    QCOMPARE(scan->param(QStringLiteral("pID")).toInt(), 1);
}

void TestData::navigationAndEof()
{
    TestStore s;
    for (int i = 0; i < 3; ++i)
        s.addDocument(QString::number(i), QDateTime::currentDateTime());
    Dataset *main = s.dm.qryADOMain;
    main->open();
    // eof is false on the first row. It turns true only after a next() that finds no row, and
    // prior() clears it again.
    QVERIFY(!main->eof());
    main->next();
    main->next();
    QCOMPARE(main->currentRow(), 2);
    QVERIFY(!main->eof());
    main->next();                        // no next row: stays, end of data
    QCOMPARE(main->currentRow(), 2);
    QVERIFY(main->eof());
    main->prior();
    QCOMPARE(main->currentRow(), 1);
    QVERIFY(!main->eof());
    main->first();
    main->prior();                       // on the first row: stays
    QCOMPARE(main->currentRow(), 0);

    Dataset *scan = s.dm.qryADOScan;
    scan->open();
    // An open dataset with no rows is at its end at once.
    QVERIFY(scan->eof());                // no rows
}

void TestData::locateKeepsRowOnFailure()
{
    TestStore s;
    const int a = s.addDocument(QStringLiteral("a"), QDateTime::currentDateTime());
    s.addDocument(QStringLiteral("b"), QDateTime::currentDateTime());
    Dataset *main = s.dm.qryADOMain;
    main->open();
    // A failed locate returns false and leaves the current row where it was, row 0.
    QVERIFY(!main->locate(QStringLiteral("id"), 999));
    QCOMPARE(main->currentRow(), 0);
    // A key given as text still matches the integer field.
    QVERIFY(main->locate(QStringLiteral("id"), QString::number(a)));
    QCOMPARE(main->field(QStringLiteral("Number")).toString(), QStringLiteral("a"));
}

void TestData::requeryPostsPendingEdit()
{
    TestStore s;
    const int id = s.addDocument(QStringLiteral("1"), QDateTime::currentDateTime());
    Dataset *main = s.dm.qryADOMain;
    main->open();
    // setField starts an edit, and the field shows the new value before anything is stored.
    main->setField(QStringLiteral("Number"), QStringLiteral("1-A"));
    QVERIFY(main->isEditing());
    QCOMPARE(main->field(QStringLiteral("Number")).toString(), QStringLiteral("1-A"));
    // requery posts the pending edit before re-reading, so the change is stored and shown again.
    main->requery();
    QVERIFY(!main->isEditing());
    QCOMPARE(s.scalar(QStringLiteral("SELECT Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {id}).toString(), QStringLiteral("1-A"));
    QCOMPARE(main->field(QStringLiteral("Number")).toString(), QStringLiteral("1-A"));
}

void TestData::postWritesChangedFieldsByKey()
{
    TestStore s;
    const int id = s.addDocument(QStringLiteral("5"), QDateTime::currentDateTime());
    const int other = s.addDocument(QStringLiteral("6"), QDateTime::currentDateTime());
    // Another workstation changes the counter meanwhile; an edit of the number must not undo it.
    Dataset *main = s.dm.qryADOMain;
    main->open();
    QVERIFY(main->locate(QStringLiteral("id"), id));
    // The counter is changed behind the dataset's back, after it read the row.
    s.exec(QStringLiteral("UPDATE Kelvra_Prikaz_Main SET Page_Number = 9 WHERE id = ?"), {id});
    main->setField(QStringLiteral("Number"), QStringLiteral("5-bis"));
    main->setField(QStringLiteral("Importance"), true);
    // post writes the fields that were set (Number and Importance) by the row's key. The 9 in
    // Page_Number and the other document are untouched.
    main->post();
    const QVariantList row = s.row(QStringLiteral("SELECT Number, Page_Number, Importance FROM Kelvra_Prikaz_Main WHERE id = ?"), {id});
    QCOMPARE(row.value(0).toString(), QStringLiteral("5-bis"));
    QCOMPARE(row.value(1).toInt(), 9);
    QCOMPARE(row.value(2).toInt(), 1);
    QCOMPARE(s.scalar(QStringLiteral("SELECT Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {other}).toString(), QStringLiteral("6"));

    // Moving to another row posts as well; read-only fields refuse.
    main->setField(QStringLiteral("Number"), QStringLiteral("5-ter"));
    // first() moves away from an edited row, which posts it.
    main->first();
    QCOMPARE(s.scalar(QStringLiteral("SELECT Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {id}).toString(), QStringLiteral("5-ter"));
    // setField throws for the key, for CategoryName of qwrModtypes, and for qryADOScan's key.
    QVERIFY_THROWS_EXCEPTION(DbError, main->setField(QStringLiteral("id"), 1));
    s.dm.qwrModtypes->open();
    QVERIFY_THROWS_EXCEPTION(DbError, s.dm.qwrModtypes->setField(QStringLiteral("CategoryName"), QStringLiteral("x")));
    QVERIFY_THROWS_EXCEPTION(DbError, s.dm.qryADOScan->setField(QStringLiteral("id"), 1));
}

void TestData::postRefusesBadValueAndKeepsEdit()
{
    TestStore s;
    const int id = s.addDocument(QStringLiteral("5"), QDateTime::currentDateTime());
    Dataset *main = s.dm.qryADOMain;
    main->open();
    // A value that cannot convert throws in setField and starts no edit.
    QVERIFY_THROWS_EXCEPTION(DbError, main->setField(QStringLiteral("Page_Number"), QStringLiteral("много")));
    QVERIFY(!main->isEditing());
    // A row deleted elsewhere cannot be saved: the edit stays for the user to cancel.
    main->setField(QStringLiteral("Number"), QStringLiteral("x"));
    // The row is removed directly while the edit is pending.
    s.exec(QStringLiteral("DELETE FROM Kelvra_Prikaz_Main WHERE id = ?"), {id});
    // post finds nothing to update and throws. The edit stays, and cancel restores the value read.
    QVERIFY_THROWS_EXCEPTION(DbError, main->post());
    QVERIFY(main->isEditing());
    main->cancel();
    QCOMPARE(main->field(QStringLiteral("Number")).toString(), QStringLiteral("5"));
}

void TestData::beforePostRule_data()
{
    // status is what the user sets and typedDebt the debt typed. storedDebt and storedDateOut must
    // be in the store after post.
    QTest::addColumn<QVariant>("status");
    QTest::addColumn<int>("typedDebt");
    QTest::addColumn<int>("storedDebt");
    QTest::addColumn<QString>("storedDateOut");

    const QDate today = QDate::currentDate();
    // The 28th of the current month at midnight, in the stored text form.
    const QString the28th = QDate(today.year(), today.month(), 28).toString(Qt::ISODate) + QStringLiteral(" 00:00:00.000");
    QTest::newRow("done: 28th and debt cleared") << QVariant(true) << 4 << 0 << the28th;
    // When not done, the stored date is the one conversion gives for 0, and the typed debt is
    // kept.
    QTest::newRow("not done: zero date, typed debt kept") << QVariant(false) << 3 << 3 << QStringLiteral("1899-12-30 00:00:00.000");
}

void TestData::beforePostRule()
{
    QFETCH(QVariant, status);
    QFETCH(int, typedDebt);
    QFETCH(int, storedDebt);
    QFETCH(QString, storedDateOut);
    TestStore s;
    // The record starts with the opposite status and debt 1, so each change is a real one.
    s.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Main (id_type, TabNo, DateIN, Status, Deb) VALUES (1, 5, ?, ?, 1)"),
          {TestStore::stamp(QDateTime::currentDateTime()), !status.toBool()});
    Dataset *view = s.dm.qryADOFlurView;
    view->setParam(QStringLiteral("id_type"), 1);
    view->open();
    view->setField(QStringLiteral("Status"), status);
    view->setField(QStringLiteral("Deb"), typedDebt);
    // The stored result follows listRecordOnSave's rows: done sets the 28th and clears the typed
    // debt to 0.
    view->post();
    const QVariantList row = s.row(QStringLiteral("SELECT Status, Deb, DateOUT FROM Kelvra_Poly_Main"));
    QCOMPARE(row.value(0).toBool(), status.toBool());
    QCOMPARE(row.value(1).toInt(), storedDebt);
    QCOMPARE(TestStore::text(row.value(2)), storedDateOut);
}

void TestData::twoDatasetsOverOneTable()
{
    TestStore s;
    // One list type that both datasets open on.
    s.dm.types->addListType(1, QStringLiteral("Старое"));
    Dataset *a = s.dm.tblPolyTypes;
    Dataset *b = s.dm.tblModPolyTypes;
    a->open();
    b->open();
    // Written through a: b sees it only after its requery.
    a->setField(QStringLiteral("Type_Name"), QStringLiteral("Новое"));
    // The post goes through a, and b is not requeried by it.
    a->post();
    // b keeps its own copy of the rows until its requery.
    QCOMPARE(b->field(QStringLiteral("Type_Name")).toString(), QStringLiteral("Старое"));
    b->requery();
    QCOMPARE(b->field(QStringLiteral("Type_Name")).toString(), QStringLiteral("Новое"));
}

void TestData::afterPostRequeriesPolyTypes()
{
    TestStore s;
    s.dm.types->addListType(1, QStringLiteral("Старое"));
    s.dm.tblPolyTypes->open();
    s.dm.tblModPolyTypes->open();
    // The post goes through tblModPolyTypes, the other dataset of the pair.
    s.dm.tblModPolyTypes->setField(QStringLiteral("Type_Name"), QStringLiteral("Новое"));
    s.dm.tblModPolyTypes->post();
    // This time the other dataset shows the change without requerying itself, so a post through
    // tblModPolyTypes requeries tblPolyTypes.
    QCOMPARE(s.dm.tblPolyTypes->field(QStringLiteral("Type_Name")).toString(), QStringLiteral("Новое"));
}

void TestData::appendedRowInsertsOrDrops()
{
    TestStore s;
    Dataset *types = s.dm.tblModPolyTypes;
    types->open();
    // tblPolyTypes is open, so the requery after a post has a dataset to refresh.
    s.dm.tblPolyTypes->open();

    // Posted: inserted with the server's key, and the after-post binding runs.
    types->append();
    // The appended row is counted at once, before it is stored.
    QVERIFY(types->isInserting());
    QCOMPARE(types->recordCount(), 1);
    types->setField(QStringLiteral("Type_Importence"), QStringLiteral("3"));
    types->setField(QStringLiteral("Type_Name"), QStringLiteral("Водители"));
    types->post();
    QVERIFY(!types->isEditing());
    // After post the row holds the key the store gave it.
    const QVariant key = types->field(QStringLiteral("id"));
    QCOMPARE(key.toInt(), s.scalar(QStringLiteral("SELECT id FROM Kelvra_Poly_Types WHERE Type_Name = 'Водители'")).toInt());
    // The post refreshed tblPolyTypes as well.
    QCOMPARE(s.dm.tblPolyTypes->recordCount(), 1);

    // Cancelled, left empty, or deleted before it was stored: dropped, the stored row untouched.
    types->append();
    // Three appends follow: one cancelled, one posted with nothing set, and one deleted before it
    // was stored.
    types->cancel();
    types->append();
    types->post();
    types->append();
    types->setField(QStringLiteral("Type_Name"), QStringLiteral("x"));
    // Deleting an unstored row only drops it. Neither the stored row nor the table's count
    // changes.
    types->deleteCurrent();
    QCOMPARE(types->recordCount(), 1);
    QCOMPARE(types->field(QStringLiteral("id")), key);
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types")).toInt(), 1);

    // Moving away stores it, like an edit.
    types->append();
    // An appended row with a name set is then left by moving away.
    types->setField(QStringLiteral("Type_Name"), QStringLiteral("Периодический"));
    // first() moves away and stores the appended row: two rows in the table.
    types->first();
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Types")).toInt(), 2);
    // qryADOScan refuses append.
    QVERIFY_THROWS_EXCEPTION(DbError, s.dm.qryADOScan->append());
}

void TestData::savesFieldToFile()
{
    TestStore s;
    const int doc = s.addDocument(QStringLiteral("1"), QDateTime::currentDateTime());
    QTemporaryDir dir;
    QByteArray bytes;
    // Every byte value once, so any text conversion, or a cut at a zero byte, would show.
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));

    Dataset *insert = s.dm.dataset(QStringLiteral("qryADOInsertScan"));
    insert->setParam(QStringLiteral("id_doc"), doc);
    insert->setParam(QStringLiteral("DocPageNo"), 1);
    insert->setParam(QStringLiteral("DocScan"), bytes);
    insert->execute();

    s.dm.qryADOScan->setParam(QStringLiteral("pID"), doc);
    s.dm.qryADOScan->open();
    const QString out = dir.filePath(QStringLiteral("out.jpg"));
    // The blob of the current row, the only page, is written to the file.
    s.dm.qryADOScan->saveFieldToFile(QStringLiteral("DocScan"), out);
    QFile written(out);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), bytes);
    // A path inside a folder that does not exist throws DbError.
    QVERIFY_THROWS_EXCEPTION(DbError, s.dm.qryADOScan->saveFieldToFile(QStringLiteral("DocScan"), dir.filePath(QStringLiteral("no/such/dir/x.jpg"))));
}

void TestData::badValueSendsNothing()
{
    TestStore s;
    Dataset *add = s.dm.dataset(QStringLiteral("qryADOFlurAdd"));
    add->setParam(QStringLiteral("id_type"), 1);
    // "12ab" cannot become the number TabNo.
    add->setParam(QStringLiteral("TabNo"), QStringLiteral("12ab"));
    add->setParam(QStringLiteral("DateIN"), QStringLiteral("01.01.2026"));
    try {
        add->execute();
        QFAIL("executed with a bad value");
    } catch (const DbError &e) {
        QVERIFY(e.message().contains(QLatin1String("TabNo")));
        QVERIFY(e.message().contains(QLatin1String("12ab")));
    }
    // The failed execute stored no row.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Poly_Main")).toInt(), 0);
}

// ---- Connections and settings ----------------------------------------------------------------------

void TestData::unreachableServerFailsReadably()
{
    ConnectionSettings settings;
    // SQL Server through ODBC, at a local port where nothing listens.
    settings.driver = ConnectionSettings::Driver::SqlServer;
    settings.server = QStringLiteral("127.0.0.1");
    settings.port = 1;   // nothing listens there
    settings.odbcDriver = ConnectionSettings::defaultOdbcDriver();
    // The password holds a semicolon and braces, which delimit ODBC connection-string values. The
    // message must name the server and must not show the password.
    settings.password = QStringLiteral("Pa;ss{word}");
    TdmMain dm;
    dm.configure(settings);
    try {
        dm.conADOMain->connect();
        QFAIL("connected to a closed port");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QLatin1String("127.0.0.1")), qPrintable(e.message()));
        QVERIFY2(!e.message().contains(QLatin1String("Pa;ss")), qPrintable(e.message()));
    }
    // After a failed connect the connection reports itself not connected, and datasets on it
    // refuse to open.
    QVERIFY(!dm.conADOMain->isConnected());
    QVERIFY_THROWS_EXCEPTION(DbError, dm.qryADOMain->open());
}

void TestData::corruptStoreFailsReadably()
{
    QTemporaryDir dir;
    // 4096 "x" bytes lie where the Kelvra store file should be.
    QFile garbage(EmbeddedStore::kelvraFile(dir.path()));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    ConnectionSettings settings;
    settings.storeFolder = dir.path();
    TdmMain dm;
    dm.configure(settings);
    try {
        dm.conADOMain->connect();
        QFAIL("opened a file that is not a database");
    } catch (const DbError &e) {
        // The message names the store file.
        QVERIFY2(e.message().contains(QLatin1String("Kelvra.sqlite")), qPrintable(e.message()));
    }
    QVERIFY(!dm.conADOMain->isConnected());
}

void TestData::lockedStoreFailsReadably()
{
    TestStore s;
    // Another program holds the write lock longer than the 7 s the store waits.
    s.exec(s.isServer() ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    // On the embedded store, BEGIN IMMEDIATE takes the write lock at once. On the server, the
    // explicit EXCLUSIVE table lock below blocks other writers to the table.
    s.exec(QStringLiteral("INSERT INTO Kelvra_Poly_Types (Type_Name) VALUES ('held')"));
    if (s.isServer())
        s.exec(QStringLiteral("LOCK TABLE Kelvra_Poly_Types IN EXCLUSIVE MODE"));
    try {
        // The write through the module's connection must fail with the "busy" message, since the
        // test's own connection holds the lock.
        s.dm.types->addListType(1, QStringLiteral("Водители"));
        QFAIL("wrote past another program's lock");
    } catch (const DbError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("База данных занята другой программой")), qPrintable(e.message()));
    }
    // Rolling back releases the lock and drops the 'held' row.
    s.exec(QStringLiteral("ROLLBACK"));
    // Once the lock is gone the same statement goes through.
    QCOMPARE(s.dm.types->addListType(1, QStringLiteral("Водители")), 1);
}

void TestData::settingsFile_data()
{
    // Each row gives the file content and whether loading accepts it. For accepted rows it also
    // gives the driver, server, port and login that must be read; these are not read for refused
    // rows.
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("driver");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("login");

    // With no Login key the login is "Operator". A relative Store is resolved against the settings
    // file's folder, as settingsFile checks.
    QTest::newRow("sqlite relative store") << "[Connection]\nDriver=sqlite\nStore=data\n" << true
                                           << int(ConnectionSettings::Driver::Sqlite) << "" << 0 << "Operator";
    // Driver names match in any letter case: "SqlServer" here, "sqlserver" below.
    QTest::newRow("sql server") << "[Connection]\nDriver=SqlServer\nServer=db.office\nPort=1433\nLogin=Clerk\nPassword=x\n"
                                << true << int(ConnectionSettings::Driver::SqlServer) << "db.office" << 1433 << "Clerk";
    // Refused: an unknown driver, SQL Server without a Server, a non-numeric Port, an unknown
    // SslMode and an Encrypt other than yes or no.
    QTest::newRow("unknown driver") << "[Connection]\nDriver=oracle\n" << false << 0 << "" << 0 << "";
    QTest::newRow("server missing") << "[Connection]\nDriver=sqlserver\n" << false << 0 << "" << 0 << "";
    QTest::newRow("bad port") << "[Connection]\nDriver=sqlserver\nServer=a\nPort=abc\n" << false << 0 << "" << 0 << "";
    // A Port given is read as given. Where none is given, 0 is expected.
    QTest::newRow("postgresql") << "[Connection]\nDriver=postgresql\nServer=pg.office\nPort=5433\nDatabase=kelvra\nSslMode=require\n"
                                << true << int(ConnectionSettings::Driver::PostgreSql) << "pg.office" << 5433 << "Operator";
    QTest::newRow("postgresql bad TLS mode") << "[Connection]\nDriver=postgresql\nServer=a\nSslMode=sometimes\n" << false << 0 << "" << 0 << "";
    QTest::newRow("sql server encrypted") << "[Connection]\nDriver=sqlserver\nServer=db\nEncrypt=yes\nTrustServerCertificate=no\n"
                                          << true << int(ConnectionSettings::Driver::SqlServer) << "db" << 0 << "Operator";
    QTest::newRow("sql server bad Encrypt") << "[Connection]\nDriver=sqlserver\nServer=db\nEncrypt=maybe\n" << false << 0 << "" << 0 << "";
}

void TestData::settingsFile()
{
    QFETCH(QString, content);
    QFETCH(bool, valid);
    QTemporaryDir dir;
    // The folder exists before loading.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data")));   // the store folder a sqlite file names
    const QString path = dir.filePath(QStringLiteral("Kelvra.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content.toUtf8());
    file.close();
    if (!valid) {
        QVERIFY_THROWS_EXCEPTION(DbError, ConnectionSettings::load(path));
        return;
    }
    QFETCH(int, driver);
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(QString, login);
    const ConnectionSettings s = ConnectionSettings::load(path);
    QCOMPARE(int(s.driver), driver);
    QCOMPARE(s.server, server);
    QCOMPARE(s.port, port);
    QCOMPARE(s.login, login);
    if (s.driver == ConnectionSettings::Driver::Sqlite)
        QCOMPARE(s.storeFolder, QDir(dir.path()).filePath(QStringLiteral("data")));
    // A missing file throws too, rather than giving defaults.
    QVERIFY_THROWS_EXCEPTION(DbError, ConnectionSettings::load(dir.filePath(QStringLiteral("missing.ini"))));
}

// What SQL Server's ODBC drivers are asked for: FreeTDS on Linux, Microsoft's drivers
// elsewhere. A login is encrypted unless the settings say Encrypt=no.
void TestData::sqlServerEncryption_data()
{
    QTest::addColumn<QString>("odbcDriver");
    QTest::addColumn<QString>("keys");       // the settings file's lines after Driver and Server
    QTest::addColumn<QString>("expected");   // the connection string's end
    QTest::addColumn<QString>("notSent");    // never in the string
    QTest::addColumn<QString>("signIn");     // how the login is sent

    // Two ODBC drivers: one by name, and FreeTDS by its library path. The named one ends in
    // Encrypt and TrustServerCertificate, FreeTDS in Encryption=require or off.
    const QString ms = QStringLiteral("ODBC Driver 18 for SQL Server");
    const QString tds = QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc/libtdsodbc.so");
    // Login and password go in braces, so "p;w" keeps its semicolon.
    const QString login = QStringLiteral("UID={Operator};PWD={p;w};");
    // With no Encrypt key, the login is encrypted and the certificate checked, and "Encrypt=no"
    // never appears.
    QTest::newRow("no Encrypt key: encrypted, certificate checked") << ms << "" << "Encrypt=yes;TrustServerCertificate=no;" << "Encrypt=no" << login;
    QTest::newRow("encrypted, certificate checked") << ms << "Encrypt=yes\nTrustServerCertificate=no\n" << "Encrypt=yes;TrustServerCertificate=no;" << "" << login;
    QTest::newRow("encrypted, own certificate trusted") << ms << "Encrypt=yes\nTrustServerCertificate=yes\n" << "Encrypt=yes;TrustServerCertificate=yes;" << "" << login;
    // TrustServerCertificate alone does not turn encryption off.
    QTest::newRow("trust alone still encrypts") << ms << "TrustServerCertificate=yes\n" << "Encrypt=yes;TrustServerCertificate=yes;" << "" << login;
    // With Encrypt=no the trust key is not sent at all.
    QTest::newRow("Encrypt=no said outright") << ms << "Encrypt=no\n" << "Encrypt=no;" << "TrustServerCertificate" << login;
    QTest::newRow("FreeTDS, no Encrypt key") << tds << "" << "Encryption=require;" << "Encrypt=" << login;
    QTest::newRow("FreeTDS encrypted") << tds << "Encrypt=yes\n" << "Encryption=require;" << "Encrypt=" << login;
    QTest::newRow("FreeTDS plain") << tds << "Encrypt=no\n" << "Encryption=off;" << "Encryption=require" << login;
    QTest::newRow("a login of one's own") << ms << "Login=ivanova\n" << "Encrypt=yes;TrustServerCertificate=no;" << "" << "UID={ivanova};PWD={p;w};";
    // Trusted_Connection=yes replaces UID and PWD, even when a Login is given.
    QTest::newRow("Windows authentication: no login, no password")
        << ms << "Login=ivanova\nTrusted_Connection=yes\n" << "Encrypt=yes;TrustServerCertificate=no;" << "UID=" << "Trusted_Connection=yes;";
    QTest::newRow("FreeTDS with Kerberos") << tds << "Trusted_Connection=yes\n" << "Encryption=require;" << "PWD=" << "Trusted_Connection=yes;";
    // Trusted_Connection=no is not sent, and the usual login is.
    QTest::newRow("Trusted_Connection=no") << tds << "Trusted_Connection=no\n" << "Encryption=require;" << "Trusted_Connection" << login;
}

void TestData::sqlServerEncryption()
{
    QFETCH(QString, odbcDriver);
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    QFETCH(QString, notSent);
    QFETCH(QString, signIn);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Kelvra.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The ODBC driver and the password are written in quotes. Encryption keys follow from the row.
    file.write(QStringLiteral("[Connection]\nDriver=sqlserver\nServer=db\nOdbcDriver=\"%1\"\nPassword=\"p;w\"\n%2").arg(odbcDriver, keys).toUtf8());
    file.close();
    const ConnectionSettings s = ConnectionSettings::fromFile(path);
    // The second argument is the database name, expected as DATABASE={Kelvra};.
    const QString connection = Connection::sqlServerConnectionString(s, QStringLiteral("Kelvra"));
    // The encryption keys come last in the string.
    QVERIFY2(connection.endsWith(expected), qPrintable(connection));
    QVERIFY2(connection.contains(QLatin1String("DATABASE={Kelvra};")) && connection.contains(signIn), qPrintable(connection));
    if (!notSent.isEmpty())
        QVERIFY2(!connection.contains(notSent), qPrintable(connection));
}

// A login sent in the clear is the administrator's choice, and the log keeps it in sight.
void TestData::plainSqlServerLoginIsLogged()
{
    QTemporaryDir dir;
    // The event log goes to a temporary folder. The guard restores the default folder on any
    // return, including an early return from a failed check.
    EventLog::setFolder(dir.path());
    const auto restore = qScopeGuard([] { EventLog::setFolder({}); });
    // Two connects, with and without encryption. Both fail at the closed port, but only the plain
    // one may leave the warning.
    for (const bool encrypt : {true, false}) {
        ConnectionSettings settings;
        settings.driver = ConnectionSettings::Driver::SqlServer;
        settings.server = QStringLiteral("127.0.0.1");
        settings.port = 1;   // nothing listens there
        settings.odbcDriver = ConnectionSettings::defaultOdbcDriver();
        settings.encrypt = encrypt;
        Connection con(QStringLiteral("conPlain"), QStringLiteral("Kelvra"));
        con.configure(settings);
        QVERIFY_THROWS_EXCEPTION(DbError, con.connect());
    }
    QFile log(EventLog::filePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The warning appears exactly once, for the Encrypt=no attempt.
    QCOMPARE(text.count(QStringLiteral("без шифрования (Encrypt=no)")), 1);
    QVERIFY2(text.contains(QStringLiteral("пароль и данные передаются по сети открытым текстом")), qPrintable(text));
}

// PostgreSQL: the TLS mode and the authorities verify-ca and verify-full trust reach libpq.
void TestData::postgresConnectOptions_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("expected");
    // The defaults are connect_timeout=7 and sslmode=prefer. The test swaps in the real
    // application name.
    QTest::newRow("defaults") << "" << "connect_timeout=7;sslmode=prefer;application_name=Kelvra";
    QTest::newRow("verify-full, libpq's own authorities") << "SslMode=verify-full\n" << "connect_timeout=7;sslmode=verify-full;application_name=Kelvra";
    // Certificate paths are made absolute against the settings file's folder (%1) and
    // single-quoted, with the blank kept inside the quotes.
    QTest::newRow("verify-full with the office's CA") << "SslMode=verify-full\nSslRootCert=office ca.crt\n"
                                                      << "connect_timeout=7;sslmode=verify-full;application_name=Kelvra;sslrootcert='%1/office ca.crt'";
    // An apostrophe in a path is escaped with a backslash inside the quotes.
    QTest::newRow("quote in the path") << "SslMode=verify-ca\nSslRootCert=\"it's.crt\"\n"
                                       << "connect_timeout=7;sslmode=verify-ca;application_name=Kelvra;sslrootcert='%1/it\\'s.crt'";
    // The client certificate and key follow sslrootcert's rule, the key from a subfolder.
    QTest::newRow("a client certificate signs in") << "SslMode=verify-full\nSslCert=clerk.crt\nSslKey=keys/clerk.key\n"
                                                   << "connect_timeout=7;sslmode=verify-full;application_name=Kelvra;sslcert='%1/clerk.crt';sslkey='%1/keys/clerk.key'";
    // The GSSAPI keys pass through under libpq's lowercase names.
    QTest::newRow("Kerberos") << "GssEncMode=require\nKrbSrvName=postgres\n"
                              << "connect_timeout=7;sslmode=prefer;application_name=Kelvra;gssencmode=require;krbsrvname=postgres";
}

void TestData::postgresConnectOptions()
{
    QFETCH(QString, keys);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("keys")));
    // Empty files for every certificate the rows name, beside the settings file.
    for (const char *name : {"office ca.crt", "it's.crt", "clerk.crt", "keys/clerk.key"}) {
        QFile cert(dir.filePath(QString::fromUtf8(name)));
        QVERIFY(cert.open(QIODevice::WriteOnly));
    }
    const QString path = dir.filePath(QStringLiteral("Kelvra.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("[Connection]\nDriver=postgresql\nServer=db\n%1").arg(keys).toUtf8());
    file.close();
    // The connection carries the workstation's name, as the audit trail records it.
    QVERIFY(!Connection::applicationName().isEmpty());
    // The expected text gets the real application name, and %1 gets the temporary folder.
    QCOMPARE(Connection::postgresConnectOptions(ConnectionSettings::fromFile(path)),
             QString(expected).replace(QLatin1String("application_name=Kelvra"),
                                       QLatin1String("application_name=") + Connection::applicationName()).arg(dir.path()));
}

// The SQL Server set-up scripts: read as UTF-8 by sqlcmd on Windows, safe to run
// twice, Russian rows as Unicode literals, a Cyrillic collation, no empty password.
void TestData::sqlServerScripts_data()
{
    QTest::addColumn<QString>("file");
    // One row per set-up script.
    for (const char *name : {"01_Kelvra.sql", "02_Quorin.sql", "03_Production.sql", "04_Quorin_grant.sql", "05_Audit.sql", "06_Roles.sql"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestData::sqlServerScripts()
{
    QFETCH(QString, file);
    // KELVRA_DB_DIR is a build-time macro naming the folder of the scripts.
    QFile f(QStringLiteral(KELVRA_DB_DIR "/mssql/") + file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file must begin with the UTF-8 byte-order mark.
    QVERIFY2(bytes.startsWith("\xEF\xBB\xBF"), "no byte-order mark");
    const QString text = QString::fromUtf8(bytes);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // This captures the character before any single-quoted literal that holds a Cyrillic letter,
    // and that character must be N. A literal at the very start of a line has no character before
    // it and is not matched.
    static const QRegularExpression cyrillicLiteral(QStringLiteral("(.)'[^']*[А-Яа-яЁё][^']*'"));
    // A CREATE of a table, login, user, database or index at the start of a line, in any letter
    // case.
    static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+(TABLE|LOGIN|USER|DATABASE|INDEX)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i];
        // Lines that are wholly comments are skipped.
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        for (auto it = cyrillicLiteral.globalMatch(line); it.hasNext();) {
            const auto m = it.next();
            QVERIFY2(m.captured(1) == QLatin1String("N"), qPrintable(QStringLiteral("not N'': ") + line));
        }
        // Every create is guarded by the line before it or on its own line.
        if (create.match(line).hasMatch()) {
            // The guard is an IF on the previous line or on the same line.
            const QString guard = i > 0 ? lines[i - 1] : QString();
            QVERIFY2(guard.trimmed().startsWith(QLatin1String("IF "), Qt::CaseInsensitive)
                         || line.trimmed().startsWith(QLatin1String("IF "), Qt::CaseInsensitive),
                     qPrintable(QStringLiteral("unguarded: ") + line));
        }
        // No login or user with an empty password.
        QVERIFY2(!line.contains(QLatin1String("PASSWORD = N''")), qPrintable(line));
        // Each CREATE DATABASE names the Cyrillic_General_CI_AS collation on the same line.
        if (line.contains(QLatin1String("CREATE DATABASE"), Qt::CaseInsensitive))
            QVERIFY2(line.contains(QLatin1String("COLLATE Cyrillic_General_CI_AS")), qPrintable(line));
    }
}

// ---- Engine errors by their codes ---------------------------------------------------------------

// The table of codes to what the clerk is told and whether the session is gone.
void TestData::engineErrorCodes_data()
{
    // Each row gives the engine, the native code as text, the expected kind, whether that kind
    // loses the session, and a fragment the Russian reason must contain. An empty fragment means
    // no reason.
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("lost");
    QTest::addColumn<QString>("says");
    using K = EngineError::Kind;
    const int pg = int(EngineError::Engine::PostgreSql), ms = int(EngineError::Engine::SqlServer),
              lite = int(EngineError::Engine::Sqlite);
    // The lambda keeps each row on one line. The fragment is read as UTF-8.
    auto row = [](const char *name, int engine, const char *code, K kind, bool lost, const char *says) {
        QTest::newRow(name) << engine << QString::fromLatin1(code) << int(kind) << lost << QString::fromUtf8(says);
    };
    // PostgreSQL: SQLSTATE.
    row("pg 23505 duplicate key", pg, "23505", K::Duplicate, false, "уже есть");
    // Constraint codes split three ways: duplicate, a missing referenced row (Gone), and other
    // rules (Constraint).
    row("pg 23503 foreign key", pg, "23503", K::Gone, false, "удалена на другом рабочем месте");
    row("pg 23514 check", pg, "23514", K::Constraint, false, "правила базы данных");
    row("pg 23502 not null", pg, "23502", K::Constraint, false, "правила базы данных");
    row("pg 42501 privilege", pg, "42501", K::Denied, false, "нет права");
    row("pg 55P03 lock timeout", pg, "55P03", K::Busy, false, "занята");
    row("pg 40P01 deadlock", pg, "40P01", K::Busy, false, "занята");
    row("pg 40001 serialization", pg, "40001", K::Busy, false, "занята");
    row("pg 25P02 aborted transaction", pg, "25P02", K::Aborted, false, "отменено");
    row("pg 25006 read-only", pg, "25006", K::ReadOnly, false, "только для чтения");
    // Shutdown, restart and lost-link codes are the ones that lose the session.
    row("pg 57P01 admin shutdown", pg, "57P01", K::Restarting, true, "перезапускается");
    row("pg 57P02 crash shutdown", pg, "57P02", K::Restarting, true, "перезапускается");
    row("pg 57P03 cannot connect now", pg, "57P03", K::Restarting, true, "перезапускается");
    row("pg 57014 statement timeout", pg, "57014", K::Timeout, false, "не ответил");
    row("pg 08006 connection failure", pg, "08006", K::Lost, true, "перезапущен");
    row("pg 08003 no connection", pg, "08003", K::Lost, true, "прервано");
    row("pg 08001 unable to connect", pg, "08001", K::Unreachable, true, "остановлен или адрес неверен");
    row("pg 08P01 protocol violation", pg, "08P01", K::NotOurServer, true, "не сервер базы данных программы");
    row("pg 28P01 wrong password", pg, "28P01", K::WrongPassword, false, "неверное имя пользователя или пароль");
    row("pg 28000 no pg_hba entry", pg, "28000", K::LoginRefused, false, "не разрешает вход");
    row("pg 3D000 no database", pg, "3D000", K::NoDatabase, false, "нет такой базы данных");
    row("pg 53300 too many clients", pg, "53300", K::TooManyClients, false, "заняты все подключения");
    row("pg 53100 disk full", pg, "53100", K::DiskFull, false, "нет места");
    row("pg XX001 data corrupted", pg, "XX001", K::Damaged, false, "повреждён");
    row("pg 58030 io error", pg, "58030", K::IoError, false, "ошибка чтения или записи");
    // A code not in the table falls to Other, with no reason.
    row("pg 42P01 other", pg, "42P01", K::Other, false, "");
    // PostgreSQL: libpq's connection state, where the server gave no SQLSTATE.
    row("libpq never connected", pg, EngineError::Libpq::Unreachable, K::Unreachable, true, "остановлен или адрес неверен");
    // Where libpq reports no SQLSTATE, its connection states come as EngineError::Libpq constants
    // in the code column and classify like codes.
    row("libpq timeout", pg, EngineError::Libpq::Timeout, K::Timeout, false, "не ответил");
    row("libpq no password", pg, EngineError::Libpq::NoPassword, K::NoPassword, false, "пароль не указан");
    row("libpq tls", pg, EngineError::Libpq::Tls, K::Tls, true, "TLS");
    row("libpq protocol", pg, EngineError::Libpq::Protocol, K::NotOurServer, true, "не сервер базы данных программы");
    row("libpq closed", pg, EngineError::Libpq::Closed, K::Lost, true, "перезапущен");
    // An empty code is Other.
    row("pg no code", pg, "", K::Other, false, "");
    // SQL Server through ODBC: the error numbers QODBC gives, and ODBC SQLSTATEs.
    row("ms 2627 unique key", ms, "2627", K::Duplicate, false, "уже есть");
    // SQL Server's error numbers, FreeTDS's own numbers and ODBC SQLSTATEs share the engine value.
    row("ms 2601 unique index", ms, "2601", K::Duplicate, false, "уже есть");
    row("ms 547 foreign key", ms, "547", K::Gone, false, "удалена на другом рабочем месте");
    row("ms 229 permission", ms, "229", K::Denied, false, "нет права");
    row("ms 1222 lock timeout", ms, "1222", K::Busy, false, "занята");
    row("ms 1205 deadlock", ms, "1205", K::Busy, false, "занята");
    row("ms 18456 login failed", ms, "18456", K::WrongPassword, false, "неверное имя пользователя или пароль");
    row("ms 4060 no database", ms, "4060", K::NoDatabase, false, "нет такой базы данных");
    row("ms 9002 log full", ms, "9002", K::DiskFull, false, "нет места");
    row("ms 3906 read-only", ms, "3906", K::ReadOnly, false, "только для чтения");
    row("ms 824 damaged", ms, "824", K::Damaged, false, "повреждён");
    row("ms 6005 shutting down", ms, "6005", K::Restarting, true, "перезапускается");
    row("ms 10054 reset", ms, "10054", K::Lost, true, "прервано");
    row("ms 20017 FreeTDS EOF", ms, "20017", K::Lost, true, "прервано");
    row("ms 20009 FreeTDS unreachable", ms, "20009", K::Unreachable, true, "остановлен или адрес неверен");
    row("ms 20003 FreeTDS timeout", ms, "20003", K::Timeout, false, "не ответил");
    // A list of numbers separated by ";" is read by the known one: "0;2627" is a duplicate.
    row("ms several numbers", ms, "0;2627", K::Duplicate, false, "уже есть");
    row("odbc 08S01 link failure", ms, "08S01", K::Lost, true, "прервано");
    row("odbc 08001 unable to connect", ms, "08001", K::Unreachable, true, "остановлен или адрес неверен");
    row("odbc 28000 login failed", ms, "28000", K::WrongPassword, false, "неверное имя пользователя или пароль");
    row("odbc HYT00 timeout", ms, "HYT00", K::Timeout, false, "не ответил");
    row("odbc 23000 integrity", ms, "23000", K::Constraint, false, "правила базы данных");
    // The code "0" alone is Other.
    row("ms 0 unknown", ms, "0", K::Other, false, "");
    // SQLite: extended result codes.
    row("sqlite 13 full", lite, "13", K::DiskFull, false, "нет места");
    // SQLite's extended codes are listed beside its primary codes, each with the kind expected.
    row("sqlite 11 corrupt", lite, "11", K::Damaged, false, "повреждён");
    row("sqlite 779 corrupt index", lite, "779", K::Damaged, false, "повреждён");
    row("sqlite 26 not a database", lite, "26", K::Damaged, false, "повреждён");
    row("sqlite 8 read-only", lite, "8", K::ReadOnly, false, "только для чтения");
    row("sqlite 1032 read-only, moved", lite, "1032", K::ReadOnly, false, "только для чтения");
    row("sqlite 5 busy", lite, "5", K::Busy, false, "занята");
    row("sqlite 517 busy snapshot", lite, "517", K::Busy, false, "занята");
    row("sqlite 6 locked", lite, "6", K::Busy, false, "занята");
    row("sqlite 2067 unique", lite, "2067", K::Duplicate, false, "уже есть");
    row("sqlite 1555 primary key", lite, "1555", K::Duplicate, false, "уже есть");
    row("sqlite 787 foreign key", lite, "787", K::Gone, false, "удалена на другом рабочем месте");
    row("sqlite 275 check", lite, "275", K::Constraint, false, "правила базы данных");
    row("sqlite 1811 trigger", lite, "1811", K::Constraint, false, "правила базы данных");
    row("sqlite 19 constraint", lite, "19", K::Constraint, false, "правила базы данных");
    row("sqlite 10 io error", lite, "10", K::IoError, false, "ошибка чтения или записи");
    row("sqlite 778 io error, write", lite, "778", K::IoError, false, "ошибка чтения или записи");
    row("sqlite 14 cannot open", lite, "14", K::IoError, false, "ошибка чтения или записи");
    // A generic SQLite error is Other.
    row("sqlite 1 generic", lite, "1", K::Other, false, "");
}

void TestData::engineErrorCodes()
{
    QFETCH(int, engine);
    QFETCH(QString, code);
    QFETCH(int, kind);
    QFETCH(bool, lost);
    QFETCH(QString, says);
    // The words of the error play no part: the same code with any text reads alike.
    for (const QString &words : {QStringLiteral("server closed the connection unexpectedly"),
                                 QStringLiteral("ОШИБКА: повторяющееся значение ключа нарушает ограничение уникальности"),
                                 QString()}) {
        // The code travels as the QSqlError's native error code. The driver text and error type
        // are the same on every row.
        const QSqlError error(QStringLiteral("driver"), words, QSqlError::StatementError, code);
        const EngineError::Kind read = EngineError::classify(error, EngineError::Engine(engine));
        QCOMPARE(int(read), kind);
        // Whether the session is lost depends only on the kind.
        QCOMPARE(EngineError::losesSession(read), lost);
        const QString reason = EngineError::reason(read);
        if (says.isEmpty()) {
            QVERIFY(reason.isEmpty());
            // No reason known: the engine's own text, or a word that says so.
            QVERIFY(!EngineError::describe(error, EngineError::Engine(engine)).isEmpty());
        } else {
            // The reason must contain the row's fragment.
            QVERIFY2(reason.contains(says), qPrintable(reason));
            const QString described = EngineError::describe(error, EngineError::Engine(engine));
            // The Russian reason first; the engine's text only in parentheses after it.
            QVERIFY2(described.startsWith(reason.at(0).toUpper()), qPrintable(described));
            // The engine's own text, when there is one, must close the description in parentheses.
            if (!words.isEmpty())
                QVERIFY2(described.endsWith(QStringLiteral("(") + words + QStringLiteral(")")), qPrintable(described));
        }
    }
}

// The embedded store's failures carry SQLite's extended codes, and the clerk is told the reason in Russian.
void TestData::embeddedErrorsByCode_data()
{
    // Each row gives setup statements separated by "; ", a failing statement, SQLite's expected
    // extended code, and a fragment of the Russian description.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("says");
    QTest::newRow("unique key") << "CREATE TABLE t (k integer PRIMARY KEY, u text UNIQUE); INSERT INTO t VALUES (1, 'a')"
                                << "INSERT INTO t VALUES (2, 'a')" << "2067" << "уже есть";
    QTest::newRow("primary key") << "CREATE TABLE t (k integer, PRIMARY KEY (k)); INSERT INTO t VALUES (1)"
                                 << "INSERT INTO t VALUES (1)" << "1555" << "уже есть";
    QTest::newRow("check") << "CREATE TABLE t (k integer CHECK (k > 0))" << "INSERT INTO t VALUES (-1)" << "275"
                           << "правила базы данных";
}

void TestData::embeddedErrorsByCode()
{
    QFETCH(QString, setup);
    QFETCH(QString, statement);
    QFETCH(QString, code);
    QFETCH(QString, says);
    // A named connection of its own, so it can be removed at the end.
    const QString name = QStringLiteral("engine-codes");
    {
        // The block destroys db and q before removeDatabase, which warns if the connection is
        // still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY(db.open());
        // The text collation is registered before the tables are made.
        EmbeddedStore::registerTextCollation(db);
        QSqlQuery q(db);
        // Each part of the setup runs on its own.
        for (const QString &part : setup.split(QStringLiteral("; ")))
            QVERIFY2(q.exec(part), qPrintable(q.lastError().text()));
        QVERIFY(!q.exec(statement));
        // The native code is SQLite's extended code, such as 2067 for a unique column, not the
        // primary constraint code.
        QCOMPARE(q.lastError().nativeErrorCode(), code);
        // The description is built from the QSqlError alone, with the engine named.
        const QString described = EngineError::describe(q.lastError(), EngineError::Engine::Sqlite);
        QVERIFY2(described.contains(says), qPrintable(described));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A store file that is no database any more: the clerk is told so in Russian,
// SQLite's own words only after it.
void TestData::damagedStoreSaidInRussian()
{
    if (TestStore::onServer())
        QSKIP("the embedded store's file");
    QTemporaryDir dir;
    ConnectionSettings settings;
    settings.driver = ConnectionSettings::Driver::Sqlite;
    settings.storeFolder = dir.path();
    {
        TdmMain dm;
        dm.configure(settings);
        dm.conADOMain->connect();
    }
    // The Quorin file is then overwritten with 8192 "x" bytes.
    QFile file(EmbeddedStore::quorinFile(dir.path()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(8192, 'x'));
    file.close();
    TdmMain dm;
    dm.configure(settings);
    try {
        dm.conADOMain->connect();
        QFAIL("a damaged store opened");
    } catch (const DbError &e) {
        // The Russian message must appear. engineErrorCodes checks that SQLite's own words come
        // after it.
        QVERIFY2(e.message().contains(QStringLiteral("Файл базы данных повреждён")), qPrintable(e.message()));
    }
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestData)
#include "test_data.moc"

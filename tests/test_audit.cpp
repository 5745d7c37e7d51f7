// The audit trail and the recycle bin on the embedded store: every change of an
// audited table leaves a row naming the system's user and this machine, the
// rows cannot be changed, deleted documents and pages wait in the bin and come
// back byte for byte; the «История» and «Корзина» windows; the upgrade of a
// store of version 4.
#include "admin/UserCommands.h"
#include "widgets/HistoryWindow.h"
#include "data/DbError.h"
#include "data/EmbeddedStore.h"
#include "data/SchemaVersion.h"
#include "data/StoreIdentity.h"
#include "fixture/AdminRun.h"
#include "fixture/KelvraFixture.h"
#include "fixture/ScriptedDialogs.h"
#include "session/Session.h"
#include "fixture/TestStore.h"
#include "recyclebin/RecycleBinWindow.h"
#include "polyclinic/TfrmPolyTypes.h"
#include "doctypes/TfrmDocTypes.h"
#include "widgets/RightsGate.h"
#include "ocr/PageTextStore.h"
#include "records/AuditRepository.h"
#include "records/RecycleBinRepository.h"
#include "records/RightsRepository.h"
#include "widgets/DbGridView.h"
#include "widgets/DbLookupBox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QLabel>
#include <QtTest>

namespace {

// The byte count is passed explicitly, so the zero byte inside the literal is kept rather than
// ending the array there. The length 18 is also the DocScanSize the audit row records for this
// page.
const QByteArray kPage1("\xFF\xD8\xFF\xE0 first page \x00\x01\xFF\xD9", 18);
// The explicit length keeps its zero byte in the same way.
const QByteArray kPage2("\xFF\xD8\xFF\xE0 second \x00\xFF\xD9", 14);
// A third picture with its own bytes lets restored pages be told apart by content.
const QByteArray kPage3("\xFF\xD8 third \xFF\xD9", 11);

// The newest audit row of a table in a catalogue file's schema (dbo, Quorin, Production).
struct AuditRow {
    // The fields are read straight from the audit row; kind is I, U or D, as the rows in
    // auditRowForEachChange_data show.
    QString login, workstation, table, key, owner, kind;
    // Each changed field maps to a two-element array, old value then new, with null where there is
    // none.
    QJsonObject changes;
};

// The row with the highest id for the table is the last change made. With no row at all, every
// field comes back empty, and the caller's comparisons report that.
AuditRow newestAudit(TestStore &s, const QString &table, const QString &schema = QStringLiteral("main"))
{
    const QVariantList row = s.row(QStringLiteral("SELECT LoginName, Workstation, TableName, RecordKey, OwnerKey, ChangeKind, Changes "
                                                  "FROM %1.Kelvra_Audit WHERE TableName = ? ORDER BY id DESC LIMIT 1").arg(schema),
                                   {table});
    AuditRow a;
    if (row.isEmpty())
        return a;
    a.login = row[0].toString();
    a.workstation = row[1].toString();
    a.table = row[2].toString();
    a.key = row[3].toString();
    a.owner = row[4].toString();
    a.kind = row[5].toString();
    // Text that is not a JSON object yields an empty object.
    a.changes = QJsonDocument::fromJson(row[6].toString().toUtf8()).object();
    return a;
}

// The schema names an attached SQLite database; main is the one the connection opened itself.
int auditCount(TestStore &s, const QString &schema = QStringLiteral("main"))
{
    return s.scalar(QStringLiteral("SELECT count(*) FROM %1.Kelvra_Audit").arg(schema)).toInt();
}

// Runs a catalogue's schema script as a store of version 4 was made, nothing after it.
void makeVersion4File(const QString &file, const QString &script, const QStringList &extra = {})
{
    // The handle lives in the inner block, so it is destroyed before removeDatabase, as Qt
    // requires to drop a connection cleanly.
    const QString name = QStringLiteral("make-v4");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // A failing QVERIFY here returns only from this helper; the test is already marked failed,
        // and its later checks fail too.
        QVERIFY(db.open());
        // The program's text collation is registered on this raw connection before the script
        // runs, as it is on the program's own connections.
        EmbeddedStore::registerTextCollation(db);
        QSqlQuery q(db);
        QFile f(QStringLiteral(KELVRA_DB_DIR "/sqlite/") + script);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The script is cut into statements by the store's own splitter, and the extra statements
        // run after it, against the tables as version 4 had them.
        for (const QString &statement : EmbeddedStore::splitScript(QString::fromUtf8(f.readAll())) + extra)
            QVERIFY2(q.exec(statement), qPrintable(q.lastError().text() + QStringLiteral(": ") + statement));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

class TestAudit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshStoreHasTheTrail();
    void auditRowForEachChange_data();
    void auditRowForEachChange();
    void unchangedUpdateLeavesNoRow();
    void auditRowsCannotBeAltered_data();
    void auditRowsCannotBeAltered();
    void deletedPageRestoredAtItsNumber_data();
    void deletedPageRestoredAtItsNumber();
    void deletedDocumentRestoredWithItsPages();
    void restoreRefusals();
    void purgeErasesOnlyOlder();
    void everythingAllowedOnTheEmbeddedStore();
    void upgradeFromVersion4();
    void historyWindowNewestFirst();
    void serverScriptsCarryTheTrail_data();
    void serverScriptsCarryTheTrail();
    void rightsGateSaysWhy();
    void passwordNeverOnTheCommandLine();
    void sqlServerPasswordHashed();
    void embeddedStoreWithoutItsTrailIsRefused_data();
    void embeddedStoreWithoutItsTrailIsRefused();
    void recycleBinWindowRestores();
    void recycleBinKeepsTheOthers();
    void recycleBinFromTheMainWindowKeepsTheOthers();
    void historyAndBinFromTheMainWindow();
    void changesInWords_data();
    void changesInWords();
    void rightsTurnControlsOff();
};

void TestAudit::freshStoreHasTheTrail()
{
    TestStore s;
    QCOMPARE(s.scalar(QStringLiteral("PRAGMA user_version")).toInt(), SchemaVersion::current());
    // Each of the three attached catalogues carries a trail table of its own.
    for (const char *schema : {"main", "Quorin", "Production"}) {
        QVERIFY2(s.scalar(QStringLiteral("SELECT count(*) FROM %1.sqlite_master WHERE name = 'Kelvra_Audit'").arg(QLatin1String(schema))).toInt() == 1,
                 schema);
        QCOMPARE(auditCount(s, QLatin1String(schema)), 0);   // the reference rows are not changes
    }
}

// One change of each kind, made the way the program makes it; the row names the table,
// the record, what changed, the system's user and this machine.
enum class Change {
    // The value travels as an int in the test data and is cast back for the switch.
    AddDocument, AddPage, RenumberPage, DeletePage, DeleteDocument, AddListRecord, RaiseDebt, MarkDone,
    DeleteListRecord, AddDocumentType, DeleteDocumentType, AddListType, ImportPersonnel, PublishBuild,
    RenameCategory, StorePageText, PurgeBin
};

void TestAudit::auditRowForEachChange_data()
{
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("field");     // a field the changes must hold
    QTest::addColumn<QString>("before");    // its old and new values as JSON ("" for none)
    QTest::addColumn<QString>("after");

    // Adds one data row; schema selects the attached catalogue whose trail is read.
    auto row = [](const char *name, Change c, const char *schema, const char *table, const char *kind, const char *field,
                  const char *before, const char *after) {
        QTest::newRow(name) << int(c) << QString::fromLatin1(schema) << QString::fromLatin1(table) << QString::fromLatin1(kind)
                            << QString::fromLatin1(field) << QString::fromUtf8(before) << QString::fromUtf8(after);
    };
    row("document added", Change::AddDocument, "main", "Kelvra_Prikaz_Main", "I", "Number", "null", "\"17-к\"");
    // 18 is the byte count of kPage1, recorded in place of the picture.
    row("page added: size, no picture", Change::AddPage, "main", "Kelvra_Prikaz_Scans", "I", "DocScanSize", "null", "18");
    // The page added at number 1 is renumbered to 7.
    row("page renumbered", Change::RenumberPage, "main", "Kelvra_Prikaz_Scans", "U", "DocPageNo", "1", "7");
    row("page deleted", Change::DeletePage, "main", "Kelvra_Prikaz_Scans", "D", "DocPageNo", "1", "null");
    row("document deleted", Change::DeleteDocument, "main", "Kelvra_Prikaz_Main", "D", "Number", "\"17-к\"", "null");
    row("list record added", Change::AddListRecord, "main", "Kelvra_Poly_Main", "I", "TabNo", "null", "1043");
    // Adding the same TabNo for the same month again raises Deb from 0 to 1 instead of adding a
    // record.
    row("debt raised", Change::RaiseDebt, "main", "Kelvra_Poly_Main", "U", "Deb", "0", "1");
    row("marked done", Change::MarkDone, "main", "Kelvra_Poly_Main", "U", "Status", "0", "1");
    row("list record deleted", Change::DeleteListRecord, "main", "Kelvra_Poly_Main", "D", "TabNo", "1043", "null");
    row("document type added", Change::AddDocumentType, "main", "Kelvra_Prikaz_Types", "I", "d_type", "null", "\"Аттестация\"");
    row("document type deleted", Change::DeleteDocumentType, "main", "Kelvra_Prikaz_Types", "D", "d_type", "\"Инструктаж\"", "null");
    row("list type added", Change::AddListType, "main", "Kelvra_Poly_Types", "I", "Type_Name", "null", "\"Водители\"");
    row("personnel imported", Change::ImportPersonnel, "Quorin", "Kelvra_FIO_DATA", "I", "FIO", "null", "\"Новикова А. С.\"");
    // 4 is the size of the four-byte program stored by that case.
    row("build published: size and hash", Change::PublishBuild, "Production", "Prog_Update", "I", "Prog_ExeSize", "null", "4");
    row("category renamed", Change::RenameCategory, "main", "Kelvra_Prikaz_Categories", "U", "CategoryName", "\"Охрана труда\"",
        "\"Охрана труда и ГО\"");
    // 19 is the UTF-8 size of "Приказ № 17": six two-byte letters, a three-byte sign, two blanks
    // and two digits.
    row("page text recognised: size in bytes, no text", Change::StorePageText, "main", "Kelvra_Prikaz_ScanText", "U", "PageTextSize", "null", "19");
    // Purging deletes the page's row from Kelvra_Bin_Pages, and that delete is audited with the
    // page number it held.
    row("bin purged", Change::PurgeBin, "main", "Kelvra_Bin_Pages", "D", "DocPageNo", "1", "null");
}

void TestAudit::auditRowForEachChange()
{
    QFETCH(int, change);
    QFETCH(QString, schema);
    QFETCH(QString, table);
    QFETCH(QString, kind);
    QFETCH(QString, field);
    QFETCH(QString, before);
    QFETCH(QString, after);

    TestStore s;
    TdmMain &dm = s.dm;
    // What the change works on.
    const int doc = dm.documents->add({1, QStringLiteral("17-к"), QDateTime(QDate(2026, 3, 29), QTime(10, 15)), false});
    // Only cases that change, delete, text or purge an existing page get one beforehand; AddPage
    // makes its own.
    const bool hasPage = change == int(Change::RenumberPage) || change == int(Change::DeletePage) || change == int(Change::DeleteDocument)
                         || change == int(Change::StorePageText) || change == int(Change::PurgeBin);
    const int page = hasPage ? dm.pages->add(doc, kPage1).pageId : 0;
    const QDate month(2026, 3, 1);
    // The cases that change or delete a list record need the record first; AddListRecord inserts
    // it itself.
    if (change == int(Change::RaiseDebt) || change == int(Change::MarkDone) || change == int(Change::DeleteListRecord))
        QCOMPARE(dm.polyList->add(1, 1043, month), AddOutcome::Inserted);
    // The list record's key is read by TabNo, since add returns only an outcome.
    auto listRecord = [&] { return s.scalar(QStringLiteral("SELECT id FROM Kelvra_Poly_Main WHERE TabNo = 1043")).toInt(); };
    QString key;

    // In each case, key becomes the RecordKey the newest audit row must carry.
    switch (Change(change)) {
    case Change::AddDocument:
    case Change::DeleteDocument:
        // The key is taken before a DeleteDocument removes the row.
        key = QString::number(doc);
        if (change == int(Change::DeleteDocument))
            dm.documents->remove(doc);
        break;
    case Change::AddPage:
        key = QString::number(dm.pages->add(doc, kPage1).pageId);
        break;
    case Change::RenumberPage:
        dm.pages->renumber(page, 7);
        key = QString::number(page);
        break;
    case Change::DeletePage:
        QVERIFY(dm.pages->remove(page));
        key = QString::number(page);
        break;
    case Change::AddListRecord:
        QCOMPARE(dm.polyList->add(1, 1043, month), AddOutcome::Inserted);
        key = QString::number(listRecord());
        break;
    case Change::RaiseDebt:
        QCOMPARE(dm.polyList->add(1, 1043, month), AddOutcome::DebtRaised);
        key = QString::number(listRecord());
        break;
    case Change::MarkDone: {
        // As the list's grid posts it.
        dm.qryADOFlurView->setParam(QStringLiteral("id_type"), 1);
        // DateIN is moved to midnight on the first day of the current month (on the 17th,
        // addDays(-16)) before the view is opened, and locate must then find the record in the
        // opened view.
        s.exec(QStringLiteral("UPDATE Kelvra_Poly_Main SET DateIN = ? WHERE TabNo = 1043"),
               {TestStore::stamp(QDateTime(QDate::currentDate().addDays(-QDate::currentDate().day() + 1), QTime(0, 0)))});
        dm.qryADOFlurView->open();
        QVERIFY(dm.qryADOFlurView->locate(QStringLiteral("TabNo"), 1043));
        // Editing and posting through the dataset is the path the grid takes, so the audited
        // update is the one the program itself makes.
        dm.qryADOFlurView->edit();
        dm.qryADOFlurView->setField(QStringLiteral("Status"), true);
        dm.qryADOFlurView->post();
        key = QString::number(listRecord());
        break;
    }
    case Change::DeleteListRecord:
        // The key is read while the record still exists.
        key = QString::number(listRecord());
        QCOMPARE(dm.polyList->deleteRecord(listRecord()), 1);
        break;
    case Change::AddDocumentType:
        dm.types->addDocumentType(1, QStringLiteral("Аттестация"));
        key = s.scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Types")).toString();
        break;
    case Change::DeleteDocumentType:
        // Removing type 1 reports one deleted row.
        QCOMPARE(dm.types->deleteDocumentType(1), 1);
        key = QStringLiteral("1");
        break;
    case Change::AddListType:
        dm.types->addListType(2, QStringLiteral("Водители"));
        key = s.scalar(QStringLiteral("SELECT max(id) FROM Kelvra_Poly_Types")).toString();
        break;
    case Change::ImportPersonnel:
        // A direct insert, as a personnel import writes rows; TAB 9001 becomes the key.
        s.exec(QStringLiteral("INSERT INTO Quorin.Kelvra_FIO_DATA (TAB, FIO, DEPARTMENT) VALUES (9001, 'Новикова А. С.', 'Склад')"));
        key = QStringLiteral("9001");
        break;
    case Change::PublishBuild:
        // The program bytes go into Prog_Exe, and the program's name is the record key.
        s.exec(QStringLiteral("INSERT INTO Production.Prog_Update (Prog_Name, Prog_ver, Prog_Exe) VALUES ('Kelvra', '1.0.0.36', ?)"),
               {QByteArray("\x7f" "ELF", 4)});
        key = QStringLiteral("Kelvra");
        break;
    case Change::RenameCategory: {
        // The category is renamed through the admin tool on the same store folder.
        const AdminRun run = admin({QStringLiteral("--store"), s.dir.path(), QStringLiteral("category"), QStringLiteral("rename"),
                                    QStringLiteral("1"), QStringLiteral("Охрана труда и ГО")});
        QVERIFY2(run.code == 0, qPrintable(run.err));
        key = QStringLiteral("1");
        break;
    }
    case Change::StorePageText: {
        // As recognition does it: the page claimed, then its text stored.
        PageTextStore texts(dm.conADOMain->database(), dm.conADOMain->dialect());
        QVERIFY(texts.claim({page, doc}, QStringLiteral("test")));
        texts.saveText(page, QStringLiteral("Приказ № 17"), QStringLiteral("test"));
        key = QString::number(page);
        break;
    }
    case Change::PurgeBin:
        QVERIFY(dm.pages->remove(page));
        // purge takes what was deleted before the moment it runs, to the millisecond.
        QTest::qWait(5);
        // purge(0) holds nothing back by age and has to report exactly the one page.
        QCOMPARE(RecycleBinRepository(*dm.conADOMain).purge(0).pages, 1);
        key = QString::number(page);
        break;
    }

    const AuditRow a = newestAudit(s, table, schema);
    QCOMPARE(a.table, table);
    QCOMPARE(a.key, key);
    QCOMPARE(a.kind, kind);
    // The user recorded is the operating system's login and this machine's name.
    QCOMPARE(a.login, StoreIdentity::osLogin());
    QCOMPARE(a.workstation, StoreIdentity::workstation());
    QVERIFY2(a.changes.contains(field), qPrintable(QJsonDocument(a.changes).toJson()));
    // The field's pair is serialised compactly, for example [1,7] for the renumbering, and
    // compared with the data row's before and after.
    const QString pair = QString::fromUtf8(QJsonDocument(a.changes.value(field).toArray()).toJson(QJsonDocument::Compact));
    QCOMPARE(pair, QStringLiteral("[%1,%2]").arg(before, after));
    // No picture or program bytes go into the trail, only their size and SHA-256.
    QVERIFY(!a.changes.contains(QStringLiteral("DocScan")) && !a.changes.contains(QStringLiteral("Prog_Exe")));
    // Page text stays out of the trail as well; StorePageText records only its size.
    QVERIFY(!a.changes.contains(QStringLiteral("PageText")));
    // Page, text and bin rows name their document as owner, so a document's history can take in
    // its pages.
    if (table == QLatin1String("Kelvra_Prikaz_Scans") || table == QLatin1String("Kelvra_Prikaz_ScanText") || table == QLatin1String("Kelvra_Bin_Pages"))
        QCOMPARE(a.owner, QString::number(doc));
    if (table == QLatin1String("Kelvra_Prikaz_Scans")) {
        QCOMPARE(a.owner, QString::number(doc));
        if (kind == QLatin1String("I"))
            QCOMPARE(a.changes.value(QStringLiteral("DocScanHash")).toArray().at(1).toString(), StoreIdentity::pictureHash(kPage1));
    }
}

void TestAudit::unchangedUpdateLeavesNoRow()
{
    TestStore s;
    const int doc = s.dm.documents->add({1, QStringLiteral("5"), QDateTime::currentDateTime(), false});
    const int before = auditCount(s);
    // Setting a field to its own value leaves no audit row.
    s.exec(QStringLiteral("UPDATE Kelvra_Prikaz_Main SET Number = Number WHERE id = ?"), {doc});
    QCOMPARE(auditCount(s), before);
    // Letter case is a change, though the store compares text without it.
    s.exec(QStringLiteral("UPDATE Kelvra_Prikaz_Main SET Number = '5 ' WHERE id = ?"), {doc});
    QCOMPARE(auditCount(s), before + 1);
    // The new value is recorded exactly, trailing blank included.
    QCOMPARE(newestAudit(s, QStringLiteral("Kelvra_Prikaz_Main")).changes.value(QStringLiteral("Number")).toArray().at(1).toString(),
             QStringLiteral("5 "));
}

void TestAudit::auditRowsCannotBeAltered_data()
{
    QTest::addColumn<QString>("schema");
    QTest::addColumn<QString>("statement");
    // One update and one delete are tried on each schema's trail.
    for (const char *schema : {"main", "Quorin", "Production"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1 update").arg(QLatin1String(schema))))
            << QString::fromLatin1(schema) << QStringLiteral("UPDATE %1.Kelvra_Audit SET LoginName = 'someone else'");
        QTest::newRow(qPrintable(QStringLiteral("%1 delete").arg(QLatin1String(schema))))
            << QString::fromLatin1(schema) << QStringLiteral("DELETE FROM %1.Kelvra_Audit");
    }
}

void TestAudit::auditRowsCannotBeAltered()
{
    QFETCH(QString, schema);
    QFETCH(QString, statement);
    TestStore s;
    // One change in each of the three catalogues gives every trail exactly one row.
    s.dm.documents->add({1, QStringLiteral("1"), QDateTime::currentDateTime(), false});
    s.exec(QStringLiteral("INSERT INTO Quorin.Kelvra_FIO_DATA (TAB, FIO) VALUES (1, 'А')"));
    s.exec(QStringLiteral("INSERT INTO Production.Prog_Update (Prog_Name, Prog_ver) VALUES ('Kelvra', '1')"));
    const QVariantList before = s.row(QStringLiteral("SELECT count(*), max(LoginName) FROM %1.Kelvra_Audit").arg(schema));
    QCOMPARE(before.value(0).toInt(), 1);
    // Through the program's own connection, as another program would.
    QSqlQuery q(s.dm.conADOMain->database());
    // The program's connection addresses the main catalogue as dbo; the statement must fail there.
    QVERIFY(!q.exec(statement.arg(schema == QLatin1String("main") ? QStringLiteral("dbo") : schema)));
    QVERIFY2(q.lastError().text().contains(QStringLiteral("Журнал изменений может менять и удалять только администратор")),
             qPrintable(q.lastError().text()));
    // Count and login are unchanged after the refused statement.
    QCOMPARE(s.row(QStringLiteral("SELECT count(*), max(LoginName) FROM %1.Kelvra_Audit").arg(schema)), before);
}

void TestAudit::deletedPageRestoredAtItsNumber_data()
{
    QTest::addColumn<bool>("numberTakenMeanwhile");
    QTest::addColumn<int>("expectedNumber");
    // Nothing took number 2, so the page comes back at 2.
    QTest::newRow("its number free") << false << 2;
    // Page 3 renumbered to 2 while 2 was in the bin: 2 is taken, 3 is free again.
    QTest::newRow("its number taken") << true << 3;
}

void TestAudit::deletedPageRestoredAtItsNumber()
{
    QFETCH(bool, numberTakenMeanwhile);
    QFETCH(int, expectedNumber);
    TestStore s;
    TdmMain &dm = s.dm;
    const int doc = dm.documents->add({1, QStringLiteral("17"), QDateTime::currentDateTime(), false});
    dm.pages->add(doc, kPage1);
    const int second = dm.pages->add(doc, kPage2).pageId;
    const int third = dm.pages->add(doc, kPage3).pageId;

    // The result tests true on success and carries the document's lowered counter: three pages
    // less one.
    const auto removed = dm.pages->remove(second);
    QVERIFY(removed);
    QCOMPARE(removed->counter, 2);   // what the clerk sees is unchanged: gone, the counter lowered
    // The row leaves the pages table and lives on only in the bin.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans WHERE id = ?"), {second}).toInt(), 0);
    if (numberTakenMeanwhile)
        dm.pages->renumber(third, 2);

    RecycleBinRepository bin(*dm.conADOMain);
    // The bin holds one entry for the page, with its document, its number when deleted, the
    // document's number, who deleted it and where.
    const QVector<RecycleBinRepository::Item> items = bin.items();
    QCOMPARE(items.size(), 1);
    QVERIFY(!items[0].isDocument);
    QCOMPARE(items[0].documentId, doc);
    QCOMPARE(items[0].pageNo, 2);
    QCOMPARE(items[0].number, QStringLiteral("17"));
    QCOMPARE(items[0].deletedBy, StoreIdentity::osLogin());
    QCOMPARE(items[0].workstation, StoreIdentity::workstation());
    // The deletion happened within the last hour, a margin for the clock and the run time.
    QVERIFY(items[0].deletedAt.secsTo(QDateTime::currentDateTime()) < 3600);

    // The page returns under its old key. Its number is 2 when free, or 3 once the renumbered page
    // holds 2, and the counter goes back to 3.
    const RecycleBinRepository::RestoredPage restored = bin.restorePage(items[0].binId);
    QCOMPARE(restored.pageId, second);
    QCOMPARE(restored.documentId, doc);
    QCOMPARE(restored.pageNo, expectedNumber);
    QCOMPARE(restored.counter, 3);
    const QVariantList row = s.row(QStringLiteral("SELECT DocPageNo, DocScan, (SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = ?) "
                                                  "FROM Kelvra_Prikaz_Scans WHERE id = ?"), {doc, second});
    QCOMPARE(row.value(0).toInt(), expectedNumber);
    QCOMPARE(row.value(1).toByteArray(), kPage2);
    QCOMPARE(row.value(2).toInt(), 3);
    // The restored entry leaves the bin.
    QVERIFY(bin.items().isEmpty());
    // The restore is a change like any other.
    const AuditRow a = newestAudit(s, QStringLiteral("Kelvra_Prikaz_Scans"));
    QCOMPARE(a.kind, QStringLiteral("I"));
    QCOMPARE(a.key, QString::number(second));
}

void TestAudit::deletedDocumentRestoredWithItsPages()
{
    TestStore s;
    TdmMain &dm = s.dm;
    const QDateTime date(QDate(2026, 3, 29), QTime(10, 15, 0));
    // Type 4, number 17-к, importance true: every one of these fields is checked after the
    // restore.
    const int doc = dm.documents->add({4, QStringLiteral("17-к"), date, true});
    const int first = dm.pages->add(doc, kPage1).pageId;
    const int second = dm.pages->add(doc, kPage2).pageId;
    const int third = dm.pages->add(doc, kPage3).pageId;
    // A page deleted on its own before stays in the bin when the document comes back.
    QVERIFY(dm.pages->remove(third));
    // Removing the document takes its remaining two pages into the bin with it.
    dm.documents->remove(doc);
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans")).toInt(), 0);

    RecycleBinRepository bin(*dm.conADOMain);
    QVector<RecycleBinRepository::Item> items = bin.items();
    QCOMPARE(items.size(), 2);
    QVERIFY(items[0].isDocument);   // deleted last, shown first
    // pages counts only the two pages that went with the document, not the one deleted earlier.
    QCOMPARE(items[0].pages, 2);
    QCOMPARE(items[0].pageNo, 2);   // its counter when deleted
    QVERIFY(!items[1].isDocument);

    // restoreDocument returns the document's key, the same one it had before deletion.
    QCOMPARE(bin.restoreDocument(items[0].binId), doc);
    const QVariantList main = s.row(QStringLiteral("SELECT Number, Page_Number, DT, Importance, id_type FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc});
    QCOMPARE(main.value(0).toString(), QStringLiteral("17-к"));
    QCOMPARE(main.value(1).toInt(), 2);
    // The date is compared as stored text, in the format TestStore::stamp produces.
    QCOMPARE(TestStore::text(main.value(2)), TestStore::stamp(date));
    QCOMPARE(main.value(3).toInt(), 1);
    QCOMPARE(main.value(4).toInt(), 4);
    // The two pages that went with the document come back under their own keys and bytes.
    for (const auto &[id, bytes] : {qMakePair(first, kPage1), qMakePair(second, kPage2)})
        QCOMPARE(s.scalar(QStringLiteral("SELECT DocScan FROM Kelvra_Prikaz_Scans WHERE id = ? AND id_doc = ?"), {id, doc}).toByteArray(), bytes);
    // The page deleted on its own is still there to be restored, and now can be.
    items = bin.items();
    QCOMPARE(items.size(), 1);
    // With its document back, the lone page can return, and the counter goes from 2 to 3.
    QCOMPARE(bin.restorePage(items[0].binId).counter, 3);
    QCOMPARE(s.scalar(QStringLiteral("SELECT DocScan FROM Kelvra_Prikaz_Scans WHERE id = ?"), {third}).toByteArray(), kPage3);
}

void TestAudit::restoreRefusals()
{
    TestStore s;
    TdmMain &dm = s.dm;
    const int doc = dm.documents->add({1, QStringLiteral("9"), QDateTime::currentDateTime(), false});
    const int page = dm.pages->add(doc, kPage1).pageId;
    // The page goes to the bin first and its document after it.
    QVERIFY(dm.pages->remove(page));
    dm.documents->remove(doc);
    RecycleBinRepository bin(*dm.conADOMain);
    const QVector<RecycleBinRepository::Item> items = bin.items();
    QCOMPARE(items.size(), 2);
    // A page whose document is itself in the bin: nothing changes.
    const int pageBin = items[0].isDocument ? items[1].binId : items[0].binId;
    try {
        bin.restorePage(pageBin);
        QFAIL("a page was restored to a document that is gone");
    } catch (const DbError &e) {
        QVERIFY2(e.message().contains(QStringLiteral("восстановите сначала документ")), qPrintable(e.message()));
    }
    // The refused page stays in the bin.
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Bin_Pages")).toInt(), 1);
    // Restored once by another workstation: the second restore says so.
    const int docBin = items[0].isDocument ? items[0].binId : items[1].binId;
    bin.restoreDocument(docBin);
    // A second restore of the same entry throws, and the document is not duplicated.
    QVERIFY_THROWS_EXCEPTION(DbError, bin.restoreDocument(docBin));
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toInt(), 1);
}

void TestAudit::purgeErasesOnlyOlder()
{
    TestStore s;
    TdmMain &dm = s.dm;
    const int doc = dm.documents->add({1, QStringLiteral("1"), QDateTime::currentDateTime(), false});
    const int old = dm.pages->add(doc, kPage1).pageId;
    const int recent = dm.pages->add(doc, kPage2).pageId;
    QVERIFY(dm.pages->remove(old));
    QVERIFY(dm.pages->remove(recent));
    // The old page's deletion is backdated 31 days, past the 30 given to purge, while the other
    // deletion is only moments old.
    s.exec(QStringLiteral("UPDATE Kelvra_Bin_Pages SET DeletedAt = ? WHERE id = ?"),
           {TestStore::stamp(QDateTime::currentDateTime().addDays(-31)), old});
    RecycleBinRepository bin(*dm.conADOMain);
    const RecycleBinRepository::Purged purged = bin.purge(30);
    QCOMPARE(purged.pages, 1);
    QCOMPARE(purged.documents, 0);
    // Only the recent page is left in the bin.
    QCOMPARE(s.scalar(QStringLiteral("SELECT id FROM Kelvra_Bin_Pages")).toInt(), recent);
}

void TestAudit::everythingAllowedOnTheEmbeddedStore()
{
    TestStore s;
    // On the embedded store the current rights carry the Everything role with these rights set.
    const Rights rights = RightsRepository(*s.dm.conADOMain).current();
    QCOMPARE(rights.role, Rights::Role::Everything);
    QVERIFY(rights.deleteDocuments && rights.useRecycleBin && rights.publishBuilds && rights.editDictionaries);
}

void TestAudit::upgradeFromVersion4()
{
    // A store of version 4 as the previous program made it, with rows.
    QTemporaryDir dir;
    // The Kelvra file gets one document and one page, stored as version 4 stored them.
    makeVersion4File(EmbeddedStore::kelvraFile(dir.path()), QStringLiteral("Kelvra.sql"),
                     {QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) "
                                     "VALUES ('17-к', 1, '2026-03-29 10:15:00.000', 1, 1)"),
                      QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (1, 1, x'FFD8FFD9')")});
    makeVersion4File(EmbeddedStore::quorinFile(dir.path()), QStringLiteral("Quorin.sql"));
    makeVersion4File(EmbeddedStore::productionFile(dir.path()), QStringLiteral("Production.sql"));
    {
        ConnectionSettings settings;
        settings.storeFolder = dir.path();
        TdmMain dm;
        dm.configure(settings);
        dm.conADOMain->connect();
        dm.conADOUpdate->connect();
        // Connecting opens and upgrades the files, and schemaVersionFound reports the version
        // found before the upgrade.
        QCOMPARE(dm.conADOMain->schemaVersionFound(), 4);
        // The rows are kept, and every catalogue's changes are recorded from now on.
        QCOMPARE(dm.pages->countPages(1), 1);
        // Deleting page 1 after the upgrade has to be audited and go to the bin.
        QVERIFY(dm.pages->remove(1));
        QSqlQuery q(dm.conADOMain->database());
        QVERIFY(q.exec(QStringLiteral("INSERT INTO Quorin.Kelvra_FIO_DATA (TAB, FIO) VALUES (5, 'Б')")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO Production.Prog_Update (Prog_Name, Prog_ver) VALUES ('Kelvra', '2')")));
        AuditRepository audit(*dm.conADOMain);
        const QVector<AuditRepository::Entry> all = audit.list();
        QStringList tables;
        for (const auto &e : all)
            tables << e.table + QLatin1Char(' ') + e.kind;
        tables.sort();
        // There are exactly four entries: the rows made before the upgrade left none. The page
        // deletion gave the counter update and the page delete, and each other catalogue gave one
        // insert.
        QCOMPARE(tables, (QStringList{"Kelvra_FIO_DATA I", "Kelvra_Prikaz_Main U", "Kelvra_Prikaz_Scans D", "Prog_Update I"}));
        QCOMPARE(RecycleBinRepository(*dm.conADOMain).items().size(), 1);
    }
    // The upgraded store has the objects of a store made today.
    TestStore fresh;
    for (const QString &file : {QStringLiteral("Kelvra"), QStringLiteral("Quorin"), QStringLiteral("Production")}) {
        // Lists each object of one file as type and name, leaving out SQLite's internal sqlite_
        // objects. The handle is scoped before removeDatabase, as in makeVersion4File.
        auto objects = [&](const QString &folder) {
            const QString name = QStringLiteral("objects-of");
            QStringList list;
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(QDir(folder).filePath(file + QStringLiteral(".sqlite")));
                db.open();
                QSqlQuery q(db);
                q.exec(QStringLiteral("SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY 1"));
                while (q.next())
                    list << q.value(0).toString();
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
            return list;
        };
        // Each upgraded file has the same objects, by type and name, as a new store's file.
        QCOMPARE(objects(dir.path()), objects(fresh.dir.path()));
    }
}

void TestAudit::historyWindowNewestFirst()
{
    TestStore s;
    TdmMain &dm = s.dm;
    const int doc = dm.documents->add({1, QStringLiteral("17"), QDateTime::currentDateTime(), false});
    const int page = dm.pages->add(doc, kPage1).pageId;
    // The renumbering is the newest of this document's rows.
    dm.pages->renumber(page, 4);
    // A second document whose rows must not appear.
    const int other = dm.documents->add({1, QStringLiteral("18"), QDateTime::currentDateTime(), false});
    dm.pages->add(other, kPage2);

    // The window is opened for one record by table and key; the last argument is the text shown
    // after «История: ».
    HistoryWindow window(*dm.conADOMain, QStringLiteral("Kelvra_Prikaz_Main"), QString::number(doc), QStringLiteral("№ 17"));
    window.show();
    QCOMPARE(window.windowTitle(), QStringLiteral("История: № 17"));
    // The document's rows and its page's, none of the other document's; newest first.
    QStringList seen;
    // For each row, the kind and the table are read as the grid shows them.
    for (int row = 0; row < window.grid()->model()->rowCount(); ++row)
        seen << window.grid()->model()->index(row, window.grid()->columnOf(QStringLiteral("colKind"))).data().toString() + QLatin1Char(' ')
                    + window.grid()->model()->index(row, window.grid()->columnOf(QStringLiteral("colTable"))).data().toString();
    // Adding the page raised the counter first, then stored the page.
    QCOMPARE(seen, (QStringList{"изменение страница", "добавление страница", "изменение документ", "добавление документ"}));
    const int changes = window.grid()->columnOf(QStringLiteral("colChanges"));
    // Row 0, the renumbering, is put into words.
    QCOMPARE(window.grid()->model()->index(0, changes).data().toString(), QStringLiteral("Номер страницы: 1 → 4"));
    // Row 2 is the counter raised by the page add, from 0 to 1.
    QCOMPARE(window.grid()->model()->index(2, changes).data().toString(), QStringLiteral("Страниц: 0 → 1"));
    // Read only.
    QVERIFY(!window.grid()->editingEnabled());
    // No cell is editable either.
    QCOMPARE(window.grid()->model()->flags(window.grid()->model()->index(0, 0)) & Qt::ItemIsEditable, Qt::NoItemFlags);
}

// What the history window shows of a change: words, not tables' names and JSON.
void TestAudit::changesInWords_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("changes");
    QTest::addColumn<QString>("words");
    // DocPageNo is shown as Номер страницы.
    QTest::newRow("renumbered") << "U" << R"({"DocPageNo":[1,4]})" << "Номер страницы: 1 → 4";
    // The key field id is left out, the date loses its seconds and milliseconds, and false reads
    // нет. The fields come in the order of their names (DT, Importance, Number), not their order
    // in the JSON text.
    QTest::newRow("document added: key left out, date as the list shows it")
        << "I" << R"({"id":[null,7],"Number":[null,"17-к"],"DT":[null,"2026-12-13 14:47:28.848"],"Importance":[null,false]})"
        << "Дата: 13.12.2026 14:47; Важность: нет; Номер: 17-к";
    // 204800 bytes is 200 КБ (204800 / 1024); the hash itself is not shown.
    QTest::newRow("page added: the picture by its size") << "I" << R"({"DocScanHash":[null,"ab"],"DocScanSize":[null,204800]})"
                                                         << "Изображение: 200 КБ";
    // Only the hash changed, so the picture is said to be replaced.
    QTest::newRow("picture replaced, same size") << "U" << R"({"DocScanHash":["ab","cd"]})" << "Изображение: заменено";
    // Flags stored as 0 and 1 read нет and да.
    QTest::newRow("flags kept as numbers") << "U" << R"({"Importance":[0,1],"Status":[1,0]})" << "Важность: нет → да; Пройден: да → нет";
    // A deletion shows only the old values, with DateIN as a date under Месяц.
    QTest::newRow("deleted: what it held") << "D" << R"({"TabNo":[1043,null],"DateIN":["2026-12-01 00:00:00",null]})"
                                           << "Месяц: 01.12.2026; Табельный №: 1043";
    // A field with no word keeps its own name, and null reads пусто.
    QTest::newRow("a field nobody named stays") << "U" << R"({"Extra":["a",null]})" << "Extra: a → пусто";
    // Text that does not parse as JSON comes back unchanged.
    QTest::newRow("not JSON stays as it is") << "U" << "broken" << "broken";
}

void TestAudit::changesInWords()
{
    QFETCH(QString, kind);
    QFETCH(QString, changes);
    QFETCH(QString, words);
    // Only the first letter of the kind is passed.
    QCOMPARE(AuditRepository::changesText(kind.at(0), changes), words);
    // A schema prefix such as dbo. is dropped before the table is put into words; an unknown table
    // keeps its own name.
    QCOMPARE(AuditRepository::tableText(QStringLiteral("dbo.Kelvra_Prikaz_Scans")), QStringLiteral("страница"));
    QCOMPARE(AuditRepository::tableText(QStringLiteral("Unknown_Table")), QStringLiteral("Unknown_Table"));
}

void TestAudit::recycleBinWindowRestores()
{
    TestStore s;
    TdmMain &dm = s.dm;
    const int doc = dm.documents->add({1, QStringLiteral("17"), QDateTime::currentDateTime(), false});
    dm.pages->add(doc, kPage1);
    const int second = dm.pages->add(doc, kPage2).pageId;
    QVERIFY(dm.pages->remove(second));

    // The scripted dialogs record every dialog asked for, so the test can check that the restore
    // asked none.
    ScriptedDialogs dialogs;
    RecycleBinWindow window(*dm.conADOMain, dialogs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.grid()->model()->rowCount(), 1);
    QCOMPARE(window.grid()->model()->index(0, window.grid()->columnOf(QStringLiteral("colDeletedBy"))).data().toString(),
             StoreIdentity::osLogin());
    int restoredPage = 0;
    // pageRestored carries the document and the page key; the page key is kept here.
    connect(&window, &RecycleBinWindow::pageRestored, this, [&](int, int pageId) { restoredPage = pageId; });
    QVERIFY(window.restoreButton()->isEnabled());
    // The single row is current, so the click restores it.
    QTest::mouseClick(window.restoreButton(), Qt::LeftButton);
    QCOMPARE(restoredPage, second);
    QCOMPARE(s.scalar(QStringLiteral("SELECT DocScan FROM Kelvra_Prikaz_Scans WHERE id = ?"), {second}).toByteArray(), kPage2);
    // The document's counter is back at 2.
    QCOMPARE(s.scalar(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc}).toInt(), 2);
    QCOMPARE(window.grid()->model()->rowCount(), 0);
    // With the bin empty, the button turns off.
    QVERIFY(!window.restoreButton()->isEnabled());
    QVERIFY(dialogs.calls.isEmpty());

    // Without the right, the button stays off and says why.
    QVERIFY(dm.pages->remove(second));
    // The reload shows the page deleted again. The right is then taken away, and the tooltip
    // carries the clerk's refusal text, which names the role.
    window.reload();
    Rights clerk;
    clerk.role = Rights::Role::Clerk;
    window.setRestoreAllowed(false, clerk.refusal());
    QVERIFY(!window.restoreButton()->isEnabled());
    QVERIFY(window.restoreButton()->toolTip().contains(QStringLiteral("делопроизводитель")));
}

// A restore leaves the other items in view and its own message on the status line,
// also when it emptied the bin.
void TestAudit::recycleBinKeepsTheOthers()
{
    TestStore s;
    TdmMain &dm = s.dm;
    const int first = dm.documents->add({1, QStringLiteral("31"), QDateTime::currentDateTime(), false});
    const int second = dm.documents->add({1, QStringLiteral("32"), QDateTime::currentDateTime(), false});
    dm.pages->add(second, kPage1);
    dm.documents->remove(first);
    // Both documents go to the bin, one row each.
    dm.documents->remove(second);

    ScriptedDialogs dialogs;
    RecycleBinWindow window(*dm.conADOMain, dialogs);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.grid()->model()->rowCount(), 2);
    // The current row is restored without any question being asked.
    QTest::mouseClick(window.restoreButton(), Qt::LeftButton);
    QVERIFY2(dialogs.calls.isEmpty(), qPrintable(dialogs.texts().join('|')));
    QCOMPARE(window.grid()->model()->rowCount(), 1);
    QVERIFY2(window.statusLabel()->text().contains(QStringLiteral("восстановлен")), qPrintable(window.statusLabel()->text()));
    // Another row is current now, so the button stays on.
    QVERIFY(window.restoreButton()->isEnabled());
    const QString restored = window.statusLabel()->text();
    QTest::mouseClick(window.restoreButton(), Qt::LeftButton);
    QCOMPARE(window.grid()->model()->rowCount(), 0);
    QVERIFY2(window.statusLabel()->text().contains(QStringLiteral("восстановлен")), qPrintable(window.statusLabel()->text()));
    // The second message differs from the first, so the second restore wrote its own message.
    QVERIFY(window.statusLabel()->text() != restored);
    QCOMPARE(s.scalar(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Main WHERE id IN (?, ?)"), {first, second}).toInt(), 2);
    // Read again later, the empty bin says so.
    window.reload();
    // A reload with nothing in the bin replaces the last restore message.
    QCOMPARE(window.statusLabel()->text(), QStringLiteral("Корзина пуста."));
}

// The same from the main window, whose lists follow a restored document.
void TestAudit::recycleBinFromTheMainWindowKeepsTheOthers()
{
    KelvraFixture f;
    QVERIFY(f.start());
    TdmMain &dm = f.dm();
    const int first = dm.documents->add({1, QStringLiteral("41"), QDateTime::currentDateTime(), false});
    const int second = dm.documents->add({1, QStringLiteral("42"), QDateTime::currentDateTime(), false});
    const int third = dm.documents->add({1, QStringLiteral("43"), QDateTime::currentDateTime(), false});
    for (int doc : {first, second, third})
        dm.documents->remove(doc);
    // The main window's list is refreshed so it no longer holds the deleted documents.
    named<OrdersPanel>(f.main(), "ordersPanel")->refreshDocumentList(false);
    int before = 0;
    int after = 0;
    QString status;
    // The callback runs on the next modal window and sets the flag that answerModal returns.
    // Closing the window there ends the modal run, so trigger() returns.
    auto answered = KelvraFixture::answerModal([&](QWidget *window) {
        auto *bin = qobject_cast<RecycleBinWindow *>(window);
        QVERIFY(bin);
        before = bin->grid()->model()->rowCount();
        QTest::mouseClick(bin->restoreButton(), Qt::LeftButton);
        after = bin->grid()->model()->rowCount();
        status = bin->statusLabel()->text();
        bin->close();
    });
    named<QAction>(f.main(), "dxbrbtnRecycleBin")->trigger();
    QVERIFY(*answered);
    QVERIFY2(f.dialogs.texts(ScriptedDialogs::Kind::Error).isEmpty(), qPrintable(f.dialogs.texts().join('|')));
    QCOMPARE(before, 3);
    // One document was restored and two are still listed.
    QCOMPARE(after, 2);
    QVERIFY2(status.contains(QStringLiteral("восстановлен")), qPrintable(status));
}

// The clerk's way in: «История…» on both lists' pop-up menus, «Корзина» in «Справочник».
void TestAudit::historyAndBinFromTheMainWindow()
{
    KelvraFixture f;
    QVERIFY(f.start());
    TdmMain &dm = f.dm();
    const int doc = dm.documents->add({1, QStringLiteral("77"), QDateTime::currentDateTime(), false});
    dm.pages->add(doc, kPage1);
    const int second = dm.pages->add(doc, kPage2).pageId;
    named<OrdersPanel>(f.main(), "ordersPanel")->refreshDocumentList(false);
    // Makes the document the session's current one, which the history action works on.
    QVERIFY(f.app().session->showDocument(doc));

    // The document's history, newest first: its pages came after it.
    QString title;
    int rows = 0;
    auto answered = KelvraFixture::answerModal([&](QWidget *window) {
        auto *history = qobject_cast<HistoryWindow *>(window);
        QVERIFY(history);
        title = history->windowTitle();
        rows = history->grid()->model()->rowCount();
        history->close();
    });
    named<QAction>(f.main(), "dxbrbtnHistory")->trigger();
    QVERIFY(*answered);
    QCOMPARE(title, QStringLiteral("История: документ № 77"));
    // At least three rows: the document's own and those of its pages.
    QVERIFY2(rows >= 3, qPrintable(QString::number(rows)));

    // The second page deleted with «---», then brought back from the bin.
    OrdersPanel &orders = *named<OrdersPanel>(f.main(), "ordersPanel");
    PagesPanel &pages = *named<PagesPanel>(f.main(), "pagesPanel");
    // Moves from the first page to the second.
    QTest::mouseClick(named<QPushButton>(pages, "btnScanNext"), Qt::LeftButton);
    QCOMPARE(f.app().session->currentPage(), second);
    // Deletes the current page, leaving one page in the table.
    QTest::mouseClick(named<QPushButton>(pages, "btnScanDel"), Qt::LeftButton);
    QCOMPARE(f.sqlValue(QStringLiteral("SELECT count(*) FROM Kelvra_Prikaz_Scans WHERE id_doc = %1").arg(doc)).toInt(), 1);
    answered = KelvraFixture::answerModal([&](QWidget *window) {
        auto *bin = qobject_cast<RecycleBinWindow *>(window);
        QVERIFY(bin);
        QCOMPARE(bin->grid()->model()->rowCount(), 1);
        QTest::mouseClick(bin->restoreButton(), Qt::LeftButton);
        bin->close();
    });
    named<QAction>(f.main(), "dxbrbtnRecycleBin")->trigger();
    QVERIFY(*answered);
    // The bin's one row is the deleted page, which is back with its bytes, and the counter is at
    // 2.
    QCOMPARE(f.sqlValue(QStringLiteral("SELECT DocScan FROM Kelvra_Prikaz_Scans WHERE id = %1").arg(second)).toByteArray(), kPage2);
    QCOMPARE(f.sqlValue(QStringLiteral("SELECT Page_Number FROM Kelvra_Prikaz_Main WHERE id = %1").arg(doc)).toInt(), 2);
    // The list shows the counter as stored, still on the clerk's document.
    QCOMPARE(f.app().session->currentDocument(), doc);
    // The grid's dataset holds the stored counter with no manual refresh.
    QCOMPARE(named<DbGridView>(orders, "cxGrid1")->dataset()->field(QStringLiteral("Page_Number")).toInt(), 2);

    // A list record's history.
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentWidget(named<QWidget>(f.main(), "tPoly"));
    PolyclinicPanel &poly = *named<PolyclinicPanel>(f.main(), "polyclinicPanel");
    Dataset &view = *dm.qryADOFlurView;
    // The first list type is chosen when there is one.
    if (named<DbLookupBox>(poly, "cbbPolyType")->count() > 0)
        named<DbLookupBox>(poly, "cbbPolyType")->setCurrentIndex(0);
    // waitFor polls until the view is open.
    QVERIFY(f.waitFor([&] { return view.isOpen(); }));
    if (view.recordCount() == 0) {
        // No list in this store: the item says what to do.
        named<QAction>(poly, "dxbrbtnFlurHistory")->trigger();
        // With no record to show, the action warns instead of opening a window.
        QCOMPARE(f.dialogs.texts(ScriptedDialogs::Kind::Warning).last(), QStringLiteral("Выберите запись в списке."));
        return;
    }
    answered = KelvraFixture::answerModal([&](QWidget *window) {
        title = window->windowTitle();
        window->close();
    });
    named<QAction>(poly, "dxbrbtnFlurHistory")->trigger();
    QVERIFY(*answered);
    // A list record's history title names its TabNo.
    QVERIFY2(title.startsWith(QStringLiteral("История: табельный № ")), qPrintable(title));
}

void TestAudit::rightsTurnControlsOff()
{
    KelvraFixture f;
    QVERIFY(f.start());
    // The embedded store's one user may do everything.
    QCOMPARE(f.app().rights.role, Rights::Role::Everything);
    QVERIFY(named<QPushButton>(f.main(), "btnAddDoc")->isEnabled());
    QVERIFY(named<QAction>(f.main(), "dxbrbtnRecycleBin")->isEnabled());

    Rights reader;
    reader.role = Rights::Role::Reader;
    // A reader has every editing right taken away.
    reader.addDocuments = reader.addPages = reader.addListRecords = reader.editListStatus = false;
    reader.deletePages = reader.renumberPages = reader.deleteDocuments = reader.deleteListRecords = false;
    reader.editDictionaries = reader.useRecycleBin = false;
    // Each panel applies the rights to its own controls.
    named<OrdersPanel>(f.main(), "ordersPanel")->applyRights(reader);
    named<PagesPanel>(f.main(), "pagesPanel")->applyRights(reader);
    named<PolyclinicPanel>(f.main(), "polyclinicPanel")->applyRights(reader);
    const QList<QWidget *> buttons{named<QPushButton>(f.main(), "btnAddDoc"), named<QPushButton>(f.main(), "btnAddScan"), named<QPushButton>(f.main(), "btnScan"),
                                   named<QPushButton>(f.main(), "btnScanDel"), named<QPushButton>(f.main(), "btnModyfiNo"),
                                   named<QPushButton>(f.main(), "btnFlurAdd")};
    for (QWidget *button : buttons) {
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        // Each refused button shows the role's refusal as its tooltip.
        QCOMPARE(button->toolTip(), reader.refusal());
    }
    for (QAction *action : {named<QAction>(f.main(), "dxbrbtnDel"), named<QAction>(f.main(), "dxbrbtnBarFlurPopUpDel"),
                            named<QAction>(f.main(), "dxbrbtnFlurBulkAdd")})
        QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));

    // The dictionary windows follow the role too: «Добавить» is off, and says why.
    QVERIFY(named<QPushButton>(f.app().frmDocTypes, "btnAddType")->isEnabled());
    QVERIFY(named<QPushButton>(f.app().frmPolyTypes, "btnAddType")->isEnabled());
    // The main window's applyRights also reaches the dictionary windows.
    f.main().applyRights(reader);
    for (QWidget *button : {static_cast<QWidget *>(named<QPushButton>(f.app().frmDocTypes, "btnAddType")), static_cast<QWidget *>(named<QPushButton>(f.app().frmPolyTypes, "btnAddType"))}) {
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
        QCOMPARE(button->toolTip(), reader.refusal());
    }
    for (QAction *action : {named<QAction>(f.main(), "dxbrbtnEditTypes"), named<QAction>(f.main(), "dxbrbtnPolyTypesDel")})
        QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
}

// A new server gets from its scripts what kelvra-admin upgrade gives an older one.
void TestAudit::serverScriptsCarryTheTrail_data()
{
    QTest::addColumn<int>("engine");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("script");
    // On PostgreSQL one script holds the trail for all three schemas; on SQL Server each catalogue
    // is checked against the script named in its row.
    QTest::newRow("PostgreSQL, all three schemas") << int(SqlDialect::Engine::PostgreSql) << "Kelvra" << "postgresql/05_audit.sql";
    QTest::newRow("SQL Server Kelvra") << int(SqlDialect::Engine::SqlServer) << "Kelvra" << "mssql/01_Kelvra.sql";
    QTest::newRow("SQL Server Quorin") << int(SqlDialect::Engine::SqlServer) << "Quorin" << "mssql/05_Audit.sql";
    QTest::newRow("SQL Server Production") << int(SqlDialect::Engine::SqlServer) << "Production" << "mssql/05_Audit.sql";
}

void TestAudit::serverScriptsCarryTheTrail()
{
    QFETCH(int, engine);
    QFETCH(QString, catalogue);
    QFETCH(QString, script);
    QFile file(QStringLiteral(KELVRA_DB_DIR "/") + script);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Carriage returns are dropped, so scripts with CRLF line ends still compare with the
    // generated statements.
    const QString text = QString::fromUtf8(file.readAll()).remove(QLatin1Char('\r'));
    const QStringList statements = SchemaVersion::auditObjects(SqlDialect::Engine(engine), catalogue, QStringLiteral("dbo"));
    QVERIFY(statements.size() >= 7);   // the table, its sequence, indexes, guard and a trigger at least
    for (const QString &statement : statements)
        QVERIFY2(text.contains(statement + QLatin1Char(';')), qPrintable(statement));
    // And what version 6 adds to the trail; on PostgreSQL init's last script
    // (the store's identity) brings the version up to this program's.
    QString scripts = text;
    if (engine == int(SqlDialect::Engine::PostgreSql)) {
        // On PostgreSQL the store script is added to the searched text, because the version is
        // brought up there.
        QFile last(QStringLiteral(KELVRA_DB_DIR "/postgresql/07_store.sql"));
        QVERIFY(last.open(QIODevice::ReadOnly));
        scripts += QString::fromUtf8(last.readAll()).remove(QLatin1Char('\r'));
    }
    QStringList later;
    for (const SchemaVersion::Step &step : SchemaVersion::steps()) {
        // Only the version 6 step counts, and only for the Kelvra catalogue.
        if (step.version == 6 && catalogue == QLatin1String("Kelvra"))
            later << SchemaVersion::stepStatements(step, SqlDialect::Engine(engine));
    }
    for (const QString &statement : later)
        QVERIFY2(scripts.contains(statement + QLatin1Char(';')), qPrintable(statement));
    if (engine == int(SqlDialect::Engine::PostgreSql))
        QVERIFY(scripts.contains(QStringLiteral("UPDATE kelvra.Kelvra_Schema_Version SET Version = %1;").arg(SchemaVersion::current())));
    // SQL Server: a trigger starts its own batch.
    if (engine == int(SqlDialect::Engine::SqlServer)) {
        for (const QString &statement : statements + later) {
            if (statement.startsWith(QLatin1String("CREATE OR ALTER TRIGGER")))
                QVERIFY2(text.contains(QStringLiteral("GO\n") + statement), qPrintable(statement));
        }
    }
}

void TestAudit::rightsGateSaysWhy()
{
    QPushButton button(QStringLiteral("---"));
    button.setToolTip(QStringLiteral("Удалить страницу"));
    Rights clerk;
    clerk.role = Rights::Role::Clerk;
    // Refused: the button is disabled and its tooltip is replaced by the role's refusal.
    RightsGate::apply(&button, false, clerk);
    QVERIFY(!button.isEnabled());
    QCOMPARE(button.toolTip(), QStringLiteral("Недоступно для роли «делопроизводитель»: сервер не разрешит это действие."));
    // Another login with the right: the control and its own hint are back.
    RightsGate::apply(&button, true, Rights{});
    QVERIFY(button.isEnabled());
    QCOMPARE(button.toolTip(), QStringLiteral("Удалить страницу"));
}

// The command line is visible to every user of the machine (ps): no password on it.
void TestAudit::passwordNeverOnTheCommandLine()
{
    QTemporaryDir dir;
    // Both forms of the option are tried: the value as the next argument, and the value after =.
    for (const QString &option : {QStringLiteral("--password"), QStringLiteral("--password=secret-pw")}) {
        QStringList args{QStringLiteral("--store"), dir.path(), QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("ivanova"),
                         QStringLiteral("--role"), QStringLiteral("clerk"), option};
        if (!option.contains(QLatin1Char('=')))
            args << QStringLiteral("secret-pw");
        const AdminRun run = admin(args);
        // Exit code 2 is returned, and the message must not echo the password.
        QCOMPARE(run.code, 2);
        QVERIFY2(run.err.contains(QStringLiteral("Параметра --password больше нет")), qPrintable(run.err));
        QVERIFY(!run.err.contains(QStringLiteral("secret-pw")));
    }
}

// SQL Server cannot run here: the hashed form its CREATE LOGIN takes is checked by its parts.
void TestAudit::sqlServerPasswordHashed()
{
    const QString password = QStringLiteral("Пароль-1");
    const QByteArray salt = QByteArray::fromHex("a1b2c3d4");
    const QByteArray hash = sqlServerPasswordHash(password, salt);
    // 70 bytes: the two-byte header 0200, the four-byte salt and a 64-byte SHA-512.
    QCOMPARE(hash.size(), 2 + 4 + 64);
    QCOMPARE(hash.left(2), QByteArray::fromHex("0200"));
    QCOMPARE(hash.mid(2, 4), salt);
    QByteArray utf16le;
    // Builds UTF-16 little-endian bytes by hand, low byte first for each character.
    for (const QChar c : password)
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    // The digest covers the password's UTF-16LE bytes followed by the salt.
    QCOMPARE(hash.mid(6), QCryptographicHash::hash(utf16le + salt, QCryptographicHash::Sha512));
    // Each login gets a salt of its own.
    QVERIFY(sqlServerPasswordHash(password) != sqlServerPasswordHash(password));
}

// A change past a dropped audit trigger would leave no trace: the store is not opened.
void TestAudit::embeddedStoreWithoutItsTrailIsRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("trigger");
    // Each row names a store file and one of its audit triggers.
    QTest::newRow("a document's inserts") << "Kelvra.sqlite" << "Kelvra_Audit_Kelvra_Prikaz_Main_i";
    QTest::newRow("the guard of the trail") << "Kelvra.sqlite" << "Kelvra_Audit_no_delete";
    QTest::newRow("what leaves the bin") << "Kelvra.sqlite" << "Kelvra_Audit_Kelvra_Bin_Pages_d";
    QTest::newRow("page text") << "Kelvra.sqlite" << "Kelvra_Audit_Kelvra_Prikaz_ScanText_u";
    QTest::newRow("personnel") << "Quorin.sqlite" << "Kelvra_Audit_Kelvra_FIO_DATA_u";
    QTest::newRow("published builds") << "Production.sqlite" << "Kelvra_Audit_Prog_Update_d";
}

void TestAudit::embeddedStoreWithoutItsTrailIsRefused()
{
    QFETCH(QString, file);
    QFETCH(QString, trigger);
    QTemporaryDir dir;
    // Creates a new embedded store with all three files.
    EmbeddedStore::ensure(dir.path());
    const QString path = QDir(dir.path()).filePath(file);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("drop-trigger"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // The trigger is dropped through a raw connection, outside the program.
        QVERIFY2(q.exec(QStringLiteral("DROP TRIGGER %1").arg(trigger)), qPrintable(q.lastError().text()));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("drop-trigger"));
    ConnectionSettings settings;
    settings.storeFolder = dir.path();
    TdmMain dm;
    dm.configure(settings);
    // Production.sqlite is opened by the update connection and the other files by the main one.
    Connection &con = file == QLatin1String("Production.sqlite") ? *dm.conADOUpdate : *dm.conADOMain;
    try {
        con.connect();
        QFAIL("the store was opened without its audit trigger");
    } catch (const DbError &e) {
        // The message names the file with the system's separators and names the missing trigger.
        QVERIFY2(e.message().contains(QDir::toNativeSeparators(path)) && e.message().contains(trigger), qPrintable(e.message()));
    }
    // The trigger is one the check knows to look for.
    QVERIFY(SchemaVersion::sqliteAuditTriggerNames(QString(file).remove(QStringLiteral(".sqlite"))).contains(trigger));
}

QTEST_MAIN(TestAudit)
#include "test_audit.moc"

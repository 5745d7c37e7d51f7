// Page text: the Russian word forms, recognition of pages rendered from known
// text, the index and its search, the admin command, the background worker and
// the search window driven by keys; checked with plain SQL.
#include "admin/AdminCommands.h"
#include "app/Accessibility.h"
#include "app/TfrmMain.h"
#include "data/Connection.h"
#include "records/TdmMain.h"
#include "data/Dataset.h"
#include "fixture/KelvraFixture.h"
#include "fixture/TestStore.h"
#include "fixture/TextPages.h"
#include "ocr/PageRecognizer.h"
#include "ocr/PageTextStore.h"
#include "ocr/RussianStemmer.h"
#include "ocr/TextRecognitionJob.h"
#include "textsearch/PageTextWorker.h"
#include "textsearch/TextSearchWindow.h"
#include "widgets/DbGridView.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSysInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

namespace {

using TextPages::render;
// Text drawn onto test pages; later checks expect words of kOrderText (назначении ответственного,
// пожарную) and of kOtherText (утверждение графика, отпусков) to be read back out of the rendered
// images, and neither text to hold the other's words.
const QString kOrderText = TextPages::orderText();
const QString kOtherText = TextPages::otherText();

// Types text as a keyboard would, Cyrillic included (QTest::keyClicks takes ASCII only).
void typeText(QWidget *widget, const QString &text)
{
    // Each character goes out as its own press and release with Key_unknown and the character as
    // the event text, so a line edit inserts it from the text rather than from a key code.
    for (QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Wraps the data module's open connection and its SQL dialect, so the store reads and writes the
// same database the program or TestStore uses.
PageTextStore storeOf(TdmMain &dm)
{
    return PageTextStore(dm.conADOMain->database(), dm.conADOMain->dialect());
}

// Formats each hit as "number/page", e.g. document 12-К page 1 gives "12-К/1", keeping the order
// search returned, so a QCOMPARE on the list checks order as well as membership.
QStringList hitNumbers(const QVector<PageTextStore::Hit> &hits)
{
    QStringList numbers;
    for (const auto &h : hits)
        numbers << QStringLiteral("%1/%2").arg(h.number).arg(h.pageNo);
    return numbers;
}

} // namespace

// Each private slot is a test; a slot ending in _data fills rows that the slot of the same name
// reads back with QFETCH.
class TestTextSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stems_data();
    void stems();
    void wordFormsFindEachOther_data();
    void wordFormsFindEachOther();
    void snippetMarksMatchedWords();
    void recognisedPagesAreFoundByAnyForm_data();
    void recognisedPagesAreFoundByAnyForm();
    void badPagesAreRecordedNotRetried_data();
    void badPagesAreRecordedNotRetried();
    void deletedPageTakesItsText();
    void missingLanguageDataIsOneMessage();
    void adminCommandRecognisesAndResumes();
    void staleClaim_data();
    void staleClaim();
    void abandonedClaimsAreTakenAgain();
    void killedRecognitionIsResumed();
    void workerRecognisesNewPages();
    void windowFindsAndShowsThePage();
    void exportedPdfCarriesTheText();
};

// The rows pin the stemmer's rules: -ие and -ии reach the same stem, doubled нн is left single,
// derivational -ость and -ости go, upper case and ё fold to lower-case е, Latin stays as written
// but lower-cased, and two-letter words are kept whole.
void TestTextSearch::stems_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("stem");
    QTest::newRow("noun -ие") << "назначение" << "назначен";
    QTest::newRow("noun -ии") << "назначении" << "назначен";
    QTest::newRow("verb -ить") << "назначить" << "назнач";
    QTest::newRow("adjective, нн undoubled") << "ответственного" << "ответствен";
    QTest::newRow("derivational -ость") << "безопасность" << "безопасн";
    QTest::newRow("derivational -ости") << "безопасности" << "безопасн";
    QTest::newRow("plural") << "приказы" << "приказ";
    QTest::newRow("capitals and ё") << "ЁЛКИ" << "елк";
    QTest::newRow("reflexive verb") << "проводится" << "провод";
    QTest::newRow("latin kept") << "ISO9001" << "iso9001";
    QTest::newRow("short word kept") << "за" << "за";
}

void TestTextSearch::stems()
{
    QFETCH(QString, word);
    QFETCH(QString, stem);
    // Exact equality: an extra or a missing letter in the stem fails the row.
    QCOMPARE(RussianStemmer::stem(word), stem);
}

void TestTextSearch::wordFormsFindEachOther_data()
{
    QTest::addColumn<QString>("searched");
    QTest::addColumn<QString>("written");
    QTest::newRow("назначение / назначении") << "назначение" << "назначении";
    QTest::newRow("назначение / назначить") << "назначение" << "назначить";
    QTest::newRow("назначить / назначение") << "назначить" << "назначение";
    QTest::newRow("ответственный / ответственного") << "ответственный" << "ответственного";
    QTest::newRow("безопасность / безопасности") << "безопасность" << "безопасности";
    QTest::newRow("приказ / приказами") << "приказ" << "приказами";
}

// Search does not need equal stems: the page word's stem must start with the searched word's
// prefix. The verb stems to "назнач" and the noun to "назначен", so in both directions the prefix
// of either must be no longer than "назнач".
void TestTextSearch::wordFormsFindEachOther()
{
    QFETCH(QString, searched);
    QFETCH(QString, written);
    // On failure the message shows the written word's stem and the searched word's prefix side by
    // side.
    QVERIFY2(RussianStemmer::stem(written).startsWith(RussianStemmer::searchPrefix(searched)),
             qPrintable(RussianStemmer::stem(written) + " / " + RussianStemmer::searchPrefix(searched)));
}

void TestTextSearch::snippetMarksMatchedWords()
{
    // The literal angle brackets test that page text is escaped before it is put into a rich-text
    // snippet.
    const QString text = QStringLiteral("Приказ <об> отпусках. О назначении ответственного лица.");
    const QString snippet = textSnippet(text, PageTextStore::searchWords(QStringLiteral("назначение ответственный")));
    // Matched words keep their written forms inside <b>, and two neighbouring matches are each
    // marked on their own.
    QVERIFY2(snippet.contains(QStringLiteral("<b>назначении</b> <b>ответственного</b>")), qPrintable(snippet));
    QVERIFY2(snippet.contains(QStringLiteral("&lt;об&gt;")), qPrintable(snippet));
    // Empty page text yields an empty snippet even when there are words to mark.
    QVERIFY(textSnippet(QString(), {QStringLiteral("x")}).isEmpty());
}

void TestTextSearch::recognisedPagesAreFoundByAnyForm_data()
{
    // Expected hits come in the order search returns them; every word of a query must be on the
    // same page.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("the word as written") << "назначении" << QStringList{"12-К/1"};
    QTest::newRow("another form of it") << "назначение" << QStringList{"12-К/1"};
    QTest::newRow("the verb") << "назначить" << QStringList{"12-К/1"};
    QTest::newRow("two words, both needed") << "ответственный безопасность" << QStringList{"12-К/1"};
    QTest::newRow("a word of another page") << "утверждение графика" << QStringList{"7/2"};
    // Each word exists on some page, but on different pages, so nothing matches.
    QTest::newRow("words of two pages: none") << "назначение графика" << QStringList{};
    // The document number matches regardless of case.
    QTest::newRow("the number, lower case") << "12-к" << QStringList{"12-К/1"};
    // Matching the type returns every page of the document of that type, not only pages whose text
    // holds the word.
    QTest::newRow("the type") << "Медосмотр" << QStringList{"7/1", "7/2"};
    // The type narrows to the document and the page word narrows to its page.
    QTest::newRow("the type and a word") << "медосмотр отпусков" << QStringList{"7/2"};
    QTest::newRow("nothing") << "бухгалтерия" << QStringList{};
}

void TestTextSearch::recognisedPagesAreFoundByAnyForm()
{
    QFETCH(QString, query);
    QFETCH(QStringList, found);
    // One store for every row: recognising is the slow part.
    static TestStore *store = nullptr;
    if (!store) {
        store = new TestStore;
        // The first document has one page of kOrderText; the second has a page holding only ГРАФИК
        // and a page of kOtherText.
        const int order = store->addDocument(QStringLiteral("12-К"), QDateTime(QDate(2026, 3, 2), QTime(9, 0)), 1, 1);
        store->addPage(order, 1, render(kOrderText));
        const int other = store->addDocument(QStringLiteral("7"), QDateTime(QDate(2026, 3, 5), QTime(9, 0)), 2, 2);
        // With ГРАФИК alone on page 1, "утверждение графика" must still find only page 2, because
        // both words have to be on one page.
        store->addPage(other, 1, render(QStringLiteral("ГРАФИК")));
        store->addPage(other, 2, render(kOtherText));
        TextRecognitionJob job(store->settings);
        TextRecognitionJob::Options options;
        // Two parallel jobs recognise the three pages; the summary must count all three recognised
        // and report no setup error.
        options.jobs = 2;
        const auto summary = job.run(options);
        QVERIFY2(summary.setupError.isEmpty(), qPrintable(summary.setupError));
        QCOMPARE(summary.recognised, 3);
        // The text is read back through Scans to reach the document, confirming that word forms
        // are kept as written, which the snippets depend on.
        const QString text = store->scalar(QStringLiteral("SELECT PageText FROM Kelvra_Prikaz_ScanText t "
                                                          "JOIN Kelvra_Prikaz_Scans s ON s.id = t.id_scan WHERE s.id_doc = ?"),
                                           {order}).toString();
        QVERIFY2(text.contains(QStringLiteral("назначении ответственного")), qPrintable(text));
        // Engine records which recognizer produced the text.
        QVERIFY(store->scalar(QStringLiteral("SELECT Engine FROM Kelvra_Prikaz_ScanText LIMIT 1")).toString().startsWith("tesseract"));
    }
    // Runs for every row against the shared, already recognised store.
    QCOMPARE(hitNumbers(storeOf(store->dm).search(query)), found);
}

void TestTextSearch::badPagesAreRecordedNotRetried_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // false means the page ends with no text and a failure message; true means text was stored,
    // possibly empty, as for a blank page.
    QTest::addColumn<bool>("recognised");
    QByteArray truncated = render(kOtherText);
    // Keeping only the first third of the JPEG leaves a partial image the decoder can still read
    // in part.
    truncated.truncate(truncated.size() / 3);
    // A JPEG header claiming 65535 x 65535 pixels.
    QByteArray huge = render(QStringLiteral("x"), QSize(64, 64));
    // Finds the SOF0 marker. In the JPEG layout the marker is followed by a two-byte length and a
    // one-byte precision, so offsets 5–6 hold the height and 7–8 the width; setting all four bytes
    // to 0xFF makes both 65535. indexOf returns -1 when the marker is missing, hence the check.
    const int sof = huge.indexOf(QByteArray("\xFF\xC0", 2));
    QVERIFY(sof > 0);
    huge[sof + 5] = char(0xFF);
    huge[sof + 6] = char(0xFF);
    huge[sof + 7] = char(0xFF);
    huge[sof + 8] = char(0xFF);
    QTest::newRow("zero bytes") << QByteArray() << false;
    QTest::newRow("not a picture") << QByteArray("%PDF-1.4 not a scan") << false;
    QTest::newRow("header claiming 65535x65535") << huge << false;
    QTest::newRow("truncated JPEG: what is there") << truncated << true;
    QTest::newRow("blank page: no text") << render(QString()) << true;
}

void TestTextSearch::badPagesAreRecordedNotRetried()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, recognised);
    TestStore store;
    const int doc = store.addDocument(QStringLiteral("1"), QDateTime::currentDateTime(), 1, 1);
    const int page = store.addPage(doc, 1, bytes);
    TextRecognitionJob job(store.settings);
    auto summary = job.run({});
    // Good or bad, the single page is counted exactly once, as recognised or as failed.
    QCOMPARE(summary.recognised + summary.failed, 1);
    // Column 0 says whether text was stored; column 1 holds the failure message.
    const QVariantList row = store.row(QStringLiteral("SELECT PageText IS NOT NULL, Failure FROM Kelvra_Prikaz_ScanText WHERE id_scan = ?"), {page});
    QCOMPARE(row.value(0).toBool(), recognised);
    // A failure must leave a real message, not the in-progress marker; otherwise the page would
    // look like an interrupted claim and be taken again.
    if (!recognised)
        QVERIFY2(!row.value(1).toString().isEmpty() && row.value(1).toString() != PageTextStore::failureInProgress(),
                 qPrintable(row.value(1).toString()));
    // The next run, like the next start, leaves the page alone.
    summary = job.run({});
    // A row now exists for the page whether it failed or not, so the second run finds nothing to
    // do.
    QCOMPARE(summary.recognised + summary.failed, 0);
}

void TestTextSearch::deletedPageTakesItsText()
{
    TestStore store;
    const int doc = store.addDocument(QStringLiteral("5"), QDateTime::currentDateTime(), 1, 1);
    const int page = store.addPage(doc, 1);
    PageTextStore text = storeOf(store.dm);
    // The text table must exist before a claim can insert into it.
    text.ensureSchema();
    // A claim inserts the page's row; a second claim on the same page returns false.
    QVERIFY(text.claim({page, doc}, QStringLiteral("test")));
    QVERIFY2(!text.claim({page, doc}, QStringLiteral("test")), "a page is taken once");
    text.saveText(page, QStringLiteral("О назначении"), QStringLiteral("test"));
    QCOMPARE(text.search(QStringLiteral("назначение")).size(), 1);
    // Only the document row is deleted, yet its page text must vanish as well, leaving nothing for
    // search to return.
    store.exec(QStringLiteral("DELETE FROM Kelvra_Prikaz_Main WHERE id = ?"), {doc});
    QCOMPARE(store.scalar(QStringLiteral("SELECT COUNT(*) FROM Kelvra_Prikaz_ScanText")).toInt(), 0);
    QCOMPARE(text.search(QStringLiteral("назначение")).size(), 0);
}

void TestTextSearch::missingLanguageDataIsOneMessage()
{
    TestStore store;
    // Two pages, so the check below proves the missing data is reported once per run and not once
    // per page.
    const int doc = store.addDocument(QStringLiteral("1"), QDateTime::currentDateTime(), 1, 2);
    store.addPage(doc, 1);
    store.addPage(doc, 2);
    QTemporaryDir empty;
    const QByteArray saved = qgetenv("TESSDATA_PREFIX");
    // Points the language-data lookup at an empty directory; the guard puts the old value back, or
    // unsets the variable when it was empty, even if a check fails.
    qputenv("TESSDATA_PREFIX", empty.path().toUtf8());
    auto restore = qScopeGuard([&] {
        if (saved.isEmpty())
            qunsetenv("TESSDATA_PREFIX");
        else
            qputenv("TESSDATA_PREFIX", saved);
    });
    // The message names the package that supplies the Russian data.
    QVERIFY(PageRecognizer::missingLanguageData().contains(QStringLiteral("tesseract-ocr-rus")));
    QString out, err;
    QTextStream o(&out), e(&err);
    // Exit code 1 marks a setup failure, as distinct from 2 for bad arguments.
    QCOMPARE(runAdmin({QStringLiteral("--store"), store.dir.path(), QStringLiteral("ocr")}, o, e), 1);
    e.flush();
    QCOMPARE(err.count(QStringLiteral("tesseract-ocr-rus")), 1);
    // Nothing is written, so every page is still there for a later run once the data is installed.
    QCOMPARE(store.scalar(QStringLiteral("SELECT COUNT(*) FROM Kelvra_Prikaz_ScanText")).toInt(), 0);
}

void TestTextSearch::adminCommandRecognisesAndResumes()
{
    TestStore store;
    const int old = store.addDocument(QStringLiteral("1"), QDateTime(QDate(2020, 1, 10), QTime(9, 0)), 1, 1);
    store.addPage(old, 1, render(kOtherText));
    const int recent = store.addDocument(QStringLiteral("2"), QDateTime(QDate(2026, 5, 10), QTime(9, 0)), 1, 1);
    store.addPage(recent, 1, render(kOrderText));
    // Prepends the store directory to each command, flushes the output so the caller sees all of
    // it, and returns the exit code.
    auto admin = [&](const QStringList &args, QString *output = nullptr) {
        QString out, err;
        QTextStream o(&out), e(&err);
        const int code = runAdmin(QStringList{QStringLiteral("--store"), store.dir.path()} + args, o, e);
        o.flush();
        if (output)
            *output = out;
        return code;
    };
    QString out;
    // --since skips documents dated before the given day, so only the recent document is
    // recognised.
    QCOMPARE(admin({QStringLiteral("ocr"), QStringLiteral("--since"), QStringLiteral("01.01.2026"), QStringLiteral("--jobs"), QStringLiteral("2")}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("распознано 1,")), qPrintable(out));
    QCOMPARE(store.scalar(QStringLiteral("SELECT id_doc FROM Kelvra_Prikaz_ScanText")).toInt(), recent);
    // Without --since the older page left behind is taken; a third run then has nothing to do.
    QCOMPARE(admin({QStringLiteral("ocr")}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("распознано 1,")), qPrintable(out));
    QCOMPARE(admin({QStringLiteral("ocr")}, &out), 0);
    QVERIFY2(out.contains(QStringLiteral("распознано 0,")), qPrintable(out));
    // Zero jobs and a --since that is not a date are both rejected with exit code 2.
    QCOMPARE(admin({QStringLiteral("ocr"), QStringLiteral("--jobs"), QStringLiteral("0")}), 2);
    QCOMPARE(admin({QStringLiteral("ocr"), QStringLiteral("--since"), QStringLiteral("вчера")}), 2);
}

// Whether a claim left in the store will ever be finished: a process id says
// nothing across machines, so another workstation's claim waits for its heartbeat's timeout.
void TestTextSearch::staleClaim_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("age");       // seconds since its last heartbeat
    QTest::addColumn<bool>("running");  // whether its process runs on this machine
    QTest::addColumn<bool>("stale");

    // Rows sit on both sides of the timeout: timeout-1 is fresh and timeout is stale, so a claim
    // becomes stale at exactly this age.
    const int timeout = PageTextStore::ClaimTimeoutSeconds;
    // Both claims carry the same pid but different hosts, so any difference in outcome comes from
    // the host alone.
    const QString here = PageTextStore::claimText(QStringLiteral("desk-1"), 4242);
    const QString there = PageTextStore::claimText(QStringLiteral("desk-2"), 4242);
    // On this machine with its process gone, a claim is stale after one second, long before the
    // timeout.
    QTest::newRow("ours, process gone: at once") << here << 1 << false << true;
    QTest::newRow("ours, process running") << here << 10 << true << false;
    // A running pid does not save a claim whose heartbeat has been silent for the whole timeout.
    QTest::newRow("ours, running but silent past the timeout (pid reused)") << here << timeout << true << true;
    // Host names compare without regard to case.
    QTest::newRow("host name in another case") << PageTextStore::claimText(QStringLiteral("DESK-1"), 4242) << 1 << false << true;
    QTest::newRow("another workstation's, fresh") << there << timeout - 1 << false << false;
    QTest::newRow("another workstation's, silent past the timeout") << there << timeout << false << true;
    // The bare in-progress marker carries no host or pid, so only its age decides.
    QTest::newRow("an older version's claim, fresh") << PageTextStore::failureInProgress() << 60 << false << false;
    QTest::newRow("an older version's claim, silent") << PageTextStore::failureInProgress() << timeout + 1 << false << true;
    // Any other Failure text is a recorded result and is never taken back, even after a day.
    QTest::newRow("a recorded failure is no claim") << QStringLiteral("это не изображение JPEG") << 86400 << false << false;
}

void TestTextSearch::staleClaim()
{
    QFETCH(QString, failure);
    QFETCH(int, age);
    QFETCH(bool, running);
    QFETCH(bool, stale);
    // The callback answers whether a pid runs on this machine: true only for 4242, and only in
    // rows marked running.
    QCOMPARE(PageTextStore::isStaleClaim(failure, age, QStringLiteral("desk-1"), [&](qint64 pid) { return pid == 4242 && running; }),
             stale);
}

// Claims left in the store: ours of a process that is gone, another
// workstation's silent for ten minutes, another's renewed a minute ago.
void TestTextSearch::abandonedClaimsAreTakenAgain()
{
    TestStore store;
    const int doc = store.addDocument(QStringLiteral("1"), QDateTime::currentDateTime(), 1, 4);
    QVector<int> pages;
    for (int i = 1; i <= 4; ++i)
        pages << store.addPage(doc, i);
    PageTextStore text = storeOf(store.dm);
    text.ensureSchema();
    // A shell that exits at once yields a pid known to have ended on this machine.
    QProcess ended;
    ended.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exit 0")});
    QVERIFY(ended.waitForStarted());
    const qint64 gone = ended.processId();
    QVERIFY(ended.waitForFinished());
    const QString host = QSysInfo::machineHostName();
    // Writes a claim row whose RecognizedAt, the heartbeat time, lies the given number of minutes
    // in the past, in local time with milliseconds.
    auto claim = [&](int page, const QString &failure, int minutesAgo) {
        store.exec(QStringLiteral("INSERT INTO Kelvra_Prikaz_ScanText (id_scan, id_doc, Engine, RecognizedAt, Failure) "
                                  "VALUES (?, ?, 'test', strftime('%Y-%m-%d %H:%M:%f','now','localtime','-%1 minutes'), ?)")
                       .arg(minutesAgo),
                   {page, doc, failure});
    };
    // Released: our claim of the ended process and the other host's claim ten minutes old. Kept:
    // the other host's claim one minute old and this process's own. Hence 2 released, with
    // pages[2] and pages[3] remaining.
    claim(pages[0], PageTextStore::claimText(host, gone), 0);
    claim(pages[1], PageTextStore::claimText(QStringLiteral("other-desk"), 1), 10);
    claim(pages[2], PageTextStore::claimText(QStringLiteral("other-desk"), 1), 1);
    claim(pages[3], PageTextStore::claimText(host, QCoreApplication::applicationPid()), 0);

    TextRecognitionJob job(store.settings);
    QCOMPARE(job.releaseStaleClaims(), 2);
    // The ordered subquery makes group_concat list the ids as "a,b" in ascending order.
    QCOMPARE(store.scalar(QStringLiteral("SELECT group_concat(id_scan) FROM (SELECT id_scan FROM Kelvra_Prikaz_ScanText ORDER BY id_scan)"))
                 .toString(),
             QStringLiteral("%1,%2").arg(pages[2]).arg(pages[3]));
    // A heartbeat renews only this process's own claims.
    store.exec(QStringLiteral("UPDATE Kelvra_Prikaz_ScanText SET RecognizedAt = '2000-01-01 00:00:00.000'"));
    // All heartbeats were set back to an old time first, so only rows the heartbeat touches can
    // move forward.
    text.heartbeat();
    // The fixed-width, year-first format lets a plain string comparison act as a date comparison.
    QCOMPARE(store.scalar(QStringLiteral("SELECT RecognizedAt > '2001' FROM Kelvra_Prikaz_ScanText WHERE id_scan = ?"), {pages[3]}).toInt(), 1);
    QCOMPARE(store.scalar(QStringLiteral("SELECT RecognizedAt FROM Kelvra_Prikaz_ScanText WHERE id_scan = ?"), {pages[2]}).toString(),
             QStringLiteral("2000-01-01 00:00:00.000"));
}

// `kelvra-admin ocr` killed while its pages are claimed: the next run takes them
// again at once (the claims' process is gone) and says so.
void TestTextSearch::killedRecognitionIsResumed()
{
    TestStore store;
    // Six large pages keep recognition busy long enough to kill it midway; the odd pages carry
    // kOrderText.
    const int doc = store.addDocument(QStringLiteral("9"), QDateTime::currentDateTime(), 1, 6);
    for (int i = 1; i <= 6; ++i)
        store.addPage(doc, i, render(i % 2 ? kOrderText : kOtherText, QSize(2400, 1600)));
    // Counts pages taken but not yet read: no text, and a Failure starting with the in-progress
    // marker, which is how claims carrying a host and pid are written.
    const QString claims = QStringLiteral("SELECT COUNT(*) FROM Kelvra_Prikaz_ScanText WHERE PageText IS NULL AND Failure LIKE '%1%'")
                               .arg(PageTextStore::failureInProgress());

    QProcess first;
    // The command runs as a separate process so it can be killed while holding claims.
    first.start(QStringLiteral(KELVRA_ADMIN_PATH), {QStringLiteral("--store"), store.dir.path(), QStringLiteral("ocr"),
                                                    QStringLiteral("--jobs"), QStringLiteral("1")});
    QVERIFY(first.waitForStarted());
    // Waits up to a minute for the first claim; on a timeout the process's error output is shown.
    QVERIFY2(KelvraFixture::waitFor([&] { return store.scalar(claims).toInt() > 0; }, 60000),
             first.readAllStandardError().constData());
    // A kill lets no cleanup run, so its claims stay behind with a pid that no longer exists here.
    first.kill();
    QVERIFY(first.waitForFinished());
    const int left = store.scalar(claims).toInt();
    if (left == 0)
        QSKIP("the recognition finished its claimed pages before it could be killed");

    QString out, err;
    QTextStream o(&out), e(&err);
    // Runs in-process with two jobs; the dead pid on this host makes the claims stale at once,
    // without waiting for the timeout.
    QCOMPARE(runAdmin({QStringLiteral("--store"), store.dir.path(), QStringLiteral("ocr"), QStringLiteral("--jobs"), QStringLiteral("2")}, o, e), 0);
    o.flush();
    // The output must report the abandoned pages found and how many were continued, both equal to
    // the claims left after the kill.
    QVERIFY2(out.contains(QStringLiteral("Страниц, брошенных прерванным распознаванием: %1").arg(left)), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("из них продолжено после прерванного распознавания %1").arg(left)), qPrintable(out));
    // Every page read, none left marked as being read.
    QCOMPARE(store.scalar(claims).toInt(), 0);
    QCOMPARE(store.scalar(QStringLiteral("SELECT COUNT(*) FROM Kelvra_Prikaz_ScanText WHERE PageText IS NOT NULL")).toInt(), 6);
    // Only the three odd pages hold kOrderText, so only they match.
    QCOMPARE(storeOf(store.dm).search(QStringLiteral("пожарную")).size(), 3);
}

void TestTextSearch::workerRecognisesNewPages()
{
    TestStore store;
    const int doc = store.addDocument(QStringLiteral("3"), QDateTime::currentDateTime(), 1, 2);
    // Stored before start; the worker must never recognise it.
    store.addPage(doc, 1, render(kOtherText));   // stored before the start: not the worker's
    PageTextWorker worker(store.settings, QStringLiteral(KELVRA_ADMIN_PATH));
    // Records each pagesRecognised emission so the test can wait for the first one.
    QSignalSpy recognised(&worker, &PageTextWorker::pagesRecognised);
    worker.start();
    // The worker's first look only notes where the pages end.
    QVERIFY(KelvraFixture::waitFor([&] {
        return store.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'Kelvra_Prikaz_ScanText'")).toInt() == 1;
    }));
    // The short wait keeps the new page after the point the first pass noted.
    QTest::qWait(200);
    const int page = store.addPage(doc, 2, render(kOrderText));
    // Asks the worker to look now rather than at its next scheduled check.
    worker.wake();
    QVERIFY(KelvraFixture::waitFor([&] { return !recognised.isEmpty(); }, 60000));
    // Only the new page has a row; the earlier page has none at all, not even a failure.
    QCOMPARE(store.scalar(QStringLiteral("SELECT id_scan FROM Kelvra_Prikaz_ScanText WHERE PageText IS NOT NULL")).toInt(), page);
    QCOMPARE(store.scalar(QStringLiteral("SELECT COUNT(*) FROM Kelvra_Prikaz_ScanText")).toInt(), 1);
}

void TestTextSearch::windowFindsAndShowsThePage()
{
    KelvraFixture f;
    const QDateTime now = QDateTime::currentDateTime();
    // A document of the program's own group (the main list) and one of the
    // secretary's (found through the search by number).
    auto addDocument = [&](const QString &number, int type, int pages) {
        f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) VALUES ('%1', %2, '%3', 0, %4)")
                  .arg(number)
                  .arg(pages)
                  .arg(TestStore::stamp(now.addDays(-3)))
                  .arg(type));
        const int doc = f.sqlValue(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
        for (int page = 1; page <= pages; ++page)
            f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (%1, %2, x'FFD8FFD9')").arg(doc).arg(page));
        return std::make_pair(doc, f.sqlValue(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Scans")).toInt());
    };
    // Type 1 with two pages, so ownPage is page 2, which the page label must later show.
    const auto [own, ownPage] = addDocument(QStringLiteral("44"), 1, 2);
    const auto [secretary, secretaryPage] = addDocument(QStringLiteral("С-9"), 4, 1);
    // A document of the same type with no scans at all.
    addDocument(QStringLiteral("45"), 1, 0);
    QVERIFY(f.start());
    TfrmMain &main = f.main();
    PageTextStore text = storeOf(f.dm());
    text.ensureSchema();
    // Each page is claimed before its text is saved, the same order the other tests use.
    for (const auto &[doc, page, words] : {std::tuple{own, ownPage, "Об изменениях.\nО назначении ответственного за охрану труда."},
                                          std::tuple{secretary, secretaryPage, "Об отпуске главного бухгалтера."}}) {
        QVERIFY(text.claim({page, doc}, QStringLiteral("test")));
        text.saveText(page, QString::fromUtf8(words), QStringLiteral("test"));
    }
    // The clerk was searching by number; the text search leaves that mode.
    named<QTabWidget>(main, "pgcMain")->setCurrentWidget(named<QWidget>(main, "tsPrikaz"));
    if (!named<QCheckBox>(main, "cxchckbxFind")->isChecked())
        named<QCheckBox>(main, "cxchckbxFind")->click();

    main.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main));
    // Ctrl+F on the main window must show the search window with focus already in its box.
    QTest::keyClick(&main, Qt::Key_F, Qt::ControlModifier);
    TextSearchWindow *window = f.app().frmTextSearch;
    QVERIFY(KelvraFixture::waitFor([&] { return window->isVisible() && window->edtSearchText->hasFocus(); }));
    // Typing alone, with no Enter, runs the search.
    typeText(window->edtSearchText, QStringLiteral("назначение охрана"));
    QVERIFY(KelvraFixture::waitFor([&] { return window->tblResults->rowCount() == 1; }));
    // Column 1 is the number, column 3 the page and column 4 the snippet.
    QCOMPARE(window->tblResults->item(0, 1)->text(), QStringLiteral("44"));
    QCOMPARE(window->tblResults->item(0, 3)->text(), QStringLiteral("2"));
    const QString snippet = window->tblResults->item(0, 4)->text();
    QVERIFY2(snippet.contains(QStringLiteral("<b>назначении</b>")) && snippet.contains(QStringLiteral("<b>охрану</b>")), qPrintable(snippet));

    // Enter in the box opens the first result: number search off, the grid back on the main data
    // source, and the document and scan positioned on the hit.
    QTest::keyClick(window->edtSearchText, Qt::Key_Return);
    QVERIFY(!named<QCheckBox>(main, "cxchckbxFind")->isChecked());
    QCOMPARE(named<DbGridView>(main, "cxGrid1")->dataSource(), f.dm().dsMain);
    QCOMPARE(f.dm().qryADOMain->field(QStringLiteral("id")).toInt(), own);
    QCOMPARE(f.dm().qryADOScan->field(QStringLiteral("id")).toInt(), ownPage);
    QCOMPARE(named<QLabel>(main, "cxlblDocPageNo")->text(), QStringLiteral("2"));

    // A secretary's order is shown through the search by its number.
    window->edtSearchText->selectAll();
    typeText(window->edtSearchText, QStringLiteral("бухгалтер"));
    // Down from the box, before the pause, goes to the first result of the text typed; Enter opens it.
    QTest::keyClick(window->edtSearchText, Qt::Key_Down);
    // The rows already exist the moment Down is pressed, so Down runs the pending search at once
    // and moves focus to row 0.
    QCOMPARE(window->tblResults->rowCount(), 1);
    QVERIFY(window->tblResults->hasFocus());
    QCOMPARE(window->tblResults->currentRow(), 0);
    QTest::keyClick(window->tblResults, Qt::Key_Return);
    // A secretary's document is not in the main list, so it opens through number search filled
    // with its number, positioned on it in the find data set.
    QVERIFY(named<QCheckBox>(main, "cxchckbxFind")->isChecked());
    QCOMPARE(named<QLineEdit>(main, "cxtxtdtFindNo")->text(), QStringLiteral("С-9"));
    QCOMPARE(f.dm().dsFind->dataSet()->field(QStringLiteral("id")).toInt(), secretary);

    // Words found nowhere say so.
    window->edtSearchText->selectAll();
    typeText(window->edtSearchText, QStringLiteral("бухгалтерия склада"));
    // Runs the search directly rather than waiting for the typing pause.
    window->runSearch();
    QCOMPARE(window->tblResults->rowCount(), 0);
    QCOMPARE(window->lblSearchStatus->text(), QStringLiteral("Ничего не найдено."));
    // An empty result is shown only in the status label, never in a dialog.
    QVERIFY(f.dialogs.texts().isEmpty());
    // A screen reader can name every control of the window.
    QCOMPARE(unnamedControls(window), QList<QWidget *>());
}

void TestTextSearch::exportedPdfCarriesTheText()
{
    // The document and its pages are there before the program starts.
    KelvraFixture f(KelvraFixture::Start::No);
    // Inserted before start (Start::No), so the main list loads the document along with the rest.
    f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) VALUES ('77', 2, '%1', 0, 1)")
              .arg(TestStore::stamp(QDateTime::currentDateTime().addDays(-1))));
    const int doc = f.sqlValue(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Main")).toInt();
    QVector<int> pages;
    for (int page = 1; page <= 2; ++page) {
        // The rendered JPEG goes in as a hex blob literal.
        f.sql(QStringLiteral("INSERT INTO Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (%1, %2, x'%3')")
                  .arg(doc)
                  .arg(page)
                  .arg(QString::fromLatin1(render(page == 1 ? kOrderText : kOtherText).toHex())));
        pages << f.sqlValue(QStringLiteral("SELECT max(id) FROM Kelvra_Prikaz_Scans")).toInt();
    }
    QVERIFY(f.start());
    PageTextStore text = storeOf(f.dm());
    // Only page 1 is given text; page 2 has none even though its image holds kOtherText.
    QVERIFY(text.claim({pages[0], doc}, QStringLiteral("test")));
    text.saveText(pages[0], QStringLiteral("ПРИКАЗ\nО назначении ответственного за пожарную безопасность"), QStringLiteral("test"));
    named<QTabWidget>(f.main(), "pgcMain")->setCurrentWidget(named<QWidget>(f.main(), "tsPrikaz"));
    // Positioning on the document makes the scan query list its two pages.
    QVERIFY(f.dm().qryADOMain->locate(QStringLiteral("id"), doc));
    QCOMPARE(f.dm().qryADOScan->recordCount(), 2);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("order.pdf"));
    // The queued path answers the save dialog the action opens.
    f.dialogs.paths << path;
    named<QAction>(f.main(), "dxbrbtnSavePdf")->trigger();
    QProcess pdftotext;
    // pdftotext prints the PDF's text layer to stdout, separating sheets with form feeds.
    pdftotext.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    QVERIFY(pdftotext.waitForFinished(30000));
    const QStringList sheets = QString::fromUtf8(pdftotext.readAllStandardOutput()).split(QChar(u'\f'));
    QVERIFY2(sheets.size() >= 2, qPrintable(sheets.join(QStringLiteral("|"))));
    // The first sheet can be searched for its words; the second has none to give.
    QVERIFY2(sheets[0].contains(QStringLiteral("О назначении ответственного за пожарную безопасность")), qPrintable(sheets[0]));
    // The second sheet's text is empty although its image shows words, so exported text comes from
    // the stored text alone and nothing is recognised during export.
    QVERIFY2(sheets[1].trimmed().isEmpty(), qPrintable(sheets[1]));
}

// Builds main, which creates the application and runs every test slot of TestTextSearch.
QTEST_MAIN(TestTextSearch)
#include "test_textsearch.moc"

/*
 * Benchmarks reading text from a scanned page and searching stored page texts. benchTextSearch
 * reads its flags and can time recognising a generated A4 JPEG, in the program and through the
 * tesseract command line. It then fills the store through a "fill" connection, closes it, and
 * times each search on a new "bench" connection against the same statement run as a bare query.
 * All generated text comes from seeded generators, so every run builds the same data. Without
 * --store a temporary folder holds the store; the recognition page always goes in the temporary
 * folder.
 */
#include "BenchTiming.h"
#include "TextSearchBench.h"

#include "data/Connection.h"
#include "records/TdmMain.h"
#include "records/Schema.h"
#include "data/EmbeddedStore.h"
#include "ocr/PageRecognizer.h"
#include "ocr/PageTextStore.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>

namespace {

// "за" appears twice in the list, so it is drawn twice as often as any other word.
const QStringList kVocabulary = {
    QStringLiteral("приказ"), QStringLiteral("назначении"), QStringLiteral("ответственного"), QStringLiteral("за"),
    QStringLiteral("пожарную"), QStringLiteral("безопасность"), QStringLiteral("охрану"), QStringLiteral("труда"),
    QStringLiteral("проведении"), QStringLiteral("инструктажа"), QStringLiteral("работников"), QStringLiteral("цеха"),
    QStringLiteral("утверждении"), QStringLiteral("графика"), QStringLiteral("отпусков"), QStringLiteral("медицинского"),
    QStringLiteral("осмотра"), QStringLiteral("средств"), QStringLiteral("индивидуальной"), QStringLiteral("защиты"),
    QStringLiteral("обучении"), QStringLiteral("проверке"), QStringLiteral("знаний"), QStringLiteral("требований"),
    QStringLiteral("электробезопасности"), QStringLiteral("мастера"), QStringLiteral("участка"), QStringLiteral("склада"),
    QStringLiteral("контроль"), QStringLiteral("исполнения"), QStringLiteral("оставляю"), QStringLiteral("за"),
    QStringLiteral("собой"), QStringLiteral("директор"), QStringLiteral("ознакомить"), QStringLiteral("под"),
    QStringLiteral("подпись"), QStringLiteral("сотрудников"), QStringLiteral("отдела"), QStringLiteral("кадров")};

// Draws `words` words uniformly, with repeats, and joins them with single spaces; zero words gives
// an empty string.
QString orderText(QRandomGenerator &random, int words)
{
    QStringList out;
    for (int i = 0; i < words; ++i)
        out << kVocabulary[random.bounded(int(kVocabulary.size()))];
    return out.join(u' ');
}

// A page of an office's text: mostly words of many kinds, the searched words
// now and then, as in real orders.
QString officePageText(QRandomGenerator &random, int words)
{
    // The string splits into 16 syllables; each filler word below joins 2 to 4 of them, since
    // bounded(3) yields 0, 1 or 2.
    static const QString syllables = QStringLiteral("ка ре то ни мо ла ва пе ст ры зо ду ги хо бе ше");
    static const QStringList parts = syllables.split(u' ');
    QStringList out;
    for (int i = 0; i < words; ++i) {
        // About 2 words in 100 come from the vocabulary, so a 150-word page holds about three
        // words that searches can hit.
        if (random.bounded(100) < 2) {
            out << kVocabulary[random.bounded(int(kVocabulary.size()))];
            continue;
        }
        QString word;
        for (int k = 0, n = 2 + random.bounded(3); k < n; ++k)
            word += parts[random.bounded(int(parts.size()))];
        out << word;
    }
    return out.join(u' ');
}

// A 300-dpi A4 page of typed order text, as a scanner would store it.
QByteArray a4TextPage(const QString &path)
{
    // 2480 × 3508 pixels is A4 (210 × 297 mm) at 300 dpi.
    QImage page(2480, 3508, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(50);
    p.setFont(font);
    p.setPen(Qt::black);
    // A fixed seed draws the same page every run, so timings from different runs compare.
    QRandomGenerator random(7);
    p.drawText(QRect(250, 250, 1980, 120), Qt::AlignHCenter, QStringLiteral("ПРИКАЗ № 117-К"));
    // Forty lines at a 70-pixel pitch end at y = 500 + 39 × 70 = 3230, inside the 3508-pixel page.
    for (int line = 0; line < 40; ++line)
        p.drawText(QPoint(250, 500 + line * 70), orderText(random, 7));
    p.end();
    // The bytes are read back from the saved file, so the program recognises the same JPEG that
    // tesseract reads from `path`.
    page.save(path, "JPG", 85);
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void benchRecognition(QTextStream &out, const QString &folder)
{
    const QString path = folder + QStringLiteral("/a4.jpg");
    const QByteArray bytes = a4TextPage(path);
    PageRecognizer recognizer;
    // Without a ready recogniser neither the program nor the command line is timed.
    if (!recognizer.isReady()) {
        out << recognizer.setupError() << "\n";
        return;
    }
    QString text;
    // `text` keeps the last run's result; only its length is reported.
    const double ours = bestMs(3, [&] { text = recognizer.recognize(bytes).text; });
    auto cli = [&](bool oneThread) {
        return bestMs(3, [&] {
            QProcess tesseract;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // OMP_THREAD_LIMIT=1 holds tesseract's OpenMP runtime to one thread; the second run
            // leaves the environment as inherited.
            if (oneThread)
                env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
            tesseract.setProcessEnvironment(env);
            tesseract.start(QStringLiteral("tesseract"), {path, QStringLiteral("-"), QStringLiteral("-l"), PageRecognizer::languages()});
            // Each run waits up to 300000 ms (five minutes), and that wait counts in the measured
            // time.
            tesseract.waitForFinished(300000);
        });
    };
    const double cliOne = cli(true);
    const double cliDefault = cli(false);
    // Ratios divide the program's time by the command line's, so a value below 1 means the program
    // was faster.
    out << QStringLiteral("recognise a 300-dpi A4 page (%1 KB, %2 characters read): in the program %3 ms; "
                          "tesseract command line %4 ms on one thread (ratio %5), %6 ms with its own threads (ratio %7)\n")
               .arg(bytes.size() / 1024)
               .arg(text.size())
               .arg(ours, 0, 'f', 0)
               .arg(cliOne, 0, 'f', 0)
               .arg(ours / cliOne, 0, 'f', 2)
               .arg(cliDefault, 0, 'f', 0)
               .arg(ours / cliDefault, 0, 'f', 2);
}

// Gives every page of the store a recognised text, where it has none.
void fillTexts(Connection &con, int documents, QTextStream &out)
{
    QSqlDatabase db = con.database();
    PageTextStore store(db, con.dialect());
    store.ensureSchema();
    QSqlQuery count(db);
    count.exec(QStringLiteral("SELECT COUNT(*) FROM dbo.Kelvra_Prikaz_Scans"));
    count.next();
    // Pages are counted before anything is written; pages == 0 is what selects generating
    // documents.
    int pages = count.value(0).toInt();
    count.finish();
    QRandomGenerator random(11);
    QElapsedTimer clock;
    clock.start();
    // One transaction covers the generated documents and every text, so the writes are committed
    // together.
    db.transaction();
    if (pages == 0) {
        // No office store given: documents of ten years with four pages each.
        QSqlQuery doc(db), page(db);
        doc.prepare(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Main (Number, Page_Number, DT, Importance, id_type) VALUES (?, 4, ?, 0, ?)"));
        page.prepare(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, ?, x'FFD8FFD9')"));
        const QDateTime start = QDateTime::currentDateTime().addYears(-10);
        for (int i = 0; i < documents; ++i) {
            doc.addBindValue(QString::number(i + 1));
            // Spreads dates evenly over ten years: with 30000 documents each comes 315360000 /
            // 30000 = 10512 s after the previous. The qint64 cast matters: 29999 × 315360000
            // exceeds 32 bits.
            doc.addBindValue(start.addSecs(qint64(i) * 10 * 365 * 86400 / documents).toString(SqlDialect::sqliteDateTimeFormat()));
            doc.addBindValue(1 + i % 5);
            doc.exec();
            const qlonglong id = doc.lastInsertId().toLongLong();
            for (int p = 1; p <= 4; ++p) {
                page.addBindValue(id);
                page.addBindValue(p);
                page.exec();
            }
        }
        // Set from the loop, because `pages` was counted before it.
        pages = documents * 4;
    }
    QSqlQuery missing(db);
    // Only pages with no text row get one, so a store's existing texts stay and a second run adds
    // none.
    missing.exec(QStringLiteral("SELECT s.id, s.id_doc FROM dbo.Kelvra_Prikaz_Scans s WHERE NOT EXISTS "
                                "(SELECT 1 FROM dbo.Kelvra_Prikaz_ScanText t WHERE t.id_scan = s.id)"));
    QVector<PageTextStore::Page> todo;
    while (missing.next())
        todo.append({missing.value(0).toInt(), missing.value(1).toInt()});
    // The read is finished before the writes below touch the same store.
    missing.finish();
    for (const auto &p : todo) {
        store.claim(p, QStringLiteral("bench"));
        store.saveText(p.scanId, officePageText(random, 150), QStringLiteral("bench"));
    }
    db.commit();
    // The time covers generation, texts and commit together.
    out << QStringLiteral("store: %1 pages, %2 texts written in %3 s\n").arg(pages).arg(todo.size()).arg(clock.elapsed() / 1000.0, 0, 'f', 1);
}

// The same statement with the same values through a bare query: the engine's own
// time, with the store's collation registered as the program registers it (the
// sqlite3 shell cannot load it).
double bareMs(Connection &con, const PageTextStore::Statement &st)
{
    // Translated once, outside the timed work, so the bare time holds no dialect translation.
    const QString sql = con.dialect().translate(st.sql);
    return bestMs(5, [&] {
        QSqlQuery q(con.database());
        q.setForwardOnly(true);
        q.prepare(sql);
        for (const auto &[name, value] : st.binds)
            q.bindValue(name, value);
        q.exec();
        // Stepping through every row makes the engine produce the whole result, not just the first
        // row.
        while (q.next()) {
        }
    });
}

void benchSearch(QTextStream &out, const QString &folder)
{
    ConnectionSettings settings;
    settings.storeFolder = folder;
    Connection con(QStringLiteral("bench"), QStringLiteral("Kelvra"));
    con.setColumns(Schema::columns());
    con.configure(settings);
    con.connect();
    // This connection opens after the fill connection has been closed.
    PageTextStore store(con.database(), con.dialect());
    for (const QString &query : {QStringLiteral("назначение ответственный"), QStringLiteral("электробезопасность"),
                                 QStringLiteral("график отпусков склада")}) {
        int hits = 0;
        // `hits` keeps the count from the last of the five runs.
        const double ours = bestMs(5, [&] { hits = int(store.search(query).size()); });
        const double shell = bareMs(con, store.searchStatement(query));
        out << QStringLiteral("search \"%1\" (%2 hits): program %3 ms, the same statement in a bare query %4 ms, ratio %5\n")
                   .arg(query)
                   .arg(hits)
                   .arg(ours, 0, 'f', 1)
                   .arg(shell, 0, 'f', 1)
                   .arg(ours / shell, 0, 'f', 2);
    }
}

} // namespace

int benchTextSearch(const QStringList &args, QTextStream &out)
{
    QString folder;
    // Used only when the store has no pages at all.
    int documents = 30000;
    for (int i = 0; i < args.size(); ++i) {
        // A flag with no value after it is ignored; a non-numeric --documents gives 0 through
        // toInt.
        if (args[i] == QLatin1String("--store") && i + 1 < args.size())
            folder = args[++i];
        else if (args[i] == QLatin1String("--documents") && i + 1 < args.size())
            documents = args[++i].toInt();
    }
    // `temp` lives until the function returns, so a temporary store stays on disk through the
    // search.
    QTemporaryDir temp;
    if (folder.isEmpty())
        folder = temp.path();
    // Recognition runs before the fill, on a machine not yet busy with the store.
    if (!args.contains(QLatin1String("--no-recognition")))
        benchRecognition(out, temp.path());
    {
        ConnectionSettings settings;
        settings.storeFolder = folder;
        Connection con(QStringLiteral("fill"), QStringLiteral("Kelvra"));
        con.setColumns(Schema::columns());
        con.configure(settings);
        con.connect();
        fillTexts(con, documents, out);
    }
    benchSearch(out, folder);
    return 0;
}

// The program's reads on an embedded store against their physical bounds, in
// wall-clock medians of one run: the same statement in the sqlite3 shell (with
// the store's collation) less the shell's own start, and djpeg at the scale
// the small picture decodes at. The statement through Qt's SQL layer (a bare
// QSqlQuery loop) is shown beside, not judged.
#include "PhysicalBounds.h"

#include "ClerkWidgets.h"

#include "data/Connection.h"
#include "data/EmbeddedStore.h"
#include "picture/JpegMarkers.h"
#include "picture/PagePicture.h"
#include "records/TdmMain.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbImage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace {

// Sorts a copy of the samples and takes the middle one. For an even count this is the upper of the
// two middle values, so {1, 2, 3, 4} gives 3, and an empty vector gives 0.
double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

double wallMs(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    // Nanoseconds become milliseconds with their fraction kept, so 1 500 000 ns gives 1.5 ms.
    return t.nsecsElapsed() / 1e6;
}

// Lets events run until a pass paints nothing: what an action sets off a
// moment later (a zero timer's relayout, a queued scroll bar) is painted too.
void settle()
{
    // Counts every paint event the application delivers, to whichever widget. It only looks and
    // never consumes an event.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } paints;
    // A filter on the application object sees the events of every object, so a paint anywhere in
    // the window is counted.
    QCoreApplication::instance()->installEventFilter(&paints);
    for (int pass = 0; pass < 10; ++pass) {
        const int before = paints.count;
        QCoreApplication::processEvents();
        // The check starts from the second pass, so at least two passes always run. The loop is
        // capped at ten, so repaints that keep setting off more repaints still end.
        if (paints.count == before && pass > 0)
            break;
    }
    // The filter is removed before `paints` goes out of scope, so the application never calls a
    // destroyed object.
    QCoreApplication::instance()->removeEventFilter(&paints);
}

// Runs a statement through Qt's SQL layer and reads every value of every row.
void qtLoop(const QSqlDatabase &db, const QString &text, const QVariantMap &values = {})
{
    QSqlQuery q(db);
    // Forward-only lets Qt skip keeping already-read rows, which matches a single pass over the
    // result.
    q.setForwardOnly(true);
    q.prepare(text);
    for (auto it = values.begin(); it != values.end(); ++it)
        q.bindValue(it.key(), it.value());
    // A failing statement aborts the whole bench rather than timing an error.
    if (!q.exec())
        qFatal("%s", qPrintable(q.lastError().text()));
    const int columns = q.record().count();
    QVariant v;
    while (q.next()) {
        for (int c = 0; c < columns; ++c)
            v = q.value(c);
    }
}

// The sqlite3 shell on the store's files. A statement's time is that of a run
// repeating it k times less that of the same run without it (the shell's start,
// its extension and its attachments), divided by k.
class Shell {
public:
    explicit Shell(const QString &folder)
    {
        // Every run starts with this prelude. It loads the collation extension and attaches the
        // two store files as `dbo` and `Quorin`, so the program's schema-qualified statements run
        // unchanged.
        m_prelude = QStringLiteral(".load %1\nATTACH '%2' AS dbo;\nATTACH '%3' AS Quorin;\n")
                        .arg(QStringLiteral(KELVRA_COLLATION_EXTENSION), EmbeddedStore::kelvraFile(folder),
                             EmbeddedStore::quorinFile(folder));
    }

    double runMs(const QString &script) const
    {
        QProcess shell;
        shell.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        // `-bail` makes the shell stop at the first failing statement and exit non-zero, which the
        // check below turns into a fatal error.
        shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), QStringLiteral("-bail")});
        shell.write(script.toUtf8());
        shell.closeWriteChannel();
        // The clock covers the process start, the script and the exit. A run longer than 120 s, or
        // a non-zero exit, aborts.
        if (!shell.waitForFinished(120000) || shell.exitCode() != 0)
            qFatal("sqlite3: %s", shell.readAllStandardError().constData());
        const double ms = t.nsecsElapsed() / 1e6;
        // Errors written to stderr count as failure even when the exit code is 0.
        const QByteArray errors = shell.readAllStandardError();
        if (!errors.isEmpty())
            qFatal("sqlite3: %s", errors.constData());
        return ms;
    }

    // The statements (run one after another, as one operation) with their parameters.
    struct Bound {
        QString script;   // with the parameters, without repeats
        QString body;
        int repeats = 1;
    };
    Bound prepare(const QStringList &statements, const QVariantMap &values = {}) const
    {
        Bound b;
        b.script = m_prelude;
        // Each parameter becomes a `.parameter set` line with its value as text. For example,
        // `:pID` set to 42 gives `.parameter set :pID 42`.
        for (auto it = values.begin(); it != values.end(); ++it)
            b.script += QStringLiteral(".parameter set %1 %2\n").arg(it.key(), it.value().toString());
        for (const QString &s : statements)
            b.body += s + QStringLiteral(";\n");
        // About a tenth of a second of statements, so that the start's jitter weighs little.
        const double once = std::max(0.01, (runMs(b.script + b.body.repeated(5)) - runMs(b.script)) / 5);
        // The repeat count aims at about 150 ms of statements. With `once` = 0.5 ms this gives
        // 300. With 0.01 ms it gives 15000, clamped to 2000. With 100 ms it gives 1, raised to 3.
        b.repeats = std::clamp(int(150 / once), 3, 2000);
        return b;
    }
    // One sample: the repeated run and the empty one, by turns.
    double sample(const Bound &b) const
    {
        // The empty run and the full run are taken back to back, so drift in process start affects
        // both alike. For example, an empty run of 40 ms and a full run of 190 ms with 300 repeats
        // gives 0.5 ms.
        const double empty = runMs(b.script);
        const double full = runMs(b.script + b.body.repeated(b.repeats));
        return (full - empty) / b.repeats;
    }

private:
    QString m_prelude;
};

// djpeg at a scale, its own start taken away (a tiny picture decoded the same way).
class Djpeg {
public:
    explicit Djpeg(const QString &folder) : m_tiny(folder + QStringLiteral("/tiny.jpg"))
    {
        // An 8×8 grey JPEG whose decoding costs next to nothing. Its run time stands for djpeg's
        // own start.
        QImage tiny(8, 8, QImage::Format_Grayscale8);
        tiny.fill(128);
        tiny.save(m_tiny, "JPG");
    }
    double runMs(const QString &file, int numerator) const
    {
        QProcess djpeg;
        djpeg.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        // djpeg decodes at N/8 of full size. The output is discarded through the null device, so
        // only the decode is timed.
        djpeg.start(QStringLiteral("djpeg"), {QStringLiteral("-scale"), QStringLiteral("%1/8").arg(numerator), file});
        if (!djpeg.waitForFinished(60000) || djpeg.exitCode() != 0)
            qFatal("djpeg: %s", djpeg.readAllStandardError().constData());
        return t.nsecsElapsed() / 1e6;
    }
    double sample(const QString &file, int numerator) const
    {
        const double start = runMs(m_tiny, numerator);
        // Clamped at zero so start-up jitter cannot yield a negative decode time.
        return std::max(0.0, runMs(file, numerator) - start);
    }

private:
    QString m_tiny;
};

// One printed line: the program's median, the bound's median with its name, the target text, an
// optional Qt-loop median and an optional verdict.
struct Row {
    QString operation;
    double program = 0;
    double bound = 0;
    QString boundName;
    QString target;
    double qt = -1;   // the Qt-layer loop, when measured
    QString verdict;  // for targets that are not a ratio
};

class Table {
public:
    explicit Table(QTextStream &out) : m_out(out) {}
    void add(const Row &row)
    {
        // Negative field widths left-align the text columns. The ratio is program over bound, so
        // in program-only mode, where bounds are 1, it simply repeats the program time.
        QString line = QStringLiteral("%1 %2 ms | %3 %4 ms | ratio %5 | target %6")
                           .arg(row.operation, -52)
                           .arg(row.program, 8, 'f', 2)
                           .arg(row.boundName, -30)
                           .arg(row.bound, 7, 'f', 2)
                           .arg(row.program / row.bound, 5, 'f', 2)
                           .arg(row.target, -22);
        if (!row.verdict.isEmpty())
            line += QStringLiteral(" %1").arg(row.verdict);
        if (row.qt >= 0)
            line += QStringLiteral(" | Qt loop %1 ms (×%2)").arg(row.qt, 0, 'f', 2).arg(row.program / row.qt, 0, 'f', 2);
        m_out << line << '\n';
        // Flushed per line so each result appears as soon as it is measured.
        m_out.flush();
    }

private:
    QTextStream &m_out;
};

// Counts the paints of a widget: a painted operation must paint its grid.
class PaintCounter : public QObject {
public:
    // The filter sits on one widget only. Qt drops it automatically when this counter is
    // destroyed.
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

void benchPhysicalBounds(KelvraFixture &f, const QString &storeFolder, int runs, const QString &only, bool programOnly,
                         QTextStream &out)
{
    // An empty `only` selects every section. Otherwise only the section with that exact name runs.
    auto wanted = [&](const char *part) { return only.isEmpty() || only == QLatin1String(part); };
    TdmMain &dm = f.dm();
    const QSqlDatabase db = dm.conADOMain->database();
    const SqlDialect &dialect = dm.conADOMain->dialect();
    const Shell shell(storeFolder);
    // Holds the extracted page files and djpeg's tiny picture for the duration of the call.
    QTemporaryDir temporary;
    Table table(out);
    out << QStringLiteral("wall-clock medians of %1 runs, each by turns with its bound\n").arg(runs);

    // ---- The document list ----
    if (wanted("list")) {
        // The tab is shown and settled before timing, so switching tabs is not part of any sample.
        Clerk::tabs(f)->setCurrentWidget(Clerk::ordersTab(f));
        settle();
        Dataset &list = *dm.qryADOMain;
        const QString text = dialect.translate(list.sql());
        // In program-only mode the bound stays empty and is never sampled, because 1 is recorded
        // instead.
        const Shell::Bound bound = programOnly ? Shell::Bound{} : shell.prepare({text});
        PaintCounter painted(Clerk::documentList(f)->viewport());
        QVector<double> data, paint, statement, qt;
        for (int i = 0; i < runs; ++i) {
            // Within each run the bound, the Qt loop, a bare requery and a requery with its
            // painting are taken in turn, so slow drift touches all of them evenly.
            statement << (programOnly ? 1 : shell.sample(bound));
            qt << wallMs([&] { qtLoop(db, text); });
            data << wallMs([&] { list.requery(); });
            // The bare requery's deferred paints are drained here, outside both timings, so the
            // painted sample starts from a quiet window.
            settle();
            paint << wallMs([&] {
                list.requery();
                settle();
            });
        }
        // Every painted sample should paint the list's viewport at least once, so fewer than
        // `runs` paints means the painted timings did not include painting.
        if (painted.paints < runs)
            qFatal("the document list was not painted at each requery");
        const QString name = QStringLiteral("document list (%1 rows)").arg(list.recordCount());
        table.add({name + QStringLiteral(", data"), median(data), median(statement), QStringLiteral("sqlite3 shell"),
                   QStringLiteral("≤ 1.5×"), median(qt), {}});
        table.add({name + QStringLiteral(", painted"), median(paint), median(statement), QStringLiteral("sqlite3 shell"),
                   QStringLiteral("≤ 2×"), median(qt), {}});
    }

    // ---- Moving to a 3-page document ----
    if (wanted("move")) {
        Clerk::tabs(f)->setCurrentWidget(Clerk::ordersTab(f));
        settle();
        Dataset &list = *dm.qryADOMain;
        QVector<int> rows;
        QVector<int> ids;
        // Keeps the first two rows whose document has exactly 3 pages, along with their ids.
        for (int row = 0; row < list.recordCount() && rows.size() < 2; ++row) {
            if (list.value(row, list.fieldIndex(QStringLiteral("Page_Number"))).toInt() == 3) {
                rows << row;
                ids << list.value(row, list.fieldIndex(QStringLiteral("id"))).toInt();
            }
        }
        // Two documents are needed so each move goes to the other one and always changes the
        // current record.
        if (rows.size() == 2) {
            DbImage *picture = Clerk::smallPicture(f);
            // The picture box is measured in device pixels. For example, 200×300 at a ratio of 2
            // gives 400×600.
            const QSize box = picture->contentsRect().size() * picture->devicePixelRatioF();
            const QString count = dialect.translate(dm.dataset(QStringLiteral("qryADODocPageNo"))->sql());
            // `writefile` to `/dev/null` makes the shell read the first page's blob without
            // printing it.
            const QString first = QStringLiteral(
                "SELECT writefile('/dev/null', DocScan) FROM dbo.Kelvra_Prikaz_Scans WHERE id_doc = :pID ORDER BY DocPageNo LIMIT 1");
            QVector<Shell::Bound> bounds;
            QStringList pages;
            QVector<int> numerators;
            for (int k = 0; k < 2; ++k) {
                // The bound for one move is the page-count statement plus the first-page read,
                // both bound to this document's id.
                bounds << shell.prepare({count, first}, {{QStringLiteral(":pID"), ids[k]}});
                QSqlQuery page(db);
                page.prepare(QStringLiteral("SELECT DocScan FROM dbo.Kelvra_Prikaz_Scans WHERE id_doc = ? ORDER BY DocPageNo LIMIT 1"));
                page.addBindValue(ids[k]);
                if (!page.exec() || !page.next())
                    qFatal("no first page of document %d", ids[k]);
                const QByteArray bytes = page.value(0).toByteArray();
                // The first page is written to a file so djpeg can decode the same bytes the
                // program shows.
                const QString file = temporary.filePath(QStringLiteral("page%1.jpg").arg(k));
                QFile out(file);
                out.open(QIODevice::WriteOnly);
                out.write(bytes);
                out.close();
                pages << file;
                const JpegMarkers markers = readJpegMarkers(bytes);
                // The scale for djpeg comes from the JPEG's stored size and the picture box, and
                // is passed to djpeg as N/8.
                numerators << jpegScaleNumerator(markers.size, box);
            }
            const Djpeg djpeg(temporary.path());
            QVector<double> move, bound;
            // Where the move's time goes: the move itself (the statements and
            // what it sets off), the first pass of events (paints), the wait
            // for the picture, the last pass (its paint).
            QVector<double> moved, firstPass, decoded;
            for (int i = 0; i < runs; ++i) {
                // Alternating between k = 0 and 1 makes each move leave the other document. Each
                // move's bound is sampled just before it.
                for (int k = 0; k < 2; ++k) {
                    if (programOnly)
                        bound << 1;
                    else
                        bound << shell.sample(bounds[k]) + djpeg.sample(pages[k], numerators[k]);
                    QElapsedTimer phase;
                    // The phase times are taken from the start of the move: after `moveTo`, after
                    // the first settle, and once the picture is ready.
                    move << wallMs([&] {
                        phase.start();
                        list.moveTo(rows[k]);
                        moved << phase.nsecsElapsed() / 1e6;
                        settle();
                        firstPass << phase.nsecsElapsed() / 1e6;
                        // Waits in an event loop, as the window does: woken by the picture itself.
                        if (picture->isDecoding() || picture->image().isNull()) {
                            QEventLoop wait;
                            // Quits only once decoding has ended and an image exists. Other
                            // `pictureChanged` signals keep the loop waiting.
                            const auto ready = QObject::connect(picture, &DbImage::pictureChanged, &wait, [&] {
                                if (!picture->isDecoding() && !picture->image().isNull())
                                    wait.quit();
                            });
                            // The guard timer is tied to `wait`, so it is dropped with the loop. A
                            // decode lasting over 10 s aborts.
                            QTimer::singleShot(10000, &wait, [] { qFatal("the picture was not decoded"); });
                            wait.exec();
                            // Disconnected so later picture changes cannot reach the loop after it
                            // is gone.
                            QObject::disconnect(ready);
                        }
                        decoded << phase.nsecsElapsed() / 1e6;
                        settle();
                    });
                }
            }
            table.add({QStringLiteral("moving to a 3-page document, painted"), median(move), median(bound),
                       QStringLiteral("count + page 1 + djpeg %1/8").arg(numerators[0]), QStringLiteral("≤ 1.5×"), -1,
                       QStringLiteral("(moved at %1 ms, first paints done %2, picture ready %3)")
                           .arg(median(moved), 0, 'f', 2)
                           .arg(median(firstPass), 0, 'f', 2)
                           .arg(median(decoded), 0, 'f', 2)});
        } else {
            out << "no two documents of 3 pages: the move is not measured\n";
        }
    }

    // ---- Polyclinic lists ----
    if (wanted("poly")) {
        Clerk::tabs(f)->setCurrentWidget(Clerk::listsTab(f));
        settle();
        Dataset &view = *dm.qryADOFlurView;
        const QString text = dialect.translate(view.sql());
        QSqlQuery sizes(db);
        // Lists the types present in the table. The counts it selects are not used.
        sizes.exec(QStringLiteral("SELECT id_type, count(*) FROM dbo.Kelvra_Poly_Main GROUP BY id_type"));
        QVector<int> types;
        while (sizes.next())
            types << sizes.value(0).toInt();
        sizes.finish();
        // `smallRows` starts huge, so the first type is always closer to 116 and replaces it.
        int largest = -1, largestRows = -1, small = -1, smallRows = 1 << 30;
        for (int type : types) {
            // A separate dataset opens each type, so the visible view is not touched while sizes
            // are probed.
            Dataset probe(QStringLiteral("bench"), dm.conADOMain);
            probe.setSql(view.sql());
            probe.declareParam({QStringLiteral("id_type"), ParamType::Int32, 0, true});
            probe.setParam(QStringLiteral("id_type"), type);
            probe.open();
            const int rows = probe.recordCount();
            // On equal row counts the earlier type stays the largest.
            if (rows > largestRows)
                largest = type, largestRows = rows;
            // Keeps the type whose row count is nearest 116. On a tie the earlier type is kept;
            // for example, 110 and 122 both differ by 6.
            if (std::abs(rows - 116) < std::abs(smallRows - 116))
                small = type, smallRows = rows;
        }
        QWidget *viewport = Clerk::polyclinicList(f)->treeView()->viewport();
        PaintCounter painted(viewport);
        // The loop runs twice: first the largest type, then the one nearest 116 rows.
        for (const auto &[type, rows, isLargest] : {std::tuple{largest, largestRows, true}, std::tuple{small, smallRows, false}}) {
            const QVariantMap values{{QStringLiteral(":id_type"), type}};
            const Shell::Bound bound = programOnly ? Shell::Bound{} : shell.prepare({text}, values);
            // Switching type and settling before timing keeps the first sample from paying for the
            // switch.
            view.setParam(QStringLiteral("id_type"), type);
            view.requery();
            settle();
            QVector<double> paint, statement, qt, grid;
            for (int i = 0; i < runs; ++i) {
                statement << (programOnly ? 1 : shell.sample(bound));
                qt << wallMs([&] { qtLoop(db, text, values); });
                paint << wallMs([&] {
                    Clerk::refreshList(f);
                    settle();
                });
                // One paint of the grid as it stands, nothing read.
                grid << wallMs([&] { viewport->repaint(); });
            }
            if (isLargest) {
                table.add({QStringLiteral("polyclinic list, largest type (%1 rows), painted").arg(rows), median(paint),
                           median(statement), QStringLiteral("sqlite3 shell"), QStringLiteral("≤ 2×"), median(qt), {}});
            } else {
                // What the refresh costs beyond the statement. The target is met when this is no
                // more than one grid paint.
                const double over = median(paint) - median(statement);
                table.add({QStringLiteral("«Обновить список», a type of %1 rows, painted").arg(rows), median(paint),
                           median(statement), QStringLiteral("sqlite3 shell"),
                           QStringLiteral("≤ statement + 1 paint"),
                           median(qt),
                           QStringLiteral("(over the statement %1 ms; one grid paint %2 ms: %3)")
                               .arg(over, 0, 'f', 2)
                               .arg(median(grid), 0, 'f', 2)
                               .arg(over <= median(grid) ? QStringLiteral("met") : QStringLiteral("not met"))});
            }
        }
        // Each run paints at least twice, once for the refresh and once for the repaint, across
        // two types. That makes at least 4 × `runs` paints.
        if (painted.paints < 4 * runs)
            qFatal("the polyclinic list was not painted at each requery");
    }
}

// Measures the program's operations on an office-sized store against their lower
// bounds, in one run. The reads (document list, move to a document, polyclinic
// lists) go against their physical bounds in wall-clock medians (PhysicalBounds.cpp);
// adding a page against the INSERT alone, in the thread's processor time, so
// that other programs on a shared machine count less. The ratios are what to compare.
//
//   kelvra-admin demo --office --store DIR     (once: ten years of an office)
//   kelvra-bench --store DIR [--runs N] [--only list|move|poly|add|start] [--program-only]
//                                                   (--program-only: the reads without their bounds, for a profiler)
//   kelvra-bench text [--store DIR] [--documents N]   (page text: recognition and search)
//   kelvra-bench pictures                              (page pictures against djpeg)
//   kelvra-bench intake                                (50 pages from files and to PDF, against img2pdf)
//   kelvra-bench --postgresql FILE                     (a PostgreSQL server next to the embedded store)
//   kelvra-bench latency [--rtt 0,40] [--replica 1] [--trace]  (round trips of the clerk's actions on a server; with a replica near the workstation, and the failover)
// Without --store a small office is generated in a temporary folder.
#include "app/TfrmMain.h"
#include "records/TdmMain.h"
#include "data/EmbeddedStore.h"
#include "TextSearchBench.h"
#include "fixture/KelvraFixture.h"
#include "widgets/DbGridView.h"
#include "widgets/DbGroupedGridView.h"
#include "widgets/DbImage.h"
#if __has_include("admin/OfficeData.h")
#include "admin/OfficeData.h"
#define KELVRA_BENCH_GENERATOR 1
#endif
#include "bench_pictures.h"
#include "PeakMemory.h"
#include "ServerBench.h"
#include "LatencyBench.h"
#include "PhysicalBounds.h"

void benchIntake(QTextStream &out);   // IntakeBench.cpp

#include <QPushButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <unistd.h>
#endif
#include <ctime>
#include <sys/resource.h>
#include <functional>

namespace {

int g_runs = 7;
QString g_only;   // list, move, add, poly, start: one part only
bool g_programOnly = false;

bool wanted(const char *part)
{
    return g_only.isEmpty() || g_only == QLatin1String(part);
}

// The thread's processor time: the machine is shared, and waiting for another
// program's turn is not the program's cost.
clockid_t g_clock = CLOCK_THREAD_CPUTIME_ID;   // the process's, where work goes to other threads

double cpuMs()
{
    timespec ts{};
    clock_gettime(g_clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The median of several runs, in milliseconds of processor time.
double timed(const std::function<void()> &work, const std::function<void()> &between = {})
{
    QVector<double> times;
    for (int i = 0; i < g_runs; ++i) {
        if (between)
            between();
        const double start = cpuMs();
        work();
        times << cpuMs() - start;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

void report(const QString &operation, double ms, double bound, const QString &boundName)
{
    out() << QStringLiteral("%1: %2 ms; %3 %4 ms; ratio %5\n")
                 .arg(operation, -46)
                 .arg(ms, 8, 'f', 2)
                 .arg(boundName)
                 .arg(bound, 0, 'f', 2)
                 .arg(ms / bound, 0, 'f', 2);
    out().flush();
}

double median(QVector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Runs the operation and its lower bound by turns, so that both see the same machine.
void compare(const QString &operation, const std::function<void()> &work, const QString &boundName,
             const std::function<void()> &bound, const std::function<void()> &beforeEach = {})
{
    QVector<double> workTimes;
    QVector<double> boundTimes;
    for (int i = 0; i < g_runs; ++i) {
        if (beforeEach)
            beforeEach();
        double start = cpuMs();
        bound();
        boundTimes << cpuMs() - start;
        if (beforeEach)
            beforeEach();
        start = cpuMs();
        work();
        workTimes << cpuMs() - start;
    }
    report(operation, median(workTimes), median(boundTimes), boundName);
}

void settle()
{
    QCoreApplication::processEvents();
}

QByteArray bigJpeg(int targetBytes)
{
    // Noise does not compress: a scan of about the size asked for.
    int side = 1200;
    for (;;) {
        QImage image(side, int(side * 1.414), QImage::Format_RGB32);
        QRandomGenerator rng(7);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = rng.generate() | 0xFF000000u;
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG", 80);
        if (bytes.size() >= targetBytes)
            return bytes;
        side = int(side * 1.3);
    }
}


#ifdef KELVRA_PROGRAM_PATH
// The program's peak memory over a whole start (with its pictures of every
// window, then it quits) on a small store whose published build of the
// program is 1 MB and then 18 MB, older than the program: nothing to install.
QString startPeakMemory()
{
    long peaks[2] = {};
    const int sizes[2] = {1, 18};
    for (int i = 0; i < 2; ++i) {
        QTemporaryDir folder;
        {
            ConnectionSettings s;
            s.storeFolder = folder.path();
            TdmMain dm;
            dm.configure(s);
            dm.conADOUpdate->connect();
            QSqlQuery q(dm.conADOUpdate->database());
            q.prepare(QStringLiteral("INSERT INTO Prog_Update (Prog_Name, Prog_ver, Prog_Exe) VALUES (?, '0.0.0.1', ?)"));
            q.addBindValue(QFileInfo(QStringLiteral(KELVRA_PROGRAM_PATH)).completeBaseName());
            q.addBindValue(QByteArray(sizes[i] * 1024 * 1024, 'x'));
            if (!q.exec())
                qFatal("%s", qPrintable(q.lastError().text()));
        }
        const QString ini = folder.filePath(QStringLiteral("Kelvra.ini"));
        QFile file(ini);
        file.open(QIODevice::WriteOnly);
        file.write("[Connection]\nDriver=sqlite\nStore=" + folder.path().toUtf8() + "\n");
        file.close();
        peaks[i] = peakKb(KELVRA_PROGRAM_PATH, {"--config", ini.toUtf8(), "--screenshot", folder.filePath(QStringLiteral("shots")).toUtf8()},
                          true);
    }
    return QStringLiteral("peak memory of a start: build of 1 MB %1 MB, of 18 MB %2 MB; ratio %3\n")
        .arg(peaks[0] / 1024.0, 0, 'f', 1)
        .arg(peaks[1] / 1024.0, 0, 'f', 1)
        .arg(double(peaks[1]) / double(peaks[0]), 0, 'f', 2);
}
#else
QString startPeakMemory()
{
    return {};
}
#endif

} // namespace


int main(int argc, char *argv[])
{
#if defined(__linux__)
    // Page text is recognised as kelvra-admin does it: one engine thread per
    // page. The engine's OpenMP runtime reads the limit when the process starts.
    if (argc > 1 && std::strcmp(argv[1], "text") == 0 && !std::getenv("OMP_THREAD_LIMIT")) {
        setenv("OMP_THREAD_LIMIT", "1", 1);
        execv("/proc/self/exe", argv);
    }
#endif
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString store;
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("text")) {
        QTextStream text(stdout);
        return benchTextSearch(args.mid(2), text);
    }
    if (args.value(1) == QLatin1String("--postgresql") && args.size() > 2) {
        QTextStream text(stdout);
        return benchServer(args.value(2), text);
    }
    if (args.value(1) == QLatin1String("latency")) {
        QTextStream text(stdout);
        return benchLatency(args.mid(2), text);
    }
    if (args.value(1) == QLatin1String("latency-run")) {
        QTextStream text(stdout);
        return benchLatencyRun(args.mid(2), text);
    }
    if (args.value(1) == QLatin1String("intake")) {
        QTextStream text(stdout);
        benchIntake(text);
        return 0;
    }
    if (args.value(1) == QLatin1String("pictures")) {
        QTextStream text(stdout);
        QTemporaryDir folder;
        ConnectionSettings s;
        s.storeFolder = folder.path();
        TdmMain dm;
        dm.configure(s);
        dm.conADOMain->connect();
        benchPictures(text, dm);
        return 0;
    }
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--store") && i + 1 < args.size())
            store = args[++i];
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size())
            g_runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            g_only = args[++i];
        else if (args[i] == QLatin1String("--program-only"))
            g_programOnly = true;
    }
    QTemporaryDir temporary;
    if (store.isEmpty()) {
#ifdef KELVRA_BENCH_GENERATOR
        store = temporary.path();
        ConnectionSettings s;
        s.storeFolder = store;
        TdmMain dm;
        dm.configure(s);
        dm.conADOMain->connect();
        QElapsedTimer t;
        t.start();
        const DemoCounts c = fillOffice(*dm.conADOMain, OfficeSize().scaled(0.05));
        out() << QStringLiteral("generated a small office (%1 documents, %2 pages, %3 list records) in %4 s\n")
                     .arg(c.documents).arg(c.pages).arg(c.listRecords).arg(t.elapsed() / 1000.0, 0, 'f', 1);
#else
        qFatal("kelvra-bench: give --store DIR");
#endif
    }

    ConnectionSettings settings;
    settings.storeFolder = QDir(store).absolutePath();
    QElapsedTimer startTimer;
    startTimer.start();
    KelvraFixture f(settings);
    if (!f.start())
        qFatal("the program did not start: %s", qPrintable(f.dialogs.texts().join(QLatin1Char(' '))));
    out() << QStringLiteral("store %1; program started in %2 ms; median of %3 runs\n")
                 .arg(settings.storeFolder).arg(startTimer.elapsed()).arg(g_runs);
    TdmMain &dm = f.dm();
    TfrmMain &w = f.main();
    const QSqlDatabase db = dm.conADOMain->database();
    w.resize(1200, 800);
    settle();

    // ---- Reads against their physical bounds ----
    benchPhysicalBounds(f, settings.storeFolder, g_runs, g_only, g_programOnly, out());
    named<QTabWidget>(w, "pgcMain")->setCurrentWidget(named<QWidget>(w, "tsPrikaz"));
    settle();

    // ---- Adding a 5 MB page ----
    if (wanted("add")) {
        const QByteArray page = bigJpeg(5 * 1024 * 1024);
        const QString path = temporary.filePath(QStringLiteral("page.jpg"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(page);
        file.close();
        dm.qryADOMain->first();
        const int doc = dm.qryADOMain->field(QStringLiteral("id")).toInt();
        const QVariant counter = dm.qryADOMain->field(QStringLiteral("Page_Number"));
        QSqlQuery top(db);
        top.exec(QStringLiteral("SELECT COALESCE(max(id), 0) FROM dbo.Kelvra_Prikaz_Scans"));
        top.next();
        const int before = top.value(0).toInt();
        top.finish();
        auto cleanUp = [&] {
            QSqlQuery q(db);
            q.exec(QStringLiteral("DELETE FROM dbo.Kelvra_Prikaz_Scans WHERE id > %1").arg(before));
            q.prepare(QStringLiteral("UPDATE dbo.Kelvra_Prikaz_Main SET Page_Number = ? WHERE id = ?"));
            q.addBindValue(counter);
            q.addBindValue(doc);
            q.exec();
        };
        compare(QStringLiteral("adding a %1 MB page, painted").arg(page.size() / 1048576.0, 0, 'f', 1), [&] {
            f.dialogs.paths << path;
            named<QPushButton>(w, "btnAddScan")->click();
            settle();
        }, QStringLiteral("INSERT alone"), [&] {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO dbo.Kelvra_Prikaz_Scans (id_doc, DocPageNo, DocScan) VALUES (?, ?, ?)"));
            q.addBindValue(doc);
            q.addBindValue(99);
            q.addBindValue(page);
            q.exec();
        }, [&] {
            cleanUp();
            dm.qryADOMain->requery();
            dm.qryADOMain->first();
            settle();
        });
        cleanUp();
        dm.qryADOMain->requery();
    }

    // ---- Start-up's read of the published build ----
    if (wanted("start")) {
        Connection &update = *dm.conADOUpdate;
        update.connect();
        QVector<double> times;
        for (int megabytes : {1, 18}) {
            QSqlQuery q(update.database());
            q.exec(QStringLiteral("DELETE FROM Prog_Update WHERE Prog_Name = 'bench-build'"));
            q.prepare(QStringLiteral("INSERT INTO Prog_Update (Prog_Name, Prog_ver, Prog_Exe) VALUES ('bench-build', '0.0.0.1', ?)"));
            q.addBindValue(QByteArray(megabytes * 1024 * 1024, 'x'));
            q.exec();
            Dataset &published = *dm.Prog_Update;
            published.close();
            published.setParam(QStringLiteral("Prog_Name"), QStringLiteral("bench-build"));
            times << timed([&] {
                published.close();
                published.open();
                published.field(QStringLiteral("Prog_Name"));
                published.field(QStringLiteral("Prog_ver"));
            });
            published.close();
        }
        QSqlQuery(QStringLiteral("DELETE FROM Prog_Update WHERE Prog_Name = 'bench-build'"), update.database());
        out() << QStringLiteral("start-up's read of the published build: 1 MB %1 ms, 18 MB %2 ms; ratio %3\n")
                     .arg(times[0], 0, 'f', 2).arg(times[1], 0, 'f', 2).arg(times[1] / times[0], 0, 'f', 2);
        out() << startPeakMemory();
    }
    return 0;
}

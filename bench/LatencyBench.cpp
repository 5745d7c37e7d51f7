// `kelvra-bench latency`: the clerk's actions on a PostgreSQL server behind a
// forwarder that adds a round-trip time, with the turns of conversation each
// action needs. The throwaway cluster is started and removed by this command
// (scripts/pg-test-cluster); the program runs in a child process, so that the
// cluster goes away however the run ends.
#include "LatencyBench.h"

#include "ClerkWidgets.h"
#include "LatencyForwarder.h"

#include "admin/OfficeData.h"
#include "data/Dataset.h"
#include "records/TdmMain.h"
#include "widgets/DbGridView.h"
#include "widgets/DbImage.h"
#include "widgets/DbLookupBox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <functional>

namespace {

// Polled by benchLatency's wait on the child process, so that an interrupted run still kills the
// child and stops the cluster on the normal path. It is atomic because onSignal writes it from a
// signal handler.
std::atomic<bool> g_interrupted{false};

// Installed for SIGINT, SIGTERM and SIGHUP. It only raises the flag, so the teardown happens in
// benchLatency's loop and not inside the handler.
void onSignal(int)
{
    g_interrupted = true;
}

// Processes events until the condition holds; finer than the tests' waits, whose
// sleeps of 10 ms would count in the times.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    // Events are processed before each check, so replies and queued signals can make the condition
    // true. The 200 µs sleep keeps the loop from spinning and adds at most that much to a measured
    // time. The result is false only after timeoutMs has passed, 60 s by default.
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (condition())
            return true;
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::usleep(200);
    }
}

// Unlike waitUntil, this waits a fixed time with no condition. It lets deferred work run before
// counters are reset, or after an action, before they are read.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(500);
    }
}

// The picture shown and nothing being decoded.
bool pictureShown(DbImage *image)
{
    // An image with no bytes also counts as shown, so a document without pages does not leave a
    // wait hanging.
    return !image->isDecoding() && (!image->image().isNull() || image->bytes().isEmpty());
}

// Each character is sent as a press and a release with Key_unknown and the character as its text.
// The widget therefore receives the text one keystroke at a time, as a typing clerk would send it,
// rather than as one setText.
void typeText(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// What one action cost. turns, connections and both byte counts come from the primary's forwarder
// only, and replicaTurns stays 0 on days without a replica.
struct Figure {
    int turns = 0;
    int replicaTurns = 0;   // to ReadServer='s forwarder, when there is one
    int connections = 0;
    double ms = 0;
    qint64 bytesToServer = 0;
    qint64 bytesToClient = 0;
    QStringList trace;
};

// The timed span runs from calling act until done first returns true. prepare runs before the
// counters are reset, so its traffic is not counted.
struct Action {
    QString name;
    std::function<void()> prepare;   // not timed
    std::function<void()> act;
    std::function<bool()> done;
};

// Ties the measurements of one day to the forwarders they are counted on. m_replica is null on
// days without a replica.
class Run {
public:
    Run(LatencyForwarder &forwarder, LatencyForwarder *replica, QTextStream &out)
        : m_forwarder(forwarder), m_replica(replica), m_out(out) {}

    // The order is: prepare, settle 100 ms, wait for both forwarders to be idle, discard the trace
    // and counts, time act until done, settle 150 ms, then read the counts. The reported ms stops
    // when done holds, but the counts also include the traffic of the 150 ms that follow.
    Figure measure(const QString &name, Action action)
    {
        action.name = name;
        if (action.prepare)
            action.prepare();
        settle(100);
        // Waiting until nothing is queued makes sure the bytes of prepare are delivered before the
        // reset. Otherwise they would be counted against the action.
        waitUntil([&] { return m_forwarder.idle() && (!m_replica || m_replica->idle()); });
        m_forwarder.takeTrace();
        m_forwarder.resetCounts();
        if (m_replica) {
            m_replica->takeTrace();
            m_replica->resetCounts();
        }
        QElapsedTimer t;
        t.start();
        action.act();
        // qFatal ends the child process abnormally, and benchLatency then reports 1 and still
        // stops the cluster.
        if (!waitUntil(action.done))
            qFatal("latency: \"%s\" did not finish", qPrintable(action.name));
        Figure figure;
        figure.ms = t.nsecsElapsed() / 1e6;
        // Anything the action still sends afterwards is its own too.
        settle(150);
        const LatencyForwarder::Counts c = m_forwarder.counts();
        figure.turns = c.turns;
        figure.connections = c.connections;
        figure.bytesToServer = c.bytesToServer;
        figure.bytesToClient = c.bytesToClient;
        figure.trace = m_forwarder.takeTrace();
        if (m_replica) {
            figure.replicaTurns = m_replica->counts().turns;
            for (const QString &line : m_replica->takeTrace())
                figure.trace << QStringLiteral("replica ") + line;
        }
        return figure;
    }

private:
    LatencyForwarder &m_forwarder;
    LatencyForwarder *m_replica;
    QTextStream &m_out;
};

// One program from start to the last action, at one round-trip time.
// `mark` tells the day's document and employee apart from another day's.
QVector<QPair<QString, Figure>> clerkDay(LatencyForwarder &forwarder, LatencyForwarder *replica, const ConnectionSettings &settings,
                                         const QString &pageFile, int mark, QTextStream &out)
{
    // The actions must run in this order, because each depends on the state the previous one left.
    // For example, the page is added to the document just added. benchLatencyRun also matches days
    // by position, so every day must yield the same list of names.
    QVector<QPair<QString, Figure>> figures;
    Run run(forwarder, replica, out);
    auto add = [&](const QString &name, const Action &action) { figures.append({name, run.measure(name, action)}); };
    // The fixture is held by pointer so that it can be destroyed at the end, before the next day
    // builds a new one.
    std::unique_ptr<KelvraFixture> program;

    // Start-up: the windows are built first (no database), then shown.
    program = std::make_unique<KelvraFixture>(settings);
    KelvraFixture &f = *program;
    // Only f.start is timed. On failure, the run aborts with the text of every dialog the fixture
    // recorded.
    add(QStringLiteral("start-up to a usable main window"), {
        QString(), {},
        [&] {
            if (!f.start())
                qFatal("latency: the program did not start: %s", qPrintable(f.dialogs.texts().join(QLatin1Char(' '))));
        },
        // It opens on the polyclinic tab: the small picture is not drawn yet.
        [] { return true; }});

    // list is the dataset behind the document grid and scan the one holding the current document's
    // pages. The done conditions below read their current row.
    Dataset &list = *f.dm().qryADOMain;
    Dataset &scan = *f.dm().qryADOScan;

    add(QStringLiteral("switching tab to «Приказы»"), {
        QString(), {},
        [&] { Clerk::tabs(f)->setCurrentWidget(Clerk::ordersTab(f)); },
        [&] { return Clerk::documentTypeBox(f)->count() > 0 && pictureShown(Clerk::smallPicture(f)); }});

    // A document with several pages below one that has pages too.
    int from = -1;
    // The loop looks for a row with at least one page whose next row has at least two. Key_Down
    // then lands on a document where «next page» can reach a second page. For example, if rows 0
    // and 1 have Page_Number 1 and 3, from is 0. The loop stops one row short because it reads row
    // + 1.
    for (int row = 0; row + 1 < list.recordCount(); ++row) {
        list.moveTo(row + 1);
        const int next = list.field(QStringLiteral("Page_Number")).toInt();
        list.moveTo(row);
        if (next >= 2 && list.field(QStringLiteral("Page_Number")).toInt() >= 1) {
            from = row;
            break;
        }
    }
    if (from < 0)
        qFatal("latency: no document with pages to move to");
    settle(50);

    // prepare goes to the chosen row and waits for its picture, so only the Key_Down step and the
    // loading it causes are timed.
    add(QStringLiteral("moving to another document"), {
        QString(),
        [&] {
            list.moveTo(from);
            Clerk::documentList(f)->setFocus();
            waitUntil([&] { return pictureShown(Clerk::smallPicture(f)); });
        },
        [&] { QTest::keyClick(Clerk::documentList(f), Qt::Key_Down); },
        [&] { return pictureShown(Clerk::smallPicture(f)); }});

    // prepare returns to the first page, so done can expect row 1, the second page.
    add(QStringLiteral("next page"), {
        QString(),
        [&] { scan.first(); },
        [&] { QTest::mouseClick(Clerk::nextPageButton(f), Qt::LeftButton); },
        [&] { return scan.currentRow() == 1 && pictureShown(Clerk::smallPicture(f)); }});

    add(QStringLiteral("opening the viewer"), {
        QString(), {},
        [&] { QTest::mouseClick(Clerk::smallPicture(f), Qt::LeftButton); },
        [&] { return Clerk::viewer(f)->isVisible() && pictureShown(Clerk::viewerPicture(f)); }});
    // The viewer is hidden outside any measurement, so later actions run with the main window
    // alone.
    Clerk::viewer(f)->hide();

    // mark keeps the number distinct across days. At RTT 40, for example, the number is RT-400 and
    // the replica day's is RT-401. Done is when the current record carries that number.
    add(QStringLiteral("adding a document"), {
        QString(),
        [&] { Clerk::newNumberBox(f)->setText(QStringLiteral("RT-%1").arg(mark)); },
        [&] { QTest::mouseClick(Clerk::addDocumentButton(f), Qt::LeftButton); },
        [&] { return list.field(QStringLiteral("Number")).toString() == QStringLiteral("RT-%1").arg(mark); }});

    const qint64 pageBytes = QFile(pageFile).size();
    // The path is queued in the scripted dialogs, so the file dialog opened by the button answers
    // with it. Done requires exactly one page because the document just added had none.
    add(QStringLiteral("adding a page (%1 KB)").arg(pageBytes / 1024), {
        QString(),
        [&] { f.dialogs.paths << pageFile; },
        [&] { QTest::mouseClick(Clerk::addPageButton(f), Qt::LeftButton); },
        [&] { return scan.isOpen() && scan.recordCount() == 1 && pictureShown(Clerk::smallPicture(f)); }});
    // Any warning or error shown so far aborts the run, since a failed step would make the later
    // figures meaningless.
    const QStringList complaints = f.dialogs.texts(ScriptedDialogs::Kind::Warning) + f.dialogs.texts(ScriptedDialogs::Kind::Error);
    if (!complaints.isEmpty())
        qFatal("latency: %s", qPrintable(complaints.join(QLatin1Char(' '))));

    add(QStringLiteral("switching tab to «Списки поликлиники»"), {
        QString(), {},
        [&] { Clerk::tabs(f)->setCurrentWidget(Clerk::listsTab(f)); },
        [] { return true; }});

    // A list type and the month «Текущий» are chosen outside any measurement, so the Return press
    // only adds the employee.
    DbLookupBox *type = Clerk::listTypeBox(f);
    if (type->currentIndex() < 0)
        type->setCurrentIndex(0);
    const int month = Clerk::listMonthBox(f)->findText(QStringLiteral("Текущий"));
    Clerk::listMonthBox(f)->setCurrentIndex(month);
    settle(50);
    // The tab number 900000 + mark differs per day. The action counts as done once the fixture has
    // recorded any tone.
    add(QStringLiteral("adding an employee to a list"), {
        QString(),
        [&] {
            Clerk::tabNumberBox(f)->setText(QString::number(900000 + mark));
            Clerk::tabNumberBox(f)->setFocus();
        },
        [&] { QTest::keyClick(Clerk::tabNumberBox(f), Qt::Key_Return); },
        [&] { return !f.tones.tones().isEmpty(); }});

    // Done when the refresh button is enabled again.
    add(QStringLiteral("«Обновить список»"), {
        QString(), {},
        [&] { QTest::mouseClick(Clerk::refreshListButton(f), Qt::LeftButton); },
        [&] { return Clerk::refreshListButton(f)->isEnabled(); }});

    // prepare writes «…» into the status label, so any later status text shows that the search
    // answered. The timed span includes TypingPauseMs.
    TextSearchWindow *search = Clerk::textSearch(f);
    const QString unanswered = QStringLiteral("…");
    for (const QString &words : {QStringLiteral("приказ"), QStringLiteral("охрана")}) {
        add(QStringLiteral("text search as you type, «%1» (pause %2 ms included)").arg(words).arg(TextSearchWindow::TypingPauseMs),
            {QString(),
             [&] {
                 search->showSearch();
                 search->edtSearchText->clear();
                 search->lblSearchStatus->setText(unanswered);
             },
             [&] { typeText(search->edtSearchText, words); },
             [&] { return search->lblSearchStatus->text() != unanswered; }});
    }
    // The program is destroyed before returning, so its connections close before the next day's
    // program starts.
    program.reset();
    return figures;
}

// Fills the server's database with a small office (pages, lists, personnel).
void fillServer(const ConnectionSettings &server, QTextStream &out)
{
    // The server is filled once, before the forwarder exists, so this traffic is neither delayed
    // nor counted. The office is 0.01 of OfficeSize.
    TdmMain dm;
    dm.configure(server);
    dm.conADOMain->connect();
    QElapsedTimer t;
    t.start();
    const DemoCounts c = fillOffice(*dm.conADOMain, OfficeSize().scaled(0.01));
    out << QStringLiteral("server filled: %1 documents, %2 pages, %3 list records in %4 s\n")
               .arg(c.documents).arg(c.pages).arg(c.listRecords).arg(t.elapsed() / 1000.0, 0, 'f', 1);
    out.flush();
}

} // namespace

namespace {

// Runs the cluster script with its error output forwarded. It waits up to 180 s and succeeds only
// on a normal exit with code 0.
bool runCluster(const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(KELVRA_PG_CLUSTER_SCRIPT), arguments);
    return p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The primary stops and its standby is promoted at once, as a watchdog would;
// the clerk presses «Добавить документ» until the document is stored.
// `down` stops what stands for the primary's machine: its forwarder, so that
// the address refuses connections as a machine that is off does not answer.
void measureFailover(const QString &state, const ConnectionSettings &settings, const std::function<void()> &down, QTextStream &out)
{
    // A separate program instance. It must already be on «Приказы» with its types loaded before
    // the primary is stopped.
    KelvraFixture f(settings);
    if (!f.start())
        qFatal("latency: the program did not start: %s", qPrintable(f.dialogs.texts().join(QLatin1Char(' '))));
    Clerk::tabs(f)->setCurrentWidget(Clerk::ordersTab(f));
    if (!waitUntil([&] { return Clerk::documentTypeBox(f)->count() > 0; }))
        qFatal("latency: no document types");
    Dataset &list = *f.dm().qryADOMain;
    const QString number = QStringLiteral("FAILOVER");
    QElapsedTimer sinceStop;
    // The clock starts after halt returns, so «promoted» covers the forwarder teardown and
    // promote. «stored» covers everything from then until the document shows in the list.
    if (!runCluster({QStringLiteral("halt"), state}))
        qFatal("latency: the primary did not stop");
    sinceStop.start();
    down();
    if (!runCluster({QStringLiteral("promote"), state}))
        qFatal("latency: the standby was not promoted");
    const qint64 promoted = sinceStop.elapsed();
    int presses = 0;
    // Each press retries the add. Failed presses are expected until the program reaches the
    // standby, and 100 presses without success abort the run.
    while (list.field(QStringLiteral("Number")).toString() != number) {
        if (++presses > 100)
            qFatal("latency: no write went through after the failover: %s", qPrintable(f.dialogs.texts().join(QLatin1Char('\n'))));
        Clerk::newNumberBox(f)->setText(number);
        QTest::mouseClick(Clerk::addDocumentButton(f), Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    const qint64 stored = sinceStop.elapsed();
    out << QStringLiteral("\nfailover (Server= the primary, then the standby, each behind its forwarder; the primary's address refuses)\n");
    out << QStringLiteral("  primary stopped -> standby promoted (pg_ctl promote -w):   %1 ms\n").arg(promoted, 6);
    out << QStringLiteral("  primary stopped -> the clerk's document stored:          %1 ms (%2 presses of «Добавить документ», "
                          "the first after the stop told the clerk it failed)\n")
               .arg(stored, 6)
               .arg(presses);
}

// One column of the table: a label, whether it carries replica turns, and the figures in
// clerkDay's order.
struct Day {
    QString label;
    bool replica = false;
    QVector<QPair<QString, Figure>> figures;
};

} // namespace

// This runs in the child. --server names the settings file, --rtt takes a comma list of round
// trips (0 and 40 by default), --replica gives the replica's round trip, and --trace collects
// statements. Unknown arguments are ignored.
int benchLatencyRun(const QStringList &args, QTextStream &out)
{
    QString ini;
    QList<int> rtts{0, 40};
    int replicaRtt = -1;   // ReadServer='s round trip; none when negative
    bool trace = false;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--server") && i + 1 < args.size())
            ini = args[++i];
        else if (args[i] == QLatin1String("--rtt") && i + 1 < args.size()) {
            rtts.clear();
            // A part that is not a number becomes 0, that is, no added delay.
            for (const QString &v : args[++i].split(QLatin1Char(',')))
                rtts << v.toInt();
        } else if (args[i] == QLatin1String("--replica") && i + 1 < args.size())
            replicaRtt = args[++i].toInt();
        else if (args[i] == QLatin1String("--trace"))
            trace = true;
    }
    // Tones are not played, so the runs stay silent.
    setTonePlayer([](int, int) {});
    const ConnectionSettings server = ConnectionSettings::fromFile(ini);
    fillServer(server, out);

    // The primary forwarder is held by pointer so that the failover can destroy it.
    auto primaryForwarder = std::make_unique<LatencyForwarder>(server.server, server.port);
    LatencyForwarder &forwarder = *primaryForwarder;
    QString why;
    if (!forwarder.start(&why)) {
        out << "latency: the forwarder did not start: " << why << '\n';
        return 1;
    }
    forwarder.setTracing(trace);
    // The program only ever sees the forwarder's loopback address, so all its traffic to the
    // primary is delayed and counted.
    ConnectionSettings through = server;
    through.server = QStringLiteral("127.0.0.1");
    through.port = forwarder.port();
    through.servers = {{through.server, through.port}};

    // The standby as a replica near the branch, behind a forwarder of its own.
    std::unique_ptr<LatencyForwarder> near;
    if (replicaRtt >= 0) {
        // The standby port is read from the [Standby] section of the same file. A missing value
        // gives 0 and ends the run.
        const int standbyPort = QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Standby/Port")).toInt();
        near = std::make_unique<LatencyForwarder>(server.server, standbyPort);
        if (standbyPort <= 0 || !near->start(&why)) {
            out << "latency: no standby to read from: " << why << '\n';
            return 1;
        }
        near->setRoundTripMs(replicaRtt);
        near->setTracing(trace);
    }

    QTemporaryDir folder;
    const QString pageFile = folder.filePath(QStringLiteral("page.jpg"));
    {
        QFile file(pageFile);
        file.open(QIODevice::WriteOnly);
        file.write(officePageJpeg(QSize(1654, 2339), 3));   // A4 at 200 dpi
    }

    QVector<Day> days;
    for (int rtt : rtts) {
        forwarder.setRoundTripMs(rtt);
        // The primary's round trip changes between days on the same forwarder. The replica
        // forwarder keeps replicaRtt throughout.
        days.append({QStringLiteral("RTT %1 ms").arg(rtt), false, clerkDay(forwarder, nullptr, through, pageFile, rtt * 10, out)});
        if (near) {
            ConnectionSettings branch = through;
            branch.readServer = ConnectionSettings::ServerAddress{QStringLiteral("127.0.0.1"), near->port()};
            days.append({QStringLiteral("RTT %1, replica %2 ms").arg(rtt).arg(replicaRtt), true,
                         clerkDay(forwarder, near.get(), branch, pageFile, rtt * 10 + 1, out)});
        }
    }

    out << QStringLiteral("\nround trips (turns of conversation, connections' handshakes included) and wall time per action\n"
                          "(primary: trips to Server=; replica: trips to ReadServer=)\n");
    // -64 left-aligns the action names in 64 characters. Replica days get two trip columns,
    // primary and replica.
    QString header = QStringLiteral("%1").arg(QStringLiteral("action"), -64);
    for (const Day &day : days)
        header += day.replica ? QStringLiteral(" | %1: primary replica     ms").arg(day.label, 20)
                              : QStringLiteral(" | %1: trips     ms").arg(day.label, 10);
    // What crossed the wire, from the first run: on a narrow link it costs time too.
    header += QStringLiteral(" | KB sent  received");
    out << header << '\n';
    // Rows follow the first day's actions, which relies on every day measuring the same actions in
    // the same order.
    for (int a = 0; a < days.first().figures.size(); ++a) {
        QString line = QStringLiteral("%1").arg(days.first().figures[a].first, -64);
        for (const Day &day : days) {
            const Figure &fig = day.figures[a].second;
            // The padding of the label's width plus 2 puts the figures under their day's label.
            if (day.replica)
                line += QStringLiteral(" | %1%2 %3 %4").arg(QString(), day.label.size() + 2).arg(fig.turns, 7).arg(fig.replicaTurns, 7).arg(fig.ms, 6, 'f', 0);
            else
                line += QStringLiteral(" | %1%2 %3").arg(QString(), day.label.size() + 2).arg(fig.turns, 5).arg(fig.ms, 6, 'f', 0);
        }
        const Figure &first = days.first().figures[a].second;
        line += QStringLiteral(" | %1 %2").arg(first.bytesToServer / 1024.0, 7, 'f', 1).arg(first.bytesToClient / 1024.0, 9, 'f', 1);
        out << line << '\n';
    }
    const qint64 pageBytes = QFile(pageFile).size();
    // Bytes × 8 gives bits, and 10 Mbit/s is 10,000 bits per ms. A 200 KB page, 204,800 bytes,
    // gives 1,638,400 / 10,000 ≈ 164 ms.
    out << QStringLiteral("(the page's bytes at 10 Mbit/s: %1 ms)\n").arg(pageBytes * 8 / 10e3, 0, 'f', 0);
    // Only the last day's statements are printed.
    if (trace) {
        out << QStringLiteral("\nstatements per action, %1 (turn: text)\n").arg(days.last().label);
        for (const auto &[name, fig] : days.last().figures) {
            out << "-- " << name << QStringLiteral(" (%1 trips, %2 connections)\n").arg(fig.turns).arg(fig.connections);
            for (const QString &line : fig.trace)
                out << "   " << line << '\n';
        }
    }
    out.flush();
    // Last: it stops the primary for good.
    if (near) {
        ConnectionSettings pair = through;
        pair.servers = {{through.server, forwarder.port()}, {through.server, near->port()}};
        // The state directory passed to the cluster script is the folder holding server.ini.
        measureFailover(QFileInfo(ini).absolutePath(), pair, [&] { primaryForwarder.reset(); }, out);
        out.flush();
    }
    return 0;
}

// The parent process owns the cluster: it starts the cluster, runs the measurements in a child,
// and stops the cluster whatever the child's outcome.
int benchLatency(const QStringList &args, QTextStream &out)
{
    QTemporaryDir state;
    const QString script = QStringLiteral(KELVRA_PG_CLUSTER_SCRIPT);
    auto cluster = [&](const QStringList &arguments) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(script, arguments);
        return p.waitForFinished(180000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // Ended from outside, the run still removes the cluster.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    // The cluster is stopped even when start fails, to remove whatever part of it did come up.
    if (!cluster({QStringLiteral("start"), state.path(), QStringLiteral(KELVRA_PG_SCHEMA_DIR)})) {
        cluster({QStringLiteral("stop"), state.path()});
        out << "latency: the PostgreSQL cluster did not start\n";
        return 1;
    }
    // A replica to read from: the standby, streaming without holding the primary's commits.
    if (args.contains(QStringLiteral("--replica")) && !cluster({QStringLiteral("standby"), state.path()})) {
        cluster({QStringLiteral("stop"), state.path()});
        out << "latency: the standby did not start\n";
        return 1;
    }
    int code = 1;
    {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The child is this same executable with the latency-run command, the cluster's
        // server.ini, and the user's arguments after them. Its output goes straight to this
        // process's channels.
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("latency-run"), QStringLiteral("--server"),
                                QDir(state.path()).filePath(QStringLiteral("server.ini"))}
                        + args);
        child.waitForStarted();
        // Polls every 200 ms, so an interrupt is noticed quickly. The child is then killed and
        // given up to 10 s to end.
        while (!child.waitForFinished(200)) {
            if (child.state() == QProcess::NotRunning)
                break;
            if (g_interrupted) {
                child.kill();
                child.waitForFinished(10000);
                break;
            }
        }
        // A crash, a qFatal or a kill gives 1.
        code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
    }
    // Reached on every path after the cluster has started, so the cluster is always stopped.
    cluster({QStringLiteral("stop"), state.path()});
    return code;
}

// Tones as a listener hears them: the real player sounds every tone of the
// adding outcomes into a null sink of a private sound server (PulseAudio, and
// PipeWire with its PulseAudio front), the sink's monitor is recorded, and each
// recorded tone's length, pitch and the gap of the double tone are measured.
// The player runs as a child process (this executable with --play), because
// the audio library connects to one server per process.
#include "polyclinic/PlayTone.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <memory>
#include <sys/prctl.h>

namespace {

constexpr int Rate = 48000;

// The outcomes' tones in the order the player sounds them; 0 Hz is a pause.
struct Step {
    int hz;
    int ms;
};
const QList<Step> toneScript = {
    {3000, 50},                              // added
    {0, 400},
    {5000, 500}, {0, 100}, {5000, 500},      // debt raised
    {0, 400},
    {5000, 200},                             // found on the second count
};

// A tone as recorded: where it starts and ends, and its pitch.
struct Burst {
    double startMs;
    double lengthMs;
    double hz;
};

// Runs of samples above a tenth of the tone's level; dips shorter than 2 ms
// (zero crossings) belong to the run.
QList<Burst> findBursts(const QByteArray &pcm)
{
    const auto *samples = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype count = pcm.size() / qsizetype(sizeof(qint16));
    const int threshold = 1600;
    const int bridge = Rate * 2 / 1000;
    QList<Burst> bursts;
    qsizetype i = 0;
    while (i < count) {
        while (i < count && std::abs(int(samples[i])) < threshold)
            ++i;
        if (i >= count)
            break;
        const qsizetype start = i;
        qsizetype last = i;
        while (i < count && i - last <= bridge) {
            if (std::abs(int(samples[i])) >= threshold)
                last = i;
            ++i;
        }
        int crossings = 0;
        for (qsizetype k = start + 1; k <= last; ++k) {
            if (samples[k - 1] < 0 && samples[k] >= 0)
                ++crossings;
        }
        const double lengthMs = double(last - start + 1) * 1000.0 / Rate;
        if (lengthMs >= 5.0)   // a click is not a tone
            bursts.append({double(start) * 1000.0 / Rate, lengthMs, crossings * 1000.0 / lengthMs});
        i = last + 1;
    }
    return bursts;
}

// Daemons this test starts die with it, whatever ends it.
void dieWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

// A private sound server with a null sink "tone_sink", in a runtime folder of
// its own; everything it started is stopped when it goes.
class SoundServer {
public:
    enum class Kind { PulseAudio, PipeWire };

    explicit SoundServer(Kind kind) : m_kind(kind)
    {
        const QString runtime = m_dir.filePath(QStringLiteral("run"));
        const QString home = m_dir.filePath(QStringLiteral("home"));
        QDir().mkpath(runtime);
        QDir().mkpath(home);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        m_env.insert(QStringLiteral("HOME"), home);
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
        m_env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.state"));
        // Clients find the server through the runtime folder, never a server set outside.
        m_env.remove(QStringLiteral("PULSE_SERVER"));
        m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }
    ~SoundServer()
    {
        // Newest first: the front ends before the server under them.
        for (auto it = m_daemons.rbegin(); it != m_daemons.rend(); ++it) {
            QProcess &daemon = **it;
            daemon.terminate();
            if (!daemon.waitForFinished(3000)) {
                daemon.kill();
                daemon.waitForFinished(3000);
            }
        }
    }
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    // Starts the daemons and the null sink; on failure says why.
    bool start(QString *why)
    {
        if (m_kind == Kind::PulseAudio) {
            if (!launch(QStringLiteral("pulseaudio"),
                        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                         QStringLiteral("--disallow-exit"), QStringLiteral("--load=module-native-protocol-unix"),
                         QStringLiteral("--load=module-null-sink sink_name=tone_sink")},
                        why))
                return false;
            if (!waitForServer(why))
                return false;
        } else {
            // The session manager needs a session bus: a private one.
            const QString bus = QStringLiteral("unix:path=%1/bus").arg(m_env.value(QStringLiteral("XDG_RUNTIME_DIR")));
            if (!launch(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                        QStringLiteral("--address=") + bus},
                        why))
                return false;
            m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
            QThread::msleep(300);
            // The session manager gives up at once when PipeWire's socket is not there yet.
            const QString socket = QDir(m_env.value(QStringLiteral("XDG_RUNTIME_DIR"))).filePath(QStringLiteral("pipewire-0"));
            if (!launch(QStringLiteral("pipewire"), {}, why)
                || !waitFor([&] { return QFile::exists(socket); }, why, QStringLiteral("PipeWire made no socket"))
                || !launch(QStringLiteral("wireplumber"), {}, why) || !launch(QStringLiteral("pipewire-pulse"), {}, why))
                return false;
            if (!waitForServer(why))
                return false;
            if (!run(QStringLiteral("pactl"), {QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                                               QStringLiteral("sink_name=tone_sink")},
                     why))
                return false;
        }
        // The player takes the default output: it must be the null sink. PipeWire's
        // session manager may pick its own default after the sink appears, so
        // the choice is repeated until it holds.
        return waitFor(
            [this] {
                output(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("tone_sink")});
                return output(QStringLiteral("pactl"), {QStringLiteral("info")}).contains("Default Sink: tone_sink");
            },
            why, QStringLiteral("the null sink did not become the default output"));
    }

    const QProcessEnvironment &environment() const { return m_env; }

    QByteArray output(const QString &program, const QStringList &arguments)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start(program, arguments);
        if (!p.waitForFinished(5000) || p.exitCode() != 0)
            return {};
        return p.readAllStandardOutput();
    }

private:
    bool launch(const QString &program, const QStringList &arguments, QString *why)
    {
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            *why = program + QStringLiteral(" is not installed");
            return false;
        }
        auto daemon = std::make_unique<QProcess>();
        daemon->setProcessEnvironment(m_env);
        daemon->setProcessChannelMode(QProcess::MergedChannels);
        daemon->setStandardOutputFile(m_dir.filePath(program + QStringLiteral(".log")));
        dieWithParent(*daemon);
        daemon->start(program, arguments);
        if (!daemon->waitForStarted(5000)) {
            *why = program + QStringLiteral(" did not start: ") + daemon->errorString();
            return false;
        }
        m_daemons.push_back(std::move(daemon));
        return true;
    }

    bool run(const QString &program, const QStringList &arguments, QString *why)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(program, arguments);
        if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            *why = QStringLiteral("%1 %2 failed: %3").arg(program, arguments.join(QLatin1Char(' ')),
                                                          QString::fromLocal8Bit(p.readAll()).trimmed());
            return false;
        }
        return true;
    }

    bool waitFor(const std::function<bool()> &ready, QString *why, const QString &failure)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {   // a first start on a busy machine is slow
            if (ready())
                return true;
            for (const auto &daemon : m_daemons) {
                if (daemon->state() == QProcess::NotRunning) {
                    *why = daemon->program() + QStringLiteral(" stopped: ") + log(daemon->program());
                    return false;
                }
            }
            QThread::msleep(100);
        }
        *why = failure;
        return false;
    }

    bool waitForServer(QString *why)
    {
        return waitFor([this] { return !output(QStringLiteral("pactl"), {QStringLiteral("info")}).isEmpty(); }, why,
                       QStringLiteral("the server did not answer: ") + log(m_daemons.front()->program()));
    }

    QString log(const QString &program) const
    {
        QFile file(m_dir.filePath(program + QStringLiteral(".log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll().right(400)).trimmed();
    }

    Kind m_kind;
    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_daemons;
};

// The child: sounds the script through the real player and prints how long
// each call blocked, one "hz ms elapsed" line per call.
int playScript()
{
    QTextStream out(stdout);
    for (const Step &step : toneScript) {
        QElapsedTimer clock;
        clock.start();
        if (step.hz > 0)
            PlayTone(step.hz, step.ms);
        else
            Pause(step.ms);
        out << step.hz << ' ' << step.ms << ' ' << clock.elapsed() << '\n';
        out.flush();
    }
    return 0;
}

} // namespace

class TestToneRecording : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tonesAsHeard_data();
    void tonesAsHeard();
};

void TestToneRecording::tonesAsHeard_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("PulseAudio") << int(SoundServer::Kind::PulseAudio);
    QTest::newRow("PipeWire") << int(SoundServer::Kind::PipeWire);
}

void TestToneRecording::tonesAsHeard()
{
    QFETCH(int, kind);
    SoundServer server{SoundServer::Kind(kind)};
    QString why;
    if (!server.start(&why))
        QSKIP(qPrintable(QStringLiteral("the sound server could not be started here: ") + why));

    QByteArray recorded;
    QProcess recorder;
    // A failed check returns early: the recorder must stop reading into
    // `recorded` before anything of this frame goes away.
    const auto stopRecorder = qScopeGuard([&] {
        recorder.disconnect();
        recorder.kill();
        recorder.waitForFinished(3000);
    });
    recorder.setProcessEnvironment(server.environment());
    dieWithParent(recorder);
    recorder.start(QStringLiteral("parec"), {QStringLiteral("--device=tone_sink.monitor"), QStringLiteral("--rate=48000"),
                                            QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"),
                                            QStringLiteral("--raw"), QStringLiteral("--latency-msec=20")});
    QVERIFY2(recorder.waitForStarted(5000), qPrintable(recorder.errorString()));
    connect(&recorder, &QProcess::readyReadStandardOutput, this, [&] { recorded += recorder.readAllStandardOutput(); });
    // A PipeWire monitor may only run once something plays: give it time, not data.
    QTest::qWait(500);
    QCOMPARE(recorder.state(), QProcess::Running);

    QProcess player;
    QProcessEnvironment env = server.environment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    player.setProcessEnvironment(env);
    dieWithParent(player);
    player.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--play")});
    QVERIFY(player.waitForStarted(5000));
    QTRY_VERIFY_WITH_TIMEOUT(player.state() == QProcess::NotRunning, 30000);
    QVERIFY2(player.exitStatus() == QProcess::NormalExit && player.exitCode() == 0,
             qPrintable(QStringLiteral("the player %1 with %2: %3")
                            .arg(player.exitStatus() == QProcess::NormalExit ? QStringLiteral("exited")
                                                                             : QStringLiteral("crashed"))
                            .arg(player.exitCode())
                            .arg(QString::fromLocal8Bit(player.readAllStandardError()).trimmed())));
    QTest::qWait(300);   // the last tone's tail reaches the recorder
    recorder.terminate();
    recorder.waitForFinished(3000);
    recorded += recorder.readAllStandardOutput();

    // Each call blocked at least for its tone (a pause passes inside the next tone).
    const QList<QByteArray> lines = player.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(lines.size(), toneScript.size());
    qint64 total = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines[i].split(' ');
        QCOMPARE(parts.size(), 3);
        const qint64 elapsed = parts[2].toLongLong();
        total += elapsed;
        if (toneScript[i].hz > 0)
            QVERIFY2(elapsed >= toneScript[i].ms * 9 / 10, lines[i].constData());
    }
    QVERIFY2(total >= 2150 * 9 / 10, qPrintable(QString::number(total)));

    const QList<Burst> bursts = findBursts(recorded);
    QString heard;
    for (const Burst &b : bursts)
        heard += QStringLiteral("[%1 ms at %2: %3 Hz] ").arg(b.lengthMs, 0, 'f', 1).arg(b.startMs, 0, 'f', 1).arg(b.hz, 0, 'f', 0);
    QList<Step> tones;
    for (const Step &step : toneScript) {
        if (step.hz > 0)
            tones << step;
    }
    qInfo("heard: %s", qPrintable(heard));
    QVERIFY2(bursts.size() == tones.size(), qPrintable(heard));
    for (int i = 0; i < tones.size(); ++i) {
        QVERIFY2(std::abs(bursts[i].lengthMs - tones[i].ms) <= tones[i].ms * 0.1, qPrintable(heard));
        QVERIFY2(std::abs(bursts[i].hz - tones[i].hz) <= tones[i].hz * 0.1, qPrintable(heard));
    }
    // The double tone keeps its gap.
    const double gap = bursts[2].startMs - (bursts[1].startMs + bursts[1].lengthMs);
    QVERIFY2(std::abs(gap - 100.0) <= 10.0, qPrintable(heard));
}

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--play") == 0) {
        // Ends as the program does: the tones are sounded from the event loop,
        // which then quits, and the application goes.
        QCoreApplication app(argc, argv);
        int result = 0;
        QTimer::singleShot(0, &app, [&result] {
            result = playScript();
            QCoreApplication::quit();
        });
        app.exec();
        return result;
    }
    QCoreApplication app(argc, argv);
    TestToneRecording test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_tone_recording.moc"

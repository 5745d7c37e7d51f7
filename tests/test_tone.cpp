// Tones: the injection point the handlers' tests rely on, and the real
// player's behaviour on a machine without sound.
#include "polyclinic/PlayTone.h"

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QMediaDevices>
#include <QtTest>

using Tones = QList<QPair<int, int>>;

class TestTone : public QObject {
    Q_OBJECT

private slots:
    void recorderRecordsTonesAndPauses();
    void lowFrequenciesSoundNothing_data();
    void lowFrequenciesSoundNothing();
    void recorderRestoresTheRealPlayer();
    void realPlayerReturns();
    void realPlayerBlocksForTheTone_data();
    void realPlayerBlocksForTheTone();
};

void TestTone::recorderRecordsTonesAndPauses()
{
    ToneRecorder recorder;
    PlayTone(5000, 500);
    Pause(100);
    PlayTone(5000, 500);
    PlayTone(3000, 50);
    QCOMPARE(recorder.tones(), (Tones{{5000, 500}, {0, 100}, {5000, 500}, {3000, 50}}));

    recorder.clear();
    QVERIFY(recorder.tones().isEmpty());
}

void TestTone::lowFrequenciesSoundNothing_data()
{
    QTest::addColumn<int>("hz");
    QTest::addColumn<bool>("sounds");
    QTest::newRow("0 Hz") << 0 << false;
    QTest::newRow("negative") << -440 << false;
    QTest::newRow("18 Hz") << 18 << false;
    QTest::newRow("19 Hz") << 19 << true;
}

void TestTone::lowFrequenciesSoundNothing()
{
    QFETCH(int, hz);
    QFETCH(bool, sounds);
    ToneRecorder recorder;
    PlayTone(hz, 200);
    const Tones expected = sounds ? Tones{{hz, 200}} : Tones{};
    QCOMPARE(recorder.tones(), expected);
}

void TestTone::recorderRestoresTheRealPlayer()
{
    Tones outer;
    setTonePlayer([&outer](int hz, int ms) { outer.append({hz, ms}); });
    {
        ToneRecorder recorder;
        PlayTone(3000, 50);
        QCOMPARE(recorder.tones(), (Tones{{3000, 50}}));
    }
    // The recorder hands back the real player, not the one it replaced.
    PlayTone(3000, 20);
    Pause(20);
    QVERIFY(outer.isEmpty());

    setTonePlayer([&outer](int hz, int ms) { outer.append({hz, ms}); });
    setTonePlayer({});
    PlayTone(3000, 20);
    QVERIFY(outer.isEmpty());
}

void TestTone::realPlayerReturns()
{
    // Here usually without a sound device: the silent wait must come back.
    // With a device the tone plays and must end on its own.
    qInfo("default audio output: %s",
          QMediaDevices::defaultAudioOutput().isNull() ? "none" : "present");
    PlayTone(3000, 50);
    Pause(30);
    PlayTone(5000, 1);
    PlayTone(5000, 0);
}

// The real player blocks for the tone's length, sound device or not: the clerk
// hears (or waits out) each outcome before the next number is taken.
void TestTone::realPlayerBlocksForTheTone_data()
{
    QTest::addColumn<int>("hz");
    QTest::addColumn<int>("ms");
    QTest::newRow("added") << 3000 << 50;
    QTest::newRow("second count") << 5000 << 200;
}

void TestTone::realPlayerBlocksForTheTone()
{
    QFETCH(int, hz);
    QFETCH(int, ms);
    QElapsedTimer clock;
    clock.start();
    PlayTone(hz, ms);
    QVERIFY2(clock.elapsed() >= ms, qPrintable(QString::number(clock.elapsed())));

    // The double tone: both tones and the pause between them.
    clock.restart();
    PlayTone(hz, ms);
    Pause(100);
    PlayTone(hz, ms);
    QVERIFY2(clock.elapsed() >= 2 * ms + 100, qPrintable(QString::number(clock.elapsed())));
}

QTEST_MAIN(TestTone)
#include "test_tone.moc"

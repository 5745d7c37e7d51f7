#include "PlayTone.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <numbers>

namespace {

// How far the output is fed ahead of what is heard. Small, so that a tone
// starts soon after the call; a pause between two tones must be longer.
constexpr int LeadMs = 60;
// The device's buffer: room for the lead and for a late feed on a busy machine.
constexpr int BufferMs = 200;
// How often the output is fed.
constexpr int FeedMs = 10;
// Heard position standing still this long while fed: the server has stopped.
constexpr int StallMs = 120;
// How long past a tone's end we wait for the device to report it played.
constexpr int EndMarginMs = 250;
// After this long without a tone the output is paused, so that an idle program
// keeps no audio stream busy.
constexpr int IdleSuspendMs = 3000;
// Short ramps at both ends keep the speaker from clicking.
constexpr int RampMs = 3;
// After the output is stopped at exit: time for the sound server's answers to
// the closing to arrive and be handled before the sink and the audio library go.
constexpr int SettleMs = 200;

TonePlayer &installedPlayer()
{
    static TonePlayer player;
    return player;
}

// Lets the time pass the way a blocking beep does: windows keep painting and
// timers run, but keys and clicks wait until it is over.
void waitQuietly(qint64 ms)
{
    if (ms <= 0)
        return;
    if (!QCoreApplication::instance()) {
        QThread::msleep(quint64(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(int(ms), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QAudioFormat toneFormat(const QAudioDevice &device)
{
    QAudioFormat format;
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    for (int rate : {48000, 44100}) {
        format.setSampleRate(rate);
        if (device.isFormatSupported(format))
            return format;
    }
    return device.preferredFormat();
}

void writeSample(QAudioFormat::SampleFormat sampleFormat, char *out, double value)
{
    switch (sampleFormat) {
    case QAudioFormat::UInt8: {
        const auto sample = quint8(std::lround(128.0 + value * 127.0));
        std::memcpy(out, &sample, sizeof sample);
        break;
    }
    case QAudioFormat::Int16: {
        const auto sample = qint16(std::lround(value * 32767.0));
        std::memcpy(out, &sample, sizeof sample);
        break;
    }
    case QAudioFormat::Int32: {
        const auto sample = qint32(std::llround(value * 2147483647.0));
        std::memcpy(out, &sample, sizeof sample);
        break;
    }
    case QAudioFormat::Float: {
        const auto sample = float(value);
        std::memcpy(out, &sample, sizeof sample);
        break;
    }
    default:
        break;
    }
}

// A sine at half of full scale, in the device's own sample layout.
QByteArray sineSamples(const QAudioFormat &format, int hz, int ms)
{
    const int rate = format.sampleRate();
    const int channels = qMax(1, format.channelCount());
    const int sampleBytes = format.bytesPerSample();
    const qint64 frames = qint64(rate) * ms / 1000;
    QByteArray pcm(qsizetype(frames * channels * sampleBytes), '\0');
    const qint64 ramp = qMin<qint64>(frames / 2, qint64(rate) * RampMs / 1000);
    char *out = pcm.data();
    for (qint64 i = 0; i < frames; ++i) {
        double gain = 1.0;
        if (ramp > 0)
            gain = qMin(1.0, double(qMin(i, frames - 1 - i)) / double(ramp));
        const double value = 0.5 * gain * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate);
        for (int c = 0; c < channels; ++c, out += sampleBytes)
            writeSample(format.sampleFormat(), out, value);
    }
    return pcm;
}

// What the output is fed: the tones queued, and silence between them, without
// end. The sound server therefore never runs dry mid-tone and never drops a
// short tone it has not pre-buffered yet, as it does with a stream opened per tone.
class ToneStream : public QIODevice {
public:
    explicit ToneStream(const QAudioFormat &format) : m_format(format)
    {
        m_silence = format.sampleFormat() == QAudioFormat::UInt8 ? char(128) : char(0);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return std::numeric_limits<int>::max(); }

    // Queues the samples to start at stream position `from` at the earliest;
    // returns the position just past their end.
    qint64 enqueue(const QByteArray &pcm, qint64 from)
    {
        const qint64 start = qMax(from, queuedEnd());
        m_queue.push_back({start, pcm});
        return start + pcm.size();
    }
    // Bytes handed to the output so far.
    qint64 handed() const { return m_handed; }
    bool idle() const { return m_queue.empty(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Whole frames only, so that channels and samples never slip.
        const qint64 frame = qMax(1, m_format.bytesPerFrame());
        const qint64 size = maxSize - maxSize % frame;
        std::memset(data, m_silence, size_t(size));
        qint64 done = 0;
        while (done < size && !m_queue.empty()) {
            Chunk &chunk = m_queue.front();
            const qint64 position = m_handed + done;
            if (chunk.start > position) {
                const qint64 gap = qMin(chunk.start - position, size - done);
                done += gap;   // already silence
                continue;
            }
            const qint64 offset = position - chunk.start;
            const qint64 n = qMin<qint64>(chunk.pcm.size() - offset, size - done);
            std::memcpy(data + done, chunk.pcm.constData() + offset, size_t(n));
            done += n;
            if (offset + n >= chunk.pcm.size())
                m_queue.pop_front();
        }
        m_handed += size;
        return size;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    struct Chunk {
        qint64 start;
        QByteArray pcm;
    };
    qint64 queuedEnd() const { return m_queue.empty() ? m_handed : m_queue.back().start + m_queue.back().pcm.size(); }

    QAudioFormat m_format;
    char m_silence = 0;
    std::deque<Chunk> m_queue;
    qint64 m_handed = 0;
};

// The program's one audio output, opened at the first tone and kept for the
// program's life. It is fed silence between tones, only a little ahead of what
// is heard, so that a tone queued now starts soon and a pause between two tones
// is kept to the sample; it is paused when idle.
class ToneOutput : public QObject {
public:
    static ToneOutput *instance()
    {
        static QPointer<ToneOutput> output;
        if (!output && QCoreApplication::instance()) {
            output = new ToneOutput(QCoreApplication::instance());
            if (!output->m_sink) {
                delete output;
                return nullptr;
            }
        }
        return output;
    }

    // Plays a tone; returns when it has been heard (or the wait ran out).
    void play(int hz, int ms)
    {
        if (!m_io) {
            // The device went away (a stopped server): the time passes in silence.
            waitQuietly(ms);
            return;
        }
        wake();
        const QByteArray pcm = sineSamples(m_format, hz, ms);
        const qint64 now = m_stream->handed();
        const qint64 from = m_lastEnd > 0 ? qMax(now, m_lastEnd + m_gapBytes) : now;
        m_gapBytes = 0;
        m_lastEnd = m_stream->enqueue(pcm, from);
        waitUntilHeard(m_lastEnd, ms + (from - now) * 1000 / bytesPerSecond() + LeadMs);
        m_idle.start();
    }

    // The next tone starts this long after the last one ended, to the sample;
    // the time passes while that tone is waited for.
    void pause(int ms) { m_gapBytes += bytesFor(ms); }

private:
    explicit ToneOutput(QObject *parent) : QObject(parent)
    {
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return;
        m_format = toneFormat(device);
        if (!m_format.isValid() || m_format.bytesPerFrame() <= 0)
            return;
        m_stream = std::make_unique<ToneStream>(m_format);
        m_stream->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        m_sink = new QAudioSink(device, m_format, this);
        m_sink->setBufferSize(qsizetype(bytesFor(BufferMs)));
        m_io = m_sink->start();
        if (!m_io || m_sink->error() == QAudio::OpenError || m_sink->error() == QAudio::FatalError) {
            delete m_sink;
            m_sink = nullptr;
            return;
        }
        m_feed.setTimerType(Qt::PreciseTimer);
        m_feed.setInterval(FeedMs);
        connect(&m_feed, &QTimer::timeout, this, &ToneOutput::feed);
        m_feed.start();
        m_idle.setSingleShot(true);
        m_idle.setInterval(IdleSuspendMs);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            if (m_stream->idle()) {
                m_feed.stop();
                m_sink->suspend();
            }
        });
        feed();
        m_idle.start();
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &ToneOutput::close);
    }
    ~ToneOutput() override { close(); }

    // Qt's PulseAudio backend frees its server connections at exit while their
    // threads still run: should the server be answering the closing of this
    // output just then (a sink turning idle is told to every connection),
    // libpulse aborts the program. And a stopped sink is still called back
    // from the audio thread once the server has answered. So the output is
    // closed before the application goes, and the answers are let in while
    // the sink lives and nothing is torn down. Tones after this pass in silence.
    void close()
    {
        m_feed.stop();
        m_idle.stop();
        if (!m_sink)
            return;
        m_sink->stop();
        QThread::msleep(SettleMs);
        // The sink goes before the stream it is fed from.
        delete m_sink;
        m_sink = nullptr;
        m_io = nullptr;
    }

    qint64 bytesPerSecond() const { return qint64(m_format.sampleRate()) * m_format.bytesPerFrame(); }
    // Whole frames, so that a gap never splits a sample.
    qint64 bytesFor(qint64 ms) const { return qint64(m_format.sampleRate()) * ms / 1000 * m_format.bytesPerFrame(); }
    qint64 wholeFrames(qint64 bytes) const { return bytes - bytes % m_format.bytesPerFrame(); }

    // Keeps the device a little ahead of the listener. The first fill is
    // whole: the server starts a stream only once its buffer is full.
    void feed()
    {
        if (!m_io || m_sink->state() == QAudio::StoppedState) {
            m_feed.stop();
            return;
        }
        const qint64 heard = heardPosition();
        if (heard != m_lastHeard) {
            m_lastHeard = heard;
            m_stillFor.restart();
        } else if (m_primed && m_stillFor.isValid() && m_stillFor.elapsed() > StallMs) {
            // Starved (a busy machine): the server waits for a full buffer again.
            m_primed = false;
            m_stillFor.restart();
        }
        const qint64 room = wholeFrames(m_sink->bytesFree());
        qint64 wanted = m_primed ? heard + bytesFor(LeadMs) - m_stream->handed() : room;
        wanted = wholeFrames(qMin(room, wanted));
        if (wanted <= 0)
            return;
        QByteArray chunk(qsizetype(wanted), Qt::Uninitialized);
        m_stream->read(chunk.data(), wanted);
        m_io->write(chunk);
        if (!m_primed && m_sink->bytesFree() < bytesFor(FeedMs)) {
            m_primed = true;
            // Starts it even when the server thinks the buffer short of full.
            m_sink->suspend();
            m_sink->resume();
        }
    }

    void wake()
    {
        m_idle.stop();
        if (m_sink->state() == QAudio::SuspendedState) {
            m_sink->resume();
            m_stillFor.restart();
            m_feed.start();
        }
    }

    // The stream position the listener has heard up to, by the device's own clock.
    qint64 heardPosition() const
    {
        const qint64 frames = m_sink->processedUSecs() * m_format.sampleRate() / 1000000;
        return frames * m_format.bytesPerFrame();
    }

    void waitUntilHeard(qint64 end, qint64 expectedMs)
    {
        // The device's report may lag or stop: the wait is capped.
        QElapsedTimer clock;
        clock.start();
        const qint64 cap = expectedMs + EndMarginMs;
        while (clock.elapsed() < cap) {
            if (heardPosition() >= end)
                return;
            if (m_sink->error() == QAudio::FatalError || m_sink->state() == QAudio::StoppedState) {
                waitQuietly(expectedMs - clock.elapsed());
                return;
            }
            waitQuietly(2);
        }
    }

    QAudioFormat m_format;
    std::unique_ptr<ToneStream> m_stream;
    QAudioSink *m_sink = nullptr;
    QPointer<QIODevice> m_io;   // the sink's own; gone when the sink stops
    QTimer m_feed;
    QTimer m_idle;
    QElapsedTimer m_stillFor;
    qint64 m_lastHeard = -1;
    bool m_primed = false;
    qint64 m_lastEnd = 0;
    qint64 m_gapBytes = 0;
};

void playOnDevice(int hz, int ms)
{
    if (ms <= 0)
        return;
    if (ToneOutput *output = ToneOutput::instance())
        output->play(hz, ms);
    else
        waitQuietly(ms);
}

void pauseOnDevice(int ms)
{
    if (ms <= 0)
        return;
    if (ToneOutput *output = ToneOutput::instance())
        output->pause(ms);
    else
        waitQuietly(ms);
}

} // namespace

void setTonePlayer(TonePlayer player)
{
    installedPlayer() = std::move(player);
}

void PlayTone(int frequencyHz, int durationMs)
{
    if (frequencyHz <= 18)
        return;
    if (const TonePlayer &player = installedPlayer())
        player(frequencyHz, durationMs);
    else
        playOnDevice(frequencyHz, durationMs);
}

void Pause(int ms)
{
    if (const TonePlayer &player = installedPlayer())
        player(0, ms);
    else
        pauseOnDevice(ms);
}

#include "PlayTone.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// How long past a tone's duration we wait for the device to report its end.
constexpr int EndMarginMs = 150;
// Short ramps at both ends keep the speaker from clicking.
constexpr int RampMs = 3;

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

void playOnDevice(int hz, int ms)
{
    if (ms <= 0)
        return;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        waitQuietly(ms);
        return;
    }
    const QAudioFormat format = toneFormat(device);
    if (!format.isValid() || format.bytesPerSample() <= 0) {
        waitQuietly(ms);
        return;
    }
    const QByteArray pcm = sineSamples(format, hz, ms);

    QElapsedTimer clock;
    clock.start();
    QAudioSink sink(device, format);
    QIODevice *io = sink.start();
    if (!io) {
        waitQuietly(ms - clock.elapsed());
        return;
    }
    // The sink's idle report may come late or never: the wait is capped.
    const qint64 cap = qint64(ms) + EndMarginMs;
    const qint64 durationUs = qint64(ms) * 1000;
    qint64 written = 0;
    while (clock.elapsed() < cap) {
        if (written < pcm.size()) {
            const qint64 room = qMin<qint64>(sink.bytesFree(), pcm.size() - written);
            if (room > 0) {
                const qint64 n = io->write(pcm.constData() + written, room);
                if (n > 0)
                    written += n;
            }
        } else if (clock.elapsed() >= ms
                   && (sink.state() == QAudio::IdleState || sink.processedUSecs() >= durationUs)) {
            break;
        }
        if (sink.error() == QAudio::OpenError || sink.error() == QAudio::FatalError) {
            waitQuietly(ms - clock.elapsed());
            break;
        }
        waitQuietly(5);
    }
    sink.stop();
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
        waitQuietly(ms);
}

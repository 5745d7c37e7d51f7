#pragma once

#include <QList>
#include <QPair>

#include <functional>

// Sounds one tone and returns when it has been heard to its end. Frequencies
// of 18 Hz or less sound nothing and take no time. All tones go through one
// audio output kept open for the program's life; without an audio device the
// same time passes in silence.
void PlayTone(int frequencyHz, int durationMs);

// The silence between two tones: the next tone starts this long after the
// previous one ended. On an audio device the time passes while the next tone
// is waited for; without one it passes here.
void Pause(int ms);

// What plays tones and pauses (a pause as frequency 0). Tests install their
// own; an empty player restores the real one.
using TonePlayer = std::function<void(int hz, int ms)>;
void setTonePlayer(TonePlayer player);

// Records every tone and pause, as (hz, ms) with 0 Hz for a pause, while it
// lives; the real player is back once it is destroyed.
class ToneRecorder {
public:
    ToneRecorder()
    {
        setTonePlayer([this](int hz, int ms) { m_tones.append({hz, ms}); });
    }
    ~ToneRecorder() { setTonePlayer({}); }
    ToneRecorder(const ToneRecorder &) = delete;
    ToneRecorder &operator=(const ToneRecorder &) = delete;

    const QList<QPair<int, int>> &tones() const { return m_tones; }
    void clear() { m_tones.clear(); }

private:
    QList<QPair<int, int>> m_tones;
};

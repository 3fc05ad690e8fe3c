#pragma once
// The console's sound players: wave files played once or looped, without
// waiting, on GStreamer (the default audio output, or the element named by
// QUORVIN_AUDIO_SINK, e.g. "fakesink" in tests).
//
// Two players, so that an alarm sound never stops or replaces a ringing
// call: PlayWave/StopWave drive the shared player (call, ring-back, busy and
// dial-pad sounds), PlayAlarmWave/StopAlarmWave the alarm player. A new
// sound replaces the one its player was playing. All of them are called
// from the GUI thread.

#include <QString>

#include <memory>

class TWavePlayer {
public:
    TWavePlayer();
    ~TWavePlayer();
    TWavePlayer(const TWavePlayer &) = delete;
    TWavePlayer &operator=(const TWavePlayer &) = delete;

    // Starts fileName once, or repeated until Stop or the next Play when
    // loop is true. A file that does not exist or cannot be played is
    // ignored and leaves the current sound playing; nothing is raised.
    // Answers whether the new sound started.
    bool Play(const QString &fileName, bool loop);
    void Stop();

    // A sound is loaded and has neither been stopped nor ended nor failed.
    bool IsPlaying() const;
    // The file of the sound loaded last (empty after Stop).
    QString CurrentFile() const;
    // How many times the current looped sound started over.
    int LoopsDone() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

TWavePlayer &SharedWavePlayer();
TWavePlayer &AlarmWavePlayer();

void PlayWave(const QString &fileName, bool loop);
void StopWave();
void PlayAlarmWave(const QString &fileName, bool loop);
void StopAlarmWave();

#pragma once
// The PC's speaker and microphone volumes as the volume popup sees them:
// 0 to 255 per line, changed through the console or from outside (another
// program, the desktop's own volume control), which the mixer reports.
//
// The system mixer is ALSA's simple mixer of the default device: the
// speaker is its "Master" element (else "PCM", else the first element with
// a playback volume), the microphone the first element with a capture
// volume whose name names a microphone or capture line. A machine without
// a mixer gets one without lines, on which the popup's steps do nothing.

#include <QObject>

#include <memory>

enum class TVolumeLine { Speaker = 1, Mic = 2 };

class TVolumeMixer : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    virtual bool HasLine(TVolumeLine line) const = 0;
    // 0 .. 255; 0 for a missing line.
    virtual int Volume(TVolumeLine line) const = 0;
    // The mixer may round: read the volume back afterwards.
    virtual void SetVolume(TVolumeLine line, int volume) = 0;

signals:
    // A line's volume changed, by whichever program.
    void VolumeChanged(TVolumeLine line, int volume);
};

// ALSA's mixer of the default device, or one without lines.
std::unique_ptr<TVolumeMixer> CreateSystemMixer();

// The volume popup's arithmetic: 16 steps of 16 over 0 .. 255.
// The step a volume shows: volume x 16 / 256, rounded to the nearest.
int VolumeStepOf(int volume);
// One step up or down from the volume the line reads now: the target
// (s + 1) x 256 / 16, at most 255, or (s - 1) x 256 / 16; while the mixer
// reads back less (more) than the target, the target moves on by one (up to
// 255, down to 0), so a mixer that rounds still moves a whole step. Nothing
// at the top step (16) or at 0. Answers the volume read back.
int StepVolume(TVolumeMixer &mixer, TVolumeLine line, bool up);

/*
 * Turns the 0 to 255 volume scale into 16 steps and applies it to ALSA's simple mixer. StepVolume
 * works only through TVolumeMixer, so it serves the ALSA mixer and the one without lines alike.
 * TAlsaMixer opens the device, picks one element per line and rescales between the element's own
 * range and 0 to 255. Socket notifiers on the mixer's descriptors lead to Changed, which emits
 * VolumeChanged when a reading differs from FLast. SetVolume updates FLast too, so the console's
 * own writes are not reported back as changes from outside.
 */
#include "volumemixer.h"

#include "wardrunlog.h"
#include "guardedslot.h"

#include <QList>
#include <QSocketNotifier>

#include <alsa/asoundlib.h>

#include <cmath>
#include <vector>

int VolumeStepOf(int volume)
{
    // Rounds to the nearest step: 120 gives 7.5 and so 8, while 248 gives 15.5 and already counts
    // as the top step, 16.
    return int(std::lround(volume * 16.0 / 256.0));
}

int StepVolume(TVolumeMixer &mixer, TVolumeLine line, bool up)
{
    // Starts from the step, not the raw volume, so an uneven reading returns to the grid: 148 is
    // step 9, and one step up aims at 160.
    const int s = VolumeStepOf(mixer.Volume(line));
    if (up ? s >= 16 : s <= 0)
        return mixer.Volume(line);
    // (16 x 256) / 16 is 256, one above the scale.
    int t = qBound(0, (up ? s + 1 : s - 1) * 256 / 16, 255);
    mixer.SetVolume(line, t);
    // A coarse mixer can round the target back down. With a raw range of 0 to 31, 160 becomes raw
    // 19 and reads 156; the next try, 161, becomes raw 20 and reads 165, which ends the loop. The
    // limit on t ends it even if the reading never moves.
    if (up) {
        while (mixer.Volume(line) < t && t < 255)
            mixer.SetVolume(line, ++t);
    } else {
        while (mixer.Volume(line) > t && t > 0)
            mixer.SetVolume(line, --t);
    }
    return mixer.Volume(line);
}

namespace {

// Stands in when no ALSA line can be used. Its volume stays 0, so a step up runs through
// StepVolume's loop to 255 and still answers 0.
class TNoMixer : public TVolumeMixer {
public:
    using TVolumeMixer::TVolumeMixer;
    bool HasLine(TVolumeLine) const override { return false; }
    int Volume(TVolumeLine) const override { return 0; }
    void SetVolume(TVolumeLine, int) override {}
};

class TAlsaMixer : public TVolumeMixer {
public:
    TAlsaMixer() = default;
    ~TAlsaMixer() override
    {
        // The notifiers have no parent and watch the mixer's descriptors, so they go before the
        // mixer is closed.
        qDeleteAll(FNotifiers);
        if (FMixer)
            snd_mixer_close(FMixer);
    }

    bool Open()
    {
        if (snd_mixer_open(&FMixer, 0) < 0)
            return false;
        if (snd_mixer_attach(FMixer, "default") < 0 ||
            snd_mixer_selem_register(FMixer, nullptr, nullptr) < 0 || snd_mixer_load(FMixer) < 0) {
            snd_mixer_close(FMixer);
            // Cleared so that the destructor does not close the handle a second time.
            FMixer = nullptr;
            return false;
        }
        FindElements();
        const int n = snd_mixer_poll_descriptors_count(FMixer);
        // A negative count is an error code; it is taken as no descriptors, and the mixer then
        // works without reporting outside changes.
        std::vector<pollfd> fds(size_t(qMax(0, n)));
        if (n > 0 && snd_mixer_poll_descriptors(FMixer, fds.data(), unsigned(n)) > 0)
            for (const pollfd &p : fds) {
                auto *notifier = new QSocketNotifier(p.fd, QSocketNotifier::Read);
                Connect(notifier, &QSocketNotifier::activated, this, [this] { Changed(); });
                FNotifiers << notifier;
            }
        // The starting values for Changed: without them the first event would report both lines as
        // changed.
        FLast[0] = Volume(TVolumeLine::Speaker);
        FLast[1] = Volume(TVolumeLine::Mic);
        return FSpeaker || FMic;
    }

    bool HasLine(TVolumeLine line) const override { return Elem(line) != nullptr; }

    // Reads the front left channel only, whereas SetVolume writes all channels. With a raw range
    // of 0 to 31, raw 18 reads as 148. An empty range answers 0, which also avoids dividing by
    // zero.
    int Volume(TVolumeLine line) const override
    {
        snd_mixer_elem_t *e = Elem(line);
        if (!e)
            return 0;
        long lo = 0, hi = 0, v = 0;
        const bool speaker = line == TVolumeLine::Speaker;
        if ((speaker ? snd_mixer_selem_get_playback_volume_range(e, &lo, &hi)
                     : snd_mixer_selem_get_capture_volume_range(e, &lo, &hi)) < 0 ||
            hi <= lo)
            return 0;
        if ((speaker ? snd_mixer_selem_get_playback_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v)
                     : snd_mixer_selem_get_capture_volume(e, SND_MIXER_SCHN_FRONT_LEFT, &v)) < 0)
            return 0;
        return int(std::lround(double(v - lo) * 255.0 / double(hi - lo)));
    }

    void SetVolume(TVolumeLine line, int volume) override
    {
        snd_mixer_elem_t *e = Elem(line);
        if (!e)
            return;
        long lo = 0, hi = 0;
        const bool speaker = line == TVolumeLine::Speaker;
        if ((speaker ? snd_mixer_selem_get_playback_volume_range(e, &lo, &hi)
                     : snd_mixer_selem_get_capture_volume_range(e, &lo, &hi)) < 0)
            return;
        const long raw = lo + std::lround(double(qBound(0, volume, 255)) * double(hi - lo) / 255.0);
        const int rc = speaker ? snd_mixer_selem_set_playback_volume_all(e, raw)
                               : snd_mixer_selem_set_capture_volume_all(e, raw);
        if (rc < 0)
            qCWarning(lcWardrun) << "The mixer refused the volume:" << snd_strerror(rc);
        // Keeps the volume read back, not the one asked for, because rounding may make them
        // differ; Changed then finds nothing new when the event of this write arrives.
        FLast[speaker ? 0 : 1] = Volume(line);
    }

private:
    snd_mixer_elem_t *Elem(TVolumeLine line) const { return line == TVolumeLine::Speaker ? FSpeaker : FMic; }

    // The elements belong to FMixer and are valid only while it is open. Master wins wherever it
    // stands in the list, so PCM and the first playback element are only remembered until the loop
    // ends.
    void FindElements()
    {
        snd_mixer_elem_t *firstPlayback = nullptr, *pcm = nullptr;
        for (snd_mixer_elem_t *e = snd_mixer_first_elem(FMixer); e; e = snd_mixer_elem_next(e)) {
            if (!snd_mixer_selem_is_active(e))
                continue;
            const QString name = QString::fromLatin1(snd_mixer_selem_get_name(e));
            if (snd_mixer_selem_has_playback_volume(e)) {
                if (name == QLatin1String("Master") && !FSpeaker)
                    FSpeaker = e;
                if (name == QLatin1String("PCM") && !pcm)
                    pcm = e;
                if (!firstPlayback)
                    firstPlayback = e;
            }
            if (!FMic && snd_mixer_selem_has_capture_volume(e) &&
                (name.contains(QLatin1String("Mic"), Qt::CaseInsensitive) ||
                 name.contains(QLatin1String("Capture"), Qt::CaseInsensitive)))
                FMic = e;
        }
        if (!FSpeaker)
            FSpeaker = pcm ? pcm : firstPlayback;
    }

    void Changed()
    {
        // Takes in the pending events first: this refreshes the values read below and empties the
        // descriptor, which would otherwise wake the notifier again.
        snd_mixer_handle_events(FMixer);
        for (TVolumeLine line : {TVolumeLine::Speaker, TVolumeLine::Mic}) {
            const int i = line == TVolumeLine::Speaker ? 0 : 1;
            const int v = Volume(line);
            if (HasLine(line) && v != FLast[i]) {
                // Stored before the signal, so that a slot calling SetVolume does not have its
                // newer value overwritten.
                FLast[i] = v;
                emit VolumeChanged(line, v);
            }
        }
    }

    snd_mixer_t *FMixer = nullptr;
    snd_mixer_elem_t *FSpeaker = nullptr;
    snd_mixer_elem_t *FMic = nullptr;
    // Speaker, then microphone; -1 lies outside the scale and so equals no real reading.
    int FLast[2] = {-1, -1};
    QList<QSocketNotifier *> FNotifiers;
};

}  // namespace

// Never answers null. A mixer that opens but offers neither line is dropped as well, which closes
// it.
std::unique_ptr<TVolumeMixer> CreateSystemMixer()
{
    auto alsa = std::make_unique<TAlsaMixer>();
    if (alsa->Open())
        return alsa;
    qCInfo(lcWardrun) << "No mixer of the default sound device: the volume buttons do nothing";
    return std::make_unique<TNoMixer>();
}

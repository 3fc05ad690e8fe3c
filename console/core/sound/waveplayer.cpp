#include "waveplayer.h"

#include "consolelog.h"

#include <QFileInfo>

#include <gst/gst.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace {

// How long a new sound may take to load before it counts as unplayable.
constexpr GstClockTime kLoadLimit = 3 * GST_SECOND;
// playbin's flag for audio alone (no video or subtitle branches).
constexpr guint kPlayFlagAudio = 0x02;

bool EnsureGStreamer()
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError *err = nullptr;
        ok = gst_init_check(nullptr, nullptr, &err);
        if (!ok) {
            qCWarning(lcConsole) << "sound output unavailable:"
                                 << (err ? err->message : "GStreamer did not start");
            g_clear_error(&err);
        }
    });
    return ok;
}

GstElement *MakeAudioSink()
{
    const char *name = std::getenv("QUORVIN_AUDIO_SINK");
    if (!name || !*name)
        return nullptr;  // playbin's own choice: the default audio output
    GstElement *sink = gst_element_factory_make(name, nullptr);
    if (!sink) {
        qCWarning(lcConsole) << "audio sink" << name << "not available; using the default output";
        return nullptr;
    }
    // A sink without a device would otherwise race through the file.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync"))
        g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

}  // namespace

// One loaded sound: its pipeline and what the streaming threads report.
struct TSound {
    GstElement *Pipeline = nullptr;
    QString File;
    std::string Uri;
    bool Loop = false;
    std::atomic<bool> Ended{false};
    std::atomic<bool> Failed{false};
    std::atomic<int> Loops{0};

    ~TSound()
    {
        if (Pipeline) {
            gst_element_set_state(Pipeline, GST_STATE_NULL);
            gst_object_unref(Pipeline);
        }
    }

    // Streaming threads: note the end and errors, drop everything else (no
    // main loop reads this bus).
    static GstBusSyncReply OnBusMessage(GstBus *, GstMessage *msg, gpointer data)
    {
        auto *self = static_cast<TSound *>(data);
        switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_EOS:
            self->Ended = true;
            break;
        case GST_MESSAGE_ERROR:
            self->Failed = true;
            break;
        default:
            break;
        }
        gst_message_unref(msg);
        return GST_BUS_DROP;
    }

    // The same file again, gapless, before the current pass ends.
    static void OnAboutToFinish(GstElement *playbin, gpointer data)
    {
        auto *self = static_cast<TSound *>(data);
        g_object_set(playbin, "uri", self->Uri.c_str(), nullptr);
        ++self->Loops;
    }

    // Loads the file up to its first sound; false when it cannot be played.
    bool Load()
    {
        GError *err = nullptr;
        gchar *uri = gst_filename_to_uri(File.toLocal8Bit().constData(), &err);
        if (!uri) {
            g_clear_error(&err);
            return false;
        }
        Uri = uri;
        g_free(uri);
        Pipeline = gst_element_factory_make("playbin", nullptr);
        if (!Pipeline) {
            qCWarning(lcConsole) << "sound output unavailable: no playbin element";
            return false;
        }
        g_object_set(Pipeline, "uri", Uri.c_str(), "flags", kPlayFlagAudio, nullptr);
        if (GstElement *sink = MakeAudioSink())
            g_object_set(Pipeline, "audio-sink", sink, nullptr);
        GstBus *bus = gst_element_get_bus(Pipeline);
        gst_bus_set_sync_handler(bus, &TSound::OnBusMessage, this, nullptr);
        gst_object_unref(bus);
        if (Loop)
            g_signal_connect(Pipeline, "about-to-finish", G_CALLBACK(&TSound::OnAboutToFinish), this);
        if (gst_element_set_state(Pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
            return false;
        const GstStateChangeReturn r = gst_element_get_state(Pipeline, nullptr, nullptr, kLoadLimit);
        return r != GST_STATE_CHANGE_FAILURE && r != GST_STATE_CHANGE_ASYNC && !Failed;
    }
};

struct TWavePlayer::Impl {
    std::unique_ptr<TSound> Current;
};

TWavePlayer::TWavePlayer() : d(std::make_unique<Impl>()) {}

TWavePlayer::~TWavePlayer() = default;

bool TWavePlayer::Play(const QString &fileName, bool loop)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile())
        return false;
    if (!EnsureGStreamer())
        return false;
    auto sound = std::make_unique<TSound>();
    sound->File = QFileInfo(fileName).absoluteFilePath();
    sound->Loop = loop;
    if (!sound->Load()) {
        qCWarning(lcConsole).noquote() << "sound" << fileName << "cannot be played";
        return false;
    }
    // Only a sound that loaded and started takes the player's place.
    if (gst_element_set_state(sound->Pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        qCWarning(lcConsole).noquote() << "sound" << fileName << "did not start";
        return false;
    }
    d->Current = std::move(sound);
    return true;
}

void TWavePlayer::Stop()
{
    d->Current.reset();
}

bool TWavePlayer::IsPlaying() const
{
    const TSound *s = d->Current.get();
    return s && !s->Ended && !s->Failed;
}

QString TWavePlayer::CurrentFile() const
{
    return d->Current ? d->Current->File : QString();
}

int TWavePlayer::LoopsDone() const
{
    return d->Current ? d->Current->Loops.load() : 0;
}

TWavePlayer &SharedWavePlayer()
{
    static TWavePlayer player;
    return player;
}

TWavePlayer &AlarmWavePlayer()
{
    static TWavePlayer player;
    return player;
}

void PlayWave(const QString &fileName, bool loop)
{
    SharedWavePlayer().Play(fileName, loop);
}

void StopWave()
{
    SharedWavePlayer().Stop();
}

void PlayAlarmWave(const QString &fileName, bool loop)
{
    AlarmWavePlayer().Play(fileName, loop);
}

void StopAlarmWave()
{
    AlarmWavePlayer().Stop();
}

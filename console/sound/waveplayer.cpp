#include "waveplayer.h"

#include "consolelog.h"

#include <QFileInfo>

#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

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
// A looped sound plays its file as one segment, over and over: each time
// the segment is done, a seek on the sound's own thread starts it again
// without a gap. (Loading the file anew for each pass makes the player
// shut down the last pass's elements from a streaming thread, which can
// deadlock on a short sound.)
struct TSound {
    GstElement *Pipeline = nullptr;
    QString File;
    bool Loop = false;
    std::atomic<bool> Ended{false};
    std::atomic<bool> Failed{false};
    std::atomic<int> Loops{0};

    ~TSound()
    {
        StopLooping();
        if (Pipeline) {
            gst_element_set_state(Pipeline, GST_STATE_NULL);
            gst_object_unref(Pipeline);
        }
    }

    // Streaming threads: note the end and errors, hand a finished pass to
    // the loop thread, drop everything else (no main loop reads this bus).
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
        case GST_MESSAGE_SEGMENT_DONE: {
            std::lock_guard<std::mutex> g(self->LoopLock);
            ++self->PassesDone;
            self->LoopWake.notify_one();
            break;
        }
        default:
            break;
        }
        gst_message_unref(msg);
        return GST_BUS_DROP;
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
        Pipeline = gst_element_factory_make("playbin", nullptr);
        if (!Pipeline) {
            g_free(uri);
            qCWarning(lcConsole) << "sound output unavailable: no playbin element";
            return false;
        }
        g_object_set(Pipeline, "uri", uri, "flags", kPlayFlagAudio, nullptr);
        g_free(uri);
        if (GstElement *sink = MakeAudioSink())
            g_object_set(Pipeline, "audio-sink", sink, nullptr);
        GstBus *bus = gst_element_get_bus(Pipeline);
        gst_bus_set_sync_handler(bus, &TSound::OnBusMessage, this, nullptr);
        gst_object_unref(bus);
        if (!Preroll())
            return false;
        if (Loop) {
            // The first pass as a segment, so that its end is announced
            // instead of ending the stream.
            if (!SeekToStart(GST_SEEK_FLAG_FLUSH) || !Preroll())
                return false;
            LoopThread = std::thread([this] { RunLoops(); });
        }
        return true;
    }

private:
    bool Preroll()
    {
        if (gst_element_set_state(Pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
            return false;
        const GstStateChangeReturn r = gst_element_get_state(Pipeline, nullptr, nullptr, kLoadLimit);
        return r != GST_STATE_CHANGE_FAILURE && r != GST_STATE_CHANGE_ASYNC && !Failed;
    }

    bool SeekToStart(int flags)
    {
        return gst_element_seek(Pipeline, 1.0, GST_FORMAT_TIME, GstSeekFlags(flags | GST_SEEK_FLAG_SEGMENT),
                                GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
    }

    // Starts the next pass after each finished one, off the streaming
    // threads; a pass queued behind the one playing needs no flush.
    void RunLoops()
    {
        std::unique_lock<std::mutex> g(LoopLock);
        for (;;) {
            LoopWake.wait(g, [this] { return StopLoops || PassesDone > PassesStarted; });
            if (StopLoops)
                return;
            ++PassesStarted;
            g.unlock();
            if (SeekToStart(0))
                ++Loops;
            else
                Failed = true;
            g.lock();
        }
    }

    void StopLooping()
    {
        if (!LoopThread.joinable())
            return;
        {
            std::lock_guard<std::mutex> g(LoopLock);
            StopLoops = true;
        }
        LoopWake.notify_one();
        LoopThread.join();
    }

    std::mutex LoopLock;
    std::condition_variable LoopWake;
    int PassesDone = 0, PassesStarted = 0;
    bool StopLoops = false;
    std::thread LoopThread;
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

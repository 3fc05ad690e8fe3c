// The exports' answers: bad index, empty slot, calls before InitDll, and
// channels without usable graphs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <dirent.h>
#include <gst/gst.h>

#include "media_test_util.h"
#include "mediaweave.h"
#include "tempdir.h"

namespace {

// GStreamer's leak tracer counts the pipelines alive; it must be chosen
// before GStreamer starts (the first InitDll).
const bool gTracerChosen = [] {
    // The final 0 keeps a GST_TRACERS value already set in the environment. Being a
    // namespace-scope initialiser, this runs before main and so before the tests reach InitDll.
    setenv("GST_TRACERS", "leaks(filters=GstPipeline)", 0);
    return true;
}();

// Pipelines alive now; -1 when the leak tracer is not running.
int LivePipelines()
{
    // Stays -1 unless a leaks tracer is found, so that "not measured" can be told from a true
    // count of zero.
    int n = -1;
    GList *tracers = gst_tracing_get_active_tracers();
    for (GList *l = tracers; l != nullptr; l = l->next) {
        if (g_strcmp0(G_OBJECT_TYPE_NAME(l->data), "GstLeaksTracer") != 0)
            continue;
        // The signal hands over a structure that must be freed here. The list inside still belongs
        // to it, so its size is read before the free.
        GstStructure *live = nullptr;
        g_signal_emit_by_name(l->data, "get-live-objects", &live);
        const GValue *list = live ? gst_structure_get_value(live, "live-objects-list") : nullptr;
        n = list ? int(gst_value_list_get_size(list)) : 0;
        if (live)
            gst_structure_free(live);
    }
    // The tracer list comes with a reference on its elements, so both the list and those
    // references are released.
    g_list_free_full(tracers, gst_object_unref);
    return n;
}

// Counts the entries of /proc/self/fd. The descriptor that opendir itself holds is included, which
// makes the figure one too high in both of the readings compared. If the directory can't be opened
// the result is 0.
int OpenDescriptors()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        // Descriptor entries are named by number, so the dot test drops just "." and "..".
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// One row of the table of exports: a name for the failure message, the call with its other
// arguments already fixed, and the answer expected when the index has no usable channel.
struct Answer {
    const char *name;
    std::function<int32_t(uint32_t)> call;
    int32_t bad;
};

void NoEvent(int32_t, intptr_t, intptr_t) {}
int gCallbacks = 0;
void CountEvent(int32_t, intptr_t, intptr_t)
{
    ++gCallbacks;
}

// The files it names are in dir; every call must refuse before making one.
std::vector<Answer> ChannelExports(const TTempDir &dir)
{
    // Static, so the lambdas below can use both without capturing them and the addresses stay good
    // after this function returns. The two paths are locals, so their lambdas capture copies
    // instead.
    static MwRect rect{0, 0, 100, 100};
    static MwOverlayParams params{};
    const std::string avi = dir.File("never.avi"), bmp = dir.File("never.bmp");
    // The refusal value differs by export: 1, -1 or 0. Callers can't test them all in one way, and
    // a new row needs the value of its own export.
    return {
        {"CloseChannel", [](uint32_t i) { return CloseChannel(i); }, 1},
        {"SetChannelIP", [](uint32_t i) { return SetChannelIP(i, "127.0.0.2"); }, 1},
        {"SetChannelVideoSrc", [](uint32_t i) { return SetChannelVideoSrc(i, "127.0.0.2"); }, -1},
        {"SetChannelVideoTransDest",
         [](uint32_t i) { return SetChannelVideoTransDest(i, "127.0.0.5", 25002); }, -1},
        {"StartChannelVideo", [](uint32_t i) { return StartChannelVideo(i); }, 1},
        {"StopChannelVideo", [](uint32_t i) { return StopChannelVideo(i); }, 1},
        {"UpdateChannelVideo", [](uint32_t i) { return UpdateChannelVideo(i, &rect); }, 1},
        {"StartChannelAudio", [](uint32_t i) { return StartChannelAudio(i); }, 1},
        {"StopChannelAudio", [](uint32_t i) { return StopChannelAudio(i); }, 1},
        {"StartChannelMICAudio", [](uint32_t i) { return StartChannelMICAudio(i); }, 1},
        {"StopChannelMICAudio", [](uint32_t i) { return StopChannelMICAudio(i); }, 1},
        {"BeginChannelRecord", [avi](uint32_t i) { return BeginChannelRecord(i, avi.c_str()); }, 1},
        {"StopChannelRecord", [](uint32_t i) { return StopChannelRecord(i); }, 1},
        {"CaptureChannel", [bmp](uint32_t i) { return CaptureChannel(i, bmp.c_str()); }, 1},
        {"GetChannelVolume", [](uint32_t i) { return GetChannelVolume(i); }, 0},
        {"SetChannelVolume", [](uint32_t i) { return SetChannelVolume(i, -500); }, 1},
        {"GetChannelAudioVT", [](uint32_t i) { return GetChannelAudioVT(i); }, 0},
        {"GetChannelAudioCapVT", [](uint32_t i) { return GetChannelAudioCapVT(i); }, 0},
        {"HandleAudioEvent", [](uint32_t i) { return HandleAudioEvent(i, NoEvent); }, 0},
        {"HandleVideoEvent", [](uint32_t i) { return HandleVideoEvent(i, NoEvent); }, 0},
        {"GetAlphaBitmapParameters", [](uint32_t i) { return GetAlphaBitmapParameters(i, &params); }, -1},
        {"SetAlphaBitmap", [](uint32_t i) { return SetAlphaBitmap(i, &params); }, -1},
        {"UpdateAlphaBitmap", [](uint32_t i) { return UpdateAlphaBitmap(i, &params); }, -1},
        {"ClearAlphaBitmap", [](uint32_t i) { return ClearAlphaBitmap(i); }, -1},
        {"GetChannleAudioTick", [](uint32_t i) { return GetChannleAudioTick(i); }, -1},
        {"GetChannleVideoTick", [](uint32_t i) { return GetChannleVideoTick(i); }, -1},
    };
}

// Hands back InitDll's answer unchecked, because one test expects a second call to be refused with
// 1.
int32_t Init()
{
    return InitDll(mwtest::VideoPort(), mwtest::AudioPort(), 25002, 25003, 720, 576, 8, 8, 2, 2);
}

// Opens a channel without audio; video says whether it gets a picture. The sink variable is set
// first so that it is in place when OpenChannel builds the graph. A null sink leaves the
// environment as it is.
int32_t Open(uint32_t index, int video, const char *sink)
{
    if (sink)
        setenv("MEDIAWEAVE_VIDEO_SINK", sink, 1);
    MwRect rect{0, 0, 352, 288};
    return OpenChannel(index, mwtest::kDoor, video, 0, 0, 0, 0, &rect, 0, 0);
}

bool FileExists(const std::string &p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0;
}

// Brackets a test between InitDll and UnInitDll. Several tests leave their channels open, so the
// UnInitDll in TearDown also has to cope with those. If an assertion in SetUp fails, googletest
// skips the test body but still runs TearDown.
class MediaExports : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SetBindAddress(mwtest::kPc), 0);
        ASSERT_EQ(Init(), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(UnInitDll(), 0);
        // Open sets this for the whole process; left in place, it would choose the sink for later
        // tests too.
        unsetenv("MEDIAWEAVE_VIDEO_SINK");
    }
};

}  // namespace

// Doesn't use the fixture, since it has to call the exports while the library is not initialised.
// Index 0 would be a usable slot after InitDll, so the refusals come from the library's state and
// not from the number.
TEST(MediaExportsUninitialised, EveryChannelExportAnswersTheBadIndexValue)
{
    TTempDir dir;
    MwRect rect{0, 0, 10, 10};
    EXPECT_EQ(OpenChannel(0, mwtest::kDoor, 1, 1, 0, 0, 0, &rect, 0, 0), 1);
    for (const Answer &a : ChannelExports(dir))
        EXPECT_EQ(a.call(0), a.bad) << a.name << " before InitDll";
    EXPECT_EQ(UnInitDll(), 0);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(Init(), 1) << "a second InitDll is refused";
    // One call undoes the initialisation although Init ran twice: the refused second call adds
    // nothing that needs undoing, as the answers below confirm.
    EXPECT_EQ(UnInitDll(), 0);
    for (const Answer &a : ChannelExports(dir))
        EXPECT_EQ(a.call(0), a.bad) << a.name << " after UnInitDll";
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path));
}

TEST_F(MediaExports, BadIndexAndEmptySlotAnswerTheFirstValue)
{
    TTempDir dir;
    // 50 is refused even by OpenChannel, 0xFFFFFFFF is what -1 becomes as an unsigned index, and 7
    // is a slot that this test leaves unopened. The three must be indistinguishable to the caller.
    for (uint32_t index : {50u, 0xFFFFFFFFu, 7u})
        for (const Answer &a : ChannelExports(dir))
            EXPECT_EQ(a.call(index), a.bad) << a.name << " index " << index;
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path));
    // The microphone calls take no channel index. Setting the level is refused here because no
    // StartChannelMICAudio has yet got as far as creating a microphone record.
    EXPECT_EQ(SetMICVolume(500), 1);
    EXPECT_EQ(GetMICVolume(), -1);
}

TEST_F(MediaExports, OpenChannelRefusesBadSlotsAddressesAndRectangles)
{
    MwRect rect{0, 0, 10, 10};
    EXPECT_EQ(OpenChannel(50, mwtest::kDoor, 0, 0, 0, 0, 0, &rect, 0, 0), 1);
    EXPECT_EQ(OpenChannel(3, mwtest::kDoor, 0, 0, 0, 0, 0, nullptr, 0, 0), 1);
    // Covers empty, three parts, five parts, a host name, five zero-padded parts, and null. The
    // element type is spelled out because a braced list mixing strings and nullptr would not
    // deduce one.
    for (const char *bad : std::vector<const char *>{"", "127.0.0", "127.0.0.2.5", "door-station",
                                                     "0127.000.000.002.9", nullptr})
        EXPECT_EQ(OpenChannel(3, bad, 0, 0, 0, 0, 0, &rect, 0, 0), 1) << (bad ? bad : "null");
    // Succeeds on the same slot after the refusals above, so a refused open must not leave the
    // slot occupied.
    ASSERT_EQ(OpenChannel(3, mwtest::kDoor, 0, 0, 0, 0, 0, &rect, 0, 0), 0);
    EXPECT_EQ(OpenChannel(3, mwtest::kCamera, 0, 0, 0, 0, 0, &rect, 0, 0), 1) << "slot taken";
    EXPECT_EQ(SetChannelIP(3, "127.0.0.300"), 1);
    EXPECT_EQ(SetChannelIP(3, "0000000000127.0.0.2"), 1) << "longer than 19 characters";
    EXPECT_EQ(SetChannelVideoSrc(3, "x"), -1);
    EXPECT_EQ(SetChannelVideoTransDest(3, "127.0.0", 25002), -1);
    EXPECT_EQ(SetChannelIP(3, mwtest::kCamera), 0);
    EXPECT_EQ(CloseChannel(3), 0);
    EXPECT_EQ(CloseChannel(3), 1);
    EXPECT_EQ(OpenChannel(3, mwtest::kDoor, 0, 0, 0, 0, 0, &rect, 0, 0), 0) << "the slot is free again";
}

TEST_F(MediaExports, ChannelWithoutVideoOrAudioGraphs)
{
    TTempDir dir;
    // With neither graph the slot still counts as open, so several answers differ from the
    // bad-index table: the ticks give 0 instead of -1, and SetAlphaBitmap gives 1 instead of -1.
    // Starting fails, while stopping what does not run succeeds.
    ASSERT_EQ(Open(1, 0, nullptr), 0);
    EXPECT_EQ(StartChannelVideo(1), 1);
    EXPECT_EQ(StopChannelVideo(1), 0);
    EXPECT_EQ(UpdateChannelVideo(1, nullptr), 1);
    EXPECT_EQ(CaptureChannel(1, dir.File("none.bmp").c_str()), 1);
    EXPECT_EQ(HandleVideoEvent(1, NoEvent), 1);
    // The missing graph is reported ahead of the null pointer. With a built graph the same null
    // argument gives MW_E_POINTER.
    EXPECT_EQ(SetAlphaBitmap(1, nullptr), 1);
    EXPECT_EQ(ClearAlphaBitmap(1), 1);
    EXPECT_EQ(GetChannleVideoTick(1), 0);
    // Opened without audio: no audio graph.
    EXPECT_EQ(StartChannelAudio(1), 1);
    EXPECT_EQ(StopChannelAudio(1), 0);
    EXPECT_EQ(GetChannelVolume(1), 0);
    EXPECT_EQ(SetChannelVolume(1, -100), 1);
    EXPECT_EQ(GetChannelAudioVT(1), 0);
    EXPECT_EQ(HandleAudioEvent(1, NoEvent), 1);
    EXPECT_EQ(GetChannleAudioTick(1), 0);
    // The microphone does not depend on the channel's graphs; without a
    // capture device its start fails, but the microphone record now exists.
    setenv("MEDIAWEAVE_MIC_SOURCE", "none", 1);
    EXPECT_EQ(StartChannelMICAudio(1), MW_E_NO_CAPTURE_DEVICE);
    unsetenv("MEDIAWEAVE_MIC_SOURCE");
    EXPECT_EQ(StopChannelMICAudio(1), 0);
    // The same call answers 1 when no microphone record exists; after the failed start above it is
    // accepted.
    EXPECT_EQ(SetMICVolume(500), 0);
    EXPECT_EQ(GetMICVolume(), -1) << "no level control without a capture graph";
    EXPECT_EQ(GetChannelAudioCapVT(1), 0);
    // Nothing runs, so there is nothing to record.
    EXPECT_EQ(BeginChannelRecord(1, dir.File("never.avi").c_str()), 1);
    EXPECT_EQ(StopChannelRecord(1), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path));
}

TEST_F(MediaExports, VideoGraphThatCouldNotBeBuilt)
{
    ASSERT_EQ(Open(2, 1, "no-such-sink"), 0) << "a failed graph does not fail the open";
    TTempDir dir;
    const std::string path = dir.File("unbuilt.bmp");
    // An answer of 0 does not prove that a file was written. Capture has three distinct outcomes
    // without a picture: 1 for a channel opened without video, 0 for a graph that failed to build,
    // and MW_E_NO_FRAME for a running graph that has received nothing.
    EXPECT_EQ(CaptureChannel(2, path.c_str()), 0);
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ(UpdateChannelVideo(2, nullptr), 0);
    // The handler pointer is checked before the graph, so null gives MW_E_POINTER even here, and a
    // valid handler gets as far as MW_E_UNEXPECTED.
    EXPECT_EQ(HandleVideoEvent(2, nullptr), MW_E_POINTER);
    EXPECT_EQ(HandleVideoEvent(2, NoEvent), MW_E_UNEXPECTED);
    EXPECT_EQ(StartChannelVideo(2), 1);
    EXPECT_EQ(StopChannelVideo(2), 0);
    EXPECT_EQ(ClearAlphaBitmap(2), 1);
    // An X sink without a window cannot be built either.
    ASSERT_EQ(Open(3, 1, "ximagesink"), 0);
    EXPECT_EQ(CaptureChannel(3, path.c_str()), 0);
}

TEST_F(MediaExports, BuiltVideoGraphStartsStopsAndKeepsOverlayParameters)
{
    ASSERT_EQ(Open(4, 1, "appsink"), 0);
    gCallbacks = 0;
    EXPECT_EQ(HandleVideoEvent(4, CountEvent), 0);
    // Registering a handler must not call it on the spot.
    EXPECT_EQ(gCallbacks, 0);
    EXPECT_EQ(StopChannelVideo(4), 0) << "never started";
    EXPECT_EQ(StartChannelVideo(4), 0);
    EXPECT_EQ(StartChannelVideo(4), 1) << "already running";
    EXPECT_NE(GetChannleVideoTick(4), 0);
    TTempDir dir;
    EXPECT_EQ(CaptureChannel(4, dir.File("noframe.bmp").c_str()), MW_E_NO_FRAME);
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path));

    MwOverlayParams p{};
    // Until a bitmap is set there are no parameters to read. ClearAlphaBitmap returns the channel
    // to this same state, checked further down.
    EXPECT_EQ(GetAlphaBitmapParameters(4, &p), MW_E_NOT_INITIALIZED);
    std::vector<uint8_t> image(64 * 32 * 4, 0x80);
    p.flags = 8;
    p.image = image.data();
    p.image_width = 64;
    p.image_height = 32;
    p.image_stride = 64 * 4;
    p.colour_key = 0x00FF00FF;
    p.src_left = 0;
    p.src_top = 0;
    p.src_right = 64;
    p.src_bottom = 32;
    p.dst_left = 0.5f;  // ignored: the bitmap covers the whole frame
    p.dst_top = 0.5f;
    p.dst_right = 0.7f;
    p.dst_bottom = 0.7f;
    p.alpha = 0.75f;
    p.filter_mode = 3;
    EXPECT_EQ(SetAlphaBitmap(4, &p), 0);
    MwOverlayParams got{};
    const uint8_t marker = 1;
    // A recognisable address: if the getter wrote to the image field, the comparison below would
    // no longer match.
    got.image = &marker;
    ASSERT_EQ(GetAlphaBitmapParameters(4, &got), 0);
    EXPECT_EQ(got.image, &marker) << "the image field is left alone";
    EXPECT_EQ(got.flags, uint32_t(MW_OVERLAY_SRC_COLOR_KEY | MW_OVERLAY_SRC_RECT | MW_OVERLAY_ALPHA));
    EXPECT_EQ(got.colour_key, 0x00FF00FFu);
    // The destination passed in was 0.5 to 0.7, but it reads back as 0 to 1, the whole frame in
    // normalised coordinates.
    EXPECT_EQ(got.dst_left, 0.0f);
    EXPECT_EQ(got.dst_bottom, 1.0f);
    EXPECT_EQ(got.alpha, 0.75f);
    EXPECT_EQ(got.filter_mode, 3u);

    // Starts from the accepted parameters and changes three fields. The key goes to 0 and
    // src_right from 64 to 32, and both read back changed; alpha stays 0.75 despite the 0.1 given
    // here.
    MwOverlayParams upd = p;
    upd.colour_key = 0x00000000;
    upd.src_right = 32;
    upd.alpha = 0.1f;  // not applied by an update
    EXPECT_EQ(UpdateAlphaBitmap(4, &upd), 0);
    ASSERT_EQ(GetAlphaBitmapParameters(4, &got), 0);
    EXPECT_EQ(got.colour_key, 0u);
    EXPECT_EQ(got.src_right, 32);
    EXPECT_EQ(got.alpha, 0.75f);
    EXPECT_EQ(ClearAlphaBitmap(4), 0);
    EXPECT_EQ(GetAlphaBitmapParameters(4, &got), MW_E_NOT_INITIALIZED);
    // A null image inside a valid structure and a null structure are told apart by their error
    // codes.
    p.image = nullptr;
    EXPECT_EQ(SetAlphaBitmap(4, &p), MW_E_INVALIDARG);
    EXPECT_EQ(SetAlphaBitmap(4, nullptr), MW_E_POINTER);

    EXPECT_EQ(StopChannelVideo(4), 0);
    EXPECT_EQ(StopChannelVideo(4), 0);
    EXPECT_EQ(StartChannelVideo(4), 0) << "a stopped graph starts again";
    EXPECT_EQ(CloseChannel(4), 0) << "closing a running channel";
}

TEST_F(MediaExports, FiftyOpenAndCloseCyclesLeaveNoPipelineOrDescriptorBehind)
{
    ASSERT_TRUE(gTracerChosen);
    // A failed ASSERT inside the lambda leaves that cycle, not the whole test. The second start
    // makes CloseChannel tear down a restarted, still running graph.
    auto cycle = [] {
        ASSERT_EQ(Open(6, 1, "appsink"), 0);
        EXPECT_EQ(StartChannelVideo(6), 0);
        EXPECT_EQ(StopChannelVideo(6), 0);
        EXPECT_EQ(StartChannelVideo(6), 0);
        EXPECT_EQ(CloseChannel(6), 0);
    };
    cycle();  // GStreamer's own first-use state
    const int live = LivePipelines();
    // Must be exactly 0: -1 means there was no tracer to ask, and a positive count means a
    // pipeline outlived its channel.
    ASSERT_EQ(live, 0) << "the leak tracer is not running, or the first channel's pipeline lives on";
    const int descriptors = OpenDescriptors();
    for (int i = 0; i < 50; ++i)
        cycle();
    EXPECT_EQ(LivePipelines(), 0);
    // The baseline was taken after the warm-up cycle. A leak of one descriptor a cycle would raise
    // the count by 50; a lower count than the baseline is accepted.
    EXPECT_LE(OpenDescriptors(), descriptors);
}

TEST(MediaChecks, AnswerFromTheRegistry)
{
    EXPECT_EQ(CheckXvidFilter(), 1);
    EXPECT_STREQ(GetMissingPackage(), "");
    EXPECT_EQ(CheckVideoRender(), 1);
    // The capture devices are the machine's: only the shape of the answer is
    // fixed.
    uint16_t names[1000];
    // Preset to a non-zero value, so that finding 0 below proves the call terminated the list even
    // with no microphones to name.
    names[0] = 'x';
    const int32_t mics = GetMicCount(names);
    EXPECT_GE(mics, 0);
    if (mics == 0) {
        EXPECT_EQ(names[0], 0);
    }
    // A null buffer is allowed and gives the same count.
    EXPECT_EQ(GetMicCount(nullptr), mics);
    struct EnvCase {
        const char *variable;
        const char *value;
        uint8_t (*check)();
        uint8_t answer;
    } cases[] = {
        {"MEDIAWEAVE_AUDIO_SINK", "fake", &CheckAudioRender, 1},
        {"MEDIAWEAVE_AUDIO_SINK", "no-such-sink", &CheckAudioRender, 0},
        {"MEDIAWEAVE_MIC_SOURCE", "tone", &CheckMicCapture, 1},
        {"MEDIAWEAVE_MIC_SOURCE", "none", &CheckMicCapture, 0},
    };
    // The variable is set just before the call and removed after it, so rows don't affect one
    // another. Both variables appear with opposite answers, which would fail if a check kept its
    // first result.
    for (const EnvCase &c : cases) {
        setenv(c.variable, c.value, 1);
        EXPECT_EQ(c.check(), c.answer) << c.variable << "=" << c.value;
        unsetenv(c.variable);
    }
}

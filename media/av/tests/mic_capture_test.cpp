/*
 * Feeds a known tone, read from a wav file in place of a microphone, through the capture manager
 * and checks what arrives at loopback sockets, in recordings and on the level meter. Captured
 * blocks are encoded as mu-law, numbered by one sender and sent to the destination of each started
 * channel. The first Start builds and runs the capture, later ones add destinations, and stopping
 * the last one stops it. The final tests call the capture handler, the sender and the name
 * formatting directly, without a running capture.
 */
#include "mic_capture.h"

#include "audio_test_support.h"
#include "avi_writer.h"
#include "g711.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace {

constexpr double kAmplitude = 8000;
// At 8000 samples a second one period is 8 samples, so each block of 64 holds eight whole periods
// and has the same mean level.
constexpr double kHz = 1000;
constexpr size_t kToneSamples = 3200;  // 0.4 s, 50 blocks

struct TReceived {
    uint16_t Sequence;
    std::vector<int16_t> Samples;
};

// Packets until none arrives for quietMs; checks the header of each.
std::vector<TReceived> Collect(TLoopbackSocket &s, int quietMs, size_t max = 100000)
{
    std::vector<TReceived> got;
    // A silence of quietMs ends the loop, so the function also serves to wait for the end of the
    // tone.
    while (got.size() < max) {
        const auto p = s.Receive(quietMs);
        if (p.empty())
            break;
        EXPECT_EQ(p.size(), kAudioPacketBytes);
        MediaPacketHeader h;
        EXPECT_TRUE(ParseMediaHeader(p.data(), p.size(), h));
        EXPECT_EQ(h.type, 1);
        EXPECT_EQ(h.total, 64u);
        EXPECT_EQ(h.fragmentCount, 1);
        EXPECT_EQ(h.fragmentIndex, 1);
        EXPECT_EQ(h.fragmentSize, 64);
        EXPECT_EQ(h.fragmentStride, 1200);
        TReceived r{h.sequence, std::vector<int16_t>(64)};
        // The size check above does not end the test, so a short packet must not be decoded past
        // its end. Its samples stay zero.
        if (p.size() >= kAudioPacketBytes)
            MuLawDecodeBlock(p.data() + kMediaHeaderSize, r.Samples.data(), 64);
        got.push_back(std::move(r));
    }
    return got;
}

class MicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteWav(Wav, Tone(kToneSamples, kHz, kAmplitude));
        ::setenv(kMicSourceEnv, ("wav:" + Wav).c_str(), 1);
    }
    void TearDown() override { ::unsetenv(kMicSourceEnv); }
    // Must stay above Wav, whose initializer uses it: members are initialized in the order of
    // declaration.
    TTempDir Dir;
    std::string Wav = Dir.File("tone.wav");
    std::vector<int16_t> Expected = Tone(kToneSamples, kHz, kAmplitude);
};

}  // namespace

TEST_F(MicTest, SendsTheToneAsRisingMuLawPackets)
{
    // The socket and LoopbackIp take the same number, which gives each peer in a test an address
    // of its own.
    TLoopbackSocket peer(2);
    ASSERT_GE(peer.Fd, 0);
    TMicManager mic;
    EXPECT_EQ(mic.GetVolume(), -1) << "no capture before the first start";
    const int32_t r = mic.Start(0, LoopbackIp(2), peer.Port);
    ASSERT_GE(r, 0);
    EXPECT_EQ(mic.State(), TMicManager::kStateRunning);

    const auto got = Collect(peer, 1500);
    ASSERT_EQ(got.size(), kToneSamples / 64);
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].Sequence, i + 1) << "sequence starts at 1 and rises by one";
        for (int k = 0; k < 64; ++k) {
            // The margin is half a mu-law interval, which grows with the sample: at 8000 it is
            // 8132 / 32 + 1 = 255, at 0 it is 5.
            const int x = Expected[i * 64 + k];
            ASSERT_LE(std::abs(got[i].Samples[k] - x), (std::abs(x) + 132) / 32 + 1)
                << "packet " << i << " sample " << k;
        }
    }
    // Mean absolute value of a sine is 2A/pi.
    EXPECT_NEAR(mic.Level(), 2 * kAmplitude / M_PI, kAmplitude * 0.05);

    EXPECT_EQ(mic.Stop(0), kMediaOk);
    EXPECT_EQ(mic.State(), TMicManager::kStateStopped) << "the last destination stops the graph";
    EXPECT_EQ(mic.Sender().DestCount(), 0);
}

TEST_F(MicTest, TwoDestinationsShareOneSequence)
{
    TLoopbackSocket a(2), b(3);
    TMicManager mic;
    ASSERT_GE(mic.Start(0, LoopbackIp(2), a.Port), 0);
    ASSERT_GE(mic.Start(1, LoopbackIp(3), b.Port), 0);
    // Starting the channel again succeeds but adds no destination. With a second entry the peer
    // would get each block twice.
    ASSERT_GE(mic.Start(1, LoopbackIp(3), b.Port), 0) << "a second start of the same channel";
    EXPECT_EQ(mic.Sender().DestCount(), 2) << "one destination per channel";
    const auto gotA = Collect(a, 1500);
    // The packets for the second peer are already waiting in its socket while the first is read to
    // its end, so a short silence is enough here.
    const auto gotB = Collect(b, 300);
    // The second destination joins while the tone already plays; how many
    // blocks it misses depends on the scheduler, but from its first packet on
    // it gets every block the first one gets.
    ASSERT_FALSE(gotA.empty());
    ASSERT_FALSE(gotB.empty());
    EXPECT_EQ(gotB.back().Sequence, gotA.back().Sequence) << "the second hears the tone to its end";
    // With no gaps the count follows from the ends: sequences 4 to 50 would be 47 packets.
    EXPECT_EQ(gotB.size(), size_t(gotB.back().Sequence - gotB.front().Sequence + 1)) << "no block skipped";
    // The pointers refer to elements of gotA, which must not change while the map is in use.
    std::map<uint16_t, const TReceived *> bySeq;
    for (const auto &r : gotA)
        bySeq[r.Sequence] = &r;
    uint16_t previous = 0;
    for (const auto &r : gotB) {
        EXPECT_GT(r.Sequence, previous) << "each packet once, in order";
        previous = r.Sequence;
        ASSERT_TRUE(bySeq.count(r.Sequence)) << "seq " << r.Sequence << " only at the second";
        EXPECT_EQ(bySeq[r.Sequence]->Samples, r.Samples);
    }

    mic.Stop(0);
    EXPECT_EQ(mic.State(), TMicManager::kStateRunning) << "one destination is left";
    mic.Stop(1);
    EXPECT_EQ(mic.State(), TMicManager::kStateStopped);
}

TEST_F(MicTest, ARemovedChannelsPeerReceivesNoMore)
{
    TLoopbackSocket old(2), other(4);
    TMicManager mic;
    ASSERT_GE(mic.Start(0, LoopbackIp(2), old.Port), 0);
    ASSERT_GE(mic.Start(5, LoopbackIp(4), other.Port), 0);
    // Waits for a first packet, so the channel is removed while blocks really flow to it.
    ASSERT_FALSE(old.Receive(2000).empty());
    mic.RemoveChannel(0);  // as on SetChannelIP or CloseChannel
    Collect(old, 50);      // what was in flight
    EXPECT_TRUE(old.Receive(200).empty()) << "the former peer keeps receiving";
    EXPECT_FALSE(other.Receive(1000).empty());
    // Removing one channel does not stop the capture, since channel 5 still has its destination.
    EXPECT_EQ(mic.State(), TMicManager::kStateRunning);
}

TEST_F(MicTest, NoCaptureDeviceFailsTheStartAndKeepsNoDestination)
{
    ::setenv(kMicSourceEnv, "none", 1);
    TMicManager mic;
    EXPECT_EQ(mic.Start(0, LoopbackIp(2), 25003), kMediaNoCaptureDevice);
    // The failed start takes its destination back. If it stayed, the channel would count as active
    // with nothing captured.
    EXPECT_EQ(mic.Sender().DestCount(), 0);
    EXPECT_EQ(mic.State(), TMicManager::kStateNotBuilt);
    EXPECT_FALSE(TMicManager::Check().Ok);

    ::setenv(kMicSourceEnv, ("wav:" + Wav).c_str(), 1);
    EXPECT_TRUE(TMicManager::Check().Ok);
    TLoopbackSocket peer(2);
    // The source is looked up again on each start, so an earlier failure does not stick.
    ASSERT_GE(mic.Start(0, LoopbackIp(2), peer.Port), 0) << "the next start tries again";
    EXPECT_FALSE(peer.Receive(2000).empty());
}

TEST_F(MicTest, VolumeIsClampedToItsRange)
{
    TLoopbackSocket peer(2);
    TMicManager mic;
    // The volume can be read only once a start has built the capture. Before that GetVolume
    // answers -1.
    ASSERT_GE(mic.Start(0, LoopbackIp(2), peer.Port), 0);
    struct Case {
        int Set, Read;
    };
    // The range is 0 to 1000: 5000 is read back as 1000 and -3 as 0, and in both cases the call
    // still succeeds.
    for (const Case &c :
         {Case{500, 500}, Case{700, 700}, Case{1000, 1000}, Case{5000, 1000}, Case{0, 0}, Case{-3, 0}}) {
        EXPECT_EQ(mic.SetVolume(c.Set), kMediaOk);
        EXPECT_EQ(mic.GetVolume(), c.Read) << c.Set;
    }
}

TEST_F(MicTest, CaptureIsRecordedIntoLinkedRecordings)
{
    TLoopbackSocket peer(2);
    const std::string avi = Dir.File("mic.avi");
    TAviRecorder rec;
    ASSERT_EQ(rec.Open(avi, {false, false, true}, 720, 576), TAviRecorder::TOpenResult::Ok);
    TMicManager mic;
    // Linked before the start, so that the first block of the tone is not missed. The number is
    // the key under which the recording is unlinked again.
    mic.LinkRecording(3, &rec);
    ASSERT_GE(mic.Start(0, LoopbackIp(2), peer.Port), 0);
    // The packets themselves are not needed. The call waits until the whole tone has been
    // captured.
    Collect(peer, 1500);
    mic.UnlinkRecording(3);
    mic.Stop(0);
    EXPECT_EQ(rec.Count(TAviStream::Microphone), kToneSamples / 64);
    ASSERT_TRUE(rec.Close());
    // Length in 16-bit samples: the whole tone.
    const std::string len =
        RunCapture("ffprobe -v error -show_entries stream=nb_frames -of csv=p=0 '" + avi + "'");
    EXPECT_EQ(SplitLines(len), std::vector<std::string>{std::to_string(kToneSamples)});
}

TEST(MicCapture, ShortBuffersAreRecordedButNeitherSentNorMetered)
{
    TLoopbackSocket peer(2);
    TTempDir dir;
    TAviRecorder rec;
    ASSERT_EQ(rec.Open(dir.File("m.avi"), {false, false, true}, 0, 0), TAviRecorder::TOpenResult::Ok);
    TMicManager mic;
    // Only the sender is started, so the test alone decides what is captured and when.
    ASSERT_TRUE(mic.Sender().Start());
    mic.Sender().AddDest(0, LoopbackIp(2), peer.Port);
    mic.LinkRecording(0, &rec);
    std::vector<int16_t> block(64, 1000);
    // 100 bytes are 50 samples, too few for a packet of 64. They go into the recording, but the
    // level stays 0 and nothing is sent.
    mic.OnCaptured(reinterpret_cast<const uint8_t *>(block.data()), 100);
    EXPECT_EQ(mic.Level(), 0u);
    EXPECT_TRUE(peer.Receive(200).empty());
    mic.OnCaptured(reinterpret_cast<const uint8_t *>(block.data()), 128);
    // A constant block meters its own value: 64 * 1000 * 2 / 128 = 1000.
    EXPECT_EQ(mic.Level(), 1000u);
    EXPECT_FALSE(peer.Receive(2000).empty());
    EXPECT_EQ(rec.Count(TAviStream::Microphone), 2u);
    // The recording is unlinked before it is closed, so the manager holds no link to a closed one.
    mic.UnlinkRecording(0);
    mic.Shutdown();
    EXPECT_TRUE(rec.Close());
}

TEST(MicSender, SequenceRunsFromOneTo65535AndWrapsToOne)
{
    TMicSender sender;
    ASSERT_TRUE(sender.Start());
    const std::vector<int16_t> block(64, 0);
    // Returns the sequence number of the block it queued. QueueBlock answers 0 when it could not
    // queue, so 0 cannot be a sequence number and the wrap has to skip it.
    auto queue = [&] {
        for (;;) {
            const uint16_t s = sender.QueueBlock(block.data());
            if (s != 0)
                return s;
            std::this_thread::yield();  // all nodes wait: let the thread send
        }
    };
    EXPECT_EQ(queue(), 1);
    // Uses up the numbers 2 to 65534, which leaves 65535 for the next call.
    for (int i = 2; i < 65535; ++i)
        queue();
    EXPECT_EQ(queue(), 65535);
    EXPECT_EQ(queue(), 1);
    EXPECT_EQ(queue(), 2);
    sender.Shutdown();
    EXPECT_EQ(sender.QueueBlock(block.data()), 0) << "a stopped sender queues nothing";
}

TEST(MicDevices, NamesAreListedWithSeparatorsWithinTheBuffer)
{
    char16_t buf[1000];
    // No names give a count of 0 and an empty string, so the buffer is terminated in this case
    // too.
    EXPECT_EQ(TMicManager::FormatMicNames({}, buf, 1000), 0);
    EXPECT_EQ(std::u16string(buf), u"");
    // Each name is followed by the separator, the last one included. The two UTF-8 bytes C3 A4
    // become a single UTF-16 unit.
    EXPECT_EQ(TMicManager::FormatMicNames({"Mic", "Headset Mikrofon \xC3\xA4"}, buf, 1000), 2);
    EXPECT_EQ(std::u16string(buf), u"Mic@@Headset Mikrofon \u00e4@@");

    // Many long names: the buffer ends with the terminator inside it; the
    // names kept are the first ones, whole.
    std::vector<std::string> many(40, std::string(60, 'n'));
    char16_t small[200];
    // The marks show how far the function writes: the array has 200 units, but only 150 are
    // offered.
    std::fill(std::begin(small), std::end(small), u'#');
    // The result counts all 40 names, not just those that fit. Each takes 60 + 2 units, so two
    // need 124 and a third would need 186.
    EXPECT_EQ(TMicManager::FormatMicNames(many, small, 150), 40);
    const std::u16string kept(small);
    EXPECT_EQ(kept.size(), 124u);  // two names of 60 and their separators
    for (size_t i = 150; i < 200; ++i)
        ASSERT_EQ(small[i], u'#') << "written past the capacity at " << i;

    // The system's own list answers within the buffer as well.
    char16_t sys[1000];
    std::fill(std::begin(sys), std::end(sys), u'#');
    // The number of devices depends on the machine, so only the limits are checked: no negative
    // count, and a text that leaves room for its terminator.
    const int n = TMicManager::GetMicCount(sys, 1000);
    EXPECT_GE(n, 0);
    EXPECT_LT(std::u16string(sys).size(), 1000u);
}

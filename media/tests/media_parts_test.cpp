// The library's parts driven directly: header checks, frame reassembly,
// the relay, the receivers' routing, the BMP writer and the checks.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "bmp_writer.h"
#include "component_checks.h"
#include "media_packet.h"
#include "medialog.h"
#include "mediaclips.h"
#include "tempdir.h"
#include "waituntil.h"
#include "udp_receiver.h"
#include "video_processor.h"

using mediaclips::Bytes;
using mediaclips::MakeDatagram;

namespace {

// Byte i is seed + 7i modulo 256. As 7 is odd, the pattern repeats only every 256 bytes, and two
// different seeds differ at every position, so a fragment put in the wrong place shows up in a
// byte comparison.
Bytes Payload(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(seed + i * 7);
    return b;
}

void Feed(CVideoPackProcessor &p, const Bytes &d)
{
    p.Process(d.data(), d.size());
}

// A frame of `count` fragments of `size` bytes each (stride = size).
std::vector<Bytes> FrameDatagrams(uint16_t seq, uint16_t count, uint16_t size, uint16_t type = 3)
{
    // Fragment indices on the wire start at 1, so out[0] is fragment 1. With count 3 and size 100
    // each datagram declares a total of 300. The seed seq + k gives neighbouring fragments
    // different contents.
    std::vector<Bytes> out;
    for (uint16_t k = 1; k <= count; ++k)
        out.push_back(
            MakeDatagram(type, seq, uint32_t(count) * size, count, k, size, Payload(size, uint8_t(seq + k))));
    return out;
}

void FeedFrame(CVideoPackProcessor &p, uint16_t seq, uint16_t count = 3, uint16_t size = 100)
{
    for (auto &d : FrameDatagrams(seq, count, size))
        Feed(p, d);
}

std::vector<uint16_t> TakeAll(CVideoPackProcessor &p)
{
    // Drains only what the processor agrees to hand on: the loop ends when TryTake returns false,
    // and frames it holds back stay queued for a later call. The sequences are in hand-over order.
    std::vector<uint16_t> seqs;
    while (p.TryTake([&](const VideoFrameView &v) { seqs.push_back(v.sequence); })) {
    }
    return seqs;
}

}  // namespace

TEST(MediaHeader, ParsesLittleEndianFieldsAndRefusesOtherMagic)
{
    // The bytes within each multi-byte number differ, so a swapped byte order cannot pass: 0x1234
    // would read back as 0x3412. The fragment size of 10 comes from the payload's length, not from
    // the stride of 1200.
    Bytes d = MakeDatagram(3, 0x1234, 0x00ABCDEF, 7, 2, 1200, Payload(10, 1), 0x01020304);
    MediaPacketHeader h;
    ASSERT_TRUE(ParseMediaHeader(d.data(), d.size(), h));
    EXPECT_EQ(h.type, 3);
    EXPECT_EQ(h.sequence, 0x1234);
    EXPECT_EQ(h.time, 0x01020304u);
    EXPECT_EQ(h.total, 0x00ABCDEFu);
    EXPECT_EQ(h.fragmentCount, 7);
    EXPECT_EQ(h.fragmentIndex, 2);
    EXPECT_EQ(h.fragmentSize, 10);
    EXPECT_EQ(h.fragmentStride, 1200);
    // Writing the parsed header back must give the same 26 bytes, which also covers header bytes
    // that no single field check above looks at.
    uint8_t again[26];
    WriteMediaHeader(h, again);
    EXPECT_EQ(0, std::memcmp(again, d.data(), 26));
    d[0] = 's';
    EXPECT_FALSE(ParseMediaHeader(d.data(), d.size(), h));
    EXPECT_FALSE(ParseMediaHeader(d.data(), 25, h));
}

TEST(MediaHeader, VideoFragmentRules)
{
    // The rows sit on both sides of each limit. A fragment starts at (index - 1) * stride: for
    // index 100 and stride 12567 that is 1244133, leaving exactly 27 bytes before 1244160, while
    // stride 12568 starts at 1244232, already past the end. Both rows declare a total of only
    // 1000, so the placement has to be checked apart from the total.
    struct Case {
        const char *what;
        uint16_t type;
        uint32_t total;
        uint16_t count, index, stride;
        size_t payload;
        bool ok;
    } cases[] = {
        {"plain fragment", 3, 1000, 2, 1, 500, 500, true},
        {"key frame type 4", 4, 1000, 1, 1, 0, 500, true},
        {"audio type 1", 1, 1000, 1, 1, 0, 64, false},
        {"type 6", 6, 1000, 1, 1, 0, 64, false},
        {"index 0", 3, 1000, 2, 0, 500, 500, false},
        {"index above count", 3, 1000, 2, 3, 500, 500, false},
        {"count 100", 3, 1000, 100, 100, 10, 10, true},
        {"count 101", 3, 1000, 101, 1, 10, 10, false},
        {"total too big", 3, kMaxVideoFrameBytes + 1, 1, 1, 0, 10, false},
        {"empty payload", 3, 1000, 1, 1, 0, 0, false},
        {"placed beyond the buffer", 3, 1000, 100, 100, 12568, 1000, false},
        {"ends at the buffer's end", 3, 1000, 100, 100, 12567, 1244160 - 99 * 12567, true},
    };
    // Parsing has to succeed for the refused rows too: ParseMediaHeader judges only whether there
    // is a header, and the type, count, index and placement rules belong to
    // IsAcceptableVideoFragment. That one gets the length of the whole datagram, header included.
    for (const Case &c : cases) {
        Bytes d = MakeDatagram(c.type, 1, c.total, c.count, c.index, c.stride, Bytes(c.payload, 0x55));
        MediaPacketHeader h;
        ASSERT_TRUE(ParseMediaHeader(d.data(), d.size(), h)) << c.what;
        EXPECT_EQ(IsAcceptableVideoFragment(h, d.size()), c.ok) << c.what;
    }
}

TEST(VideoReassembly, FragmentsInAnyOrderMakeTheFrameAndDuplicatesChangeNothing)
{
    CVideoPackProcessor p(kMaxVideoFrameBytes);
    p.Reset();
    // Fragments of different sizes; the last one short.
    const uint16_t stride = 1000;
    // The reference picture is built in index order, 4 * 1000 + 123 = 4123 bytes, whatever order
    // the datagrams are fed in later.
    std::vector<Bytes> frags;
    Bytes whole;
    for (uint16_t k = 1; k <= 5; ++k) {
        Bytes part = Payload(k == 5 ? 123 : stride, uint8_t(k * 31));
        whole.insert(whole.end(), part.begin(), part.end());
        frags.push_back(MakeDatagram(2, 9, uint32_t(4 * stride + 123), 5, k, stride, part));
    }
    // These are vector positions, so fragments arrive as 5, 3, 1, 3, 4, 2. After five arrivals
    // fragment 2 is still missing: code that counted datagrams instead of distinct fragments would
    // call the frame complete too early.
    for (int i : {4, 2, 0, 2, 3, 1})
        Feed(p, frags[size_t(i)]);  // one duplicate
    EXPECT_EQ(p.CompleteCount(), 1);
    // Frame 9 is released only once three newer frames are queued behind it, so without these the
    // TryTake below would return false.
    for (uint16_t s = 10; s <= 12; ++s)
        FeedFrame(p, s);
    Bytes got;
    bool key = false;
    ASSERT_TRUE(p.TryTake([&](const VideoFrameView &v) {
        got.assign(v.data, v.data + v.length);
        key = v.keyFrame;
    }));
    EXPECT_EQ(got, whole);  // length = the furthest fragment end
    // The datagrams were sent with type 2, which has to come out as a key frame.
    EXPECT_TRUE(key);
}

TEST(VideoReassembly, FrameLengthIsTheFurthestEndEvenWhenTheLastFragmentCameFirst)
{
    CVideoPackProcessor p(kMaxVideoFrameBytes);
    p.Reset();
    // Last fragment first, and a duplicate of a middle one: a sum of received
    // bytes would be wrong in both directions.
    Feed(p, MakeDatagram(3, 1, 250, 3, 3, 100, Payload(50, 3)));
    Feed(p, MakeDatagram(3, 1, 250, 3, 2, 100, Payload(100, 2)));
    // With this duplicate 50 + 100 + 100 bytes have come in, just the declared 250, yet fragment 1
    // is still missing. Reaching the total is therefore no sign of a complete frame.
    Feed(p, MakeDatagram(3, 1, 250, 3, 2, 100, Payload(100, 2)));
    Feed(p, MakeDatagram(3, 1, 250, 3, 1, 100, Payload(100, 1)));
    for (uint16_t s = 2; s <= 4; ++s)
        FeedFrame(p, s);
    size_t len = 0;
    ASSERT_TRUE(p.TryTake([&](const VideoFrameView &v) { len = v.length; }));
    // Fragment 3 starts at 2 * 100 and holds 50 bytes, so the furthest end is 250, while the bytes
    // received add up to 350.
    EXPECT_EQ(len, 250u);
}

TEST(VideoReassembly, HandsOnOnlyWhileMoreThanThreeWait)
{
    CVideoPackProcessor p(kMaxVideoFrameBytes);
    p.Reset();
    Feed(p, MakeDatagram(3, 1, 10, 1, 1, 0, Payload(10, 1)));  // count 1: complete at once
    EXPECT_EQ(p.CompleteCount(), 1);
    FeedFrame(p, 2);
    EXPECT_EQ(p.SemaphoreCount(), 0) << "the first two complete frames wake nobody";
    FeedFrame(p, 3);
    EXPECT_EQ(p.SemaphoreCount(), 1);
    EXPECT_TRUE(TakeAll(p).empty()) << "three queued frames are held back";
    FeedFrame(p, 4);
    // With frames 1 to 4 queued, one may go and three remain. After 5 and 6 arrive, five are
    // waiting, so the next drain gives 2 and 3 and keeps 4, 5 and 6.
    EXPECT_EQ(TakeAll(p), (std::vector<uint16_t>{1}));
    FeedFrame(p, 5);
    FeedFrame(p, 6);
    EXPECT_EQ(TakeAll(p), (std::vector<uint16_t>{2, 3}));
}

TEST(VideoReassembly, IncompleteFramesAtTheFrontAreDiscardedNotStalled)
{
    CVideoPackProcessor p(kMaxVideoFrameBytes);
    p.Reset();
    auto lost = FrameDatagrams(1, 3, 100);
    Feed(p, lost[0]);  // frame 1 never completes
    for (uint16_t s = 2; s <= 5; ++s)
        FeedFrame(p, s);
    // Frame 1 stands incomplete before four complete frames. It is thrown away, which leaves 2 to
    // 5, and only frame 2 exceeds the reserve of three.
    EXPECT_EQ(TakeAll(p), (std::vector<uint16_t>{2}));
    // The missing fragment turning up late starts nothing.
    Feed(p, lost[1]);
    // Frame 1 now has had all its fragments, but its place is gone: both late ones count as stale
    // and the queue stays at frames 3, 4 and 5.
    Feed(p, lost[2]);
    EXPECT_EQ(p.QueuedCount(), 3);
    EXPECT_GE(p.GetStats().stale, 2u);
    EXPECT_EQ(p.GetStats().discarded, 1u);
}

TEST(VideoReassembly, WhenNoFrameIsFreeTheOldestIncompleteOneIsRecycled)
{
    CVideoPackProcessor p(kMaxVideoFrameBytes);
    p.Reset();
    // Ten frames that each lose a fragment fill every buffer.
    for (uint16_t s = 1; s <= 10; ++s)
        Feed(p, FrameDatagrams(s, 3, 100)[0]);
    EXPECT_EQ(p.QueuedCount(), 10);
    // Whole frames still get through and the picture goes on.
    for (uint16_t s = 11; s <= 20; ++s)
        FeedFrame(p, s);
    // Each of the ten new frames had to take over the buffer of an unfinished one, so 11 is the
    // oldest left and heads the output.
    const auto got = TakeAll(p);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), 11);
    EXPECT_GE(p.GetStats().recycled, 10u);
    std::vector<uint16_t> later;
    for (uint16_t s = 21; s <= 30; ++s) {
        FeedFrame(p, s);
        for (uint16_t q : TakeAll(p))
            later.push_back(q);
    }
    ASSERT_FALSE(later.empty());
    // The reserve of three stays behind to the end: when frame 30 arrives, 27 is the newest that
    // may go.
    EXPECT_EQ(later.back(), 27);
}

TEST(VideoReassembly, FramesWhoseFirstFragmentsCrossAreHandedInOrder)
{
    CVideoPackProcessor p(kMaxVideoFrameBytes);
    p.Reset();
    // Frame 2 opens its place in the queue before frame 1 does, so the output order has to follow
    // the sequence numbers and not the first arrival.
    auto a = FrameDatagrams(1, 2, 100), b = FrameDatagrams(2, 2, 100);
    Feed(p, b[0]);
    Feed(p, a[0]);
    Feed(p, a[1]);
    Feed(p, b[1]);
    for (uint16_t s = 3; s <= 6; ++s)
        FeedFrame(p, s);
    const auto got = TakeAll(p);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], 1);
    EXPECT_EQ(got[1], 2);
}

TEST(VideoReassembly, FrameLargerThanTheSampleIsDroppedWhole)
{
    CVideoPackProcessor p(1000);  // a sample of 1000 bytes
    p.Reset();
    FeedFrame(p, 1, 3, 400);  // 1200 bytes
    for (uint16_t s = 2; s <= 5; ++s)
        FeedFrame(p, s, 3, 100);
    EXPECT_EQ(TakeAll(p), (std::vector<uint16_t>{2}));
    // The three fragments of 400 bytes exceed the 1000 byte sample together, not singly. The frame
    // is counted once, not once per fragment, and no shortened picture is handed on.
    EXPECT_EQ(p.GetStats().oversize, 1u);
}

TEST(VideoReassembly, StopIgnoresDatagramsAndWakesAWaitingSource)
{
    CVideoPackProcessor p(kMaxVideoFrameBytes);
    p.Reset();
    // The initial -1 tells a wait that never returned apart from one that returned false (0) or
    // took a frame (1). The join comes before the check, so the thread has stored its answer.
    std::atomic<int> result{-1};
    std::thread source([&] { result = p.WaitAndTake([](const VideoFrameView &) {}) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the source start waiting
    p.Stop();
    source.join();
    EXPECT_EQ(result, 0);
    FeedFrame(p, 1);
    EXPECT_EQ(p.QueuedCount(), 0);
    // A stop that comes before the source waits is not lost either.
    p.Reset();
    // No frame is queued and no other thread will call Stop again, so if this stop were forgotten
    // the wait below would hang the test.
    p.Stop();
    EXPECT_FALSE(p.WaitAndTake([](const VideoFrameView &) {}));
}

TEST(VideoRelay, ForwardsAcceptedDatagramsUnchangedOnlyWhileRunning)
{
    // Port 0 lets the system choose a free port, which peer.port() then reports, so parallel test
    // runs do not collide.
    mediaclips::Receiver peer("127.0.0.5", 0);
    ASSERT_TRUE(peer.ok());
    CVideoPackProcessor p(kMaxVideoFrameBytes);
    EXPECT_FALSE(p.SetRelay("127.0.0.5x", peer.port()));
    ASSERT_TRUE(p.SetRelay("127.0.0.5", peer.port()));
    const Bytes good = MakeDatagram(2, 1, 300, 3, 1, 100, Payload(100, 9));
    Bytes got;
    Feed(p, good);  // not started: not relayed
    EXPECT_FALSE(peer.Receive(got, 100));
    p.Reset();
    const Bytes bad = MakeDatagram(6, 1, 300, 3, 1, 100, Payload(100, 9));
    // The refused type 6 datagram goes first. If it were relayed, the peer would receive it ahead
    // of the good one and the comparison with good would fail.
    Feed(p, bad);
    Feed(p, good);
    ASSERT_TRUE(peer.Receive(got, 1000));
    EXPECT_EQ(got, good);
    EXPECT_FALSE(peer.Receive(got, 100)) << "the refused datagram is not relayed";
    p.RelayOff();
    Feed(p, good);
    EXPECT_FALSE(peer.Receive(got, 100));
    // The relay is set again so that the silence below is due to Stop alone and not to the earlier
    // RelayOff.
    ASSERT_TRUE(p.SetRelay("127.0.0.5", peer.port()));
    p.Stop();
    Feed(p, good);
    EXPECT_FALSE(peer.Receive(got, 100));
}

// ---- receivers ---------------------------------------------------------------

namespace {
struct CountingProcessor : CBasePackProcessor {
    std::atomic<int> count{0};
    std::atomic<size_t> lastLength{0};
    void Process(const uint8_t *, size_t length) override
    {
        // The length is stored before the count goes up. A test that has waited for a new count
        // can then read the length belonging to that datagram; the other order could show the
        // previous one.
        lastLength = length;
        ++count;
    }
};
}  // namespace

TEST(UdpReceiver, RoutesBySenderAddressToEveryMatchingEntry)
{
    CUDPReceiver r(0);
    ASSERT_TRUE(r.Start());
    const uint16_t port = r.BoundPort();
    CountingProcessor talk, tile, other;
    ASSERT_TRUE(r.Register(0, "127.0.0.2", &talk));
    ASSERT_TRUE(r.Register(5, "127.0.0.2", &tile));
    ASSERT_TRUE(r.Register(7, "127.0.0.3", &other));
    EXPECT_FALSE(r.Register(8, "not.an.address", &other));
    EXPECT_FALSE(r.Register(9, "127.1", &other));
    mediaclips::Sender door("127.0.0.2"), stranger("127.0.0.9");
    ASSERT_TRUE(door.Send("127.0.0.1", port, Bytes(100, 1)));
    ASSERT_TRUE(stranger.Send("127.0.0.1", port, Bytes(100, 1)));
    EXPECT_TRUE(WaitUntil([&] { return talk.count == 1 && tile.count == 1; }, std::chrono::seconds(2)));
    EXPECT_EQ(other.count, 0);

    // 32768 bytes arrive whole; one more byte and the datagram is skipped.
    ASSERT_TRUE(door.Send("127.0.0.1", port, Bytes(32768, 2)));
    EXPECT_TRUE(WaitUntil([&] { return talk.count == 2; }, std::chrono::seconds(2)));
    EXPECT_EQ(talk.lastLength, 32768u);
    ASSERT_TRUE(door.Send("127.0.0.1", port, Bytes(32769, 3)));
    // The small datagram marks the end of the oversized one's turn: a count of 3 with a last
    // length of 10 shows that the 32769 bytes were neither delivered nor cut short, and that the
    // receiver kept running.
    ASSERT_TRUE(door.Send("127.0.0.1", port, Bytes(10, 4)));
    EXPECT_TRUE(WaitUntil([&] { return talk.count == 3; }, std::chrono::seconds(2)));
    EXPECT_EQ(talk.lastLength, 10u);

    r.Unregister(0);
    ASSERT_TRUE(door.Send("127.0.0.1", port, Bytes(10, 4)));
    // The tile entry has seen the datagrams of 100, 32768, 10 and 10 bytes, so it reaches 4.
    // Waiting for it proves the last one was routed, which makes the unchanged count of talk
    // meaningful.
    EXPECT_TRUE(WaitUntil([&] { return tile.count == 4; }, std::chrono::seconds(2)));
    EXPECT_EQ(talk.count, 3);
    r.Stop();
    EXPECT_FALSE(r.Running());
}

TEST(UdpReceiver, StartsAndStopsAtOnceAndRefusesATakenPort)
{
    // Repeated because the case depends on timing: Stop may come before the receiving thread has
    // begun to wait, and a lost stop would show only in some rounds.
    for (int i = 0; i < 20; ++i) {
        CUDPReceiver r(0);
        ASSERT_TRUE(r.Start());
        r.Stop();  // at once: the stop is never lost
    }
    CUDPReceiver a(0);
    ASSERT_TRUE(a.Start());
    // The first receiver is still running and holds the port, so the second has to fail in Start
    // and must not report itself as running.
    CUDPReceiver b(a.BoundPort());
    EXPECT_FALSE(b.Start());
    EXPECT_FALSE(b.Running());
}

// ---- BMP writer --------------------------------------------------------------

TEST(BmpWriter, WritesA32BitBottomUpFile)
{
    // A 5 x 3 picture has 20 bytes per row and 60 in all, so the file is 54 + 60 = 114 bytes. Each
    // pixel byte has its own value from 0 to 59, which makes a swapped row visible: the bottom one
    // begins with 40.
    const int w = 5, h = 3;
    std::vector<uint8_t> px(size_t(w * h * 4));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i);
    TTempDir dir;
    const std::string path = dir.File("a.bmp");
    ASSERT_EQ(WriteBmp32(path.c_str(), px.data(), w, h, w * 4), 0);
    const Bytes f = mediaclips::ReadFile(path);
    ASSERT_EQ(f.size(), 54u + w * h * 4);
    auto u32 = [&](size_t o) {
        // BMP numbers are little-endian. The top byte is widened to unsigned before the shift,
        // since shifting it as an int could reach the sign bit.
        return uint32_t(f[o] | f[o + 1] << 8 | f[o + 2] << 16 | uint32_t(f[o + 3]) << 24);
    };
    EXPECT_EQ(f[0], 'B');
    EXPECT_EQ(f[1], 'M');
    EXPECT_EQ(u32(2), f.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), uint32_t(w));
    // A positive height is what marks a BMP as stored bottom-up; a negative one would mean
    // top-down rows.
    EXPECT_EQ(u32(22), uint32_t(h));
    EXPECT_EQ(f[28], 32);
    // First stored row is the bottom row.
    EXPECT_EQ(0, std::memcmp(f.data() + 54, px.data() + size_t((h - 1) * w * 4), size_t(w * 4)));
}

TEST(BmpWriter, FailuresLeaveNoFile)
{
    TTempDir dir;
    std::vector<uint8_t> px(64 * 64 * 4, 7);
    const std::string missing = dir.File("no_such_folder/x.bmp");
    EXPECT_EQ(WriteBmp32(missing.c_str(), px.data(), 64, 64, 256), 1);
    struct stat st {};
    EXPECT_NE(stat(missing.c_str(), &st), 0);

    // A write that fails half-way (file size limit) removes the partial file.
    const std::string path = dir.File("partial.bmp");
    // The size limit applies to a whole process and a lowered hard limit cannot normally be raised
    // again, so it is set in a child and the other tests keep writing freely.
    const pid_t pid = fork();
    if (pid == 0) {
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error
        // instead, so the writer gets to run its own clean-up.
        signal(SIGXFSZ, SIG_IGN);
        // The full file would be 54 + 64 * 64 * 4 = 16438 bytes, so the limit of 1000 is hit after
        // the file has been created.
        rlimit lim{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &lim);
        // The writer's result travels to the parent as the exit status. _exit skips the exit
        // handlers and stream buffers copied from the parent, which would otherwise run or be
        // flushed twice.
        _exit(WriteBmp32(path.c_str(), px.data(), 64, 64, 256));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(stat(path.c_str(), &st), 0) << "partial snapshot left behind";
}

// ---- checks ------------------------------------------------------------------

TEST(ComponentChecks, NameThePackageOfTheFirstMissingElement)
{
    EXPECT_EQ(FirstMissingPackage(VideoRenderNeeds(), [](const char *) { return true; }), nullptr);
    // With every element missing, the answer depends on the order of the needs: the first one
    // belongs to the base plugins.
    EXPECT_STREQ(FirstMissingPackage(VideoRenderNeeds(), [](const char *) { return false; }),
                 "gstreamer1.0-plugins-base");
    // Either X sink will do; with neither, the X sinks' package is named.
    auto noX = [](const char *e) {
        return std::strcmp(e, "xvimagesink") != 0 && std::strcmp(e, "ximagesink") != 0;
    };
    auto onlyXi = [](const char *e) { return std::strcmp(e, "xvimagesink") != 0; };
    EXPECT_STREQ(FirstMissingPackage(VideoRenderNeeds(), noX), "gstreamer1.0-x");
    EXPECT_EQ(FirstMissingPackage(VideoRenderNeeds(), onlyXi), nullptr);
    // From here the real GStreamer registry is asked instead of a lambda, so these results depend
    // on the plugins installed on the machine.
    EXPECT_TRUE(ElementInRegistry("videocrop"));
    EXPECT_TRUE(VideoDecoderCheck().Ok);
    EXPECT_FALSE(ElementInRegistry("no_such_element_here"));
}

// ---- logging -------------------------------------------------------------------

TEST(MediaLog, FollowsTheSuitesLoggingRules)
{
    struct TCase {
        const char *rules;
        bool debug, warning;
    };
    // With no rules both levels are on. When several rules match, the later one wins, as in the
    // fourth row, where warning is switched off for all and then on again. A name without a star
    // has to match in full, so quorvin.medi leaves the media category alone. Rules may be split by
    // newlines or semicolons, blanks around the equals sign are ignored, and an entry that is no
    // rule changes nothing.
    const TCase cases[] = {
        {nullptr, true, true},
        {"quorvin.media.debug=false", false, true},
        {"quorvin.*=false", false, false},
        {"*.warning=false\nquorvin.media.warning=true", true, true},
        {"quorvin.mediaX=false;quorvin.medi=false", true, true},
        {"quorvin.media.warning = false ; junk", true, false},
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(MediaLogRuleEnables(c.rules, TMediaLogLevel::Debug), c.debug)
            << (c.rules ? c.rules : "none");
        EXPECT_EQ(MediaLogRuleEnables(c.rules, TMediaLogLevel::Warning), c.warning)
            << (c.rules ? c.rules : "none");
    }
}

/*
 * Tests the queue between received audio packets and playback, with no player or sound device.
 * OnPacket validates a packet and queues it, and WaitBlock hands out the oldest block, decoded and
 * metered, but only while more than three are queued. Stop ends a wait and makes the processor
 * refuse packets until Reset empties it for a new run. A linked recording receives blocks as they
 * are taken out, not as they arrive.
 */
#include "audio_processor.h"

#include "audio_common.h"
#include "audio_test_support.h"
#include "avi_writer.h"
#include "g711.h"

#include <gtest/gtest.h>

#include <future>

namespace {

// The defaults describe a valid packet: a 26-byte header and 64 codes make 90 bytes. A test case
// names only the field it changes.
struct TPacketSpec {
    uint16_t Type = 1;
    uint32_t Total = 64;
    uint16_t Count = 1;
    uint16_t Index = 1;
    uint16_t Size = 64;
    size_t Length = 90;
    bool Magic = true;
};

// The payload codes count up from firstCode and wrap after 255, so a test can tell which packet a
// block came from.
std::vector<uint8_t> AudioPacket(uint16_t seq, uint8_t firstCode = 0, TPacketSpec s = {})
{
    std::vector<uint8_t> p(s.Length, 0);
    MediaPacketHeader h;
    h.type = s.Type;
    h.sequence = seq;
    h.time = 1234;
    h.total = s.Total;
    h.fragmentCount = s.Count;
    h.fragmentIndex = s.Index;
    h.fragmentSize = s.Size;
    // A packet shorter than a header stays all zeros, since writing the header would run past the
    // end of the vector.
    if (p.size() >= kMediaHeaderSize) {
        WriteMediaHeader(h, p.data());
        if (!s.Magic)
            p[0] = 'X';
    }
    for (size_t i = kMediaHeaderSize; i < p.size(); ++i)
        p[i] = static_cast<uint8_t>(firstCode + (i - kMediaHeaderSize));
    return p;
}

bool Feed(TAudioProcessor &proc, const std::vector<uint8_t> &p)
{
    return proc.OnPacket(p.data(), p.size());
}

// Next playable block's sequence, or -1 when none comes within a short wait.
int NextPlayed(TAudioProcessor &proc, TAudioProcessor::TPlayed *out = nullptr)
{
    TAudioProcessor::TPlayed b;
    // Taking a block removes it from the queue, so each call moves on by one. Sequence numbers
    // have 16 bits and cannot be mistaken for -1.
    if (!proc.WaitBlock(b, 50))
        return -1;
    if (out)
        *out = b;
    return b.Sequence;
}

}  // namespace

TEST(AudioLevel, FormulaUsesTwiceTheSumOverTheByteCount)
{
    struct Case {
        std::vector<int16_t> Block;
        uint32_t Level;
    };
    std::vector<int16_t> ramp(64);
    for (int i = 0; i < 64; ++i)
        ramp[i] = static_cast<int16_t>(i);
    std::vector<int16_t> alternating(64);
    for (int i = 0; i < 64; ++i)
        alternating[i] = static_cast<int16_t>(i % 2 ? -1000 : 1000);
    // The sum runs over absolute values: 64 * 1000 * 2 / 128 = 1000 for the alternating block. The
    // magnitude of -32768 does not fit in 16 bits, so that case also checks that the sum is formed
    // in a wider type.
    const Case cases[] = {
        {std::vector<int16_t>(64, 0), 0},
        {std::vector<int16_t>(64, -32768), 32768},
        {alternating, 1000},
        {ramp, 31},  // 2016 * 2 / 128 = 31.5, integer division
    };
    for (const Case &c : cases)
        EXPECT_EQ(AudioBlockLevel(c.Block.data(), c.Block.size() * 2), c.Level);
    // An empty block has level 0 and must not lead to a division by zero.
    EXPECT_EQ(AudioBlockLevel(nullptr, 0), 0u);
}

TEST(AudioProcessor, DropsMalformedPackets)
{
    struct Case {
        const char *Name;
        TPacketSpec Spec;
        bool Queued;
    };
    // Each refused case breaks one rule. The total may go up to 1024 even though the block has 64
    // bytes, and bytes after the block do no harm. Audio must come in one fragment, so even the
    // first of two is refused.
    const Case cases[] = {
        {"valid", {}, true},
        {"longer datagram", {.Length = 200}, true},
        {"total 1024", {.Total = 1024}, true},
        {"fragment size 63", {.Size = 63}, false},
        {"type 2", {.Type = 2}, false},
        {"total 1025", {.Total = 1025}, false},
        {"fragment index 2", {.Count = 2, .Index = 2}, false},
        {"count 2 index 1", {.Count = 2}, false},
        {"89 bytes", {.Length = 89}, false},
        {"no magic", {.Magic = false}, false},
        {"header only", {.Length = 26}, false},
    };
    for (const Case &c : cases) {
        // A new processor for each case keeps the expected count at 0 or 1, whatever the cases
        // before it queued.
        TAudioProcessor proc;
        EXPECT_EQ(Feed(proc, AudioPacket(1, 0, c.Spec)), c.Queued) << c.Name;
        EXPECT_EQ(proc.QueuedCount(), c.Queued ? 1 : 0) << c.Name;
    }
    TAudioProcessor proc;
    EXPECT_FALSE(proc.OnPacket(nullptr, 0));
}

TEST(AudioProcessor, HoldsThreeBlocksInReserve)
{
    TAudioProcessor proc;
    for (uint16_t s = 1; s <= 3; ++s)
        ASSERT_TRUE(Feed(proc, AudioPacket(s)));
    EXPECT_EQ(NextPlayed(proc), -1) << "three packets are the reserve";
    // The fourth packet lifts the queue above the reserve and frees exactly one block, the oldest.
    // From here on each packet in allows one block out.
    ASSERT_TRUE(Feed(proc, AudioPacket(4)));
    EXPECT_EQ(NextPlayed(proc), 1);
    EXPECT_EQ(NextPlayed(proc), -1);
    ASSERT_TRUE(Feed(proc, AudioPacket(5)));
    EXPECT_EQ(NextPlayed(proc), 2);
    EXPECT_EQ(proc.QueuedCount(), 3);
}

TEST(AudioProcessor, FullQueueDropsTheNewPacket)
{
    TAudioProcessor proc;
    for (uint16_t s = 1; s <= 50; ++s)
        ASSERT_TRUE(Feed(proc, AudioPacket(s)));
    EXPECT_FALSE(Feed(proc, AudioPacket(51)));
    EXPECT_EQ(proc.QueuedCount(), 50);
    // Of the 50 queued blocks 47 can be played and three stay behind as the reserve. They start at
    // 1, so the full queue gave up the newcomer and not its oldest block.
    for (int s = 1; s <= 47; ++s)
        ASSERT_EQ(NextPlayed(proc), s);
    EXPECT_EQ(NextPlayed(proc), -1);
}

TEST(AudioProcessor, PlaysDecodedSamplesAndTheirLevel)
{
    TAudioProcessor proc;
    // The first codes are 64, 128, 192 and, after wrapping, 0. Block 1 therefore holds codes 64 to
    // 127, which no other packet here contains.
    for (uint16_t s = 1; s <= 4; ++s)
        Feed(proc, AudioPacket(s, static_cast<uint8_t>(s * 64)));
    TAudioProcessor::TPlayed b;
    ASSERT_EQ(NextPlayed(proc, &b), 1);
    ASSERT_EQ(b.Bytes, 128u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(b.Samples[i], MuLawDecode(static_cast<uint8_t>(64 + i)));
    EXPECT_EQ(b.Level, AudioBlockLevel(b.Samples, 128));

    // Silence (code 0xFF) meters 0.
    TAudioProcessor quiet;
    std::vector<uint8_t> p = AudioPacket(1);
    std::fill(p.begin() + kMediaHeaderSize, p.end(), 0xFF);
    // Four copies with the same sequence number are enough to free a block, so repeated numbers
    // count as separate blocks in the queue.
    for (int i = 0; i < 4; ++i)
        Feed(quiet, p);
    ASSERT_NE(NextPlayed(quiet, &b), -1);
    EXPECT_EQ(b.Level, 0u);
}

TEST(AudioProcessor, StopWakesTheWaitingSourceAndResetStartsAfresh)
{
    TAudioProcessor proc;
    for (uint16_t s = 1; s <= 2; ++s)
        Feed(proc, AudioPacket(s));
    // The async policy forces a real thread. A deferred call would not start before get(), and the
    // timeout check below would see the deferred status instead.
    auto waiting = std::async(std::launch::async, [&] {
        TAudioProcessor::TPlayed b;
        return proc.WaitBlock(b);
    });
    // Two packets are fewer than the reserve, so the call without a time limit must still be
    // waiting after 100 ms.
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    proc.Stop();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_FALSE(Feed(proc, AudioPacket(3))) << "a stopped processor ignores packets";

    proc.Reset();
    EXPECT_EQ(proc.QueuedCount(), 0) << "blocks of the last run are discarded";
    // Numbering starts at 10 here: a new run need not begin at sequence 1.
    for (uint16_t s = 10; s <= 13; ++s)
        ASSERT_TRUE(Feed(proc, AudioPacket(s)));
    EXPECT_EQ(NextPlayed(proc), 10);
}

TEST(AudioProcessor, PlayedBlocksGoToALinkedRecording)
{
    TTempDir dir;
    TAviRecorder rec;
    TAviStreams streams;
    streams.ReceivedAudio = true;
    ASSERT_EQ(rec.Open(dir.File("a.avi"), streams, 720, 576), TAviRecorder::TOpenResult::Ok);
    TAudioProcessor proc;
    proc.LinkRecording(&rec);
    for (uint16_t s = 1; s <= 6; ++s)
        Feed(proc, AudioPacket(s));
    EXPECT_EQ(NextPlayed(proc), 1);
    EXPECT_EQ(NextPlayed(proc), 2);
    // Six packets came in but only two blocks were taken out, and just those two are recorded.
    EXPECT_EQ(rec.Count(TAviStream::ReceivedAudio), 2u);
    // Playback goes on after unlinking, but the third block no longer reaches the recording.
    proc.UnlinkRecording();
    EXPECT_EQ(NextPlayed(proc), 3);
    EXPECT_EQ(rec.Count(TAviStream::ReceivedAudio), 2u);
    EXPECT_TRUE(rec.Close());
}

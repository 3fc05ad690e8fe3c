/*
 * Writes AVI recordings with up to three streams and reads them back with ffprobe, ffmpeg and
 * helper functions, so the files are judged by an independent reader. Open fixes the set of
 * streams, WriteVideo and WriteAudio add data to them, and Close finishes the file before it is
 * examined. In a recording with video nothing is kept until the first key frame, audio included,
 * which is why most tests write a key frame first. Further tests cover refused opens, writing from
 * three threads at once, and durations.
 */
#include "avi_writer.h"

#include "audio_test_support.h"
#include "mediaclips.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <thread>

namespace {

// A frame shaped like an MPEG-4 video object plane, so the reader's parser
// sees the same picture type as the index: start code 00 00 01 B6, then the
// coding type in the top two bits (00 intra, 01 predicted); the rest holds no
// further start code.
std::vector<uint8_t> Frame(bool key, size_t size, std::mt19937 &rng)
{
    std::vector<uint8_t> f(size);
    // Zero is left out, so the prefix 00 00 01 cannot turn up by chance in the random bytes.
    std::uniform_int_distribution<int> byte(1, 255);
    for (auto &b : f)
        b = static_cast<uint8_t>(byte(rng));
    f[0] = 0;
    f[1] = 0;
    f[2] = 1;
    f[3] = 0xB6;
    // 0x10 is 0001 0000 with top bits 00 for intra, and 0x50 is 0101 0000 with top bits 01 for
    // predicted. The size must be at least 5 for this byte to exist.
    f[4] = key ? 0x10 : 0x50;
    return f;
}

uint32_t Le32(const std::vector<uint8_t> &b, size_t at)
{
    // Only the top byte needs the cast: shifted as a signed int, a value of 0x80 or more would run
    // into the sign bit. The caller makes sure that four bytes exist at the offset.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

class AviWriterTest : public ::testing::Test {
protected:
    TTempDir Dir;
    // The fixed seed gives the same frames on each run, so a failure can be repeated.
    std::mt19937 Rng{7};
    // 64 samples are 128 bytes, or 8 ms at 8000 samples a second.
    std::vector<int16_t> Block = Tone(64, 500, 6000);
};

}  // namespace

TEST_F(AviWriterTest, ThreeStreamsInOrderWithTheirNamesAndFormats)
{
    const std::string path = Dir.File("all.avi");
    TAviRecorder rec;
    // The three flags stand for video, received audio and microphone, in that order.
    ASSERT_EQ(rec.Open(path, {true, true, true}, 720, 576), TAviRecorder::TOpenResult::Ok);
    // Refused although the path is the same, and the running recording keeps its own three
    // streams, as the probe below shows.
    EXPECT_EQ(rec.Open(path, {true, false, false}, 720, 576), TAviRecorder::TOpenResult::AlreadyOpen);
    for (int i = 0; i < 10; ++i) {
        // Sizes from 1000 to 1009 include odd ones, which RIFF pads to an even length.
        const auto f = Frame(i % 5 == 0, 1000 + i, Rng);
        rec.WriteVideo(f.data(), f.size(), i % 5 == 0);
    }
    for (int i = 0; i < 125; ++i)  // one second each
        rec.WriteAudio(TAviStream::ReceivedAudio, Block.data(), 128);
    for (int i = 0; i < 250; ++i)  // two seconds
        rec.WriteAudio(TAviStream::Microphone, Block.data(), 128);
    ASSERT_TRUE(rec.Close());

    const auto streams = Probe(path);
    ASSERT_EQ(streams.size(), 3u);
    EXPECT_EQ(streams[0].Type, "video");
    EXPECT_EQ(streams[0].Tag, "XVID");
    EXPECT_EQ(streams[0].Title, "video");
    EXPECT_EQ(streams[0].Duration, "0.400000");  // 10 frames at 25 per second
    const char *titles[] = {"audio 1", "audio 2"};
    // The stream length counts 16-bit samples (8000 a second), which is what
    // players divide by the rate for the duration.
    const char *lengths[] = {"8000", "16000"};
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(streams[i].Type, "audio");
        EXPECT_EQ(streams[i].Codec, "pcm_s16le");
        EXPECT_EQ(streams[i].Rate, "8000");
        EXPECT_EQ(streams[i].Channels, "1");
        EXPECT_EQ(streams[i].Title, titles[i - 1]);
        EXPECT_EQ(streams[i].Frames, lengths[i - 1]);
    }

    const auto bytes = ReadFile(path);
    ASSERT_GT(bytes.size(), 12u);
    // The size field sits at offset 4 and counts what follows it, so the 8 bytes of the tag and
    // the field itself are not included.
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8) << "RIFF size";
}

TEST_F(AviWriterTest, VideoFramesAreKeptUnchangedWithTheirKeyFlags)
{
    const std::string path = Dir.File("video.avi");
    TAviRecorder rec;
    ASSERT_EQ(rec.Open(path, {true, false, false}, 352, 288), TAviRecorder::TOpenResult::Ok);
    // Predicted frames before the first key frame cannot be shown: the
    // recording starts at the key frame.
    for (int i = 0; i < 2; ++i) {
        const auto f = Frame(false, 500, Rng);
        rec.WriteVideo(f.data(), f.size(), false);
    }
    const bool keys[] = {true, false, false, true, false, true, true, false};
    std::vector<std::vector<uint8_t>> written;
    for (size_t i = 0; i < std::size(keys); ++i) {
        written.push_back(Frame(keys[i], 3000 + 7 * i + (i % 2), Rng));  // odd sizes too
        rec.WriteVideo(written.back().data(), written.back().size(), keys[i]);
    }
    // Only the eight frames from the key frame on are counted. The two predicted ones written
    // earlier left no trace.
    EXPECT_EQ(rec.Count(TAviStream::Video), written.size());
    ASSERT_TRUE(rec.Close());

    // Size and hash are compared frame by frame, so a changed byte, a lost frame or a wrong order
    // is found.
    const auto md5 = VideoFrameMd5(path);
    ASSERT_EQ(md5.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i) {
        EXPECT_EQ(md5[i].first, written[i].size()) << "frame " << i;
        EXPECT_EQ(md5[i].second, Md5(written[i])) << "frame " << i;
    }
    const auto flags = VideoKeyFlags(path);
    ASSERT_EQ(flags.size(), written.size());
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(flags[i], keys[i]) << "frame " << i;
}

TEST_F(AviWriterTest, AudioWaitsForTheFirstKeyFrameWhenThereIsVideo)
{
    const std::string path = Dir.File("wait.avi");
    TAviRecorder rec;
    ASSERT_EQ(rec.Open(path, {true, true, false}, 720, 576), TAviRecorder::TOpenResult::Ok);
    rec.WriteAudio(TAviStream::ReceivedAudio, Block.data(), 128);
    // Audio from before the key frame is dropped, not held back for later, since the count reaches
    // only 1 after the next block.
    EXPECT_EQ(rec.Count(TAviStream::ReceivedAudio), 0u);
    const auto k = Frame(true, 800, Rng);
    rec.WriteVideo(k.data(), k.size(), true);
    rec.WriteAudio(TAviStream::ReceivedAudio, Block.data(), 128);
    rec.WriteAudio(TAviStream::Microphone, Block.data(), 128);  // no such stream
    EXPECT_EQ(rec.Count(TAviStream::ReceivedAudio), 1u);
    EXPECT_EQ(rec.Count(TAviStream::Microphone), 0u);
    ASSERT_TRUE(rec.Close());

    TAviRecorder audioOnly;
    ASSERT_EQ(audioOnly.Open(Dir.File("mic.avi"), {false, false, true}, 720, 576),
              TAviRecorder::TOpenResult::Ok);
    // Without video there is no key frame to wait for, so the first block is kept. 100 bytes are
    // 50 samples, and the count goes up by one for each write whatever its length.
    audioOnly.WriteAudio(TAviStream::Microphone, Block.data(), 100);  // any length
    EXPECT_EQ(audioOnly.Count(TAviStream::Microphone), 1u);
    ASSERT_TRUE(audioOnly.Close());
    const auto streams = Probe(Dir.File("mic.avi"));
    ASSERT_EQ(streams.size(), 1u);
    // The title follows the source and not the position: the microphone is "audio 2" even as the
    // only stream.
    EXPECT_EQ(streams[0].Title, "audio 2");
}

TEST_F(AviWriterTest, RefusesNothingToRecordAndUncreatableFiles)
{
    TAviRecorder rec;
    const std::string none = Dir.File("none.avi");
    EXPECT_EQ(rec.Open(none, {}, 720, 576), TAviRecorder::TOpenResult::NoStreams);
    // The streams are checked before the file is created, so a refused recording leaves no empty
    // file behind.
    EXPECT_FALSE(std::filesystem::exists(none));
    EXPECT_FALSE(rec.IsOpen());
    // The directory does not exist, and Open does not create it.
    EXPECT_EQ(rec.Open(Dir.File("missing/x.avi"), {true, false, false}, 720, 576),
              TAviRecorder::TOpenResult::CannotCreate);
    EXPECT_FALSE(rec.IsOpen());
    rec.WriteVideo(nullptr, 0, true);  // harmless when closed
    EXPECT_FALSE(rec.Close());
}

TEST_F(AviWriterTest, ThreeFeedersWritingAtOnceGiveAValidFile)
{
    const std::string path = Dir.File("threads.avi");
    TAviRecorder rec;
    ASSERT_EQ(rec.Open(path, {true, true, true}, 720, 576), TAviRecorder::TOpenResult::Ok);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 200; ++i)
        frames.push_back(Frame(i % 25 == 0, 2000 + (i * 13) % 901, Rng));
    const auto key = frames[0];
    // Written before the threads start. If an audio thread came first, its blocks would be dropped
    // and the counts of 1000 below would fall short.
    rec.WriteVideo(key.data(), key.size(), true);
    std::thread video([&] {
        for (size_t i = 1; i < frames.size(); ++i)
            rec.WriteVideo(frames[i].data(), frames[i].size(), i % 25 == 0);
    });
    std::thread a1([&] {
        for (int i = 0; i < 1000; ++i)
            rec.WriteAudio(TAviStream::ReceivedAudio, Block.data(), 128);
    });
    std::thread a2([&] {
        for (int i = 0; i < 1000; ++i)
            rec.WriteAudio(TAviStream::Microphone, Block.data(), 128);
    });
    // All feeders must have ended before Close, or late blocks would miss the file.
    video.join();
    a1.join();
    a2.join();
    ASSERT_TRUE(rec.Close());

    // The packets are counted by reading through the file, so the numbers do not rely on what its
    // headers claim.
    const std::string counts = RunCapture(
        "ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + path + "'");
    EXPECT_EQ(SplitLines(counts), (std::vector<std::string>{"200", "1000", "1000"}));
    const auto md5 = VideoFrameMd5(path);
    ASSERT_EQ(md5.size(), frames.size());
    // One thread writes all the remaining video, so the frames keep their order however the audio
    // falls between them.
    for (size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(md5[i].second, Md5(frames[i])) << "frame " << i;
}

// What a recording says it lasts is what it holds: ffprobe's duration (its
// header's, or for audio alone its estimate from the file's size) agrees
// with a full decode of every stream. A call of 5.2 s: 130 frames at 25 a
// second, 41,600 samples received in blocks of 64 and from the microphone
// in buffers of 160.
TEST_F(AviWriterTest, DurationsAgreeWithAFullDecode)
{
    // A real clip is needed here, because ffmpeg decodes the pictures and the random bytes of
    // Frame are not decodable video.
    const auto frames = mediaclips::SplitM4v(mediaclips::ReadFile(mediaclips::ClipDir() + "/main.m4v"));
    ASSERT_GE(frames.size(), 10u);
    // If the clip began with a predicted frame, the recording would start late and last less than
    // 5.2 s.
    ASSERT_TRUE(frames[0].key);
    const auto mic = Tone(160, 700, 5000);
    const struct {
        const char *Name;
        TAviStreams Streams;
    } cases[] = {{"audio", {false, true, false}},
                 {"talk", {false, true, true}},
                 {"video", {true, false, false}},
                 {"all", {true, true, true}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = Dir.File(std::string(c.Name) + ".avi");
        TAviRecorder rec;
        ASSERT_EQ(rec.Open(path, c.Streams, 720, 576), TAviRecorder::TOpenResult::Ok);
        // In the order they arrive: a frame every 40 ms, a block every 8 ms,
        // a microphone buffer every 20 ms.
        for (int ms = 0; ms < 5200; ms += 8) {
            if (ms % 40 == 0) {
                // The clip is repeated from its start when it has fewer than 130 frames.
                const auto &f = frames[size_t(ms / 40) % frames.size()];
                rec.WriteVideo(f.data.data(), f.data.size(), f.key);
            }
            rec.WriteAudio(TAviStream::ReceivedAudio, Block.data(), 128);
            // 20 ms is not a multiple of the 8 ms step, so the second buffer of each 40 ms is
            // written at 16. Two buffers in each of 130 periods give 260 * 160 = 41,600 samples.
            if (ms % 40 == 0 || ms % 40 == 16)
                rec.WriteAudio(TAviStream::Microphone, mic.data(), mic.size() * 2);
        }
        ASSERT_TRUE(rec.Close());
        const double probed = std::stod(
            RunCapture("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'"));
        std::string decoded;
        // ffmpeg reports its progress repeatedly, so each match replaces the one before and the
        // last line gives the full length. The prefix has 12 characters and the value is in
        // microseconds.
        for (const std::string &line : SplitLines(
                 RunCapture("ffmpeg -nostdin -v error -i '" + path + "' -map 0 -f null -progress pipe:1 -")))
            if (line.rfind("out_time_us=", 0) == 0)
                decoded = line.substr(12);
        ASSERT_FALSE(decoded.empty());
        // The margin of 40 ms is the length of one video frame.
        EXPECT_NEAR(probed, std::stod(decoded) / 1e6, 0.040);
        EXPECT_NEAR(probed, 5.2, 0.040);
    }
}

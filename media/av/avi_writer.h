// TAviRecorder: one channel's recording, a RIFF AVI 1.0 file with up to three
// streams, in this order as far as they exist:
//   video    "vids"/"xvid", 25 frames/s, the received Xvid frames unchanged,
//            BITMAPINFOHEADER width x height, 24 bits, compression "XVID",
//            stream name "video";
//   received audio and microphone: "auds", PCM mono 8000 Hz 16-bit, stream
//            names "audio 1" and "audio 2".
// The index (idx1) flags key video frames and every audio chunk as key.
//
// Use: Open() with the streams that run at the begin, then the feeders call
// WriteVideo/WriteAudio from their own threads (every write takes the one
// file lock, so the three streams interleave safely), then Close() after the
// feeders have been unlinked. When the file has a video stream nothing is
// written before the first key frame, so every stream starts at a picture a
// player can decode. The file is capped below 2 GiB (the RIFF sizes are
// 32-bit and many readers take them as signed); later writes are dropped.
//
// A file of audio alone is written again at Close with its blocks joined
// into chunks of up to kAudioChunkBytes: its readers can tell its length
// only from its size (an audio stream's length in samples is no duration
// to them), which then is the samples' own within a few milliseconds. Until
// then, and when that rewrite fails, the file holds one chunk per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

enum class TAviStream : int { Video = 0, ReceivedAudio = 1, Microphone = 2 };

struct TAviStreams {
    bool Video = false;
    bool ReceivedAudio = false;
    bool Microphone = false;
    bool Any() const { return Video || ReceivedAudio || Microphone; }
};

class TAviRecorder {
public:
    enum class TOpenResult { Ok, AlreadyOpen, NoStreams, CannotCreate };

    TAviRecorder() = default;
    ~TAviRecorder();
    TAviRecorder(const TAviRecorder &) = delete;
    TAviRecorder &operator=(const TAviRecorder &) = delete;

    // Creates (truncates) path and writes the headers. NoStreams when streams
    // holds none: no file is created then.
    TOpenResult Open(const std::string &path, TAviStreams streams, int32_t width, int32_t height);

    bool IsOpen() const;
    bool HasStream(TAviStream s) const;

    // One received video frame as one chunk; key marks packet types 2 and 4.
    void WriteVideo(const uint8_t *frame, size_t bytes, bool key);

    // One block of 16-bit PCM samples (bytes is the byte count) for
    // ReceivedAudio or Microphone. Ignored for a stream the file lacks.
    void WriteAudio(TAviStream s, const void *samples, size_t bytes);

    // Chunks written to the stream so far.
    uint32_t Count(TAviStream s) const;

    // Writes the index, fixes the sizes and closes the file. True when the
    // file is complete and every accepted write reached it. Safe to call
    // twice.
    bool Close();

    // Bytes a finished file may hold at most.
    static constexpr uint64_t kMaxFileBytes = 0x7FFFFFFFull;
    // The chunks of a file of audio alone (an even number: whole samples).
    static constexpr uint32_t kAudioChunkBytes = 4u << 20;

private:
    struct TIndexEntry {
        uint32_t Id;
        uint32_t Flags;
        uint32_t Offset;
        uint32_t Size;
    };
    struct TStreamInfo {
        bool Present = false;
        int Number = -1;             // position in the file
        uint32_t ChunkId = 0;        // "00dc", "01wb", ...
        long LengthFieldPos = 0;     // strh dwLength
        long SuggestedFieldPos = 0;  // strh dwSuggestedBufferSize
        uint32_t Count = 0;          // chunks
        uint64_t Units = 0;          // frames or samples
        uint32_t MaxChunk = 0;
    };

    bool WriteChunkLocked(TStreamInfo &st, const void *data, size_t bytes, bool key);
    bool WriteBytes(const void *p, size_t n);
    // One chunk: its id, its size, the bytes and the pad to an even size.
    bool WriteChunkData(uint32_t id, const void *data, size_t bytes);
    // Appends the index to FFile and fixes its sizes (index: its chunks).
    bool FinishLocked(const std::vector<TIndexEntry> &index, const uint32_t (&maxChunk)[3]);
    // The file of audio alone written again beside it with its blocks
    // joined, then put in its place; false (nothing changed) on failure.
    bool RewriteJoinedLocked();

    mutable std::mutex FLock;
    std::string FPath;
    std::vector<uint8_t> FHeader;  // everything before the first chunk
    std::FILE *FFile = nullptr;
    bool FFailed = false;
    bool FStarted = false;  // first key frame seen, or no video stream
    int32_t FWidth = 0;
    int32_t FHeight = 0;
    TStreamInfo FStreams[3];
    long FRiffSizePos = 0;
    long FTotalFramesPos = 0;
    long FSuggestedPos = 0;
    long FMoviSizePos = 0;
    uint64_t FMoviStart = 0;  // file offset of the "movi" fourcc
    uint64_t FFileBytes = 0;  // current end of file
    std::vector<TIndexEntry> FIndex;
};

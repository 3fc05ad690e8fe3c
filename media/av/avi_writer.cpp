/*
 * Records up to one video and two audio streams as chunks of an AVI file. Open writes a header
 * with zeros in the fields not yet known and notes their places; WriteVideo and WriteAudio append
 * chunks through WriteChunkLocked, which also fills FIndex; Close adds the index and patches the
 * fields in FinishLocked. A recording of audio alone is first rewritten with its small blocks
 * joined. FLock is held through Open, the writes and Close, and the methods ending in Locked
 * expect it held. Chunk offsets come from FFileBytes, so it must match the append position.
 */
#include "avi_writer.h"

#include <algorithm>
#include <cstring>

namespace {

// The first character lands in the lowest byte, so a little-endian write yields the text in order:
// "RIFF" is 0x46464952. The step through uint8_t keeps a negative char from spreading its sign.
constexpr uint32_t FourCC(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

constexpr uint32_t kAviKeyFrame = 0x10;  // idx1 flag
constexpr uint32_t kAviHasIndex = 0x10;  // avih flag
constexpr int kFramesPerSecond = 25;

// Little-endian byte builder for the header block.
struct TBytes {
    std::vector<uint8_t> B;
    size_t Pos() const { return B.size(); }
    void U8(uint8_t v) { B.push_back(v); }
    void U16(uint16_t v)
    {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            U8(static_cast<uint8_t>(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Tag(const char (&s)[5]) { U32(FourCC(s)); }
    void Patch32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            B[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // Opens a chunk and returns the position of its size field.
    size_t Open(const char (&id)[5])
    {
        Tag(id);
        const size_t at = Pos();
        U32(0);
        return at;
    }
    // The size counts what follows the size field but not the pad byte, which only brings the next
    // chunk to an even position. Inner chunks must be closed first, because the outer size
    // includes them with their padding: 9 bytes of data give size 9, yet add 8 + 9 + 1 = 18 to the
    // parent.
    void CloseChunk(size_t sizeAt)
    {
        Patch32(sizeAt, static_cast<uint32_t>(Pos() - sizeAt - 4));
        if (Pos() & 1)
            U8(0);
    }
};

uint32_t ChunkId(int number, bool video)
{
    const char d0 = static_cast<char>('0' + number / 10);
    const char d1 = static_cast<char>('0' + number % 10);
    const char id[5] = {d0, d1, video ? 'd' : 'w', video ? 'c' : 'b', 0};
    return FourCC(id);
}

}  // namespace

TAviRecorder::~TAviRecorder()
{
    Close();
}

TAviRecorder::TOpenResult TAviRecorder::Open(const std::string &path, TAviStreams streams, int32_t width,
                                             int32_t height)
{
    std::lock_guard g(FLock);
    if (FFile)
        return TOpenResult::AlreadyOpen;
    if (!streams.Any())
        return TOpenResult::NoStreams;

    FWidth = width > 0 ? width : 0;
    FHeight = height > 0 ? height : 0;
    FFailed = false;
    FIndex.clear();
    FIndex.reserve(4096);
    // The order must match TAviStream, whose values index FStreams, with video at 0. Numbers go
    // only to the streams present: with the microphone alone, slot 2 becomes stream 0 with chunks
    // named "00wb".
    const bool present[3] = {streams.Video, streams.ReceivedAudio, streams.Microphone};
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        FStreams[i] = TStreamInfo{};
        if (present[i]) {
            FStreams[i].Present = true;
            FStreams[i].Number = n;
            FStreams[i].ChunkId = ChunkId(n, i == 0);
            ++n;
        }
    }
    // With video, nothing is kept until the first key frame, so sound and picture begin together;
    // without it audio is taken at once.
    FStarted = !streams.Video;

    const uint32_t frameBytes = static_cast<uint32_t>(FWidth) * static_cast<uint32_t>(FHeight) * 3;
    TBytes h;
    h.Tag("RIFF");
    FRiffSizePos = static_cast<long>(h.Pos());
    h.U32(0);
    h.Tag("AVI ");
    const size_t hdrl = h.Open("LIST");
    h.Tag("hdrl");
    const size_t avih = h.Open("avih");
    h.U32(1000000 / kFramesPerSecond);  // microseconds per frame
    h.U32(0);                           // max bytes per second
    h.U32(0);                           // padding granularity
    h.U32(kAviHasIndex);
    FTotalFramesPos = static_cast<long>(h.Pos());
    h.U32(0);  // total frames
    h.U32(0);  // initial frames
    h.U32(static_cast<uint32_t>(n));
    FSuggestedPos = static_cast<long>(h.Pos());
    h.U32(0);  // suggested buffer size
    h.I32(FWidth);
    h.I32(FHeight);
    for (int i = 0; i < 4; ++i)
        h.U32(0);
    h.CloseChunk(avih);

    for (int i = 0; i < 3; ++i) {
        TStreamInfo &st = FStreams[i];
        if (!st.Present)
            continue;
        const bool video = i == 0;
        const size_t strl = h.Open("LIST");
        h.Tag("strl");
        const size_t strh = h.Open("strh");
        if (video) {
            h.Tag("vids");
            h.Tag("xvid");
        } else {
            h.Tag("auds");
            h.U32(0);
        }
        h.U32(0);                                // flags
        h.U16(0);                                // priority
        h.U16(0);                                // language
        h.U32(0);                                // initial frames
        h.U32(1);                                // scale
        h.U32(video ? kFramesPerSecond : 8000);  // rate
        h.U32(0);                                // start
        st.LengthFieldPos = static_cast<long>(h.Pos());
        h.U32(0);  // length
        st.SuggestedFieldPos = static_cast<long>(h.Pos());
        h.U32(video ? frameBytes : 0);  // suggested buffer size
        h.U32(video ? 10000 : 0);       // quality
        // Audio: one sample is one 16-bit value, so players derive the
        // duration from length / rate correctly.
        h.U32(video ? 0 : 2);  // sample size
        h.U16(0);
        h.U16(0);
        h.U16(video ? static_cast<uint16_t>(FWidth) : 0);
        h.U16(video ? static_cast<uint16_t>(FHeight) : 0);
        h.CloseChunk(strh);

        const size_t strf = h.Open("strf");
        if (video) {
            h.U32(40);
            h.I32(FWidth);
            h.I32(FHeight);
            h.U16(1);   // planes
            h.U16(24);  // bits per pixel
            h.Tag("XVID");
            h.U32(frameBytes);
            h.U32(0);
            h.U32(0);
            h.U32(0);
            h.U32(0);
        } else {
            h.U16(1);  // PCM
            h.U16(1);  // channels
            h.U32(8000);
            h.U32(16000);
            h.U16(2);  // block alignment
            h.U16(16);
            h.U16(0);  // extra bytes
        }
        h.CloseChunk(strf);

        const char *name = video ? "video" : (i == 1 ? "audio 1" : "audio 2");
        const size_t strn = h.Open("strn");
        for (const char *p = name; *p; ++p)
            h.U8(static_cast<uint8_t>(*p));
        h.U8(0);
        h.CloseChunk(strn);
        h.CloseChunk(strl);
    }
    h.CloseChunk(hdrl);

    h.Tag("LIST");
    FMoviSizePos = static_cast<long>(h.Pos());
    h.U32(0);
    // Points at the "movi" tag itself; index offsets and the list size count from here, so the
    // first chunk has offset 4.
    FMoviStart = h.Pos();
    h.Tag("movi");

    // Stream field positions were relative to the block; the block starts
    // the file, so they are file offsets as they stand. Read back too: a
    // file of audio alone is written again from it at the end.
    FFile = std::fopen(path.c_str(), "w+b");
    if (!FFile)
        return TOpenResult::CannotCreate;
    FFileBytes = 0;
    // Without a whole header the file is of no use: it is removed, and FFile goes back to null so
    // that Open can be called again.
    if (!WriteBytes(h.B.data(), h.B.size())) {
        std::fclose(FFile);
        FFile = nullptr;
        std::remove(path.c_str());
        return TOpenResult::CannotCreate;
    }
    FPath = path;
    FHeader = std::move(h.B);
    return TOpenResult::Ok;
}

bool TAviRecorder::WriteBytes(const void *p, size_t n)
{
    if (n == 0)
        return true;
    // A short write leaves FFileBytes unchanged, and FFailed then makes WriteChunkLocked refuse
    // later chunks and Close answer false.
    if (std::fwrite(p, 1, n, FFile) != n) {
        FFailed = true;
        return false;
    }
    FFileBytes += n;
    return true;
}

bool TAviRecorder::WriteChunkData(uint32_t id, const void *data, size_t bytes)
{
    uint8_t head[8];
    for (int i = 0; i < 4; ++i) {
        head[i] = static_cast<uint8_t>(id >> (8 * i));
        head[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(bytes) >> (8 * i));
    }
    static const uint8_t pad = 0;
    return WriteBytes(head, 8) && WriteBytes(data, bytes) && (!(bytes & 1) || WriteBytes(&pad, 1));
}

bool TAviRecorder::IsOpen() const
{
    std::lock_guard g(FLock);
    return FFile != nullptr;
}

bool TAviRecorder::HasStream(TAviStream s) const
{
    std::lock_guard g(FLock);
    return FFile != nullptr && FStreams[static_cast<int>(s)].Present;
}

uint32_t TAviRecorder::Count(TAviStream s) const
{
    std::lock_guard g(FLock);
    return FStreams[static_cast<int>(s)].Count;
}

bool TAviRecorder::WriteChunkLocked(TStreamInfo &st, const void *data, size_t bytes, bool key)
{
    if (!FFile || FFailed || !st.Present || bytes > 0xFFFFFFF0u)
        return false;
    const uint64_t padded = 8 + bytes + (bytes & 1);
    // Room for this chunk, its index entry, the rest of the index and idx1's
    // own header.
    const uint64_t after = FFileBytes + padded + (FIndex.size() + 1) * sizeof(TIndexEntry) + 8;
    // Refusing here does not set FFailed: the file stays complete and Close still has room for the
    // index. A 128-byte block needs 8 + 128 bytes for its chunk and 16 for its index entry.
    if (after > kMaxFileBytes)
        return false;
    const uint64_t offset = FFileBytes - FMoviStart;
    if (!WriteChunkData(st.ChunkId, data, bytes))
        return false;
    FIndex.push_back(
        {st.ChunkId, key ? kAviKeyFrame : 0u, static_cast<uint32_t>(offset), static_cast<uint32_t>(bytes)});
    ++st.Count;
    if (bytes > st.MaxChunk)
        st.MaxChunk = static_cast<uint32_t>(bytes);
    return true;
}

void TAviRecorder::WriteVideo(const uint8_t *frame, size_t bytes, bool key)
{
    std::lock_guard g(FLock);
    TStreamInfo &st = FStreams[0];
    if (!FFile || !st.Present || frame == nullptr)
        return;
    if (!FStarted) {
        // A decoder cannot begin on a frame that depends on earlier ones, so those are dropped.
        if (!key)
            return;
        FStarted = true;
    }
    if (WriteChunkLocked(st, frame, bytes, key))
        ++st.Units;
}

void TAviRecorder::WriteAudio(TAviStream s, const void *samples, size_t bytes)
{
    if (s == TAviStream::Video)
        return;
    std::lock_guard g(FLock);
    TStreamInfo &st = FStreams[static_cast<int>(s)];
    if (!FFile || !st.Present || !FStarted || samples == nullptr)
        return;
    // Each audio block stands alone, hence the key flag; a unit is one 16-bit sample, so 128 bytes
    // add 64.
    if (WriteChunkLocked(st, samples, bytes, true))
        st.Units += bytes / 2;
}

bool TAviRecorder::Close()
{
    std::lock_guard g(FLock);
    if (!FFile)
        return false;
    bool ok = !FFailed;
    // Only an unfailed recording without video is rewritten, and on success both files are already
    // closed. Otherwise FFile is the original and is finished in place; FinishLocked stands first
    // in its && so that it runs even after a failed write.
    if (!(ok && !FStreams[0].Present && RewriteJoinedLocked())) {
        uint32_t maxChunk[3] = {};
        for (int i = 0; i < 3; ++i)
            maxChunk[i] = FStreams[i].MaxChunk;
        ok = FinishLocked(FIndex, maxChunk) && ok;
        if (std::fclose(FFile) != 0)
            ok = false;
    }
    FFile = nullptr;
    FIndex.clear();
    FIndex.shrink_to_fit();
    FHeader.clear();
    return ok;
}

bool TAviRecorder::FinishLocked(const std::vector<TIndexEntry> &index, const uint32_t (&maxChunk)[3])
{
    // Taken before the index is written, because idx1 lies after the movi list and must not count
    // in its size.
    const uint64_t moviEnd = FFileBytes;
    TBytes idx;
    idx.Tag("idx1");
    // Relies on TIndexEntry being exactly the four 32-bit values written below, 16 bytes.
    idx.U32(static_cast<uint32_t>(index.size() * sizeof(TIndexEntry)));
    for (const TIndexEntry &e : index) {
        idx.U32(e.Id);
        idx.U32(e.Flags);
        idx.U32(e.Offset);
        idx.U32(e.Size);
    }
    bool ok = WriteBytes(idx.B.data(), idx.B.size());

    auto patch = [&](long at, uint32_t v) {
        uint8_t b[4];
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<uint8_t>(v >> (8 * i));
        if (std::fseek(FFile, at, SEEK_SET) != 0 || std::fwrite(b, 1, 4, FFile) != 4)
            ok = false;
    };
    uint32_t suggested = 0;
    for (int i = 0; i < 3; ++i) {
        const TStreamInfo &st = FStreams[i];
        if (!st.Present)
            continue;
        patch(st.LengthFieldPos, static_cast<uint32_t>(st.Units));
        if (i != 0)  // the video's is its frame size
            patch(st.SuggestedFieldPos, maxChunk[i]);
        if (maxChunk[i] > suggested)
            suggested = maxChunk[i];
    }
    // patch goes around WriteBytes, so FFileBytes is still the full length; the RIFF size leaves
    // out its own 8-byte head.
    patch(FRiffSizePos, static_cast<uint32_t>(FFileBytes - 8));
    patch(FTotalFramesPos, FStreams[0].Count);
    patch(FSuggestedPos, suggested);
    patch(FMoviSizePos, static_cast<uint32_t>(moviEnd - FMoviStart));
    return ok;
}

// Writes a second file beside the first and renames it over the first only when complete, so a
// failure on the way leaves the original blocks in place. Answers true with both files closed, or
// false with FFile open on the original, ready for FinishLocked.
bool TAviRecorder::RewriteJoinedLocked()
{
    const std::string part = FPath + ".part";
    std::FILE *from = FFile;
    std::FILE *to = std::fopen(part.c_str(), "wb");
    if (!to)
        return false;
    // The new file is written through the members that write the old one;
    // they are the old one's again when anything fails.
    const uint64_t fromBytes = FFileBytes;
    FFile = to;
    FFileBytes = 0;
    // The flush puts pending writes into the file before reading starts. The kept header still has
    // its zero placeholders and the same layout, so FMoviStart and the noted field positions hold
    // for both files.
    bool ok = std::fflush(from) == 0 && WriteBytes(FHeader.data(), FHeader.size());

    // The blocks of each stream in order, joined; the streams take turns by
    // the samples they have written, so that they stay side by side.
    std::vector<TIndexEntry> joined;
    uint32_t maxChunk[3] = {};
    size_t next[3] = {};
    uint64_t units[3] = {};
    std::vector<uint8_t> chunk;
    chunk.reserve(kAudioChunkBytes);
    for (;;) {
        int s = -1;
        // The stream with the fewest samples written goes next, the lower slot on a tie; after a
        // failure s stays -1 and the outer loop ends.
        for (int i = 1; i < 3 && ok; ++i) {
            const TStreamInfo &st = FStreams[i];
            while (next[i] < FIndex.size() && FIndex[next[i]].Id != st.ChunkId)
                ++next[i];
            if (st.Present && next[i] < FIndex.size() && (s < 0 || units[i] < units[s]))
                s = i;
        }
        if (s < 0)
            break;
        TStreamInfo &st = FStreams[s];
        chunk.clear();
        while (ok && next[s] < FIndex.size()) {
            const TIndexEntry &e = FIndex[next[s]];
            if (e.Id == st.ChunkId) {
                // The first block goes in whatever its size, so each turn moves on. If the limit
                // were 1000, seven 128-byte blocks would join to 896 bytes, as an eighth would
                // make 1024.
                if (!chunk.empty() && chunk.size() + e.Size > kAudioChunkBytes)
                    break;
                const size_t at = chunk.size();
                chunk.resize(at + e.Size);
                // Offset leads from the movi tag to the chunk's 8-byte head, which is skipped to
                // reach the samples.
                ok = std::fseek(from, static_cast<long>(FMoviStart + e.Offset + 8), SEEK_SET) == 0 &&
                     std::fread(chunk.data() + at, 1, e.Size, from) == e.Size;
            }
            ++next[s];
        }
        const uint64_t offset = FFileBytes - FMoviStart;
        ok = ok && WriteChunkData(st.ChunkId, chunk.data(), chunk.size());
        joined.push_back(
            {st.ChunkId, kAviKeyFrame, static_cast<uint32_t>(offset), static_cast<uint32_t>(chunk.size())});
        maxChunk[s] = std::max(maxChunk[s], static_cast<uint32_t>(chunk.size()));
        units[s] += chunk.size() / 2;
    }
    ok = ok && FinishLocked(joined, maxChunk);
    // Closed before the rename, since buffered data may fail to reach the file only now.
    ok = std::fclose(to) == 0 && ok;
    if (ok && std::rename(part.c_str(), FPath.c_str()) == 0) {
        std::fclose(from);  // the file it was, gone with its name
        return true;
    }
    std::remove(part.c_str());
    FFile = from;
    FFileBytes = fromBytes;
    // A failed write to the new file may have set this flag; the original had no failure, or Close
    // would not have come here. Reading also moved its position, so it goes back to the end, where
    // the index is appended.
    FFailed = false;
    std::fseek(FFile, 0, SEEK_END);
    return false;
}

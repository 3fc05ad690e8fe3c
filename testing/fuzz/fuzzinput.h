#pragma once
// Helpers of the fuzz targets, standard types only (the media targets link
// no Qt).

#include <cstddef>
#include <cstdint>
#include <vector>

struct TFuzzChunk {
    const uint8_t *Data;
    size_t Size;
};

// Several datagrams in one input: each is a two-byte big-endian length and
// that many bytes; a length that runs past the end takes what is left.
inline std::vector<TFuzzChunk> SplitFuzzInput(const uint8_t *data, size_t size)
{
    std::vector<TFuzzChunk> chunks;
    size_t pos = 0;
    while (pos + 2 <= size) {
        const size_t want = size_t(data[pos]) << 8 | data[pos + 1];
        pos += 2;
        const size_t take = want < size - pos ? want : size - pos;
        chunks.push_back({data + pos, take});
        pos += take;
    }
    return chunks;
}

#include "g711.h"

#include <array>

namespace {

constexpr int kBias = 0x84;   // 132
constexpr int kClip = 32635;  // 32767 - kBias

// The expansion table: decoding sits on the receive thread for every packet
// of every channel, so it is computed once.
constexpr std::array<int16_t, 256> MakeDecodeTable()
{
    std::array<int16_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const int u = ~c & 0xFF;
        int v = ((u & 0x0F) << 3) + kBias;
        v <<= (u & 0x70) >> 4;
        t[c] = static_cast<int16_t>((u & 0x80) ? (kBias - v) : (v - kBias));
    }
    return t;
}

constexpr std::array<int16_t, 256> kDecode = MakeDecodeTable();

}  // namespace

int16_t MuLawDecode(uint8_t code)
{
    return kDecode[code];
}

uint8_t MuLawEncode(int16_t sample)
{
    int v = sample;
    int mask = 0xFF;
    if (v < 0) {
        v = -v;  // int, so -32768 does not overflow
        mask = 0x7F;
    }
    if (v > kClip)
        v = kClip;
    v += kBias;
    // Segment = position of the highest set bit above bit 7 (0..7).
    int seg = 0;
    for (int t = v >> 8; t != 0 && seg < 7; t >>= 1)
        ++seg;
    const int code = (seg << 4) | ((v >> (seg + 3)) & 0x0F);
    return static_cast<uint8_t>(code ^ mask);
}

void MuLawDecodeBlock(const uint8_t *in, int16_t *out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = kDecode[in[i]];
}

void MuLawEncodeBlock(const int16_t *in, uint8_t *out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = MuLawEncode(in[i]);
}

/*
 * Converts the media header between its 26 wire bytes and a struct, and checks whether a video
 * fragment fits the frame buffer. Numbers are little-endian and handled byte by byte, so neither
 * host byte order nor alignment matters. A received datagram has to pass ParseMediaHeader before
 * its fields mean anything to IsAcceptableVideoFragment.
 */
#include "media_packet.h"

#include <cstring>

namespace {
uint16_t Get16(const uint8_t *p)
{
    return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Get32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void Put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

bool ParseMediaHeader(const uint8_t *data, size_t length, MediaPacketHeader &out)
{
    // The length test comes first so that memcmp and the reads below stay inside the datagram; on
    // failure out is left unchanged.
    if (data == nullptr || length < kMediaHeaderSize || std::memcmp(data, "SWITCH", 6) != 0)
        return false;
    out.type = Get16(data + 6);
    out.sequence = Get16(data + 8);
    out.time = Get32(data + 10);
    out.total = Get32(data + 14);
    out.fragmentCount = Get16(data + 18);
    out.fragmentIndex = Get16(data + 20);
    out.fragmentSize = Get16(data + 22);
    out.fragmentStride = Get16(data + 24);
    return true;
}

void WriteMediaHeader(const MediaPacketHeader &h, uint8_t *out)
{
    std::memcpy(out, "SWITCH", 6);
    Put16(out + 6, h.type);
    Put16(out + 8, h.sequence);
    Put32(out + 10, h.time);
    Put32(out + 14, h.total);
    Put16(out + 18, h.fragmentCount);
    Put16(out + 20, h.fragmentIndex);
    Put16(out + 22, h.fragmentSize);
    Put16(out + 24, h.fragmentStride);
}

bool IsAcceptableVideoFragment(const MediaPacketHeader &h, size_t length)
{
    if (length <= kMediaHeaderSize)
        return false;
    if (h.type < 2 || h.type > 5)
        return false;
    if (h.total > kMaxVideoFrameBytes)
        return false;
    if (h.fragmentCount < 1 || h.fragmentCount > kMaxFragments)
        return false;
    if (h.fragmentIndex < 1 || h.fragmentIndex > h.fragmentCount)
        return false;
    // Index counts from 1: index 3, stride 1000 and length 526 give 2 * 1000 + 500 = 2500. The
    // real payload length is used, not fragmentSize.
    const uint64_t end = uint64_t(h.fragmentIndex - 1) * h.fragmentStride + (length - kMediaHeaderSize);
    return end <= kMaxVideoFrameBytes;
}

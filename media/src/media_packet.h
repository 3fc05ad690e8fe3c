// The 26-byte header that starts every media datagram, and its checks.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kMediaHeaderSize = 26;
constexpr size_t kMaxDatagram = 32768;
constexpr uint32_t kMaxVideoFrameBytes = 1244160;  // 720 x 576 x 3
constexpr uint16_t kMaxFragments = 100;

struct MediaPacketHeader {
    uint16_t type = 0;
    uint16_t sequence = 0;
    uint32_t time = 0;
    uint32_t total = 0;
    uint16_t fragmentCount = 0;
    uint16_t fragmentIndex = 0;
    uint16_t fragmentSize = 0;
    uint16_t fragmentStride = 0;
};

// Reads the header; false when the datagram is too short for one or does
// not begin with "SWITCH".
bool ParseMediaHeader(const uint8_t *data, size_t length, MediaPacketHeader &out);
// Writes the header into 26 bytes.
void WriteMediaHeader(const MediaPacketHeader &h, uint8_t *out);
// A video fragment the reassembly may use: type 2 to 5, total within the
// frame buffer, 1 <= index <= count <= 100, payload inside the buffer.
bool IsAcceptableVideoFragment(const MediaPacketHeader &h, size_t length);
inline bool IsKeyFrameType(uint16_t type)
{
    return type == 2 || type == 4;
}

// Test clips for the media library: MPEG-4 Part 2 elementary streams made by
// ffmpeg at build time, cut into frames and into "SWITCH" video fragments
// as the devices send them, and sent from a simulated device's address.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace mediaclips {

using Bytes = std::vector<uint8_t>;

struct Frame {
    Bytes data;  // headers (on key frames) and one VOP
    bool key = false;
};

// Folder holding the generated clips (set by the build).
std::string ClipDir();
// Reads a whole file; empty on failure.
Bytes ReadFile(const std::string &path);
// Cuts an elementary stream into frames: each frame ends where the start
// code after its VOP begins.
std::vector<Frame> SplitM4v(const Bytes &stream);

// One datagram per fragment: the 26-byte header then the fragment.  Type 2
// for a key frame, 3 otherwise; fragment k at (k - 1) * stride.
std::vector<Bytes> Packetise(const Frame &frame, uint16_t sequence, uint32_t time,
                             size_t fragmentPayload = 1200);
// A single datagram with every header field given (for malformed cases).
Bytes MakeDatagram(uint16_t type, uint16_t sequence, uint32_t total, uint16_t count, uint16_t index,
                   uint16_t stride, const Bytes &payload, uint32_t time = 0);

// A UDP socket bound to a simulated device's loopback address.
class Sender {
public:
    explicit Sender(const std::string &fromAddress);
    ~Sender();
    Sender(const Sender &) = delete;
    Sender &operator=(const Sender &) = delete;
    bool ok() const { return fd_ >= 0; }
    bool Send(const std::string &toAddress, uint16_t port, const Bytes &datagram);

private:
    int fd_ = -1;
};

// A UDP socket that receives on address:port (port 0 picks one).
class Receiver {
public:
    Receiver(const std::string &address, uint16_t port);
    ~Receiver();
    Receiver(const Receiver &) = delete;
    Receiver &operator=(const Receiver &) = delete;
    bool ok() const { return fd_ >= 0; }
    uint16_t port() const { return port_; }
    // Waits up to timeoutMs for one datagram; false when none came.
    bool Receive(Bytes &out, int timeoutMs);

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A device's camera and microphone: the main clip's video fragments every
// 40 ms and an audio packet every 8 ms, from the device's address to the
// PC's media ports, until destroyed.
class ClipStreamer {
public:
    ClipStreamer(const std::string &fromAddress, const std::string &pcAddress, uint16_t videoPort = 25002,
                 uint16_t audioPort = 25003);
    ~ClipStreamer();
    ClipStreamer(const ClipStreamer &) = delete;
    ClipStreamer &operator=(const ClipStreamer &) = delete;
    bool HasClip() const { return !frames_.empty(); }

private:
    void Run();
    std::string from_, pc_;
    uint16_t videoPort_, audioPort_;
    std::vector<Frame> frames_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Raw I420 frames of ffmpeg's own decoding of a clip.
struct YuvClip {
    int width = 0, height = 0;
    std::vector<Bytes> frames;
};
YuvClip ReadYuv(const std::string &path, int width, int height);

// PSNR of the luma planes; 99 for identical planes.
double LumaPsnr(const uint8_t *a, int strideA, const uint8_t *b, int strideB, int width, int height);

}  // namespace mediaclips

/*
 * Turns a generated clip into the datagrams a device would send and moves them over loopback UDP.
 * SplitM4v cuts the stream into frames, Packetise cuts each frame into fragments built by
 * MakeDatagram, and Sender sends them; ClipStreamer runs this chain on its own thread, with audio
 * packets between the frames. Receiver takes datagrams in, while ReadYuv and LumaPsnr supply
 * reference pictures and a measure of the difference.
 */
#include "mediaclips.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace mediaclips {

std::string ClipDir()
{
    return MEDIACLIPS_DIR;
}

Bytes ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<Frame> SplitM4v(const Bytes &s)
{
    std::vector<Frame> frames;
    size_t start = 0;
    bool sawVop = false;
    bool key = false;
    // The bound leaves room for the byte after the start code, which holds the picture type.
    for (size_t i = 0; i + 4 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1)
            continue;
        // Headers met before a VOP stay with that VOP; only a start code after one closes the
        // frame.
        if (sawVop) {
            frames.push_back({Bytes(s.begin() + long(start), s.begin() + long(i)), key});
            start = i;
            sawVop = false;
        }
        if (s[i + 3] == 0xB6) {
            sawVop = true;
            // The top two bits are the coding type, 0 for an intra picture: 0x10 gives a key
            // frame, 0x50 does not.
            key = (s[i + 4] >> 6) == 0;
        }
        i += 2;
    }
    // The last VOP has no start code after it and runs to the end. Headers with no VOP after them
    // are dropped.
    if (sawVop)
        frames.push_back({Bytes(s.begin() + long(start), s.end()), key});
    return frames;
}

Bytes MakeDatagram(uint16_t type, uint16_t sequence, uint32_t total, uint16_t count, uint16_t index,
                   uint16_t stride, const Bytes &payload, uint32_t time)
{
    Bytes d(26 + payload.size());
    std::memcpy(d.data(), "SWITCH", 6);
    auto put16 = [&](size_t o, uint16_t v) {
        d[o] = uint8_t(v);
        d[o + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t o, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            d[o + size_t(k)] = uint8_t(v >> (8 * k));
    };
    // Fields go low byte first, so a stride of 1200 is written B0 04. They are not checked against
    // each other; only the length at offset 22 comes from the payload.
    put16(6, type);
    put16(8, sequence);
    put32(10, time);
    put32(14, total);
    put16(18, count);
    put16(20, index);
    put16(22, uint16_t(payload.size()));
    put16(24, stride);
    if (!payload.empty())
        std::memcpy(d.data() + 26, payload.data(), payload.size());
    return d;
}

std::vector<Bytes> Packetise(const Frame &frame, uint16_t sequence, uint32_t time, size_t fragmentPayload)
{
    std::vector<Bytes> out;
    const size_t n = frame.data.size();
    // Never more than the 100 fragments a frame may have.
    while ((n + fragmentPayload - 1) / fragmentPayload > 100)
        fragmentPayload *= 2;
    // Rounds up: 3000 bytes at 1200 make 3 fragments, the last of 600. A frame of 130000 bytes
    // would need 109, so the size has doubled to 2400 and the count is 55. An empty frame yields
    // no datagrams, and fragmentPayload must not be 0.
    const uint16_t count = uint16_t((n + fragmentPayload - 1) / fragmentPayload);
    for (uint16_t k = 0; k < count; ++k) {
        const size_t off = size_t(k) * fragmentPayload;
        const size_t len = std::min(fragmentPayload, n - off);
        Bytes part(frame.data.begin() + long(off), frame.data.begin() + long(off + len));
        out.push_back(MakeDatagram(frame.key ? 2 : 3, sequence, uint32_t(n), count, uint16_t(k + 1),
                                   uint16_t(fragmentPayload), part, time));
    }
    return out;
}

namespace {
bool ToSockaddr(const std::string &a, uint16_t port, sockaddr_in &sa)
{
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // Takes dotted numeric addresses only; a host name fails, as nothing is looked up.
    return inet_pton(AF_INET, a.c_str(), &sa.sin_addr) == 1;
}
}  // namespace

Sender::Sender(const std::string &fromAddress)
{
    sockaddr_in sa;
    if (!ToSockaddr(fromAddress, 0, sa))
        return;
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = 1 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    // Port 0 leaves the choice of port to the system; the address is what marks the datagrams as
    // coming from one device.
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

Sender::~Sender()
{
    if (fd_ >= 0)
        close(fd_);
}

bool Sender::Send(const std::string &toAddress, uint16_t port, const Bytes &datagram)
{
    sockaddr_in sa;
    // Loopback only: the fixtures never reach a real network.
    if (fd_ < 0 || !ToSockaddr(toAddress, port, sa) || (ntohl(sa.sin_addr.s_addr) >> 24) != 127)
        return false;
    return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa) ==
           ssize_t(datagram.size());
}

Receiver::Receiver(const std::string &address, uint16_t port)
{
    sockaddr_in sa;
    if (!ToSockaddr(address, port, sa))
        return;
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = 1 << 22;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        return;
    }
    // With port 0 the real number is known only after the bind, so it is read back for port().
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len);
    port_ = ntohs(sa.sin_port);
}

Receiver::~Receiver()
{
    if (fd_ >= 0)
        close(fd_);
}

bool Receiver::Receive(Bytes &out, int timeoutMs)
{
    if (fd_ < 0)
        return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return false;
    // Larger than any UDP payload, so nothing is cut off. An empty datagram gives true with an
    // empty result; after false the contents of out mean nothing.
    out.resize(65536);
    const ssize_t n = recv(fd_, out.data(), out.size(), 0);
    if (n < 0)
        return false;
    out.resize(size_t(n));
    return true;
}

YuvClip ReadYuv(const std::string &path, int width, int height)
{
    YuvClip clip;
    clip.width = width;
    clip.height = height;
    const Bytes all = ReadFile(path);
    // Full-size luma and two quarter-size chroma planes: 352 by 288 gives 152064 bytes. Both
    // dimensions must be positive, or the loop would not advance; an incomplete last frame is left
    // out.
    const size_t frameBytes = size_t(width) * size_t(height) * 3 / 2;
    for (size_t off = 0; off + frameBytes <= all.size(); off += frameBytes)
        clip.frames.emplace_back(all.begin() + long(off), all.begin() + long(off + frameBytes));
    return clip;
}

double LumaPsnr(const uint8_t *a, int strideA, const uint8_t *b, int strideB, int width, int height)
{
    double se = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double d = double(a[size_t(y) * size_t(strideA) + size_t(x)]) -
                             b[size_t(y) * size_t(strideB) + size_t(x)];
            se += d * d;
        }
    // Identical planes would divide by zero below. For scale, a difference of 1 in every pixel
    // gives an error of 1 and about 48.1 dB.
    if (se == 0)
        return 99.0;
    const double mse = se / (double(width) * height);
    return 10.0 * std::log10(255.0 * 255.0 / mse);
}

ClipStreamer::ClipStreamer(const std::string &fromAddress, const std::string &pcAddress, uint16_t videoPort,
                           uint16_t audioPort)
    : from_(fromAddress), pc_(pcAddress), videoPort_(videoPort), audioPort_(audioPort)
{
    // The frames are loaded before the thread starts and do not change afterwards, so HasClip
    // needs no lock.
    frames_ = SplitM4v(ReadFile(ClipDir() + "/main.m4v"));
    thread_ = std::thread([this] { Run(); });
}

ClipStreamer::~ClipStreamer()
{
    // Run looks at the flag once a round, so the join can take about 40 ms.
    stop_ = true;
    thread_.join();
}

void ClipStreamer::Run()
{
    Sender out(from_);
    uint16_t seq = 1, audioSeq = 1;
    auto next = std::chrono::steady_clock::now();
    // Without a clip the loop ends at once, and no audio is sent either.
    for (size_t k = 0; !stop_ && !frames_.empty(); ++k) {
        for (const auto &d : Packetise(frames_[k % frames_.size()], seq, uint32_t(seq) * 40))
            out.Send(pc_, videoPort_, d);
        ++seq;
        // Five packets stamped 8 ms apart fill the 40 ms of one video frame; they leave in one
        // burst.
        for (int a = 0; a < 5; ++a) {
            const Bytes payload(64, 0xD5);
            out.Send(pc_, audioPort_,
                     MakeDatagram(1, audioSeq, 64, 1, 1, 1200, payload, uint32_t(audioSeq) * 8));
            ++audioSeq;
        }
        // The deadline moves in fixed steps from the start, so time spent sending does not add up
        // to drift.
        next += std::chrono::milliseconds(40);
        std::this_thread::sleep_until(next);
    }
}

}  // namespace mediaclips

// Helpers of the media tests: temporary folders, WAV files, commands,
// loopback UDP sockets, and what ffprobe / ffmpeg read from an AVI file.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "requiretool.h"

#include <glib.h>

#include "tempdir.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

// Runs a shell command line built by the test itself (fixed tools, paths
// from mkdtemp) and answers its standard output; a missing tool fails the
// test with the package that brings it.
inline std::string RunCapture(const std::string &cmd)
{
    std::string out;
    // The tool is the text before the first space, "ffprobe" in "ffprobe -v error ...", so a
    // command line must start with the program's name.
    if (const std::string missing = MissingTool(cmd.substr(0, cmd.find(' '))); !missing.empty()) {
        ADD_FAILURE() << missing;
        return out;
    }
    FILE *p = ::popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

// Drops empty lines and keeps a last line that has no newline: "a\n\nb" gives "a" and "b".
inline std::vector<std::string> SplitLines(const std::string &s)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\n', start);
        if (end == std::string::npos)
            end = s.size();
        if (end > start)
            lines.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Appends the low bytes of v, lowest first: 0x1234 with bytes 2 adds 0x34, 0x12. bytes may be at
// most 4, the width of v.
inline void PutLE(std::vector<uint8_t> &b, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A PCM WAV file, mono 16-bit.
inline void WriteWav(const std::string &path, const std::vector<int16_t> &samples, int rate = 8000)
{
    std::vector<uint8_t> b;
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the format chunk and 8
    // for the data header make 36. Three samples give data 6, a RIFF size of 42 and a file of 50
    // bytes.
    PutLE(b, 36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLE(b, 16, 4);
    PutLE(b, 1, 2);
    PutLE(b, 1, 2);
    PutLE(b, static_cast<uint32_t>(rate), 4);
    // Bytes per second, at 2 bytes a sample: 16000 for the default rate. The next two fields are
    // the bytes per sample frame and the bits per sample.
    PutLE(b, static_cast<uint32_t>(rate * 2), 4);
    PutLE(b, 2, 2);
    PutLE(b, 16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    PutLE(b, data, 4);
    for (int16_t s : samples)
        PutLE(b, static_cast<uint16_t>(s), 2);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(b.data()), static_cast<std::streamsize>(b.size()));
}

inline std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The samples of the "data" chunk of a WAV file; empty when there is none.
inline std::vector<int16_t> ReadWavSamples(const std::string &path)
{
    const std::vector<uint8_t> b = ReadFile(path);
    std::vector<int16_t> out;
    // The chunks start after "RIFF", the size and "WAVE", which are not checked. In a file from
    // WriteWav the format chunk at 12 leads to 12 + 8 + 16 = 36, where "data" stands.
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        // The top byte is widened before its shift, since a value of 128 or more shifted by 24
        // does not fit a signed int.
        const uint32_t size =
            b[pos + 4] | (b[pos + 5] << 8) | (b[pos + 6] << 16) | (static_cast<uint32_t>(b[pos + 7]) << 24);
        if (std::memcmp(&b[pos], "data", 4) == 0) {
            // A size that runs past the end of the file is cut to the bytes present, and the loop
            // leaves out an odd last byte.
            const size_t end = std::min(b.size(), pos + 8 + static_cast<size_t>(size));
            for (size_t i = pos + 8; i + 1 < end; i += 2)
                out.push_back(static_cast<int16_t>(b[i] | (b[i + 1] << 8)));
            return out;
        }
        // Chunks are padded to an even length: one of size 5 takes 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
    return out;
}

// A sine starting at zero: 1000 Hz at rate 8000 has 8 samples a period, and amplitude 1000 begins
// 0, 707, 1000. The amplitude must stay within 32767 to fit a sample.
inline std::vector<int16_t> Tone(size_t count, double hz, double amplitude, int rate = 8000)
{
    std::vector<int16_t> s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    return s;
}

// In host byte order, 0x7F000001 for last 1; a socket address needs htonl on it.
inline uint32_t LoopbackIp(int last)
{
    return (127u << 24) | static_cast<uint32_t>(last);
}

// A UDP socket on 127.0.0.<last>, any free port.
struct TLoopbackSocket {
    int Fd = -1;
    uint16_t Port = 0;
    explicit TLoopbackSocket(int last)
    {
        Fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(LoopbackIp(last));
        // After a failed bind Fd is -1 and Port 0, which is how a test can tell that there is no
        // socket.
        if (::bind(Fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(Fd);
            Fd = -1;
            return;
        }
        // The bind asked for port 0, so the port the system chose has to be read back.
        socklen_t len = sizeof a;
        ::getsockname(Fd, reinterpret_cast<sockaddr *>(&a), &len);
        Port = ntohs(a.sin_port);
        // Asks for a 1 MiB buffer, so that a burst sent before the test reads is less likely to
        // lose datagrams; the system may grant less.
        int buf = 1 << 20;
        ::setsockopt(Fd, SOL_SOCKET, SO_RCVBUF, &buf, sizeof buf);
    }
    ~TLoopbackSocket()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    // One datagram, or empty after timeoutMs.
    std::vector<uint8_t> Receive(int timeoutMs)
    {
        pollfd p{Fd, POLLIN, 0};
        // Errors answer like a timeout, and a negative timeoutMs waits without limit.
        if (::poll(&p, 1, timeoutMs) <= 0)
            return {};
        // A datagram longer than 2048 bytes is cut to that length, and one without payload looks
        // like a timeout to the caller.
        std::vector<uint8_t> b(2048);
        const ssize_t n = ::recv(Fd, b.data(), b.size(), 0);
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return b;
    }
};

inline std::string Md5(const std::vector<uint8_t> &b)
{
    // GLib allocates the hexadecimal text, so it is copied and then released with g_free.
    gchar *s = g_compute_checksum_for_data(G_CHECKSUM_MD5, b.data(), b.size());
    std::string r = s;
    g_free(s);
    return r;
}

// Values stay as the text ffprobe prints; a field it does not print stays empty.
struct TProbedStream {
    std::string Type, Codec, Tag, Title, Rate, Channels, Duration, Frames;
};

// Streams in file order from ffprobe.
inline std::vector<TProbedStream> Probe(const std::string &path)
{
    // The wrappers are kept because the "[STREAM]" lines separate the streams below. The path
    // stands in single quotes and must not contain one.
    const std::string out = RunCapture("ffprobe -v error -show_entries "
                                       "stream=codec_type,codec_name,codec_tag_string,sample_rate,channels,"
                                       "duration,nb_frames:stream_tags=title "
                                       "-of default=noprint_wrappers=0 '" +
                                       path + "'");
    std::vector<TProbedStream> streams;
    for (const std::string &line : SplitLines(out)) {
        if (line == "[STREAM]") {
            streams.emplace_back();
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos || streams.empty())
            continue;
        // Splits at the first "=" only, so a title "a=b" stays whole.
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        TProbedStream &s = streams.back();
        if (k == "codec_type")
            s.Type = v;
        else if (k == "codec_name")
            s.Codec = v;
        else if (k == "codec_tag_string")
            s.Tag = v;
        else if (k == "TAG:title")
            s.Title = v;
        else if (k == "sample_rate")
            s.Rate = v;
        else if (k == "channels")
            s.Channels = v;
        else if (k == "duration")
            s.Duration = v;
        else if (k == "nb_frames")
            s.Frames = v;
    }
    return streams;
}

// (size, md5) of each video packet, as ffmpeg copies them out.
inline std::vector<std::pair<size_t, std::string>> VideoFrameMd5(const std::string &path)
{
    std::vector<std::pair<size_t, std::string>> r;
    // With -c copy the hashes cover the encoded packets as stored, not decoded pictures.
    const std::string out =
        RunCapture("ffmpeg -v error -i '" + path + "' -map 0:v -c copy -f framemd5 - 2>/dev/null");
    for (const std::string &line : SplitLines(out)) {
        if (line.empty() || line[0] == '#')
            continue;
        // stream, dts, pts, duration, size, hash
        std::vector<std::string> f;
        size_t start = 0;
        for (;;) {
            const size_t c = line.find(',', start);
            std::string part = line.substr(start, c == std::string::npos ? std::string::npos : c - start);
            // framemd5 pads its columns with blanks, which would otherwise stay in the hash text.
            part.erase(0, part.find_first_not_of(' '));
            f.push_back(part);
            if (c == std::string::npos)
                break;
            start = c + 1;
        }
        // For "0, 5, 5, 1, 1234, hash" the pair is 1234 and the hash; lines with fewer fields are
        // passed over.
        if (f.size() >= 6)
            r.emplace_back(std::stoul(f[4]), f[5]);
    }
    return r;
}

inline std::vector<bool> VideoKeyFlags(const std::string &path)
{
    std::vector<bool> flags;
    const std::string out = RunCapture("ffprobe -v error -select_streams v -show_entries packet=flags "
                                       "-of csv=p=0 '" +
                                       path + "'");
    // One entry per video packet: the flags text starts with "K" for a key frame and with "_"
    // otherwise.
    for (const std::string &line : SplitLines(out))
        flags.push_back(!line.empty() && line[0] == 'K');
    return flags;
}

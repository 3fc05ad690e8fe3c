// A channel's MPEG-4 Part 2 decoder: libavcodec, single-threaded, run on the
// channel's source thread. Its pictures leave as GStreamer buffers that hold
// the decoder's own picture memory, read-only and with the decoder's strides
// in their video meta, so a picture is never copied between the decoder and
// the sink (a writer downstream gets its own copy).
#pragma once
#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class TMpeg4Decoder {
public:
    TMpeg4Decoder();
    ~TMpeg4Decoder();
    TMpeg4Decoder(const TMpeg4Decoder &) = delete;
    TMpeg4Decoder &operator=(const TMpeg4Decoder &) = delete;

    // Whether this libavcodec can decode MPEG-4 Part 2 at all.
    static bool Available();
    bool Ok() const { return context_ != nullptr; }

    // One received frame, stamped `pts`; false when the decoder refused it.
    bool Send(const uint8_t *data, size_t length, GstClockTime pts);
    // The next finished picture, or nullptr. `caps` is set (owned by the
    // caller) when the picture's format differs from the previous one's.
    GstBuffer *Receive(GstCaps **caps);

private:
    GstBuffer *Wrap(const AVFrame *frame);
    AVCodecContext *context_ = nullptr;
    AVPacket *packet_ = nullptr;
    AVFrame *frame_ = nullptr;
    std::vector<uint8_t> input_;
    int width_ = 0, height_ = 0, sarNum_ = 0, sarDen_ = 0;
};

/*
 * Turns compressed MPEG-4 frames into GStreamer I420 buffers that share libavcodec's picture
 * memory. Send queues one frame in the codec, after which Receive is called until it returns
 * nullptr, since one input may yield no picture or several. Receive drops pictures of other
 * formats, has Wrap build the buffer, and reports new caps only when size or pixel shape changes.
 * A null context_ marks a decoder that could not be set up, and Send and Receive then do nothing.
 */
#include "mpeg4_decoder.h"

#include <gst/video/video.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cstring>

#include "medialog.h"

namespace {
void ReleasePlane(gpointer ref)
{
    // Destroy callback of the wrapped memory: it gives back the one reference taken for that
    // plane, and the picture memory returns to the decoder with the last of them.
    auto *buffer = static_cast<AVBufferRef *>(ref);
    av_buffer_unref(&buffer);
}

// The reference-counted allocation of the frame that holds `data`.
AVBufferRef *OwnerOf(const AVFrame *frame, const uint8_t *data)
{
    // Planes may share one allocation or have one each, so the owner is found by address range and
    // not by plane number.
    for (AVBufferRef *b : frame->buf)
        if (b != nullptr && data >= b->data && data < b->data + b->size)
            return b;
    return nullptr;
}
}  // namespace

bool TMpeg4Decoder::Available()
{
    return avcodec_find_decoder(AV_CODEC_ID_MPEG4) != nullptr;
}

TMpeg4Decoder::TMpeg4Decoder()
{
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_MPEG4);
    if (codec == nullptr)
        return;
    context_ = avcodec_alloc_context3(codec);
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    if (context_ == nullptr || packet_ == nullptr || frame_ == nullptr) {
        // Freeing the context also nulls it, which is what Ok() tests; a packet or frame that was
        // allocated stays for the destructor.
        avcodec_free_context(&context_);
        return;
    }
    // Each channel decodes on its own thread; more threads per channel would
    // only add a frame of delay.
    context_->thread_count = 1;
    // Time stamps go through the codec in nanoseconds, so the time base is 1/1000000000.
    context_->pkt_timebase = AVRational{1, int(GST_SECOND)};
    if (avcodec_open2(context_, codec, nullptr) < 0) {
        MW_WARNING("the MPEG-4 decoder did not open");
        avcodec_free_context(&context_);
    }
}

TMpeg4Decoder::~TMpeg4Decoder()
{
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&context_);
}

bool TMpeg4Decoder::Send(const uint8_t *data, size_t length, GstClockTime pts)
{
    if (context_ == nullptr || length == 0 || length > size_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return false;
    // The bit reader may read a little past the end: the padding is zero.
    input_.resize(length + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(input_.data(), data, length);
    std::memset(input_.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->data = input_.data();
    packet_->size = int(length);
    // GStreamer's "no time" value is not libavcodec's, so it is translated here and back again in
    // Wrap.
    packet_->pts = GST_CLOCK_TIME_IS_VALID(pts) ? int64_t(pts) : AV_NOPTS_VALUE;
    const int r = avcodec_send_packet(context_, packet_);
    // The packet has no reference-counted buffer, so libavcodec copied what it kept. Clearing the
    // pointer keeps the packet from referring to input_ after a later resize moves it.
    packet_->data = nullptr;
    packet_->size = 0;
    return r == 0;
}

GstBuffer *TMpeg4Decoder::Receive(GstCaps **caps)
{
    *caps = nullptr;
    // Needing more input, end of stream and a decoding error all end the loop alike, with nullptr.
    while (context_ != nullptr && avcodec_receive_frame(context_, frame_) == 0) {
        if ((frame_->format != AV_PIX_FMT_YUV420P && frame_->format != AV_PIX_FMT_YUVJ420P) ||
            frame_->width <= 0 || frame_->height <= 0) {
            MW_WARNING("decoded picture in format %d, %dx%d, dropped", frame_->format, frame_->width,
                       frame_->height);
            av_frame_unref(frame_);
            continue;
        }
        GstBuffer *buffer = Wrap(frame_);
        if (buffer == nullptr) {
            av_frame_unref(frame_);
            continue;
        }
        // An unknown aspect ratio arrives as 0/1 and becomes square pixels, 1/1.
        const AVRational sar = frame_->sample_aspect_ratio;
        const int sarNum = sar.num > 0 && sar.den > 0 ? sar.num : 1,
                  sarDen = sar.num > 0 && sar.den > 0 ? sar.den : 1;
        // The stored size starts at 0x0, so the first picture always brings caps. They are given
        // once per change, so the caller must apply them before pushing this buffer.
        if (frame_->width != width_ || frame_->height != height_ || sarNum != sarNum_ || sarDen != sarDen_) {
            width_ = frame_->width;
            height_ = frame_->height;
            sarNum_ = sarNum;
            sarDen_ = sarDen;
            *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
                                        width_, "height", G_TYPE_INT, height_, "framerate", GST_TYPE_FRACTION,
                                        0, 1, "pixel-aspect-ratio", GST_TYPE_FRACTION, sarNum_, sarDen_,
                                        "interlace-mode", G_TYPE_STRING, "progressive", nullptr);
        }
        // The buffer holds its own references, so the pixels outlive this unref.
        av_frame_unref(frame_);
        return buffer;
    }
    return nullptr;
}

GstBuffer *TMpeg4Decoder::Wrap(const AVFrame *frame)
{
    GstBuffer *buffer = gst_buffer_new();
    gsize offsets[GST_VIDEO_MAX_PLANES] = {};
    gint strides[GST_VIDEO_MAX_PLANES] = {};
    gsize total = 0;
    for (int plane = 0; plane < 3; ++plane) {
        // Chroma has half the rows, rounded up: a height of 575 gives 288.
        const int rows = plane == 0 ? frame->height : (frame->height + 1) / 2;
        AVBufferRef *owner = OwnerOf(frame, frame->data[plane]);
        if (owner == nullptr || frame->linesize[plane] <= 0) {
            // Dropping the buffer also releases the planes already appended to it.
            gst_buffer_unref(buffer);
            return nullptr;
        }
        const size_t offset = size_t(frame->data[plane] - owner->data);
        // The last row may end before a full stride, so the size stops at the end of the
        // allocation. OwnerOf has placed the plane inside it, so the subtraction cannot wrap.
        const size_t size = std::min(size_t(frame->linesize[plane]) * size_t(rows), owner->size - offset);
        AVBufferRef *ref = av_buffer_ref(owner);
        if (ref == nullptr) {
            gst_buffer_unref(buffer);
            return nullptr;
        }
        gst_buffer_append_memory(buffer,
                                 gst_memory_new_wrapped(GST_MEMORY_FLAG_READONLY, owner->data, owner->size,
                                                        offset, size, ref, &ReleasePlane));
        // Offsets count through the appended memories laid end to end, not within the decoder's
        // allocation. With 576 rows and strides 768, 384, 384 they are 0, 442368 and 552960.
        offsets[plane] = total;
        strides[plane] = frame->linesize[plane];
        total += size;
    }
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_I420,
                                   guint(frame->width), guint(frame->height), 3, offsets, strides);
    GST_BUFFER_PTS(buffer) = frame->pts != AV_NOPTS_VALUE ? GstClockTime(frame->pts) : GST_CLOCK_TIME_NONE;
    return buffer;
}

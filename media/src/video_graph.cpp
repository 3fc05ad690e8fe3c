#include "video_graph.h"

#include <gst/app/gstappsrc.h>

#include "medialog.h"

namespace {
// Nominal frame spacing for the time stamps the decoder sees.
constexpr GstClockTime kFrameSpacing = 40 * GST_MSECOND;
// How much decoded video waits for the sink before the source thread does:
// four D1 pictures with the decoder's padding.
constexpr guint64 kQueuedPictureBytes = 4 * 1024 * 1024;
}  // namespace

void CMyNetVideoSource::Start()
{
    if (thread_.joinable())
        return;
    haveSeq_ = false;
    awaitKey_ = true;
    tick_ = MediaTickMs();
    thread_ = std::thread(&CMyNetVideoSource::Run, this);
}

void CMyNetVideoSource::Join()
{
    if (thread_.joinable())
        thread_.join();
}

void CMyNetVideoSource::Run()
{
    for (;;) {
        bool haveFrame = false;
        const bool more = processor_->WaitAndTake([&](const VideoFrameView &f) {
            tick_ = MediaTickMs();
            // Sequence numbers unwrapped into a rising count: the stamps keep the
            // frame order and tell a test which frame it got.
            if (!haveSeq_) {
                extSeq_ = f.sequence;
                haveSeq_ = true;
            } else {
                const uint16_t d = uint16_t(f.sequence - lastSeq_);
                extSeq_ += (d == 0 || d >= 0x8000) ? 1 : d;
                // A gap: frames were lost (never complete, dropped or never
                // sent), and the frames after them refer to pictures the
                // decoder has not got.
                if (d != 1)
                    awaitKey_ = true;
            }
            lastSeq_ = f.sequence;
            if (awaitKey_ && !f.keyFrame)
                return;
            awaitKey_ = false;
            // Copied out here: the view lasts only while the queue is held.
            haveFrame = decoder_.Send(f.data, f.length, extSeq_ * kFrameSpacing);
        });
        if (!more)
            return;
        if (!haveFrame)
            continue;  // held back until a key frame, or refused by the decoder
        GstCaps *caps = nullptr;
        while (GstBuffer *picture = decoder_.Receive(&caps)) {
            if (caps != nullptr) {
                gst_app_src_set_caps(GST_APP_SRC(appsrc_), caps);
                gst_caps_unref(caps);
            }
            GST_BUFFER_DURATION(picture) = kFrameSpacing;
            // Blocks while the sink is behind; a flush at the stop ends the wait.
            if (gst_app_src_push_buffer(GST_APP_SRC(appsrc_), picture) != GST_FLOW_OK)
                break;
        }
    }
}

CVideoGraph::CVideoGraph(uintptr_t videoWindow, uintptr_t notifyTarget, uint32_t notifyMessage)
    : videoWindow_(videoWindow)
{
    events.SetTarget(notifyTarget, notifyTarget != 0 ? notifyMessage : 0);
}

CVideoGraph::~CVideoGraph()
{
    CVideoGraph::Release();
}

int32_t CVideoGraph::Build(CVideoPackProcessor *processor, const TVideoGeometry &geometry, int channel,
                           const MwRect &rect, const std::string &sinkName)
{
    Release();
    if (!EnsureGstreamer() || !CreatePipeline(nullptr))
        return MW_E_FAIL;
    appsrc_ = MakeElement("appsrc");
    if (appsrc_ == nullptr)
        return MW_E_FAIL;
    // Decoded pictures; their caps follow the stream's picture size.
    g_object_set(appsrc_, "is-live", TRUE, "format", GST_FORMAT_TIME, "block", TRUE, "max-bytes",
                 guint64(kQueuedPictureBytes), nullptr);
    gst_bin_add(GST_BIN(pipeline_), appsrc_);
    source_ = std::make_unique<CMyNetVideoSource>(processor, appsrc_);
    if (!source_->DecoderOk()) {
        MW_WARNING("no MPEG-4 decoder for channel %d", channel);
        Release();
        return MW_E_FAIL;
    }

    renderer_ = std::make_unique<EVR>(geometry, &events, channel, sinkName);
    int32_t r = renderer_->CreateInGraph(pipeline_, videoWindow_);
    if (r != 0) {
        renderer_.reset();
        Release();
        return r;
    }
    if (!gst_element_link(appsrc_, renderer_->GetFilter())) {
        Release();
        return MW_E_FAIL;
    }
    renderer_->DropIfUnconnected(pipeline_);
    renderer_->SetVideoRect(videoWindow_, &rect);
    // Ready now, so that a sink that cannot open its display fails the build
    // rather than the first start.
    if (gst_element_set_state(pipeline_, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
        Release();
        return MW_E_FAIL;
    }
    state = kStopped;
    return 0;
}

int32_t CVideoGraph::Run()
{
    const int32_t r = CMediaGraph::Run();
    if (r >= 0 && source_)
        source_->Start();
    return r;
}

int32_t CVideoGraph::StopGraph()
{
    // The processor is stopped by now: the flush of the state change frees a
    // push that waits on a full appsrc, then the source thread ends.
    const int32_t r = CMediaGraph::StopGraph();
    if (source_)
        source_->Join();
    return r;
}

void CVideoGraph::Release()
{
    // The processor is stopped first by the caller; the state change to null
    // frees a waiting push before the source thread is joined.
    if (pipeline_ != nullptr)
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    if (source_)
        source_->Join();
    CMediaGraph::Release();
    source_.reset();
    renderer_.reset();
    appsrc_ = nullptr;
}

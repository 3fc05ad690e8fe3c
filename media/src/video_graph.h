// A channel's video playback graph: the network video source (the source's
// own thread takes frames from the reassembly queue, decodes them and feeds
// the pictures to an appsrc) and the renderer.
#pragma once
#include <gst/gst.h>

#include <atomic>
#include <memory>
#include <thread>

#include "media_graph.h"
#include "mpeg4_decoder.h"
#include "video_processor.h"
#include "video_renderer.h"

// Decodes complete frames from the processor and hands the pictures to the
// appsrc.
class CMyNetVideoSource {
public:
    CMyNetVideoSource(CVideoPackProcessor *processor, GstElement *appsrc)
        : processor_(processor), appsrc_(appsrc)
    {}
    ~CMyNetVideoSource() { Join(); }
    // The processor's stop flag must be clear (Reset) before this.
    void Start();
    // After the processor was stopped and the pipeline flushed.
    void Join();
    uint32_t Tick() const { return tick_; }
    void SetTick(uint32_t t) { tick_ = t; }
    bool DecoderOk() const { return decoder_.Ok(); }

private:
    void Run();
    CVideoPackProcessor *processor_;
    GstElement *appsrc_;
    TMpeg4Decoder decoder_;
    std::thread thread_;
    std::atomic<uint32_t> tick_{0};
    // Set at the start and after every lost frame: nothing reaches the
    // decoder until the next key frame, so no picture is built on a missing
    // reference.
    bool awaitKey_ = true;
    bool haveSeq_ = false;
    uint16_t lastSeq_ = 0;
    uint64_t extSeq_ = 0;
};

class CVideoGraph : public CMediaGraph {
public:
    CVideoGraph(uintptr_t videoWindow, uintptr_t notifyTarget, uint32_t notifyMessage);
    ~CVideoGraph() override;

    // 0 (state 2) or the failure (state 3).
    int32_t Build(CVideoPackProcessor *processor, const TVideoGeometry &geometry, int channel,
                  const MwRect &rect, const std::string &sinkName);
    int32_t Run() override;
    int32_t StopGraph() override;
    void Release() override;

    EVR *Renderer() { return renderer_.get(); }
    CMyNetVideoSource *Source() { return source_.get(); }
    uintptr_t VideoWindow() const { return videoWindow_; }

private:
    std::unique_ptr<EVR> renderer_;
    std::unique_ptr<CMyNetVideoSource> source_;
    uintptr_t videoWindow_;
    GstElement *appsrc_ = nullptr;
};

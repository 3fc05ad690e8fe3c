// The end of a channel's video graph: crop, overlay, and the sink that draws
// into a child window of the host's window (or a test sink).
#pragma once
#include <gst/gst.h>
#include <gst/video/video.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "mediaweave.h"

class CGraphEvents;

// Start-up geometry of the library (InitDll).
struct TVideoGeometry {
    int width = 720, height = 576;
    int cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    int CroppedWidth() const { return width - cropLeft - cropRight; }
    int CroppedHeight() const { return height - cropTop - cropBottom; }
};

class BaseVideoRenderer {
public:
    virtual ~BaseVideoRenderer() = default;
    virtual bool HasDisplayControl() const = 0;
    // Adds the renderer's elements to the pipeline for the window; 0 or the
    // first failure.
    virtual int32_t CreateInGraph(GstElement *pipeline, uintptr_t window) = 0;
    virtual int32_t DropIfUnconnected(GstElement *pipeline) = 0;
    // Places the picture in rect of the window (null: the whole window).
    virtual int32_t SetVideoRect(uintptr_t window, const MwRect *rect) = 0;
    virtual int32_t Repaint(uintptr_t window) = 0;
    virtual int32_t DisplayChanged() { return 0; }
    // The element the decoder links to.
    GstElement *GetFilter() const { return filter_; }
    virtual int32_t SaveSnapshot(const char *path) = 0;
    virtual int32_t GetOverlay(MwOverlayParams *params) = 0;
    virtual int32_t SetOverlay(const MwOverlayParams *params) = 0;
    virtual int32_t UpdateOverlay(const MwOverlayParams *params) = 0;
    virtual int32_t ClearOverlay() = 0;

protected:
    GstElement *filter_ = nullptr;
};

// The window renderer.  Sinks: xvimagesink / glimagesink scale themselves;
// ximagesink gets a scaler sized to the window; appsink hands frames to the
// frame tap; fakesink discards them.
class EVR : public BaseVideoRenderer {
public:
    enum class Sink { XvImage, XImage, GlImage, App, Fake };
    // sinkName: the MEDIAWEAVE_VIDEO_SINK value or empty for the default.
    EVR(const TVideoGeometry &geometry, CGraphEvents *events, int channel, std::string sinkName);
    ~EVR() override;

    bool HasDisplayControl() const override { return sink_ != nullptr; }
    int32_t CreateInGraph(GstElement *pipeline, uintptr_t window) override;
    int32_t DropIfUnconnected(GstElement *pipeline) override;
    int32_t SetVideoRect(uintptr_t window, const MwRect *rect) override;
    int32_t Repaint(uintptr_t window) override;
    int32_t SaveSnapshot(const char *path) override;
    int32_t GetOverlay(MwOverlayParams *params) override;
    int32_t SetOverlay(const MwOverlayParams *params) override;
    int32_t UpdateOverlay(const MwOverlayParams *params) override;
    int32_t ClearOverlay() override;

    Sink SinkKind() const { return kind_; }
    // The child window the picture is drawn in (0 for the test sinks).
    uint32_t VideoWindow() const { return child_; }

    // Installed by SetVideoFrameTap.
    static void SetFrameTap(MwFrameTap tap, void *user);

private:
    bool ChooseSink();
    bool OpenChildWindow(uintptr_t parent, const MwRect &r);
    void DrainX();
    void RebuildOverlayLocked();
    static GstPadProbeReturn OnFrame(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    static GstVideoOverlayComposition *OnDraw(GstElement *e, GstSample *s, gpointer self);
    static GstFlowReturn OnAppSample(GstElement *sink, gpointer self);
    static GstPadProbeReturn OnSinkAllocation(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    static GstPadProbeReturn OnOverlayAllocation(GstPad *pad, GstPadProbeInfo *info, gpointer self);
    // The shown part of a mapped frame: its crop meta, or the whole frame.
    struct TCrop {
        int x, y, width, height;
    };
    static TCrop CropOf(const GstVideoFrame &frame, GstBuffer *buf);
    static const uint8_t *CroppedPlane(const GstVideoFrame &frame, int plane, const TCrop &crop);

    const TVideoGeometry geometry_;
    CGraphEvents *events_;
    const int channel_;
    std::string sinkName_;
    Sink kind_ = Sink::Fake;
    uintptr_t window_ = 0;
    xcb_connection_t *xcb_ = nullptr;
    uint32_t child_ = 0;
    GstElement *sink_ = nullptr;
    GstElement *scaleCaps_ = nullptr;

    std::mutex frameLock_;
    GstSample *lastFrame_ = nullptr;
    int lastWidth_ = 0, lastHeight_ = 0;

    std::mutex overlayLock_;
    bool overlaySet_ = false;
    bool overlayDirty_ = false;
    std::vector<uint8_t> overlayImage_;  // the host's image, as copied
    int overlayImageW_ = 0, overlayImageH_ = 0;
    MwOverlayParams overlayParams_{};
    GstVideoOverlayComposition *composition_ = nullptr;
    int compositionW_ = 0, compositionH_ = 0;
    int compositionX_ = 0, compositionY_ = 0;  // where the shown part starts
};

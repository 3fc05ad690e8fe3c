/*
 * Builds the tail of a channel's pipeline, from crop through overlay to a selectable sink, and
 * steers it while it runs. CreateInGraph does the one-time work: X connection, child window,
 * elements, links and callbacks. From then on the streaming side enters through OnFrame, OnDraw
 * and OnAppSample, while the host's calls place the picture, save snapshots and change the
 * overlay. The two sides share the last frame under frameLock_, the overlay state under
 * overlayLock_ and the process-wide frame tap under gTapLock. SetOverlay and UpdateOverlay only
 * store values and mark them dirty; the next OnDraw builds the bitmap.
 */
#include "video_renderer.h"

#include <gst/app/gstappsink.h>
#include <gst/video/videooverlay.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "bmp_writer.h"
#include "media_graph.h"

namespace {
// One tap serves the renderers of all channels, and the channel number passed to it tells them
// apart. gTap and gTapUser change together under this lock, so a tap is not called with another
// tap's user pointer.
std::mutex gTapLock;
MwFrameTap gTap = nullptr;
void *gTapUser = nullptr;

// The sinks differ in which base-sink properties they proxy (glimagesink is
// a bin); set only what the element has.
void SetIfPresent(GstElement *e, const char *name, gboolean value)
{
    // g_object_set warns about a property the class lacks, so the class is asked first and a
    // missing property is skipped.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(e), name) != nullptr)
        g_object_set(e, name, value, nullptr);
}

bool XServerHasXVideo(xcb_connection_t *c)
{
    const char name[] = "XVideo";
    // The name goes out without its terminating zero: sizeof name is 7, so 6 bytes are sent. A
    // null reply, as after a lost connection, counts as no XVideo, and free accepts the null.
    xcb_query_extension_reply_t *r =
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof name - 1, name), nullptr);
    const bool present = r != nullptr && r->present;
    free(r);
    return present;
}
// An X server may list the extension without an adaptor for the screen
// (Xvfb does): only a sink that gets ready will do.
bool XvSinkOpens()
{
    // The probe runs once per process and its result is kept, so an adaptor that appears later
    // goes unnoticed. A missing plugin leaves opens at false.
    static std::once_flag once;
    static bool opens = false;
    std::call_once(once, [] {
        GstElement *probe = gst_element_factory_make("xvimagesink", nullptr);
        if (probe == nullptr)
            return;
        // Going to READY makes the sink open its display, which is the real test. It has to be
        // back in NULL before the last reference goes, even after a failed change, because an
        // element must not be disposed of in a higher state.
        opens = gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
        gst_element_set_state(probe, GST_STATE_NULL);
        gst_object_unref(probe);
    });
    return opens;
}
}  // namespace

void EVR::SetFrameTap(MwFrameTap tap, void *user)
{
    // OnAppSample holds this lock during the tap call. Once SetFrameTap returns, the former tap is
    // no longer running and its user data may be freed; for the same reason a tap that calls
    // SetFrameTap itself would deadlock.
    std::lock_guard<std::mutex> g(gTapLock);
    gTap = tap;
    gTapUser = user;
}

// Stores settings only; nothing is opened before CreateInGraph. events is borrowed and may be
// null, which OnFrame checks before it pushes.
EVR::EVR(const TVideoGeometry &geometry, CGraphEvents *events, int channel, std::string sinkName)
    : geometry_(geometry), events_(events), channel_(channel), sinkName_(std::move(sinkName))
{}

// Releases the composition, the last frame and the child window with its X connection. The
// elements belong to the pipeline and are left alone. The probes and signal handlers carry a bare
// this pointer, so the pipeline must have stopped streaming before the renderer is destroyed.
EVR::~EVR()
{
    {
        std::lock_guard<std::mutex> g(overlayLock_);
        if (composition_ != nullptr)
            gst_video_overlay_composition_unref(composition_);
        composition_ = nullptr;
    }
    {
        std::lock_guard<std::mutex> g(frameLock_);
        if (lastFrame_ != nullptr)
            gst_sample_unref(lastFrame_);
        lastFrame_ = nullptr;
    }
    if (xcb_ != nullptr) {
        if (child_ != 0)
            xcb_destroy_window(xcb_, child_);
        // xcb only queues the destroy request; the flush sends it before the connection is closed.
        xcb_flush(xcb_);
        DrainX();
        xcb_disconnect(xcb_);
    }
}

// No event loop reads this connection, so its events would pile up. Errors of unchecked requests,
// such as the reparent in SetVideoRect, arrive in the same queue and are dropped here too.
void EVR::DrainX()
{
    if (xcb_ == nullptr)
        return;
    while (xcb_generic_event_t *ev = xcb_poll_for_event(xcb_))
        free(ev);
}

// Turns the configured name into kind_; an unknown name returns false and leaves kind_ as it was.
// The default depends on xcb_, so CreateInGraph has to connect before it calls this. The cheap
// extension query comes first and spares the sink probe when XVideo is absent.
bool EVR::ChooseSink()
{
    const std::string &n = sinkName_;
    if (n.empty()) {
        kind_ = (xcb_ != nullptr && XServerHasXVideo(xcb_) && XvSinkOpens()) ? Sink::XvImage : Sink::XImage;
        return true;
    }
    if (n == "xvimagesink")
        kind_ = Sink::XvImage;
    else if (n == "ximagesink")
        kind_ = Sink::XImage;
    else if (n == "glimagesink")
        kind_ = Sink::GlImage;
    else if (n == "appsink")
        kind_ = Sink::App;
    else if (n == "fakesink")
        kind_ = Sink::Fake;
    else
        return false;
    return true;
}

// Creates and maps the child on the connection's first screen. child_ goes back to 0 when the
// server refuses the window, because the destructor and SetVideoRect take a non-zero id to mean
// that the window exists.
bool EVR::OpenChildWindow(uintptr_t parent, const MwRect &r)
{
    const xcb_setup_t *setup = xcb_get_setup(xcb_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    if (it.rem == 0)
        return false;
    xcb_screen_t *screen = it.data;
    child_ = xcb_generate_id(xcb_);
    // The sinks draw with the screen's default visual, so the child takes it
    // (with its own colormap) whatever the host window's depth.
    const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_COLORMAP;
    const uint32_t values[] = {screen->black_pixel, screen->black_pixel, screen->default_colormap};
    // X refuses a window without width or height, so an empty or inverted rectangle becomes one
    // pixel: left 10 and right 10 give max(1, 0) = 1.
    const int w = std::max(1, r.right - r.left), h = std::max(1, r.bottom - r.top);
    xcb_void_cookie_t ck = xcb_create_window_checked(
        xcb_, screen->root_depth, child_, xcb_window_t(parent), int16_t(r.left), int16_t(r.top), uint16_t(w),
        uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, mask, values);
    // The check waits for the server's answer, so from here on the window exists for other
    // connections as well. The sink is given nothing but its id and depends on that.
    if (xcb_generic_error_t *e = xcb_request_check(xcb_, ck)) {
        free(e);
        child_ = 0;
        return false;
    }
    xcb_map_window(xcb_, child_);
    xcb_flush(xcb_);
    return true;
}

// Connection, sink choice, window and elements come first, so a failure in any of them leaves the
// pipeline as it was. A window or connection already opened stays with the object for the
// destructor to close.
int32_t EVR::CreateInGraph(GstElement *pipeline, uintptr_t window)
{
    window_ = window;
    const bool wantX = sinkName_.empty() || sinkName_ == "xvimagesink" || sinkName_ == "ximagesink" ||
                       sinkName_ == "glimagesink";
    if (wantX) {
        // The drawing sinks need a host window; the test sinks are created without one. An unknown
        // sink name passes this block without an X connection and is turned down by ChooseSink.
        if (window == 0)
            return MW_E_INVALIDARG;
        xcb_ = xcb_connect(nullptr, nullptr);
        // xcb_connect returns an object even when it fails, so failure is read from the error
        // state and the object still has to be disconnected.
        if (xcb_connection_has_error(xcb_)) {
            xcb_disconnect(xcb_);
            xcb_ = nullptr;
            return MW_E_FAIL;
        }
    }
    if (!ChooseSink())
        return MW_E_FAIL;
    // One pixel is enough for the sink to attach to; SetVideoRect gives the window its place and
    // size.
    if (wantX && !OpenChildWindow(window, MwRect{0, 0, 1, 1}))
        return MW_E_FAIL;

    GstElement *crop = MakeElement("videocrop");
    GstElement *overlay = MakeElement("overlaycomposition");
    std::vector<GstElement *> tail;
    switch (kind_) {
    case Sink::XvImage:
        tail = {MakeElement("videoconvert"), MakeElement("xvimagesink")};
        break;
    case Sink::XImage:
        tail = {MakeElement("videoscale"), MakeElement("capsfilter"), MakeElement("videoconvert"),
                MakeElement("ximagesink")};
        break;
    case Sink::GlImage:
        tail = {MakeElement("glimagesink")};
        break;
    case Sink::App:
        tail = {MakeElement("appsink")};
        break;
    case Sink::Fake:
        tail = {MakeElement("fakesink")};
        break;
    }
    const bool all =
        crop && overlay && std::all_of(tail.begin(), tail.end(), [](GstElement *e) { return e; });
    // Nothing has been added to the pipeline yet, so the elements that could be made have no other
    // owner and are released here.
    if (!all) {
        for (GstElement *e : tail)
            if (e)
                gst_object_unref(e);
        if (crop)
            gst_object_unref(crop);
        if (overlay)
            gst_object_unref(overlay);
        return MW_E_FAIL;
    }
    g_object_set(crop, "left", geometry_.cropLeft, "right", geometry_.cropRight, "top", geometry_.cropTop,
                 "bottom", geometry_.cropBottom, nullptr);
    sink_ = tail.back();
    // Frames are shown as they arrive: they carry no usable clock.
    for (const char *prop : {"sync", "async", "qos", "enable-last-sample"})
        SetIfPresent(sink_, prop, FALSE);
    // The indexes refer to the XImage list above, scaler first and caps filter second, and break
    // if that list is reordered. Without borders the scaler stretches the picture to the size that
    // SetVideoRect puts into scaleCaps_.
    if (kind_ == Sink::XImage) {
        g_object_set(tail[0], "add-borders", FALSE, nullptr);
        scaleCaps_ = tail[1];
    }
    if (kind_ == Sink::XvImage || kind_ == Sink::XImage || kind_ == Sink::GlImage) {
        // The picture fills its child window; the host's clicks pass through.
        SetIfPresent(sink_, "force-aspect-ratio", FALSE);
        SetIfPresent(sink_, "handle-events", FALSE);
        // The handle has to be set before the pipeline starts; a sink that has none opens a
        // top-level window of its own.
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink_), child_);
    }
    if (kind_ == Sink::App || kind_ == Sink::Fake) {
        // The test sinks read the crop from the buffer, as the X sinks do, so
        // the crop costs no copy of the picture there either.
        GstPad *sinkPad = gst_element_get_static_pad(sink_, "sink");
        gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, &EVR::OnSinkAllocation, nullptr,
                          nullptr);
        gst_object_unref(sinkPad);
    }
    if (kind_ == Sink::App) {
        // I420 keeps one component in each plane, which CroppedPlane counts on. This branch holds
        // no converter, so upstream must deliver that format. The new-sample signal comes only
        // with emit-signals on.
        GstCaps *caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", nullptr);
        g_object_set(sink_, "caps", caps, "emit-signals", TRUE, "max-buffers", 4u, nullptr);
        gst_caps_unref(caps);
        g_signal_connect(sink_, "new-sample", G_CALLBACK(&EVR::OnAppSample), this);
    }

    // Adding gives the elements' floating references to the pipeline, which owns them from here
    // on; that is why the failed link further down releases nothing.
    gst_bin_add_many(GST_BIN(pipeline), crop, overlay, nullptr);
    for (GstElement *e : tail)
        gst_bin_add(GST_BIN(pipeline), e);
    bool linked = gst_element_link(crop, overlay);
    GstElement *prev = overlay;
    for (GstElement *e : tail) {
        linked = linked && gst_element_link(prev, e);
        prev = e;
    }
    if (!linked)
        return MW_E_FAIL;

    // The overlay is blended here, never handed to a sink as meta: its place
    // then follows the crop the same way whatever the sink.
    GstPad *overlaySrc = gst_element_get_static_pad(overlay, "src");
    gst_pad_add_probe(overlaySrc, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, &EVR::OnOverlayAllocation, nullptr,
                      nullptr);
    gst_object_unref(overlaySrc);
    g_signal_connect(overlay, "draw", G_CALLBACK(&EVR::OnDraw), this);
    // This pad sees frames after the crop and before the blending: the caps give the shown size,
    // and the frame kept for snapshots carries no overlay.
    GstPad *pad = gst_element_get_static_pad(overlay, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &EVR::OnFrame, this, nullptr);
    gst_object_unref(pad);
    // Set last, so GetFilter returns an element only when the whole chain is linked.
    filter_ = crop;
    return 0;
}

int32_t EVR::DropIfUnconnected(GstElement *)
{
    // Linked as one chain at creation: nothing is left unconnected.
    return 0;
}

int32_t EVR::SetVideoRect(uintptr_t window, const MwRect *rect)
{
    if (sink_ == nullptr)
        return 0;
    if (xcb_ == nullptr || child_ == 0)
        return 0;  // test sinks: nothing to place
    // A window of 0 keeps the current host. Otherwise the child goes to 0,0 of the new host and
    // gets its final place from the configure request; X maps it again by itself if it was mapped
    // before.
    if (window != 0 && window != window_) {
        xcb_reparent_window(xcb_, child_, xcb_window_t(window), 0, 0);
        window_ = window;
    }
    MwRect r{};
    if (rect != nullptr) {
        r = *rect;
    } else {
        // The host window's size is read afresh at each call, so after the host is resized the
        // picture follows only when this method is called again. Without a reply the call ends
        // before the child is moved.
        xcb_get_geometry_reply_t *g =
            xcb_get_geometry_reply(xcb_, xcb_get_geometry(xcb_, xcb_drawable_t(window_)), nullptr);
        if (g == nullptr) {
            DrainX();
            return MW_E_FAIL;
        }
        r = MwRect{0, 0, g->width, g->height};
        free(g);
    }
    const int w = std::max(1, r.right - r.left), h = std::max(1, r.bottom - r.top);
    // A picture may start outside the host window. The casts keep the sign bits, so a left edge of
    // -5 goes out as 0xFFFFFFFB.
    const uint32_t values[] = {uint32_t(int32_t(r.left)), uint32_t(int32_t(r.top)), uint32_t(w), uint32_t(h)};
    // The sink draws through a connection of its own and learns the window's
    // size only at the expose below: the server must have carried out the
    // move first, or the sink keeps the old size and centres the next
    // pictures in it (shifted and cut off in the smaller window).
    const xcb_void_cookie_t moved = xcb_configure_window_checked(
        xcb_, child_,
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
        values);
    // The check is made for its round trip; a refused move is not reported to the caller.
    if (xcb_generic_error_t *e = xcb_request_check(xcb_, moved))
        free(e);
    DrainX();
    if (scaleCaps_ != nullptr) {
        // New caps make the scaler renegotiate to exactly the child's size, for example 352x288
        // for a rectangle from 0,0 to 352,288.
        GstCaps *caps = gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, w, "height", G_TYPE_INT, h,
                                            "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
        g_object_set(scaleCaps_, "caps", caps, nullptr);
        gst_caps_unref(caps);
    }
    if (kind_ != Sink::App && kind_ != Sink::Fake)
        gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink_));
    return 0;
}

int32_t EVR::Repaint(uintptr_t window)
{
    if (window != 0)
        window_ = window;
    // appsink and fakesink do not implement the video overlay interface, so neither the cast nor
    // the expose may reach them.
    if (sink_ != nullptr && kind_ != Sink::App && kind_ != Sink::Fake)
        gst_video_overlay_expose(GST_VIDEO_OVERLAY(sink_));
    return 0;
}

EVR::TCrop EVR::CropOf(const GstVideoFrame &frame, GstBuffer *buf)
{
    // Starts from the whole frame and narrows it by the meta. x and y are clamped first, while
    // width and height are still the frame's, and then limit the size: in a frame 720 wide, x = 8
    // with a meta width of 720 gives 712. The result stays inside the frame.
    TCrop c{0, 0, GST_VIDEO_FRAME_WIDTH(&frame), GST_VIDEO_FRAME_HEIGHT(&frame)};
    if (const GstVideoCropMeta *m = gst_buffer_get_video_crop_meta(buf)) {
        c.x = std::clamp(int(m->x), 0, c.width);
        c.y = std::clamp(int(m->y), 0, c.height);
        c.width = std::clamp(int(m->width), 0, c.width - c.x);
        c.height = std::clamp(int(m->height), 0, c.height - c.y);
    }
    return c;
}

const uint8_t *EVR::CroppedPlane(const GstVideoFrame &frame, int plane, const TCrop &crop)
{
    const GstVideoFormatInfo *f = frame.info.finfo;
    const int component = plane;  // planar formats: one component a plane
    // Chroma planes are subsampled, so the offset is scaled per component: in I420 a crop at 8,2
    // starts at 8,2 in plane 0 and at 4,1 in planes 1 and 2.
    const int x = GST_VIDEO_FORMAT_INFO_SCALE_WIDTH(f, component, crop.x);
    const int y = GST_VIDEO_FORMAT_INFO_SCALE_HEIGHT(f, component, crop.y);
    return static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane)) +
           ptrdiff_t(y) * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane) +
           ptrdiff_t(x) * GST_VIDEO_FRAME_COMP_PSTRIDE(&frame, component);
}

namespace {

// An allocation query on its way down (`answered` false) or on its way
// back once a pad has answered it.
GstQuery *Allocation(GstPadProbeInfo *info, bool answered)
{
    GstQuery *q = GST_PAD_PROBE_INFO_QUERY(info);
    // The probe runs with the PUSH flag on the way down and with the PULL flag on the way back.
    // Comparing PULL with answered leaves each caller just its own pass; other query types give
    // null too.
    if (q == nullptr || GST_QUERY_TYPE(q) != GST_QUERY_ALLOCATION ||
        ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_PULL) != 0) != answered)
        return nullptr;
    return q;
}

}  // namespace

GstPadProbeReturn EVR::OnSinkAllocation(GstPad *, GstPadProbeInfo *info, gpointer)
{
    // On the way down: these sinks answer no allocation query of their own,
    // so no answer would come back to add to.
    if (GstQuery *q = Allocation(info, false)) {
        // With both metas announced, upstream can pass on the whole picture with a crop note. The
        // lookup keeps a meta from being listed twice.
        for (GType api : {GST_VIDEO_META_API_TYPE, GST_VIDEO_CROP_META_API_TYPE})
            if (!gst_query_find_allocation_meta(q, api, nullptr))
                gst_query_add_allocation_meta(q, api, nullptr);
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn EVR::OnOverlayAllocation(GstPad *, GstPadProbeInfo *info, gpointer)
{
    if (GstQuery *q = Allocation(info, true)) {
        guint index = 0;
        // The sink's answer has been filled in by now. A removal shifts the later entries, so the
        // search starts afresh until no composition entry is left.
        while (gst_query_find_allocation_meta(q, GST_VIDEO_OVERLAY_COMPOSITION_META_API_TYPE, &index))
            gst_query_remove_nth_allocation_meta(q, index);
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn EVR::OnFrame(GstPad *pad, GstPadProbeInfo *info, gpointer self)
{
    auto *evr = static_cast<EVR *>(self);
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    GstCaps *caps = gst_pad_get_current_caps(pad);
    // A frame that cannot be described is let through without being kept: the probe observes the
    // stream and never holds it up.
    if (buf == nullptr || caps == nullptr) {
        if (caps)
            gst_caps_unref(caps);
        return GST_PAD_PROBE_OK;
    }
    GstVideoInfo vi;
    const bool haveInfo = gst_video_info_from_caps(&vi, caps);
    GstSample *sample = gst_sample_new(buf, caps, nullptr, nullptr);
    gst_caps_unref(caps);
    bool changed = false;
    {
        std::lock_guard<std::mutex> g(evr->frameLock_);
        if (evr->lastFrame_ != nullptr)
            gst_sample_unref(evr->lastFrame_);
        // The new sample's reference moves into lastFrame_. The stored size begins at 0 by 0, so
        // the first frame with readable caps counts as a change.
        evr->lastFrame_ = sample;
        if (haveInfo && (vi.width != evr->lastWidth_ || vi.height != evr->lastHeight_)) {
            evr->lastWidth_ = vi.width;
            evr->lastHeight_ = vi.height;
            changed = true;
        }
    }
    // Pushed after frameLock_ is released, so that nothing Push does can wait on it. Width fills
    // the low 16 bits and height the bits above: 720x576 gives 576 * 65536 + 720 = 37749456.
    if (changed && evr->events_ != nullptr)
        evr->events_->Push(MW_EC_VIDEO_SIZE_CHANGED, intptr_t(vi.width | (vi.height << 16)), 0);
    return GST_PAD_PROBE_OK;
}

GstFlowReturn EVR::OnAppSample(GstElement *sink, gpointer self)
{
    auto *evr = static_cast<EVR *>(self);
    GstSample *sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (sample == nullptr)
        return GST_FLOW_OK;
    GstVideoInfo vi;
    GstBuffer *buf = gst_sample_get_buffer(sample);
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&vi, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&frame, &vi, buf, GST_MAP_READ)) {
        // The planes point straight into the mapped buffer, so a tap must copy what it wants to
        // keep before it returns. The strides belong to the whole picture and may exceed the
        // cropped width; rows have to be stepped by stride.
        const TCrop crop = CropOf(frame, buf);
        MwVideoFrame f{};
        f.width = crop.width;
        f.height = crop.height;
        for (int p = 0; p < 3 && p < int(GST_VIDEO_FRAME_N_PLANES(&frame)); ++p) {
            f.planes[p] = CroppedPlane(frame, p, crop);
            f.strides[p] = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
        }
        f.pts = GST_BUFFER_PTS_IS_VALID(buf) ? int64_t(GST_BUFFER_PTS(buf)) : -1;
        {
            std::lock_guard<std::mutex> g(gTapLock);
            if (gTap != nullptr)
                gTap(gTapUser, evr->channel_, &f);
        }
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

int32_t EVR::SaveSnapshot(const char *path)
{
    if (sink_ == nullptr)
        return 1;
    // Only the reference is taken under the lock. Conversion and file output run outside it, so
    // OnFrame can replace lastFrame_ meanwhile.
    GstSample *sample = nullptr;
    {
        std::lock_guard<std::mutex> g(frameLock_);
        if (lastFrame_ != nullptr)
            sample = gst_sample_ref(lastFrame_);
    }
    if (sample == nullptr)
        return MW_E_NO_FRAME;
    // A failed mapping or a missing converter leaves this value; otherwise the result is that of
    // WriteBmp32.
    int32_t result = MW_E_FAIL;
    GstVideoInfo in, out;
    GstVideoFrame inFrame, outFrame;
    GstBuffer *inBuf = gst_sample_get_buffer(sample);
    if (gst_video_info_from_caps(&in, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&inFrame, &in, inBuf, GST_MAP_READ)) {
        // The mapped frame is the whole decoded picture; the crop picks
        // the part that is shown.
        const TCrop crop = CropOf(inFrame, inBuf);
        // This call resets out as a whole, so the rates and the aspect ratio have to be copied
        // after it.
        gst_video_info_set_format(&out, GST_VIDEO_FORMAT_BGRA, uint(crop.width), uint(crop.height));
        // The converter wants the rates alike; only the format and size change.
        out.fps_n = inFrame.info.fps_n;
        out.fps_d = inFrame.info.fps_d;
        out.par_n = inFrame.info.par_n;
        out.par_d = inFrame.info.par_d;
        GstBuffer *outBuf = gst_buffer_new_allocate(nullptr, out.size, nullptr);
        if (gst_video_frame_map(&outFrame, &out, outBuf, GST_MAP_WRITE)) {
            // The source rectangle does the cropping in the same pass as the format change.
            // gst_video_converter_new takes ownership of config, so it is not freed here.
            GstStructure *config = gst_structure_new(
                "GstVideoConverter", GST_VIDEO_CONVERTER_OPT_SRC_X, G_TYPE_INT, crop.x,
                GST_VIDEO_CONVERTER_OPT_SRC_Y, G_TYPE_INT, crop.y, GST_VIDEO_CONVERTER_OPT_SRC_WIDTH,
                G_TYPE_INT, crop.width, GST_VIDEO_CONVERTER_OPT_SRC_HEIGHT, G_TYPE_INT, crop.height, nullptr);
            GstVideoConverter *conv = gst_video_converter_new(&inFrame.info, &out, config);
            if (conv != nullptr) {
                gst_video_converter_frame(conv, &inFrame, &outFrame);
                gst_video_converter_free(conv);
                result =
                    WriteBmp32(path, static_cast<const uint8_t *>(GST_VIDEO_FRAME_PLANE_DATA(&outFrame, 0)),
                               crop.width, crop.height, GST_VIDEO_FRAME_PLANE_STRIDE(&outFrame, 0));
            }
            gst_video_frame_unmap(&outFrame);
        }
        gst_video_frame_unmap(&inFrame);
        gst_buffer_unref(outBuf);
    }
    gst_sample_unref(sample);
    return result;
}

// ---- overlay ---------------------------------------------------------------

GstVideoOverlayComposition *EVR::OnDraw(GstElement *, GstSample *sample, gpointer self)
{
    auto *evr = static_cast<EVR *>(self);
    GstVideoInfo vi;
    if (!gst_video_info_from_caps(&vi, gst_sample_get_caps(sample)))
        return nullptr;
    // A buffer cropped by meta is blended as the whole decoded picture: the
    // overlay goes where the shown part starts.
    const GstVideoCropMeta *crop = gst_buffer_get_video_crop_meta(gst_sample_get_buffer(sample));
    const int x = crop ? int(crop->x) : 0, y = crop ? int(crop->y) : 0;
    std::lock_guard<std::mutex> g(evr->overlayLock_);
    if (!evr->overlaySet_)
        return nullptr;
    // The composition is reused from frame to frame until a setter marks it dirty or the frame's
    // size or crop origin changes. For a 720x576 picture cropped by meta to 704x572 at 8,2, the
    // bitmap is placed at 8,2 and covers 704x572.
    if (evr->overlayDirty_ || evr->composition_ == nullptr || vi.width != evr->compositionW_ ||
        vi.height != evr->compositionH_ || x != evr->compositionX_ || y != evr->compositionY_) {
        evr->compositionW_ = vi.width;
        evr->compositionH_ = vi.height;
        evr->compositionX_ = x;
        evr->compositionY_ = y;
        evr->RebuildOverlayLocked();
    }
    // The overlay element takes ownership of what it is given, so it gets an extra reference and
    // composition_ remains for the next frame. Null means no overlay on this frame.
    return evr->composition_ ? gst_video_overlay_composition_ref(evr->composition_) : nullptr;
}

// Needs overlayLock_ held and the composition size and origin set for the current frame. An empty
// or reversed source rectangle leaves composition_ null, and OnDraw then comes back here with each
// frame.
void EVR::RebuildOverlayLocked()
{
    overlayDirty_ = false;
    if (composition_ != nullptr)
        gst_video_overlay_composition_unref(composition_);
    composition_ = nullptr;
    const MwOverlayParams &p = overlayParams_;
    // Clamping keeps the copy loop inside overlayImage_: in an image 100 wide, src_left -20 and
    // src_right 150 become 0 and 100.
    const int l = std::clamp(p.src_left, 0, overlayImageW_), r = std::clamp(p.src_right, 0, overlayImageW_);
    const int t = std::clamp(p.src_top, 0, overlayImageH_), b = std::clamp(p.src_bottom, 0, overlayImageH_);
    const int w = r - l, h = b - t;
    if (w <= 0 || h <= 0 || compositionW_ <= 0 || compositionH_ <= 0)
        return;
    GstBuffer *buf = gst_buffer_new_allocate(nullptr, size_t(w) * size_t(h) * 4, nullptr);
    GstMapInfo map;
    gst_buffer_map(buf, &map, GST_MAP_WRITE);
    // The key holds red in its lowest byte while the pixels start with blue: the key 0x00FF8040
    // matches a pixel with the bytes FF 80 40.
    const uint8_t kr = uint8_t(p.colour_key), kg = uint8_t(p.colour_key >> 8),
                  kb = uint8_t(p.colour_key >> 16);
    for (int y = 0; y < h; ++y) {
        const uint8_t *src = overlayImage_.data() + (size_t(t + y) * size_t(overlayImageW_) + size_t(l)) * 4;
        uint8_t *dst = map.data + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x, src += 4, dst += 4) {
            const bool key = src[0] == kb && src[1] == kg && src[2] == kr;
            // A key pixel loses its colour along with its alpha, so no key colour is left to be
            // mixed in when the bitmap is scaled. The image's own fourth byte is ignored; other
            // pixels become opaque.
            dst[0] = key ? 0 : src[0];
            dst[1] = key ? 0 : src[1];
            dst[2] = key ? 0 : src[2];
            dst[3] = key ? 0 : 255;
        }
    }
    gst_buffer_unmap(buf, &map);
    // The overlay rectangle takes the bitmap's size and format from this meta and cannot be made
    // without it.
    gst_buffer_add_video_meta(buf, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_OVERLAY_COMPOSITION_FORMAT_RGB,
                              uint(w), uint(h));
    // The bitmap covers the whole frame, whatever destination the host gave.
    GstVideoOverlayRectangle *rect =
        gst_video_overlay_rectangle_new_raw(buf, compositionX_, compositionY_, uint(compositionW_),
                                            uint(compositionH_), GST_VIDEO_OVERLAY_FORMAT_FLAG_NONE);
    gst_buffer_unref(buf);
    gst_video_overlay_rectangle_set_global_alpha(rect, std::clamp(p.alpha, 0.0f, 1.0f));
    composition_ = gst_video_overlay_composition_new(rect);
    gst_video_overlay_rectangle_unref(rect);
}

int32_t EVR::SetOverlay(const MwOverlayParams *params)
{
    if (sink_ == nullptr)
        return 1;
    if (params == nullptr)
        return MW_E_POINTER;
    // The stride may exceed the row but not fall short of it. With sides of at most 8192, the copy
    // takes no more than 8192 * 8192 * 4 = 268435456 bytes.
    if (params->image == nullptr || params->image_width <= 0 || params->image_height <= 0 ||
        params->image_stride < params->image_width * 4 || params->image_width > 8192 ||
        params->image_height > 8192)
        return MW_E_INVALIDARG;
    std::lock_guard<std::mutex> g(overlayLock_);
    overlayImageW_ = params->image_width;
    overlayImageH_ = params->image_height;
    overlayImage_.resize(size_t(overlayImageW_) * size_t(overlayImageH_) * 4);
    // Copying row by row drops the host's padding, so RebuildOverlayLocked can step by
    // overlayImageW_ * 4.
    for (int y = 0; y < overlayImageH_; ++y)
        std::memcpy(overlayImage_.data() + size_t(y) * size_t(overlayImageW_) * 4,
                    params->image + size_t(y) * size_t(params->image_stride), size_t(overlayImageW_) * 4);
    overlayParams_ = *params;
    // The pixels have been copied, so the host's pointer is not kept. Flags and destination are
    // fixed to what is drawn, and GetOverlay reports these values, not the ones passed in.
    overlayParams_.image = nullptr;
    overlayParams_.flags = MW_OVERLAY_SRC_COLOR_KEY | MW_OVERLAY_SRC_RECT | MW_OVERLAY_ALPHA;
    overlayParams_.dst_left = overlayParams_.dst_top = 0.0f;
    overlayParams_.dst_right = overlayParams_.dst_bottom = 1.0f;
    overlaySet_ = true;
    overlayDirty_ = true;
    return 0;
}

int32_t EVR::UpdateOverlay(const MwOverlayParams *params)
{
    if (sink_ == nullptr)
        return 1;
    if (params == nullptr)
        return MW_E_POINTER;
    std::lock_guard<std::mutex> g(overlayLock_);
    if (!overlaySet_)
        return MW_E_NOT_INITIALIZED;
    // Only the colour key and the source rectangle are taken over; image, alpha and the rest stay
    // as SetOverlay left them.
    overlayParams_.colour_key = params->colour_key;
    overlayParams_.src_left = params->src_left;
    overlayParams_.src_top = params->src_top;
    overlayParams_.src_right = params->src_right;
    overlayParams_.src_bottom = params->src_bottom;
    overlayDirty_ = true;
    return 0;
}

int32_t EVR::GetOverlay(MwOverlayParams *params)
{
    if (sink_ == nullptr)
        return 1;
    if (params == nullptr)
        return MW_E_POINTER;
    std::lock_guard<std::mutex> g(overlayLock_);
    if (!overlaySet_)
        return MW_E_NOT_INITIALIZED;
    // Copied field by field: the caller's image pointer and image size are left untouched.
    const MwOverlayParams &s = overlayParams_;
    params->flags = s.flags;
    params->colour_key = s.colour_key;
    params->src_left = s.src_left;
    params->src_top = s.src_top;
    params->src_right = s.src_right;
    params->src_bottom = s.src_bottom;
    params->dst_left = s.dst_left;
    params->dst_top = s.dst_top;
    params->dst_right = s.dst_right;
    params->dst_bottom = s.dst_bottom;
    params->alpha = s.alpha;
    params->filter_mode = s.filter_mode;
    return 0;
}

int32_t EVR::ClearOverlay()
{
    if (sink_ == nullptr)
        return 1;
    std::lock_guard<std::mutex> g(overlayLock_);
    // The image copy stays allocated, but until the next SetOverlay the other overlay calls return
    // MW_E_NOT_INITIALIZED and OnDraw draws nothing.
    overlaySet_ = false;
    if (composition_ != nullptr)
        gst_video_overlay_composition_unref(composition_);
    composition_ = nullptr;
    return 0;
}

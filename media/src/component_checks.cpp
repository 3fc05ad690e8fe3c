/*
 * Finds out whether the GStreamer elements and the MPEG-4 decoder needed for video are present,
 * and names the package to install for the first one that is not.
 */
#include "component_checks.h"

#include <gst/gst.h>

#include "media_graph.h"
#include "mpeg4_decoder.h"

const char *FirstMissingPackage(const std::vector<TElementNeed> &needs, bool (*elementExists)(const char *))
{
    for (const TElementNeed &n : needs) {
        // The names within a need are alternatives: ximagesink alone satisfies the last video
        // need.
        bool found = false;
        for (const char *e : n.elements)
            found = found || elementExists(e);
        if (!found)
            return n.package;
    }
    return nullptr;
}

bool ElementInRegistry(const char *name)
{
    // The registry can be searched only after GStreamer is initialised; if that fails, the element
    // counts as missing.
    if (!EnsureGstreamer())
        return false;
    GstElementFactory *f = gst_element_factory_find(name);
    if (f == nullptr)
        return false;
    // The lookup hands its caller a reference, which must be given back.
    gst_object_unref(f);
    return true;
}

const std::vector<TElementNeed> &VideoRenderNeeds()
{
    static const std::vector<TElementNeed> needs = {
        {{"appsrc"}, "gstreamer1.0-plugins-base"},     {{"videoconvert"}, "gstreamer1.0-plugins-base"},
        {{"videoscale"}, "gstreamer1.0-plugins-base"}, {{"overlaycomposition"}, "gstreamer1.0-plugins-base"},
        {{"videocrop"}, "gstreamer1.0-plugins-good"},  {{"xvimagesink", "ximagesink"}, "gstreamer1.0-x"},
    };
    return needs;
}

TMediaCheck VideoDecoderCheck()
{
    TMediaCheck c;
    c.Ok = TMpeg4Decoder::Available();
    if (!c.Ok) {
        c.MissingPackage = "libavcodec59";
        c.Detail = "this libavcodec has no MPEG-4 Part 2 decoder";
    }
    return c;
}

/*
 * Measures the level of raw samples, and starts, checks and tears down GStreamer. The factory
 * lookups need GStreamer running, so MediaCheckGst or MediaGstInit comes first. MediaCheckGst and
 * MediaCheckFactories fill check only on failure; setting Ok after success is left to the caller.
 */
#include "audio_common.h"

#include <gst/gst.h>

#include <chrono>
#include <cstring>
#include <cstdlib>

uint32_t AudioBlockLevel(const int16_t *samples, size_t byteCount)
{
    if (byteCount == 0)
        return 0;
    uint64_t sum = 0;
    const size_t n = byteCount / 2;
    for (size_t i = 0; i < n; ++i) {
        const int s = samples[i];
        // The sample is widened to int first, so -32768 can be negated. Samples 100 and -300 sum
        // to 400, and 400 * 2 / 4 bytes gives 200.
        sum += static_cast<uint64_t>(s < 0 ? -s : s);
    }
    return static_cast<uint32_t>(sum * 2 / byteCount);
}

bool MediaGstInit(std::string *error)
{
    GError *err = nullptr;
    // gst_init_check is safe to call again once GStreamer runs.
    if (gst_init_check(nullptr, nullptr, &err))
        return true;
    // The text is copied into *error before err is freed below.
    if (error)
        *error = err ? err->message : "GStreamer could not start";
    if (err)
        g_error_free(err);
    return false;
}

void MediaReleasePipeline(GstElement *&pipeline)
{
    if (!pipeline)
        return;
    // Reaching NULL stops the streaming threads before the handler and the pipeline go.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    // gst_element_get_bus returned a reference of its own.
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    pipeline = nullptr;
}

bool MediaCheckFactories(const TGstFactoryNeed *needs, size_t count, TMediaCheck &check)
{
    for (size_t i = 0; i < count; ++i) {
        GstElementFactory *f = gst_element_factory_find(needs[i].Factory);
        if (!f) {
            check.Ok = false;
            check.MissingPackage = needs[i].Package;
            check.Detail = std::string("GStreamer element \"") + needs[i].Factory +
                           "\" is missing; install " + needs[i].Package;
            return false;
        }
        // The lookup returns a reference; only existence matters here.
        gst_object_unref(f);
    }
    return true;
}

bool MediaCheckGst(TMediaCheck &check)
{
    std::string err;
    if (MediaGstInit(&err))
        return true;
    check.Ok = false;
    check.MissingPackage = "libgstreamer1.0-0";
    check.Detail = err;
    return false;
}

bool MediaAnyFactory(std::initializer_list<const char *> factories)
{
    for (const char *name : factories) {
        if (GstElementFactory *f = gst_element_factory_find(name)) {
            gst_object_unref(f);
            return true;
        }
    }
    return false;
}

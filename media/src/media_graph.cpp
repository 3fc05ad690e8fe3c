/*
 * Turns GStreamer bus messages into queued host events and drives a pipeline's state. An error or
 * end of stream goes from the posting thread through OnBusMessage into Push, which queues it and
 * posts the target's message through the process-wide poster. The host then calls Drain to collect
 * the events. CreatePipeline must succeed before Run or StopGraph, which otherwise return
 * MW_E_UNEXPECTED.
 */
#include "media_graph.h"

#include <atomic>

#include "audio_common.h"
#include "medialog.h"

namespace {
std::mutex gPosterLock;
MwPoster gPoster = nullptr;
void *gPosterUser = nullptr;
}  // namespace

void SetGraphPoster(MwPoster poster, void *user)
{
    std::lock_guard<std::mutex> g(gPosterLock);
    gPoster = poster;
    gPosterUser = user;
}

void PostGraphNotify(uintptr_t target, uint32_t message)
{
    if (target == 0)
        return;
    // The lock is held during the call, so the poster must not call SetGraphPoster or
    // PostGraphNotify itself. In return, a replaced poster is no longer running once
    // SetGraphPoster returns.
    std::lock_guard<std::mutex> g(gPosterLock);
    if (gPoster != nullptr)
        gPoster(gPosterUser, target, message);
}

void CGraphEvents::SetTarget(uintptr_t target, uint32_t message)
{
    std::lock_guard<std::mutex> g(lock_);
    target_ = target;
    message_ = message;
}

void CGraphEvents::Push(int32_t code, intptr_t param1, intptr_t param2)
{
    uintptr_t target;
    uint32_t message;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (queue_.size() >= kMaxEvents)
            queue_.pop_front();
        queue_.push_back({code, param1, param2});
        target = target_;
        message = message_;
    }
    // Posted after lock_ is released, so the host's poster never runs while the queue is locked.
    PostGraphNotify(target, message);
}

int32_t CGraphEvents::Drain(EventCallback callback)
{
    for (;;) {
        Event e;
        {
            std::lock_guard<std::mutex> g(lock_);
            if (queue_.empty())
                return 0;
            e = queue_.front();
            queue_.pop_front();
        }
        // Called without the lock, so the callback may push events; those are delivered by this
        // same loop.
        callback(e.code, e.p1, e.p2);
    }
}

size_t CGraphEvents::Pending()
{
    std::lock_guard<std::mutex> g(lock_);
    return queue_.size();
}

CMediaGraph::~CMediaGraph()
{
    // Qualified because a derived override can no longer run here.
    CMediaGraph::Release();
}

bool CMediaGraph::CreatePipeline(const char *name)
{
    pipeline_ = gst_pipeline_new(name);
    if (pipeline_ == nullptr)
        return false;
    GstBus *bus = gst_element_get_bus(pipeline_);
    // The handler keeps a bare pointer to this graph, so the pipeline must not outlive it.
    gst_bus_set_sync_handler(bus, &CMediaGraph::OnBusMessage, this, nullptr);
    gst_object_unref(bus);
    return true;
}

GstBusSyncReply CMediaGraph::OnBusMessage(GstBus *, GstMessage *message, gpointer self)
{
    auto *graph = static_cast<CMediaGraph *>(self);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError *err = nullptr;
        gchar *dbg = nullptr;
        gst_message_parse_error(message, &err, &dbg);
        MW_WARNING("%s: %s", GST_OBJECT_NAME(message->src), err ? err->message : "error");
        if (err)
            g_error_free(err);
        g_free(dbg);
        graph->events.Push(MW_EC_ERRORABORT, MW_E_FAIL, 0);
        break;
    }
    case GST_MESSAGE_EOS:
        graph->events.Push(MW_EC_COMPLETE, 0, 0);
        break;
    default:
        break;
    }
    // Nobody pops the bus: every message ends here, and a dropped message is
    // the handler's to release (it holds its source element, and with it
    // the whole pipeline).
    gst_message_unref(message);
    return GST_BUS_DROP;
}

int32_t CMediaGraph::Run()
{
    if (pipeline_ == nullptr)
        return MW_E_UNEXPECTED;
    switch (gst_element_set_state(pipeline_, GST_STATE_PLAYING)) {
    case GST_STATE_CHANGE_FAILURE:
        return MW_E_FAIL;
    case GST_STATE_CHANGE_ASYNC:
        return 1;
    default:
        return 0;
    }
}

int32_t CMediaGraph::StopGraph()
{
    if (pipeline_ == nullptr)
        return MW_E_UNEXPECTED;
    return gst_element_set_state(pipeline_, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE ? MW_E_FAIL : 0;
}

void CMediaGraph::Release()
{
    MediaReleasePipeline(pipeline_);
    state = kNotBuilt;
}

bool EnsureGstreamer()
{
    static std::once_flag once;
    static bool ok = false;
    // A failed start is remembered too: later calls return false without trying again.
    std::call_once(once, [] { ok = MediaGstInit(); });
    return ok;
}

GstElement *MakeElement(const char *factory, const char *name)
{
    return gst_element_factory_make(factory, name);
}

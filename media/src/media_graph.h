// The video graph's base: the GStreamer pipeline, the graph state, and the
// event queue that notifies the host (the audio player posts through the
// same poster, PostGraphNotify).
#pragma once
#include <gst/gst.h>

#include <cstdint>
#include <deque>
#include <mutex>

#include "mediaweave.h"

// Installed by SetNotifyPoster; used from any thread.
void SetGraphPoster(MwPoster poster, void *user);
// Posts message to the host's target through that poster (nothing for
// target 0 or without a poster).
void PostGraphNotify(uintptr_t target, uint32_t message);

// Events of one graph, queued for the host to drain on its own thread.
class CGraphEvents {
public:
    void SetTarget(uintptr_t target, uint32_t message);
    // Queues an event and posts the graph's message to the host (when it has
    // a target).  The oldest event goes when the queue is full.
    void Push(int32_t code, intptr_t param1, intptr_t param2);
    // Calls back every pending event; 0.
    int32_t Drain(EventCallback callback);
    size_t Pending();

private:
    struct Event {
        int32_t code;
        intptr_t p1, p2;
    };
    static constexpr size_t kMaxEvents = 256;
    std::mutex lock_;
    std::deque<Event> queue_;
    uintptr_t target_ = 0;
    uint32_t message_ = 0;
};

class CMediaGraph {
public:
    enum State { kRunning = 0, kStopped = 2, kNotBuilt = 3 };
    CMediaGraph() = default;
    virtual ~CMediaGraph();
    CMediaGraph(const CMediaGraph &) = delete;
    CMediaGraph &operator=(const CMediaGraph &) = delete;

    int state = kNotBuilt;
    CGraphEvents events;

    // Sets the pipeline playing: 0, 1 when the change is not yet complete, or
    // a negative failure.
    virtual int32_t Run();
    // Back to stopped (ready): 0 or a negative failure.
    virtual int32_t StopGraph();
    // Sets the pipeline to null and frees it; state 3.
    virtual void Release();
    bool HasEventInterface() const { return pipeline_ != nullptr && state != kNotBuilt; }

protected:
    // Creates the pipeline and routes its bus messages into the event queue.
    bool CreatePipeline(const char *name);
    GstElement *pipeline_ = nullptr;

private:
    static GstBusSyncReply OnBusMessage(GstBus *bus, GstMessage *message, gpointer self);
};

// GStreamer started once per process (never torn down: the registry and
// its plugins stay loaded until exit).
bool EnsureGstreamer();
// An element of that factory, or nullptr.
GstElement *MakeElement(const char *factory, const char *name = nullptr);

#include "replaydock.h"

#include <gst/gst.h>

#include <mutex>

namespace Replaydock {

namespace {

std::mutex gLock;
bool gStarted = false;
TVideoGeometry gGeometry{};

}  // namespace

int32_t InitDll(int32_t width, int32_t height, int32_t cropLeft, int32_t cropRight, int32_t cropTop,
                int32_t cropBottom)
{
    std::lock_guard lock(gLock);
    if (gStarted)
        return 1;
    GError *error = nullptr;
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, &error)) {
        g_clear_error(&error);
        return 1;
    }
    gGeometry = {width, height, cropLeft, cropRight, cropTop, cropBottom};
    gStarted = true;
    return 0;
}

int32_t UnInitDll()
{
    std::lock_guard lock(gLock);
    gStarted = false;
    gGeometry = {};
    return 0;
}

bool Initialised()
{
    std::lock_guard lock(gLock);
    return gStarted;
}

TVideoGeometry VideoGeometry()
{
    std::lock_guard lock(gLock);
    return gGeometry;
}

}  // namespace Replaydock

/*
 * Replaydock: the console's playback library for stored recordings
 * (libreplaydock.so), on GStreamer.
 *
 * The console binds it by name beside Mediaweave. Both libraries name their
 * entry points alike (InitDll, UnInitDll, OpenChannel, CloseChannel, ...),
 * and an ELF program has one global symbol namespace, so Replaydock's
 * functions live in the C++ namespace Replaydock: Replaydock::InitDll and
 * Mediaweave's InitDll are different symbols, and one translation unit can
 * call both.
 *
 * Channels are numbered like the console's playback tiles (1 to 12); every
 * function is called from the host's GUI thread. Results: 0 success, 1 "not
 * possible in this state".
 */
#pragma once

#include <cstdint>

#if defined(REPLAYDOCK_BUILDING)
#define RD_API __attribute__((visibility("default")))
#else
#define RD_API
#endif

namespace Replaydock {

// Starts the library: GStreamer is initialised, and the picture size of the
// console's video type and the crop margins are kept for the channels
// (the recordings hold the cropped picture the console recorded). 0, or 1
// when it is already started or GStreamer cannot be initialised.
RD_API int32_t InitDll(int32_t width, int32_t height, int32_t cropLeft, int32_t cropRight, int32_t cropTop,
                       int32_t cropBottom);
// Stops the library; 0, also when it was not started.
RD_API int32_t UnInitDll();

// Between InitDll and UnInitDll.
RD_API bool Initialised();
// What InitDll was given (all 0 while not started).
struct TVideoGeometry {
    int32_t Width, Height, CropLeft, CropRight, CropTop, CropBottom;
};
RD_API TVideoGeometry VideoGeometry();

}  // namespace Replaydock

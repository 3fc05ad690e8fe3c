// The video start-up checks: which GStreamer elements the video graph
// needs, and which Debian package brings each; and the decoder's (the audio
// and microphone components check themselves).
#pragma once
#include <functional>
#include <vector>

#include "audio_common.h"

struct TElementNeed {
    // Any one of these element names satisfies the need.
    std::vector<const char *> elements;
    const char *package;
};

// The package of the first need that no element satisfies, or nullptr.
const char *FirstMissingPackage(const std::vector<TElementNeed> &needs, bool (*elementExists)(const char *));
// The registry lookup used by the exports.
bool ElementInRegistry(const char *name);

const std::vector<TElementNeed> &VideoRenderNeeds();
TMediaCheck VideoDecoderCheck();

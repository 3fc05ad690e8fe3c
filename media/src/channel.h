// One media channel and the library state that holds 50 of them.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "audio_player.h"
#include "audio_processor.h"
#include "avi_writer.h"
#include "mediaweave.h"
#include "mic_capture.h"
#include "udp_receiver.h"
#include "video_graph.h"
#include "video_processor.h"

// The received-audio queue as the audio receiver sees it.
class CAudioPackProcessor : public CBasePackProcessor {
public:
    void Process(const uint8_t *data, size_t length) override { audio.OnPacket(data, length); }
    TAudioProcessor audio;
};

// A channel's open AVI file; the video processor feeds it through
// IVideoRecordSink, the audio processor and the microphone directly.
class CChannelRecording : public IVideoRecordSink {
public:
    void WriteVideoFrame(const uint8_t *data, size_t length, bool keyFrame) override
    {
        avi.WriteVideo(data, length, keyFrame);
    }
    TAviRecorder avi;
};

struct CChannel {
    char peerAddress[20] = {};      // audio from here, microphone to here
    char videoSrcAddress[20] = {};  // video from here
    int index = 0;
    bool openVideo = false, openAudio = false, openMic = false, openRecord = false;
    bool videoRunning = false, audioRunning = false, micRunning = false;
    bool videoBuilt = false, audioBuilt = false;
    MwRect videoRect{};
    uintptr_t videoWindow = 0;
    uintptr_t notifyTarget = 0;
    uint32_t notifyMessage = 0;  // video; the audio graph posts notifyMessage + 1

    std::unique_ptr<CVideoPackProcessor> videoProcessor;
    std::unique_ptr<CVideoGraph> videoGraph;

    // Created with the channel; registered with the audio receiver under
    // peerAddress by StartChannelAudio.
    std::unique_ptr<CAudioPackProcessor> audioProcessor;
    // Present when the channel was opened with audio (state 3 when the build
    // failed).
    std::unique_ptr<TAudioPlayer> audioGraph;
    // Present only while the channel records.
    std::unique_ptr<CChannelRecording> recording;
};

struct CMediaLibrary {
    CMediaLibrary(uint16_t videoPort, uint16_t audioPort) : videoReceiver(videoPort), audioReceiver(audioPort)
    {}
    TVideoGeometry geometry;
    std::array<std::unique_ptr<CChannel>, kChannelCount> channels;
    CUDPReceiver videoReceiver;
    CUDPReceiver audioReceiver;
    // The shared microphone: created at the first StartChannelMICAudio, shut
    // down by UnInitDll after the channels are closed.
    std::unique_ptr<TMicManager> mic;
};

// Stops and frees one channel (CloseChannel, UnInitDll).
void DestroyChannel(CMediaLibrary &lib, std::unique_ptr<CChannel> &slot);
// Ends a channel's recording: unlinks every feeder, then closes the file.
void EndRecording(CMediaLibrary &lib, CChannel &ch);

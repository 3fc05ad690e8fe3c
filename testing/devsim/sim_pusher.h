#pragma once
// Pushed events of a simulated device that are sent again, with the same
// command id, until the PC answers them (or a number of sends is reached),
// as a real device retransmits an unanswered event.
//
//   TSimRetryPusher pusher(dev);
//   const uint16_t id = pusher.Push(pcIP, 0xE2, 0x06, data);
//   ... the device's handler for the answer calls pusher.Answer(id, fromIP)

#include "devsim.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <thread>

class TSimRetryPusher {
public:
    explicit TSimRetryPusher(TSimDevice &device, uint16_t firstID = 2000);
    ~TSimRetryPusher();
    TSimRetryPusher(const TSimRetryPusher &) = delete;
    TSimRetryPusher &operator=(const TSimRetryPusher &) = delete;

    // Sends at once, then every retryMs until answered or maxSends went out.
    uint16_t Push(const QString &pcIP, uint8_t code, uint8_t subCode, const ByteString &data,
                  int retryMs = 200, int maxSends = 10);
    // An answer with this id from fromIP: true when it names a pushed event
    // of that PC (the first answer stops the sending; later ones count too).
    bool Answer(uint16_t cmdID, const QString &fromIP);
    int Sends(uint16_t cmdID) const;
    int Answers(uint16_t cmdID) const;
    bool Answered(uint16_t cmdID) const { return Answers(cmdID) > 0; }
    // From the first sending to the first answer; none while unanswered.
    std::optional<std::chrono::microseconds> AnswerDelay(uint16_t cmdID) const;

private:
    void Loop();

    struct TPush {
        QString PcIP;
        uint8_t Code = 0;
        uint8_t SubCode = 0;
        ByteString Data;
        int Sends = 0;
        int MaxSends = 10;
        int RetryMs = 200;
        int Answers = 0;
        std::chrono::steady_clock::time_point Next;
        std::chrono::steady_clock::time_point FirstSent, FirstAnswer;
    };
    TSimDevice &FDevice;
    mutable std::mutex FMutex;
    std::map<uint16_t, TPush> FPushes;
    std::set<uint16_t> FActive;  // ids still to be sent
    uint16_t FNextID;
    std::condition_variable FWake;
    bool FStopping = false;
    std::thread FThread;
};

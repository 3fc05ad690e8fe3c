/*
 * Sends events to a PC again and again from a thread of its own until the PC answers or the sends
 * run out. Push() files an event under a fresh command id and wakes Loop(), which sends what is
 * due through the device; Answer(), called from the device's side, counts answers, and Loop()
 * drops an answered event on its next pass. FMutex guards the events, the active ids and the stop
 * flag, and is released during a send.
 */
#include "sim_pusher.h"

#include <vector>

TSimRetryPusher::TSimRetryPusher(TSimDevice &device, uint16_t firstID) : FDevice(device), FNextID(firstID)
{
    // Started in the body, when the members Loop() uses are already constructed.
    FThread = std::thread([this] { Loop(); });
}

TSimRetryPusher::~TSimRetryPusher()
{
    {
        // Set under the lock, so that Loop() cannot test the flag, miss the notify and then go to
        // sleep.
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FWake.notify_all();
    FThread.join();
}

uint16_t TSimRetryPusher::Push(const QString &pcIP, uint8_t code, uint8_t subCode, const ByteString &data,
                               int retryMs, int maxSends)
{
    uint16_t id;
    {
        std::lock_guard lock(FMutex);
        id = FNextID++;
        // After 65,536 pushes the ids come round again: the new event
        // replaces the old one whole (its sends and answers counted anew).
        TPush &p = FPushes[id];
        p = TPush();
        p.PcIP = pcIP;
        p.Code = code;
        p.SubCode = subCode;
        p.Data = data;
        p.RetryMs = retryMs;
        p.MaxSends = maxSends;
        // Due at once: the pass that the notify below triggers sends it.
        p.Next = std::chrono::steady_clock::now();
        FActive.insert(id);
    }
    FWake.notify_all();
    return id;
}

bool TSimRetryPusher::Answer(uint16_t cmdID, const QString &fromIP)
{
    std::lock_guard lock(FMutex);
    auto it = FPushes.find(cmdID);
    if (it == FPushes.end() || it->second.PcIP != fromIP)
        return false;
    if (it->second.Answers++ == 0)
        it->second.FirstAnswer = std::chrono::steady_clock::now();
    return true;
}

int TSimRetryPusher::Sends(uint16_t cmdID) const
{
    std::lock_guard lock(FMutex);
    auto it = FPushes.find(cmdID);
    return it == FPushes.end() ? 0 : it->second.Sends;
}

std::optional<std::chrono::microseconds> TSimRetryPusher::AnswerDelay(uint16_t cmdID) const
{
    std::lock_guard lock(FMutex);
    auto it = FPushes.find(cmdID);
    // Without a send or an answer one of the two times was never set.
    if (it == FPushes.end() || it->second.Answers == 0 || it->second.Sends == 0)
        return std::nullopt;
    return std::chrono::duration_cast<std::chrono::microseconds>(it->second.FirstAnswer -
                                                                 it->second.FirstSent);
}

int TSimRetryPusher::Answers(uint16_t cmdID) const
{
    std::lock_guard lock(FMutex);
    auto it = FPushes.find(cmdID);
    return it == FPushes.end() ? 0 : it->second.Answers;
}

void TSimRetryPusher::Loop()
{
    std::unique_lock lock(FMutex);
    while (!FStopping) {
        const auto now = std::chrono::steady_clock::now();
        // Longest sleep when no event is due sooner.
        auto next = now + std::chrono::seconds(1);
        std::vector<std::pair<uint16_t, TPush>> due;
        // Only the events still being sent are walked: a long run keeps
        // tens of thousands of finished ones for their figures.
        for (auto a = FActive.begin(); a != FActive.end();) {
            const uint16_t id = *a;
            TPush &p = FPushes[id];
            if (p.Answers > 0 || p.Sends >= p.MaxSends) {
                a = FActive.erase(a);
                continue;
            }
            ++a;
            if (p.Next <= now) {
                if (p.Sends++ == 0)
                    p.FirstSent = now;
                // With RetryMs 200 and MaxSends 10 the sends fall at about 0, 200, ... 1800 ms.
                p.Next = now + std::chrono::milliseconds(p.RetryMs);
                // A copy, because Push() may replace the entry while the lock is released.
                due.emplace_back(id, p);
            }
            next = std::min(next, p.Next);
        }
        if (due.empty()) {
            FWake.wait_until(lock, next);
            continue;
        }
        // The socket send happens outside the lock: the device's thread may
        // be answering through Answer() at the same time.
        lock.unlock();
        for (const auto &[id, p] : due)
            FDevice.Push(p.PcIP, p.Code, p.SubCode, id, p.Data);
        lock.lock();
    }
}

/*
 * Sends one prepared search request again and again from a worker thread and counts the slots
 * done. The owner sets SearchPack and IPSeg, calls Start, then polls Pos and Running and marks
 * answers with SetIPReturn while the thread runs. Marks, counter and flags are atomic because both
 * threads touch them; the pack and segment are not, so they must stay unchanged after Start.
 */
#include "dmx470search.h"

#include "udptransfer.h"
#include "x470configmsg.h"

#include <chrono>

std::atomic<int> TIPX470SearchThread::FLive{0};

TIPX470SearchThread::TIPX470SearchThread(TSendFn send, TX470SearchTimings timings)
    : FSend(std::move(send)), FTimings(timings)
{
    for (auto &mark : FIPReturn)
        mark.store(0);
}

TIPX470SearchThread::TIPX470SearchThread(TUDPCmdTransfer &transfer, TX470SearchTimings timings)
    : TIPX470SearchThread(
          [&transfer](const QString &ip, const ByteString &data) {
              // The transport is captured by reference and used on the worker thread, so it must
              // outlive this object.
              return transfer.Send(ip, data, transfer.Settings().PeerConfigPort);
          },
          timings)
{}

TIPX470SearchThread::~TIPX470SearchThread()
{
    // Asking first keeps the join short; with the default pauses a full search takes about 13.9 s
    // (20 x 50 ms + 5 x (253 x 10 + 50) ms).
    Terminate();
    WaitFor();
}

void TIPX470SearchThread::Start()
{
    // Stays set after the search has ended, so another search needs a new object.
    if (FStarted)
        return;
    FStarted = true;
    // Running before the thread is scheduled, so a reader never takes a
    // search that has not begun for one that has ended.
    FRunning.store(true);
    ++FLive;
    FThread = std::thread([this] {
        Execute();
        FRunning.store(false);
        --FLive;
    });
}

void TIPX470SearchThread::Terminate()
{
    {
        // Setting the flag under the lock keeps it from falling between Pause's test and its wait,
        // where the notification would be lost and the pause would run its full length.
        std::lock_guard lock(FWakeLock);
        FTerminated.store(true);
    }
    FWake.notify_all();
}

void TIPX470SearchThread::WaitFor()
{
    if (FThread.joinable())
        FThread.join();
}

void TIPX470SearchThread::SetIPReturn(int octet, uint8_t mark)
{
    // Octet 2 maps to slot 0 and 254 to 252; octets below 2 are ignored.
    const int at = octet - kX470FirstOctet;
    if (at >= 0 && at < int(FIPReturn.size()))
        FIPReturn[size_t(at)].store(mark);
}

uint8_t TIPX470SearchThread::IPReturn(int octet) const
{
    const int at = octet - kX470FirstOctet;
    return at >= 0 && at < int(FIPReturn.size()) ? FIPReturn[size_t(at)].load() : 0;
}

bool TIPX470SearchThread::Pause(int ms)
{
    std::unique_lock lock(FWakeLock);
    // The predicate keeps a spurious wake-up from cutting the pause short.
    if (ms > 0)
        FWake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Terminated(); });
    return !Terminated();
}

void TIPX470SearchThread::SendTo(const QString &ip)
{
    if (FSend)
        FSend(ip, SearchPack);
}

void TIPX470SearchThread::Execute()
{
    for (const QString &dest : {QString::fromLatin1(kX470MulticastGroup), IPSeg + QStringLiteral(".255")}) {
        for (int i = 0; i < kX470SearchRepeats; ++i) {
            if (Terminated())
                return;
            SendTo(dest);
            ++FPos;
            if (!Pause(FTimings.GroupGapMs))
                return;
        }
    }
    for (int pass = 0; pass < kX470SearchPasses; ++pass) {
        if (Terminated())
            return;
        for (int octet = kX470FirstOctet; octet <= kX470LastOctet; ++octet) {
            // The mark is read just before each send, so an answer that arrives during a pass
            // already spares its octet.
            if (!IPReturn(octet))
                SendTo(QStringLiteral("%1.%2").arg(IPSeg).arg(octet));
            if (Terminated())
                return;
            // Answered octets cost their slot too, so every pass advances the
            // progress by the same 253 steps.
            if (!Pause(FTimings.UnicastGapMs))
                return;
            ++FPos;
        }
        if (!Pause(FTimings.PassGapMs))
            return;
    }
}

#pragma once
// TIPX470SearchThread: the program's only worker thread. It floods the
// segment with the network controllers' search request on the configuration
// port (10 times to the multicast group, 10 times to the broadcast address,
// then up to 5 unicast passes over .2 to .254) and publishes a progress
// counter; it never reads an answer. The scan window takes the answers from
// the transport's configuration queue and marks the octets that answered,
// so later unicast passes skip them.

#include "utils.h"

#include <QString>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TUDPCmdTransfer;

// The pauses between datagrams (tests shorten them).
struct TX470SearchTimings {
    int GroupGapMs = 50;    // after each multicast and broadcast request
    int UnicastGapMs = 10;  // after each unicast slot
    int PassGapMs = 50;     // after each unicast pass
};

constexpr int kX470SearchRepeats = 10;
constexpr int kX470SearchPasses = 5;
constexpr int kX470FirstOctet = 2;
constexpr int kX470LastOctet = 254;
// 10 + 10 + 5 x 253 progress steps.
constexpr int kX470SearchSteps =
    2 * kX470SearchRepeats + kX470SearchPasses * (kX470LastOctet - kX470FirstOctet + 1);

class TIPX470SearchThread {
public:
    // One datagram to ip; a failed send is not reported.
    using TSendFn = std::function<bool(const QString &ip, const ByteString &data)>;
    explicit TIPX470SearchThread(TSendFn send, TX470SearchTimings timings = {});
    // Through the transport's raw send to the controllers' configuration port.
    explicit TIPX470SearchThread(TUDPCmdTransfer &transfer, TX470SearchTimings timings = {});
    // Tells the thread to end and waits for it.
    ~TIPX470SearchThread();
    TIPX470SearchThread(const TIPX470SearchThread &) = delete;
    TIPX470SearchThread &operator=(const TIPX470SearchThread &) = delete;

    // Set before Start.
    ByteString SearchPack;
    QString IPSeg;  // first three octets, no trailing dot

    // Starts the passes once; the answered-marks start empty.
    void Start();
    // Asks the thread to end; a pause in progress ends at once.
    void Terminate();
    // Waits until the thread has ended (at once when it never started).
    void WaitFor();

    // True from Start until the passes ended (also after Terminate).
    bool Running() const { return FRunning.load(); }
    bool Started() const { return FStarted; }
    int Pos() const { return FPos.load(); }
    void SetIPReturn(int octet, uint8_t mark);
    uint8_t IPReturn(int octet) const;

    // Search threads alive in the process (a window that closed left none).
    static int LiveCount() { return FLive.load(); }

private:
    void Execute();
    // Sleeps ms, or less when told to end; false when told to end.
    bool Pause(int ms);
    bool Terminated() const { return FTerminated.load(); }
    void SendTo(const QString &ip);

    TSendFn FSend;
    TX470SearchTimings FTimings;
    std::thread FThread;
    bool FStarted = false;
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<int> FPos{0};
    std::array<std::atomic<uint8_t>, 256> FIPReturn{};
    std::mutex FWakeLock;
    std::condition_variable FWake;
    static std::atomic<int> FLive;
};

#pragma once
// The handset link: one thread that alone owns the serial port, checks every
// 5 s that the handset answers (0xAA, answer 0xAC), takes the frames the
// handset sends on its own (0x0A, go-ahead 0x0B, frame, the PC's
// acknowledgement or refusal) and queues them for the console, and sends
// the PC's commands one at a time from the program's command cache (0x1A,
// go-ahead 0x1B, frame, the handset's answer), with up to three sends and
// the command's time-out.
//
// The console's GUI thread takes the queued events with PickCmd and sends
// through ExecuteHSCmd (THSCmdSender), which blocks until the handset
// answered or the command's time-out plus 2 s has passed.

#include "handsetcmd.h"
#include "my485comm.h"

#include <QList>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

enum class TCommandCacheState { ccsNone, ccsPlaced, ccsSending, ccsReturn, ccsTimeOut };

// What the caller of ExecuteHSCmd gets.
struct TCmdExecuteResult {
    std::unique_ptr<THSBaseCmd> ReturnCmd;  // the answer, when the command wanted it
    bool ExecuteSucc = false;
    bool ExecuteTimeOut = false;
    QString ErrorStr;  // always empty
};

// The one command waiting to be sent. Each placement gets its own id, and
// every step of the sending thread and of the waiting caller names the id
// it works on: a try that ends after its command was given up (or after a
// newer command took the cache) changes nothing.
class THSCommandCache {
public:
    static constexpr int MaxTries = 3;
    static constexpr uint32_t RetryPause = 99;     // a resend waits more than this, ms
    static constexpr uint32_t CallerGrace = 2000;  // the caller's limit: time-out plus this
    static constexpr uint32_t ZeroTimeOutLimit = 1000;

    // What the sending thread takes for one try.
    struct TTry {
        uint64_t Id = 0;
        ByteString Frame;
        uint32_t AnswerLimit = 0;
        bool WantReturn = false;
    };
    enum class TOutcome { Waiting, Returned, TimedOut };

    // Caller side.
    uint64_t Place(const ByteString &frame, int timeOut, bool wantReturn);
    // Returned or TimedOut end the placement (state ccsNone); answer takes
    // the answer frame of a returned command. Past the caller's own limit a
    // waiting command ends as TimedOut.
    TOutcome Collect(uint64_t id, ByteString *answer);

    // Thread side.
    bool ReadyToSend() const;
    std::optional<TTry> TakeForSend();
    void FinishTry(uint64_t id, bool succeeded, const ByteString &answer);
    void ApplyTimeOutRule();

    TCommandCacheState State() const;

private:
    uint32_t TimeOutOf() const;

    mutable std::mutex FLock;
    uint64_t FId = 0;
    ByteString CommandStr;
    int CommandTimeout = 0;
    TCommandCacheState CacheState = TCommandCacheState::ccsNone;
    ByteString ResultStr;
    int TryCount = 0;
    bool WantReturn = false;
    uint32_t SendTick = 0;
    uint32_t PlaceTick = 0;
};

// The program's command cache.
THSCommandCache &HSCommandCache();

// Places the command's frame (its code and data as packed) in the program's
// cache and waits, polling every 20 ms, until the handset thread reports the
// answer or the time-out, or the command's time-out plus 2 s has passed.
// Called from one thread only (the console's GUI thread).
void ExecuteHSCmd(const THSBaseCmd &command, TCmdExecuteResult &result);

class TPCHSCommThread {
public:
    static constexpr uint32_t LinkCheckInterval = 5000;
    static constexpr int LinkCheckTries = 3;
    static constexpr int LinkAnswerWait = 200;
    static constexpr int GoAheadWait = 50;
    static constexpr int FirstByteWait = 200;
    static constexpr int FrameReadLimit = 500;
    static constexpr int ShortPause = 10;
    // A lost or unopenable port is tried again after this pause.
    static constexpr uint32_t ReopenBackOff = 1000;
    // Received events kept for the console at most; the oldest goes first.
    static constexpr int MaxReceived = 100;

    // Created suspended: nothing runs before Start.
    TPCHSCommThread();
    // Asks the thread to end and waits for it; the port is closed.
    ~TPCHSCommThread();
    TPCHSCommThread(const TPCHSCommThread &) = delete;
    TPCHSCommThread &operator=(const TPCHSCommThread &) = delete;

    // Before Start.
    void SetComPort(int port);
    void SetBaud(int baud);
    // A device path instead of the port number's /dev/ttyS<n-1> (the
    // console's setting for adapters such as /dev/ttyUSB0); empty for none.
    void SetDevicePath(const QString &path);

    void Start();
    // Asks the thread to end; it ends within a few milliseconds.
    void Terminate();
    // Waits for the thread's end.
    void WaitFor();

    // The serial port is open.
    bool GetConnected() const;
    // The last link check got its answer and the port is still open.
    bool DeviceLinked() const { return FDeviceLinked.load() && GetConnected(); }
    bool IsRunning() const { return FIsRunning.load(); }
    // How many times the port was opened or tried (the back-off shows here).
    int OpenAttempts() const { return FOpenAttempts.load(); }
    // Passes of the service loop that ended with nothing unread on the line:
    // once one more has ended, what came before was read without what is
    // sent next.
    int QuietSteps() const { return FQuietSteps.load(); }
    // Bytes taken off the line so far, each counted once the read it came
    // in has ended (a burst's once its pause saw no more).
    qint64 BytesReceived() const { return FBytesReceived.load(); }

    // The oldest received event, removed from the queue; null when none
    // waits or the frame names no command it can parse. Never blocks on the
    // port. The caller owns the command.
    std::unique_ptr<THSBaseCmd> PickCmd();
    int ReceivedCount() const;

private:
    struct TFrameRead {
        ByteString Raw;
        ByteString Frame;        // un-escaped when valid, else what was collected
        bool Valid = false;      // a whole frame that passed the check
        bool NoFrame = false;    // nothing, or a first byte other than STX
        bool BadLength = false;  // the length field holds no decimal digits
        std::optional<uint8_t> FirstByte;
    };

    void Run(std::stop_token stop);
    void ServiceStep();
    void HandsetExchange();
    void PcExchange();
    void LinkCheck();
    bool LinkCheckDue() const;
    TFrameRead ReadFrame(int limit);
    void Send(const ByteString &bytes);
    void Send(uint8_t byte) { Send(ByteString(1, char(byte))); }
    void Pause(int ms);
    void Received(const ByteString &bytes);
    void QueueFrame(const ByteString &frame);
    void PortLost();

    TMy485Comm FRS485Comm;
    int FBaud = 9600;
    int FComPort = 0;
    std::atomic<bool> FIsRunning{false};
    std::atomic<bool> FDeviceLinked{false};
    std::atomic<int> FOpenAttempts{0};
    std::atomic<int> FQuietSteps{0};
    std::atomic<qint64> FBytesReceived{0};
    bool FLinkChecked = false;
    uint32_t FLastLinkCheckTick = 0;
    uint32_t FNextOpenTick = 0;
    bool FOpenDue = true;
    // The handset asked to send (0x0A) while the PC waited for another
    // answer; its frame is taken next.
    bool FHandsetRequestPending = false;

    mutable std::mutex FLock;
    QList<ByteString> FRecCmdList;

    int FWakeFd = -1;
    std::jthread FThread;
};

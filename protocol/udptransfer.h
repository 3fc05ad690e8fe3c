#pragma once
// The single UDP endpoint of the device programs.
//
// Three receive threads listen on the command port (commands, replies,
// acknowledgements, pushed events), the online port (answers to our online
// probes) and the configuration port (network-controller messages). Each
// checks its datagrams, acknowledges command frames, answers online probes,
// hands replies to the sender waiting for them and queues everything else
// for the GUI thread, which drains the queue with PickCmd from its timer.
//
// Locks: FWaitLock guards the wait and hand-over lists, FLock the received
// command and configuration queues, a third lock the command-id counter;
// no code path holds two of them at once. The two shared sockets have a
// lock each that is only held around their own create/send/close and never
// while another lock is held. A blocking sender sleeps on its own semaphore
// or in its read of the command socket, never inside a lock.
//
// A blocking sender reads the command socket itself while it waits, when
// no other sender does (TUdpReceiveLoop::Borrow): the device's answer then
// wakes the sender directly rather than the receive thread, which would
// have to wake the sender in turn. Whichever thread reads a datagram
// handles it the same way, under the receive loop's read lock (taken before
// any of the above); a waiter that reads is woken by the others through
// FReaderWake, which its read waits on beside the socket. A Stop waits for
// the reading sender to give the socket back.

#include "datagram.h"
#include "droptrace.h"
#include "udpcmd.h"
#include "udpio.h"
#include "utils.h"
#include "x470configmsg.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <vector>

class TUDPCmdTransfer;

struct TTransferSettings {
    // Local address the ports are bound on (and sends leave from) when it
    // belongs to this machine; otherwise all local addresses.
    QString BindIP;
    // Port 0: the system chooses (tests); Settings() shows the bound port
    // once Start has run.
    uint16_t CommandPort = kPortCommand;
    uint16_t OnlinePort = kPortOnline;
    uint16_t ConfigPort = kPortConfig;
    // Ports of the peers.
    uint16_t PeerCommandPort = kPortCommand;
    uint16_t PeerOnlinePort = kPortOnline;
    uint16_t PeerConfigPort = kPortConfig;
    // Queue bounds: when full, the oldest entry goes (with a trace line).
    int MaxQueuedCmds = 1000;
    int MaxQueuedConfigMsgs = 256;
    // Only a program that drains the configuration queue (PickConfigMsg)
    // keeps configuration messages; others trace and drop them.
    bool KeepConfigMsgs = false;
    // Receives every trace line as well as the debug log (tests).
    std::function<void(const QString &)> TraceHook;
    // The pushed events that the program answers only once they are safe
    // (stored or journaled), with their answer remembered (PostCmd's
    // answered). A sending of one of them (same sender, id and content,
    // PushedKey) while the one before is queued, being stored or answered
    // lately is known on receipt: it is acknowledged as every command, takes
    // no queue place and, once the event is answered, has that answer again
    // from memory. Null: none (every command is queued).
    std::function<bool(const TUDPCmd &)> HeldEvent;
};

// The semaphore a waiting sender sleeps on. Unlike std::counting_semaphore
// (which spins and calls sched_yield a few times before it sleeps, system
// calls that buy nothing while an answer is tens of microseconds away or
// more), it goes to sleep at once, and a release costs a wake-up call only
// when someone sleeps.
class TWaitSemaphore {
public:
    TWaitSemaphore();
    ~TWaitSemaphore();
    TWaitSemaphore(const TWaitSemaphore &) = delete;
    TWaitSemaphore &operator=(const TWaitSemaphore &) = delete;

    void release();
    // Without waiting.
    bool try_acquire();
    bool try_acquire_until(std::chrono::steady_clock::time_point deadline);
    bool try_acquire_for(std::chrono::milliseconds timeout)
    {
        return try_acquire_until(std::chrono::steady_clock::now() + timeout);
    }

private:
    sem_t FSem;
};

// One waiting send or probe.
class TReplyWait {
public:
    TReplyWait() = default;
    TReplyWait(const TReplyWait &) = delete;
    TReplyWait &operator=(const TReplyWait &) = delete;

    TWaitSemaphore FWaitObj;                         // blocking sends and probes only
    TUDPCmd *FCmd = nullptr;                         // not owned; null for a probe
    uint32_t FSendTick = 0;                          // pipelined sends
    QString FIP;                                     // the peer the answer must come from
    bool FCmdError = false;                          // the peer refused the command
    std::chrono::steady_clock::time_point FAckTime;  // when a blocking send was acknowledged
    // The sender reads the command socket itself: it sleeps in that read,
    // so a release from another thread must also write FReaderWake.
    std::atomic<bool> FReading{false};
};

// One receive port: its socket and the thread that hands its datagrams to
// the transport.
class TReceivingThread {
public:
    TReceivingThread(TUDPCmdTransfer *transfer, uint16_t port, TFd socket);
    TReceivingThread(const TReceivingThread &) = delete;
    TReceivingThread &operator=(const TReceivingThread &) = delete;

    // beforeWait: timed work on this thread (TUdpReceiveLoop::TBeforeWait).
    void Start(TUdpReceiveLoop::TBeforeWait beforeWait = {});
    // Makes the thread run its timed work now.
    void Wake() { FLoop.Wake(); }
    // Wakes the thread and waits for it to end (the destructor too).
    void Stop() { FLoop.Stop(); }
    bool Running() const { return FLoop.Running(); }
    uint16_t BindPort() const { return FBindPort; }
    // The calling thread reads the socket itself until GiveBack (see
    // TUdpReceiveLoop::Borrow).
    bool Borrow(int wakeFd) { return FLoop.Borrow(0, wakeFd); }
    TUdpReceiveLoop::TBorrowedRead ReadBorrowed(std::chrono::steady_clock::time_point deadline)
    {
        return FLoop.ReadBorrowed(deadline);
    }
    void GiveBack() { FLoop.GiveBack(); }

private:
    void Handle(const TUdpDatagram &datagram);

    uint16_t FBindPort;
    TUDPCmdTransfer *FTransfer;
    TFd FSocket;
    TUdpReceiveLoop FLoop;  // after the socket: stops before the socket closes
};

class TUDPCmdTransfer {
public:
    explicit TUDPCmdTransfer(TTransferSettings settings = {});
    ~TUDPCmdTransfer();
    TUDPCmdTransfer(const TUDPCmdTransfer &) = delete;
    TUDPCmdTransfer &operator=(const TUDPCmdTransfer &) = delete;

    // Frame routines (datagram.h), reachable through the transport.
    static std::optional<ByteString> BuildFrame(uint8_t transCode, const TUDPCmd &cmd, const QString &destIP)
    {
        return ::BuildFrame(transCode, cmd, destIP);
    }
    static bool CheckFrame(const ByteString &frame) { return ::CheckFrame(frame); }
    static std::unique_ptr<TUDPCmd> FrameToCmd(const ByteString &frame) { return ::FrameToCmd(frame); }

    const TTransferSettings &Settings() const { return FSettings; }

    // Binds the three ports and starts their receive threads. False when
    // the command or online port cannot be bound (LastError names it; nothing
    // is left running). A configuration port that cannot be bound only
    // leaves that thread out (traced, named in LastError, ConfigRunning false).
    bool Start();
    void Stop();
    bool Running() const;
    bool ConfigRunning() const;
    QString LastError() const;

    // Blocking send: up to three attempts, each waiting FReplyTimeOut ms for
    // the acknowledgement, then, when a reply is wanted, one wait of FTimeOut
    // ms for it. False on refusal, silence or a frame that cannot be built.
    bool SendCmd(uint8_t transCode, TUDPCmd *cmd, const QString &destIP, uint16_t destPort);
    bool SendCmd(TUDPCmd *cmd, const QString &destIP)
    {
        return SendCmd(kDefaultTransCode, cmd, destIP, FSettings.PeerCommandPort);
    }

    // Pipelined sending (the batch sender). The commands stay the caller's.
    bool SynSendCmd(uint8_t transCode, TUDPCmd *cmd, const QString &destIP, uint16_t destPort);
    bool SynSendCmd(TUDPCmd *cmd, const QString &destIP)
    {
        return SynSendCmd(kDefaultTransCode, cmd, destIP, FSettings.PeerCommandPort);
    }
    std::vector<TUDPCmd *> GetSynSendList();
    std::vector<TUDPCmd *> GetSynRetList();
    std::vector<TUDPCmd *> CheckSynCmdTimeOut();
    void ClearSynCmd(const std::vector<TUDPCmd *> &cmdList);

    // Posted sending: the answers to pushed events, which must not hold the
    // GUI thread for a round trip each. The same frame as SendCmd's goes out
    // once at once and, like a blocking send's attempts, again with the same
    // id every FReplyTimeOut ms until the device acknowledges or refuses it,
    // three times at most; the resends are the command receive thread's.
    // The command wants no reply and stays the caller's (it is copied).
    // With answered (PushedKey of the pushed command this answers), the
    // answer is remembered for kAnswerMemoryMs, so that a repeat of that
    // command is answered again from memory (RepostAnswer). False when the
    // frame cannot be built or its first sending failed (the resends follow).
    bool PostCmd(const TUDPCmd &cmd, const QString &destIP, const QByteArray &answered = {});
    // A pushed command whose answer was posted less than kAnswerMemoryMs
    // ago: that answer is posted again, true. False when none is remembered.
    bool RepostAnswer(const TUDPCmd &pushed);
    // Whether an answer to this pushed command is remembered.
    bool AnswerRemembered(const TUDPCmd &pushed);
    // A held event (TTransferSettings::HeldEvent) that was taken from the
    // queue and will not be answered (dropped, or neither stored nor
    // journaled): its next sending is queued again. Its answer releases it
    // by itself.
    void ReleaseHeld(const QByteArray &pushedKey);
    // Sendings of held events known on receipt: while the event was held
    // (dropped), and after its answer (answered again from memory).
    uint64_t ResendsHeld() const { return FResendsHeld.load(); }
    uint64_t ResendsAnswered() const { return FResendsAnswered.load(); }
    // Posted sends not yet acknowledged, refused or given up.
    int PendingPosts();
    // Posted sends given up after their last resend (diagnosis).
    uint64_t PostsGivenUp() const { return FPostsGivenUp.load(); }

    // One raw datagram through the shared send socket.
    bool Send(const QString &ip, const ByteString &buf, uint16_t destPort);
    // The oldest received command that no sender took; null when none.
    std::unique_ptr<TUDPCmd> PickCmd();
    std::unique_ptr<TX470ConfigMsg> PickConfigMsg();
    void ClearConfigMsg();
    int QueuedCmdCount() const;

    bool CheckIPOnline(const QString &ip);
    // trace false: the answer of a probe whose trace is counted (FProbes).
    void ReplyOnline(const QString &ip, bool trace = true);
    void OpenVideo(const QString &ip);
    void CloseVideo(const QString &ip);
    bool CheckIPBusy(const QString &ip);
    // Online probes of ip currently waiting for their answer (diagnosis).
    int WaitingProbeCount(const QString &ip);
    // Whether configuration messages are queued (a program that drains them
    // switches this on; see TTransferSettings::KeepConfigMsgs).
    void SetKeepConfigMsgs(bool keep) { FKeepConfigMsgs.store(keep); }
    // The addresses of the program's project devices. Their datagrams, and
    // those of a peer a send of ours waits on, are traced whole; another
    // sender's accepted datagrams and their acknowledgements go through a
    // flood trace (a few lines a second for each sender, then counted), so
    // that a flood of strangers cannot push the log's earlier lines out.
    // Until a program tells, every sender counts as one of the project's.
    void SetProjectSenders(QSet<QString> ips);
    bool IsProjectSender(const QString &ip) const;

    void Lock() { FLock.lock(); }
    void UnLock() { FLock.unlock(); }
    void LockWait() { FWaitLock.lock(); }
    void UnLockWait() { FWaitLock.unlock(); }

    // The receive path (all three threads); public for the receive threads.
    void ProcessData(const ByteString &data, const QString &fromIP);
    void Trace(const QString &line) const;
    // Whether trace lines go anywhere: no trace text is built otherwise.
    bool Tracing() const;
    void TraceDatagram(bool sent, const QString &ip, const ByteString &bytes) const;
    // A received datagram that is dropped: traced through FDrops, at most
    // one line a second for each sender (droptrace.h); why is only built
    // for a line that is written.
    template <typename Why>
    void TraceDrop(const QString &fromIP, Why &&why)
    {
        TraceFlood(FDrops, fromIP,
                   [&](const QString &sender) { return TDropTrace::LineText(sender, why(), 1); });
    }
    // A line of a kind a flood is made of (a drop, a refusal sent, a probe
    // answered): traced through flood, a few a second for each sender,
    // with the count of those it stands for; text (given the sender the
    // line is for: ip, or the name of the senders beyond those told apart)
    // is only built for a line that is written. Whether it was.
    template <typename Text>
    bool TraceFlood(TDropTrace &flood, const QString &ip, Text &&text)
    {
        return Tracing() && flood.Tell(ip, text, [this](const QString &line) { Trace(line); });
    }

private:
    void ProcessOnlineReply(const QString &fromIP);
    // False when the datagram holds no configuration message.
    bool ProcessConfigMsg(const ByteString &data, const QString &fromIP);
    void ProcessAck(const TUDPCmd &ack);
    void ProcessNak(const TUDPCmd &nak);
    bool MatchReturn(std::unique_ptr<TUDPCmd> &reply);
    // The parts of the three above under FWaitLock: they file the frame and
    // name the blocking waiter to wake, if any, once the lock is left.
    std::shared_ptr<TReplyWait> FileAck(const TUDPCmd &ack);
    std::shared_ptr<TReplyWait> FileNak(const TUDPCmd &nak);
    bool FileReturn(std::unique_ptr<TUDPCmd> &reply, std::shared_ptr<TReplyWait> &wake);
    // Releases a blocking waiter (after FWaitLock is left).
    void WakeWaiter(TReplyWait &wait);
    // The command socket for this blocking sender to read while it waits;
    // null when another sender reads it or the transport is not running.
    TReceivingThread *BorrowCmdSocket(TReplyWait &wait);
    void GiveBackCmdSocket(TReceivingThread *&reader, TReplyWait &wait);
    // Waits for wait's semaphore until deadline; with reader, reading the
    // command socket meanwhile (reader becomes null when the transport
    // stops and it had to be given back).
    bool AwaitWake(TReplyWait &wait, TReceivingThread *&reader,
                   std::chrono::steady_clock::time_point deadline);
    // Whether a received datagram from fromIP is traced whole (a project
    // device, a peer a send waits on) or through FStrangers.
    bool TracedWhole(const QString &fromIP);
    // trace false: the acknowledgement of a datagram whose trace was counted.
    void SendAck(const TUDPCmd &cmd, bool trace = true);
    void SendNak(uint16_t cmdID, const QString &ip);
    // Traced through flood when given (refusals), else every one unless
    // trace is false.
    void SendReply(const std::optional<ByteString> &frame, const QString &ip, TDropTrace *flood = nullptr,
                   bool trace = true);
    // known: a repeat of a pushed command already answered (AnswerRemembered);
    // when the queue is full such a repeat stays and an unseen command goes.
    void QueueCmd(std::unique_ptr<TUDPCmd> cmd, bool known = false);
    // A held event received: true when it is a sending of one queued, being
    // stored or answered (then answered again from memory), which goes no
    // further; false when it is new (then held from now on).
    bool KnownOnReceipt(const TUDPCmd &cmd);

    struct TPosted {
        ByteString Frame;
        QString IP;
        uint16_t Port = 0;
        uint16_t CmdID = 0;
        int Sends = 0;
        int IntervalMs = 0;
        std::chrono::steady_clock::time_point Due;  // the next resend
    };
    using TPostKey = std::pair<QString, uint16_t>;  // destination, command id
    // Registers and sends one posted frame (FPostLock not held).
    bool PostFrame(const ByteString &frame, const QString &ip, uint16_t port, uint16_t cmdID, int intervalMs);
    bool SendPosted(const QString &ip, uint16_t port, const ByteString &frame);
    // On the command receive thread before each wait: the resends that are
    // due; how long the thread may sleep (-1: until a datagram comes).
    int ResendPosted();
    // Under FWaitLock: removes the posted send this acknowledgement or
    // refusal names; true when there was one.
    bool FilePostAck(const TUDPCmd &ack);
    struct TAnswerMemory;
    void ExpireAnswers(TAnswerMemory &m, std::chrono::steady_clock::time_point now);
    void ExpireHeld(TAnswerMemory &m, std::chrono::steady_clock::time_point now);

    TFd OpenSendSocket() const;
    TFd OpenSharedSocket() const;
    // Sends frame on sock; a socket whose buffer is full is replaced by a
    // new one (of the shared kind when shared) for this datagram.
    int SendFrame(TFd &sock, bool shared, const QString &ip, uint16_t port, const ByteString &frame) const;
    // The sockets of the blocking and pipelined sends: a send takes one for
    // itself alone (opened when none is free) and gives it back after it
    // went out; one that failed is dropped, so the next attempt has a new
    // one. They stay open between sends, one for each sender at a time.
    TFd TakeSendSocket();
    void GiveBackSendSocket(TFd socket);
    void RemoveBlocking(const std::shared_ptr<TReplyWait> &wait);
    // The frame for cmd, or nullopt (traced) when it cannot be built.
    std::optional<ByteString> CmdFrame(uint8_t transCode, const TUDPCmd *cmd, const QString &destIP) const;

    enum class TTraceMode { None, Always, OnSuccess };
    bool SendSharedMode(const QString &ip, const ByteString &buf, uint16_t port, TTraceMode trace,
                        bool closeOnError);

    TTransferSettings FSettings;
    TDropTrace FDrops;
    TDropTrace FRefusals{TDropTrace::kFewLines,
                         QStringLiteral("UDP S:%1 refused %2 more datagrams after the last line")};
    TDropTrace FProbes{TDropTrace::kFewLines,
                       QStringLiteral("UDP R:%1 sent %2 more online probes after the last line")};
    // Accepted datagrams of senders that are no project devices.
    TDropTrace FStrangers{
        TDropTrace::kFewLines,
        QStringLiteral("UDP R:%1 sent %2 more datagrams after the last line (not a device of the project)")};
    // Commands dropped from the full queue, by their senders.
    TDropTrace FQueueDrops{TDropTrace::kFewLines,
                           QStringLiteral("UDP: command queue full, %2 more commands of %1 dropped "
                                          "after the last line")};
    mutable std::mutex FProjectLock;
    std::optional<QSet<QString>> FProjectSenders;  // none: every sender is one
    std::atomic<bool> FKeepConfigMsgs{false};
    uint32_t FBindAddress = 0;  // 0 (all addresses) when BindIP is not local

    std::unique_ptr<TReceivingThread> FCmdRecThread;
    std::unique_ptr<TReceivingThread> FCmdRecThread2;
    std::unique_ptr<TReceivingThread> FConfigRecThread;
    QString FLastError;
    mutable std::mutex FStateLock;  // Start/Stop/LastError (GUI thread)
    // Wakes the sender that reads the command socket (non-blocking eventfd).
    TFd FReaderWake;

    mutable std::mutex FLock;  // FCmdList, FConfigMsgList
    std::deque<std::unique_ptr<TUDPCmd>> FCmdList;
    std::deque<bool> FCmdKnown;  // beside FCmdList: the entry is a known repeat
    std::deque<std::unique_ptr<TX470ConfigMsg>> FConfigMsgList;

    std::mutex FWaitLock;  // the wait and hand-over lists
    // Shared with the receive thread that wakes a waiter: it releases the
    // semaphore after leaving FWaitLock (a waiter woken inside the lock
    // would block on it at once), when the sender may have stopped waiting.
    std::vector<std::shared_ptr<TReplyWait>> FWaitList;
    std::vector<std::shared_ptr<TReplyWait>> FReturnList;
    std::vector<std::shared_ptr<TReplyWait>> FSynWaitList;
    std::vector<std::shared_ptr<TReplyWait>> FSynReturnList;
    std::vector<std::shared_ptr<TReplyWait>> FX470CheckWaitList;
    std::vector<TUDPCmd *> FSynSendedList;
    std::vector<TUDPCmd *> FSynRetList;
    // Posted sends waiting for their acknowledgement, and their resend
    // order (entries of acknowledged sends are skipped when they come up).
    std::map<TPostKey, TPosted> FPosted;
    using TPostDue = std::pair<std::chrono::steady_clock::time_point, TPostKey>;
    std::priority_queue<TPostDue, std::vector<TPostDue>, std::greater<>> FPostOrder;
    // The earliest resend due, in steady-clock nanoseconds; 0 when none:
    // the receive thread reads it without a lock before each wait.
    std::atomic<int64_t> FNextResend{0};
    std::atomic<bool> FResendSleeping{false};
    std::atomic<uint64_t> FPostsGivenUp{0};

    // Answers posted for pushed commands, by PushedKey, for kAnswerMemoryMs.
    struct TAnswerMemory {
        struct TAnswer {
            ByteString Frame;
            QString IP;
            uint16_t Port = 0;
            uint16_t CmdID = 0;
            int IntervalMs = 0;
            std::chrono::steady_clock::time_point When;
        };
        QHash<QByteArray, TAnswer> Answers;
        std::deque<std::pair<std::chrono::steady_clock::time_point, QByteArray>> Order;
        // The held events not yet answered (HeldEvent), since when.
        QHash<QByteArray, std::chrono::steady_clock::time_point> Held;
        std::deque<std::pair<std::chrono::steady_clock::time_point, QByteArray>> HeldOrder;
    };
    std::mutex FAnswerLock;
    TAnswerMemory FAnswerMemory;
    std::atomic<uint64_t> FResendsHeld{0};
    std::atomic<uint64_t> FResendsAnswered{0};

    std::mutex FSendSockLock;
    TFd FSendSock;  // the shared socket
    std::mutex FReplySockLock;
    TFd FReplySock;
    std::mutex FSendPoolLock;
    std::vector<TFd> FSendPool;
    std::mutex FPostSockLock;
    TFd FPostSock;
};

// How long an answer to a pushed command is remembered: longer than a
// device goes on sending an unanswered command (five sendings 3.5 s apart).
constexpr int kAnswerMemoryMs = 30000;
// How long a held event stays held without its answer or release (a pump
// that lost track of one must not silence its device for good).
constexpr int kHeldMemoryMs = 120000;
// What identifies a pushed command for the answer memory: its sender, id,
// code, sub code and data (a command id that came round again with other
// content is no repeat).
QByteArray PushedKey(const TUDPCmd &cmd);

// The next command id: 1 .. 60000, wrapping to 1; the first is random.
int GetNextCmdID();
// Places the counter (tests of the wrap).
void SetCmdIDCounter(int value);
// True when a UDP socket can be bound to the port on the address a
// transport with that BindIP listens on (all local addresses when it is
// empty or not of this machine): a socket of the port on another address
// takes none of its datagrams, so a device simulated on this machine does
// not count.
bool CheckUDPPortFree(uint16_t port, const QString &bindIP);
// The first of the command and online ports of these settings that is
// taken on their address; 0 when both are free.
uint16_t TakenUDPPort(const TTransferSettings &settings);
// True when ip is a dotted IPv4 address of this machine.
bool IsLocalIPv4(const QString &ip);

// The program's one transport, created on first use with the settings last
// given to InitUDPCmdTransfer (defaults otherwise).
TUDPCmdTransfer &UDPCmdTransfer();
// Replaces the program's transport (stopping the old one); call before
// Start, from the GUI thread.
void InitUDPCmdTransfer(TTransferSettings settings);

// The period of the windows' event tick: the timer that takes the queued
// commands (and, in a monitor tile, steps its state).
constexpr int kEventTickMs = 20;
// The share of an event tick that the queued commands may take; the rest is
// the window's.
constexpr int kEventTickBudgetMs = 10;
// Takes queued commands in arrival order, each to handle and freed after
// it, until the queue is empty or budgetMs have passed since the call (the
// command in hand when they pass is finished); the number taken.
int DrainCmds(TUDPCmdTransfer &transfer, int budgetMs, const std::function<void(TUDPCmd &)> &handle);
// The same with a budget in microseconds (a pump that keeps part of its
// budget for the commit after the drain).
int DrainCmds(TUDPCmdTransfer &transfer, std::chrono::microseconds budget,
              const std::function<void(TUDPCmd &)> &handle);

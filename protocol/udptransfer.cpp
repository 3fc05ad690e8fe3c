/*
 * Carries commands to and from devices over UDP. Up to three receive threads pass datagrams to
 * ProcessData, which settles acknowledgements, refusals and answers against the lists of waits and
 * queues the remaining commands for PickCmd. A blocking send sleeps on its own semaphore or reads
 * the command socket itself; pipelined sends are collected later through lists; posted answers are
 * resent by the command port's thread. FWaitLock guards the wait lists and postings, FLock the
 * queues, FAnswerLock the remembered answers, FStateLock the threads. Semaphores are released and
 * datagrams sent after FWaitLock is let go.
 */
#include "udptransfer.h"

#include "logunit.h"
#include "protocollog.h"
#include "udpsocket.h"

#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <random>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace {

using std::chrono::milliseconds;

// Datagrams per command, the first included; posted answers use the same count. With the default
// wait of 500 ms, an unacknowledged blocking send fails after 3 x 500 = 1500 ms.
constexpr int kSendAttempts = 3;
constexpr int kSynSendAttempts = 2;
constexpr int kProbeAttempts = 5;
constexpr int kProbeWaitMs = 200;
constexpr int kMaxDatagram = kFrameMaxSize;

// Sockets of finished sends kept for the next ones: enough for the senders
// that run at once, without keeping a burst's worth for ever.
constexpr size_t kMaxIdleSendSockets = 8;

template <class List, class Item>
bool EraseOne(List &list, const Item &item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

// The sum is made in int, so a high sub code cannot wrap round to a match: 0x05 accepts 0x85, but
// 0x90 gives 0x110, which no byte equals.
bool SubCodeMatches(uint8_t request, uint8_t reply, bool allowPlus80)
{
    return request == reply || (allowPlus80 && int(request) + 0x80 == int(reply));
}

bool ReplyMatches(const TReplyWait &wait, const TUDPCmd &reply, bool allowPlus80)
{
    const TUDPCmd *cmd = wait.FCmd;
    return cmd->FCmdID == reply.FCmdID && cmd->FCmdCode == reply.FCmdCode &&
           SubCodeMatches(cmd->FSubCode, reply.FSubCode, allowPlus80) && wait.FIP == reply.FFromIP;
}

bool IdMatches(const TReplyWait &wait, uint16_t id, const QString &ip)
{
    return wait.FCmd && wait.FCmd->FCmdID == id && wait.FIP == ip;
}

QString CmdText(const TUDPCmd &cmd)
{
    return QStringLiteral("%1 code %2%3 id %4")
        .arg(cmd.FFromIP)
        .arg(cmd.FCmdCode, 2, 16, QLatin1Char('0'))
        .arg(cmd.FSubCode, 2, 16, QLatin1Char('0'))
        .arg(cmd.FCmdID)
        .toUpper();
}

struct TCmdIDCounter {
    std::mutex lock;
    int value;
    TCmdIDCounter()
    {
        std::random_device rd;
        // A random start makes it unlikely that a restarted program reuses the ids it gave shortly
        // before. The value is the last id given, so 0 to 59999 here means first ids of 1 to
        // 60000.
        value = int(std::uniform_int_distribution<int>(0, 59999)(rd));
    }
};

TCmdIDCounter &CmdIDCounter()
{
    static TCmdIDCounter counter;
    return counter;
}

// The wait whose sender this thread is while it reads the command socket
// itself: a release of that wait on this thread needs no wake-up call, the
// sender looks at its semaphore after each read.
thread_local const TReplyWait *tReadingFor = nullptr;

}  // namespace

// ---- Command ids, ports, addresses -----------------------------------------

int GetNextCmdID()
{
    TCmdIDCounter &c = CmdIDCounter();
    std::lock_guard guard(c.lock);
    ++c.value;
    if (c.value > 60000)
        c.value = 1;
    return c.value;
}

void SetCmdIDCounter(int value)
{
    TCmdIDCounter &c = CmdIDCounter();
    std::lock_guard guard(c.lock);
    c.value = value;
}

// Tries a real bind and lets the socket go at once, so the answer holds for this moment only. An
// address that is not local is replaced by 0, all addresses, as the transport does.
bool CheckUDPPortFree(uint16_t port, const QString &bindIP)
{
    const uint32_t address = IsLocalIPv4(bindIP) ? *ParseIPv4(bindIP) : 0;
    return bool(BindUdp(address, port));
}

// Returns the first port in use, or 0 when both are free. The configuration port is left out
// because Start goes on without it.
uint16_t TakenUDPPort(const TTransferSettings &settings)
{
    for (const uint16_t port : {settings.CommandPort, settings.OnlinePort})
        if (!CheckUDPPortFree(port, settings.BindIP))
            return port;
    return 0;
}

bool IsLocalIPv4(const QString &ip)
{
    const std::optional<uint32_t> host = ParseIPv4(ip);
    return host && IsLocalUdpAddress(*host);
}

// ---- Wait semaphore ---------------------------------------------------------

TWaitSemaphore::TWaitSemaphore()
{
    ::sem_init(&FSem, 0, 0);
}

TWaitSemaphore::~TWaitSemaphore()
{
    ::sem_destroy(&FSem);
}

void TWaitSemaphore::release()
{
    ::sem_post(&FSem);
}

bool TWaitSemaphore::try_acquire()
{
    return ::sem_trywait(&FSem) == 0;
}

// Waits to an absolute time on the monotonic clock, so a changed wall clock has no effect. A
// release already stored ends the wait at once, even if the deadline has passed.
bool TWaitSemaphore::try_acquire_until(std::chrono::steady_clock::time_point deadline)
{
    // steady_clock is CLOCK_MONOTONIC.
    const auto since = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    timespec at{};
    // Split into whole seconds and a rest: 12.345 s become 12 and 345000000 ns. A time before the
    // clock's origin becomes zero, since a negative nanosecond part would be refused as invalid.
    at.tv_sec = std::max<time_t>(time_t(seconds.count()), 0);
    at.tv_nsec = seconds.count() < 0 ? 0 : long(std::chrono::nanoseconds(since - seconds).count());
    for (;;) {
        if (::sem_clockwait(&FSem, CLOCK_MONOTONIC, &at) == 0)
            return true;
        // A signal cut the wait short; it goes on to the same absolute deadline, so interruptions
        // do not lengthen it.
        if (errno != EINTR)
            return false;
    }
}

// ---- Receive thread ---------------------------------------------------------

TReceivingThread::TReceivingThread(TUDPCmdTransfer *transfer, uint16_t port, TFd socket)
    : FBindPort(port), FTransfer(transfer), FSocket(std::move(socket))
{}

void TReceivingThread::Start(TUdpReceiveLoop::TBeforeWait beforeWait)
{
    if (!FSocket)
        return;
    // One byte more than a datagram may have: a longer one is seen as such.
    FLoop.Start(
        {FSocket.Get()}, kMaxDatagram + 1, [this](const TUdpDatagram &d) { Handle(d); },
        std::move(beforeWait));
}

void TReceivingThread::Handle(const TUdpDatagram &d)
{
    // No exception may leave the thread body: each datagram is handled
    // under its own guard.
    if (d.FullSize == 0)
        return;
    try {
        const QString fromIP = IPToText(d.From);
        if (d.FullSize > size_t(kMaxDatagram)) {
            FTransfer->TraceDrop(fromIP, [&] {
                return QStringLiteral("%1 bytes, more than %2").arg(qint64(d.FullSize)).arg(kMaxDatagram);
            });
            return;
        }
        FTransfer->ProcessData(ByteString(reinterpret_cast<const char *>(d.Data), int(d.Size)), fromIP);
    } catch (const std::exception &e) {
        // A datagram that cannot be handled is lost; the thread goes on.
        qCWarning(lcProtocol) << "a received datagram could not be handled:" << e.what();
    } catch (...) {
        // As above, for what is no standard exception.
        qCWarning(lcProtocol) << "a received datagram could not be handled";
    }
}

// ---- Transport --------------------------------------------------------------

TUDPCmdTransfer::TUDPCmdTransfer(TTransferSettings settings)
    : FSettings(std::move(settings)), FKeepConfigMsgs(FSettings.KeepConfigMsgs)
{
    if (!FSettings.BindIP.isEmpty() && IsLocalIPv4(FSettings.BindIP))
        FBindAddress = *ParseIPv4(FSettings.BindIP);
    // Without it, blocking senders sleep on their semaphores only.
    FReaderWake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

TUDPCmdTransfer::~TUDPCmdTransfer()
{
    Stop();
}

void TUDPCmdTransfer::Trace(const QString &line) const
{
    WriteLog(line);
    if (FSettings.TraceHook)
        FSettings.TraceHook(line);
}

bool TUDPCmdTransfer::Tracing() const
{
    return IsLogOn() || FSettings.TraceHook;
}

void TUDPCmdTransfer::TraceDatagram(bool sent, const QString &ip, const ByteString &bytes) const
{
    if (Tracing())
        Trace(DatagramTraceText(sent, ip, bytes));
}

// A running transport is left as it is and true returned. The command and online ports are
// required, the configuration port is not: without it Start succeeds, ConfigRunning is false and
// LastError keeps the reason.
bool TUDPCmdTransfer::Start()
{
    std::lock_guard state(FStateLock);
    if (FCmdRecThread)
        return true;
    FLastError.clear();
    if (!FSettings.BindIP.isEmpty() && FBindAddress == 0)
        Trace(QStringLiteral("UDP: %1 is not an address of this machine; listening on all addresses")
                  .arg(FSettings.BindIP));

    uint16_t *ports[3] = {&FSettings.CommandPort, &FSettings.OnlinePort, &FSettings.ConfigPort};
    TFd fds[3];
    for (int i = 0; i < 3; ++i) {
        fds[i] = BindUdp(FBindAddress, *ports[i]);
        if (fds[i]) {
            // Port 0 lets the system choose (tests); the settings then show
            // the port actually bound.
            if (const uint16_t bound = BoundUdpPort(fds[i].Get()))
                *ports[i] = bound;
            continue;
        }
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        FLastError = QStringLiteral("UDP port %1 cannot be bound: %2").arg(*ports[i]).arg(why);
        Trace(FLastError);
        // Sockets bound so far close with fds, so a failed Start holds no port and can be tried
        // again.
        if (i < 2)
            return false;
    }
    FCmdRecThread = std::make_unique<TReceivingThread>(this, FSettings.CommandPort, std::move(fds[0]));
    FCmdRecThread2 = std::make_unique<TReceivingThread>(this, FSettings.OnlinePort, std::move(fds[1]));
    if (fds[2])
        FConfigRecThread = std::make_unique<TReceivingThread>(this, FSettings.ConfigPort, std::move(fds[2]));
    // The command port's thread also resends the posted answers that no
    // acknowledgement has come for: it is the one that hears them.
    FCmdRecThread->Start([this] { return ResendPosted(); });
    FCmdRecThread2->Start();
    if (FConfigRecThread)
        FConfigRecThread->Start();
    return true;
}

// Ends the threads, then clears what belonged to this run; a second call finds no threads and
// returns. A thread must not call it while it holds the borrowed command socket, as Stop waits for
// that loan to end.
void TUDPCmdTransfer::Stop()
{
    std::unique_ptr<TReceivingThread> threads[3];
    {
        // Taken out under the lock but stopped outside it: a receive thread may itself need
        // FStateLock, for example in PostFrame when it repeats an answer, and could not end while
        // Stop held it.
        std::lock_guard state(FStateLock);
        threads[0] = std::move(FCmdRecThread);
        threads[1] = std::move(FCmdRecThread2);
        threads[2] = std::move(FConfigRecThread);
    }
    if (!threads[0] && !threads[1] && !threads[2])
        return;
    for (auto &t : threads)
        if (t)
            t->Stop();
    for (auto &t : threads)
        t.reset();
    // The drops, refusals, probes, strangers' datagrams and full-queue
    // drops counted since their last line.
    for (TDropTrace *flood : {&FDrops, &FRefusals, &FProbes, &FStrangers, &FQueueDrops})
        for (const QString &line : flood->Flush())
            Trace(line);
    {
        std::lock_guard sock(FSendSockLock);
        FSendSock.Reset();
    }
    {
        std::lock_guard pool(FSendPoolLock);
        FSendPool.clear();
    }
    {
        std::lock_guard lock(FWaitLock);
        FPosted.clear();
        FPostOrder = {};
        FNextResend = 0;
    }
    {
        // A transport started again (a new login) answers nothing from what
        // the last run answered.
        std::lock_guard lock(FAnswerLock);
        FAnswerMemory = {};
    }
    std::lock_guard sock(FPostSockLock);
    FPostSock.Reset();
}

bool TUDPCmdTransfer::Running() const
{
    std::lock_guard state(FStateLock);
    return FCmdRecThread && FCmdRecThread->Running();
}

bool TUDPCmdTransfer::ConfigRunning() const
{
    std::lock_guard state(FStateLock);
    return FConfigRecThread && FConfigRecThread->Running();
}

QString TUDPCmdTransfer::LastError() const
{
    std::lock_guard state(FStateLock);
    return FLastError;
}

TFd TUDPCmdTransfer::OpenSendSocket() const
{
    // Port chosen by the system; on the configured address when it is ours,
    // so that the peers answer to the address we listen on. Non-blocking:
    // while the system resolves an address no host has (about 3 s), the
    // datagram waiting for it counts against the socket's buffer, and a
    // scan of a segment fills that buffer; a blocking send would then wait
    // for the resolution to fail.
    TFd fd = BindUdp(FBindAddress, 0);
    if (fd) {
        const int flags = ::fcntl(fd.Get(), F_GETFL);
        ::fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK);
    }
    return fd;
}

// Sends once, and once more on a fresh socket if the first reports a full buffer. sock is then
// replaced, so the caller must be its sole user, by ownership or by holding the lock that guards
// it. If no new socket can be had, the first error is returned.
int TUDPCmdTransfer::SendFrame(TFd &sock, bool shared, const QString &ip, uint16_t port,
                               const ByteString &frame) const
{
    int err = UdpSendTo(sock.Get(), ip, port, frame);
    if (err == EAGAIN || err == EWOULDBLOCK || err == ENOBUFS) {
        // Full of datagrams that wait for unresolved addresses: they go out
        // or are dropped with the old socket; this one leaves on a new one.
        if (TFd fresh = shared ? OpenSharedSocket() : OpenSendSocket()) {
            sock = std::move(fresh);
            err = UdpSendTo(sock.Get(), ip, port, frame);
        }
    }
    return err;
}

TFd TUDPCmdTransfer::OpenSharedSocket() const
{
    // The shared socket also carries the network-controller search, which
    // goes to the segment's broadcast address and the multicast group.
    TFd fd = OpenSendSocket();
    if (!fd)
        return fd;
    const int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    const unsigned char ttl = 1;
    ::setsockopt(fd.Get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    // Without this the system's routing picks the interface for multicast, which may not be the
    // one the configured address belongs to.
    if (FBindAddress != 0) {
        in_addr iface{};
        iface.s_addr = htonl(FBindAddress);
        ::setsockopt(fd.Get(), IPPROTO_IP, IP_MULTICAST_IF, &iface, sizeof iface);
    }
    return fd;
}

// Prefers the socket given back last and opens one only when the pool is empty, outside the pool's
// lock. The caller owns the result, which is empty if none could be opened.
TFd TUDPCmdTransfer::TakeSendSocket()
{
    {
        std::lock_guard pool(FSendPoolLock);
        if (!FSendPool.empty()) {
            TFd fd = std::move(FSendPool.back());
            FSendPool.pop_back();
            return fd;
        }
    }
    return OpenSendSocket();
}

// Accepts an empty socket, as left by a send that failed. When eight are already idle, the socket
// is not stored and closes at the end of this call.
void TUDPCmdTransfer::GiveBackSendSocket(TFd socket)
{
    if (!socket)
        return;
    std::lock_guard pool(FSendPoolLock);
    if (FSendPool.size() < kMaxIdleSendSockets)
        FSendPool.push_back(std::move(socket));
}

// ---- Receive path -----------------------------------------------------------

void TUDPCmdTransfer::ProcessData(const ByteString &data, const QString &fromIP)
{
    // A datagram that is taken is traced whole; one that is dropped goes to
    // the drop trace, which a flood of them cannot turn into a line each.
    auto dropped = [&](const char *why) {
        TraceDrop(fromIP, [&] {
            return QStringLiteral("%1 bytes, %2: %3")
                .arg(data.size())
                .arg(QLatin1String(why), DatagramHexText(data));
        });
    };
    if (data.size() < kControlFrameSize) {
        dropped("shorter than a frame");
        return;
    }
    // Only datagrams of exactly this size can be probes or online answers. One of another control
    // type falls through to the checks below.
    if (data.size() == kControlFrameSize) {
        const std::optional<TControlType> type = ControlFrameType(data);
        if (type == TControlType::OnlineAnswer) {
            TraceDatagram(false, fromIP, data);
            ProcessOnlineReply(fromIP);
            return;
        }
        if (type == TControlType::OnlineProbe) {
            // A probe and its answer are traced together, or counted.
            const bool traced = TraceFlood(
                FProbes, fromIP, [&](const QString &) { return DatagramTraceText(false, fromIP, data); });
            ReplyOnline(fromIP, traced);
            return;
        }
    }
    // Checked before FrameToCmd, so that configuration messages, which have their own format, are
    // not refused as bad frames.
    if (IsX470ConfigMsg(data)) {
        if (!ProcessConfigMsg(data, fromIP))
            dropped("no configuration message");
        return;
    }
    std::unique_ptr<TUDPCmd> cmd = FrameToCmd(data);
    if (!cmd) {
        dropped("no frame");
        // A refusal needs the id of the command it refuses; a datagram that yields none is dropped
        // without a reply.
        if (const std::optional<uint16_t> id = RefusalIdOf(data))
            SendNak(*id, fromIP);
        return;
    }
    // A stranger's datagram and its acknowledgement are traced together,
    // or counted.
    bool traced = true;
    if (Tracing()) {
        if (TracedWhole(fromIP))
            Trace(DatagramTraceText(false, fromIP, data));
        else
            traced = TraceFlood(FStrangers, fromIP,
                                [&](const QString &) { return DatagramTraceText(false, fromIP, data); });
    }
    cmd->FFromIP = fromIP;
    // An acknowledgement is not acknowledged itself, or two peers would go on answering each other
    // for ever.
    if (IsAckCode(cmd->FCmdCode, cmd->FSubCode)) {
        ProcessAck(*cmd);
        return;
    }
    if (IsNakCode(cmd->FCmdCode, cmd->FSubCode)) {
        SendAck(*cmd, traced);
        ProcessNak(*cmd);
        return;
    }
    // A payload that fails to decode is traced, and the command still goes on to be acknowledged,
    // matched or queued. BuildReturnParse returns false only with FParse set, which the trace text
    // relies on.
    if (!cmd->BuildReturnParse())
        Trace(QStringLiteral("UDP R: payload of %1 cannot be decoded: %2")
                  .arg(CmdText(*cmd), cmd->FParse->ParseError()));
    else if (cmd->FParse && cmd->FParse->ConversionStopped())
        Trace(QStringLiteral("UDP R: payload of %1 read up to a field that does not convert: %2")
                  .arg(CmdText(*cmd), cmd->FParse->ConversionError()));
    // A sender waiting for this answer is woken before the acknowledgement
    // goes out: the acknowledgement is for the device, which does not wait
    // for it before it takes the next command.
    const std::optional<ByteString> ack = BuildAckFrame(cmd->FCmdID, fromIP);
    // On a match the command moves into its request and cmd becomes null. That is why the
    // acknowledgement is built beforehand, and why cmd is used below only if unmatched.
    const bool matched = MatchReturn(cmd);
    SendReply(ack, fromIP, nullptr, traced);
    if (!matched) {
        // The order of the conditions matters: KnownOnReceipt records the command as held, so it
        // may run only for commands the hook selects.
        if (FSettings.HeldEvent && FSettings.HeldEvent(*cmd) && KnownOnReceipt(*cmd))
            return;
        const bool known = AnswerRemembered(*cmd);
        QueueCmd(std::move(cmd), known);
    }
}

// Settles a repeated command without the queue. If its answer is remembered, the answer is posted
// again; if the first copy is still held, the repeat is just counted; both return true. A command
// seen for the first time is recorded as held and returns false, so the caller queues it.
bool TUDPCmdTransfer::KnownOnReceipt(const TUDPCmd &cmd)
{
    const auto now = std::chrono::steady_clock::now();
    QByteArray key = PushedKey(cmd);
    TAnswerMemory::TAnswer answer;
    {
        std::lock_guard lock(FAnswerLock);
        ExpireAnswers(FAnswerMemory, now);
        ExpireHeld(FAnswerMemory, now);
        const auto it = FAnswerMemory.Answers.constFind(key);
        if (it == FAnswerMemory.Answers.constEnd()) {
            if (FAnswerMemory.Held.contains(key)) {
                ++FResendsHeld;
                return true;
            }
            FAnswerMemory.Held.insert(key, now);
            // The same time goes into both containers; ExpireHeld compares the two to tell a
            // current entry from a stale one.
            FAnswerMemory.HeldOrder.emplace_back(now, std::move(key));
            return false;
        }
        answer = *it;
    }
    ++FResendsAnswered;
    PostFrame(answer.Frame, answer.IP, answer.Port, answer.CmdID, answer.IntervalMs);
    return true;
}

// Forgets that a command is being handled, so its next copy counts as new. Its entry in HeldOrder
// stays behind; ExpireHeld later finds no matching time for it and discards it.
void TUDPCmdTransfer::ReleaseHeld(const QByteArray &pushedKey)
{
    std::lock_guard lock(FAnswerLock);
    FAnswerMemory.Held.remove(pushedKey);
}

// The caller holds FAnswerLock. HeldOrder runs from oldest to newest, so the loop can stop at the
// first entry that is young enough, provided the count is within 262144.
void TUDPCmdTransfer::ExpireHeld(TAnswerMemory &m, std::chrono::steady_clock::time_point now)
{
    constexpr qsizetype kMaxHeld = 1 << 18;
    const auto oldest = now - milliseconds(kHeldMemoryMs);
    while (!m.HeldOrder.empty() &&
           (m.HeldOrder.front().first < oldest || m.HeldOrder.size() > size_t(kMaxHeld))) {
        const auto it = m.Held.constFind(m.HeldOrder.front().second);
        // A key held again later has a newer entry of its own.
        if (it != m.Held.constEnd() && *it == m.HeldOrder.front().first)
            m.Held.erase(it);
        m.HeldOrder.pop_front();
    }
}

// Appends a command, or drops one when the limit is reached; a limit of 0 or less means none.
// FCmdList and FCmdKnown run in parallel, so an insertion or removal must touch both at the same
// index.
void TUDPCmdTransfer::QueueCmd(std::unique_ptr<TUDPCmd> cmd, bool known)
{
    std::unique_ptr<TUDPCmd> dropped;
    {
        std::lock_guard lock(FLock);
        if (FSettings.MaxQueuedCmds > 0 && int(FCmdList.size()) >= FSettings.MaxQueuedCmds) {
            // Past the pump's capacity a known repeat costs it no database
            // work and ends its device's resending, so the oldest command
            // not yet seen goes first (it will be sent again); only a queue
            // of known repeats loses its oldest one.
            size_t victim = 0;
            // With flags true, false, true, false the command at index 1 goes. If all are true, a
            // new command is dropped itself, while a known one displaces index 0.
            const auto unseen = std::find(FCmdKnown.begin(), FCmdKnown.end(), false);
            if (unseen != FCmdKnown.end())
                victim = size_t(unseen - FCmdKnown.begin());
            else if (!known)
                victim = FCmdList.size();  // the newcomer itself
            if (victim < FCmdList.size()) {
                dropped = std::move(FCmdList[victim]);
                FCmdList.erase(FCmdList.begin() + std::ptrdiff_t(victim));
                FCmdKnown.erase(FCmdKnown.begin() + std::ptrdiff_t(victim));
            } else {
                dropped = std::move(cmd);
            }
        }
        if (cmd) {
            FCmdList.push_back(std::move(cmd));
            FCmdKnown.push_back(known);
        }
    }
    if (!dropped)
        return;
    // Its next sending is a new command again.
    if (FSettings.HeldEvent && FSettings.HeldEvent(*dropped))
        ReleaseHeld(PushedKey(*dropped));
    TraceFlood(FQueueDrops, dropped->FFromIP, [&](const QString &) {
        return QStringLiteral("UDP: command queue full, oldest dropped: %1").arg(CmdText(*dropped));
    });
}

void TUDPCmdTransfer::SetProjectSenders(QSet<QString> ips)
{
    std::lock_guard lock(FProjectLock);
    FProjectSenders = std::move(ips);
}

bool TUDPCmdTransfer::IsProjectSender(const QString &ip) const
{
    std::lock_guard lock(FProjectLock);
    return !FProjectSenders || FProjectSenders->contains(ip);
}

bool TUDPCmdTransfer::TracedWhole(const QString &fromIP)
{
    // The answers of a peer we talk to (a device being searched for or set
    // up before it is one of the project's) are traced like a device's.
    return IsProjectSender(fromIP) || CheckIPBusy(fromIP);
}

// Removal from the list is what tells CheckIPOnline of the answer; the semaphore just ends its
// sleep early. One answer serves each probe waiting for that address.
void TUDPCmdTransfer::ProcessOnlineReply(const QString &fromIP)
{
    // Shared ownership keeps a wait alive until its release below, even if its prober has timed
    // out and returned in the meantime.
    std::vector<std::shared_ptr<TReplyWait>> answered;
    {
        std::lock_guard lock(FWaitLock);
        for (auto it = FX470CheckWaitList.begin(); it != FX470CheckWaitList.end();) {
            if ((*it)->FIP == fromIP) {
                answered.push_back(std::move(*it));
                it = FX470CheckWaitList.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const auto &wait : answered)
        wait->FWaitObj.release();
}

// False means that the data is no configuration message. True also covers one that was understood
// but not kept because keeping them is switched off.
bool TUDPCmdTransfer::ProcessConfigMsg(const ByteString &data, const QString &fromIP)
{
    std::unique_ptr<TX470ConfigMsg> msg;
    try {
        msg = DecodeX470ConfigMsg(data, fromIP);
    } catch (const std::exception &) {
        msg.reset();
    }
    if (!msg)
        return false;
    if (!FKeepConfigMsgs.load()) {
        TraceDrop(fromIP, [] { return QStringLiteral("configuration message not kept"); });
        return true;
    }
    TraceDatagram(false, fromIP, data);
    bool dropped = false;
    {
        std::lock_guard lock(FLock);
        if (FSettings.MaxQueuedConfigMsgs > 0 &&
            int(FConfigMsgList.size()) >= FSettings.MaxQueuedConfigMsgs) {
            FConfigMsgList.pop_front();
            dropped = true;
        }
        FConfigMsgList.push_back(std::move(msg));
    }
    if (dropped)
        Trace(QStringLiteral("UDP: configuration queue full, oldest message dropped"));
    return true;
}

void TUDPCmdTransfer::ProcessAck(const TUDPCmd &ack)
{
    if (const std::shared_ptr<TReplyWait> wake = FileAck(ack))
        WakeWaiter(*wake);
}

// Finds what an acknowledgement belongs to: first a blocking send, then a pipelined one, last a
// posted answer. Returns a wait to be woken, or null; the caller wakes it after the lock is
// released.
std::shared_ptr<TReplyWait> TUDPCmdTransfer::FileAck(const TUDPCmd &ack)
{
    std::lock_guard lock(FWaitLock);
    for (auto it = FWaitList.begin(); it != FWaitList.end(); ++it) {
        std::shared_ptr<TReplyWait> wait = *it;
        if (IdMatches(*wait, ack.FCmdID, ack.FFromIP)) {
            wait->FCmd->FSendSucc = true;
            wait->FAckTime = std::chrono::steady_clock::now();
            FWaitList.erase(it);
            // A sender that wants an answer sleeps on until the answer
            // comes (one wake-up, not two); it finds the acknowledgement
            // here when its wait for it runs out.
            if (!wait->FCmd->FWantReturn)
                return wait;
            return nullptr;
        }
    }
    for (auto it = FSynWaitList.begin(); it != FSynWaitList.end(); ++it) {
        if (IdMatches(**it, ack.FCmdID, ack.FFromIP)) {
            TUDPCmd *cmd = (*it)->FCmd;
            FSynWaitList.erase(it);
            cmd->FSendSucc = true;
            // Collected later by GetSynSendList; nobody sleeps on a pipelined entry.
            FSynSendedList.push_back(cmd);
            if (!cmd->FWantReturn)
                cmd->FExecSucc = true;
            return nullptr;
        }
    }
    FilePostAck(ack);
    return nullptr;
}

void TUDPCmdTransfer::ProcessNak(const TUDPCmd &nak)
{
    if (const std::shared_ptr<TReplyWait> wake = FileNak(nak))
        WakeWaiter(*wake);
}

// A refusal ends a command at either stage. A blocking one may still wait for its acknowledgement
// or, that having come, for its answer; FCmdError makes SendCmd return false in both cases. A
// pipelined one moves to the lists its owner collects, with its success flags left unchanged.
std::shared_ptr<TReplyWait> TUDPCmdTransfer::FileNak(const TUDPCmd &nak)
{
    std::lock_guard lock(FWaitLock);
    for (auto it = FWaitList.begin(); it != FWaitList.end(); ++it) {
        std::shared_ptr<TReplyWait> wait = *it;
        if (IdMatches(*wait, nak.FCmdID, nak.FFromIP)) {
            wait->FCmdError = true;
            if (wait->FCmd->FWantReturn)
                EraseOne(FReturnList, wait);
            FWaitList.erase(it);
            return wait;
        }
    }
    for (auto it = FReturnList.begin(); it != FReturnList.end(); ++it) {
        std::shared_ptr<TReplyWait> wait = *it;
        if (IdMatches(*wait, nak.FCmdID, nak.FFromIP)) {
            wait->FCmdError = true;
            FReturnList.erase(it);
            return wait;
        }
    }
    for (auto it = FSynWaitList.begin(); it != FSynWaitList.end(); ++it) {
        if (IdMatches(**it, nak.FCmdID, nak.FFromIP)) {
            std::shared_ptr<TReplyWait> entry = *it;
            FSynWaitList.erase(it);
            FSynSendedList.push_back(entry->FCmd);
            // A refused command that wanted an answer is reported through both lists, so an owner
            // watching either one learns of it.
            if (entry->FCmd->FWantReturn) {
                EraseOne(FSynReturnList, entry);
                FSynRetList.push_back(entry->FCmd);
            }
            return nullptr;
        }
    }
    for (auto it = FSynReturnList.begin(); it != FSynReturnList.end(); ++it) {
        if (IdMatches(**it, nak.FCmdID, nak.FFromIP)) {
            TUDPCmd *cmd = (*it)->FCmd;
            FSynReturnList.erase(it);
            FSynRetList.push_back(cmd);
            return nullptr;
        }
    }
    // A refused answer is not sent again either.
    FilePostAck(nak);
    return nullptr;
}

bool TUDPCmdTransfer::MatchReturn(std::unique_ptr<TUDPCmd> &reply)
{
    std::shared_ptr<TReplyWait> wake;
    const bool matched = FileReturn(reply, wake);
    if (wake)
        WakeWaiter(*wake);
    return matched;
}

// Hands an answer to the request it belongs to. reply is moved from only on a match and stays with
// the caller otherwise. Blocking sends are tried first and also accept a sub code raised by 0x80;
// pipelined ones need the same sub code.
bool TUDPCmdTransfer::FileReturn(std::unique_ptr<TUDPCmd> &reply, std::shared_ptr<TReplyWait> &wake)
{
    std::lock_guard lock(FWaitLock);
    for (auto it = FReturnList.begin(); it != FReturnList.end(); ++it) {
        std::shared_ptr<TReplyWait> wait = *it;
        if (!ReplyMatches(*wait, *reply, true))
            continue;
        FReturnList.erase(it);
        TUDPCmd *cmd = wait->FCmd;
        cmd->FReturnCmd = std::move(reply);
        // An answer that overtakes its acknowledgement stands for it: the command counts as sent,
        // and the wait for the acknowledgement ends below.
        cmd->FSendSucc = true;
        cmd->FExecSucc = true;
        EraseOne(FWaitList, wait);
        wake = std::move(wait);
        return true;
    }
    for (auto it = FSynReturnList.begin(); it != FSynReturnList.end(); ++it) {
        if (!ReplyMatches(**it, *reply, false))
            continue;
        std::shared_ptr<TReplyWait> entry = *it;
        FSynReturnList.erase(it);
        TUDPCmd *cmd = entry->FCmd;
        cmd->FSendSucc = true;
        cmd->FExecSucc = true;
        cmd->FReturnCmd = std::move(reply);
        // Only if the acknowledgement has not come yet; otherwise FileAck has already put the
        // command on the sent list and it would be reported twice.
        if (EraseOne(FSynWaitList, entry))
            FSynSendedList.push_back(cmd);
        FSynRetList.push_back(cmd);
        return true;
    }
    return false;
}

// The semaphore is raised before FReading is looked at, while the sender sets FReading before it
// looks at its semaphore. So either the sender sees the release, or this side sees the flag and
// wakes the read.
void TUDPCmdTransfer::WakeWaiter(TReplyWait &wait)
{
    wait.FWaitObj.release();
    if (wait.FReading.load() && tReadingFor != &wait) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(FReaderWake.Get(), &one, sizeof one);
    }
}

// Lets a blocking sender read the command socket itself and so take its answer without a switch
// between threads. Returns null, and the sender sleeps on its semaphore, if there is no wake-up
// descriptor, this thread already reads for a wait, or the receive loop does not lend the socket.
TReceivingThread *TUDPCmdTransfer::BorrowCmdSocket(TReplyWait &wait)
{
    if (!FReaderWake || tReadingFor)
        return nullptr;
    std::lock_guard state(FStateLock);
    if (!FCmdRecThread || !FCmdRecThread->Borrow(FReaderWake.Get()))
        return nullptr;
    wait.FReading = true;
    tReadingFor = &wait;
    return FCmdRecThread.get();
}

// A null reader makes this a no-op, which lets SendCmd call it early and again from TLoan's
// destructor. The marks are cleared first, because the thread object may be gone once the socket
// is back.
void TUDPCmdTransfer::GiveBackCmdSocket(TReceivingThread *&reader, TReplyWait &wait)
{
    if (!reader)
        return;
    tReadingFor = nullptr;
    wait.FReading = false;
    // Last touch of the thread: a Stop waiting for the socket may end it.
    std::exchange(reader, nullptr)->GiveBack();
}

// Waits until the deadline for the wait's release and consumes it when returning true. With a
// reader it alternates between its semaphore and the socket, since a datagram read here may be the
// very answer it waits for.
bool TUDPCmdTransfer::AwaitWake(TReplyWait &wait, TReceivingThread *&reader,
                                std::chrono::steady_clock::time_point deadline)
{
    while (reader) {
        if (wait.FWaitObj.try_acquire())
            return true;
        switch (reader->ReadBorrowed(deadline)) {
        case TUdpReceiveLoop::TBorrowedRead::Read:
        case TUdpReceiveLoop::TBorrowedRead::Woken:
            break;
        case TUdpReceiveLoop::TBorrowedRead::TimedOut:
            return wait.FWaitObj.try_acquire();
        case TUdpReceiveLoop::TBorrowedRead::Ended:
            // The transport stops (it waits for the socket): the rest of
            // the wait is on the semaphore, as for any other sender.
            GiveBackCmdSocket(reader, wait);
            break;
        }
    }
    return wait.FWaitObj.try_acquire_until(deadline);
}

void TUDPCmdTransfer::SendAck(const TUDPCmd &cmd, bool trace)
{
    SendReply(BuildAckFrame(cmd.FCmdID, cmd.FFromIP), cmd.FFromIP, nullptr, trace);
}

void TUDPCmdTransfer::SendNak(uint16_t cmdID, const QString &ip)
{
    SendReply(BuildNakFrame(cmdID, ip), ip, &FRefusals);
}

// Without a frame it does nothing. A flood counter takes precedence over trace. A failed sending
// is not reported to the caller; the socket is dropped and the next reply opens another.
void TUDPCmdTransfer::SendReply(const std::optional<ByteString> &frame, const QString &ip, TDropTrace *flood,
                                bool trace)
{
    if (!frame)
        return;
    // Traced (or counted) before it leaves: whoever has seen the reply
    // arrive finds its line, or its count, already there.
    if (flood)
        TraceFlood(*flood, ip, [&](const QString &) { return DatagramTraceText(true, ip, *frame); });
    else if (trace)
        TraceDatagram(true, ip, *frame);
    std::lock_guard sock(FReplySockLock);
    if (!FReplySock)
        FReplySock = OpenSendSocket();
    if (FReplySock && SendFrame(FReplySock, false, ip, FSettings.PeerCommandPort, *frame) != 0)
        FReplySock.Reset();
}

// ---- Sending ----------------------------------------------------------------

bool TUDPCmdTransfer::SendSharedMode(const QString &ip, const ByteString &buf, uint16_t port,
                                     TTraceMode trace, bool closeOnError)
{
    // One socket serves several callers, so opening, sending and dropping it happen under
    // FSendSockLock. With closeOnError a failure makes the next caller open a new one; otherwise
    // the old one is kept.
    bool ok = false;
    {
        std::lock_guard sock(FSendSockLock);
        if (!FSendSock)
            FSendSock = OpenSharedSocket();
        if (FSendSock) {
            ok = SendFrame(FSendSock, true, ip, port, buf) == 0;
            if (!ok && closeOnError)
                FSendSock.Reset();
        }
    }
    if (trace == TTraceMode::Always || (trace == TTraceMode::OnSuccess && ok))
        TraceDatagram(true, ip, buf);
    return ok;
}

bool TUDPCmdTransfer::Send(const QString &ip, const ByteString &buf, uint16_t destPort)
{
    return SendSharedMode(ip, buf, destPort, TTraceMode::Always, false);
}

void TUDPCmdTransfer::ReplyOnline(const QString &ip, bool trace)
{
    if (const auto frame = BuildControlFrame(TControlType::OnlineAnswer, ip))
        SendSharedMode(ip, *frame, FSettings.PeerOnlinePort, trace ? TTraceMode::Always : TTraceMode::None,
                       false);
}

void TUDPCmdTransfer::OpenVideo(const QString &ip)
{
    if (const auto frame = BuildControlFrame(TControlType::VideoOn, ip))
        SendSharedMode(ip, *frame, FSettings.PeerCommandPort, TTraceMode::None, true);
}

void TUDPCmdTransfer::CloseVideo(const QString &ip)
{
    if (const auto frame = BuildControlFrame(TControlType::VideoOff, ip))
        SendSharedMode(ip, *frame, FSettings.PeerCommandPort, TTraceMode::None, true);
}

// The caller holds FWaitLock. Entries already removed by an acknowledgement, answer or refusal are
// simply not found.
void TUDPCmdTransfer::RemoveBlocking(const std::shared_ptr<TReplyWait> &wait)
{
    EraseOne(FWaitList, wait);
    EraseOne(FReturnList, wait);
}

// The common gate of the command-sending methods: a null command, too much data or a bad address
// gives no frame, so nothing is registered or sent.
std::optional<ByteString> TUDPCmdTransfer::CmdFrame(uint8_t transCode, const TUDPCmd *cmd,
                                                    const QString &destIP) const
{
    if (!cmd)
        return std::nullopt;
    std::optional<ByteString> frame = ::BuildFrame(transCode, *cmd, destIP);
    if (!frame)
        Trace(
            QStringLiteral("UDP S:%1 not sent: %2 data bytes do not fit a frame (at most %3) or bad address")
                .arg(destIP)
                .arg(cmd->FCmdData.size())
                .arg(kFrameMaxData));
    return frame;
}

// Sends a command and blocks until it is settled: acknowledged, or answered if FWantReturn is set.
// An acknowledgement stops the repeats even while the answer is outstanding. cmd must not be in
// use by another send, since its flags and FReturnCmd are reset here and then filled by the
// receive path.
bool TUDPCmdTransfer::SendCmd(uint8_t transCode, TUDPCmd *cmd, const QString &destIP, uint16_t destPort)
{
    const std::optional<ByteString> frame = CmdFrame(transCode, cmd, destIP);
    if (!frame)
        return false;
    // The result is judged from this send's own flags.
    cmd->FSendSucc = false;
    cmd->FExecSucc = false;
    cmd->FReturnCmd.reset();

    // Shared, because a receiving thread may still hold the wait to release it after this call has
    // returned.
    const auto entry = std::make_shared<TReplyWait>();
    TReplyWait &wait = *entry;
    wait.FCmd = cmd;
    wait.FIP = destIP;
    {
        std::lock_guard lock(FWaitLock);
        FWaitList.push_back(entry);
        if (cmd->FWantReturn)
            FReturnList.push_back(entry);
    }

    // Before the first sending, so that its answer finds the sender reading;
    // given back however the send ends (a Stop waits for it).
    struct TLoan {
        TUDPCmdTransfer &Transfer;
        TReplyWait &Wait;
        TReceivingThread *Reader;
        ~TLoan() { Transfer.GiveBackCmdSocket(Reader, Wait); }
    } loan{*this, wait, BorrowCmdSocket(wait)};
    TReceivingThread *&reader = loan.Reader;
    TFd sock;
    bool woken = false, acked = false;
    for (int attempt = 0; attempt < kSendAttempts && !woken && !acked; ++attempt) {
        if (!sock)
            sock = TakeSendSocket();
        if (!sock)
            continue;
        if (const int err = SendFrame(sock, false, destIP, destPort, *frame)) {
            // This attempt is lost; the next one gets a new socket.
            Trace(SocketErrorTraceText(err));
            sock.Reset();
            continue;
        }
        TraceDatagram(true, destIP, *frame);
        // For a command that wants an answer this sleeps the full FReplyTimeOut even if the
        // acknowledgement comes early; the answer or a refusal wakes it sooner.
        woken = AwaitWake(wait, reader,
                          std::chrono::steady_clock::now() + milliseconds(std::max(cmd->FReplyTimeOut, 0)));
        if (!woken) {
            std::lock_guard lock(FWaitLock);
            acked = cmd->FSendSucc;  // acknowledged, the answer still to come
        }
    }

    if (woken || acked) {
        // The answer has the command's time-out from the acknowledgement on.
        bool waitForReply;
        std::chrono::steady_clock::time_point deadline;
        {
            std::lock_guard lock(FWaitLock);
            waitForReply = !wait.FCmdError && cmd->FWantReturn && cmd->FSendSucc && !cmd->FReturnCmd;
            // Counted from the acknowledgement, not from now: acknowledged at 20 ms, with the
            // sender awake at 500 ms and FTimeOut 5000, the wait ends at 5020 ms.
            deadline = wait.FAckTime + milliseconds(std::max(cmd->FTimeOut, 0));
        }
        if (waitForReply)
            AwaitWake(wait, reader, deadline);
    }
    GiveBackCmdSocket(reader, wait);  // the others may read again at once

    // Decided under the wait lock: an answer that came after the last wait
    // ran out but before this point still counts.
    bool result;
    {
        std::lock_guard lock(FWaitLock);
        // Once both lists are clear of the entry, the receive path cannot write to cmd any more,
        // and the caller may destroy it.
        RemoveBlocking(entry);
        if (wait.FCmdError)
            result = false;
        else if (cmd->FWantReturn)
            result = cmd->FExecSucc;
        else
            result = cmd->FSendSucc;
    }
    GiveBackSendSocket(std::move(sock));
    return result;
}

// Probes up to five times, 200 ms each, so a silent peer is given up after about a second. An
// attempt whose sending fails is used up without the wait.
bool TUDPCmdTransfer::CheckIPOnline(const QString &ip)
{
    const std::optional<ByteString> probe = BuildControlFrame(TControlType::OnlineProbe, ip);
    if (!probe)
        return false;
    const auto entry = std::make_shared<TReplyWait>();
    TReplyWait &wait = *entry;
    wait.FIP = ip;
    {
        std::lock_guard lock(FWaitLock);
        FX470CheckWaitList.push_back(entry);
    }
    for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
        if (!SendSharedMode(ip, *probe, FSettings.PeerCommandPort, TTraceMode::OnSuccess, true))
            continue;
        if (wait.FWaitObj.try_acquire_for(milliseconds(kProbeWaitMs)))
            break;
    }
    // The list, not the semaphore, decides: an answer that arrives after the last wait but before
    // this lock still counts.
    std::lock_guard lock(FWaitLock);
    // Still listed means no answer removed it.
    return !EraseOne(FX470CheckWaitList, entry);
}

bool TUDPCmdTransfer::CheckIPBusy(const QString &ip)
{
    std::lock_guard lock(FWaitLock);
    auto has = [&](const auto &list) {
        return std::any_of(list.begin(), list.end(), [&](const auto &w) { return w->FIP == ip; });
    };
    return has(FWaitList) || has(FSynWaitList) || has(FReturnList) || has(FSynReturnList);
}

int TUDPCmdTransfer::WaitingProbeCount(const QString &ip)
{
    std::lock_guard lock(FWaitLock);
    return int(std::count_if(FX470CheckWaitList.begin(), FX470CheckWaitList.end(),
                             [&](const auto &w) { return w->FIP == ip; }));
}

// ---- Pipelined sending ------------------------------------------------------

bool TUDPCmdTransfer::SynSendCmd(uint8_t transCode, TUDPCmd *cmd, const QString &destIP, uint16_t destPort)
{
    // Returns as soon as the datagram is out. The caller must keep cmd alive until it is finished:
    // reported by GetSynSendList, by GetSynRetList if an answer is wanted, or by
    // CheckSynCmdTimeOut, or else withdrawn with ClearSynCmd.
    const std::optional<ByteString> frame = CmdFrame(transCode, cmd, destIP);
    if (!frame)
        return false;
    auto entry = std::make_shared<TReplyWait>();
    entry->FCmd = cmd;
    entry->FIP = destIP;
    entry->FSendTick = GetTickCount32();
    {
        // Registered before the datagram leaves, so that an answer cannot
        // overtake its registration.
        std::lock_guard lock(FWaitLock);
        FSynWaitList.push_back(entry);
        if (cmd->FWantReturn)
            FSynReturnList.push_back(entry);
    }
    bool sent = false;
    // Repeats only a sending that failed locally; a datagram lost on the way shows up later in
    // CheckSynCmdTimeOut.
    for (int attempt = 0; attempt < kSynSendAttempts && !sent; ++attempt) {
        TFd sock = TakeSendSocket();
        if (!sock)
            continue;
        if (const int err = SendFrame(sock, false, destIP, destPort, *frame)) {
            Trace(SocketErrorTraceText(err));
            continue;  // the failed socket goes
        }
        sent = true;
        GiveBackSendSocket(std::move(sock));
    }
    if (sent) {
        TraceDatagram(true, destIP, *frame);
        return true;
    }
    // Nothing went out: leave no entry behind for the caller to wait on.
    std::lock_guard lock(FWaitLock);
    EraseOne(FSynWaitList, entry);
    EraseOne(FSynReturnList, entry);
    return false;
}

// Hands over the commands acknowledged, refused or answered since the last call and empties the
// list, so none is reported again by the next call.
std::vector<TUDPCmd *> TUDPCmdTransfer::GetSynSendList()
{
    std::vector<TUDPCmd *> out;
    std::lock_guard lock(FWaitLock);
    out.swap(FSynSendedList);
    return out;
}

std::vector<TUDPCmd *> TUDPCmdTransfer::GetSynRetList()
{
    std::vector<TUDPCmd *> out;
    std::lock_guard lock(FWaitLock);
    out.swap(FSynRetList);
    return out;
}

// Removes and returns the pipelined commands that waited too long: first those without an
// acknowledgement after FReplyTimeOut, then those without an answer after FTimeOut. Both times
// count from the sending, unlike SendCmd, where the answer's time starts at the acknowledgement.
std::vector<TUDPCmd *> TUDPCmdTransfer::CheckSynCmdTimeOut()
{
    std::vector<TUDPCmd *> out;
    // A time-out of 500 has not expired at 500 ms but has at 501. A negative one expires at once;
    // without the test it would become a huge unsigned number.
    auto expired = [](int timeOut, uint32_t elapsed) { return timeOut < 0 || uint32_t(timeOut) < elapsed; };
    std::lock_guard lock(FWaitLock);
    // Backwards, so that erasing entry i leaves the indexes still to be visited unchanged.
    for (int i = int(FSynWaitList.size()) - 1; i >= 0; --i) {
        std::shared_ptr<TReplyWait> entry = FSynWaitList[i];
        if (!expired(entry->FCmd->FReplyTimeOut, GetTickDiff(entry->FSendTick)))
            continue;
        FSynWaitList.erase(FSynWaitList.begin() + i);
        // The return entry goes as well, so that a late answer cannot reach a command handed back
        // to its owner.
        EraseOne(FSynReturnList, entry);
        out.push_back(entry->FCmd);
    }
    for (int i = int(FSynReturnList.size()) - 1; i >= 0; --i) {
        std::shared_ptr<TReplyWait> entry = FSynReturnList[i];
        if (!expired(entry->FCmd->FTimeOut, GetTickDiff(entry->FSendTick)))
            continue;
        FSynReturnList.erase(FSynReturnList.begin() + i);
        EraseOne(FSynWaitList, entry);
        if (std::find(out.begin(), out.end(), entry->FCmd) == out.end())
            out.push_back(entry->FCmd);
    }
    return out;
}

// Withdraws commands from the four pipelined lists, which then keep no pointer to them; needed
// before destroying commands still under way.
void TUDPCmdTransfer::ClearSynCmd(const std::vector<TUDPCmd *> &cmdList)
{
    auto listed = [&](TUDPCmd *cmd) {
        return std::find(cmdList.begin(), cmdList.end(), cmd) != cmdList.end();
    };
    std::lock_guard lock(FWaitLock);
    std::erase_if(FSynWaitList, [&](const auto &e) { return listed(e->FCmd); });
    std::erase_if(FSynReturnList, [&](const auto &e) { return listed(e->FCmd); });
    std::erase_if(FSynSendedList, listed);
    std::erase_if(FSynRetList, listed);
}

// ---- Posted sending ---------------------------------------------------------

QByteArray PushedKey(const TUDPCmd &cmd)
{
    // Sender address, a zero byte, id, code, sub code and data. The zero ends the address, whose
    // length varies, so that different commands do not run into the same key. A repeat gives an
    // equal key only if its data is unchanged too.
    QByteArray key = cmd.FFromIP.toLatin1();
    key.reserve(key.size() + 5 + cmd.FCmdData.size());
    key.append('\0');
    key.append(char(cmd.FCmdID >> 8));
    key.append(char(cmd.FCmdID & 0xFF));
    key.append(char(cmd.FCmdCode));
    key.append(char(cmd.FSubCode));
    key.append(cmd.FCmdData);
    return key;
}

// Sends one posted frame over a socket of its own. A failure is traced and left to the resend
// schedule, which does not depend on the result.
bool TUDPCmdTransfer::SendPosted(const QString &ip, uint16_t port, const ByteString &frame)
{
    bool ok = false;
    {
        std::lock_guard sock(FPostSockLock);
        if (!FPostSock)
            FPostSock = OpenSendSocket();
        if (FPostSock) {
            const int err = SendFrame(FPostSock, false, ip, port, frame);
            ok = err == 0;
            if (!ok) {
                Trace(SocketErrorTraceText(err));
                FPostSock.Reset();  // the next sending gets a new one
            }
        }
    }
    if (ok)
        TraceDatagram(true, ip, frame);
    return ok;
}

bool TUDPCmdTransfer::PostFrame(const ByteString &frame, const QString &ip, uint16_t port, uint16_t cmdID,
                                int intervalMs)
{
    using TClock = std::chrono::steady_clock;
    const auto due = TClock::now() + milliseconds(std::max(intervalMs, 0));
    {
        // Registered before the datagram leaves, so that its acknowledgement
        // cannot overtake the registration. A second posting of the same id
        // to the same device (the answer to a repeat) starts the count anew.
        std::lock_guard lock(FWaitLock);
        const TPostKey key{ip, cmdID};
        // A new posting replaces the old one in place. The old time stays in FPostOrder, where
        // ResendPosted recognises it by its different Due.
        TPosted &p = FPosted[key];
        p.Frame = frame;
        p.IP = ip;
        p.Port = port;
        p.CmdID = cmdID;
        p.Sends = 1;
        p.IntervalMs = std::max(intervalMs, 0);
        p.Due = due;
        FPostOrder.emplace(due, key);
        const int64_t at = due.time_since_epoch().count();
        // Moved forward only: a later due time must not hide an earlier one. 0 stands for nothing
        // due.
        if (FNextResend.load() == 0 || at < FNextResend.load())
            FNextResend = at;
    }
    const bool sent = SendPosted(ip, port, frame);
    // The receive thread sleeps without a deadline while nothing is posted;
    // it must learn of this one's resend time.
    if (FResendSleeping.exchange(false)) {
        std::lock_guard state(FStateLock);
        if (FCmdRecThread)
            FCmdRecThread->Wake();
    }
    // False reports a failed first sending; the posting stays registered and is still resent.
    return sent;
}

// Sends an answer without blocking and leaves repeats to the receive thread. A non-empty answered
// is the key of the command being answered and makes the frame available to later repeats of it.
bool TUDPCmdTransfer::PostCmd(const TUDPCmd &cmd, const QString &destIP, const QByteArray &answered)
{
    const std::optional<ByteString> frame = CmdFrame(kDefaultTransCode, &cmd, destIP);
    if (!frame)
        return false;
    const uint16_t port = FSettings.PeerCommandPort;
    if (!answered.isEmpty()) {
        using TClock = std::chrono::steady_clock;
        const auto now = TClock::now();
        std::lock_guard lock(FAnswerLock);
        ExpireAnswers(FAnswerMemory, now);
        // Under one lock the key passes from held to answered, so a repeat arriving now finds one
        // or the other and is not taken for new.
        FAnswerMemory.Answers.insert(answered, {*frame, destIP, port, cmd.FCmdID, cmd.FReplyTimeOut, now});
        FAnswerMemory.Order.emplace_back(now, answered);
        FAnswerMemory.Held.remove(answered);
    }
    return PostFrame(*frame, destIP, port, cmd.FCmdID, cmd.FReplyTimeOut);
}

void TUDPCmdTransfer::ExpireAnswers(TAnswerMemory &m, std::chrono::steady_clock::time_point now)
{
    // Bounded by time, and by count against a flood of distinct commands.
    constexpr qsizetype kMaxAnswers = 1 << 18;
    const auto oldest = now - milliseconds(kAnswerMemoryMs);
    while (!m.Order.empty() && (m.Order.front().first < oldest || m.Order.size() > size_t(kMaxAnswers))) {
        const auto it = m.Answers.constFind(m.Order.front().second);
        // A key answered again later has a newer entry of its own.
        if (it != m.Answers.constEnd() && it->When == m.Order.front().first)
            m.Answers.erase(it);
        m.Order.pop_front();
    }
}

// Looks without posting or clearing up, hence its own age check: an answer past its time may still
// be in the table.
bool TUDPCmdTransfer::AnswerRemembered(const TUDPCmd &pushed)
{
    const auto now = std::chrono::steady_clock::now();
    const QByteArray key = PushedKey(pushed);
    std::lock_guard lock(FAnswerLock);
    if (FAnswerMemory.Answers.isEmpty())
        return false;
    const auto it = FAnswerMemory.Answers.constFind(key);
    return it != FAnswerMemory.Answers.constEnd() && now - it->When < milliseconds(kAnswerMemoryMs);
}

// Posts the remembered frame again, under its old id, for a command that came again. False means
// that no answer is remembered and the caller has to handle the command itself.
bool TUDPCmdTransfer::RepostAnswer(const TUDPCmd &pushed)
{
    const auto now = std::chrono::steady_clock::now();
    const QByteArray key = PushedKey(pushed);
    TAnswerMemory::TAnswer answer;
    {
        std::lock_guard lock(FAnswerLock);
        ExpireAnswers(FAnswerMemory, now);
        const auto it = FAnswerMemory.Answers.constFind(key);
        if (it == FAnswerMemory.Answers.constEnd())
            return false;
        answer = *it;
    }
    PostFrame(answer.Frame, answer.IP, answer.Port, answer.CmdID, answer.IntervalMs);
    return true;
}

// The caller holds FWaitLock. The entry in FPostOrder stays until its time comes and is then
// skipped.
bool TUDPCmdTransfer::FilePostAck(const TUDPCmd &ack)
{
    return FPosted.erase(TPostKey{ack.FFromIP, ack.FCmdID}) > 0;
}

int TUDPCmdTransfer::PendingPosts()
{
    std::lock_guard lock(FWaitLock);
    return int(FPosted.size());
}

// Run by the command port's thread before it waits. Returns how many milliseconds it may sleep: -1
// without limit, 0 not at all. Due postings are sent again or, after three sendings, given up:
// with an interval of 500 ms they leave at about 0, 500 and 1000 and end at 1500.
int TUDPCmdTransfer::ResendPosted()
{
    using TClock = std::chrono::steady_clock;
    const int64_t next = FNextResend.load();
    const auto now = TClock::now();
    if (next == 0) {
        FResendSleeping = true;
        // A posting between the read above and the flag finds the flag
        // set only now: look once more.
        if (FNextResend.load() == 0)
            return -1;
        FResendSleeping = false;
    } else if (now.time_since_epoch().count() < next) {
        const auto left = std::chrono::nanoseconds(next - now.time_since_epoch().count());
        // Rounded up, as waking early would find nothing due: 2.3 ms left gives 2 + 1 = 3.
        return int(std::chrono::duration_cast<milliseconds>(left).count()) + 1;
    }
    std::vector<TPosted> due;
    {
        std::lock_guard lock(FWaitLock);
        while (!FPostOrder.empty() && FPostOrder.top().first <= now) {
            const auto [at, key] = FPostOrder.top();
            FPostOrder.pop();
            const auto it = FPosted.find(key);
            // Acknowledged meanwhile, or posted again since (a later entry).
            if (it == FPosted.end() || it->second.Due != at)
                continue;
            TPosted &p = it->second;
            if (p.Sends >= kSendAttempts) {
                // The last sending had its wait: the answer is given up,
                // as a blocking send gives up after its attempts.
                FPosted.erase(it);
                ++FPostsGivenUp;
                continue;
            }
            ++p.Sends;
            p.Due = now + milliseconds(p.IntervalMs);
            FPostOrder.emplace(p.Due, key);
            // A copy, so that the sending below needs no FWaitLock and an acknowledgement may
            // erase the original meanwhile.
            due.push_back(p);
        }
        FNextResend = FPostOrder.empty() ? 0 : FPostOrder.top().first.time_since_epoch().count();
    }
    for (const TPosted &p : due)
        SendPosted(p.IP, p.Port, p.Frame);
    const int64_t after = FNextResend.load();
    if (after == 0) {
        // Pairs with PostFrame, which sets the time first and then tests the flag: either this
        // thread sees the new time, or PostFrame sees the flag and wakes it.
        FResendSleeping = true;
        if (FNextResend.load() == 0)
            return -1;
        FResendSleeping = false;
        return 0;
    }
    const int64_t left = after - TClock::now().time_since_epoch().count();
    return left <= 0 ? 0 : int(left / 1000000) + 1;
}

// ---- Queues -----------------------------------------------------------------

std::unique_ptr<TUDPCmd> TUDPCmdTransfer::PickCmd()
{
    std::lock_guard lock(FLock);
    if (FCmdList.empty())
        return nullptr;
    std::unique_ptr<TUDPCmd> cmd = std::move(FCmdList.front());
    FCmdList.pop_front();
    FCmdKnown.pop_front();
    return cmd;
}

int DrainCmds(TUDPCmdTransfer &transfer, int budgetMs, const std::function<void(TUDPCmd &)> &handle)
{
    return DrainCmds(transfer, std::chrono::milliseconds(budgetMs), handle);
}

// Handles commands until the queue is empty or the budget spent. The clock is read after each
// command, so a waiting command is handled even with a budget of 0, and the last may overrun: with
// 5 ms and 3 ms per command it stops after two, at 6 ms.
int DrainCmds(TUDPCmdTransfer &transfer, std::chrono::microseconds budget,
              const std::function<void(TUDPCmd &)> &handle)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 budgetNs = qint64(budget.count()) * 1000;
    int taken = 0;
    while (std::unique_ptr<TUDPCmd> cmd = transfer.PickCmd()) {
        ++taken;
        handle(*cmd);
        if (clock.nsecsElapsed() >= budgetNs)
            break;
    }
    return taken;
}

int TUDPCmdTransfer::QueuedCmdCount() const
{
    std::lock_guard lock(FLock);
    return int(FCmdList.size());
}

std::unique_ptr<TX470ConfigMsg> TUDPCmdTransfer::PickConfigMsg()
{
    std::lock_guard lock(FLock);
    if (FConfigMsgList.empty())
        return nullptr;
    std::unique_ptr<TX470ConfigMsg> msg = std::move(FConfigMsgList.front());
    FConfigMsgList.pop_front();
    return msg;
}

void TUDPCmdTransfer::ClearConfigMsg()
{
    // Emptied by a swap, so the messages are destroyed after the lock is released.
    std::deque<std::unique_ptr<TX470ConfigMsg>> old;
    {
        std::lock_guard lock(FLock);
        old.swap(FConfigMsgList);
    }
}

// ---- The program's transport ------------------------------------------------

namespace {
std::unique_ptr<TUDPCmdTransfer> &GlobalTransfer()
{
    static std::unique_ptr<TUDPCmdTransfer> transfer;
    return transfer;
}
}  // namespace

TUDPCmdTransfer &UDPCmdTransfer()
{
    auto &t = GlobalTransfer();
    if (!t)
        t = std::make_unique<TUDPCmdTransfer>();
    return *t;
}

// Replaces the program's transport without starting it. References obtained from UDPCmdTransfer
// before this call become invalid.
void InitUDPCmdTransfer(TTransferSettings settings)
{
    auto &t = GlobalTransfer();
    // The old one goes first; its destructor stops it, so its ports are free before a successor
    // can bind them.
    t.reset();
    t = std::make_unique<TUDPCmdTransfer>(std::move(settings));
}

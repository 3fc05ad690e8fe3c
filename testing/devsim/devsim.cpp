/*
 * Runs simulated devices and network controllers on UDP sockets, each endpoint with one loop that
 * sends delayed datagrams when due and handles those that arrive. A datagram goes from Receive to
 * the subclass's Handle, whose immediate sends are collected in a thread-local list; then it is
 * recorded, and only then do the collected sends leave. FMutex guards the record, the delayed
 * queue and the scripted behaviour, since other threads may read or change them while the loop
 * runs. Sockets have to be added before the thread starts, and the first one added is the one
 * answers normally leave from.
 */
#include "devsim.h"

#include "udpsocket.h"
#include "x470configmsg.h"

#include <QLoggingCategory>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDevSim, "quorvin.devsim")

namespace {

using Clock = std::chrono::steady_clock;

// While an endpoint thread handles a datagram: the sends it asks for at once,
// held until the datagram is recorded. Whoever sees a device's answer or
// acknowledgement then also finds the frame that caused it in the record,
// however the threads are scheduled.
thread_local std::vector<TSimEndpoint::THeldSend> *tHeldSends = nullptr;

bool RawSend(int fd, const QString &ip, uint16_t port, const ByteString &bytes)
{
    return fd >= 0 && UdpSendTo(fd, ip, port, bytes) == 0;
}

// A socket on ip:port that may also send to a broadcast address.
TFd OpenBound(const QString &ip, uint16_t port, QString *error)
{
    const std::optional<uint32_t> address = ParseIPv4(ip);
    if (!address) {
        if (error)
            *error = QStringLiteral("bad address %1").arg(ip);
        return {};
    }
    TFd fd = BindUdp(*address, port);
    if (!fd) {
        if (error)
            *error = QStringLiteral("%1:%2: %3")
                         .arg(ip)
                         .arg(port)
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return fd;
    }
    // Without SO_BROADCAST the system refuses a send to a broadcast address.
    const int on = 1;
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return fd;
}

// Text that does not parse counts as 0, so the address still fills its four-byte field and later
// offsets hold.
ByteString IPBytes(const QString &ip)
{
    return IntToBytes(ParseIPv4(ip).value_or(0), 4);
}

QString DottedAt(const ByteString &b, int at)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(uint8_t(b[at]))
        .arg(uint8_t(b[at + 1]))
        .arg(uint8_t(b[at + 2]))
        .arg(uint8_t(b[at + 3]));
}

}  // namespace

// The code and sub code at offsets 8 and 9 are read only once CheckFrame has passed.
bool TSimFrame::IsCommand() const
{
    if (!CheckFrame(Bytes))
        return false;
    const uint8_t code = uint8_t(Bytes[8]), sub = uint8_t(Bytes[9]);
    return !IsAckCode(code, sub) && !IsNakCode(code, sub);
}

bool TSimFrame::IsAck() const
{
    return CheckFrame(Bytes) && IsAckCode(uint8_t(Bytes[8]), uint8_t(Bytes[9]));
}

bool TSimFrame::IsNak() const
{
    return CheckFrame(Bytes) && IsNakCode(uint8_t(Bytes[8]), uint8_t(Bytes[9]));
}

// With n = 2 the first two commands get no acknowledgement and the third gets a normal one. A
// negative n counts as 0; cast directly to size_t it would become a huge length.
TSimFaults TSimFaults::DropFirstAcks(int n)
{
    TSimFaults f;
    f.AckScript.assign(size_t(std::max(n, 0)), TSimAckStep{TSimAckAction::Drop, 0});
    return f;
}

// Only the acknowledgement waits. Unless ReplyDelayMs is set as well, the answer goes at once and
// so arrives before it.
TSimFaults TSimFaults::DelayFirstAcks(int n, int delayMs)
{
    TSimFaults f;
    f.AckScript.assign(size_t(std::max(n, 0)), TSimAckStep{TSimAckAction::Delay, delayMs});
    return f;
}

// ---- Endpoint ---------------------------------------------------------------

TSimEndpoint::TSimEndpoint() = default;

// When this runs the derived part is already destroyed, and a running thread could still call the
// virtual Handle. The derived destructors therefore stop the loop first, and this is a second
// call.
TSimEndpoint::~TSimEndpoint()
{
    Stop();
}

// FSockets and FPorts grow together, so one index names a socket and its port in both. The order
// of the calls fixes the index that SendFrom takes. multicastGroup is in host byte order, and 0
// means no group.
bool TSimEndpoint::AddSocket(const QString &ip, uint16_t port, QString *error, uint32_t multicastGroup,
                             const QString &interfaceIP)
{
    TFd fd = OpenBound(ip, port, error);
    if (!fd)
        return false;
    if (multicastGroup) {
        ip_mreq req{};
        req.imr_multiaddr.s_addr = htonl(multicastGroup);
        // Without a usable interface address the system chooses the interface.
        req.imr_interface.s_addr = htonl(ParseIPv4(interfaceIP).value_or(INADDR_ANY));
        if (::setsockopt(fd.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) != 0) {
            if (error)
                *error = QStringLiteral("join %1: %2").arg(ip, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    FSockets.push_back(std::move(fd));
    FPorts.push_back(port);
    return true;
}

bool TSimEndpoint::StartThread()
{
    if (FLoop.Running())
        return false;
    std::vector<int> fds;
    for (const TFd &fd : FSockets)
        fds.push_back(fd.Get());
    // The loop gets bare descriptors in the order of FSockets, which is why a datagram's Socket
    // index also fits FPorts. FSockets keeps ownership and must not change while the loop runs.
    return FLoop.Start(
        std::move(fds), kBufferSize, [this](const TUdpDatagram &d) { Receive(d); },
        [this] { return SendDue(); });
}

void TSimEndpoint::Stop()
{
    FLoop.Stop();
}

// A max of 0 lifts the limit. Lowering it removes nothing by itself; trimming happens when the
// next datagram is recorded.
void TSimEndpoint::SetMaxFrames(size_t max)
{
    std::lock_guard lock(FMutex);
    FMaxFrames = max;
}

// Returns a copy, so the caller can walk it while the endpoint thread goes on appending and
// trimming.
std::vector<TSimFrame> TSimEndpoint::Frames() const
{
    std::lock_guard lock(FMutex);
    return FFrames;
}

// A device's place in its acknowledgement script is counted separately and does not change here.
void TSimEndpoint::ClearFrames()
{
    std::lock_guard lock(FMutex);
    FFrames.clear();
}

// pred is tested before any waiting, so frames recorded earlier count too. Clear the record first
// when only new frames matter.
bool TSimEndpoint::WaitFor(const std::function<bool(const std::vector<TSimFrame> &)> &pred,
                           int timeoutMs) const
{
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(FFrames); });
}

// pred runs with FMutex held, so it must not call back into methods that take the lock.
int TSimEndpoint::CountFrames(const std::function<bool(const TSimFrame &)> &pred) const
{
    std::lock_guard lock(FMutex);
    return int(std::count_if(FFrames.begin(), FFrames.end(), pred));
}

// While this thread handles a datagram, an immediate send is only noted and true means accepted,
// not sent. On other threads it goes out at once and the result is that of the send. The note
// holds the descriptor, not the index, so a handler may also send through another endpoint.
bool TSimEndpoint::SendFrom(int socketIndex, const QString &ip, uint16_t port, const ByteString &bytes,
                            int delayMs)
{
    if (socketIndex < 0 || socketIndex >= int(FSockets.size()))
        return false;
    const int fd = FSockets[size_t(socketIndex)].Get();
    if (delayMs <= 0 && tHeldSends) {
        tHeldSends->push_back({fd, QString(), ip, port, bytes});
        return true;
    }
    if (delayMs <= 0)
        return RawSend(fd, ip, port, bytes);
    {
        std::lock_guard lock(FMutex);
        FPending.push_back({Clock::now() + std::chrono::milliseconds(delayMs), fd, ip, port, bytes});
    }
    FLoop.Wake();  // the wait's limit changes
    return true;
}

// During handling the send is noted with descriptor -1, which tells SendHeld to open a socket on
// localIP for it.
bool TSimEndpoint::SendFromAddress(const QString &localIP, const QString &ip, uint16_t port,
                                   const ByteString &bytes)
{
    if (tHeldSends) {
        tHeldSends->push_back({-1, localIP, ip, port, bytes});
        return true;
    }
    return SendFromOwnSocket(localIP, ip, port, bytes);
}

// Port 0 lets the system pick a free port, so the receiver sees both a different address and a
// different port. The socket lives for this one send.
bool TSimEndpoint::SendFromOwnSocket(const QString &localIP, const QString &ip, uint16_t port,
                                     const ByteString &bytes)
{
    QString error;
    const TFd fd = OpenBound(localIP, 0, &error);
    return fd && RawSend(fd.Get(), ip, port, bytes);
}

void TSimEndpoint::SendHeld(const std::vector<THeldSend> &held)
{
    // What leaves one socket back to back (an acknowledgement and its
    // answer) goes in one system call, as a device's firmware hands both to
    // its network chip at once.
    std::vector<TUdpOutgoing> batch;
    std::vector<const THeldSend *> of;
    // A short count from SendUdpMany means the datagram at done failed; it is logged and skipped
    // so the rest still go. If the second of three fails, done goes from 1 to 2 and the third is
    // sent next.
    auto flush = [&](int fd) {
        for (size_t done = 0; done < batch.size();) {
            done += SendUdpMany(fd, batch.data() + done, batch.size() - done);
            if (done < batch.size()) {
                qCWarning(lcDevSim) << "send to" << of[done]->IP << of[done]->Port << "failed";
                ++done;
            }
        }
        batch.clear();
        of.clear();
    };
    int fd = -1;
    for (const THeldSend &h : held) {
        // Only neighbouring sends from the same socket share a batch, so the order asked for is
        // kept across sockets. Descriptors 5, 5, -1 give one batch of two, then a send from an own
        // socket.
        if (h.Fd != fd) {
            flush(fd);
            fd = h.Fd;
        }
        if (h.Fd < 0) {
            if (!SendFromOwnSocket(h.LocalIP, h.IP, h.Port, h.Bytes))
                qCWarning(lcDevSim) << "send from" << h.LocalIP << "failed";
            continue;
        }
        const std::optional<uint32_t> address = ParseIPv4(h.IP);
        if (!address) {
            qCWarning(lcDevSim) << "send to" << h.IP << h.Port << "failed";
            continue;
        }
        // The batch points into held's bytes, so held must stay unchanged until the flush.
        batch.push_back({*address, h.Port, h.Bytes.constData(), size_t(h.Bytes.size())});
        of.push_back(&h);
    }
    // The last batch has no change of socket after it to send it.
    flush(fd);
}

int TSimEndpoint::SendDue()
{
    // The delayed sends that are due go now; the wait lasts until the next.
    int timeout = -1;
    std::vector<TPending> due;
    {
        std::lock_guard lock(FMutex);
        const auto now = Clock::now();
        for (auto it = FPending.begin(); it != FPending.end();) {
            if (it->Due <= now) {
                due.push_back(std::move(*it));
                it = FPending.erase(it);
            } else {
                // The cast rounds down, so one is added to wake after the due time: 2.7 ms left
                // gives 3. Without it, less than a millisecond left would give 0 and the loop
                // would spin.
                const auto ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(it->Due - now).count() + 1;
                timeout = timeout < 0 ? int(ms) : std::min(timeout, int(ms));
                ++it;
            }
        }
    }
    // Sent after the lock is released, so a slow send does not hold up threads that read the
    // record or queue sends.
    for (const TPending &p : due)
        RawSend(p.Socket, p.IP, p.Port, p.Bytes);
    // After sending, 0 asks for another pass at once, because the limit for the remaining entries
    // was worked out before the sends took their time.
    return due.empty() ? timeout : 0;
}

void TSimEndpoint::Receive(const TUdpDatagram &d)
{
    TSimFrame frame;
    frame.Bytes = ByteString(reinterpret_cast<const char *>(d.Data), int(d.Size));
    frame.FromIP = IPToText(d.From);
    frame.FromPort = d.FromPort;
    frame.LocalPort = FPorts[d.Socket];
    frame.When = Clock::now();
    std::vector<THeldSend> &held = FHeld;
    held.clear();
    tHeldSends = &held;
    // Sends asked for before an exception stay in held and still leave below.
    try {
        Handle(frame);
    } catch (const std::exception &e) {
        // A handler's failure loses its answer, not the simulator.
        qCWarning(lcDevSim) << "a handler failed:" << e.what();
    } catch (...) {
        // As above, for what is no standard exception.
        qCWarning(lcDevSim) << "a handler failed";
    }
    // If this stayed set, a later immediate send on this thread would land in a list that the next
    // datagram clears.
    tHeldSends = nullptr;
    // Recorded after the handling, so a frame in the record has had its
    // effects; sent after the recording, so an answer implies the record.
    {
        std::lock_guard lock(FMutex);
        // Dropping a quarter at once keeps the costly shift of the vector rare. At the default
        // 100000, the next frame removes 25000 and leaves 75001. A limit below 4 still removes
        // one.
        if (FMaxFrames > 0 && FFrames.size() >= FMaxFrames)
            FFrames.erase(FFrames.begin(),
                          FFrames.begin() + std::ptrdiff_t(std::max<size_t>(FMaxFrames / 4, 1)));
        FFrames.push_back(std::move(frame));
    }
    FChanged.notify_all();
    SendHeld(held);
}

// ---- Device -----------------------------------------------------------------

TSimDevice::TSimDevice(TConfig config) : FConfig(std::move(config)) {}

TSimDevice::~TSimDevice()
{
    Stop();
}

// The command socket must come first: index 0 is the one used for pushes, probes, acknowledgements
// and answers. The online socket only receives.
bool TSimDevice::Start(QString *error)
{
    if (!AddSocket(FConfig.IP, FConfig.CommandPort, error))
        return false;
    if (!AddSocket(FConfig.IP, FConfig.OnlinePort, error))
        return false;
    return StartThread();
}

// Restarts the acknowledgement script at its first step and discards held acknowledgements, which
// are then never sent. Sends already queued with a delay still go out.
void TSimDevice::SetFaults(TSimFaults faults)
{
    std::lock_guard lock(FMutex);
    FFaults = std::move(faults);
    FCommandCount = 0;
    FHeldAcks.clear();
}

// Sub codes end at 255, so 256 is free to mean any of them, and the factor 512 keeps codes apart:
// code 2 gives 1280 here, while code 2 with sub code 5 gives 1029.
void TSimDevice::SetHandler(uint8_t code, TSimHandler handler)
{
    std::lock_guard lock(FMutex);
    FHandlers[code * 512 + 256] = std::move(handler);
}

// An exact entry wins over the one for the whole code, whichever was installed first. An empty
// handler here hides that one and brings back the default reply.
void TSimDevice::SetHandler(uint8_t code, uint8_t subCode, TSimHandler handler)
{
    std::lock_guard lock(FMutex);
    FHandlers[code * 512 + subCode] = std::move(handler);
}

// An empty payload still produces an answer, one without data. To send none, install a handler
// that returns nullopt.
void TSimDevice::SetDefaultReply(const ByteString &payload)
{
    std::lock_guard lock(FMutex);
    FDefaultReply = payload;
}

bool TSimDevice::Push(const QString &pcIP, uint8_t code, uint8_t subCode, uint16_t cmdID,
                      const ByteString &data, int repeat)
{
    const auto frame = BuildFrame(kDefaultTransCode, pcIP, code, subCode, cmdID, data);
    if (!frame)
        return false;
    bool ok = true;
    // The send stands before "&& ok" so that every repeat is tried even after one has failed.
    for (int i = 0; i < repeat; ++i)
        ok = SendFrom(0, pcIP, FConfig.PcCommandPort, *frame) && ok;
    return ok;
}

// Does not wait for the PC's answer, which Handle merely records; look for it with WaitFor or
// Frames.
bool TSimDevice::ProbePC(const QString &pcIP)
{
    const auto frame = BuildControlFrame(TControlType::OnlineProbe, pcIP);
    return frame && SendFrom(0, pcIP, FConfig.PcCommandPort, *frame);
}

// Nothing is built or checked here, so malformed datagrams can be sent as well.
bool TSimDevice::SendRaw(const QString &ip, uint16_t port, const ByteString &bytes)
{
    return SendFrom(0, ip, port, bytes);
}

std::vector<TSimFrame> TSimDevice::CommandFrames() const
{
    std::vector<TSimFrame> out;
    // Frames() returns a copy that lives as long as the loop, so moving out of it leaves the
    // record intact.
    for (TSimFrame &f : Frames())
        if (f.IsCommand())
            out.push_back(std::move(f));
    return out;
}

// Sorts out control frames, stray ports, bad frames and acknowledgements in turn, so that only
// valid commands reach the script and the handlers.
void TSimDevice::Handle(const TSimFrame &frame)
{
    const ByteString &data = frame.Bytes;
    const QString &peer = frame.FromIP;
    TSimFaults faults;
    {
        std::lock_guard lock(FMutex);
        faults = FFaults;
    }
    if (const auto type = ControlFrameType(data)) {
        if (*type == TControlType::OnlineProbe && faults.AnswerProbes &&
            frame.LocalPort == FConfig.CommandPort) {
            if (const auto answer = BuildControlFrame(TControlType::OnlineAnswer, peer))
                SendFrom(0, peer, FConfig.PcOnlinePort, *answer);
        }
        return;  // online answers and video on/off are only recorded
    }
    if (frame.LocalPort != FConfig.CommandPort)
        return;
    // A bad frame is refused only if an id can be taken from it. It does not use up a step of the
    // acknowledgement script.
    if (!CheckFrame(data)) {
        if (const auto id = RefusalIdOf(data))
            if (const auto nak = BuildNakFrame(*id, peer))
                SendFrom(0, peer, FConfig.PcCommandPort, *nak);
        return;
    }
    const uint8_t code = uint8_t(data[8]), sub = uint8_t(data[9]);
    // Answering acknowledgements or refusals could set both sides replying to each other without
    // end. A command met with silence neither advances the script nor releases a held
    // acknowledgement.
    if (IsAckCode(code, sub) || IsNakCode(code, sub) || faults.Silent)
        return;
    TSimRequest req;
    req.Code = code;
    req.SubCode = sub;
    // The high byte comes first: 0x12, 0x34 gives 0x1234. Without the casts, bytes from 0x80 up
    // could count as negative.
    req.CmdID = uint16_t(uint8_t(data[10]) * 256 + uint8_t(data[11]));
    req.Data = data.mid(12, data.size() - kFrameOverhead);
    req.FromIP = peer;

    TSimAckStep step;
    TSimHandler handler;
    ByteString defaultReply;
    std::vector<std::pair<QString, ByteString>> released;
    {
        // Everything the command needs is copied out under one lock, and the handler runs after it
        // is released. A handler may therefore call SetFaults, SetHandler or a delayed send, which
        // would otherwise deadlock on FMutex.
        std::lock_guard lock(FMutex);
        released.swap(FHeldAcks);
        // With a script of two steps, counts 0 and 1 use them and count 2 keeps the default, a
        // normal acknowledgement.
        if (FCommandCount < int(FFaults.AckScript.size()))
            step = FFaults.AckScript[size_t(FCommandCount)];
        ++FCommandCount;
        auto it = FHandlers.find(code * 512 + sub);
        if (it == FHandlers.end())
            it = FHandlers.find(code * 512 + 256);
        if (it != FHandlers.end())
            handler = it->second;
        defaultReply = FDefaultReply;
    }
    // Released ahead of everything for this command, so the late acknowledgement arrives before
    // the current one.
    for (const auto &[to, ack] : released)
        SendFrom(0, to, FConfig.PcCommandPort, ack);
    // The handler is not run for a refused command, so its effects do not happen either.
    if (faults.Refuse) {
        if (const auto nak = BuildNakFrame(req.CmdID, peer))
            SendFrom(0, peer, FConfig.PcCommandPort, *nak);
        return;
    }

    std::optional<ByteString> reply;
    // AckWithoutAnswer skips the handler as well, not just its answer.
    if (!faults.AckWithoutAnswer) {
        // Runs before the acknowledgement is asked for, so anything the handler pushes at once
        // leaves ahead of it.
        std::optional<ByteString> payload =
            handler ? handler(*this, req) : std::optional<ByteString>(defaultReply);
        if (payload) {
            // Cut before the frame is built, so length and checksum match the shortened payload
            // and only the content is wrong.
            if (faults.TruncatedPayload && !payload->isEmpty())
                payload->chop(1);
            reply = BuildFrame(kDefaultTransCode, peer, code, ReplySubCode(code, sub), req.CmdID, *payload);
            // Inverting all bits of the last byte is sure to change it, for example 0x3C to 0xC3.
            if (reply && faults.BadChecksum)
                (*reply)[reply->size() - 1] = char(uint8_t((*reply)[reply->size() - 1]) ^ 0xFF);
        }
    }
    auto sendAck = [&] {
        if (step.Action == TSimAckAction::Drop)
            return;
        const auto ack = BuildAckFrame(req.CmdID, peer);
        // Stored after this command took the earlier held ones, so it waits for the next command.
        if (ack && step.Action == TSimAckAction::HoldUntilNext) {
            std::lock_guard lock(FMutex);
            FHeldAcks.emplace_back(peer, *ack);
        } else if (ack)
            SendFrom(0, peer, FConfig.PcCommandPort, *ack,
                     step.Action == TSimAckAction::Delay ? step.DelayMs : 0);
    };
    auto sendReply = [&] {
        if (!reply)
            return;
        // ReplyDelayMs has effect only for answers from the device's own address.
        if (!faults.AnswerFromIP.isEmpty())
            SendFromAddress(faults.AnswerFromIP, peer, FConfig.PcCommandPort, *reply);
        else
            SendFrom(0, peer, FConfig.PcCommandPort, *reply, faults.ReplyDelayMs);
    };
    // Held sends keep the order in which they are asked for, so this order is the one on the wire
    // unless a delay applies.
    if (faults.ReplyBeforeAck) {
        sendReply();
        sendAck();
    } else {
        sendAck();
        sendReply();
    }
}

// ---- Network controller -----------------------------------------------------

TSimNetController::TSimNetController(TConfig config) : FConfig(std::move(config)) {}

TSimNetController::~TSimNetController()
{
    Stop();
}

// The controller's own address goes first to become socket 0. The other sockets are needed
// because, on Linux, a socket bound to a single host address does not receive broadcast or group
// datagrams.
bool TSimNetController::Start(QString *error)
{
    if (!AddSocket(FConfig.IP, FConfig.Port, error))
        return false;
    if (!FConfig.BroadcastIP.isEmpty() && !AddSocket(FConfig.BroadcastIP, FConfig.Port, error))
        return false;
    if (!FConfig.MulticastGroup.isEmpty()) {
        const auto group = ParseIPv4(FConfig.MulticastGroup);
        if (!group || !AddSocket(FConfig.MulticastGroup, FConfig.Port, error, *group, FConfig.IP))
            return false;
    }
    return StartThread();
}

ByteString TSimNetController::SearchAnswer() const
{
    ByteString out("SWITCH");
    out.append(char(kX470TypeSearch));
    out.append(char(0x01));
    out.append(IPBytes(FConfig.IP));   // 8..11: own address (not read by the PC)
    out.append(ByteString(16, '\0'));  // 12..27
    // Mask at 28..31, gateway at 32..35.
    out.append(IPBytes(FConfig.Mask));
    out.append(IPBytes(FConfig.Gateway));
    // "00-1A-2B-3C-4D-5E" loses its dashes and becomes six bytes at 36..41; text that is not hex
    // becomes six zeros. The four settings follow at 42..45.
    out.append(HexToBytes(FConfig.Mac.toLatin1().replace('-', "")).value_or(ByteString(6, '\0')).left(6));
    out.append(char(FConfig.CommType));
    out.append(char(FConfig.Baud));
    out.append(char(FConfig.VideoTimeOut));
    out.append(char(FConfig.AudioTimeOut));
    return out;
}

// Each message type has its own minimum size, checked before its fixed offsets are read. Anything
// else is recorded without an answer.
void TSimNetController::Handle(const TSimFrame &frame)
{
    const ByteString &data = frame.Bytes;
    if (!IsX470ConfigMsg(data) || data.size() < 8)
        return;
    const uint8_t type = uint8_t(data[6]);
    // Answers always leave from the controller's own address (socket 0).
    if (type == kX470TypeSearch && data.size() >= kX470SearchRequestSize) {
        SendFrom(0, frame.FromIP, FConfig.PcPort, SearchAnswer());
    } else if (type == kX470TypeIPConfig && data.size() >= kX470IPConfigRequestSize) {
        // Several controllers can receive the same request, so only the one whose current address
        // stands at offset 8 acts on it.
        if (DottedAt(data, 8) != FConfig.IP)
            return;
        {
            // The new settings are stored only for the getters. FConfig stays as it is, so
            // searches are still answered with the old address.
            std::lock_guard lock(FMutex);
            FNewIP = DottedAt(data, 12);
            FNewMask = DottedAt(data, 16);
            FNewGate = DottedAt(data, 20);
            QStringList mac;
            for (int i = 24; i < 30; ++i)
                mac << QString::fromLatin1(BytesToHex(data.mid(i, 1)));
            FNewMac = mac.join(QLatin1Char('-'));
        }
        ByteString done("SWITCH");
        done.append(char(kX470TypeIPConfig));
        done.append(char(0x01));
        // Echoes bytes 8..29: four addresses of 4 bytes and the 6-byte MAC make 22.
        done.append(data.mid(8, 22));
        SendFrom(0, frame.FromIP, FConfig.PcPort, done);
    }
}

// The endpoint thread stores the values before the request is recorded and confirmed, so wait for
// either before reading.
QString TSimNetController::NewIP() const
{
    std::lock_guard lock(FMutex);
    return FNewIP;
}

QString TSimNetController::NewMask() const
{
    std::lock_guard lock(FMutex);
    return FNewMask;
}

QString TSimNetController::NewGateway() const
{
    std::lock_guard lock(FMutex);
    return FNewGate;
}

QString TSimNetController::NewMac() const
{
    std::lock_guard lock(FMutex);
    return FNewMac;
}

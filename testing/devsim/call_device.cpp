/*
 * Plays one intercom device that a console can call and that can call the console. Requests pass
 * through HandleRequest and Respond, which answer as scripted and move the call state. What the
 * device sends of its own accord is queued in FPushes, sent and repeated by PushLoop on its own
 * thread, and closed by HandleAnswer when the console replies. Scripts run on another thread and
 * drive the same queue step by step. FMutex guards state, log, queue and script flags, and
 * FChanged wakes those waiting for a change. The media hook has its own FMediaMutex, which is
 * taken before FMutex, never after it.
 */
#include "call_device.h"

#include "devaddr.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint8_t kCall = 0x10;
constexpr uint8_t kDevice = 0xE0;
constexpr uint8_t kEvent = 0xE2;
constexpr uint8_t kMessage = 0xE5;

// Ties a request's code pair to the operation under which tests script and count it.
struct TOpKey {
    TSimCallOp Op;
    uint8_t Code;
    uint8_t SubCode;
};

// The console requests this device answers.
const TOpKey kOps[] = {
    {TSimCallOp::Link, kCall, 0x01},        {TSimCallOp::UnLink, kCall, 0x02},
    {TSimCallOp::Dial, kCall, 0x03},        {TSimCallOp::Mon, kCall, 0x04},
    {TSimCallOp::State, kCall, 0x05},       {TSimCallOp::StatuCheck, kCall, 0x06},
    {TSimCallOp::LinkStatus, kCall, 0x07},  {TSimCallOp::ForceUnLink, kCall, 0x08},
    {TSimCallOp::ResetX470, kDevice, 0x01}, {TSimCallOp::ResetIPC, kDevice, 0x02},
    {TSimCallOp::UnLock, kDevice, 0x03},    {TSimCallOp::TraceStart, kDevice, 0x04},
    {TSimCallOp::TraceStop, kDevice, 0x05}, {TSimCallOp::SwitchVideo, kDevice, 0x06},
    {TSimCallOp::Aging, kDevice, 0x08},     {TSimCallOp::QueryMessage, kMessage, 0x01},
    {TSimCallOp::Message, kMessage, 0x02},
};

// The console's answers to what this device pushes.
const std::pair<uint8_t, uint8_t> kAnswers[] = {
    {kCall, 0x81}, {kCall, 0x82},  {kCall, 0x83},  {kCall, 0x85},  {kCall, 0x86},
    {kCall, 0x88}, {kEvent, 0x81}, {kEvent, 0xC2}, {kEvent, 0x84}, {kEvent, 0x85},
};

ByteString Byte(int v)
{
    return ByteString(1, char(v & 0xFF));
}

// The last two bytes of an IPv4 address, as call messages carry them; text that does not parse
// gives FF FF.
ByteString Tail(const QString &ip)
{
    const uint32_t host = ParseIPv4(ip).value_or(0xFFFFFFFFu);
    return Byte(int(host >> 8)) + Byte(int(host));
}

// PC form to wire form; the console (and an empty address) is 00 00.
ByteString AddrCode(const ByteString &addr)
{
    try {
        return EncodeDevAddr(addr.isEmpty() ? ByteString(2, '\0') : addr);
    } catch (const EConvertError &) {
        return addr.left(2);  // a test's deliberately odd address goes out raw
    }
}

// Falls back to the bytes as received, so that a test can still see an address that cannot be
// decoded.
ByteString DecodeOrRaw(const ByteString &code)
{
    try {
        return DecodeDevAddr(code);
    } catch (const EConvertError &) {
        return code;
    }
}

// The result byte of the console's answer: after the call type (0x10) or
// the address (0xE2).
std::optional<uint8_t> ResultByte(uint8_t code, const ByteString &answer)
{
    // Index 1 follows the one-byte call type, index 2 the two-byte address. A shorter answer has
    // no result.
    const int at = code == kCall ? 1 : 2;
    if (answer.size() <= at)
        return std::nullopt;
    return uint8_t(answer[at]);
}

// Splits a message at its first run of four 0xA1 bytes: recipient before it, then ten stamp
// characters, two more 0xA1 bytes, a 28-byte subject and the content. With the run at index 2, the
// stamp is bytes 6 to 15, the subject 18 to 45, and the content starts at 46.
TSimShortMessage ReadShortMessage(uint16_t id, const ByteString &d)
{
    TSimShortMessage m;
    m.CmdID = id;
    m.Raw = d;
    const int at = int(d.indexOf(QByteArray(4, char(0xA1))));
    // Without the run, or with fewer than 4 + 10 + 2 bytes from its start on, only the id and the
    // raw bytes are filled in.
    if (at < 0 || d.size() < at + 16)
        return m;
    m.Recipient = d.left(at);
    m.Stamp = d.mid(at + 4, 10);
    const ByteString body = d.mid(at + 16);
    m.Subject = body.left(28);
    m.Content = body.mid(28);
    bool digits = true;
    for (char c : m.Stamp)
        digits = digits && c >= '0' && c <= '9';
    m.WellFormed = digits && d.mid(at + 14, 2) == QByteArray(2, char(0xA1));
    return m;
}

}  // namespace

// ---- Steps ------------------------------------------------------------------------

namespace SimStep {

namespace {
// Builds a step that sends one message. An awaitMs of 0 lets the script go on at once, without
// recording an answer.
TSimCallStep PushStep(TSimCallStep::TPush what, uint8_t param, int awaitMs)
{
    TSimCallStep s;
    s.Kind = TSimCallStep::TKind::Push;
    s.What = what;
    s.Param = param;
    s.AwaitMs = awaitMs;
    return s;
}
TSimCallStep Timed(TSimCallStep::TKind kind, int ms)
{
    TSimCallStep s;
    s.Kind = kind;
    s.Ms = ms;
    return s;
}
}  // namespace

TSimCallStep Link(int awaitMs)
{
    return PushStep(TSimCallStep::TPush::Link, 0, awaitMs);
}
TSimCallStep Dial(uint8_t callProperty, int awaitMs)
{
    return PushStep(TSimCallStep::TPush::Dial, callProperty, awaitMs);
}
TSimCallStep State(uint8_t stateCode, int awaitMs)
{
    return PushStep(TSimCallStep::TPush::State, stateCode, awaitMs);
}
TSimCallStep StatuCheck(int awaitMs)
{
    return PushStep(TSimCallStep::TPush::StatuCheck, 0, awaitMs);
}
TSimCallStep UnLink(int awaitMs)
{
    return PushStep(TSimCallStep::TPush::UnLink, 0, awaitMs);
}
TSimCallStep ForceUnLink(const QString &breakIP, int awaitMs)
{
    TSimCallStep s = PushStep(TSimCallStep::TPush::ForceUnLink, 0, awaitMs);
    s.IP = breakIP;
    return s;
}
TSimCallStep Alarm(uint8_t alarmCode, int awaitMs)
{
    return PushStep(TSimCallStep::TPush::Alarm, alarmCode, awaitMs);
}
TSimCallStep ServiceRequest(uint8_t requestCode, int awaitMs)
{
    return PushStep(TSimCallStep::TPush::ServiceRequest, requestCode, awaitMs);
}
TSimCallStep TraceLine(const ByteString &text)
{
    TSimCallStep s = PushStep(TSimCallStep::TPush::TraceLine, 0, 0);
    s.Text = text;
    return s;
}
TSimCallStep Delay(int ms)
{
    return Timed(TSimCallStep::TKind::Delay, ms);
}
// Matches requests logged since the script's last match, so one that came in during an earlier
// step still counts. An empty match accepts any request with these codes.
TSimCallStep AwaitConsole(uint8_t code, uint8_t subCode, int timeoutMs,
                          std::function<bool(const TSimRequest &)> match)
{
    TSimCallStep s = Timed(TSimCallStep::TKind::AwaitConsole, timeoutMs);
    s.Code = code;
    s.SubCode = subCode;
    s.Match = std::move(match);
    return s;
}
TSimCallStep AwaitState(uint8_t stateCode, int timeoutMs)
{
    // The state code is byte 3, behind the call type and the two-byte device address.
    return AwaitConsole(kCall, 0x05, timeoutMs, [stateCode](const TSimRequest &r) {
        return r.Data.size() > 3 && uint8_t(r.Data[3]) == stateCode;
    });
}
TSimCallStep Answer(TSimCallOp op, TSimAnswer answer)
{
    TSimCallStep s;
    s.Kind = TSimCallStep::TKind::SetAnswer;
    s.Op = op;
    s.Answer = answer;
    return s;
}
TSimCallStep KeepAlive(int intervalMs)
{
    return Timed(TSimCallStep::TKind::KeepAlive, intervalMs);
}

}  // namespace SimStep

// ---- Device -------------------------------------------------------------------------

TSimCallDevice::TConfig TSimCallDevice::DoorStation(const QString &pcIP, int n)
{
    TConfig c;
    c.PcIP = pcIP;
    // Both address bytes are the same and rise with n: 0xD0 0xD0 for n = 1.
    c.DevAddr = Byte(0xCF + n) + Byte(0xCF + n);
    c.CallType = 0x30;
    return c;
}

TSimCallDevice::TConfig TSimCallDevice::IndoorMonitor(const QString &pcIP, const ByteString &devAddr)
{
    TConfig c;
    c.PcIP = pcIP;
    c.DevAddr = devAddr;
    c.CallType = 0x32;
    return c;
}

TSimCallDevice::TConfig TSimCallDevice::GuardUnit(const QString &pcIP)
{
    TConfig c;
    c.PcIP = pcIP;
    c.DevAddr = ByteString(2, '\0');
    c.CallType = 0x35;
    return c;
}

TSimCallDevice::TSimCallDevice(TSimDevice &device, TConfig config)
    : FDevice(device), FConfig(std::move(config))
{
    for (const TOpKey &k : kOps) {
        // Bound into the handler, so Respond can switch on the operation instead of the code pair.
        const TSimCallOp op = k.Op;
        FDevice.SetHandler(k.Code, k.SubCode,
                           [this, op](TSimDevice &, const TSimRequest &r) { return HandleRequest(op, r); });
        FInstalled.emplace_back(k.Code, k.SubCode);
    }
    for (const auto &[code, sub] : kAnswers) {
        FDevice.SetHandler(code, sub, [this](TSimDevice &, const TSimRequest &r) { return HandleAnswer(r); });
        FInstalled.emplace_back(code, sub);
    }
    FPushThread = std::thread([this] { PushLoop(); });
}

TSimCallDevice::~TSimCallDevice()
{
    // The script goes first because its steps push messages. Then the push thread ends, and the
    // handlers are removed while the object they point to still exists.
    StopScript();
    {
        std::lock_guard lock(FMutex);
        FStopping = true;
    }
    FChanged.notify_all();
    FPushThread.join();
    for (const auto &[code, sub] : FInstalled)
        FDevice.SetHandler(code, sub, TSimHandler());
    // The handlers are gone: nothing starts the media again.
    std::lock_guard media(FMediaMutex);
    if (FMediaOn && FMediaHook)
        FMediaHook(false);
    FMediaOn = false;
}

void TSimCallDevice::SetAnswer(TSimCallOp op, TSimAnswer answer)
{
    std::lock_guard lock(FMutex);
    // Stays in force until it is replaced; an operation without an entry is accepted.
    FAnswers[op] = answer;
}

void TSimCallDevice::SetBusyLink(const TSimLink &link)
{
    std::lock_guard lock(FMutex);
    // Describes the other call that busy answers to Link and StatuCheck report.
    FBusyLink = link;
}

TSimCallState TSimCallDevice::State() const
{
    std::lock_guard lock(FMutex);
    return FState;
}

std::vector<TSimRequest> TSimCallDevice::Requests() const
{
    std::lock_guard lock(FMutex);
    return FLog;
}

// Counts all requests of this kind since the device was created, not since this call: a test that
// has already seen two asks for 3 to wait for the next.
bool TSimCallDevice::WaitRequests(TSimCallOp op, int count, int timeoutMs) const
{
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        auto it = FState.Requests.find(op);
        return it != FState.Requests.end() && it->second >= count;
    });
}

ByteString TSimCallDevice::OwnCode() const
{
    return AddrCode(FConfig.DevAddr);
}

// ---- Answering the console ------------------------------------------------------------

std::optional<ByteString> TSimCallDevice::HandleRequest(TSimCallOp op, const TSimRequest &req)
{
    std::optional<ByteString> reply;
    {
        std::lock_guard lock(FMutex);
        // Logged and counted before the answer is chosen, so requests that are refused or met with
        // silence are visible to tests too.
        FLog.push_back(req);
        ++FState.Requests[op];
        reply = Respond(op, req);
    }
    FChanged.notify_all();
    // Outside the lock, because UpdateMedia takes FMediaMutex and then FMutex. The reply is
    // returned only afterwards, so a change of media has reached the hook before the console gets
    // its answer.
    UpdateMedia();
    return reply;
}

// Builds the status reply: two bytes when there is no call, otherwise the call state and both
// sides with their addresses. With busy set it describes that link instead of the device's own
// call. It reads FState, so FMutex must be held.
ByteString TSimCallDevice::StatusAnswer(uint8_t callType, bool inCall, const TSimLink *busy) const
{
    if (!inCall)
        return Byte(callType) + Byte(0x00);
    TSimLink link;
    if (busy) {
        link = *busy;
    } else {
        link.CallState = FState.CallState;
        link.CallProperty = FState.WantsVideo ? 0x01 : 0x00;
        // The caller is the master.
        if (!FState.Caller)
            link.MIP = FState.PeerIP;
        else
            link.SIP = FState.PeerIP;
        (FState.Caller ? link.MDevAddr : link.SDevAddr) = FConfig.DevAddr;
    }
    // An address left empty stands for this device. In a call from the console the peer becomes
    // MIP, so SIP is the one filled in here.
    const QString mIP = link.MIP.isEmpty() ? FDevice.IP() : link.MIP;
    const QString sIP = link.SIP.isEmpty() ? FDevice.IP() : link.SIP;
    return Byte(callType) + Byte(0x01) + Byte(link.CallState) + Tail(mIP) + AddrCode(link.MDevAddr) +
           Byte(link.CallProperty) + Tail(sIP) + AddrCode(link.SDevAddr);
}

// Under FMutex.
std::optional<ByteString> TSimCallDevice::Respond(TSimCallOp op, const TSimRequest &req)
{
    const auto found = FAnswers.find(op);
    const TSimAnswer answer = found != FAnswers.end() ? found->second : TSimAnswer::Accept();
    using K = TSimAnswer::TKind;
    // Leaves before any case runs, so a request met with silence does not touch the call.
    if (answer.Kind == K::Silence)
        return std::nullopt;
    // Turns the scripted kind into the operation's result byte. Cases such as Link and Dial act on
    // that byte and not on the kind, so a scripted Code equal to the accept value also has the
    // effects of acceptance.
    auto pick = [&](uint8_t accept, uint8_t busy, uint8_t refuse) {
        switch (answer.Kind) {
        case K::Accept:
            return accept;
        case K::Busy:
            return busy;
        case K::Code:
            return answer.Value;
        default:
            return refuse;
        }
    };
    const ByteString &d = req.Data;
    // A request too short for the fields its case reads gets no answer.
    auto need = [&](int n) { return d.size() >= n; };
    const uint8_t type = d.isEmpty() ? 0 : uint8_t(d[0]);
    auto idle = [&] { EndCallLocked(); };
    auto callAnswer = [&](uint8_t r) { return Byte(type) + Byte(r); };
    auto addrAnswer = [&](uint8_t r) { return d.left(2) + Byte(r); };
    if (need(2) && (req.Code == kDevice))
        FState.LastDevAddr = DecodeOrRaw(d.left(2));

    switch (op) {
    case TSimCallOp::Link: {
        if (!need(1))
            return std::nullopt;
        const uint8_t r = pick(0x31, 0x30, 0x32);
        if (r == 0x31) {
            // The console is the calling side from here on, and the state codes of the previous
            // call are dropped.
            FState.CallState = 0x21;
            FState.Caller = false;
            FState.PeerIP = req.FromIP;
            FState.CallType = type;
            FState.StateCodes.clear();
        }
        if (answer.Kind == K::Busy) {
            // The existing link, in the link answer's long form.
            const ByteString status = StatusAnswer(FBusyLink.CallType, true, &FBusyLink);
            // The status form starts with the call type and 0x01. Those two give way to the type
            // and the busy code 0x30; the rest is kept.
            return Byte(FBusyLink.CallType) + Byte(0x30) + status.mid(2);
        }
        return callAnswer(r);
    }
    case TSimCallOp::Dial:
        if (!need(6))
            return std::nullopt;
        {
            const uint8_t r = pick(0x3A, 0x38, 0x3C);
            if (r == 0x3A) {
                FState.CallState = 0x23;
                // Bit 0 of the call property asks for video.
                FState.WantsVideo = (uint8_t(d[3]) & 0x01) != 0;
                if (FConfig.ConfirmMs >= 0)
                    QueueStateLocked(0x3B, FConfig.ConfirmMs);
                // The pick-up is timed from the confirmation: with ConfirmMs 50 and PickUpMs 200,
                // 0x3B falls due after 50 ms and 0x48 after 250 ms. A negative value switches its
                // message off, and a negative ConfirmMs adds nothing to the pick-up delay.
                if (FConfig.PickUpMs >= 0)
                    QueueStateLocked(0x48, std::max(FConfig.ConfirmMs, 0) + FConfig.PickUpMs);
            }
            return callAnswer(r);
        }
    case TSimCallOp::Mon:
        if (!need(6))
            return std::nullopt;
        {
            // Here the address of the device meant is in bytes 4 and 5, whereas the 0xE0 commands
            // have it in front.
            FState.LastDevAddr = DecodeOrRaw(d.mid(4, 2));
            const uint8_t r = pick(0x3A, 0x38, 0x3C);
            if (r == 0x3A) {
                FState.CallState = 0x28;
                FState.Caller = false;
                FState.PeerIP = req.FromIP;
                if (FConfig.ConfirmMs >= 0)
                    QueueStateLocked(0x3B, FConfig.ConfirmMs);
            }
            return callAnswer(r);
        }
    case TSimCallOp::State: {
        if (!need(6))
            return std::nullopt;
        const uint8_t state = uint8_t(d[3]);
        // Recorded even when the answer refuses the change.
        FState.StateCodes.push_back(state);
        const bool pickUp = state == 0x48;
        const bool close = state == 0x4C || state == 0x4D;
        // Pick-up, close and the remaining codes have their own accept and refuse values. Only an
        // accepted pick-up or close changes the call; other codes are just recorded and answered.
        const uint8_t r = pickUp  ? pick(0x49, 0x4A, 0x4A)
                          : close ? pick(0x60, 0x61, 0x61)
                                  : pick(0x01, 0x00, 0x00);
        if (pickUp && r == 0x49)
            FState.CallState = 0x27;
        if (close && r == 0x60)
            idle();
        return callAnswer(r);
    }
    case TSimCallOp::StatuCheck:
        if (!need(1))
            return std::nullopt;
        switch (answer.Kind) {
        case K::Accept:
            return StatusAnswer(type, FState.CallState != 0x00, nullptr);
        case K::Busy:
            return StatusAnswer(type, true, &FBusyLink);
        case K::Code:
            // Code 0x00 goes out in the short form. Any other code takes the place of the 0x01 in
            // the long form, whose remaining bytes are kept.
            return answer.Value == 0x00 ? callAnswer(0x00)
                                        : callAnswer(answer.Value) + StatusAnswer(type, true, nullptr).mid(2);
        default:
            // A refusal claims that there is no call, whatever the state is.
            return StatusAnswer(type, false, nullptr);
        }
    case TSimCallOp::LinkStatus:
        // Anything but Accept is answered as by a device without a call.
        if (answer.Kind != K::Accept || FState.CallState == 0x00)
            return Byte(0);
        return Byte(1) + Byte(FState.CallState) + OwnCode() + Byte(FState.WantsVideo ? 1 : 0) + AddrCode({});
    case TSimCallOp::UnLink: {
        if (!need(1))
            return std::nullopt;
        const uint8_t r = pick(0x01, 0x00, 0x00);
        if (r == 0x01)
            idle();
        return callAnswer(r);
    }
    case TSimCallOp::ForceUnLink: {
        if (!need(3))
            return std::nullopt;
        const uint8_t r = pick(0x01, 0x00, 0x00);
        if (r == 0x01)
            idle();
        return callAnswer(r);
    }
    case TSimCallOp::ResetX470:
    case TSimCallOp::ResetIPC: {
        const uint8_t r = pick(0x01, 0x00, 0x00);
        if (r == 0x01) {
            ++(op == TSimCallOp::ResetX470 ? FState.ResetX470Count : FState.ResetIPCCount);
            idle();
        }
        return Byte(r);
    }
    case TSimCallOp::UnLock: {
        if (!need(3))
            return std::nullopt;
        // Locks 1 and 2 travel as 0x31 and 0x32. Other numbers are refused even under Accept, and
        // a scripted code of 1 does not record a lock that does not exist.
        const int lock = int(uint8_t(d[2])) - 0x30;
        const bool exists = lock == 1 || lock == 2;
        const uint8_t r = pick(exists ? 1 : 0, 0, 0);
        if (r == 1 && exists)
            FState.LocksOpened.push_back(lock);
        return addrAnswer(r);
    }
    case TSimCallOp::TraceStart:
    case TSimCallOp::TraceStop: {
        if (!need(2))
            return std::nullopt;
        const uint8_t r = pick(0x01, 0x00, 0x00);
        if (r == 0x01)
            FState.TraceOn = op == TSimCallOp::TraceStart;
        return addrAnswer(r);
    }
    case TSimCallOp::SwitchVideo: {
        if (!need(3))
            return std::nullopt;
        const int source = uint8_t(d[2]);
        // Sources 0 to 4 are accepted; a higher number gets 0x00 even when the script accepts.
        const uint8_t r = pick(source <= 4 ? 0x01 : 0x00, 0x00, 0x00);
        if (r == 0x01)
            FState.VideoSource = source;
        return addrAnswer(r);
    }
    case TSimCallOp::Aging: {
        if (!need(3))
            return std::nullopt;
        const uint8_t mode = uint8_t(d[2]);
        // The mode must be 0x30 for on or 0x31 for off, followed by exactly AGING, so a valid
        // request is 8 bytes long.
        const bool valid = (mode == 0x30 || mode == 0x31) && d.mid(3) == QByteArray("AGING");
        const uint8_t r = pick(valid ? 0x01 : 0x00, 0x00, 0x00);
        if (r == 0x01)
            FState.Aging = mode == 0x30;
        return addrAnswer(r);
    }
    case TSimCallOp::QueryMessage:
        return Byte(pick(0x01, 0x00, 0x00));
    case TSimCallOp::Message: {
        // Kept whether or not it is accepted, so tests can examine refused messages too.
        FState.Messages.push_back(ReadShortMessage(req.CmdID, d));
        const uint8_t r = pick(0x01, 0x00, 0x00);
        if (r == 0x01 && FConfig.ReportDelayMs >= 0) {
            TPushEntry e;
            // The report carries the id of the message it belongs to, not a new one. HandleRequest
            // notifies FChanged afterwards, which wakes the push thread for it.
            e.CmdID = req.CmdID;
            e.Code = kEvent;
            e.SubCode = 0x04;
            e.Data = OwnCode() + Byte(FConfig.ReportCode);
            e.MaxSends = FConfig.MaxSends;
            e.Next = Clock::now() + std::chrono::milliseconds(FConfig.ReportDelayMs);
            FPushes.push_back(std::move(e));
        }
        return Byte(r);
    }
    }
    return std::nullopt;
}

std::optional<ByteString> TSimCallDevice::HandleAnswer(const TSimRequest &req)
{
    {
        std::lock_guard lock(FMutex);
        // A reply from any address but the configured console's leaves the pushes open.
        if (req.FromIP != FConfig.PcIP)
            return std::nullopt;
        // Newest first, because ids repeat: a report reuses its message's id, and the counter
        // starts over after 60000. The answer's sub code is the request's with bit 7 set, so 0x42
        // is answered by 0xC2.
        for (auto it = FPushes.rbegin(); it != FPushes.rend(); ++it) {
            TPushEntry &e = *it;
            if (e.Answered || e.CmdID != req.CmdID || e.Code != req.Code ||
                uint8_t(e.SubCode | 0x80) != req.SubCode)
                continue;
            e.Answered = true;
            e.Answer = req.Data;
            if (e.Code == kCall) {
                // A reply too short for a result counts as 0, which matches no accept code. The
                // idle check below tests the size itself, so that a short reply does not end the
                // call.
                const uint8_t result = req.Data.size() > 1 ? uint8_t(req.Data[1]) : 0;
                if (e.SubCode == 0x01 && result == 0x31) {
                    FState.CallState = 0x20;
                    FState.Caller = true;
                    FState.PeerIP = req.FromIP;
                    FState.CallType = FConfig.CallType;
                    FState.StateCodes.clear();
                } else if (e.SubCode == 0x03 && result == 0x3A) {
                    FState.CallState = 0x26;
                    // Read from the dial message that was sent, not from the reply.
                    FState.WantsVideo = e.Data.size() > 3 && (uint8_t(e.Data[3]) & 0x01);
                } else if (e.SubCode == 0x06 && FConfig.EndOnIdleAnswer && FState.Caller &&
                           FState.CallState != 0x00 && req.Data.size() > 1 && uint8_t(req.Data[1]) == 0x00) {
                    // The console holds no call with this device any more.
                    EndCallLocked();
                } else if (e.SubCode == 0x05 && e.Data.size() > 3) {
                    const uint8_t state = uint8_t(e.Data[3]);
                    if (FState.CallState == 0x28 || FState.CallState == 0x00) {
                        // A watch stays a watch; an ended call stays ended.
                    } else if (state == 0x48 || (state == 0x3B && FConfig.CallType == 0x30))
                        FState.CallState = 0x27;  // a door station talks once it is reached
                    else if (state == 0x3B)
                        FState.CallState = 0x26;  // the resident's monitor rings
                    // With these codes the call is over on the device's side once the console has
                    // answered.
                    if (state == 0x4C || state == 0x4D || state == 0x3D || state == 0x3F || state == 0x50)
                        EndCallLocked();
                }
            }
            // One answer closes one push.
            break;
        }
    }
    FChanged.notify_all();
    UpdateMedia();
    return std::nullopt;
}

// ---- Pushing to the console -------------------------------------------------------------

uint16_t TSimCallDevice::Push(uint8_t code, uint8_t subCode, const ByteString &data, int maxSends,
                              std::optional<uint16_t> cmdID, int delayMs)
{
    uint16_t id;
    {
        std::lock_guard lock(FMutex);
        if (cmdID) {
            id = *cmdID;
        } else {
            id = FNextID;
            // Ids run from 1 to 60000 and start over. 0 is left out because PickUp and HangUp
            // return it when nothing was sent.
            FNextID = FNextID >= 60000 ? 1 : uint16_t(FNextID + 1);
        }
        TPushEntry e;
        e.CmdID = id;
        e.Code = code;
        e.SubCode = subCode;
        e.Data = data;
        e.MaxSends = maxSends;
        e.Next = Clock::now() + std::chrono::milliseconds(delayMs);
        FPushes.push_back(std::move(e));
    }
    FChanged.notify_all();
    return id;
}

// Lays out the message of a step and queues it. Call messages start with the call type, events
// with the device's own address code. Call it without FMutex, since Push takes that lock.
uint16_t TSimCallDevice::PushStep(const TSimCallStep &step)
{
    using P = TSimCallStep::TPush;
    const ByteString type = Byte(FConfig.CallType);
    const int retry = FConfig.MaxSends;
    switch (step.What) {
    case P::Link:
        return Push(kCall, 0x01, type, retry);
    case P::Dial:
        return Push(kCall, 0x03, type + OwnCode() + Byte(step.Param) + AddrCode({}), retry);
    case P::State:
        return Push(kCall, 0x05, type + OwnCode() + Byte(step.Param) + AddrCode({}), retry);
    case P::StatuCheck:
        return Push(kCall, 0x06, type, retry);
    case P::UnLink: {
        // The console does not answer an unlink: the call is over once it is out.
        const uint16_t id = Push(kCall, 0x02, type + Byte(0xFF), 1);
        {
            std::lock_guard lock(FMutex);
            EndCallLocked();
        }
        UpdateMedia();
        return id;
    }
    case P::ForceUnLink:
        return Push(kCall, 0x08, type + Tail(step.IP), retry);
    case P::Alarm:
        return Push(kEvent, 0x01, OwnCode() + Byte(step.Param), retry);
    case P::ServiceRequest:
        return Push(kEvent, 0x42, OwnCode() + Byte(0x00) + Byte(step.Param), retry);
    case P::TraceLine:
        return Push(kEvent, 0x05, OwnCode() + step.Text, 1);
    }
    return 0;
}

// Queues an automatic state message while the caller holds FMutex. That rules out Push, which
// would lock again, so the id is drawn here by the same rule.
void TSimCallDevice::QueueStateLocked(uint8_t stateCode, int delayMs)
{
    // In the call's own type: a watch is confirmed as a watch.
    const uint8_t type = FState.CallType ? FState.CallType : FConfig.CallType;
    TPushEntry e;
    e.CmdID = FNextID;
    FNextID = FNextID >= 60000 ? 1 : uint16_t(FNextID + 1);
    e.Code = kCall;
    e.SubCode = 0x05;
    e.Data = Byte(type) + OwnCode() + Byte(stateCode) + AddrCode({});
    e.MaxSends = FConfig.MaxSends;
    e.Next = Clock::now() + std::chrono::milliseconds(delayMs);
    // Lets EndCallLocked cancel the message as long as it has not been sent.
    e.Auto = true;
    FPushes.push_back(std::move(e));
    FChanged.notify_all();
}

// Puts the device back to idle under FMutex. It leaves the media alone, as UpdateMedia locks
// FMutex itself; whoever ends a call has to run that after releasing the lock.
void TSimCallDevice::EndCallLocked()
{
    FState.CallState = 0x00;
    FState.Caller = false;
    FState.PeerIP.clear();
    // A limit of 0 makes PushLoop pass over the entry, so a pick-up still waiting does not go out
    // after the call has ended. A message already sent once keeps its repeats.
    for (TPushEntry &e : FPushes)
        if (e.Auto && e.Sends == 0)
            e.MaxSends = 0;
}

// Media belongs to dialled, ringing, talking and watched calls; a mere link (0x20 or 0x21) has
// none yet.
bool TSimCallDevice::WantsMediaLocked() const
{
    switch (FState.CallState) {
    case 0x23:  // dialled by the console
    case 0x26:  // ringing
    case 0x27:  // talking
    case 0x28:  // watched
        return true;
    default:
        return false;
    }
}

// Brings the media in line with the call state and does nothing when they already agree.
// FMediaMutex stays held from reading the state to the end of the hook, so two threads cannot
// deliver on and off in the wrong order. FMutex is free again before the hook runs.
void TSimCallDevice::UpdateMedia()
{
    std::lock_guard media(FMediaMutex);
    bool want;
    {
        std::lock_guard lock(FMutex);
        want = WantsMediaLocked() && !FStopping;
    }
    if (want == FMediaOn)
        return;
    FMediaOn = want;
    if (FMediaHook)
        FMediaHook(want);
}

void TSimCallDevice::SetMediaHook(std::function<void(bool on)> hook)
{
    {
        std::lock_guard media(FMediaMutex);
        FMediaHook = std::move(hook);
    }
    // Outside the block, as UpdateMedia takes the same mutex.
    UpdateMedia();
}

bool TSimCallDevice::MediaOn() const
{
    std::lock_guard media(FMediaMutex);
    return FMediaOn;
}

uint16_t TSimCallDevice::PickUp()
{
    {
        std::lock_guard lock(FMutex);
        // Only a call from the console that has been dialled or rings can be picked up. The state
        // turns to talking when the console answers the message, in HandleAnswer.
        if (FState.Caller || (FState.CallState != 0x23 && FState.CallState != 0x26))
            return 0;
    }
    return PushStep(SimStep::State(0x48, 0));
}

uint16_t TSimCallDevice::HangUp()
{
    uint8_t type, state;
    {
        std::lock_guard lock(FMutex);
        if (FState.CallState == 0x00)
            return 0;
        type = FState.CallType ? FState.CallType : FConfig.CallType;
        // Taken before EndCallLocked, which clears Caller: 0x4D when this device placed the call,
        // 0x4C when the console did.
        state = FState.Caller ? 0x4D : 0x4C;
        EndCallLocked();
    }
    UpdateMedia();
    return Push(kCall, 0x05, Byte(type) + OwnCode() + Byte(state) + AddrCode({}), FConfig.MaxSends);
}

uint16_t TSimCallDevice::RequestLink()
{
    // The await time of 0 here and in the methods below has no effect, as PushStep does not read
    // it; a test waits through WaitAnswer with the returned id.
    return PushStep(SimStep::Link(0));
}
uint16_t TSimCallDevice::Dial(uint8_t callProperty)
{
    return PushStep(SimStep::Dial(callProperty, 0));
}
uint16_t TSimCallDevice::StateChange(uint8_t stateCode)
{
    return PushStep(SimStep::State(stateCode, 0));
}
uint16_t TSimCallDevice::StatuCheck()
{
    return PushStep(SimStep::StatuCheck(0));
}
uint16_t TSimCallDevice::UnLink()
{
    return PushStep(SimStep::UnLink(0));
}
uint16_t TSimCallDevice::ForceUnLink(const QString &breakIP)
{
    return PushStep(SimStep::ForceUnLink(breakIP, 0));
}
uint16_t TSimCallDevice::RaiseAlarm(uint8_t alarmCode)
{
    return PushStep(SimStep::Alarm(alarmCode, 0));
}
uint16_t TSimCallDevice::ServiceRequest(uint8_t requestCode)
{
    return PushStep(SimStep::ServiceRequest(requestCode, 0));
}
uint16_t TSimCallDevice::PushTraceLine(const ByteString &text)
{
    return PushStep(SimStep::TraceLine(text));
}
uint16_t TSimCallDevice::PushMessageReport(uint16_t cmdID, uint8_t reportCode)
{
    return Push(kEvent, 0x04, OwnCode() + Byte(reportCode), FConfig.MaxSends, cmdID);
}

void TSimCallDevice::SetKeepAlive(int intervalMs)
{
    {
        std::lock_guard lock(FMutex);
        FKeepAliveMs = intervalMs;
        // Due at once, so a running call placed by this device gets its first check without
        // waiting for an interval. An interval of 0 turns the checks off.
        FNextKeepAlive = Clock::now();
    }
    FChanged.notify_all();
}

// Counts for the newest push with this id; an unknown id also gives 0.
int TSimCallDevice::Sends(uint16_t cmdID) const
{
    std::lock_guard lock(FMutex);
    for (auto it = FPushes.rbegin(); it != FPushes.rend(); ++it)
        if (it->CmdID == cmdID)
            return it->Sends;
    return 0;
}

bool TSimCallDevice::Answered(uint16_t cmdID) const
{
    return AnswerTo(cmdID).has_value();
}

// Looks at the newest push of the id alone, so null can mean a new report that is still waiting
// although an older one was answered.
std::optional<ByteString> TSimCallDevice::AnswerTo(uint16_t cmdID) const
{
    std::lock_guard lock(FMutex);
    for (auto it = FPushes.rbegin(); it != FPushes.rend(); ++it)
        if (it->CmdID == cmdID)
            return it->Answered ? std::optional<ByteString>(it->Answer) : std::nullopt;
    return std::nullopt;
}

// Null means that the time ran out; an answer without any bytes is still an answer.
std::optional<ByteString> TSimCallDevice::WaitAnswer(uint16_t cmdID, int timeoutMs) const
{
    std::unique_lock lock(FMutex);
    std::optional<ByteString> answer;
    FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto it = FPushes.rbegin(); it != FPushes.rend(); ++it)
            if (it->CmdID == cmdID) {
                // Only the newest push of the id counts: an older report of
                // the same message answered before is not this one's answer.
                if (it->Answered)
                    answer = it->Answer;
                return it->Answered;
            }
        return false;
    });
    return answer;
}

// Sends what is due and sleeps until the next entry falls due, for one second at the longest. With
// RetryMs 200 and MaxSends 3, an unanswered message goes out at about 0, 200 and 400 ms. After
// that it stays in the list, where a late answer can still be matched.
void TSimCallDevice::PushLoop()
{
    std::unique_lock lock(FMutex);
    while (!FStopping) {
        const auto now = Clock::now();
        auto next = now + std::chrono::seconds(1);
        std::vector<TPushEntry> due;
        for (TPushEntry &e : FPushes) {
            if (e.Answered || e.Sends >= e.MaxSends)
                continue;
            if (e.Next <= now) {
                // Counted under the lock before the datagram leaves, so Sends can run a moment
                // ahead of the wire.
                ++e.Sends;
                e.Next = now + std::chrono::milliseconds(FConfig.RetryMs);
                due.push_back(e);
            }
            // An entry that has used up its sends must not shorten the wait.
            if (e.Sends < e.MaxSends)
                next = std::min(next, e.Next);
        }
        if (FKeepAliveMs > 0 && FState.Caller && FState.CallState != 0x00) {
            if (FNextKeepAlive <= now) {
                TPushEntry e;
                e.CmdID = FNextID;
                FNextID = FNextID >= 60000 ? 1 : uint16_t(FNextID + 1);
                e.Code = kCall;
                e.SubCode = 0x06;
                e.Data = Byte(FConfig.CallType);
                // Marked as already sent: the loop above will not pick the entry up, but
                // HandleAnswer finds it and can end the call on an idle reply.
                e.MaxSends = 1;
                e.Sends = 1;
                FPushes.push_back(e);
                due.push_back(e);
                FNextKeepAlive = now + std::chrono::milliseconds(FKeepAliveMs);
            }
            next = std::min(next, FNextKeepAlive);
        }
        if (!due.empty()) {
            // Copies are sent without the lock, so the handlers can go on working. The list may
            // have changed meanwhile, hence a fresh pass before any wait.
            lock.unlock();
            for (const TPushEntry &e : due)
                FDevice.Push(FConfig.PcIP, e.Code, e.SubCode, e.CmdID, e.Data);
            lock.lock();
            continue;
        }
        // The lock was held from the scan to this point, so no new entry can slip in unseen. A
        // wake-up without cause just repeats the scan.
        FChanged.wait_until(lock, next);
    }
}

// ---- Scripts -------------------------------------------------------------------------

bool TSimCallDevice::WaitChanged(std::unique_lock<std::mutex> &lock, int timeoutMs,
                                 const std::function<bool()> &pred)
{
    // A stop ends the wait early and makes the result false, even if the condition holds as well.
    const bool met =
        FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return FScriptStop || pred(); });
    return met && !FScriptStop;
}

void TSimCallDevice::StartScript(std::vector<TSimCallStep> steps)
{
    // Joins an earlier script first, because assigning to a std::thread that is still joinable
    // terminates the program.
    StopScript();
    {
        std::lock_guard lock(FMutex);
        FScriptStop = false;
        // Set before the thread starts, so a WaitScript that follows at once does not take the
        // script for finished.
        FScriptRunning = true;
        FScriptResult = {};
    }
    FScriptThread = std::thread([this, s = std::move(steps)]() mutable { RunScript(std::move(s)); });
}

TSimScriptResult TSimCallDevice::WaitScript(int timeoutMs)
{
    {
        std::unique_lock lock(FMutex);
        if (!FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !FScriptRunning; })) {
            // A timeout leaves the script running. RunScript stores its result only at the end, so
            // this copy is the one StartScript cleared, plus the error.
            TSimScriptResult r = FScriptResult;
            r.Error = QStringLiteral("the script is still running");
            return r;
        }
    }
    if (FScriptThread.joinable())
        FScriptThread.join();
    std::lock_guard lock(FMutex);
    return FScriptResult;
}

void TSimCallDevice::StopScript()
{
    {
        std::lock_guard lock(FMutex);
        FScriptStop = true;
    }
    FChanged.notify_all();
    // The lock is released by now, because the script thread needs it to reach its end.
    if (FScriptThread.joinable())
        FScriptThread.join();
}

// Runs the steps in order with FMutex held, giving it up while it waits or pushes, and ends at the
// first failure. A negative FailedStep stands for no failure.
void TSimCallDevice::RunScript(std::vector<TSimCallStep> steps)
{
    TSimScriptResult result;
    std::unique_lock lock(FMutex);
    // Requests logged before the script started are not matched.
    size_t cursor = FLog.size();
    auto fail = [&](int i, const QString &why) {
        result.FailedStep = i;
        result.Error = QStringLiteral("step %1: %2").arg(i).arg(why);
    };
    for (int i = 0; i < int(steps.size()) && result.FailedStep < 0; ++i) {
        const TSimCallStep &step = steps[size_t(i)];
        if (FScriptStop) {
            fail(i, QStringLiteral("stopped"));
            break;
        }
        switch (step.Kind) {
        case TSimCallStep::TKind::Delay:
            // The condition never holds, so this lasts the full time unless the script is stopped.
            WaitChanged(lock, step.Ms, [] { return false; });
            if (FScriptStop)
                fail(i, QStringLiteral("stopped"));
            break;
        case TSimCallStep::TKind::SetAnswer:
            // Written directly, because SetAnswer would lock FMutex a second time.
            FAnswers[step.Op] = step.Answer;
            break;
        case TSimCallStep::TKind::KeepAlive:
            FKeepAliveMs = step.Ms;
            FNextKeepAlive = Clock::now();
            FChanged.notify_all();
            break;
        case TSimCallStep::TKind::AwaitConsole: {
            auto matched = [&] {
                for (size_t j = cursor; j < FLog.size(); ++j) {
                    const TSimRequest &r = FLog[j];
                    if (r.Code == step.Code && r.SubCode == step.SubCode && (!step.Match || step.Match(r))) {
                        // Later steps search behind the match: with the cursor at 5 and a match at
                        // 7 it moves to 8, and entries 5 and 6 are not looked at again.
                        cursor = j + 1;
                        return true;
                    }
                }
                return false;
            };
            if (!WaitChanged(lock, step.Ms, matched))
                fail(i, QStringLiteral("no console request %1 %2 within %3 ms")
                            .arg(step.Code, 2, 16, QLatin1Char('0'))
                            .arg(step.SubCode, 2, 16, QLatin1Char('0'))
                            .arg(step.Ms));
            break;
        }
        case TSimCallStep::TKind::Push: {
            // PushStep locks FMutex itself. A reply that arrives before the lock is taken back is
            // not lost, as the wait below checks the entry before it sleeps.
            lock.unlock();
            const uint16_t id = PushStep(step);
            lock.lock();
            if (step.AwaitMs <= 0)
                break;
            const TPushEntry *entry = nullptr;
            auto answered = [&] {
                for (auto it = FPushes.rbegin(); it != FPushes.rend(); ++it)
                    if (it->CmdID == id) {
                        // Looked up afresh on each check, since the list can grow during the wait;
                        // it is read below while the lock is still held.
                        entry = &*it;
                        return it->Answered;
                    }
                return false;
            };
            if (!WaitChanged(lock, step.AwaitMs, answered)) {
                // Each awaited push adds one element, so the answers line up with the awaited
                // steps; null marks a missing one.
                result.Answers.push_back(std::nullopt);
                fail(i, QStringLiteral("no answer to command id %1 within %2 ms").arg(id).arg(step.AwaitMs));
                break;
            }
            result.Answers.push_back(entry->Answer);
            const auto got = ResultByte(entry->Code, entry->Answer);
            // An answer too short to hold a result byte compares unequal and fails the step.
            if (step.Expect && got != step.Expect)
                fail(i, QStringLiteral("answer %1, expected result %2")
                            .arg(QString::fromLatin1(entry->Answer.toHex(' ')))
                            .arg(*step.Expect, 2, 16, QLatin1Char('0')));
            break;
        }
        }
    }
    result.Finished = result.FailedStep < 0;
    result.Ok = result.Finished;
    // Result and flag change under one lock, so a waiter that sees the flag drop also finds the
    // final result.
    FScriptResult = result;
    FScriptRunning = false;
    lock.unlock();
    FChanged.notify_all();
}

/*
 * Runs the serial conversation with the handset on its own thread and passes commands and events
 * between that thread and its callers. ExecuteHSCmd places a frame in the one-slot cache and polls
 * for the outcome, while ServiceStep has PcExchange send it and report back through FinishTry.
 * Frames the handset sends are queued by HandsetExchange and turned into commands by PickCmd. The
 * cache and the queue are each guarded by a lock, and commands go out only while the last link
 * check was answered.
 */
#include "handsetlink.h"

#include "consolelog.h"
#include "logunit.h"
#include "utils.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <utility>

using namespace HSFrame;

namespace {

// The handset's answers to the PC's link check and send request.
bool IsAnswerToPcAsk(uint8_t b)
{
    return b == LinkCheckAnswer || b == HandsetGoAhead;
}

}  // namespace

// ---- Command cache ------------------------------------------------------------

THSCommandCache &HSCommandCache()
{
    static THSCommandCache cache;
    return cache;
}

uint32_t THSCommandCache::TimeOutOf() const
{
    // A zero or negative timeout does not mean waiting forever; it is replaced by
    // ZeroTimeOutLimit.
    return CommandTimeout > 0 ? uint32_t(CommandTimeout) : ZeroTimeOutLimit;
}

uint64_t THSCommandCache::Place(const ByteString &frame, int timeOut, bool wantReturn)
{
    std::lock_guard lock(FLock);
    // The new id cuts off any command still in the slot: its caller's next Collect gives TimedOut,
    // and a try of it still on the line is ignored by FinishTry.
    ++FId;
    CommandStr = frame;
    ResultStr.clear();
    CommandTimeout = timeOut;
    TryCount = 0;
    WantReturn = wantReturn;
    PlaceTick = GetTickCount32();
    SendTick = PlaceTick;
    CacheState = TCommandCacheState::ccsPlaced;
    return FId;
}

THSCommandCache::TOutcome THSCommandCache::Collect(uint64_t id, ByteString *answer)
{
    std::lock_guard lock(FLock);
    if (id != FId)
        return TOutcome::TimedOut;
    switch (CacheState) {
    case TCommandCacheState::ccsReturn:
        if (answer)
            *answer = ResultStr;
        // An outcome is handed out once; asking again with the same id gives TimedOut.
        CacheState = TCommandCacheState::ccsNone;
        return TOutcome::Returned;
    case TCommandCacheState::ccsTimeOut:
        CacheState = TCommandCacheState::ccsNone;
        return TOutcome::TimedOut;
    case TCommandCacheState::ccsNone:
        return TOutcome::TimedOut;
    default:
        break;
    }
    // This limit lies CallerGrace beyond the one in ApplyTimeOutRule. It is what ends the wait
    // when a try is stuck in ccsSending, which that rule leaves alone, or when no link thread is
    // running.
    if (GetTickDiff(PlaceTick) > TimeOutOf() + CallerGrace) {
        // Given up while a try may still be on the line: that try's end is
        // now stale and will not touch the cache.
        CacheState = TCommandCacheState::ccsNone;
        ResultStr.clear();
        return TOutcome::TimedOut;
    }
    return TOutcome::Waiting;
}

bool THSCommandCache::ReadyToSend() const
{
    std::lock_guard lock(FLock);
    // The first try goes out at once; later ones wait RetryPause from the end of the failed try,
    // which FinishTry puts in SendTick.
    return CacheState == TCommandCacheState::ccsPlaced && TryCount < MaxTries &&
           (TryCount == 0 || GetTickDiff(SendTick) > RetryPause);
}

std::optional<THSCommandCache::TTry> THSCommandCache::TakeForSend()
{
    std::lock_guard lock(FLock);
    // The state is tested again because the lock was free since ReadyToSend: the caller may have
    // given up while the thread waited for the go-ahead.
    if (CacheState != TCommandCacheState::ccsPlaced || TryCount >= MaxTries)
        return std::nullopt;
    CacheState = TCommandCacheState::ccsSending;
    ++TryCount;
    // The try carries its own id and limits, so the exchange on the line runs without the lock and
    // FinishTry can still tell whether the command is current.
    return TTry{FId, CommandStr, TimeOutOf(), WantReturn};
}

void THSCommandCache::FinishTry(uint64_t id, bool succeeded, const ByteString &answer)
{
    std::lock_guard lock(FLock);
    if (id != FId || CacheState != TCommandCacheState::ccsSending) {
        qCInfo(lcConsole) << "handset answer for a command already given up, ignored";
        return;
    }
    if (succeeded) {
        CacheState = TCommandCacheState::ccsReturn;
        ResultStr = WantReturn ? answer : ByteString();
    } else {
        // A failed try puts the command back in the slot, to be offered again until MaxTries is
        // reached.
        CacheState = TCommandCacheState::ccsPlaced;
        SendTick = GetTickCount32();
    }
}

void THSCommandCache::ApplyTimeOutRule()
{
    std::lock_guard lock(FLock);
    // Once the last try has failed the command times out here without waiting for the rest of its
    // time. A command in ccsSending is left for FinishTry to settle.
    if (CacheState == TCommandCacheState::ccsPlaced &&
        (TryCount >= MaxTries || GetTickDiff(PlaceTick) > TimeOutOf())) {
        CacheState = TCommandCacheState::ccsTimeOut;
        ResultStr.clear();
    }
}

TCommandCacheState THSCommandCache::State() const
{
    std::lock_guard lock(FLock);
    return CacheState;
}

// Blocks the caller, polling the cache every 20 ms until the command is answered or times out. The
// frame is built from FCmdData as it stands, so DoPacking must have run before. Calling this on
// the link thread would hold up the very exchange it waits for.
void ExecuteHSCmd(const THSBaseCmd &command, TCmdExecuteResult &result)
{
    result.ReturnCmd.reset();
    result.ExecuteSucc = false;
    result.ExecuteTimeOut = false;
    result.ErrorStr.clear();
    THSCommandCache &cache = HSCommandCache();
    const uint64_t id = cache.Place(command.Frame(), command.FTimeOutLen, command.FWantReturnData);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ByteString answer;
        switch (cache.Collect(id, &answer)) {
        case THSCommandCache::TOutcome::Returned:
            // ReturnCmd stays null when the answer does not parse or has no received class,
            // although ExecuteSucc is set; a caller that wants data has to test both.
            if (command.FWantReturnData)
                result.ReturnCmd = HSFrameToCmd(answer);
            result.ExecuteSucc = true;
            return;
        case THSCommandCache::TOutcome::TimedOut:
            result.ExecuteTimeOut = true;
            return;
        case THSCommandCache::TOutcome::Waiting:
            break;
        }
    }
}

// ---- Thread -------------------------------------------------------------------

TPCHSCommThread::TPCHSCommThread()
{
    // Pause polls this descriptor, so the write in Terminate cuts a pause short. Pause does not
    // read the counter, so later pauses then return at once too.
    FWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    FRS485Comm.SetWakeFd(FWakeFd);
    FRS485Comm.SetBaud(uint32_t(FBaud));
}

TPCHSCommThread::~TPCHSCommThread()
{
    // The thread uses both the port and the wake descriptor, so it has to be joined before either
    // is closed.
    Terminate();
    WaitFor();
    FRS485Comm.Close();
    if (FWakeFd >= 0)
        ::close(FWakeFd);
}

void TPCHSCommThread::SetComPort(int port)
{
    FComPort = port;
    FRS485Comm.SetComPort(port);
}

void TPCHSCommThread::SetBaud(int baud)
{
    FBaud = baud;
    FRS485Comm.SetBaud(uint32_t(baud));
}

void TPCHSCommThread::SetDevicePath(const QString &path)
{
    FRS485Comm.SetDevicePath(path);
}

void TPCHSCommThread::Start()
{
    // A thread that has ended but was not joined still counts as joinable, so a restart needs
    // WaitFor first.
    if (FThread.joinable())
        return;
    FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void TPCHSCommThread::Terminate()
{
    if (!FThread.joinable())
        return;
    // The stop request comes before the wake-up, so the woken thread finds it at its loop test.
    FThread.request_stop();
    const uint64_t one = 1;
    if (FWakeFd >= 0 && ::write(FWakeFd, &one, sizeof one) != sizeof one)
        qCWarning(lcConsole) << "handset thread: stop signal not written";
}

void TPCHSCommThread::WaitFor()
{
    if (FThread.joinable())
        FThread.join();
}

bool TPCHSCommThread::GetConnected() const
{
    return FRS485Comm.IsOpened();
}

// Null means either an empty queue or a frame that gave no command. Such a frame is used up all
// the same, so a loop that drains the queue should go by ReceivedCount.
std::unique_ptr<THSBaseCmd> TPCHSCommThread::PickCmd()
{
    ByteString frame;
    {
        std::lock_guard lock(FLock);
        if (FRecCmdList.isEmpty())
            return nullptr;
        frame = FRecCmdList.takeFirst();
    }
    return HSFrameToCmd(frame);
}

int TPCHSCommThread::ReceivedCount() const
{
    std::lock_guard lock(FLock);
    return int(FRecCmdList.size());
}

void TPCHSCommThread::QueueFrame(const ByteString &frame)
{
    std::lock_guard lock(FLock);
    if (FRecCmdList.size() >= MaxReceived) {
        qCWarning(lcConsole).noquote()
            << "handset event queue full, oldest dropped:" << BytesToHex(FRecCmdList.first());
        FRecCmdList.removeFirst();
    }
    FRecCmdList.append(frame);
}

void TPCHSCommThread::Pause(int ms)
{
    // Without a wake descriptor poll gets no entries and simply sleeps for ms.
    pollfd p{FWakeFd, POLLIN, 0};
    ::poll(&p, FWakeFd >= 0 ? 1 : 0, ms);
}

void TPCHSCommThread::Send(const ByteString &bytes)
{
    if (IsLogOn())
        WriteLog(QStringLiteral("COM Send:") + QString::fromLatin1(BytesToHex(bytes)));
    FRS485Comm.PutString(bytes);
}

void TPCHSCommThread::Received(const ByteString &bytes)
{
    FBytesReceived += bytes.size();
    if (!bytes.isEmpty() && IsLogOn())
        WriteLog(QStringLiteral("COM Rec:") + QString::fromLatin1(BytesToHex(bytes)));
}

void TPCHSCommThread::PortLost()
{
    qCInfo(lcConsole).noquote() << "handset port" << FRS485Comm.DevicePath() << "closed; opening it again";
    // What was known about the link does not outlast the port, so no command is sent until a new
    // link check succeeds. The next opening waits for ReopenBackOff, unlike the first one in Run.
    FDeviceLinked = false;
    FLinkChecked = false;
    FHandsetRequestPending = false;
    FNextOpenTick = GetTickCount32();
    FOpenDue = false;
}

void TPCHSCommThread::Run(std::stop_token stop)
{
    FDeviceLinked = false;
    FLinkChecked = false;
    FLastLinkCheckTick = 0;
    // Makes the first attempt to open the port immediate, with no back-off.
    FOpenDue = true;
    FIsRunning = true;
    // Keeps a missing port to one warning for each run of failures; a successful opening arms it
    // again.
    bool failureLogged = false;
    while (!stop.stop_requested()) {
        try {
            if (!FRS485Comm.IsOpened()) {
                // A missing or lost port is tried again about once a second.
                if (FOpenDue || GetTickDiff(FNextOpenTick) >= ReopenBackOff) {
                    FOpenDue = false;
                    ++FOpenAttempts;
                    if (FRS485Comm.Open()) {
                        qCInfo(lcConsole).noquote() << "handset port" << FRS485Comm.DevicePath() << "open";
                        failureLogged = false;
                    } else {
                        if (!failureLogged)
                            qCWarning(lcConsole).noquote() << "handset port" << FRS485Comm.DevicePath()
                                                           << "cannot be opened; trying again";
                        failureLogged = true;
                        FNextOpenTick = GetTickCount32();
                    }
                }
                if (!FRS485Comm.IsOpened()) {
                    // ServiceStep does not run while the port is closed, so timeouts are applied
                    // here; otherwise callers would wait for the longer limit in Collect.
                    HSCommandCache().ApplyTimeOutRule();
                    Pause(20);
                    continue;
                }
            }
            ServiceStep();
            if (!FRS485Comm.IsOpened())
                PortLost();
            else
                FRS485Comm.WaitChar(1);
        } catch (const std::exception &e) {
            // The link must outlive one bad exchange: note it and go on.
            qCWarning(lcConsole) << "handset link step failed:" << e.what();
            // Keeps a step that fails again and again from spinning the thread.
            Pause(ShortPause);
        } catch (...) {
            // As above, for anything that is not a standard exception.
            qCWarning(lcConsole) << "handset link step failed";
            Pause(ShortPause);
        }
    }
    FRS485Comm.Close();
    FIsRunning = false;
}

bool TPCHSCommThread::LinkCheckDue() const
{
    return !FLinkChecked || GetTickDiff(FLastLinkCheckTick) > LinkCheckInterval;
}

// One pass over the line: handset traffic first, then a waiting command, then the link check.
// PcExchange and LinkCheck may themselves read the handset's request byte, which CharReady can
// then no longer show, so the pending flag is looked at after each of them.
void TPCHSCommThread::ServiceStep()
{
    if (FRS485Comm.CharReady())
        HandsetExchange();
    if (FRS485Comm.IsOpened() && FDeviceLinked && HSCommandCache().ReadyToSend())
        PcExchange();
    if (FHandsetRequestPending)
        HandsetExchange();
    if (FRS485Comm.IsOpened() && LinkCheckDue())
        LinkCheck();
    if (FHandsetRequestPending)
        HandsetExchange();
    HSCommandCache().ApplyTimeOutRule();
    if (!FRS485Comm.CharReady())
        ++FQuietSteps;
}

void TPCHSCommThread::HandsetExchange()
{
    // A pending request means the 0x0A has already been read, so the burst below is skipped. The
    // flag is cleared even if the port has closed meanwhile.
    const bool pending = std::exchange(FHandsetRequestPending, false);
    if (!FRS485Comm.IsOpened())
        return;
    if (!pending) {
        ByteString burst;
        for (;;) {
            burst += FRS485Comm.ReadString();
            Pause(ShortPause);
            if (!FRS485Comm.CharReady())
                break;
        }
        Received(burst);
        // A late answer to one of the PC's asks may come just before the
        // handset's own request.
        qsizetype lead = 0;
        while (lead < burst.size() && IsAnswerToPcAsk(uint8_t(burst[lead])))
            ++lead;
        // Exactly one request byte may remain after the late answers: AC 0A is accepted, while 0A
        // 0A or noise is dropped without a reply.
        if (burst.size() - lead != 1 || uint8_t(burst[lead]) != HandsetWantsToSend)
            return;
    }
    Pause(ShortPause);
    Send(PCGoAhead);
    Pause(ShortPause);
    if (!FRS485Comm.WaitChar(FirstByteWait))
        return;
    TFrameRead r = ReadFrame(FrameReadLimit);
    Received(r.Raw);
    // When the handset's 0x0A crossed the PC's link check or send request on
    // the line, the handset answers that ask too before it sees the go-ahead:
    // its frame follows the answer byte (one for each link check try).
    for (int skipped = 0;
         skipped < LinkCheckTries && r.NoFrame && r.FirstByte && IsAnswerToPcAsk(*r.FirstByte); ++skipped) {
        if (!FRS485Comm.WaitChar(FirstByteWait))
            return;
        r = ReadFrame(FrameReadLimit);
        Received(r.Raw);
    }
    // Bytes that never began a frame, or a length field without decimal digits, get no reply;
    // other broken frames are refused below.
    if (r.NoFrame || r.BadLength)
        return;
    Pause(ShortPause);
    if (r.Valid) {
        // Queued before it is acknowledged: whoever sees the acknowledgement
        // finds the event waiting.
        QueueFrame(r.Frame);
        Send(PCAck());
    } else {
        Send(PCRefuse());
    }
}

void TPCHSCommThread::PcExchange()
{
    THSCommandCache &cache = HSCommandCache();
    Send(PCWantsToSend);
    const std::optional<uint8_t> grant = FRS485Comm.ReadChar(GoAheadWait);
    if (!grant || *grant != HandsetGoAhead) {
        if (grant) {
            Received(ByteString(1, char(*grant)));
            // Both sides asked at once: the handset's frame goes first and
            // the command is offered again on a later pass.
            if (*grant == HandsetWantsToSend)
                FHandsetRequestPending = true;
        }
        // Without a go-ahead TakeForSend is not reached, so no try is used up and only the
        // command's time limit ends the waiting.
        return;
    }
    Received(ByteString(1, char(*grant)));
    const std::optional<THSCommandCache::TTry> t = cache.TakeForSend();
    // An exchange with the handset puts off the next link check.
    FLastLinkCheckTick = GetTickCount32();
    if (!t)
        return;
    Pause(ShortPause);
    Send(t->Frame);
    bool ok = false;
    ByteString answer;
    // The limit applies once to the first byte and again to the whole frame, so one try may last
    // about twice as long.
    if (FRS485Comm.WaitChar(int(t->AnswerLimit))) {
        const TFrameRead r = ReadFrame(int(t->AnswerLimit));
        Received(r.Raw);
        if (r.Valid) {
            if (t->WantReturn) {
                // An answer with data is matched by its code alone. Without wanted data the frame
                // must equal the handset's acknowledgement byte for byte, so a refusal counts as a
                // failed try.
                ok = Code(r.Frame) == Code(t->Frame);
                answer = r.Frame;
            } else {
                ok = r.Frame == HandsetAck();
            }
        } else if (r.FirstByte == HandsetWantsToSend) {
            // The try is lost, but ServiceStep takes the handset's frame right after this
            // exchange.
            FHandsetRequestPending = true;
        }
    }
    // Has to follow every successful TakeForSend, failed tries included: a command left in
    // ccsSending is not sent again and ends only at the caller's own limit.
    cache.FinishTry(t->Id, ok, answer);
    FLastLinkCheckTick = GetTickCount32();
}

void TPCHSCommThread::LinkCheck()
{
    bool linked = false;
    for (int i = 0; i < LinkCheckTries && FRS485Comm.IsOpened(); ++i) {
        Send(HSFrame::LinkCheck);
        const std::optional<uint8_t> b = FRS485Comm.ReadChar(LinkAnswerWait);
        if (b) {
            Received(ByteString(1, char(*b)));
            if (*b == LinkCheckAnswer) {
                linked = true;
                break;
            }
            if (*b == HandsetWantsToSend) {
                // The handset wants to send: take its frame first and check
                // the link again right after.
                FHandsetRequestPending = true;
                // Leaves the time and result of the last check as they were, so the check is still
                // due on the next step.
                return;
            }
        }
        Pause(ShortPause);
    }
    // Silence or wrong bytes on every try mark the handset as not linked, which holds commands
    // back until a later check succeeds.
    FDeviceLinked = linked;
    FLastLinkCheckTick = GetTickCount32();
    FLinkChecked = true;
}

// Reads one frame byte by byte within limit milliseconds. NoFrame with FirstByte means another
// byte came instead of STX, and NoFrame alone means silence. A result with no flag set is a broken
// or unfinished frame. Raw keeps the bytes as received, while Frame is un-escaped once Valid is
// set.
TPCHSCommThread::TFrameRead TPCHSCommThread::ReadFrame(int limit)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto elapsed = [&] {
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    };
    TFrameRead r;
    for (;;) {
        const int left = limit - elapsed();
        const std::optional<uint8_t> b = FRS485Comm.ReadChar(left > 0 ? left : 0);
        if (!b) {
            // Running out of time in mid-frame leaves NoFrame false, so HandsetExchange answers
            // with a refusal.
            r.NoFrame = r.Frame.isEmpty();
            return r;
        }
        r.Raw.append(char(*b));
        if (r.Frame.isEmpty() && *b != STX) {
            r.NoFrame = true;
            r.FirstByte = *b;
            return r;
        }
        r.Frame.append(char(*b));
        if (r.Frame.size() > LongestFrame)
            return r;
        // An ETX value can also occur inside the frame, so a failed Parse here does not end the
        // reading by itself.
        if (*b == ETX) {
            if (std::optional<ByteString> f = Parse(r.Frame)) {
                r.Frame = *f;
                r.Valid = true;
                return r;
            }
        }
        if (r.Frame.size() >= ShortestFrame) {
            // These positions hold before un-escaping, because neither the sender byte 0x61 nor a
            // length byte of 0x30 or more is ever doubled.
            if (uint8_t(r.Frame[2]) < 0x30 || uint8_t(r.Frame[3]) < 0x30)
                return r;
            const std::optional<int> len = LengthValue(r.Frame);
            if (!len) {
                r.BadLength = true;
                return r;
            }
            if (*len > LongestFrame)
                return r;
            // A frame that has all its bytes and still fails ends here. Only
            // a frame that just ended in ETX is judged whole: before that the
            // last byte may be the first of a doubled pair.
            const int plain = UnescapedLength(r.Frame);
            // A whole frame is the length value plus 6: STX, sender, two length bytes, checksum
            // and ETX. With length 7, 13 plain bytes ending in ETX or a 14th byte end the reading.
            if (plain > *len + 6 || (*b == ETX && plain == *len + 6))
                return r;
        }
        if (elapsed() > limit)
            return r;
    }
}

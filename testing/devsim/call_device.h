#pragma once
// The call behaviour of a simulated door station or indoor monitor, on top
// of any TSimDevice: it answers the console's call control (0x10), its
// device control (0xE0 01-06, 08) and its short messages (0xE5), and it
// pushes calls, alarms, service requests, delivery reports and trace lines
// to the console. Other handlers of the same device (device management, an
// access controller) stay in place: only the (code, sub code) pairs of this
// set are installed, and removed again when the object goes.
//
//   TSimDevice dev({"127.0.0.30", ...});
//   TSimCallDevice ds(dev, TSimCallDevice::DoorStation(pcIP, 1));
//   dev.Start();
//   ds.SetAnswer(TSimCallOp::Link, TSimAnswer::Busy());   // scripted result
//   ds.StartScript({SimStep::Link().Expecting(0x31), SimStep::KeepAlive(2000),
//                   SimStep::Dial(0x01).Expecting(0x3A),        // ring, with video
//                   SimStep::AwaitState(0x48, 60000),           // the guard picks up
//                   SimStep::Delay(500), SimStep::State(0x4D)});  // the caller hangs up
//   auto result = ds.WaitScript(70000);   // result.Ok, result.Error, result.Answers
//
// Everything this device pushes (its own call requests and its reports)
// goes out again with the same command id every RetryMs until the console
// answers it (sub code + 0x80, same id, from the console's address) or
// MaxSends datagrams went out. Trace lines are sent once: the console does
// not answer them.
//
// Addresses are in PC form (the unified address); the device puts them on
// the wire in their address-code form. The console is 00 00.
//
// By default the device does nothing of its own accord, so that a test
// pushes every step itself. The TConfig fields ConfirmMs, PickUpMs and
// EndOnIdleAnswer make it act as an installed device does (the device
// simulator program runs them so): it confirms the console's dial or watch
// with the state change 0x3B, its resident picks up (0x48), and it ends
// its own call when the console reports itself idle. A media hook learns
// when the device's camera and microphone are to run: from the ring of a
// call, or the start of a watch, to the end.

#include "devsim.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The console requests a call device answers, each with its own scripted answer.
enum class TSimCallOp {
    Link,          // 10 01
    UnLink,        // 10 02
    Dial,          // 10 03
    Mon,           // 10 04
    State,         // 10 05
    StatuCheck,    // 10 06
    LinkStatus,    // 10 07
    ForceUnLink,   // 10 08
    ResetX470,     // E0 01
    ResetIPC,      // E0 02
    UnLock,        // E0 03
    TraceStart,    // E0 04
    TraceStop,     // E0 05
    SwitchVideo,   // E0 06
    Aging,         // E0 08
    QueryMessage,  // E5 01
    Message,       // E5 02
};

// How the device answers one kind of request.
//  Accept:  the success code (link 0x31, dial 0x3A, pickup 0x49, close 0x60,
//           unlock 1, others 0x01) and the request takes effect;
//  Busy:    link 0x30 with the busy link's parties, dial 0x38, status "in a
//           call" with the busy link; elsewhere as Refuse;
//  Refuse:  link 0x32, dial 0x3C, pickup 0x4A, close 0x61, status "idle",
//           others 0x00;
//  Silence: acknowledged, never answered;
//  Code:    the given result byte (it takes effect when it is the success code).
struct TSimAnswer {
    enum class TKind { Accept, Busy, Refuse, Silence, Code };
    TKind Kind = TKind::Accept;
    uint8_t Value = 0;

    static TSimAnswer Accept() { return {TKind::Accept, 0}; }
    static TSimAnswer Busy() { return {TKind::Busy, 0}; }
    static TSimAnswer Refuse() { return {TKind::Refuse, 0}; }
    static TSimAnswer Silence() { return {TKind::Silence, 0}; }
    static TSimAnswer WithCode(uint8_t code) { return {TKind::Code, code}; }
};

// An existing link, as a busy device reports it in its link and status answers.
struct TSimLink {
    uint8_t CallType = 0x32;  // byte 0 of the answer: the existing link's call type
    uint8_t CallState = 0x27;
    uint8_t CallProperty = 0x00;
    QString MIP;  // empty: this device
    ByteString MDevAddr;
    QString SIP;  // empty: this device
    ByteString SDevAddr;
};

// A short message as the device received it.
struct TSimShortMessage {
    uint16_t CmdID = 0;
    ByteString Recipient;
    ByteString Stamp;  // yymmddhhnn
    ByteString Subject;
    ByteString Content;
    ByteString Raw;           // the whole payload
    bool WellFormed = false;  // the markers and the stamp were where they belong
};

struct TSimCallState {
    // The link state byte this device reports (0x00 idle, 0x20 / 0x21
    // linked, 0x23 dialled, 0x26 waiting, 0x27 talking, 0x28 monitored).
    uint8_t CallState = 0x00;
    bool Caller = false;  // this device placed the call
    QString PeerIP;
    uint8_t CallType = 0;
    bool WantsVideo = false;
    std::vector<uint8_t> StateCodes;  // state codes the console sent (10 05), in order
    bool TraceOn = false;
    bool Aging = false;
    int VideoSource = -1;
    std::vector<int> LocksOpened;  // 1 or 2, in order
    int ResetX470Count = 0;
    int ResetIPCCount = 0;
    ByteString LastDevAddr;  // address (PC form) of the last addressed request
    std::vector<TSimShortMessage> Messages;
    std::map<TSimCallOp, int> Requests;  // console requests seen per kind
};

// One step of a script.
struct TSimCallStep {
    enum class TKind { Push, Delay, AwaitConsole, SetAnswer, KeepAlive };
    enum class TPush { Link, Dial, State, StatuCheck, UnLink, ForceUnLink, Alarm, ServiceRequest, TraceLine };

    TKind Kind = TKind::Delay;
    // Push: what, its parameter, and how long to wait for the console's
    // answer (0: do not wait); Expect: the result byte the answer must carry.
    TPush What = TPush::Link;
    uint8_t Param = 0;
    QString IP;       // ForceUnLink: the address whose link is to break
    ByteString Text;  // TraceLine
    int AwaitMs = 0;
    std::optional<uint8_t> Expect;
    // Delay, AwaitConsole, KeepAlive: milliseconds.
    int Ms = 0;
    // AwaitConsole: a console request with this code and sub code (and match).
    uint8_t Code = 0;
    uint8_t SubCode = 0;
    std::function<bool(const TSimRequest &)> Match;
    // SetAnswer.
    TSimCallOp Op = TSimCallOp::Link;
    TSimAnswer Answer;

    // The result byte this answer must carry, for chaining.
    TSimCallStep &Expecting(uint8_t result)
    {
        Expect = result;
        return *this;
    }
};

namespace SimStep {
constexpr int kAnswerWait = 3000;
// The device's own requests and reports (sent again until answered).
TSimCallStep Link(int awaitMs = kAnswerWait);
TSimCallStep Dial(uint8_t callProperty = 0x01, int awaitMs = kAnswerWait);
TSimCallStep State(uint8_t stateCode, int awaitMs = kAnswerWait);
TSimCallStep StatuCheck(int awaitMs = kAnswerWait);
TSimCallStep UnLink(int awaitMs = kAnswerWait);
TSimCallStep ForceUnLink(const QString &breakIP, int awaitMs = kAnswerWait);
TSimCallStep Alarm(uint8_t alarmCode, int awaitMs = kAnswerWait);
TSimCallStep ServiceRequest(uint8_t requestCode, int awaitMs = kAnswerWait);
TSimCallStep TraceLine(const ByteString &text);
TSimCallStep Delay(int ms);
// Waits for a console request received since the script started (or since
// the previous await matched), so a request that came early is not missed.
TSimCallStep AwaitConsole(uint8_t code, uint8_t subCode, int timeoutMs,
                          std::function<bool(const TSimRequest &)> match = {});
// The console's state change (10 05) with this state code.
TSimCallStep AwaitState(uint8_t stateCode, int timeoutMs);
TSimCallStep Answer(TSimCallOp op, TSimAnswer answer);
// Status checks every intervalMs while this device's own call is up
// (0 stops them); the console drops an incoming call without them.
TSimCallStep KeepAlive(int intervalMs);
}  // namespace SimStep

struct TSimScriptResult {
    bool Finished = false;  // every step ran
    bool Ok = false;        // finished and no step failed
    int FailedStep = -1;
    QString Error;
    // Per Push step that waited: the console's answer payload.
    std::vector<std::optional<ByteString>> Answers;
};

class TSimCallDevice {
public:
    struct TConfig {
        QString PcIP;             // the console the device calls and reports to
        ByteString DevAddr;       // own address, PC form
        uint8_t CallType = 0x32;  // when this device calls
        int RetryMs = 1000;       // pushes go out again after this
        int MaxSends = 10;
        // A delivery report (E2 04, the message's id) this long after an
        // accepted short message; negative: none.
        int ReportDelayMs = 100;
        uint8_t ReportCode = 0x01;  // 0x01 delivered
        // The console's accepted dial or watch is confirmed (0x3B) this
        // long after; negative: only when pushed.
        int ConfirmMs = -1;
        // The console's call is picked up (0x48) this long after the
        // confirmation (after the dial when there is none); negative: only
        // when pushed (PickUp).
        int PickUpMs = -1;
        // An idle status answer (result 0x00) to this device's own call
        // ends the call here too.
        bool EndOnIdleAnswer = false;
    };
    // Door station n: address 0xCF + n twice, call type 0x30.
    static TConfig DoorStation(const QString &pcIP, int n = 1);
    // An indoor monitor (address 01 01 unless given), call type 0x32.
    static TConfig IndoorMonitor(const QString &pcIP, const ByteString &devAddr = ByteString("\x01\x01", 2));
    // A guard unit: address 00 00, call type 0x35.
    static TConfig GuardUnit(const QString &pcIP);

    TSimCallDevice(TSimDevice &device, TConfig config);
    ~TSimCallDevice();
    TSimCallDevice(const TSimCallDevice &) = delete;
    TSimCallDevice &operator=(const TSimCallDevice &) = delete;

    const TConfig &Config() const { return FConfig; }
    const QString &IP() const { return FDevice.IP(); }

    void SetAnswer(TSimCallOp op, TSimAnswer answer);
    void SetBusyLink(const TSimLink &link);
    TSimCallState State() const;
    // Console requests of this set, in arrival order.
    std::vector<TSimRequest> Requests() const;
    // Waits until the console sent a request of kind op (count in all).
    bool WaitRequests(TSimCallOp op, int count, int timeoutMs) const;

    // ---- pushes (return the command id) -------------------------------------
    uint16_t RequestLink();
    uint16_t Dial(uint8_t callProperty = 0x01);
    uint16_t StateChange(uint8_t stateCode);
    uint16_t StatuCheck();
    uint16_t UnLink();
    uint16_t ForceUnLink(const QString &breakIP);
    uint16_t RaiseAlarm(uint8_t alarmCode);
    uint16_t ServiceRequest(uint8_t requestCode);
    uint16_t PushTraceLine(const ByteString &text);
    // A delivery report with a given id (an accepted message sends its own).
    uint16_t PushMessageReport(uint16_t cmdID, uint8_t reportCode);
    void SetKeepAlive(int intervalMs);
    // The resident answers the console's call (state change 0x48); 0 when
    // no call of the console rings here.
    uint16_t PickUp();
    // Ends this device's call or watch: the caller's close (0x4D) for its
    // own call, the callee's (0x4C) for the console's call or watch. The
    // device is idle at once; 0 when it was idle already.
    uint16_t HangUp();

    // Called with true when the camera and microphone are to start, false
    // when they are to stop (never twice in a row with the same value); on
    // whichever thread changed the call, never under the device's lock.
    void SetMediaHook(std::function<void(bool on)> hook);
    bool MediaOn() const;

    // Datagrams sent for the push of this id, whether it was answered, and
    // the answer's payload.
    int Sends(uint16_t cmdID) const;
    bool Answered(uint16_t cmdID) const;
    std::optional<ByteString> AnswerTo(uint16_t cmdID) const;
    // The answer to the newest push of this id.
    std::optional<ByteString> WaitAnswer(uint16_t cmdID, int timeoutMs) const;

    // ---- scripts --------------------------------------------------------------
    // Runs the steps on a thread of their own; a running script is stopped first.
    void StartScript(std::vector<TSimCallStep> steps);
    TSimScriptResult WaitScript(int timeoutMs);
    void StopScript();

private:
    struct TPushEntry {
        uint16_t CmdID = 0;
        uint8_t Code = 0;
        uint8_t SubCode = 0;
        ByteString Data;
        int Sends = 0;
        int MaxSends = 1;
        bool Answered = false;
        ByteString Answer;
        std::chrono::steady_clock::time_point Next;
        bool Auto = false;  // the device's own move in the current call (confirm, pick-up)
    };

    std::optional<ByteString> HandleRequest(TSimCallOp op, const TSimRequest &req);
    std::optional<ByteString> HandleAnswer(const TSimRequest &req);
    std::optional<ByteString> Respond(TSimCallOp op, const TSimRequest &req);
    ByteString StatusAnswer(uint8_t callType, bool inCall, const TSimLink *busy) const;
    ByteString OwnCode() const;
    uint16_t Push(uint8_t code, uint8_t subCode, const ByteString &data, int maxSends,
                  std::optional<uint16_t> cmdID = std::nullopt, int delayMs = 0);
    uint16_t PushStep(const TSimCallStep &step);
    // A state change of the current call pushed after delayMs (under FMutex).
    void QueueStateLocked(uint8_t stateCode, int delayMs);
    // The call is over: idle, and its own moves not yet sent are dropped (under FMutex).
    void EndCallLocked();
    bool WantsMediaLocked() const;
    // Starts or stops the media when the call's state asks for it.
    void UpdateMedia();
    void PushLoop();
    void RunScript(std::vector<TSimCallStep> steps);
    // Waits on FChanged until pred or the time is up or the script is told to stop.
    bool WaitChanged(std::unique_lock<std::mutex> &lock, int timeoutMs, const std::function<bool()> &pred);

    TSimDevice &FDevice;
    const TConfig FConfig;
    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    std::map<TSimCallOp, TSimAnswer> FAnswers;
    TSimLink FBusyLink;
    TSimCallState FState;
    std::vector<TSimRequest> FLog;
    std::vector<TPushEntry> FPushes;  // newest last; ids may repeat (reports)
    uint16_t FNextID = 2000;
    int FKeepAliveMs = 0;
    std::chrono::steady_clock::time_point FNextKeepAlive;
    std::vector<std::pair<uint8_t, uint8_t>> FInstalled;

    mutable std::mutex FMediaMutex;  // taken before FMutex, never after it
    std::function<void(bool)> FMediaHook;
    bool FMediaOn = false;

    bool FStopping = false;
    std::thread FPushThread;

    bool FScriptStop = false;
    bool FScriptRunning = false;
    TSimScriptResult FScriptResult;
    std::thread FScriptThread;
};

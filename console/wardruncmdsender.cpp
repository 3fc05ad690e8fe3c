/*
 * Turns each console operation into a command, sends it over the transport and reduces the outcome
 * to a byte or a bool. Requests fill a payload and pass through Request, which sends it, checks
 * the answer's class and reads one value from it, or gives a fixed value for silence. Answers to a
 * device go through Deliver, which reads nothing back, or through PostTo, which does not wait. The
 * sender keeps no state between calls except its transport pointer, so the id that ties an answer
 * to its command has to come from the caller.
 */
#include "wardruncmdsender.h"

#include "consolelog.h"
#include "dwcmdsender.h"
#include "language.h"
#include "udptransfer.h"

#include <optional>

namespace {

// Used only by ReplyOnline, which builds its command by hand and so has to name the codes itself.
constexpr uint8_t kOnlineCode = 0x20;
constexpr uint8_t kOnlineReportSub = 0x81;

// A command carrying the packed payload.
std::unique_ptr<TUDPCmd> MakeCmd(TBaseParse &payload, const QString &ip, uint16_t cmdID, bool wantReturn,
                                 int timeOut)
{
    // The payload is packed here, so the caller must have set all its fields before calling
    // MakeCmd; a later change would miss the packed data.
    payload.DoPackingData();
    auto cmd = std::make_unique<TUDPCmd>();
    cmd->TakePayload(payload);
    cmd->FIP = ip;
    cmd->FCmdID = cmdID;
    cmd->FWantReturn = wantReturn;
    cmd->FTimeOut = timeOut;
    return cmd;
}

// The answer's payload when a complete one of class R came back.
template <class R>
const R *AnswerOf(const TUDPCmd &cmd)
{
    // No answer, an answer without a parsed payload and one that failed to parse all give null, so
    // callers handle them alike.
    if (!cmd.FReturnCmd || !cmd.FReturnCmd->FParse || cmd.FReturnCmd->FParse->ParseFailed())
        return nullptr;
    // An answer of another class also gives null and counts as unanswered. The pointer leads into
    // cmd's own answer, so it must not be used after cmd is destroyed.
    return dynamic_cast<const R *>(cmd.FReturnCmd->FParse.get());
}

// The short-message texts of the Chinese languages are double-byte.
bool DoubleByteLanguage()
{
    // Asked anew for each message rather than stored, so nothing here has to be refreshed when the
    // language changes.
    const QString code = GetCurrLanguageCode();
    return code == QLatin1String("CHS") || code == QLatin1String("CHT");
}

}  // namespace

TWardrunCmdSender::TWardrunCmdSender(TUDPCmdTransfer *transfer) : FTransfer(transfer)
{
    // Runs for every sender constructed, so the registration has to tolerate being repeated.
    RegisterWardrunParses();
}

TUDPCmdTransfer &TWardrunCmdSender::Transfer() const
{
    // Resolved on each use and not in the constructor, so building a sender with a null pointer
    // does not yet touch the program's transport.
    return FTransfer ? *FTransfer : UDPCmdTransfer();
}

TWardrunCmdSender &WardrunCmdSender()
{
    static TWardrunCmdSender sender;
    return sender;
}

namespace {

// One request: send with a fresh id (or the given one), wait for the
// answer, and read it with `read`; `noAnswer` when none complete came back.
template <class R, class Read, class V>
V Request(TUDPCmdTransfer &transfer, const QString &ip, TBaseParse &payload, int timeOut,
          std::optional<uint16_t> cmdID, Read read, V noAnswer)
{
    // V is deduced from noAnswer, so the type of that argument decides what the request returns.
    // Without a given id the next one is taken and cut to its low 16 bits, the width of FCmdID.
    auto cmd = MakeCmd(payload, ip, cmdID ? *cmdID : uint16_t(GetNextCmdID()), true, timeOut);
    if (!transfer.SendCmd(cmd.get(), ip))
        return noAnswer;
    // The answer belongs to cmd, which is freed on return, so read has to copy out what it needs
    // and must not keep a pointer to it.
    const R *answer = AnswerOf<R>(*cmd);
    return answer ? V(read(*answer)) : noAnswer;
}

// A byte result, 0x00 when not answered.
template <class R>
uint8_t ByteRequest(TUDPCmdTransfer &transfer, const QString &ip, TBaseParse &payload)
{
    // Silence gives 0x00, so this suits only answers in which 0x00 need not be told apart from
    // silence; StatuCheck, where 0x00 means idle, calls Request with another value.
    return Request<R>(
        transfer, ip, payload, TWardrunCmdSender::DefaultTimeOut, std::nullopt,
        [](const R &a) { return a.ResultByte(); }, WR_Result_NoAnswer);
}

// True when the answer's result is 0x01.
template <class R>
bool SuccessRequest(TUDPCmdTransfer &transfer, const QString &ip, TBaseParse &payload)
{
    // A refusal and silence both come out false: a silent device yields 0x00, which is not 0x01. A
    // caller that needs the difference must use ByteRequest.
    return ByteRequest<R>(transfer, ip, payload) == WR_Result_Succ;
}

// An answer to a device, or a datagram that wants none: true when the
// device acknowledged it.
bool Deliver(TUDPCmdTransfer &transfer, const QString &ip, TBaseParse &payload, uint16_t cmdID)
{
    auto cmd = MakeCmd(payload, ip, cmdID, false, TWardrunCmdSender::DefaultTimeOut);
    // No answer is wanted, so the transport's own result is the whole outcome.
    return transfer.SendCmd(cmd.get(), ip);
}

// An answer that carries the device's address and the success result.
template <class P>
bool DeliverTo(TUDPCmdTransfer &transfer, const QString &ip, const ByteString &devAddr, uint16_t cmdID)
{
    P p;
    // Only the address is filled in here; the result goes out as the payload class itself sets it.
    p.FDevAddr = devAddr;
    return Deliver(transfer, ip, p, cmdID);
}

// The same answer posted: not waited for (TUDPCmdTransfer::PostCmd).
template <class P>
bool PostTo(TUDPCmdTransfer &transfer, const QString &ip, const ByteString &devAddr, uint16_t cmdID,
            const QByteArray &answered)
{
    P p;
    p.FDevAddr = devAddr;
    auto cmd = MakeCmd(p, ip, cmdID, false, TWardrunCmdSender::DefaultTimeOut);
    // cmd is destroyed when this function returns, so PostCmd must have copied whatever it still
    // needs by then. The return value cannot mean that the device acknowledged, because nothing is
    // waited for.
    return transfer.PostCmd(*cmd, ip, answered);
}

// A call-control answer of call type and result.
template <class P>
bool DeliverCallResult(TUDPCmdTransfer &transfer, const QString &ip, uint16_t cmdID, uint8_t callType,
                       uint8_t result)
{
    P p;
    p.FCallType = callType;
    // Result() gives write access to the payload's result byte, which lets one template serve the
    // dial, state and forced-unlink answers.
    p.Result() = result;
    return Deliver(transfer, ip, p, cmdID);
}

// The fields of a link or status answer, in the order the sender takes them.
struct TLinkAnswer {
    // RepLink and RepStatuCheck fill this struct by position, and the four leading bytes share a
    // type, so two swapped values would still compile. Change the order here only together with
    // both brace lists.
    uint8_t CallType, RetCode, CallState, CallProperty;
    QString MIP;
    ByteString MDevAddr;
    QString SIP;
    ByteString SDevAddr;
};

// Serves both the link and the status answer: the caller creates the payload, and its class
// decides which of the two goes out.
bool DeliverLinkAnswer(TUDPCmdTransfer &transfer, const QString &ip, uint16_t cmdID,
                       TWardrunLinkAnswerParse &p, const TLinkAnswer &a)
{
    p.FCallType = a.CallType;
    p.FRetState = a.RetCode;
    p.FCallState = a.CallState;
    p.FCallProperty = a.CallProperty;
    p.FMIP = a.MIP;
    p.FMDevAddr = a.MDevAddr;
    p.FSIP = a.SIP;
    p.FSDevAddr = a.SDevAddr;
    return Deliver(transfer, ip, p, cmdID);
}

}  // namespace

// ---- requests -------------------------------------------------------------------------

uint8_t TWardrunCmdSender::Link(const QString &ip, uint8_t callType, TLinkInfo &linkedInfo)
{
    TParse_Wardrun_Call_Link p;
    p.FCallType = callType;
    // Only an answer that arrived describes a link; silence leaves the
    // caller's record alone.
    return Request<TParse_Wardrun_Call_RepLink>(
        Transfer(), ip, p, DefaultTimeOut, std::nullopt,
        [&](const TParse_Wardrun_Call_RepLink &a) {
            // On 0x31 the record stays untouched; on another result, such as 0x30 for busy, it is
            // overwritten as a whole. The list follows the member order of TLinkInfo, where the
            // call type comes last, unlike in TLinkAnswer, where it comes first.
            if (a.FRetState != WR_Link_Succ)
                linkedInfo = {a.FMIP,       a.FMDevAddr,     a.FSIP,     a.FSDevAddr,
                              a.FCallState, a.FCallProperty, a.FCallType};
            return a.FRetState;
        },
        WR_Result_NoAnswer);
}

uint8_t TWardrunCmdSender::Dail(const QString &ip, const ByteString &devAddr, uint8_t callType,
                                uint8_t callProperty)
{
    TParse_Wardrun_Call_Dail p;
    p.FCallType = callType;
    // The dialled device goes into FNTDevAddr; FDevAddr, which the monitor request uses for its
    // target, is not the field to set here.
    p.FNTDevAddr = devAddr;
    p.FCallProperty = callProperty;
    return ByteRequest<TParse_Wardrun_Call_RepDail>(Transfer(), ip, p);
}

uint8_t TWardrunCmdSender::MonDevice(const QString &ip, const ByteString &devAddr)
{
    TParse_Wardrun_Call_Mon p;
    p.FCallType = WR_CallType_Monitor;
    p.FCallProperty = 0x00;
    // Here the target goes into FDevAddr, the opposite of Dail and StateChange.
    p.FDevAddr = devAddr;
    return ByteRequest<TParse_Wardrun_Call_RepMon>(Transfer(), ip, p);
}

uint8_t TWardrunCmdSender::StateChange(const QString &ip, const ByteString &devAddr, uint8_t callType,
                                       uint8_t stateCode)
{
    TParse_Wardrun_Call_State p;
    p.FCallType = callType;
    // Two zero bytes are the console's own address as the sending side. The device that the change
    // is meant for goes into FNTDevAddr, so exchanging the two would reverse the direction.
    p.FDevAddr = ByteString(2, '\0');
    p.FNTDevAddr = devAddr;
    p.FState = stateCode;
    return ByteRequest<TParse_Wardrun_Call_RepState>(Transfer(), ip, p);
}

uint8_t TWardrunCmdSender::StatuCheck(const QString &ip, uint8_t callType)
{
    TParse_Wardrun_Call_StatuCheck p;
    p.FCallType = callType;
    // Since 0x00 is a real answer here, meaning idle, silence needs a value of its own, 0xFF. The
    // wait for the answer is also shorter, 2000 ms instead of 5000.
    return Request<TParse_Wardrun_Call_RepStatuCheck>(
        Transfer(), ip, p, StatuCheckTimeOut, std::nullopt,
        [](const TParse_Wardrun_Call_RepStatuCheck &a) { return a.FRetState; }, WR_StatuCheck_NoAnswer);
}

bool TWardrunCmdSender::ForceUnLink(const QString &ip, const QString &breakIP)
{
    TParse_Wardrun_Call_ForceUnLink_S p;
    // The call type is fixed at 0x00, since the link to break is named by breakIP and not by a
    // type. The request itself goes to ip, which may be a different device.
    p.FCallType = 0x00;
    p.FBreakIP = breakIP;
    return SuccessRequest<TParse_Wardrun_Call_ForceUnLink_R>(Transfer(), ip, p);
}

bool TWardrunCmdSender::UnLock(const QString &ip, const ByteString &devAddr, int lockIndex)
{
    // Checked before a payload is built, so index 0 or 3 uses up no command id and causes no
    // traffic.
    if (lockIndex != 1 && lockIndex != 2) {
        qCWarning(lcConsole) << "unlock of lock" << lockIndex << "refused: the locks are 1 and 2";
        return false;
    }
    TParse_Wardrun_UnLock_S p;
    p.FDevAddr = devAddr;
    p.FLockIndex = lockIndex;
    // Success is judged by the answer's own GetSucc and not by comparing a result byte with 0x01,
    // so SuccessRequest is not used. The false at the end makes V a bool.
    return Request<TParse_Wardrun_UnLock_R>(
        Transfer(), ip, p, DefaultTimeOut, std::nullopt,
        [](const TParse_Wardrun_UnLock_R &a) { return a.GetSucc(); }, false);
}

bool TWardrunCmdSender::ResetX470(const QString &ip)
{
    // The reset carries no device address; the IP alone selects what is reset.
    TParse_Wardrun_ResetX470_S p;
    return SuccessRequest<TParse_Wardrun_ResetX470_R>(Transfer(), ip, p);
}

bool TWardrunCmdSender::ResetIPC(const QString &ip)
{
    TParse_Wardrun_ResetIPC_S p;
    return SuccessRequest<TParse_Wardrun_ResetIPC_R>(Transfer(), ip, p);
}

bool TWardrunCmdSender::StartTrace(const QString &ip, const ByteString &devAddr)
{
    TParse_Trace_Start_S p;
    p.FDevAddr = devAddr;
    // True says only that the device accepted the request; the trace lines themselves do not come
    // back through this call.
    return SuccessRequest<TParse_Trace_Start_R>(Transfer(), ip, p);
}

bool TWardrunCmdSender::StopTrace(const QString &ip, const ByteString &devAddr)
{
    TParse_Trace_Stop_S p;
    p.FDevAddr = devAddr;
    return SuccessRequest<TParse_Trace_Stop_R>(Transfer(), ip, p);
}

bool TWardrunCmdSender::SwitchVideo(const QString &ip, const ByteString &devAddr, int videoIndex)
{
    TParse_Wardrun_SwitchVideo_S p;
    p.FDevAddr = devAddr;
    p.FVideoIndex = videoIndex;
    return SuccessRequest<TParse_Wardrun_SwitchVideo_R>(Transfer(), ip, p);
}

bool TWardrunCmdSender::StartAging(const QString &ip, const ByteString &devAddr)
{
    TParse_Wardrun_AgingControl_S p;
    p.FDevAddr = devAddr;
    // Starting and stopping share one command and one answer class, so this flag is the only
    // difference between StartAging and StopAging.
    p.FStartAging = true;
    return SuccessRequest<TParse_Wardrun_AgingControl_R>(Transfer(), ip, p);
}

bool TWardrunCmdSender::StopAging(const QString &ip, const ByteString &devAddr)
{
    TParse_Wardrun_AgingControl_S p;
    p.FDevAddr = devAddr;
    p.FStartAging = false;
    return SuccessRequest<TParse_Wardrun_AgingControl_R>(Transfer(), ip, p);
}

bool TWardrunCmdSender::QueryMessageSend(const QString &ip)
{
    TParse_Wardrun_QueryMessage_S p;
    return SuccessRequest<TParse_Wardrun_QueryMessage_R>(Transfer(), ip, p);
}

uint8_t TWardrunCmdSender::SendMessage(const QString &ip, const ByteString &devAddr,
                                       const ByteString &subject, const ByteString &content, uint16_t cmdID,
                                       bool isBig5)
{
    // This is a full exchange with its own fresh id, separate from cmdID. Sending a message can
    // therefore block the GUI thread for two answer time-outs of 5000 ms, on top of the
    // transport's attempts.
    if (!QueryMessageSend(ip))
        return WR_Result_MessageNotReady;
    TParse_Wardrun_SendMessage_S p;
    p.FDevAddr = devAddr;
    p.FSubject = subject;
    p.FContent = content;
    p.FIsBig5 = isBig5;
    // Follows the console's current language, while FIsBig5 comes from the caller. With the
    // language CHS and isBig5 false, the text is still treated as double-byte.
    p.FDoubleByte = DoubleByteLanguage();
    // The results tell two failures apart: 0x04 means the message was never sent, while 0x02 means
    // it was sent but no complete answer came, so the device may still have received it. Sending
    // again after 0x02 can deliver it twice.
    return Request<TParse_Wardrun_SendMessage_R>(
        Transfer(), ip, p, DefaultTimeOut, cmdID,
        [](const TParse_Wardrun_SendMessage_R &a) { return a.FReplyCode; }, WR_Result_MessageNotAnswered);
}

// ---- answers to a device ----------------------------------------------------------------

bool TWardrunCmdSender::RepLink(const QString &ip, uint16_t cmdID, uint8_t callType, uint8_t repCode,
                                uint8_t callState, uint8_t callProperty, const QString &mIP,
                                const ByteString &mDevAddr, const QString &sIP, const ByteString &sDevAddr)
{
    // The same class that Link reads as an answer is filled here, when the console is the side
    // being asked.
    TParse_Wardrun_Call_RepLink p;
    return DeliverLinkAnswer(Transfer(), ip, cmdID, p,
                             {callType, repCode, callState, callProperty, mIP, mDevAddr, sIP, sDevAddr});
}

bool TWardrunCmdSender::RepDail(const QString &ip, uint16_t cmdID, uint8_t callType, uint8_t repCode)
{
    return DeliverCallResult<TParse_Wardrun_Call_RepDail>(Transfer(), ip, cmdID, callType, repCode);
}

// callType comes before cmdID here, the reverse of RepDail and RepForceUnLink. Both are integers,
// so arguments given in the wrong order would compile and the id would be cut to 8 bits.
bool TWardrunCmdSender::RepStateChange(const QString &ip, uint8_t callType, uint16_t cmdID, uint8_t stateCode)
{
    return DeliverCallResult<TParse_Wardrun_Call_RepState>(Transfer(), ip, cmdID, callType, stateCode);
}

bool TWardrunCmdSender::RepStatuCheck(const QString &ip, uint16_t cmdID, uint8_t callType, uint8_t retCode,
                                      uint8_t callState, uint8_t callProperty, const QString &mIP,
                                      const ByteString &mDevAddr, const QString &sIP,
                                      const ByteString &sDevAddr)
{
    // The fields are filled whatever retCode is; shortening the answer for 0x00 is left to the
    // payload class when it packs.
    TParse_Wardrun_Call_RepStatuCheck p;
    return DeliverLinkAnswer(Transfer(), ip, cmdID, p,
                             {callType, retCode, callState, callProperty, mIP, mDevAddr, sIP, sDevAddr});
}

bool TWardrunCmdSender::RepForceUnLink(const QString &ip, uint16_t cmdID, uint8_t callType, uint8_t repCode)
{
    return DeliverCallResult<TParse_Wardrun_Call_ForceUnLink_R>(Transfer(), ip, cmdID, callType, repCode);
}

bool TWardrunCmdSender::ReplyAlarm(const QString &ip, const ByteString &devAddr, uint16_t cmdID)
{
    // Waits for the device's acknowledgement; PostReplyAlarm sends the same payload without
    // holding up the caller.
    return DeliverTo<TParse_Wardrun_Alarm_S>(Transfer(), ip, devAddr, cmdID);
}

bool TWardrunCmdSender::ReplyFDEvent(const QString &ip, const ByteString &devAddr, uint16_t cmdID)
{
    return DeliverTo<TParse_Wardrun_FDEvent_S>(Transfer(), ip, devAddr, cmdID);
}

bool TWardrunCmdSender::PostReplyAlarm(const QString &ip, const ByteString &devAddr, uint16_t cmdID,
                                       const QByteArray &answered)
{
    // The key in answered goes to the transport unchanged and does not become part of the payload.
    return PostTo<TParse_Wardrun_Alarm_S>(Transfer(), ip, devAddr, cmdID, answered);
}

bool TWardrunCmdSender::PostReplyFDEvent(const QString &ip, const ByteString &devAddr, uint16_t cmdID,
                                         const QByteArray &answered)
{
    return PostTo<TParse_Wardrun_FDEvent_S>(Transfer(), ip, devAddr, cmdID, answered);
}

bool TWardrunCmdSender::ReplyMessageEvent(const QString &ip, const ByteString &devAddr, uint16_t cmdID)
{
    return DeliverTo<TParse_Event_Message_Reply>(Transfer(), ip, devAddr, cmdID);
}

bool TWardrunCmdSender::PostReplyMessageEvent(const QString &ip, const ByteString &devAddr, uint16_t cmdID,
                                              const QByteArray &answered)
{
    return PostTo<TParse_Event_Message_Reply>(Transfer(), ip, devAddr, cmdID, answered);
}

// A temporary access-layer sender is built for this one call on this sender's transport, so the
// answer takes the same route as the others, including when a transport was injected.
bool TWardrunCmdSender::ReplyCardPassEvent(const QString &ip, const ByteString &devAddr, uint16_t cmdID)
{
    // The access-control layer owns the card-pass answer.
    return TDWCmdSender(&Transfer(), nullptr).ReplyCardPassEvent(ip, devAddr, cmdID);
}

bool TWardrunCmdSender::ReplyOnline(const QString &ip, uint16_t cmdID)
{
    // The online report of the device-management set with one entry: the
    // console's own address, online (count, address code, flag 0x01).
    TUDPCmd cmd;
    // Filled in directly, without a payload class or MakeCmd, so FWantReturn and FTimeOut keep the
    // defaults of TUDPCmd.
    cmd.FCmdCode = kOnlineCode;
    cmd.FSubCode = kOnlineReportSub;
    // ByteString(1, char(1)) is a single byte of value 0x01. The first is the number of entries
    // and the last is the online flag, so a second entry would need the count raised as well.
    cmd.FCmdData = ByteString(1, char(1)) + WardrunAddrCode({}) + ByteString(1, char(1));
    cmd.FCmdID = cmdID;
    cmd.FIP = ip;
    return Transfer().SendCmd(&cmd, ip);
}

// ---- further operations ------------------------------------------------------------------

bool TWardrunCmdSender::UnLink(const QString &ip, uint8_t callType)
{
    TParse_Wardrun_Call_UnLink_S p;
    p.FCallType = callType;
    // The id is fresh because this opens an exchange instead of answering one. True means that the
    // datagram arrived, not that the device has ended the call.
    return Deliver(Transfer(), ip, p, uint16_t(GetNextCmdID()));
}

bool TWardrunCmdSender::ReplyTrace(const QString &ip, const ByteString &devAddr)
{
    TParse_Event_Trace_Reply p;
    p.FDevAddr = devAddr;
    p.FReplyCode = 0xFF;
    // Unlike the other replies this one receives no id from the caller, so it cannot be matched to
    // a particular trace line by id.
    return Deliver(Transfer(), ip, p, uint16_t(GetNextCmdID()));
}

void TWardrunCmdSender::OpenX470Video(const QString &ip)
{
    // Nothing is returned, so the caller cannot learn from this call whether the video was opened.
    Transfer().OpenVideo(ip);
}

void TWardrunCmdSender::CloseX470Video(const QString &ip)
{
    // Close through a sender with the same transport as the one that opened the video, since the
    // request goes to whichever transport this sender resolves to.
    Transfer().CloseVideo(ip);
}

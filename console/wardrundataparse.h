#pragma once
// Payloads of the console's command set: call control (0x10), device
// control (0xE0), device events (0xE2) and short messages (0xE5), with the
// code tables they carry.
//
// Conventions of every layout:
//  - a device address is held in PC form (two bytes, the unified address)
//    and crosses the wire in its address-code form (EncodeDevAddr); an empty
//    address stands for the console's own 00 00, which goes out as 00 39;
//  - an IP tail is the third and fourth octet of an address; a received tail
//    is completed with the first two octets of the console's IP setting;
//  - a parser needs every byte its layout always carries and fills nothing
//    when one is missing (EParseError); the optional long form of the link
//    and status answers counts only when it is there whole.
//
// Programs call RegisterWardrunParses() once at start-up.

#include "baseparse.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// ---- Command and sub codes ----------------------------------------------------

constexpr uint8_t WR_CallCode = 0x10;
constexpr uint8_t WR_Sub_Link = 0x01;
constexpr uint8_t WR_Sub_UnLink = 0x02;
constexpr uint8_t WR_Sub_Dial = 0x03;
constexpr uint8_t WR_Sub_Mon = 0x04;
constexpr uint8_t WR_Sub_State = 0x05;
constexpr uint8_t WR_Sub_StatuCheck = 0x06;
constexpr uint8_t WR_Sub_LinkStatus = 0x07;
constexpr uint8_t WR_Sub_ForceUnLink = 0x08;

constexpr uint8_t WR_DeviceCode = 0xE0;
constexpr uint8_t WR_Sub_ResetX470 = 0x01;
constexpr uint8_t WR_Sub_ResetIPC = 0x02;
constexpr uint8_t WR_Sub_UnLock = 0x03;
constexpr uint8_t WR_Sub_TraceStart = 0x04;
constexpr uint8_t WR_Sub_TraceStop = 0x05;
constexpr uint8_t WR_Sub_SwitchVideo = 0x06;
constexpr uint8_t WR_Sub_Aging = 0x08;

constexpr uint8_t WR_EventCode = 0xE2;
constexpr uint8_t WR_Sub_Alarm = 0x01;
constexpr uint8_t WR_Sub_MessageReport = 0x04;
constexpr uint8_t WR_Sub_TraceLine = 0x05;
constexpr uint8_t WR_Sub_ServiceRequest = 0x42;

constexpr uint8_t WR_MessageCode = 0xE5;
constexpr uint8_t WR_Sub_QueryMessage = 0x01;
constexpr uint8_t WR_Sub_SendMessage = 0x02;

// The answer's sub code: the request's plus 0x80.
constexpr uint8_t WR_Answer(uint8_t sub)
{
    return uint8_t(sub | 0x80);
}

// ---- Code tables --------------------------------------------------------------

// Call types (byte 0 of every call-control payload).
constexpr uint8_t WR_CallType_DoorStation = 0x30;
constexpr uint8_t WR_CallType_IndoorMonitor = 0x32;  // and every device not listed
constexpr uint8_t WR_CallType_Monitor = 0x34;
constexpr uint8_t WR_CallType_GuardUnit = 0x35;  // guard unit or another console PC

// Link results (answer 0x81).
constexpr uint8_t WR_Link_Busy = 0x30;
constexpr uint8_t WR_Link_Succ = 0x31;
constexpr uint8_t WR_Link_Fail = 0x32;
constexpr uint8_t WR_Link_Error = 0x33;
constexpr uint8_t WR_Link_TXFail = 0x34;
constexpr uint8_t WR_Link_ZLBFail = 0x35;

// Dial results (answers 0x83 and 0x84).
constexpr uint8_t WR_Dial_Busy = 0x38;
constexpr uint8_t WR_Dial_Succ = 0x3A;
constexpr uint8_t WR_Dial_Fail = 0x3C;
constexpr uint8_t WR_Dial_Error = 0x3E;
constexpr uint8_t WR_Dial_TXFail = 0x40;
constexpr uint8_t WR_Dial_ZLBFail = 0x42;

// State codes of 0x05 state changes and their results.
constexpr uint8_t WR_State_Dial2Succ = 0x3B;
constexpr uint8_t WR_State_Dial2Fail = 0x3D;
constexpr uint8_t WR_State_Dial2Error = 0x3F;
constexpr uint8_t WR_State_Dial2NoResponse = 0x50;
constexpr uint8_t WR_State_PickUp = 0x48;
constexpr uint8_t WR_State_PickUpSucc = 0x49;
constexpr uint8_t WR_State_PickUpFail = 0x4A;
constexpr uint8_t WR_State_PickUpError = 0x4B;
constexpr uint8_t WR_State_CalleeClose = 0x4C;
constexpr uint8_t WR_State_CallerClose = 0x4D;
constexpr uint8_t WR_State_CloseSucc = 0x60;
constexpr uint8_t WR_State_CloseFail = 0x61;

// Call states of the link and status answers.
constexpr uint8_t WR_CallState_Idle = 0x00;
constexpr uint8_t WR_CallState_OutLinked = 0x20;
constexpr uint8_t WR_CallState_InLinked = 0x21;
constexpr uint8_t WR_CallState_OutDialed = 0x22;
constexpr uint8_t WR_CallState_InDialed = 0x23;
constexpr uint8_t WR_CallState_Wait = 0x26;
constexpr uint8_t WR_CallState_Talk = 0x27;
constexpr uint8_t WR_CallState_Mon = 0x28;

// Call property: bit 0 = the caller wants video.
constexpr uint8_t WR_CallProperty_Video = 0x01;

// Results of the device-control, event and message answers: 0x01 success,
// anything else a failure. The command sender adds its local results.
constexpr uint8_t WR_Result_Succ = 0x01;
constexpr uint8_t WR_Result_NoAnswer = 0x00;
constexpr uint8_t WR_Result_MessageNotAnswered = 0x02;
constexpr uint8_t WR_Result_MessageNotReady = 0x04;
constexpr uint8_t WR_StatuCheck_NoAnswer = 0xFF;

// What a code byte means in each table. A byte that is not in the table is
// Unknown: codes sit close together, and a neighbour's meaning would be
// wrong (0x39 is no dial result, 0x36 no link result).
enum class TWardrunCallType { DoorStation, IndoorMonitor, Monitor, GuardUnit, Unknown };
enum class TWardrunLinkResult { Busy, Success, Fail, Error, TXFail, ZLBFail, Unknown };
enum class TWardrunDialResult { Busy, Success, Fail, Error, TXFail, ZLBFail, Unknown };
enum class TWardrunStateCode {
    Dial2Success,
    Dial2Fail,
    Dial2Error,
    Dial2NoResponse,
    PickUp,
    PickUpSuccess,
    PickUpFail,
    PickUpError,
    CalleeClose,
    CallerClose,
    CloseSuccess,
    CloseFail,
    Unknown
};
enum class TWardrunLinkState { Idle, OutLinked, InLinked, OutDialed, InDialed, Wait, Talk, Mon, Unknown };

TWardrunCallType WardrunCallTypeOf(uint8_t code);
TWardrunLinkResult WardrunLinkResultOf(uint8_t code);
TWardrunDialResult WardrunDialResultOf(uint8_t code);
TWardrunStateCode WardrunStateCodeOf(uint8_t code);
TWardrunLinkState WardrunLinkStateOf(uint8_t code);
// Fixed English names for traces ("link success", "dial busy", ...);
// "unknown" for a byte outside the table.
QString WardrunCallTypeName(uint8_t code);
QString WardrunLinkResultName(uint8_t code);
QString WardrunDialResultName(uint8_t code);
QString WardrunStateCodeName(uint8_t code);
QString WardrunLinkStateName(uint8_t code);

// ---- Registration and shared helpers ------------------------------------------

// Enters every class below into the payload registry; safe to call again.
void RegisterWardrunParses();

// The clock the short message takes its time stamp from. Tests replace it;
// an empty function restores the local clock.
QDateTime WardrunCurrentDateTime();
void SetWardrunClock(std::function<QDateTime()> clock);

// Two bytes: third and fourth octet of a dotted address; FF FF for a text
// that is no IPv4 address.
ByteString WardrunIPTail(const QString &ip);
// The first two octets of the console's IP setting and the tail.
QString WardrunIPFromTail(uint8_t third, uint8_t fourth);
// An address in its wire form; empty means the console's own 00 00.
// Raises EConvertError for an address that is not two bytes.
ByteString WardrunAddrCode(const ByteString &devAddr);

class TByteReader;

// ---- Call control (0x10) -------------------------------------------------------

// Base of the call-control classes: byte 0 is always the call type, then
// the bytes of PackRest / ReadRest. ReadRest reads into locals and assigns
// the fields only once every read succeeded.
class TBaseWardrunCallParse : public TBaseParse {
public:
    void DoParseData() override;
    void DoPackingData() override;

    uint8_t FCallType = 0;

protected:
    virtual ByteString PackRest() { return {}; }
    virtual void ReadRest(TByteReader &) {}
};

// A call-control answer whose only field after the call type is its
// result byte (named by each class as the command set names it).
class TWardrunCallResultParse : public TBaseWardrunCallParse {
public:
    virtual uint8_t &Result() = 0;
    uint8_t ResultByte() const;

protected:
    ByteString PackRest() override { return ByteString(1, char(Result())); }
    void ReadRest(TByteReader &r) override;
};

class TParse_Wardrun_Call_Link : public TParseImpl<TParse_Wardrun_Call_Link, TBaseWardrunCallParse> {};

// The link and status answers: call type and result, and in the long form
// (12 bytes) the parties of the link: call state, the master's IP tail and
// address code, call property, the slave's IP tail and address code. The
// master is the caller, the slave the called party. The long form is read
// when 10 or more data bytes came; one cut inside it fails.
class TWardrunLinkAnswerParse : public TBaseWardrunCallParse {
public:
    uint8_t FRetState = 0;
    ByteString FSDevAddr;
    ByteString FMDevAddr;
    uint8_t FCallState = 0;
    uint8_t FCallProperty = 0;
    QString FSIP;
    QString FMIP;
    bool FHasParties = false;  // the received answer carried the parties

protected:
    ByteString PackRest() override;
    void ReadRest(TByteReader &r) override;
    virtual bool PacksParties() const { return true; }
};

// The console always sends the long form of its link answers.
class TParse_Wardrun_Call_RepLink : public TParseImpl<TParse_Wardrun_Call_RepLink, TWardrunLinkAnswerParse> {
};

class TParse_Wardrun_Call_UnLink_S : public TParseImpl<TParse_Wardrun_Call_UnLink_S, TBaseWardrunCallParse> {
protected:
    ByteString PackRest() override { return ByteString(1, char(0xFF)); }
};

class TParse_Wardrun_Call_UnLink_R : public TParseImpl<TParse_Wardrun_Call_UnLink_R, TBaseWardrunCallParse> {
public:
    int32_t FRetStatu = 0;

protected:
    ByteString PackRest() override { return ByteString(1, char(FRetStatu)); }
    void ReadRest(TByteReader &r) override;
};

class TParse_Wardrun_Call_ForceUnLink_S
    : public TParseImpl<TParse_Wardrun_Call_ForceUnLink_S, TBaseWardrunCallParse> {
public:
    QString FBreakIP;

protected:
    ByteString PackRest() override { return WardrunIPTail(FBreakIP); }
    void ReadRest(TByteReader &r) override;
};

class TParse_Wardrun_Call_ForceUnLink_R
    : public TParseImpl<TParse_Wardrun_Call_ForceUnLink_R, TWardrunCallResultParse> {
public:
    uint8_t FRetState = 0;
    uint8_t &Result() override { return FRetState; }
};

// Dial. Sent: the console (00 00) calls FNTDevAddr. Received: FNTDevAddr is
// the calling device's own address (bytes after the call property unread).
class TParse_Wardrun_Call_Dail : public TParseImpl<TParse_Wardrun_Call_Dail, TBaseWardrunCallParse> {
public:
    ByteString FNTDevAddr;
    uint8_t FCallProperty = 0;

protected:
    ByteString PackRest() override;
    void ReadRest(TByteReader &r) override;
};

class TParse_Wardrun_Call_RepDail : public TParseImpl<TParse_Wardrun_Call_RepDail, TWardrunCallResultParse> {
public:
    uint8_t FRetStatu = 0;
    uint8_t &Result() override { return FRetStatu; }
};

// Monitor request: call type 0x34, 00 00 as raw bytes (no address code),
// call property, the watched device's address.
class TParse_Wardrun_Call_Mon : public TParseImpl<TParse_Wardrun_Call_Mon, TBaseWardrunCallParse> {
public:
    TParse_Wardrun_Call_Mon() { FCallType = WR_CallType_Monitor; }
    ByteString FDevAddr;
    uint8_t FCallProperty = 0;

protected:
    ByteString PackRest() override;
};

class TParse_Wardrun_Call_RepMon : public TParseImpl<TParse_Wardrun_Call_RepMon, TWardrunCallResultParse> {
public:
    uint8_t FRetStatu = 0;
    uint8_t &Result() override { return FRetStatu; }
};

// State change: the sender's address (the console: 00 00), the state code,
// the other party's address.
class TParse_Wardrun_Call_State : public TParseImpl<TParse_Wardrun_Call_State, TBaseWardrunCallParse> {
public:
    ByteString FNTDevAddr;
    ByteString FDevAddr;
    uint8_t FState = 0;

protected:
    ByteString PackRest() override;
    void ReadRest(TByteReader &r) override;
};

class TParse_Wardrun_Call_RepState
    : public TParseImpl<TParse_Wardrun_Call_RepState, TWardrunCallResultParse> {
public:
    uint8_t FRetStatu = 0;
    uint8_t &Result() override { return FRetStatu; }
};

class TParse_Wardrun_Call_StatuCheck
    : public TParseImpl<TParse_Wardrun_Call_StatuCheck, TBaseWardrunCallParse> {};

// Status answer: result 0x00 (idle) is the 2-byte form; any other result
// carries the parties.
class TParse_Wardrun_Call_RepStatuCheck
    : public TParseImpl<TParse_Wardrun_Call_RepStatuCheck, TWardrunLinkAnswerParse> {
protected:
    bool PacksParties() const override { return FRetState != 0x00; }
};

// Link-status query (no data) and list.
class TParse_Wardrun_Call_ST_S : public TParseImpl<TParse_Wardrun_Call_ST_S> {};

struct TSTLinkItem {
    ByteString NTDevAddr;  // the other party
    ByteString DevAddr;
    int CallState = 0;
    int CallProperty = 0;
};

// Read with the entry count in byte 0 and 6-byte entries from byte 1 on:
// call state, address, call property, the other party's address. Nothing
// in the console reads the entries yet.
class TParse_Wardrun_Call_ST_R : public TParseImpl<TParse_Wardrun_Call_ST_R> {
public:
    static constexpr int EntrySize = 6;
    void DoParseData() override;
    int ItemCount() const { return int(FItems.size()); }
    const std::vector<TSTLinkItem> &Items() const { return FItems; }

private:
    std::vector<TSTLinkItem> FItems;
};

// ---- Device control (0xE0) and the address-first events -----------------------

// A payload that begins with the device's address; a request may add bytes.
class TWardrunAddrParse : public TBaseParse {
public:
    void DoPackingData() override;
    ByteString FDevAddr;

protected:
    virtual ByteString PackRest() { return {}; }
};

// Address and one result byte, in either direction.
class TWardrunAddrResultParse : public TBaseParse {
public:
    void DoParseData() override;
    void DoPackingData() override;
    virtual uint8_t &Result() = 0;
    uint8_t ResultByte() const;
    ByteString FDevAddr;
};

// A payload of one result byte.
class TWardrunResultParse : public TBaseParse {
public:
    void DoParseData() override;
    void DoPackingData() override;
    virtual uint8_t &Result() = 0;
    uint8_t ResultByte() const;
};

class TParse_Wardrun_UnLock_S : public TParseImpl<TParse_Wardrun_UnLock_S, TWardrunAddrParse> {
public:
    // 1 or 2, sent as the character digit (0x31, 0x32); any other index
    // raises EConvertError while packing, so no lock is guessed.
    int FLockIndex = 1;

protected:
    ByteString PackRest() override;
};

class TParse_Wardrun_UnLock_R : public TParseImpl<TParse_Wardrun_UnLock_R> {
public:
    void DoParseData() override;
    bool GetSucc() const { return !ParseFailed() && FReturnCode == 1; }
    int FReturnCode = 0;
    ByteString FDevAddr;
};

class TParse_Wardrun_ResetX470_S : public TParseImpl<TParse_Wardrun_ResetX470_S> {};
class TParse_Wardrun_ResetIPC_S : public TParseImpl<TParse_Wardrun_ResetIPC_S> {};

class TParse_Wardrun_ResetX470_R : public TParseImpl<TParse_Wardrun_ResetX470_R, TWardrunResultParse> {
public:
    uint8_t FRetState = 0;
    uint8_t &Result() override { return FRetState; }
};
class TParse_Wardrun_ResetIPC_R : public TParseImpl<TParse_Wardrun_ResetIPC_R, TWardrunResultParse> {
public:
    uint8_t FRetState = 0;
    uint8_t &Result() override { return FRetState; }
};

class TParse_Trace_Start_S : public TParseImpl<TParse_Trace_Start_S, TWardrunAddrParse> {
public:
    uint8_t FAction = 0;  // kept, not sent
};
class TParse_Trace_Stop_S : public TParseImpl<TParse_Trace_Stop_S, TWardrunAddrParse> {
public:
    uint8_t FAction = 0;  // kept, not sent
};
class TParse_Trace_Start_R : public TParseImpl<TParse_Trace_Start_R, TWardrunAddrResultParse> {
public:
    uint8_t FRetStatu = 0;
    uint8_t &Result() override { return FRetStatu; }
};
class TParse_Trace_Stop_R : public TParseImpl<TParse_Trace_Stop_R, TWardrunAddrResultParse> {
public:
    uint8_t FRetStatu = 0;
    uint8_t &Result() override { return FRetStatu; }
};

class TParse_Wardrun_SwitchVideo_S : public TParseImpl<TParse_Wardrun_SwitchVideo_S, TWardrunAddrParse> {
public:
    int FVideoIndex = 0;  // 0 to 4, sent as a byte value

protected:
    ByteString PackRest() override { return ByteString(1, char(FVideoIndex)); }
};
class TParse_Wardrun_SwitchVideo_R
    : public TParseImpl<TParse_Wardrun_SwitchVideo_R, TWardrunAddrResultParse> {
public:
    uint8_t FRetStatu = 0;
    uint8_t &Result() override { return FRetStatu; }
};

// Start (the character 0) or stop (the character 1), then "AGING".
class TParse_Wardrun_AgingControl_S : public TParseImpl<TParse_Wardrun_AgingControl_S, TWardrunAddrParse> {
public:
    bool FStartAging = true;

protected:
    ByteString PackRest() override;
};
class TParse_Wardrun_AgingControl_R
    : public TParseImpl<TParse_Wardrun_AgingControl_R, TWardrunAddrResultParse> {
public:
    uint8_t FRetStatu = 0;
    uint8_t &Result() override { return FRetStatu; }
};

// ---- Device events (0xE2) ---------------------------------------------------------

class TParse_Wardrun_Alarm_R : public TParseImpl<TParse_Wardrun_Alarm_R, TWardrunAddrResultParse> {
public:
    uint8_t FAlarmCode = 0;
    uint8_t &Result() override { return FAlarmCode; }
};
// The console's answer to an alarm: address and result 0x01.
class TParse_Wardrun_Alarm_S : public TParseImpl<TParse_Wardrun_Alarm_S, TWardrunAddrResultParse> {
public:
    uint8_t FRetCode = WR_Result_Succ;
    uint8_t &Result() override { return FRetCode; }
};

// Service request: address, one byte not read, the request code.
class TParse_Wardrun_FDEvent_R : public TParseImpl<TParse_Wardrun_FDEvent_R> {
public:
    void DoParseData() override;
    ByteString FDevAddr;
    uint8_t FEventCode = 0;
};
class TParse_Wardrun_FDEvent_S : public TParseImpl<TParse_Wardrun_FDEvent_S, TWardrunAddrResultParse> {
public:
    uint8_t FRetCode = WR_Result_Succ;
    uint8_t &Result() override { return FRetCode; }
};

// Delivery report of a short message (its command id is the message's; 0x01
// delivered) and the console's answer to it.
class TParse_Event_Message_R : public TParseImpl<TParse_Event_Message_R, TWardrunAddrResultParse> {
public:
    uint8_t FReplyCode = 0;
    uint8_t &Result() override { return FReplyCode; }
};
class TParse_Event_Message_Reply : public TParseImpl<TParse_Event_Message_Reply, TWardrunAddrResultParse> {
public:
    uint8_t FReplyCode = WR_Result_Succ;
    uint8_t &Result() override { return FReplyCode; }
};

// A trace line: the address, then the text in the system code page (here
// the current language's), trimmed of blanks and control characters.
class TParse_Event_Trace_R : public TParseImpl<TParse_Event_Trace_R> {
public:
    void DoParseData() override;
    ByteString FDevAddr;
    QString FTraceMsg;
};
class TParse_Event_Trace_Reply : public TParseImpl<TParse_Event_Trace_Reply, TWardrunAddrResultParse> {
public:
    uint8_t FReplyCode = 0;
    uint8_t &Result() override { return FReplyCode; }
};

// ---- Short messages (0xE5) ---------------------------------------------------------

class TParse_Wardrun_QueryMessage_S : public TParseImpl<TParse_Wardrun_QueryMessage_S> {};
class TParse_Wardrun_QueryMessage_R : public TParseImpl<TParse_Wardrun_QueryMessage_R, TWardrunResultParse> {
public:
    uint8_t FReplyCode = 0;  // 0x01 ready
    uint8_t &Result() override { return FReplyCode; }
};

// Recipient, A1 A1 A1 A1, the local time as the ten digits yymmddhhnn,
// A1 A1, subject, content; no length fields. The recipient goes out as the
// caller hands it (no address-code conversion). A text longer than its
// field is cut at a character boundary of its encoding and the cut filled
// with blanks, so what follows keeps its place and the frame is never
// overrun.
class TParse_Wardrun_SendMessage_S : public TParseImpl<TParse_Wardrun_SendMessage_S> {
public:
    static constexpr int RecipientField = 4;  // the unified address as four hex digits
    static constexpr int SubjectField = 28;   // one line
    static constexpr int ContentField = 112;  // four lines

    void DoPackingData() override;

    ByteString FSubject;
    ByteString FContent;
    ByteString FDevAddr;
    bool FIsBig5 = false;  // kept, not sent
    // The texts are in a double-byte code page (GBK or Big5), where a byte
    // from 0x81 up begins a two-byte character.
    bool FDoubleByte = false;
};
class TParse_Wardrun_SendMessage_R : public TParseImpl<TParse_Wardrun_SendMessage_R, TWardrunResultParse> {
public:
    uint8_t FReplyCode = 0;  // 0x01 accepted
    uint8_t &Result() override { return FReplyCode; }
};

// The first `field` bytes of text, never ending inside a two-byte character
// of a double-byte text, and filled with blanks to `field` when cut there.
// Text that fits is returned unchanged.
ByteString WardrunFitField(const ByteString &text, int field, bool doubleByte);

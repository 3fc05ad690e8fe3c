/*
 * Turns the console's commands, answers and device events into payload bytes and back, and enters
 * the payload classes in the parse registry under direction, command code and sub code. Packing
 * builds FData from the fields; parsing walks FData with a TByteReader, whose read order is the
 * wire layout. The base classes handle the leading call type or device address, and the subclasses
 * supply the remaining bytes or the result field. Parsers store into their fields only after the
 * reads succeed, so a short payload leaves the previous values intact. Separate static tables
 * translate code bytes into enums and trace names, and a replaceable clock guarded by a mutex
 * supplies the message time stamp.
 */
#include "wardrundataparse.h"

#include "bytereader.h"
#include "devaddr.h"
#include "language.h"
#include "sysipconfig.h"
#include "textfile.h"

#include <mutex>

namespace {

// Keeps the low eight bits only, so callers may pass a wider or shifted value: 0xC0A803 becomes
// the single byte 03.
ByteString Byte(int value)
{
    return ByteString(1, char(value & 0xFF));
}

// ---- Code tables ----------------------------------------------------------------

template <class E>
struct TCodeEntry {
    uint8_t Code;
    E Value;
    const char *Name;
};

// Scans the rows in order, so the first row wins if a code is entered twice. E must have an
// Unknown enumerator, which is the result for a code without a row.
template <class E, size_t N>
E LookUp(const TCodeEntry<E> (&table)[N], uint8_t code)
{
    for (const auto &e : table)
        if (e.Code == code)
            return e.Value;
    return E::Unknown;
}

// Uses the same rows as LookUp, so a code's enum value and its name cannot drift apart. Names are
// decoded as Latin-1; keep them within that set.
template <class E, size_t N>
QString NameOf(const TCodeEntry<E> (&table)[N], uint8_t code)
{
    for (const auto &e : table)
        if (e.Code == code)
            return QString::fromLatin1(e.Name);
    return QStringLiteral("unknown");
}

const TCodeEntry<TWardrunCallType> kCallTypes[] = {
    {WR_CallType_DoorStation, TWardrunCallType::DoorStation, "door station"},
    {WR_CallType_IndoorMonitor, TWardrunCallType::IndoorMonitor, "indoor monitor"},
    {WR_CallType_Monitor, TWardrunCallType::Monitor, "monitor"},
    {WR_CallType_GuardUnit, TWardrunCallType::GuardUnit, "guard unit"},
};

// These bytes overlap the call types: 0x30 is link busy here but door station in kCallTypes, so
// the caller must pick the table by the byte's position in the payload. The 0x00 of an idle status
// answer has no row here and gives Unknown.
const TCodeEntry<TWardrunLinkResult> kLinkResults[] = {
    {WR_Link_Busy, TWardrunLinkResult::Busy, "link busy"},
    {WR_Link_Succ, TWardrunLinkResult::Success, "link success"},
    {WR_Link_Fail, TWardrunLinkResult::Fail, "link fail"},
    {WR_Link_Error, TWardrunLinkResult::Error, "link error"},
    {WR_Link_TXFail, TWardrunLinkResult::TXFail, "link TX fail"},
    {WR_Link_ZLBFail, TWardrunLinkResult::ZLBFail, "link ZLB fail"},
};

// The codes are the even values from 0x38 to 0x42. The odd values 0x3B, 0x3D and 0x3F between them
// belong to kStateCodes, so a range check cannot replace the exact match.
const TCodeEntry<TWardrunDialResult> kDialResults[] = {
    {WR_Dial_Busy, TWardrunDialResult::Busy, "destination busy"},
    {WR_Dial_Succ, TWardrunDialResult::Success, "dial success"},
    {WR_Dial_Fail, TWardrunDialResult::Fail, "dial fail"},
    {WR_Dial_Error, TWardrunDialResult::Error, "dial error"},
    {WR_Dial_TXFail, TWardrunDialResult::TXFail, "dial TX fail"},
    {WR_Dial_ZLBFail, TWardrunDialResult::ZLBFail, "dial ZLB fail"},
};

const TCodeEntry<TWardrunStateCode> kStateCodes[] = {
    {WR_State_Dial2Succ, TWardrunStateCode::Dial2Success, "dial-2 success"},
    {WR_State_Dial2Fail, TWardrunStateCode::Dial2Fail, "dial-2 fail"},
    {WR_State_Dial2Error, TWardrunStateCode::Dial2Error, "dial-2 error"},
    {WR_State_Dial2NoResponse, TWardrunStateCode::Dial2NoResponse, "dial-2 no response"},
    {WR_State_PickUp, TWardrunStateCode::PickUp, "pickup"},
    {WR_State_PickUpSucc, TWardrunStateCode::PickUpSuccess, "pickup success"},
    {WR_State_PickUpFail, TWardrunStateCode::PickUpFail, "pickup fail"},
    {WR_State_PickUpError, TWardrunStateCode::PickUpError, "pickup error"},
    {WR_State_CalleeClose, TWardrunStateCode::CalleeClose, "callee close"},
    {WR_State_CallerClose, TWardrunStateCode::CallerClose, "caller close"},
    {WR_State_CloseSucc, TWardrunStateCode::CloseSuccess, "close success"},
    {WR_State_CloseFail, TWardrunStateCode::CloseFail, "close fail"},
};

const TCodeEntry<TWardrunLinkState> kLinkStates[] = {
    {WR_CallState_Idle, TWardrunLinkState::Idle, "idle"},
    {WR_CallState_OutLinked, TWardrunLinkState::OutLinked, "outgoing call linked"},
    {WR_CallState_InLinked, TWardrunLinkState::InLinked, "incoming call linked"},
    {WR_CallState_OutDialed, TWardrunLinkState::OutDialed, "outgoing call dialled"},
    {WR_CallState_InDialed, TWardrunLinkState::InDialed, "incoming call dialled"},
    {WR_CallState_Wait, TWardrunLinkState::Wait, "waiting"},
    {WR_CallState_Talk, TWardrunLinkState::Talk, "talking"},
    {WR_CallState_Mon, TWardrunLinkState::Mon, "monitoring"},
};

// A function-local static is built on first use, so the lock and the clock are ready even when
// called while other statics are being initialised.
std::mutex &ClockLock()
{
    static std::mutex lock;
    return lock;
}

std::function<QDateTime()> &ClockFn()
{
    static std::function<QDateTime()> fn;
    return fn;
}

// The IP tail read from the wire, completed with the console's prefix.
QString ReadIPTail(TByteReader &r)
{
    // Two separate statements fix the read order. C++ leaves the evaluation order of function
    // arguments open, so reading both bytes inside the call could swap the octets.
    const uint8_t third = r.ReadByte();
    const uint8_t fourth = r.ReadByte();
    return WardrunIPFromTail(third, fourth);
}

// Gives a fixed width of two digits for values from zero up: 7 becomes 07, and 107 becomes 07
// through the remainder.
QByteArray TwoDigits(int value)
{
    return QByteArray::number(value % 100).rightJustified(2, '0');
}

}  // namespace

TWardrunCallType WardrunCallTypeOf(uint8_t code)
{
    return LookUp(kCallTypes, code);
}
TWardrunLinkResult WardrunLinkResultOf(uint8_t code)
{
    return LookUp(kLinkResults, code);
}
TWardrunDialResult WardrunDialResultOf(uint8_t code)
{
    return LookUp(kDialResults, code);
}
TWardrunStateCode WardrunStateCodeOf(uint8_t code)
{
    return LookUp(kStateCodes, code);
}
TWardrunLinkState WardrunLinkStateOf(uint8_t code)
{
    return LookUp(kLinkStates, code);
}
QString WardrunCallTypeName(uint8_t code)
{
    return NameOf(kCallTypes, code);
}
QString WardrunLinkResultName(uint8_t code)
{
    return NameOf(kLinkResults, code);
}
QString WardrunDialResultName(uint8_t code)
{
    return NameOf(kDialResults, code);
}
QString WardrunStateCodeName(uint8_t code)
{
    return NameOf(kStateCodes, code);
}
QString WardrunLinkStateName(uint8_t code)
{
    return NameOf(kLinkStates, code);
}

// ---- Shared helpers -----------------------------------------------------------------

QDateTime WardrunCurrentDateTime()
{
    std::lock_guard lock(ClockLock());
    // The clock function runs while the lock is held, and std::mutex is not recursive. A
    // replacement clock must therefore not call WardrunCurrentDateTime or SetWardrunClock itself.
    return ClockFn() ? ClockFn()() : QDateTime::currentDateTime();
}

void SetWardrunClock(std::function<QDateTime()> clock)
{
    std::lock_guard lock(ClockLock());
    ClockFn() = std::move(clock);
}

ByteString WardrunIPTail(const QString &ip)
{
    const uint32_t host = ParseIPv4(ip).value_or(0xFFFFFFFFu);
    return Byte(int(host >> 8)) + Byte(int(host));
}

QString WardrunIPFromTail(uint8_t third, uint8_t fourth)
{
    return QStringLiteral("%1.%2.%3").arg(GetSysIPPrefix2()).arg(third).arg(fourth);
}

ByteString WardrunAddrCode(const ByteString &devAddr)
{
    // The empty case is replaced before encoding because the encoder gets a two-byte address here;
    // two zero bytes come out as 00 39.
    return EncodeDevAddr(devAddr.isEmpty() ? ByteString(2, '\0') : devAddr);
}

ByteString WardrunFitField(const ByteString &text, int field, bool doubleByte)
{
    if (text.size() <= field)
        return text;
    int end = 0;
    // Walks from the start because the second byte of a character can also be 0x81 or above, so
    // looking only at the byte at the cut cannot tell where a character begins. The index stays
    // inside text, which is longer than field at this point.
    while (end < field) {
        const int width = doubleByte && uint8_t(text[end]) >= 0x81 ? 2 : 1;
        // With field 3 and the double-byte text B0 A1 B0 A1, the first character takes end to 2
        // and the second would reach 4, so the loop stops and one blank fills the third byte.
        if (end + width > field)
            break;
        end += width;
    }
    return text.left(end).leftJustified(field, ' ');
}

// ---- Call control ---------------------------------------------------------------------

void TBaseWardrunCallParse::DoPackingData()
{
    // PackRest runs before FData is assigned, so an exception raised for a bad address leaves the
    // old payload in place.
    FData = Byte(FCallType) + PackRest();
}

void TBaseWardrunCallParse::DoParseData()
{
    TByteReader r(FData);
    // Held in a local until ReadRest returns; if that throws, FCallType still matches the other
    // fields of the previous parse.
    const uint8_t callType = r.ReadByte();
    ReadRest(r);
    FCallType = callType;
}

uint8_t TWardrunCallResultParse::ResultByte() const
{
    // Result() is non-const because parsing writes through the reference it returns. The cast only
    // reads, which holds as long as overrides do nothing but return their field.
    return const_cast<TWardrunCallResultParse *>(this)->Result();
}

void TWardrunCallResultParse::ReadRest(TByteReader &r)
{
    Result() = r.ReadByte();
}

ByteString TWardrunLinkAnswerParse::PackRest()
{
    ByteString out = Byte(FRetState);
    // PacksParties decides the form, not FHasParties, which only records what was received. A
    // status answer with FRetState 0 thus stays at two bytes, while a link answer carries the
    // parties whatever its result.
    if (PacksParties())
        out += Byte(FCallState) + WardrunIPTail(FMIP) + WardrunAddrCode(FMDevAddr) + Byte(FCallProperty) +
               WardrunIPTail(FSIP) + WardrunAddrCode(FSDevAddr);
    return out;
}

void TWardrunLinkAnswerParse::ReadRest(TByteReader &r)
{
    // Bytes left after call type and result in the long form: state 1, IP tail 2, address 2,
    // property 1, IP tail 2, address 2, together 10. The whole payload is 12 bytes.
    constexpr int kLongForm = 10;
    const uint8_t ret = r.ReadByte();
    const bool parties = r.Size() >= kLongForm;
    // These start out empty so that a short answer clears the parties which an earlier parse of
    // the same object may have stored.
    uint8_t state = 0, property = 0;
    QString mIP, sIP;
    ByteString mAddr, sAddr;
    if (parties) {
        // The size test above only selects the form. This demands the full ten bytes still to
        // come, so a payload of 10 or 11 bytes fails instead of being taken for a short answer.
        r.Need(kLongForm);
        state = r.ReadByte();
        mIP = ReadIPTail(r);
        mAddr = r.ReadDevAddr();
        property = r.ReadByte();
        sIP = ReadIPTail(r);
        sAddr = r.ReadDevAddr();
    }
    FRetState = ret;
    FHasParties = parties;
    FCallState = state;
    FCallProperty = property;
    FMIP = mIP;
    FMDevAddr = mAddr;
    FSIP = sIP;
    FSDevAddr = sAddr;
}

void TParse_Wardrun_Call_UnLink_R::ReadRest(TByteReader &r)
{
    FRetStatu = r.ReadByte();
}

void TParse_Wardrun_Call_ForceUnLink_S::ReadRest(TByteReader &r)
{
    FBreakIP = ReadIPTail(r);
}

ByteString TParse_Wardrun_Call_Dail::PackRest()
{
    // The called device goes last here, whereas ReadRest takes the first address. FNTDevAddr means
    // the other party in both directions, so packing a parsed dial does not reproduce the received
    // bytes.
    return WardrunAddrCode({}) + Byte(FCallProperty) + WardrunAddrCode(FNTDevAddr);
}

void TParse_Wardrun_Call_Dail::ReadRest(TByteReader &r)
{
    const ByteString caller = r.ReadDevAddr();
    const uint8_t property = r.ReadByte();
    FNTDevAddr = caller;
    FCallProperty = property;
}

ByteString TParse_Wardrun_Call_Mon::PackRest()
{
    // Must stay raw zeros: WardrunAddrCode({}) would send 00 39 in this place.
    return ByteString(2, '\0') + Byte(FCallProperty) + WardrunAddrCode(FDevAddr);
}

ByteString TParse_Wardrun_Call_State::PackRest()
{
    return WardrunAddrCode(FDevAddr) + Byte(FState) + WardrunAddrCode(FNTDevAddr);
}

void TParse_Wardrun_Call_State::ReadRest(TByteReader &r)
{
    const ByteString sender = r.ReadDevAddr();
    const uint8_t state = r.ReadByte();
    const ByteString other = r.ReadDevAddr();
    FDevAddr = sender;
    FState = state;
    FNTDevAddr = other;
}

void TParse_Wardrun_Call_ST_R::DoParseData()
{
    TByteReader r(FData);
    const int count = r.ReadByte();
    // Checks the announced size before any entry is built. A count of 3 needs 18 bytes, and the
    // largest, 255, needs 1530, so the product cannot overflow.
    r.Need(count * EntrySize);
    std::vector<TSTLinkItem> items;
    for (int i = 0; i < count; ++i) {
        TSTLinkItem item;
        item.CallState = r.ReadByte();
        item.DevAddr = r.ReadDevAddr();
        item.CallProperty = r.ReadByte();
        item.NTDevAddr = r.ReadDevAddr();
        items.push_back(std::move(item));
    }
    // Replaces the list as a whole, so a repeated parse does not append and a count of 0 leaves it
    // empty.
    FItems = std::move(items);
}

// ---- Device control and the address-first events ---------------------------------------

void TWardrunAddrParse::DoPackingData()
{
    FData = WardrunAddrCode(FDevAddr) + PackRest();
}

uint8_t TWardrunAddrResultParse::ResultByte() const
{
    return const_cast<TWardrunAddrResultParse *>(this)->Result();
}

uint8_t TWardrunResultParse::ResultByte() const
{
    return const_cast<TWardrunResultParse *>(this)->Result();
}

void TWardrunAddrResultParse::DoPackingData()
{
    FData = WardrunAddrCode(FDevAddr) + Byte(Result());
}

void TWardrunAddrResultParse::DoParseData()
{
    TByteReader r(FData);
    const ByteString addr = r.ReadDevAddr();
    // The byte is read before the assignment takes place, so a missing result byte throws with
    // both fields unchanged. The address is stored last for the same reason.
    Result() = r.ReadByte();
    FDevAddr = addr;
}

void TWardrunResultParse::DoPackingData()
{
    FData = Byte(Result());
}

void TWardrunResultParse::DoParseData()
{
    TByteReader r(FData);
    Result() = r.ReadByte();
}

ByteString TParse_Wardrun_UnLock_S::PackRest()
{
    // Throws while DoPackingData is still building the payload, so FData is not touched by a
    // refused index. Index 2 passes and is sent as 0x32.
    if (FLockIndex != 1 && FLockIndex != 2)
        throw EConvertError(QStringLiteral("lock %1 does not exist (1 or 2)").arg(FLockIndex).toStdString());
    return Byte('0' + FLockIndex);
}

void TParse_Wardrun_UnLock_R::DoParseData()
{
    TByteReader r(FData);
    const ByteString addr = r.ReadDevAddr();
    FReturnCode = r.ReadByte();
    FDevAddr = addr;
}

ByteString TParse_Wardrun_AgingControl_S::PackRest()
{
    // The digit runs against the flag: true sends 0x30 and false 0x31. Adding the flag to '0', as
    // is done for the lock index, would swap start and stop.
    return Byte(FStartAging ? '0' : '1') + ByteString("AGING");
}

// ---- Device events ----------------------------------------------------------------------

void TParse_Wardrun_FDEvent_R::DoParseData()
{
    TByteReader r(FData);
    const ByteString addr = r.ReadDevAddr();
    // The byte between address and event code is stepped over but must be present; a valid payload
    // has at least four bytes.
    r.Skip(1);
    FEventCode = r.ReadByte();
    FDevAddr = addr;
}

void TParse_Event_Trace_R::DoParseData()
{
    TByteReader r(FData);
    const ByteString addr = r.ReadDevAddr();
    const QString text = AnsiToUnicode(r.ReadRest(), Languages().AnsiCharset(CurrLanguageIndex()));
    // Blanks and control characters at either end (padding, line ends, NULs).
    qsizetype from = 0, to = text.size();
    // Compares code units instead of calling QString::trimmed(), which does not strip NUL
    // characters. Blanks inside the text are kept.
    while (from < to && text[from].unicode() <= 0x20)
        ++from;
    // Stopping at from covers a text made up only of blanks: both indexes meet at the end and the
    // stored message is empty.
    while (to > from && text[to - 1].unicode() <= 0x20)
        --to;
    FDevAddr = addr;
    FTraceMsg = text.mid(from, to - from);
}

// ---- Short messages -----------------------------------------------------------------------

void TParse_Wardrun_SendMessage_S::DoPackingData()
{
    // The clock is read once, so date and time come from the same instant; two reads around
    // midnight could pair the old date with the new time.
    const QDateTime now = WardrunCurrentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // 7 March 2025, 09:05 gives 2503070905. Seconds are not sent.
    const ByteString stamp = TwoDigits(d.year() - 2000) + TwoDigits(d.month()) + TwoDigits(d.day()) +
                             TwoDigits(t.hour()) + TwoDigits(t.minute());
    // The parts are at most 4 + 4 + 10 + 2 + 28 + 112 = 160 bytes. The recipient is cut bytewise,
    // since it is digits and not text in the message's code page.
    FData = WardrunFitField(FDevAddr, RecipientField, false) + ByteString(4, char(0xA1)) + stamp +
            ByteString(2, char(0xA1)) + WardrunFitField(FSubject, SubjectField, FDoubleByte) +
            WardrunFitField(FContent, ContentField, FDoubleByte);
}

// ---- Registration -----------------------------------------------------------------------

namespace {

// Registers one class for sending and receiving under the same sub code, so T must be able to pack
// and parse. Answers need their own call with WR_Answer.
template <class T>
void Both(uint8_t code, uint8_t sub)
{
    RegisterParse<T>('S', code, sub);
    RegisterParse<T>('R', code, sub);
}

// For commands that only the console starts: the request is registered for sending, and its answer
// for receiving under the sub code with bit 7 set, so 0x03 is answered by 0x83.
template <class S, class R>
void Pair(uint8_t code, uint8_t sub)
{
    RegisterParse<S>('S', code, sub);
    RegisterParse<R>('R', code, WR_Answer(sub));
}

}  // namespace

void RegisterWardrunParses()
{
    static std::once_flag once;
    // Concurrent callers wait until the first run has finished. If a registration throws, the flag
    // stays unset and the next call runs the whole list again.
    std::call_once(once, [] {
        // Call control goes both ways: the console is caller or callee.
        Both<TParse_Wardrun_Call_Link>(WR_CallCode, WR_Sub_Link);
        Both<TParse_Wardrun_Call_RepLink>(WR_CallCode, WR_Answer(WR_Sub_Link));
        Both<TParse_Wardrun_Call_UnLink_S>(WR_CallCode, WR_Sub_UnLink);
        Both<TParse_Wardrun_Call_UnLink_R>(WR_CallCode, WR_Answer(WR_Sub_UnLink));
        Both<TParse_Wardrun_Call_Dail>(WR_CallCode, WR_Sub_Dial);
        Both<TParse_Wardrun_Call_RepDail>(WR_CallCode, WR_Answer(WR_Sub_Dial));
        Both<TParse_Wardrun_Call_State>(WR_CallCode, WR_Sub_State);
        Both<TParse_Wardrun_Call_RepState>(WR_CallCode, WR_Answer(WR_Sub_State));
        Both<TParse_Wardrun_Call_StatuCheck>(WR_CallCode, WR_Sub_StatuCheck);
        Both<TParse_Wardrun_Call_RepStatuCheck>(WR_CallCode, WR_Answer(WR_Sub_StatuCheck));
        Both<TParse_Wardrun_Call_ForceUnLink_S>(WR_CallCode, WR_Sub_ForceUnLink);
        Both<TParse_Wardrun_Call_ForceUnLink_R>(WR_CallCode, WR_Answer(WR_Sub_ForceUnLink));
        Pair<TParse_Wardrun_Call_Mon, TParse_Wardrun_Call_RepMon>(WR_CallCode, WR_Sub_Mon);
        Pair<TParse_Wardrun_Call_ST_S, TParse_Wardrun_Call_ST_R>(WR_CallCode, WR_Sub_LinkStatus);

        Pair<TParse_Wardrun_ResetX470_S, TParse_Wardrun_ResetX470_R>(WR_DeviceCode, WR_Sub_ResetX470);
        Pair<TParse_Wardrun_ResetIPC_S, TParse_Wardrun_ResetIPC_R>(WR_DeviceCode, WR_Sub_ResetIPC);
        Pair<TParse_Wardrun_UnLock_S, TParse_Wardrun_UnLock_R>(WR_DeviceCode, WR_Sub_UnLock);
        Pair<TParse_Trace_Start_S, TParse_Trace_Start_R>(WR_DeviceCode, WR_Sub_TraceStart);
        Pair<TParse_Trace_Stop_S, TParse_Trace_Stop_R>(WR_DeviceCode, WR_Sub_TraceStop);
        Pair<TParse_Wardrun_SwitchVideo_S, TParse_Wardrun_SwitchVideo_R>(WR_DeviceCode, WR_Sub_SwitchVideo);
        Pair<TParse_Wardrun_AgingControl_S, TParse_Wardrun_AgingControl_R>(WR_DeviceCode, WR_Sub_Aging);

        // Events: the device pushes, the console answers with sub code + 0x80.
        RegisterParse<TParse_Wardrun_Alarm_R>('R', WR_EventCode, WR_Sub_Alarm);
        RegisterParse<TParse_Wardrun_Alarm_S>('S', WR_EventCode, WR_Answer(WR_Sub_Alarm));
        RegisterParse<TParse_Wardrun_FDEvent_R>('R', WR_EventCode, WR_Sub_ServiceRequest);
        RegisterParse<TParse_Wardrun_FDEvent_S>('S', WR_EventCode, WR_Answer(WR_Sub_ServiceRequest));
        RegisterParse<TParse_Event_Message_R>('R', WR_EventCode, WR_Sub_MessageReport);
        RegisterParse<TParse_Event_Message_Reply>('S', WR_EventCode, WR_Answer(WR_Sub_MessageReport));
        RegisterParse<TParse_Event_Trace_R>('R', WR_EventCode, WR_Sub_TraceLine);
        RegisterParse<TParse_Event_Trace_Reply>('S', WR_EventCode, WR_Answer(WR_Sub_TraceLine));

        Pair<TParse_Wardrun_QueryMessage_S, TParse_Wardrun_QueryMessage_R>(WR_MessageCode,
                                                                           WR_Sub_QueryMessage);
        Pair<TParse_Wardrun_SendMessage_S, TParse_Wardrun_SendMessage_R>(WR_MessageCode, WR_Sub_SendMessage);
    });
}

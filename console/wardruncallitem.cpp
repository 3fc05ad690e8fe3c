/*
 * Carries out the steps of one conversation: commands go to the item's peer and outcomes to the
 * event log. Steps that write an event go through LoggedStep, which tests for a peer, sends, then
 * logs; the others rely on HasPeer and send directly. SetState stores the new state, runs
 * OnStateChange and, on going idle, drops the peer, after which the steps do nothing until an IP
 * is set again. DevType and DispName work out the peer's kind and name from the device record, the
 * IP and the address.
 */
#include "wardruncallitem.h"

#include "consolelog.h"
#include "deviceitem.h"
#include "sysipconfig.h"
#include "utils.h"
#include "wardrundataparse.h"
#include "wardruneventlog.h"
#include "wardrunrecords.h"

#include <optional>

namespace {

const ByteString kConsoleAddr(2, '\0');

// The last octet of a dotted IPv4 address; nothing for any other text.
std::optional<int> LastOctet(const QString &ip)
{
    const std::optional<uint32_t> addr = ParseIPv4(ip);
    if (!addr)
        return std::nullopt;
    return int(*addr & 0xFF);
}

QString ThreeDigits(int value)
{
    return QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0'));
}

}  // namespace

QString WardrunPlaceholderIP()
{
    return GetSysIPPrefix2() + QStringLiteral(".0.0");
}

// acsOutPrepare still counts as idle, and both outgoing dial states share one byte, so a peer
// cannot tell them apart. The switch has no default, which lets a compiler warn about a state left
// out; the last return catches values outside the enum.
uint8_t WardrunCallStateByte(TWardrunCallState state)
{
    switch (state) {
    case acsNone:
    case acsOutPrepare:
        return WR_CallState_Idle;
    case acsOutLinked:
        return WR_CallState_OutLinked;
    case acsOutDialed:
    case acsOutDialed2:
        return WR_CallState_OutDialed;
    case acsInLinked:
        return WR_CallState_InLinked;
    case acsInDialed:
        return WR_CallState_InDialed;
    case acsWait:
        return WR_CallState_Wait;
    case acsTalk:
        return WR_CallState_Talk;
    case acsMon:
        return WR_CallState_Mon;
    }
    return WR_CallState_Idle;
}

TWardrunCallItem::TWardrunCallItem(TWardrunCmdSender *sender, TWardrunEventLoger *loger)
    : FSender(sender), FLoger(loger)
{}

// A SetState further up the call stack holds its own reference to the flag and reads it after this
// object is gone.
TWardrunCallItem::~TWardrunCallItem()
{
    *FAlive = false;
}

TWardrunCmdSender &TWardrunCallItem::Sender() const
{
    return FSender ? *FSender : WardrunCmdSender();
}

TWardrunEventLoger &TWardrunCallItem::Loger() const
{
    return FLoger ? *FLoger : WardrunEventLoger();
}

// The former record is deleted, so a pointer taken from DevItem() before is dead afterwards. The
// body stands here because the header only declares TDeviceItem and the deletion needs the full
// type.
void TWardrunCallItem::SetDevItem(std::unique_ptr<TDeviceItem> item)
{
    FDevItem = std::move(item);
}

// ---- state, type and name ----------------------------------------------------------

void TWardrunCallItem::SetState(TWardrunCallState state)
{
    if (state == FState)
        return;
    // Stored before the handler runs, so the handler sees the new state, and setting the same one
    // again from inside it ends at the test above.
    FState = state;
    // A local copy keeps the flag in existence when the handler frees the item and its FAlive with
    // it.
    const std::shared_ptr<bool> alive = FAlive;
    auto forgetPeer = [this, &alive] {
        // The flag is tested first, since FState cannot be read once the item is freed. A handler
        // that has already moved the item on, say from acsNone to acsOutPrepare with a new IP,
        // keeps that new peer.
        if (!*alive || FState != acsNone)
            return;
        FIP.clear();
        FDevAddr.clear();
        FDispName.clear();
        FDevItem.reset();
        FRefObj = nullptr;
    };
    if (OnStateChange) {
        // An idle item must forget its peer even when the handler raises, or
        // a later step would still reach the old peer.
        try {
            OnStateChange(this);
        } catch (...) {
            forgetPeer();
            throw;
        }
    }
    forgetPeer();
}

TDeviceType TWardrunCallItem::DevType() const
{
    if (FDevItem)
        return FDevItem->FDeviceType;
    // The IP outranks the address: last octet 245 gives dtPC even with the address A0 05, which
    // alone would mean dtDS.
    if (const std::optional<int> last = LastOctet(FIP)) {
        if (*last >= 241 && *last <= 246)
            return dtPC;
        if (*last >= 247)
            return dtGL;
    }
    if (FDevAddr.size() < 2)
        return dtUnknown;
    const uint8_t b0 = uint8_t(FDevAddr[0]), b1 = uint8_t(FDevAddr[1]);
    if (b0 == 0x00 && b1 == 0x00)
        return dtGL;
    // Must come before the next test, as 0xD0 is above 0xA0 and would make the device a dtDS.
    if (b0 == 0xD0 && b1 == 0x96)
        return dtX470CAM;
    if (b0 >= 0xA0)
        return dtDS;
    return dtIM;
}

QString TWardrunCallItem::DispName() const
{
    if (!FDispName.isEmpty())
        return FDispName;
    if (FDevItem && !FDevItem->FDeviceName.isEmpty())
        return FDevItem->FDeviceName;
    // Last octet 12 gives 012, so a door station at A0 10 is named 01216 (0x10 is 16), while a
    // dtIM at 01 10 is named 0120110. An IP that cannot be read counts as octet 0.
    const QString octet = ThreeDigits(LastOctet(FIP).value_or(0));
    if (DevType() == dtDS && FDevAddr.size() >= 2)
        return octet + QStringLiteral("%1").arg(uint8_t(FDevAddr[1]), 2, 10, QLatin1Char('0'));
    return octet + QString::fromLatin1(DevAddrToHex(FDevAddr));
}

// ---- steps ----------------------------------------------------------------------------

bool TWardrunCallItem::HasPeer(const char *step) const
{
    if (!FIP.isEmpty())
        return true;
    qCDebug(lcConsole) << step << "skipped: the call item has no peer";
    return false;
}

// The peer is taken before the send, so the event names the device the
// command went to even when the item was reset meanwhile.
template <class R, class Send, class Write>
R TWardrunCallItem::LoggedStep(const char *step, R noPeer, Send send, Write write)
{
    if (!HasPeer(step))
        return noPeer;
    const QString ip = FIP;
    const ByteString addr = FDevAddr;
    const R result = send(ip, addr);
    // Runs whatever the result was. The callers' write functions read the device record only now,
    // so after a reset during the send the event has the old IP and address but no device record.
    write(Loger(), ip, addr, result);
    return result;
}

uint8_t TWardrunCallItem::Link(TLinkInfo &linkInfo)
{
    return LoggedStep(
        "link", WR_Result_NoAnswer,
        [&](const QString &ip, const ByteString &) { return Sender().Link(ip, FCallType, linkInfo); },
        [&](TWardrunEventLoger &log, const QString &ip, const ByteString &, uint8_t result) {
            log.WriteOutLink(FCallID, ip, result, DevItem());
        });
}

bool TWardrunCallItem::RepLink(uint16_t cmdID, uint8_t repCode, uint8_t callStatu, uint8_t callProperty,
                               const QString &mIP, const ByteString &mDevAddr, const QString &sIP,
                               const ByteString &sDevAddr)
{
    if (!HasPeer("link answer"))
        return false;
    return Sender().RepLink(FIP, cmdID, FCallType, repCode, callStatu, callProperty, mIP, mDevAddr, sIP,
                            sDevAddr);
}

bool TWardrunCallItem::AcceptLink(uint16_t cmdID)
{
    const QString none = WardrunPlaceholderIP();
    return RepLink(cmdID, WR_Link_Succ, 0, 0, none, kConsoleAddr, none, kConsoleAddr);
}

uint8_t TWardrunCallItem::Dial()
{
    const uint8_t property = FNeedVideo ? WR_CallProperty_Video : uint8_t(0x00);
    return LoggedStep(
        "dial", WR_Result_NoAnswer,
        [&](const QString &ip, const ByteString &addr) {
            return Sender().Dail(ip, addr, FCallType, property);
        },
        [&](TWardrunEventLoger &log, const QString &ip, const ByteString &addr, uint8_t result) {
            log.WriteDial(FCallID, ip, addr, result, DevItem());
        });
}

uint8_t TWardrunCallItem::MonDial()
{
    return LoggedStep(
        "monitor dial", WR_Result_NoAnswer,
        [&](const QString &ip, const ByteString &addr) { return Sender().MonDevice(ip, addr); },
        [&](TWardrunEventLoger &log, const QString &ip, const ByteString &addr, uint8_t result) {
            log.WriteMonDial(FCallID, ip, addr, result, DevItem());
        });
}

// The event tells of the peer's dial, not of the answer: repCode and the delivery result do not
// reach it, so a refused call is logged the same way.
bool TWardrunCallItem::RepDial(uint16_t cmdID, uint8_t repCode)
{
    return LoggedStep(
        "dial answer", false,
        [&](const QString &ip, const ByteString &) {
            return Sender().RepDail(ip, cmdID, FCallType, repCode);
        },
        [&](TWardrunEventLoger &log, const QString &ip, const ByteString &addr, bool) {
            log.WriteOnDial(FCallID, ip, addr, DevItem());
        });
}

bool TWardrunCallItem::Dial2Succ()
{
    if (!HasPeer("second dial"))
        return false;
    return Sender().StateChange(FIP, FDevAddr, FCallType, WR_State_Dial2Succ) == WR_Result_Succ;
}

uint8_t TWardrunCallItem::TakePhone()
{
    return LoggedStep(
        "pickup", WR_Result_NoAnswer,
        [&](const QString &ip, const ByteString &addr) {
            return Sender().StateChange(ip, addr, FCallType, WR_State_PickUp);
        },
        [&](TWardrunEventLoger &log, const QString &ip, const ByteString &addr, uint8_t result) {
            log.WritePickUp(FCallID, ip, addr, result, DevItem());
        });
}

uint8_t TWardrunCallItem::Hangup()
{
    return LoggedStep(
        "hang-up", WR_Result_NoAnswer,
        [&](const QString &ip, const ByteString &addr) {
            return Sender().StateChange(ip, addr, FCallType, WR_State_CalleeClose);
        },
        [&](TWardrunEventLoger &log, const QString &ip, const ByteString &addr, uint8_t result) {
            log.WriteClose(FCallID, ip, addr, result, DevItem());
        });
}

bool TWardrunCallItem::RepStateChange(uint16_t cmdID)
{
    if (!HasPeer("state change answer"))
        return false;
    return Sender().RepStateChange(FIP, FCallType, cmdID, WR_Result_Succ);
}

// No answer needs a value of its own here, because 0, the empty result of the other steps, means
// an idle device.
uint8_t TWardrunCallItem::StatuCheck()
{
    return LoggedStep(
        "status check", WR_StatuCheck_NoAnswer,
        [&](const QString &ip, const ByteString &) { return Sender().StatuCheck(ip, FCallType); },
        [&](TWardrunEventLoger &log, const QString &ip, const ByteString &addr, uint8_t result) {
            if (result == WR_StatuCheck_NoAnswer)
                log.WriteOnStateCheckFail(FCallID, ip, addr, DevItem());
        });
}

bool TWardrunCallItem::RepStatuCheck(uint16_t cmdID)
{
    if (!HasPeer("status answer"))
        return false;
    // Once SetState has finished going idle the IP is gone, so this answer needs an item whose IP
    // is set while it is still idle.
    if (FState == acsNone)
        return Sender().RepStatuCheck(FIP, cmdID, FCallType, WR_Result_NoAnswer, 0, 0, {}, {}, {}, {});
    // A peer address not yet learnt goes out as 00 00, so the link report still has two bytes for
    // it.
    const ByteString peer = FDevAddr.isEmpty() ? kConsoleAddr : FDevAddr;
    // Only acdCallOut makes the console master, so monitoring counts as slave too. For an outgoing
    // call the master is the console with 00 00 and the slave is the peer; otherwise the two
    // change places.
    const bool consoleIsMaster = FDirection == acdCallOut;
    const QString mIP = consoleIsMaster ? SysIP() : FIP;
    const QString sIP = consoleIsMaster ? FIP : SysIP();
    return Sender().RepStatuCheck(FIP, cmdID, FCallType, WR_Result_Succ, WardrunCallStateByte(FState),
                                  WR_CallProperty_Video, mIP, consoleIsMaster ? kConsoleAddr : peer, sIP,
                                  consoleIsMaster ? peer : kConsoleAddr);
}

bool TWardrunCallItem::UnLink()
{
    return LoggedStep(
        "unlink", false,
        [&](const QString &ip, const ByteString &) { return Sender().UnLink(ip, FCallType); },
        [&](TWardrunEventLoger &log, const QString &ip, const ByteString &addr, bool) {
            log.WriteUnLink(FCallID, ip, addr, DevItem());
        });
}

bool TWardrunCallItem::ForceUnLink(const QString &forceIP, const QString &breakIP)
{
    // The item's own IP only decides whether the step runs; the command goes to forceIP.
    if (!HasPeer("force unlink"))
        return false;
    return Sender().ForceUnLink(forceIP, breakIP);
}

bool TWardrunCallItem::SwitchVideo(int videoIndex)
{
    if (!HasPeer("video switch"))
        return false;
    return Sender().SwitchVideo(FIP, FDevAddr, videoIndex);
}

bool TWardrunCallItem::UnLock(int lockIndex)
{
    return LoggedStep(
        "unlock", false,
        [&](const QString &ip, const ByteString &addr) { return Sender().UnLock(ip, addr, lockIndex); },
        [&](TWardrunEventLoger &log, const QString &ip, const ByteString &addr, bool opened) {
            log.WriteUnLock(FCallID, ip, addr, opened, DevItem());
        });
}

// ---- file names ----------------------------------------------------------------------

QString TWardrunCallItem::NewFileName(const char *extension) const
{
    // Only what the console itself knows goes into a path: the address in
    // its numeric form and the address bytes in hexadecimal.
    const std::optional<uint32_t> addr = ParseIPv4(FIP);
    const QString ip = IPToText(addr.value_or(0));
    // Read once, so the folder and the stamp in the name agree even when midnight passes. At
    // 14:07:09.123 the stamp ends in 140709123; two names for one device within the same
    // millisecond differ only by extension.
    const QDateTime now = WardrunCurrentDateTime();
    const QString day = now.toString(QStringLiteral("yyyyMMdd"));
    return day + QLatin1Char('/') + ip + QLatin1Char('-') + QString::fromLatin1(DevAddrToHex(FDevAddr)) +
           QLatin1Char('-') + day + now.toString(QStringLiteral("HHmmsszzz")) + QLatin1String(extension);
}

QString TWardrunCallItem::GetRecordFileName() const
{
    return NewFileName(".avi");
}

QString TWardrunCallItem::GetCapFileName() const
{
    return NewFileName(".bmp");
}

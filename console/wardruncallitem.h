#pragma once
// One conversation of the console with one device, or one watch over one
// device: the peer (IP, unified address, device record), the call type, the
// direction, the state and the times, and the protocol steps of a call.
//
// Each step sends one command through the console's command sender and,
// where the guard must see it, writes one call event (the event is written
// also when the command was not delivered, with the failed or empty
// result). Which step follows which answer is the talk window's and the
// monitor tiles' business; they drive the items and listen to
// OnStateChange.
//
// An item without a peer IP (a new one not yet filled in, or one that went
// back to acsNone and so forgot its peer) has nobody to talk to: its steps
// send nothing, write no event and give their no-answer result. Steps never
// raise for a silent device or a failing database.
//
// Everything runs on the GUI thread.

#include "wardruncmdsender.h"

#include <QDateTime>
#include <QString>

#include "dmtypes.h"

#include <cstdint>
#include <functional>
#include <memory>

class QObject;
class TDeviceItem;
class TWardrunEventLoger;

enum TWardrunCallState {
    acsNone,        // idle
    acsOutPrepare,  // outgoing call being set up
    acsOutLinked,   // outgoing link accepted
    acsOutDialed,   // outgoing dial accepted
    acsOutDialed2,  // outgoing call reached the called party
    acsInLinked,    // incoming link accepted
    acsInDialed,    // incoming dial accepted
    acsWait,        // ringing
    acsTalk,        // talking
    acsMon          // monitoring
};

enum TWardrunCallItemType { actCall, actMon };

enum TWardrunCallDirection {
    acdCallIn,   // the device called the console
    acdCallOut,  // the console called the device
    acdMon       // the console watches the device
};

// The call state byte of a status answer for an item state.
uint8_t WardrunCallStateByte(TWardrunCallState state);
// The address that stands for "no party" in a link's report: the first two
// octets of the console's IP followed by ".0.0".
QString WardrunPlaceholderIP();

class TWardrunCallItem {
public:
    using TStateChangeEvent = std::function<void(TWardrunCallItem *sender)>;

    // A new item is idle, actCall, acdCallIn, with every other field empty.
    // Null sender or event log means the program's.
    explicit TWardrunCallItem(TWardrunCmdSender *sender = nullptr, TWardrunEventLoger *loger = nullptr);
    ~TWardrunCallItem();
    TWardrunCallItem(const TWardrunCallItem &) = delete;
    TWardrunCallItem &operator=(const TWardrunCallItem &) = delete;

    // ---- properties ---------------------------------------------------------------
    int CallID() const { return FCallID; }  // handed to the event log
    void SetCallID(int id) { FCallID = id; }

    TWardrunCallState State() const { return FState; }
    // A new state is stored and OnStateChange runs; writing the current state
    // again does nothing. After the handler of acsNone the item forgets its
    // peer: IP, address, display name, device record and RefObj are cleared;
    // call type, direction, times and CallID stay. The handler may free the
    // item (CloseCall); the clearing is then skipped.
    void SetState(TWardrunCallState state);

    uint8_t CallType() const { return FCallType; }  // 0x30, 0x32, 0x34, 0x35
    void SetCallType(uint8_t type) { FCallType = type; }
    const QString &IP() const { return FIP; }  // dotted IPv4
    void SetIP(const QString &ip) { FIP = ip; }
    // Two bytes; empty until the peer's address is learnt.
    const ByteString &DevAddr() const { return FDevAddr; }
    void SetDevAddr(const ByteString &addr) { FDevAddr = addr; }

    // The stored name when set, else the device record's name, else the last
    // IP octet as three digits followed by, for a door station, the second
    // address byte as at least two decimal digits, for anything else the
    // address as upper-case hexadecimal.
    QString DispName() const;
    void SetDispName(const QString &name) { FDispName = name; }

    // The peer's device record, owned by the item (null when unknown).
    TDeviceItem *DevItem() const { return FDevItem.get(); }
    void SetDevItem(std::unique_ptr<TDeviceItem> item);

    TWardrunCallItemType ItemType() const { return FItemType; }
    void SetItemType(TWardrunCallItemType type) { FItemType = type; }
    bool IsMainCall() const { return FIsMainCall; }
    TWardrunCallDirection Direction() const { return FDirection; }
    void SetDirection(TWardrunCallDirection dir) { FDirection = dir; }

    TStateChangeEvent OnStateChange;

    // The window or tile that shows the item; not owned.
    QObject *RefObj() const { return FRefObj; }
    void SetRefObj(QObject *obj) { FRefObj = obj; }

    // The device record's type; else by the IP's last octet (241..246 dtPC,
    // 247 and up dtGL); else by the address: none dtUnknown, 00 00 dtGL,
    // D0 96 dtX470CAM, first byte 0xA0 or more dtDS, otherwise dtIM.
    TDeviceType DevType() const;

    QDateTime CallTime() const { return FCallTime; }  // offered
    void SetCallTime(const QDateTime &t) { FCallTime = t; }
    QDateTime StartTime() const { return FStartTime; }  // linked or answered
    void SetStartTime(const QDateTime &t) { FStartTime = t; }
    QDateTime EndTime() const { return FEndTime; }
    void SetEndTime(const QDateTime &t) { FEndTime = t; }
    bool NeedVideo() const { return FNeedVideo; }  // call property bit 0
    void SetNeedVideo(bool video) { FNeedVideo = video; }

    void SetSender(TWardrunCmdSender *sender) { FSender = sender; }
    void SetEventLoger(TWardrunEventLoger *loger) { FLoger = loger; }

    // ---- steps ----------------------------------------------------------------------
    // Link request; the link result (0x31 success, 0x30 busy, 0x32..0x35),
    // 0x00 unanswered. Unless 0x31 linkInfo takes the link the peer reports.
    // Event: the link result, without address.
    uint8_t Link(TLinkInfo &linkInfo);
    // Answer to the peer's link request; true when delivered.
    bool RepLink(uint16_t cmdID, uint8_t repCode, uint8_t callStatu, uint8_t callProperty, const QString &mIP,
                 const ByteString &mDevAddr, const QString &sIP, const ByteString &sDevAddr);
    // The console's answer to every link request it takes: success, call
    // state and property 0, no existing link (both parties the placeholder
    // address with the address 00 00); true when delivered.
    bool AcceptLink(uint16_t cmdID);
    // Dial DevAddr, with video when NeedVideo; the dial result (0x3A
    // success, 0x38 busy ...), 0x00 unanswered. Event: the dial result.
    uint8_t Dial();
    // Monitor request for DevAddr; the dial result. Event: the monitor result.
    uint8_t MonDial();
    // Answer to the peer's dial; true when delivered. Event "Dialing".
    bool RepDial(uint16_t cmdID, uint8_t repCode);
    // Tells the peer its second dial stage succeeded (state 0x3B); true on
    // the answer's result 0x01.
    bool Dial2Succ();
    // Pickup (0x48); the answer's result (0x49, 0x4A, 0x4B, 0x00). Event: it.
    uint8_t TakePhone();
    // Callee close (0x4C); the answer's result (0x60, 0x61, 0x00). Event: it.
    uint8_t Hangup();
    // Acknowledges the peer's state change (result 0x01); true when delivered.
    bool RepStateChange(uint16_t cmdID);
    // Status check, 2000 ms; the answer's result (0 idle, 1 in a call) or
    // 255 without answer, which alone writes "State check fail".
    uint8_t StatuCheck();
    // Answer to the peer's status check, built from the item: idle, the
    // 2-byte answer with result 0x00; else result 0x01, property 0x01, the
    // state byte, and the link with the console as master for an outgoing
    // call and as slave otherwise. True when delivered.
    bool RepStatuCheck(uint16_t cmdID);
    // Unlink, no answer awaited; true when delivered. Event "Unlink".
    bool UnLink();
    // Asks forceIP to break its link with breakIP; true on success.
    bool ForceUnLink(const QString &forceIP, const QString &breakIP);
    // Video source 0..4 of the peer; true on success.
    bool SwitchVideo(int videoIndex);
    // Opens lock 1 or 2 of the peer; true when it opened. Event: the outcome.
    bool UnLock(int lockIndex);

    // Relative names of a new recording (".avi") and snapshot (".bmp"):
    // date folder yyyymmdd, '/', IP, '-', address in upper-case hexadecimal,
    // '-', yyyymmdd and hhmmsszzz of now. Only the numeric IP (0.0.0.0 when
    // the item holds none) and the hexadecimal address go into the name.
    QString GetRecordFileName() const;
    QString GetCapFileName() const;

private:
    friend class TWardrunCallManager;

    int FCallID = 0;
    TWardrunCallState FState = acsNone;
    uint8_t FCallType = 0;
    QString FIP;
    ByteString FDevAddr;
    QString FDispName;
    std::unique_ptr<TDeviceItem> FDevItem;
    TWardrunCallItemType FItemType = actCall;
    bool FIsMainCall = false;
    TWardrunCallDirection FDirection = acdCallIn;
    QObject *FRefObj = nullptr;
    QDateTime FCallTime;
    QDateTime FStartTime;
    QDateTime FEndTime;
    bool FNeedVideo = false;

    TWardrunCmdSender *FSender;
    TWardrunEventLoger *FLoger;
    // Lets SetState notice that its handler freed the item.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);

    TWardrunCmdSender &Sender() const;
    TWardrunEventLoger &Loger() const;
    // False, with a trace line, when the item has no peer to send to.
    bool HasPeer(const char *step) const;
    // A step that writes its event: no peer gives noPeer; else send (ip,
    // address) and write (event log, ip, address, result).
    template <class R, class Send, class Write>
    R LoggedStep(const char *step, R noPeer, Send send, Write write);
    QString NewFileName(const char *extension) const;
};

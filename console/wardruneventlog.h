#pragma once
// The call event log: every protocol step of a call that a guard should be
// able to trace afterwards becomes one event of type "Call" with a fixed
// English description ("Link success", "Dial,destination busy" ...), stored
// as a row of Wardrun_Event and handed to the event list of the console's
// main window through an event sink.
//
// A code that matches no description (0x00 for a step that got no answer)
// gives an event with an empty description. A database error while storing
// is written to the console's log category and the event still goes to the
// sink: no operation raises, so a call step that writes an event always
// goes on with its call.
//
// Every operation takes the call's number (ID, not stored), the peer's IP
// and, where it has one, the peer's two-byte unified address and its
// device record (not stored either). GUI thread only.

#include "wardrunrecords.h"

#include <QString>

#include <cstdint>
#include <memory>

class TDeviceItem;
class TWardrun_BizObject;

// What receives each call event after it was stored: the console's main
// window, which shows the event at the top of its list and keeps the record.
class IWardrunEventSink {
public:
    virtual ~IWardrunEventSink() = default;
    virtual void AddEvent(std::unique_ptr<TEventItem> event) = 0;
};

class TWardrunEventLoger {
public:
    static inline const QString EventType = QStringLiteral("Call");

    // Null means the program's business object.
    explicit TWardrunEventLoger(TWardrun_BizObject *biz = nullptr) : FBiz(biz) {}

    // The main window sets itself when it is created and null when it goes;
    // without a sink the events are stored only.
    void SetSink(IWardrunEventSink *sink) { FSink = sink; }
    IWardrunEventSink *Sink() const { return FSink; }
    void SetBizObject(TWardrun_BizObject *biz) { FBiz = biz; }

    // Link results 0x30..0x35; stores no address.
    void WriteOutLink(int id, const QString &ip, uint8_t linkCode, const TDeviceItem *devItem = nullptr);
    // "Linking"; stores no address.
    void WriteInLink(int id, const QString &ip, const TDeviceItem *devItem = nullptr);
    // "Dialing": the console answered a device's dial.
    void WriteOnDial(int id, const QString &ip, const ByteString &devAddr,
                     const TDeviceItem *devItem = nullptr);
    // Dial results 0x38..0x42.
    void WriteDial(int id, const QString &ip, const ByteString &devAddr, uint8_t dialCode,
                   const TDeviceItem *devItem = nullptr);
    // Monitor dial results 0x38..0x42.
    void WriteMonDial(int id, const QString &ip, const ByteString &devAddr, uint8_t dialCode,
                      const TDeviceItem *devItem = nullptr);
    // Pickup answers 0x49..0x4B.
    void WritePickUp(int id, const QString &ip, const ByteString &devAddr, uint8_t retCode,
                     const TDeviceItem *devItem = nullptr);
    // Close answers 0x60, 0x61.
    void WriteClose(int id, const QString &ip, const ByteString &devAddr, uint8_t retCode,
                    const TDeviceItem *devItem = nullptr);
    // A state change the peer reported: 0x48, 0x4C, 0x4D.
    void WriteOnStateChange(int id, const QString &ip, const ByteString &devAddr, uint8_t stateCode,
                            const TDeviceItem *devItem = nullptr);
    // "State check fail": the peer did not answer a status check.
    void WriteOnStateCheckFail(int id, const QString &ip, const ByteString &devAddr,
                               const TDeviceItem *devItem = nullptr);
    // "Unlink": the console unlinked.
    void WriteUnLink(int id, const QString &ip, const ByteString &devAddr,
                     const TDeviceItem *devItem = nullptr);
    // "Destination unlink": the peer unlinked; stores no address.
    void WriteOnUnLink(int id, const QString &ip);
    // "Unlock success" or "Unlock error".
    void WriteUnLock(int id, const QString &ip, const ByteString &devAddr, bool succeeded,
                     const TDeviceItem *devItem = nullptr);

private:
    TWardrun_BizObject *FBiz;
    IWardrunEventSink *FSink = nullptr;
    void Write(const QString &ip, const ByteString &devAddr, const QString &desc);
};

// The program's one event log.
TWardrunEventLoger &WardrunEventLoger();

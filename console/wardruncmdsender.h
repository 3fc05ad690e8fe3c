#pragma once
// The console's one way to send its command set to a device and read the
// answer back as a result the caller can test.
//
// Requests take a fresh command id and want an answer; answers to a device
// reuse the id of the command they answer and want none (true once the
// device acknowledged the datagram). No operation raises for a silent or
// refusing device: the result says it (0x00, 0xFF, 0x02, 0x04 or false).
// Everything runs on the GUI thread and blocks it for the transport's
// attempts and the answer's time-out.

#include "wardrundataparse.h"

#include <QString>

#include <cstdint>

class TUDPCmdTransfer;

// The link a busy peer reports as existing.
struct TLinkInfo {
    QString MIP;
    ByteString MDevAddr;
    QString SIP;
    ByteString SDevAddr;
    uint8_t CallState = 0;
    uint8_t CallProperty = 0;
    uint8_t CallType = 0;
};

class TWardrunCmdSender {
public:
    static constexpr int DefaultTimeOut = 5000;  // ms for the answer
    static constexpr int StatuCheckTimeOut = 2000;

    // Null means the program's transport.
    explicit TWardrunCmdSender(TUDPCmdTransfer *transfer = nullptr);
    TUDPCmdTransfer &Transfer() const;

    // ---- requests ---------------------------------------------------------------
    // The link result (0x31 success, 0x30 busy ...), 0x00 when not answered.
    // Unless the result is 0x31, linkedInfo takes the link the answer
    // reports; it is left as it was when no answer came.
    uint8_t Link(const QString &ip, uint8_t callType, TLinkInfo &linkedInfo);
    // The console (00 00) dials devAddr; the dial result, 0x00 when not answered.
    uint8_t Dail(const QString &ip, const ByteString &devAddr, uint8_t callType, uint8_t callProperty);
    // Monitor request (call type 0x34, property 0x00); the dial result or 0x00.
    uint8_t MonDevice(const QString &ip, const ByteString &devAddr);
    // State change from the console (00 00) to devAddr; the answer's result or 0x00.
    uint8_t StateChange(const QString &ip, const ByteString &devAddr, uint8_t callType, uint8_t stateCode);
    // The status answer's result byte (0 idle, 1 in a call), 0xFF when not answered.
    uint8_t StatuCheck(const QString &ip, uint8_t callType);
    // Asks ip to break the link of breakIP; true on result 0x01.
    bool ForceUnLink(const QString &ip, const QString &breakIP);
    // Lock 1 or 2; true when the device reports it opened. Another index
    // sends nothing and gives false.
    bool UnLock(const QString &ip, const ByteString &devAddr, int lockIndex);
    bool ResetX470(const QString &ip);
    bool ResetIPC(const QString &ip);
    bool StartTrace(const QString &ip, const ByteString &devAddr);
    bool StopTrace(const QString &ip, const ByteString &devAddr);
    bool SwitchVideo(const QString &ip, const ByteString &devAddr, int videoIndex);
    bool StartAging(const QString &ip, const ByteString &devAddr);
    bool StopAging(const QString &ip, const ByteString &devAddr);
    // True when the device is ready for a short message (reply code 0x01).
    bool QueryMessageSend(const QString &ip);
    // Asks QueryMessageSend first: 0x04 and nothing more sent when it is
    // refused or unanswered. Then the message goes out with the caller's
    // cmdID (the delivery report will carry it): the reply code, or 0x02
    // when no answer came. devAddr, subject and content are the encoded
    // bytes as they go out; texts in a double-byte code page (the Chinese
    // languages) are cut only at character boundaries.
    uint8_t SendMessage(const QString &ip, const ByteString &devAddr, const ByteString &subject,
                        const ByteString &content, uint16_t cmdID, bool isBig5);

    // ---- answers to a device (its cmdID, no answer wanted) -----------------------------
    bool RepLink(const QString &ip, uint16_t cmdID, uint8_t callType, uint8_t repCode, uint8_t callState,
                 uint8_t callProperty, const QString &mIP, const ByteString &mDevAddr, const QString &sIP,
                 const ByteString &sDevAddr);
    bool RepDail(const QString &ip, uint16_t cmdID, uint8_t callType, uint8_t repCode);
    bool RepStateChange(const QString &ip, uint8_t callType, uint16_t cmdID, uint8_t stateCode);
    // The 2-byte answer when retCode is 0x00.
    bool RepStatuCheck(const QString &ip, uint16_t cmdID, uint8_t callType, uint8_t retCode,
                       uint8_t callState, uint8_t callProperty, const QString &mIP,
                       const ByteString &mDevAddr, const QString &sIP, const ByteString &sDevAddr);
    bool RepForceUnLink(const QString &ip, uint16_t cmdID, uint8_t callType, uint8_t repCode);
    bool ReplyAlarm(const QString &ip, const ByteString &devAddr, uint16_t cmdID);
    bool ReplyFDEvent(const QString &ip, const ByteString &devAddr, uint16_t cmdID);
    // The two answers above posted, not waited for (TUDPCmdTransfer::PostCmd);
    // answered is the report's PushedKey, for the transport's answer memory.
    bool PostReplyAlarm(const QString &ip, const ByteString &devAddr, uint16_t cmdID,
                        const QByteArray &answered = {});
    bool PostReplyFDEvent(const QString &ip, const ByteString &devAddr, uint16_t cmdID,
                          const QByteArray &answered = {});
    bool ReplyMessageEvent(const QString &ip, const ByteString &devAddr, uint16_t cmdID);
    // The delivery report's answer posted, as the two above.
    bool PostReplyMessageEvent(const QString &ip, const ByteString &devAddr, uint16_t cmdID,
                               const QByteArray &answered = {});
    bool ReplyCardPassEvent(const QString &ip, const ByteString &devAddr, uint16_t cmdID);
    // The online report 0x20 0x81 listing the console (00 00) online.
    bool ReplyOnline(const QString &ip, uint16_t cmdID);

    // ---- further operations --------------------------------------------------------
    // Unlink with a fresh id, no answer awaited; true when acknowledged.
    bool UnLink(const QString &ip, uint8_t callType);
    // Trace-line answer 0xE2 0x85 with reply code 0xFF and a fresh id
    // (trace lines are not answered in the console; kept for completeness).
    bool ReplyTrace(const QString &ip, const ByteString &devAddr);
    void OpenX470Video(const QString &ip);
    void CloseX470Video(const QString &ip);

private:
    TUDPCmdTransfer *FTransfer;
};

// The program's one sender.
TWardrunCmdSender &WardrunCmdSender();

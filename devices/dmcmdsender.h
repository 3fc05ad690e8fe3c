#pragma once
// The device-management operations: each turns into one request (or, for
// an online question over many addresses, one request per frame), sent with
// the blocking SendCmd, and its reply read back. A device that does not
// acknowledge, refuses, stays silent or answers with a reply that cannot be
// decoded makes an operation return false, -1, an empty text, the default
// value or leave the values untouched; nothing here shows a message. Only
// CheckDevOnline and CheckDevModel raise (EDMCheckError), for the error box
// of the window that started the action.
//
// Addresses are two-byte PC-form (unified) addresses; IPs are dotted texts.
// GUI thread only; the object keeps no state between calls.

#include "deviceitem.h"
#include "deviceparam.h"
#include "dmdataparse.h"
#include "udpcmd.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

class TDM_BizObject;
class TUDPCmd;
class TUDPCmdTransfer;

// Answer time-outs (after the acknowledgement) of the requests.
constexpr int DM_TimeOut_Table = 5000;
constexpr int DM_TimeOut_Tip = 5000;
constexpr int DM_TimeOut_Param = 10000;
constexpr int DM_TimeOut_ReadModel = 2000;
// The online question waits this long per byte of its address list.
constexpr int DM_TimeOut_OnlinePerByte = 1000;

// Online states stored in DM_Device.Online.
constexpr int DM_Online = 1;
constexpr int DM_Offline = 2;           // the IP does not answer (or the type has no online question)
constexpr int DM_NetworkOnline = 3;     // the IP answers, the address does not
constexpr int DM_OnlineOtherModel = 4;  // online, but it reports another model

// Raised by CheckDevOnline and CheckDevModel; the text is for the operator.
class EDMCheckError : public std::runtime_error {
public:
    explicit EDMCheckError(const QString &text) : std::runtime_error(text.toStdString()), FText(text) {}
    const QString &Text() const { return FText; }

private:
    QString FText;
};

class TDMCmdSender {
public:
    // Null arguments mean the program's transport and business object.
    explicit TDMCmdSender(TUDPCmdTransfer *transfer = nullptr, TDM_BizObject *biz = nullptr);

    TUDPCmdTransfer &Transfer() const;
    TDM_BizObject &Biz() const;

    // ---- call tables (5000 ms)
    // True when the reply's result state is 1.
    bool ClearTable(const QString &ip, const ByteString &devAddr, uint8_t tableID);
    bool LockTable(const QString &ip, const ByteString &devAddr, uint8_t tableID);
    bool UnLockTable(const QString &ip, const ByteString &devAddr, uint8_t tableID);
    // The device's row count; 0 when it says no count follows, -1 without a
    // usable reply. The result state is not examined.
    int GetTableCount(const QString &ip, const ByteString &devAddr, uint8_t tableID);
    // Rows from startRow (the device chooses how many); on success they are
    // appended to rowList. False leaves rowList unchanged.
    bool ReadTable(const QString &ip, const ByteString &devAddr, uint8_t tableID, int startRow,
                   TTableRowList &rowList);
    // The rows stay the caller's. At most 242 payload bytes: 21 local, 47
    // IP, 19 common or 47 button rows.
    bool WriteTable(const QString &ip, const ByteString &devAddr, uint8_t tableID, int startRow,
                    const std::vector<const TBaseTableRow *> &rowList);
    bool WriteTable(const QString &ip, const ByteString &devAddr, uint8_t tableID, int startRow,
                    const TTableRowList &rowList);

    // ---- parameters
    // The raw value when the first reply entry has the index and succeeded,
    // else empty.
    ByteString SimpleReadOneDevParam(const QString &ip, const ByteString &devAddr, int paramIndex,
                                     int paramLen, int timeOut);
    // Big-endian unsigned; 0 when nothing was read (10000 ms).
    qint64 GetOneIntDevParam(const QString &ip, const ByteString &devAddr, int paramIndex, int paramLen);
    // Index 2, 14 bytes, 2000 ms, trimmed; empty when unanswered.
    QString ReadDevModel(const QString &ip, const ByteString &devAddr);
    // The converted value, or defaultValue (10000 ms).
    QVariant ReadOneDeviceParam(const QString &ip, const ByteString &devAddr,
                                const TDeviceParamItem &paramItem, const QVariant &defaultValue);
    // One request for every definition. Each reply entry sets the value of
    // the first definition with its index: converted when it succeeded, the
    // default when it failed; definitions without an entry keep their value.
    // False (values untouched) without a reply carrying entries.
    bool ReadMultiDeviceParam(const QString &ip, const ByteString &devAddr,
                              const std::vector<const TDeviceParamItem *> &params, QList<QVariant> &values,
                              const QList<QVariant> &defaultValues);
    // True when the first reply entry has the definition's index and
    // succeeded. A value the definition cannot convert (out of range, read
    // only, no number) is not sent: false.
    bool WriteOneDeviceParam(const QString &ip, const ByteString &devAddr, const TDeviceParamItem &paramItem,
                             const QVariant &paramValue);
    bool WriteOneByteDevParam(const QString &ip, const ByteString &devAddr, int paramIndex,
                              uint8_t paramValue);
    // One request for every definition whose value converts; results gets
    // one flag per definition (true where the device confirmed the write).
    // True when the device answered with entries.
    bool WriteMultiDeviceParam(const QString &ip, const ByteString &devAddr,
                               const std::vector<const TDeviceParamItem *> &params,
                               const QList<QVariant> &values, QList<bool> &results);

    // ---- online state
    bool GetIPOnline(const QString &ip);
    // One character per two-byte address of devAddrs, in order: "1" when
    // the report lists it as online, else "0"; empty when any answer was
    // missing. More addresses than one frame carries go out in several
    // questions, each waiting 2000 ms per address.
    QString GetDevOnLine(const QString &ip, const ByteString &devAddrs);
    // 1 online, 2 offline, 3 the IP answers but the address does not, 4
    // online with another model (only with checkModel). Stored through
    // TDM_BizObject::SetDeviceOnline.
    int GetDevOnline2(const TDeviceItem &devItem, bool checkModel);
    // Raises "This device not online" unless GetDevOnline2 without the model
    // check gives 1.
    void CheckDevOnline(const TDeviceItem &devItem);
    // The model the device reports (10000 ms) equals the record's.
    bool GetDevModelValid(const TDeviceItem &devItem);
    // Raises "Invalide Device Model:" and the model read when it differs
    // from the record's; "This device not online" when the device does not
    // answer at all.
    void CheckDevModel(const TDeviceItem &devItem);

    // ---- tips
    // "Find This Device": true when the device reports status 1.
    bool TipDevice(const QString &ip, const ByteString &devAddr, uint8_t action);
    // Answers a device's test tip (E2 06) with E2 86 under the tip's own
    // command id, so the device can match it; no reply is wanted. True when
    // the device acknowledged.
    bool RepDeviceTip(const QString &ip, const ByteString &devAddr, uint8_t retStatu, uint16_t tipCmdID);
    // The same for a received tip taken from the queue (sender, address and
    // id from the command); false when it is no decoded test tip.
    bool RepDeviceTip(const TUDPCmd &tipCmd, uint8_t retStatu = 1);

private:
    // A sent command with its reply's payload as R (null when no reply of
    // that class decoded completely).
    template <class R>
    struct TAnswer {
        std::unique_ptr<TUDPCmd> Cmd;
        R *Reply = nullptr;  // owned by Cmd's reply
    };
    // Packs payload, sends it under a new command id and waits timeOut ms
    // for the reply. A payload that cannot be packed is not sent.
    template <class R>
    TAnswer<R> Ask(TBaseParse &payload, const QString &ip, int timeOut);
    // Null when the payload cannot be packed or the send fails.
    std::unique_ptr<TUDPCmd> Send(TBaseParse &payload, const QString &ip, int timeOut, bool wantReturn,
                                  int cmdID);
    template <class S, class R>
    TAnswer<R> AskTable(const QString &ip, const ByteString &devAddr, uint8_t tableID);

    struct TParamRead {
        bool Answered = false;  // a decoded reply came
        ByteString Value;       // empty unless the first entry matched and succeeded
    };
    TParamRead ReadOneParam(const QString &ip, const ByteString &devAddr, int paramIndex, int paramLen,
                            int timeOut);
    bool AddrOnline(const QString &ip, const ByteString &devAddr);

    // An integer parameter a device answered with fewer bytes than its
    // definition goes back with the device's length, which is the one the
    // device takes; by device IP, address and index, on the GUI thread.
    using TParamKey = std::tuple<QString, ByteString, int>;
    void NoteAnsweredLength(const QString &ip, const ByteString &devAddr, const TDeviceParamItem &item,
                            const ByteString &value);
    int WriteLength(const QString &ip, const ByteString &devAddr, const TDeviceParamItem &item) const;
    std::map<TParamKey, int> FAnsweredLen;

    TUDPCmdTransfer *FTransfer;
    TDM_BizObject *FBiz;
};

// The program's one sender.
TDMCmdSender &DMCmdSender();

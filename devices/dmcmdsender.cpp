/*
 * Talks to devices over UDP: table access, parameter reads and writes, online checks and tip
 * answers each build a typed payload, pass it through Send, and those that want a reply get it
 * typed from Ask. A request that was not sent, got no reply or got one that cannot be decoded ends
 * as a null Reply, which the callers turn into false, -1, an empty value or an exception.
 * Parameter reads also leave state behind: the length a device really answered with is remembered
 * per device and parameter, and later writes use it. Online checks store their result through the
 * business object.
 */
#include "dmcmdsender.h"

#include "devicemgr_strings.h"
#include "dmbiz.h"
#include "dmlog.h"
#include "udpcmd.h"
#include "udptransfer.h"

#include <algorithm>
#include <optional>

namespace {

// Two bytes long, like each address GetDevOnLine cuts from its list, so it can be asked for as an
// ordinary device address.
const ByteString kIPUnitAddr("\xC0\xC0", 2);

// Most significant byte first: the bytes 01 02 give 1 * 256 + 2 = 258. Empty input gives 0, and
// beyond eight bytes only the last eight count, as earlier ones are shifted out.
qint64 BigEndianValue(const ByteString &bytes)
{
    // Unsigned while shifting, so the top bit can be filled without signed overflow; the cast on
    // return gives the signed result.
    quint64 value = 0;
    for (char c : bytes)
        value = (value << 8) | uint8_t(c);
    return qint64(value);
}

}  // namespace

// Either pointer may be null; Transfer() and Biz() then fall back to the process-wide objects at
// each call. Objects passed in are not owned and must outlive the sender.
TDMCmdSender::TDMCmdSender(TUDPCmdTransfer *transfer, TDM_BizObject *biz) : FTransfer(transfer), FBiz(biz)
{
    // Runs in the constructor so that the registration is done before this sender's first request.
    RegisterDMParses();
}

TUDPCmdTransfer &TDMCmdSender::Transfer() const
{
    return FTransfer ? *FTransfer : UDPCmdTransfer();
}

TDM_BizObject &TDMCmdSender::Biz() const
{
    return FBiz ? *FBiz : DM_BizObject();
}

TDMCmdSender &DMCmdSender()
{
    // Built at the first call and shared by all callers, so the answered lengths learned through
    // one caller's reads apply to another's writes.
    static TDMCmdSender sender;
    return sender;
}

// Returns the command, owned by the caller, or null when packing throws or the transfer reports
// failure. A non-null result does not by itself mean a reply came; Ask tests FReturnCmd for that.
std::unique_ptr<TUDPCmd> TDMCmdSender::Send(TBaseParse &payload, const QString &ip, int timeOut,
                                            bool wantReturn, int cmdID)
{
    try {
        payload.DoPackingData();
    } catch (const std::exception &e) {
        // An address the codec cannot carry: such a request is never sent.
        qCWarning(lcDevices) << "request" << Qt::hex << payload.FCode << payload.FSubCode << "to" << ip
                             << "not sent:" << e.what();
        return nullptr;
    }
    auto cmd = std::make_unique<TUDPCmd>();
    cmd->TakePayload(payload);
    // A negative cmdID draws a fresh number, while zero and above is kept. That is why the
    // parameter is an int: a device's own 16-bit number, 0 included, can be passed back unchanged.
    cmd->FCmdID = uint16_t(cmdID >= 0 ? cmdID : GetNextCmdID());
    cmd->FTimeOut = timeOut;
    cmd->FWantReturn = wantReturn;
    cmd->FIP = ip;
    if (!Transfer().SendCmd(cmd.get(), ip))
        return nullptr;
    return cmd;
}

// Reply points into the command held by the same TAnswer, so it is valid only as long as that
// answer lives. Callers keep the whole answer in a local and copy out what they need.
template <class R>
TDMCmdSender::TAnswer<R> TDMCmdSender::Ask(TBaseParse &payload, const QString &ip, int timeOut)
{
    TAnswer<R> answer;
    answer.Cmd = Send(payload, ip, timeOut, true, -1);
    if (answer.Cmd && answer.Cmd->FReturnCmd) {
        TBaseParse *parse = answer.Cmd->FReturnCmd->FParse.get();
        // A reply of another type gives null here, so callers see it exactly as they see silence.
        answer.Reply = dynamic_cast<R *>(parse);
        // The cast can succeed on a reply whose decoding broke off, so the pointer is cleared to
        // keep half-filled fields from the callers.
        if (parse && parse->ParseFailed()) {
            qCWarning(lcDevices) << "reply from" << ip << "cannot be decoded:" << parse->ParseError();
            answer.Reply = nullptr;
        }
    }
    return answer;
}

template <class S, class R>
TDMCmdSender::TAnswer<R> TDMCmdSender::AskTable(const QString &ip, const ByteString &devAddr, uint8_t tableID)
{
    S request;
    request.FDevAddr = devAddr;
    request.FTableID = tableID;
    return Ask<R>(request, ip, DM_TimeOut_Table);
}

// ---- call tables -----------------------------------------------------------------

bool TDMCmdSender::ClearTable(const QString &ip, const ByteString &devAddr, uint8_t tableID)
{
    const auto a = AskTable<TParse_Common_ClearTable_S, TParse_Common_ClearTable_R>(ip, devAddr, tableID);
    return a.Reply && a.Reply->GetSucc();
}

bool TDMCmdSender::LockTable(const QString &ip, const ByteString &devAddr, uint8_t tableID)
{
    const auto a = AskTable<TParse_Common_LockTable_S, TParse_Common_LockTable_R>(ip, devAddr, tableID);
    return a.Reply && a.Reply->GetSucc();
}

bool TDMCmdSender::UnLockTable(const QString &ip, const ByteString &devAddr, uint8_t tableID)
{
    const auto a = AskTable<TParse_Common_UnLockTable_S, TParse_Common_UnLockTable_R>(ip, devAddr, tableID);
    return a.Reply && a.Reply->GetSucc();
}

// -1 means no usable reply, which keeps it apart from 0, a table the device reports as empty.
int TDMCmdSender::GetTableCount(const QString &ip, const ByteString &devAddr, uint8_t tableID)
{
    const auto a =
        AskTable<TParse_Common_GetTableCount_S, TParse_Common_GetTableCount_R>(ip, devAddr, tableID);
    return a.Reply ? a.Reply->FRowCount : -1;
}

// Rows are appended to rowList, so what the caller already holds there stays; on failure the list
// is left untouched.
bool TDMCmdSender::ReadTable(const QString &ip, const ByteString &devAddr, uint8_t tableID, int startRow,
                             TTableRowList &rowList)
{
    TParse_Common_ReadTable_S request;
    request.FDevAddr = devAddr;
    request.FTableID = tableID;
    request.FStartRow = startRow;
    request.FRowCount = 0;
    auto a = Ask<TParse_Common_ReadTable_R>(request, ip, DM_TimeOut_Table);
    if (!a.Reply || !a.Reply->GetSucc())
        return false;
    // The reply belongs to the command; its rows move to the caller.
    TTableRowList rows = a.Reply->ClearRow();
    for (TTableRowPtr &row : rows)
        rowList.push_back(std::move(row));
    return true;
}

// The request holds plain pointers to the rows; the caller keeps ownership and must keep them
// alive until this returns.
bool TDMCmdSender::WriteTable(const QString &ip, const ByteString &devAddr, uint8_t tableID, int startRow,
                              const std::vector<const TBaseTableRow *> &rowList)
{
    TParse_Common_WriteTable_S request;
    request.FDevAddr = devAddr;
    request.FTableID = tableID;
    request.FStartRow = startRow;
    request.FRowList = rowList;
    const auto a = Ask<TParse_Common_WriteTable_R>(request, ip, DM_TimeOut_Table);
    return a.Reply && a.Reply->GetSucc();
}

bool TDMCmdSender::WriteTable(const QString &ip, const ByteString &devAddr, uint8_t tableID, int startRow,
                              const TTableRowList &rowList)
{
    // Borrows the pointers for the duration of the call, so rowList still owns its rows
    // afterwards.
    std::vector<const TBaseTableRow *> rows;
    for (const TTableRowPtr &row : rowList)
        rows.push_back(row.get());
    return WriteTable(ip, devAddr, tableID, startRow, rows);
}

// ---- parameters ----------------------------------------------------------------

TDMCmdSender::TParamRead TDMCmdSender::ReadOneParam(const QString &ip, const ByteString &devAddr,
                                                    int paramIndex, int paramLen, int timeOut)
{
    // paramLen goes out as a single byte, so it has to lie within 0 to 255.
    TParse_Common_GetParams_S request;
    request.FDevAddr = devAddr;
    request.AddParam(paramIndex, uint8_t(paramLen));
    const auto a = Ask<TParse_Common_GetParams_R>(request, ip, timeOut);
    TParamRead read;
    // Answered and Value are set apart: a device that replies but refuses the parameter, or names
    // another index, gives Answered true with an empty Value. CheckDevModel depends on this
    // difference.
    read.Answered = a.Reply != nullptr;
    if (a.Reply && a.Reply->ParamCount() > 0) {
        const TDeviceParamValueItem *first = a.Reply->Param(0);
        if (first->ParamIndex() == paramIndex && first->Succeeded())
            read.Value = first->ParamValue();
    }
    return read;
}

ByteString TDMCmdSender::SimpleReadOneDevParam(const QString &ip, const ByteString &devAddr, int paramIndex,
                                               int paramLen, int timeOut)
{
    return ReadOneParam(ip, devAddr, paramIndex, paramLen, timeOut).Value;
}

// A failed read gives 0, the same as a stored zero; a caller that must tell them apart needs
// ReadOneParam.
qint64 TDMCmdSender::GetOneIntDevParam(const QString &ip, const ByteString &devAddr, int paramIndex,
                                       int paramLen)
{
    return BigEndianValue(SimpleReadOneDevParam(ip, devAddr, paramIndex, paramLen, DM_TimeOut_Param));
}

QString TDMCmdSender::ReadDevModel(const QString &ip, const ByteString &devAddr)
{
    const ByteString model =
        SimpleReadOneDevParam(ip, devAddr, DM_Param_DevModel, DM_Param_DevModelLen, DM_TimeOut_ReadModel);
    return QString::fromLatin1(model).trimmed();
}

QVariant TDMCmdSender::ReadOneDeviceParam(const QString &ip, const ByteString &devAddr,
                                          const TDeviceParamItem &paramItem, const QVariant &defaultValue)
{
    const TParamRead read =
        ReadOneParam(ip, devAddr, paramItem.FParamIndex, paramItem.FParamLen, DM_TimeOut_Param);
    // Silence, a refusal and an empty answer all end here with the default, and the remembered
    // length stays as it was.
    if (read.Value.isEmpty())
        return defaultValue;
    NoteAnsweredLength(ip, devAddr, paramItem, read.Value);
    return paramItem.DeviceValueToPCValue(read.Value, defaultValue);
}

// Remembers integers that a device answers with fewer bytes than their definition says. With
// FParamLen 4 and a two-byte answer, 2 is stored and WriteLength returns 2 from then on. An answer
// of full length erases the entry, so an outdated short length does not linger.
void TDMCmdSender::NoteAnsweredLength(const QString &ip, const ByteString &devAddr,
                                      const TDeviceParamItem &item, const ByteString &value)
{
    const TParamKey key{ip, devAddr, item.FParamIndex};
    if (item.FParamType == ptInteger && !value.isEmpty() && value.size() < item.FParamLen)
        FAnsweredLen[key] = int(value.size());
    else
        FAnsweredLen.erase(key);
}

int TDMCmdSender::WriteLength(const QString &ip, const ByteString &devAddr,
                              const TDeviceParamItem &item) const
{
    const auto it = FAnsweredLen.find(TParamKey{ip, devAddr, item.FParamIndex});
    // The key holds no type, so the type is tested again: a length noted for an integer must not
    // shorten a parameter now defined otherwise. Without an entry the defined length applies.
    return it == FAnsweredLen.end() || item.FParamType != ptInteger ? item.FParamLen : it->second;
}

bool TDMCmdSender::ReadMultiDeviceParam(const QString &ip, const ByteString &devAddr,
                                        const std::vector<const TDeviceParamItem *> &params,
                                        QList<QVariant> &values, const QList<QVariant> &defaultValues)
{
    TParse_Common_GetParams_S request;
    request.FDevAddr = devAddr;
    for (const TDeviceParamItem *item : params)
        request.AddParam(item->FParamIndex, uint8_t(item->FParamLen));
    const auto a = Ask<TParse_Common_GetParams_R>(request, ip, DM_TimeOut_Param);
    if (!a.Reply || a.Reply->ParamCount() == 0)
        return false;
    // Only grows the list. A parameter missing from the reply keeps what the caller had put in its
    // place, or an invalid QVariant if the place was added here.
    while (values.size() < int(params.size()))
        values.append(QVariant());
    for (const auto &entry : a.Reply->FParamList) {
        // Entries are matched by index, not position, so the device may answer in another order or
        // leave some out. The search stops at the first match, so each index should be listed once
        // in params.
        for (size_t i = 0; i < params.size(); ++i) {
            if (params[i]->FParamIndex != entry->ParamIndex())
                continue;
            const QVariant def = int(i) < defaultValues.size() ? defaultValues[int(i)] : QVariant();
            // A refused entry carries no usable length, so what was learned earlier is kept.
            if (entry->Succeeded())
                NoteAnsweredLength(ip, devAddr, *params[i], entry->ParamValue());
            values[int(i)] =
                entry->Succeeded() ? params[i]->DeviceValueToPCValue(entry->ParamValue(), def) : def;
            break;
        }
    }
    return true;
}

namespace {

// The bytes of a value for its definition; nullopt (traced) when the
// definition cannot take it, so that no misaligned entry is sent.
std::optional<ByteString> DeviceBytes(const TDeviceParamItem &item, const QVariant &value, int length)
{
    try {
        const ByteString bytes = item.PCValueToDeviceValue(value, length);
        // The entry declares this length, so both must agree: with length 2, a one-byte result is
        // rejected instead of being padded.
        if (bytes.size() == length)
            return bytes;
        qCWarning(lcDevices) << "parameter" << item.FParamNo << "cannot be written (a value of" << length
                             << "bytes is wanted, not" << bytes.size() << ")";
    } catch (const std::exception &e) {
        qCWarning(lcDevices) << "parameter" << item.FParamNo << "value" << value
                             << "not written:" << e.what();
    }
    return std::nullopt;
}

}  // namespace

bool TDMCmdSender::WriteOneDeviceParam(const QString &ip, const ByteString &devAddr,
                                       const TDeviceParamItem &paramItem, const QVariant &paramValue)
{
    // The length must be settled before the conversion, because the bytes are made to fit it and
    // the entry is sent with the same number.
    const int length = WriteLength(ip, devAddr, paramItem);
    const auto bytes = DeviceBytes(paramItem, paramValue, length);
    if (!bytes)
        return false;
    TParse_Common_SetParams_S request;
    request.FDevAddr = devAddr;
    request.AddParam(paramItem.FParamIndex, uint8_t(length), 0, *bytes);
    const auto a = Ask<TParse_Common_SetParams_R>(request, ip, DM_TimeOut_Param);
    // A reply alone is not success: its first entry must name the parameter that was written and
    // report that it was taken.
    return a.Reply && a.Reply->ParamCount() > 0 && a.Reply->Param(0)->ParamIndex() == paramItem.FParamIndex &&
           a.Reply->Param(0)->Succeeded();
}

bool TDMCmdSender::WriteOneByteDevParam(const QString &ip, const ByteString &devAddr, int paramIndex,
                                        uint8_t paramValue)
{
    TParse_Common_SetParams_S request;
    request.FDevAddr = devAddr;
    request.AddParam(paramIndex, 1, 0, ByteString(1, char(paramValue)));
    const auto a = Ask<TParse_Common_SetParams_R>(request, ip, DM_TimeOut_Param);
    return a.Reply && a.Reply->ParamCount() > 0 && a.Reply->Param(0)->ParamIndex() == paramIndex &&
           a.Reply->Param(0)->Succeeded();
}

// True means only that the device replied with entries; whether each value was taken stands in
// results, which has one place per parameter. A value that cannot be converted is left out of the
// request and its place stays false, while the others are still written.
bool TDMCmdSender::WriteMultiDeviceParam(const QString &ip, const ByteString &devAddr,
                                         const std::vector<const TDeviceParamItem *> &params,
                                         const QList<QVariant> &values, QList<bool> &results)
{
    results.clear();
    for (size_t i = 0; i < params.size(); ++i)
        results.append(false);
    TParse_Common_SetParams_S request;
    request.FDevAddr = devAddr;
    for (size_t i = 0; i < params.size(); ++i) {
        const QVariant value = int(i) < values.size() ? values[int(i)] : QVariant();
        const int length = WriteLength(ip, devAddr, *params[i]);
        if (const auto bytes = DeviceBytes(*params[i], value, length))
            request.AddParam(params[i]->FParamIndex, uint8_t(length), 0, *bytes);
    }
    // With nothing convertible there is nothing to send, and results is already all false.
    if (request.ParamCount() == 0)
        return false;
    const auto a = Ask<TParse_Common_SetParams_R>(request, ip, DM_TimeOut_Param);
    if (!a.Reply || a.Reply->ParamCount() == 0)
        return false;
    for (const auto &entry : a.Reply->FParamList) {
        for (size_t i = 0; i < params.size(); ++i) {
            if (params[i]->FParamIndex == entry->ParamIndex()) {
                results[int(i)] = entry->Succeeded();
                break;
            }
        }
    }
    return true;
}

// ---- online state ------------------------------------------------------------------

bool TDMCmdSender::GetIPOnline(const QString &ip)
{
    return Transfer().CheckIPOnline(ip);
}

// Gives one character per address, '1' or '0', in the order of devAddrs. Addresses are two bytes
// each, and a leftover odd byte is ignored.
QString TDMCmdSender::GetDevOnLine(const QString &ip, const ByteString &devAddrs)
{
    const int count = int(devAddrs.size()) / 2;
    QString result;
    // One frame carries 80 addresses; the answers are joined in order.
    for (int first = 0; first < count; first += DM_MaxOnlineAddrs) {
        // With 100 addresses the first frame takes 80 and the second starts at first = 80, byte
        // offset 160, with the remaining 20. The time-out grows with the addresses in the frame.
        const int n = std::min(DM_MaxOnlineAddrs, count - first);
        TParse_DM_GetOnline request;
        for (int i = 0; i < n; ++i)
            request.AddDev(devAddrs.mid(2 * (first + i), 2));
        const auto a = Ask<TParse_DM_RepOnline>(request, ip, DM_TimeOut_OnlinePerByte * 2 * n);
        // One unanswered frame discards the whole result, since a shorter string would no longer
        // line up with the addresses.
        if (!a.Reply)
            return QString();
        // Walks the request's list, not the reply's, so the characters keep the caller's order;
        // the list must therefore still be filled after sending.
        for (const TDevOnlineItem &item : request.FDevList)
            result += a.Reply->IsOnline(item.FDevAddr) ? QLatin1Char('1') : QLatin1Char('0');
    }
    return result;
}

bool TDMCmdSender::AddrOnline(const QString &ip, const ByteString &devAddr)
{
    // Holds for exactly one address: two would give a string such as "11", which never equals "1".
    // No answer gives an empty string and so counts as offline.
    return GetDevOnLine(ip, devAddr) == QLatin1String("1");
}

// Works from the outside in: a silent IP is DM_Offline, an IP that answers without its device is
// DM_NetworkOnline, and only then can the device be online. checkModel matters only for the types
// in the first case group, and costs one more request.
int TDMCmdSender::GetDevOnline2(const TDeviceItem &devItem, bool checkModel)
{
    const QString &ip = devItem.FIP;
    const ByteString addr = devItem.GetUnifyAddr2();
    int state = DM_Offline;
    if (GetIPOnline(ip)) {
        switch (devItem.FDeviceType) {
        case dtIPC_DS:
        case dtIPC_CDS:
        case dtX470CAM:
            if (!AddrOnline(ip, addr))
                state = DM_NetworkOnline;
            else
                state = checkModel && !GetDevModelValid(devItem) ? DM_OnlineOtherModel : DM_Online;
            break;
        case dtGL:
        case dtPC:
            state = AddrOnline(ip, addr) ? DM_Online : DM_NetworkOnline;
            break;
        case dtDS:
        case dtIM:
        // The && stops at a silent IP unit, so the device behind it is not asked and no second
        // time-out is spent.
        case dtCDS:
            // Behind an IP controller: its IP unit first, then the device itself.
            state = AddrOnline(ip, kIPUnitAddr) && AddrOnline(ip, addr) ? DM_Online : DM_NetworkOnline;
            break;
        default:
            state = DM_Offline;
            break;
        }
    }
    // Reached for every outcome, offline included, so the stored state follows the latest check.
    // Database errors pass to the caller from here.
    Biz().SetDeviceOnline(devItem.FDeviceID, state);
    return state;
}

void TDMCmdSender::CheckDevOnline(const TDeviceItem &devItem)
{
    // Anything short of DM_Online throws, DM_NetworkOnline too. The model is not compared, and the
    // state is stored before the exception is raised.
    if (GetDevOnline2(devItem, false) != DM_Online)
        throw EDMCheckError(App_DM_Tip_DeviceNotOnline);
}

// A silent device reads as an empty model, which differs from any non-blank FModelName; the result
// alone does not tell silence from a wrong model.
bool TDMCmdSender::GetDevModelValid(const TDeviceItem &devItem)
{
    const ByteString model = SimpleReadOneDevParam(devItem.FIP, devItem.GetUnifyAddr2(), DM_Param_DevModel,
                                                   DM_Param_DevModelLen, DM_TimeOut_Param);
    return QString::fromLatin1(model).trimmed() == devItem.FModelName.trimmed();
}

void TDMCmdSender::CheckDevModel(const TDeviceItem &devItem)
{
    const TParamRead read = ReadOneParam(devItem.FIP, devItem.GetUnifyAddr2(), DM_Param_DevModel,
                                         DM_Param_DevModelLen, DM_TimeOut_Param);
    // A silent device has no model to compare: say so rather than name an empty one.
    if (!read.Answered)
        throw EDMCheckError(App_DM_Tip_DeviceNotOnline);
    const QString model = QString::fromLatin1(read.Value).trimmed();
    // A device that answered but refused the read also ends here, with nothing after the colon.
    if (model != devItem.FModelName.trimmed())
        throw EDMCheckError(App_DM_Tip_InvalidDeviceModel + QLatin1Char(':') + model);
}

// ---- tips ---------------------------------------------------------------------------

bool TDMCmdSender::TipDevice(const QString &ip, const ByteString &devAddr, uint8_t action)
{
    TParse_DM_TipDevice_S request;
    request.FDevAddr = devAddr;
    request.FAction = action;
    const auto a = Ask<TParse_DM_TipDevice_R>(request, ip, DM_TimeOut_Tip);
    return a.Reply && a.Reply->GetSucc();
}

// Reuses the number of the tip being answered instead of drawing a new one, and waits for no
// reply. True therefore means the answer was sent, not that the device received it.
bool TDMCmdSender::RepDeviceTip(const QString &ip, const ByteString &devAddr, uint8_t retStatu,
                                uint16_t tipCmdID)
{
    TParse_DM_DeviceTip_S answer;
    answer.FDevAddr = devAddr;
    answer.FRetStatu = retStatu;
    return Send(answer, ip, DM_TimeOut_Tip, false, tipCmdID) != nullptr;
}

bool TDMCmdSender::RepDeviceTip(const TUDPCmd &tipCmd, uint8_t retStatu)
{
    // A command of another kind, or a tip that could not be decoded, has no reliable address to
    // answer, so nothing is sent. Otherwise the answer goes to the IP the tip came from.
    const auto *tip = dynamic_cast<const TParse_DM_DeviceTip_R *>(tipCmd.FParse.get());
    if (!tip || tip->ParseFailed())
        return false;
    return RepDeviceTip(tipCmd.FFromIP, tip->FDevAddr, retStatu, tipCmd.FCmdID);
}

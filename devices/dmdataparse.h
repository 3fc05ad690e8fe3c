#pragma once
// Payloads of the device-management command set: parameter read and write
// (01 01/01 02), the call tables (clear, count, read, lock, unlock, write:
// 01 03 .. 01 08), the online question and report (20 01/20 81), "Find This
// Device" (E0 07/E0 87) and the test tip a device pushes (E2 06, answered
// with E2 86).
//
// Every address inside a payload is in wire form (EncodeDevAddr); the
// classes hold the PC form. Multi-byte numbers are big-endian. A reply whose
// counts or lengths do not fit the bytes present is a failed payload
// (ParseFailed); whatever complete entries came before the fault stay
// readable, but callers treat the reply as not received.

#include "baseparse.h"
#include "bytereader.h"
#include "utils.h"

#include <QString>

#include <memory>
#include <mutex>
#include <typeinfo>
#include <vector>

// Command codes and sub codes.
constexpr uint8_t DM_CmdCode_Common = 0x01;
constexpr uint8_t DM_Sub_GetParams = 0x01;
constexpr uint8_t DM_Sub_SetParams = 0x02;
constexpr uint8_t DM_Sub_ClearTable = 0x03;
constexpr uint8_t DM_Sub_GetTableCount = 0x04;
constexpr uint8_t DM_Sub_ReadTable = 0x05;
constexpr uint8_t DM_Sub_LockTable = 0x06;
constexpr uint8_t DM_Sub_UnLockTable = 0x07;
constexpr uint8_t DM_Sub_WriteTable = 0x08;
constexpr uint8_t DM_CmdCode_Online = 0x20;
constexpr uint8_t DM_Sub_GetOnline = 0x01;
constexpr uint8_t DM_Sub_RepOnline = 0x81;
constexpr uint8_t DM_CmdCode_Tip = 0xE0;
constexpr uint8_t DM_Sub_TipDevice = 0x07;
constexpr uint8_t DM_CmdCode_Event = 0xE2;
constexpr uint8_t DM_Sub_DeviceTip = 0x06;
constexpr uint8_t DM_Sub_DeviceTipReply = 0x86;
constexpr uint8_t DM_ReplyFlag = 0x80;

// Call tables.
constexpr uint8_t DM_Table_LocalCall = 1;
constexpr uint8_t DM_Table_IPCall = 2;
constexpr uint8_t DM_Table_CommonCall = 3;
constexpr uint8_t DM_Table_ButtonCall = 4;

// The model text a device reports: parameter index 2, 14 bytes.
constexpr int DM_Param_DevModel = 2;
constexpr int DM_Param_DevModelLen = 14;

// What one frame can carry (242 data bytes).
constexpr int DM_MaxOnlineAddrs = 80;

// Enters every payload class below (and the row classes of the four call
// tables) into the registries; safe to call again. Each program that
// speaks to intercom devices calls it at start.
void RegisterDMParses();

// Length codes of a parameter value: 1..6 stand for 1, 2, 3, 4, 8 and 14
// bytes. Anything else: code 0 / length 0.
uint8_t ParamLenToCode(int len);
int ParamCodeToLen(uint8_t code);

// ---- Parameter items --------------------------------------------------------

class TDeviceParamValueItem {
public:
    int ParamIndex() const { return FParamIndex; }
    void SetParamIndex(int index) { FParamIndex = index; }
    const ByteString &ParamValue() const { return FParamValue; }
    void SetParamValue(const ByteString &value) { FParamValue = value; }
    uint8_t ErrorCode() const { return FErrorCode; }
    void SetErrorCode(uint8_t code) { FErrorCode = code; }
    uint8_t CtrlCode() const { return FCtrlCode; }
    void SetCtrlCode(uint8_t code) { FCtrlCode = code; }
    uint8_t ParamLen() const { return FParamLen; }
    // Also sets the length code; a length without a code leaves it as it was.
    void SetParamLen(uint8_t len);
    uint8_t ParamLenCode() const { return FParamLenCode; }
    // Also sets the length (0 for an unknown code).
    void SetParamLenCode(uint8_t code);
    // Length code in the low nibble, control code in the high one.
    uint8_t ReadCode() const;
    bool Succeeded() const { return FErrorCode == 1; }

    ByteString FParamValue;
    int FParamIndex = 0;
    uint8_t FErrorCode = 0;
    uint8_t FParamLen = 0;
    uint8_t FCtrlCode = 0;
    uint8_t FParamLenCode = 0;
};

using TDeviceParamValueList = std::vector<std::unique_ptr<TDeviceParamValueItem>>;

// Address and parameter list: the layout shared by 01 01 and 01 02.
class TDMParamRequest : public TBaseParse {
public:
    TDeviceParamValueItem &AddParam(int paramIndex, uint8_t paramLen, uint8_t ctrlCode = 0);
    int ParamCount() const { return int(FParamList.size()); }

    ByteString FDevAddr;  // PC form
    TDeviceParamValueList FParamList;
    ByteString FDCmdStr;  // sent after the address when the list is empty

protected:
    // Address, count and per item index and read code (and the value when
    // withValues); FDCmdStr instead of the count when the list is empty.
    ByteString Pack(bool withValues) const;
};

// Address and per-parameter results: the layout shared by 01 81 and 01 82.
class TDMParamReply : public TBaseParse {
public:
    int ParamCount() const { return int(FParamList.size()); }
    const TDeviceParamValueItem *Param(int i) const;
    // The first entry for paramIndex; null when the reply has none.
    const TDeviceParamValueItem *FindParam(int paramIndex) const;

    ByteString FDevAddr;
    ByteString FDCmdStr;  // every byte after the address
    TDeviceParamValueList FParamList;

protected:
    // withValues: a successful entry carries its value (01 81).
    void Parse(bool withValues);
};

// 01 01: read parameters.
class TParse_Common_GetParams_S : public TParseImpl<TParse_Common_GetParams_S, TDMParamRequest> {
public:
    void DoPackingData() override;
};

// 01 81: parameter values, in reply order; a failed entry has no value.
class TParse_Common_GetParams_R : public TParseImpl<TParse_Common_GetParams_R, TDMParamReply> {
public:
    void DoParseData() override;
    const TDeviceParamValueList &FValueList = FParamList;
};

// 01 02: write parameters (the values as supplied).
class TParse_Common_SetParams_S : public TParseImpl<TParse_Common_SetParams_S, TDMParamRequest> {
public:
    void DoPackingData() override;
    using TDMParamRequest::AddParam;
    TDeviceParamValueItem &AddParam(int paramIndex, uint8_t paramLen, uint8_t ctrlCode,
                                    const ByteString &value);
};

// 01 82: write results, in reply order.
class TParse_Common_SetParams_R : public TParseImpl<TParse_Common_SetParams_R, TDMParamReply> {
public:
    void DoParseData() override;
};

// ---- Table rows --------------------------------------------------------------

// One row of a call table. GetPackData always gives GetLength() bytes: a
// text longer than its field is cut (and traced), never lengthening the row.
// SetPackData raises EParseError for a cut of another length or an address
// that cannot be decoded.
class TBaseTableRow {
public:
    virtual ~TBaseTableRow() = default;
    virtual ByteString GetPackData() const = 0;
    virtual void SetPackData(const ByteString &data) = 0;
    virtual int GetLength() const = 0;

    int FRowID = 0;  // not on the wire
};

using TTableRowPtr = std::unique_ptr<TBaseTableRow>;
using TTableRowList = std::vector<TTableRowPtr>;

// Table 1, 11 bytes: input (8), address (2), extension-monitor byte.
class TDM_LocalCallTableRow : public TBaseTableRow {
public:
    static constexpr int Length = 11;
    ByteString GetPackData() const override;
    void SetPackData(const ByteString &data) override;
    int GetLength() const override { return Length; }

    ByteString FDevAddr;  // PC form
    QString FInput;
    int FExtIMNum = 0;
    bool FIsExtIM = false;
};

// Table 2, 5 bytes: input (3), third and fourth octets of the IP.
class TDM_IPCallTableRow : public TBaseTableRow {
public:
    static constexpr int Length = 5;
    ByteString GetPackData() const override;
    void SetPackData(const ByteString &data) override;
    int GetLength() const override { return Length; }

    QString FInput;
    QString FIP;
};

// Table 3, 12 bytes: input (8), address (2), third and fourth octets.
class TDM_CommonCallTableRow : public TBaseTableRow {
public:
    static constexpr int Length = 12;
    ByteString GetPackData() const override;
    void SetPackData(const ByteString &data) override;
    int GetLength() const override { return Length; }

    ByteString FDevAddr;
    QString FInput;
    QString FIP;
};

// Table 4, 5 bytes: button index, address (2), third and fourth octets.
class TDM_ButtonCallTableRow : public TBaseTableRow {
public:
    static constexpr int Length = 5;
    ByteString GetPackData() const override;
    void SetPackData(const ByteString &data) override;
    int GetLength() const override { return Length; }

    ByteString FDevAddr;
    int FBtnIndex = 0;
    QString FIP;
};

// A class reference for table rows.
class TTableRowClass {
public:
    using Factory = TTableRowPtr (*)();
    TTableRowClass(const char *name, Factory factory) : FName(name), FFactory(factory) {}
    const char *Name() const { return FName; }
    TTableRowPtr Create() const { return FFactory(); }

private:
    const char *FName;
    Factory FFactory;
};

template <class T>
const TTableRowClass *TableRowClassOf()
{
    static const TTableRowClass cls(typeid(T).name(), []() -> TTableRowPtr { return std::make_unique<T>(); });
    return &cls;
}

// Table ID -> row class. Filled by RegisterDMParses.
class TTableRowClassManager {
public:
    // An ID already present keeps its class.
    void RegisterTable(int tableID, const TTableRowClass *rowClass);
    const TTableRowClass *GetRowClass(int tableID) const;

private:
    mutable std::mutex FMutex;
    std::vector<std::pair<int, const TTableRowClass *>> FList;
};

TTableRowClassManager &TableRowClassManager();

// ---- Table payloads ---------------------------------------------------------

// Address, table ID and level: the head of every table request.
class TDMTableRequest : public TBaseParse {
public:
    ByteString FDevAddr;  // PC form
    uint8_t FTableID = 0;
    uint8_t FLevel = 0;

protected:
    ByteString PackHead() const;
};

// Address, table ID and result state (high nibble): the head of every
// table reply.
class TDMTableReply : public TBaseParse {
public:
    void DoParseData() override;
    bool GetSucc() const { return !ParseFailed() && FRetState == 1; }

    ByteString FDevAddr;
    uint8_t FTableID = 0;
    uint8_t FRetState = 0;

protected:
    // Reads what follows the head; r stands after it.
    virtual void ParseRest(TByteReader &) {}
};

template <class Derived>
using TParse_TableRequestImpl = TParseImpl<Derived, TDMTableRequest>;
template <class Derived>
using TParse_TableReplyImpl = TParseImpl<Derived, TDMTableReply>;

class TParse_Common_ClearTable_S : public TParse_TableRequestImpl<TParse_Common_ClearTable_S> {
public:
    void DoPackingData() override;
};
class TParse_Common_ClearTable_R : public TParse_TableReplyImpl<TParse_Common_ClearTable_R> {};

class TParse_Common_GetTableCount_S : public TParse_TableRequestImpl<TParse_Common_GetTableCount_S> {
public:
    void DoPackingData() override;
};
class TParse_Common_GetTableCount_R : public TParse_TableReplyImpl<TParse_Common_GetTableCount_R> {
public:
    int FRowCount = 0;  // 0 unless the reply says a count follows

protected:
    void ParseRest(TByteReader &r) override;
};

class TParse_Common_ReadTable_S : public TParse_TableRequestImpl<TParse_Common_ReadTable_S> {
public:
    void DoPackingData() override;
    int FStartRow = 0;
    int FRowCount = 0;  // 0: the device chooses
};
class TParse_Common_ReadTable_R : public TParse_TableReplyImpl<TParse_Common_ReadTable_R> {
public:
    int RowCount() const { return int(FRowList.size()); }
    const TBaseTableRow *Row(int i) const;
    // Hands the rows over to the caller and leaves the list empty.
    TTableRowList ClearRow();

    int FStartRow = 0;
    int FDeclaredRows = 0;  // the count the reply names
    TTableRowList FRowList;

protected:
    void ParseRest(TByteReader &r) override;
};

class TParse_Common_LockTable_S : public TParse_TableRequestImpl<TParse_Common_LockTable_S> {
public:
    void DoPackingData() override;
};
class TParse_Common_LockTable_R : public TParse_TableReplyImpl<TParse_Common_LockTable_R> {
public:
    uint8_t FLockState = 0;  // declared by the command set; no reply fills it
};

class TParse_Common_UnLockTable_S : public TParse_TableRequestImpl<TParse_Common_UnLockTable_S> {
public:
    void DoPackingData() override;
};
class TParse_Common_UnLockTable_R : public TParse_TableReplyImpl<TParse_Common_UnLockTable_R> {};

class TParse_Common_WriteTable_S : public TParse_TableRequestImpl<TParse_Common_WriteTable_S> {
public:
    void DoPackingData() override;
    int FStartRow = 0;
    std::vector<const TBaseTableRow *> FRowList;  // the caller's rows
};
class TParse_Common_WriteTable_R : public TParse_TableReplyImpl<TParse_Common_WriteTable_R> {
public:
    int FRowCount = 0;
    int FStartRow = 0;

protected:
    void ParseRest(TByteReader &r) override;
};

// ---- Online question and report --------------------------------------------

struct TDevOnlineItem {
    ByteString FDevAddr;  // PC form
    bool FOnline = false;
};

// 20 01, both directions: count, then address and 0xFF per entry.
class TParse_DM_GetOnline : public TParseImpl<TParse_DM_GetOnline> {
public:
    void DoPackingData() override;
    void DoParseData() override;
    void AddDev(const ByteString &devAddr);
    int DevCount() const { return int(FDevList.size()); }

    std::vector<TDevOnlineItem> FDevList;
};

// 20 81, both directions: count, then address and flag per entry (the PC
// always writes 0x01).
class TParse_DM_RepOnline : public TParseImpl<TParse_DM_RepOnline> {
public:
    void DoPackingData() override;
    void DoParseData() override;
    void AddDev(const ByteString &devAddr, bool online);
    int DevCount() const { return int(FDevList.size()); }
    // Whether the report lists devAddr as online.
    bool IsOnline(const ByteString &devAddr) const;

    std::vector<TDevOnlineItem> FDevList;
};

// ---- Tips ---------------------------------------------------------------------

// Address and one byte: the layout of the four tip payloads.
class TDMDevBytePayload : public TBaseParse {
public:
    ByteString FDevAddr;  // PC form

protected:
    ByteString Pack(uint8_t value) const;
    uint8_t Parse();
};

template <class Derived>
using TParse_DevByteImpl = TParseImpl<Derived, TDMDevBytePayload>;

// E0 07: "Find This Device".
class TParse_DM_TipDevice_S : public TParse_DevByteImpl<TParse_DM_TipDevice_S> {
public:
    void DoPackingData() override;
    uint8_t FAction = 0;
};
// E0 87.
class TParse_DM_TipDevice_R : public TParse_DevByteImpl<TParse_DM_TipDevice_R> {
public:
    void DoParseData() override;
    bool GetSucc() const { return !ParseFailed() && FRetStatu == 1; }
    uint8_t FRetStatu = 0;
};
// E2 06: the test tip a device pushes.
class TParse_DM_DeviceTip_R : public TParse_DevByteImpl<TParse_DM_DeviceTip_R> {
public:
    void DoParseData() override;
    uint8_t FAction = 0;
};
// E2 86: the PC's answer.
class TParse_DM_DeviceTip_S : public TParse_DevByteImpl<TParse_DM_DeviceTip_S> {
public:
    void DoPackingData() override;
    uint8_t FRetStatu = 1;
};

/*
 * Turns device-management payload objects into the bytes of a request and the bytes of a reply
 * back into fields. Packing methods build FData from the fields, and parsing methods walk FData
 * once from the front with a TByteReader, so the order of the reads is the wire layout. Parameter
 * payloads, table payloads, online lists and tips share one pack or parse routine per family, and
 * the derived classes add only what differs. A table reply finds its row class by table ID in a
 * registry shared by the whole program. RegisterDMParses fills that registry and must have run
 * before table replies are parsed, or they yield no rows.
 */
#include "dmdataparse.h"

#include "devaddr.h"
#include "dmlog.h"
#include "sysipconfig.h"

#include <QStringList>

#include <array>

namespace {

// The position is the length code and the entry is the byte count, so the order must not change.
// Slot 0 stands for "no such length".
constexpr std::array<int, 7> kLenOfCode = {0, 1, 2, 3, 4, 8, 14};

// Keeps the low eight bits only: 300 goes out as 0x2C. Callers rely on this to cut counts, indexes
// and shifted nibbles to one byte.
ByteString Byte(int value)
{
    return ByteString(1, char(value & 0xFF));
}

// Right-aligned in a field of width blanks; a longer text keeps its first
// width characters so the row keeps its size.
ByteString PackInput(const QString &input, int width, const char *rowName)
{
    ByteString text = input.toLatin1();
    if (text.size() > width) {
        qCWarning(lcDevices) << rowName << "input" << input << "is longer than" << width
                             << "characters; sent as" << text.left(width);
        text = text.left(width);
    }
    // Blanks go on the left: "101" in a field of 8 becomes five blanks and "101". The cut above
    // comes first because rightJustified by default returns a longer text whole.
    return text.rightJustified(width, ' ');
}

QString ReadInput(TByteReader &r, int width)
{
    // Trimming removes the padding that PackInput adds, so a field of blanks reads as an empty
    // text. Blanks the operator typed at either end are lost as well.
    return QString::fromLatin1(r.ReadBytes(width)).trimmed();
}

// The third and fourth octets of a dotted address; an address that is not
// one is sent as 0.0 (and traced).
ByteString PackIPTail(const QString &ip, const char *rowName)
{
    const auto host = ParseIPv4(ip);
    if (!host) {
        qCWarning(lcDevices) << rowName << "IP" << ip << "is not a dotted IPv4 address; sent as x.x.0.0";
        return ByteString(2, '\0');
    }
    // The low 16 bits hold the last two octets: 3 and 20 give 0x0314, sent as 03 14. The first two
    // octets are dropped and do not reach the device.
    return IntToBytes(*host & 0xFFFF, 2);
}

QString ReadIPTail(TByteReader &r)
{
    // The octets are read into locals one after the other so that the third is taken from the
    // stream before the fourth.
    const int third = r.ReadByte();
    const int fourth = r.ReadByte();
    // The first two octets are not in the row; they come from this program's own prefix. A row
    // therefore reads back with the local prefix, whatever address it was written from.
    return QStringLiteral("%1.%2.%3").arg(GetSysIPPrefix2()).arg(third).arg(fourth);
}

// Checks the size before a row reads anything, so a cut of the wrong length leaves the row's
// fields as they were.
TByteReader RowReader(const ByteString &data, int length)
{
    if (data.size() != length)
        throw EParseError(QStringLiteral("a table row of %1 bytes is %2 bytes long")
                              .arg(length)
                              .arg(data.size())
                              .toStdString());
    return TByteReader(data);
}

}  // namespace

uint8_t ParamLenToCode(int len)
{
    // Starts at 1 so that the placeholder in slot 0 is not taken for a real code. Length 14 gives
    // 6; length 5 matches nothing and gives 0.
    for (size_t code = 1; code < kLenOfCode.size(); ++code)
        if (kLenOfCode[code] == len)
            return uint8_t(code);
    return 0;
}

int ParamCodeToLen(uint8_t code)
{
    return code < kLenOfCode.size() ? kLenOfCode[code] : 0;
}

// ---- Parameter items ----------------------------------------------------------

void TDeviceParamValueItem::SetParamLen(uint8_t len)
{
    FParamLen = len;
    // Code 0 means the length has no code, and the old code then stays. After SetParamLen(5) on a
    // new item the length is 5 while the code is still 0.
    if (const uint8_t code = ParamLenToCode(len))
        FParamLenCode = code;
}

void TDeviceParamValueItem::SetParamLenCode(uint8_t code)
{
    FParamLenCode = code;
    FParamLen = uint8_t(ParamCodeToLen(code));
}

uint8_t TDeviceParamValueItem::ReadCode() const
{
    // Control code 1 with a length of 14 (code 6) gives 0x16. Both parts have four bits, so a
    // control code above 15 loses its upper bits in the cast.
    return uint8_t((FParamLenCode & 0x0F) | (FCtrlCode << 4));
}

TDeviceParamValueItem &TDMParamRequest::AddParam(int paramIndex, uint8_t paramLen, uint8_t ctrlCode)
{
    auto item = std::make_unique<TDeviceParamValueItem>();
    item->SetParamIndex(paramIndex);
    item->SetParamLen(paramLen);
    item->SetCtrlCode(ctrlCode);
    FParamList.push_back(std::move(item));
    // The item lives on the heap, so the reference stays valid when later AddParam calls make the
    // list grow. It ends with the item's removal from the list.
    return *FParamList.back();
}

ByteString TDMParamRequest::Pack(bool withValues) const
{
    ByteString out = EncodeDevAddr(FDevAddr);
    if (FParamList.empty())
        return out + FDCmdStr;
    out += Byte(int(FParamList.size()));
    for (const auto &item : FParamList) {
        out += Byte(item->ParamIndex());
        out += Byte(item->ReadCode());
        // The value goes out with whatever size it has and is not compared with the length code
        // just written. The caller has to keep the two in step, because the bytes after it carry
        // no separator.
        if (withValues)
            out += item->ParamValue();
    }
    return out;
}

const TDeviceParamValueItem *TDMParamReply::Param(int i) const
{
    return i >= 0 && i < ParamCount() ? FParamList[size_t(i)].get() : nullptr;
}

const TDeviceParamValueItem *TDMParamReply::FindParam(int paramIndex) const
{
    for (const auto &item : FParamList)
        if (item->ParamIndex() == paramIndex)
            return item.get();
    return nullptr;
}

void TDMParamReply::Parse(bool withValues)
{
    TByteReader r(FData);
    FDevAddr = r.ReadDevAddr();
    // Taken before the count is read, so the copy includes the count byte.
    FDCmdStr = FData.mid(r.Pos());
    const int count = r.ReadByte();
    for (int i = 0; i < count; ++i) {
        auto item = std::make_unique<TDeviceParamValueItem>();
        item->SetParamIndex(r.ReadByte());
        const uint8_t code = r.ReadByte();
        // The high nibble is the result and the low one the length code: 0x16 means result 1,
        // success, and code 6, a value of 14 bytes. The length must be set before the value is
        // read below.
        item->SetErrorCode(code >> 4);
        item->SetParamLenCode(code & 0x0F);
        // A failed entry carries no value bytes; reading some for it would swallow the next
        // entry's index and code.
        if (withValues && item->Succeeded())
            item->SetParamValue(r.ReadBytes(item->ParamLen()));
        // An entry joins the list only once it has been read completely, so a fault in its value
        // leaves just the entries before it.
        FParamList.push_back(std::move(item));
    }
}

void TParse_Common_GetParams_S::DoPackingData()
{
    FData = Pack(false);
}

void TParse_Common_GetParams_R::DoParseData()
{
    Parse(true);
}

TDeviceParamValueItem &TParse_Common_SetParams_S::AddParam(int paramIndex, uint8_t paramLen, uint8_t ctrlCode,
                                                           const ByteString &value)
{
    TDeviceParamValueItem &item = TDMParamRequest::AddParam(paramIndex, paramLen, ctrlCode);
    item.SetParamValue(value);
    return item;
}

void TParse_Common_SetParams_S::DoPackingData()
{
    FData = Pack(true);
}

void TParse_Common_SetParams_R::DoParseData()
{
    // Write results are index and code only, even for a success. Parsing with values would take
    // the following entries for data.
    Parse(false);
}

// ---- Table rows -----------------------------------------------------------------

ByteString TDM_LocalCallTableRow::GetPackData() const
{
    // The top bit tells the two kinds apart: number 5 is sent as 0x05 for an extension monitor and
    // as 0x85 otherwise. FExtIMNum has to lie in 0..127 to read back unchanged.
    const int ext = FIsExtIM ? FExtIMNum : FExtIMNum + 128;
    return PackInput(FInput, 8, "local call row") + EncodeDevAddr(FDevAddr) + Byte(ext);
}

void TDM_LocalCallTableRow::SetPackData(const ByteString &data)
{
    TByteReader r = RowReader(data, Length);
    FInput = ReadInput(r, 8);
    FDevAddr = r.ReadDevAddr();
    const int ext = r.ReadByte();
    // The reverse of GetPackData: 0x85 is 133, so the flag is false and the number is 133 - 128 =
    // 5.
    FIsExtIM = ext < 128;
    FExtIMNum = FIsExtIM ? ext : ext - 128;
}

ByteString TDM_IPCallTableRow::GetPackData() const
{
    return PackInput(FInput, 3, "IP call row") + PackIPTail(FIP, "IP call row");
}

void TDM_IPCallTableRow::SetPackData(const ByteString &data)
{
    TByteReader r = RowReader(data, Length);
    FInput = ReadInput(r, 3);
    FIP = ReadIPTail(r);
}

ByteString TDM_CommonCallTableRow::GetPackData() const
{
    return PackInput(FInput, 8, "common call row") + EncodeDevAddr(FDevAddr) +
           PackIPTail(FIP, "common call row");
}

void TDM_CommonCallTableRow::SetPackData(const ByteString &data)
{
    TByteReader r = RowReader(data, Length);
    FInput = ReadInput(r, 8);
    FDevAddr = r.ReadDevAddr();
    FIP = ReadIPTail(r);
}

ByteString TDM_ButtonCallTableRow::GetPackData() const
{
    return Byte(FBtnIndex) + EncodeDevAddr(FDevAddr) + PackIPTail(FIP, "button call row");
}

void TDM_ButtonCallTableRow::SetPackData(const ByteString &data)
{
    TByteReader r = RowReader(data, Length);
    FBtnIndex = r.ReadByte();
    FDevAddr = r.ReadDevAddr();
    FIP = ReadIPTail(r);
}

void TTableRowClassManager::RegisterTable(int tableID, const TTableRowClass *rowClass)
{
    // The lock covers the search and the insertion together, so two threads cannot both add the
    // same ID. The list keeps a bare pointer: rowClass must outlive the manager, as the statics of
    // TableRowClassOf do.
    std::lock_guard lock(FMutex);
    for (const auto &[id, cls] : FList)
        if (id == tableID)
            return;
    FList.emplace_back(tableID, rowClass);
}

const TTableRowClass *TTableRowClassManager::GetRowClass(int tableID) const
{
    std::lock_guard lock(FMutex);
    for (const auto &[id, cls] : FList)
        if (id == tableID)
            return cls;
    return nullptr;
}

TTableRowClassManager &TableRowClassManager()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static TTableRowClassManager manager;
    return manager;
}

// ---- Table payloads ---------------------------------------------------------------

ByteString TDMTableRequest::PackHead() const
{
    // The level sits in the high nibble, as the result state does in replies: level 1 is sent as
    // 0x10.
    return EncodeDevAddr(FDevAddr) + Byte(FTableID) + Byte(FLevel << 4);
}

void TDMTableReply::DoParseData()
{
    TByteReader r(FData);
    FDevAddr = r.ReadDevAddr();
    FTableID = r.ReadByte();
    FRetState = r.ReadByte() >> 4;
    // A device that refuses may send the head alone.
    if (FRetState != 1 && r.AtEnd())
        return;
    ParseRest(r);
}

void TParse_Common_ClearTable_S::DoPackingData()
{
    FData = PackHead();
}

void TParse_Common_GetTableCount_S::DoPackingData()
{
    FData = PackHead();
}

void TParse_Common_GetTableCount_R::ParseRest(TByteReader &r)
{
    // The first byte says whether a count follows: 01 00 2A gives 42 rows. With another value the
    // word is not read.
    const bool hasCount = r.ReadByte() == 1;
    FRowCount = hasCount ? r.ReadWord() : 0;
}

void TParse_Common_ReadTable_S::DoPackingData()
{
    FData = PackHead() + Byte(FRowCount) + IntToBytes(uint32_t(FStartRow), 2);
}

const TBaseTableRow *TParse_Common_ReadTable_R::Row(int i) const
{
    return i >= 0 && i < RowCount() ? FRowList[size_t(i)].get() : nullptr;
}

TTableRowList TParse_Common_ReadTable_R::ClearRow()
{
    // Ownership moves to the caller, so the rows outlive this reply. RowCount() is 0 afterwards,
    // while FDeclaredRows keeps the number the reply named.
    TTableRowList rows = std::move(FRowList);
    FRowList.clear();
    return rows;
}

void TParse_Common_ReadTable_R::ParseRest(TByteReader &r)
{
    // Whatever bytes a refusal carries are not taken for rows.
    if (FRetState != 1)
        return;
    FDeclaredRows = r.ReadByte();
    FStartRow = r.ReadWord();
    const TTableRowClass *cls = TableRowClassManager().GetRowClass(FTableID);
    // Not a failure: GetSucc() can still be true with an empty list, and only FDeclaredRows shows
    // that rows were named.
    if (!cls)
        return;  // a table we do not know: no rows
    // A throwaway row is made just to ask its size, since the length is known only to the row
    // class.
    const int length = cls->Create()->GetLength();
    for (int i = 0; i < FDeclaredRows; ++i) {
        // Checked row by row, so complete rows before the fault stay in the list. With table 3,
        // two rows named and 20 bytes left, the first takes 12 and the second finds 8 and raises,
        // reporting 1 row held.
        if (r.Remaining() < length)
            throw EParseError(QStringLiteral("table %1 reply names %2 rows but holds %3")
                                  .arg(FTableID)
                                  .arg(FDeclaredRows)
                                  .arg(i)
                                  .toStdString());
        TTableRowPtr row = cls->Create();
        row->SetPackData(r.ReadBytes(length));
        FRowList.push_back(std::move(row));
    }
}

void TParse_Common_LockTable_S::DoPackingData()
{
    FData = PackHead();
}

void TParse_Common_UnLockTable_S::DoPackingData()
{
    FData = PackHead();
}

void TParse_Common_WriteTable_S::DoPackingData()
{
    // The head is 4 bytes, count and start row 3 more, so 242 - 7 = 235 bytes remain for rows: 21
    // of 11 bytes, 47 of 5 or 19 of 12. The limit is not checked here.
    ByteString out = PackHead() + Byte(int(FRowList.size())) + IntToBytes(uint32_t(FStartRow), 2);
    // The pointers are borrowed, so the caller's rows must live until packing is done.
    for (const TBaseTableRow *row : FRowList)
        out += row->GetPackData();
    FData = out;
}

void TParse_Common_WriteTable_R::ParseRest(TByteReader &r)
{
    FRowCount = r.ReadByte();
    FStartRow = r.ReadWord();
}

// ---- Online question and report ------------------------------------------------

namespace {

// Count, then address and one byte per entry.
ByteString PackOnlineList(const std::vector<TDevOnlineItem> &list, uint8_t flag)
{
    // One count byte and three per entry: 80 addresses take 241 bytes and still fit a frame of
    // 242, while 81 would need 244.
    ByteString out = Byte(int(list.size()));
    for (const TDevOnlineItem &item : list)
        out += EncodeDevAddr(item.FDevAddr) + Byte(flag);
    return out;
}

std::vector<TDevOnlineItem> ParseOnlineList(const ByteString &data)
{
    TByteReader r(data);
    const int count = r.ReadByte();
    // The whole list is checked before the first entry is read. A short one therefore fails at
    // once, and the payload's FDevList is not replaced by a partial list.
    r.Need(3 * count);
    std::vector<TDevOnlineItem> list;
    for (int i = 0; i < count; ++i) {
        TDevOnlineItem item;
        item.FDevAddr = r.ReadDevAddr();
        // Only 0x01 counts as online; other values, 0xFF among them, read as offline.
        item.FOnline = r.ReadByte() == 0x01;
        list.push_back(std::move(item));
    }
    return list;
}

}  // namespace

void TParse_DM_GetOnline::DoPackingData()
{
    FData = PackOnlineList(FDevList, 0xFF);
}

void TParse_DM_GetOnline::DoParseData()
{
    FDevList = ParseOnlineList(FData);
    for (TDevOnlineItem &item : FDevList)
        item.FOnline = false;  // the question's third byte means nothing
}

void TParse_DM_GetOnline::AddDev(const ByteString &devAddr)
{
    FDevList.push_back({devAddr, false});
}

void TParse_DM_RepOnline::DoPackingData()
{
    // The entries' own FOnline is not sent: one added with online false also goes out as 0x01.
    FData = PackOnlineList(FDevList, 0x01);
}

void TParse_DM_RepOnline::DoParseData()
{
    FDevList = ParseOnlineList(FData);
}

void TParse_DM_RepOnline::AddDev(const ByteString &devAddr, bool online)
{
    FDevList.push_back({devAddr, online});
}

bool TParse_DM_RepOnline::IsOnline(const ByteString &devAddr) const
{
    // The search goes on past an offline entry, so with duplicates one online entry is enough. An
    // address that is not listed gives false.
    for (const TDevOnlineItem &item : FDevList)
        if (item.FDevAddr == devAddr && item.FOnline)
            return true;
    return false;
}

// ---- Tips -----------------------------------------------------------------------

ByteString TDMDevBytePayload::Pack(uint8_t value) const
{
    return EncodeDevAddr(FDevAddr) + Byte(value);
}

uint8_t TDMDevBytePayload::Parse()
{
    // Stores the address as a side effect and returns the byte after it, which the derived classes
    // keep as action or status. If reading fails, their field keeps its old value.
    TByteReader r(FData);
    FDevAddr = r.ReadDevAddr();
    return r.ReadByte();
}

void TParse_DM_TipDevice_S::DoPackingData()
{
    FData = Pack(FAction);
}

void TParse_DM_TipDevice_R::DoParseData()
{
    FRetStatu = Parse();
}

void TParse_DM_DeviceTip_R::DoParseData()
{
    FAction = Parse();
}

void TParse_DM_DeviceTip_S::DoPackingData()
{
    FData = Pack(FRetStatu);
}

// ---- Registration ------------------------------------------------------------------

namespace {

template <class S, class R>
void RegisterCommon(uint8_t sub)
{
    RegisterParse<S>('S', DM_CmdCode_Common, sub);
    // The reply's sub code is the request's with the top bit set: 0x05 is answered by 0x85.
    RegisterParse<R>('R', DM_CmdCode_Common, uint8_t(sub | DM_ReplyFlag));
}

}  // namespace

void RegisterDMParses()
{
    static std::once_flag once;
    // A second call does nothing, and a thread that calls during the first one waits until the
    // registries are filled.
    std::call_once(once, [] {
        TTableRowClassManager &rows = TableRowClassManager();
        rows.RegisterTable(DM_Table_LocalCall, TableRowClassOf<TDM_LocalCallTableRow>());
        rows.RegisterTable(DM_Table_IPCall, TableRowClassOf<TDM_IPCallTableRow>());
        rows.RegisterTable(DM_Table_CommonCall, TableRowClassOf<TDM_CommonCallTableRow>());
        rows.RegisterTable(DM_Table_ButtonCall, TableRowClassOf<TDM_ButtonCallTableRow>());

        // The online question and report use one class for both directions, so each is entered
        // under 'S' and 'R'.
        RegisterParse<TParse_DM_GetOnline>('S', DM_CmdCode_Online, DM_Sub_GetOnline);
        RegisterParse<TParse_DM_GetOnline>('R', DM_CmdCode_Online, DM_Sub_GetOnline);
        RegisterParse<TParse_DM_RepOnline>('S', DM_CmdCode_Online, DM_Sub_RepOnline);
        RegisterParse<TParse_DM_RepOnline>('R', DM_CmdCode_Online, DM_Sub_RepOnline);
        RegisterCommon<TParse_Common_GetParams_S, TParse_Common_GetParams_R>(DM_Sub_GetParams);
        RegisterCommon<TParse_Common_SetParams_S, TParse_Common_SetParams_R>(DM_Sub_SetParams);
        RegisterCommon<TParse_Common_ClearTable_S, TParse_Common_ClearTable_R>(DM_Sub_ClearTable);
        RegisterCommon<TParse_Common_GetTableCount_S, TParse_Common_GetTableCount_R>(DM_Sub_GetTableCount);
        RegisterCommon<TParse_Common_ReadTable_S, TParse_Common_ReadTable_R>(DM_Sub_ReadTable);
        RegisterCommon<TParse_Common_LockTable_S, TParse_Common_LockTable_R>(DM_Sub_LockTable);
        RegisterCommon<TParse_Common_UnLockTable_S, TParse_Common_UnLockTable_R>(DM_Sub_UnLockTable);
        RegisterCommon<TParse_Common_WriteTable_S, TParse_Common_WriteTable_R>(DM_Sub_WriteTable);
        RegisterParse<TParse_DM_TipDevice_S>('S', DM_CmdCode_Tip, DM_Sub_TipDevice);
        RegisterParse<TParse_DM_TipDevice_R>('R', DM_CmdCode_Tip, uint8_t(DM_Sub_TipDevice | DM_ReplyFlag));
        // Here the device speaks first: the tip itself is the received payload, and the one with
        // the reply bit, 0x86, is what the PC sends.
        RegisterParse<TParse_DM_DeviceTip_R>('R', DM_CmdCode_Event, DM_Sub_DeviceTip);
        RegisterParse<TParse_DM_DeviceTip_S>('S', DM_CmdCode_Event, DM_Sub_DeviceTipReply);
    });
}

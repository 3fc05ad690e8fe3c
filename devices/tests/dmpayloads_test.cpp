// Byte layouts of the device-management payloads: requests against worked
// bytes, replies decoded through the receive path, the four call-table row
// classes, and replies whose counts or lengths do not fit their bytes.
#include "dmdataparse.h"

#include "sysipconfig.h"
#include "udpcmd.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Qt's fromHex skips characters that are not hex digits instead of failing, so a mistyped digit
// gives shorter or shifted bytes and shows up only as a failed comparison later.
ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Packed and expected bytes both go through here before they are compared, so spacing and letter
// case in the expected text do not matter and a mismatch prints as readable hex.
std::string HexOf(const ByteString &bytes)
{
    return bytes.toHex(' ').toUpper().toStdString();
}

// Pads the text with spaces to the width of the device model field; leftJustified does not cut a
// longer text. In the parameter reply below the result follows code byte 16, whose low digit 6
// stands for 14 bytes, so the width has to be 14 there.
ByteString Model(const char *text)
{
    return QByteArray(text).leftJustified(DM_Param_DevModelLen, ' ');
}

class DMPayloadTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. Both the parse classes that Receive needs and
    // the row classes that the table tests look up come from this registration.
    static void SetUpTestSuite() { RegisterDMParses(); }
    // The system IP is shared state that outlives a test. Some tests change it, so it is put back
    // after each one to keep the results independent of the order in which tests run.
    void TearDown() override { SetSysIP(QString::fromLatin1(kDefaultSysIP)); }

    // Decodes like the receive path does: the class registered under 'R'.
    static std::unique_ptr<TUDPCmd> Receive(uint8_t code, uint8_t sub, const ByteString &data)
    {
        auto cmd = std::make_unique<TUDPCmd>();
        cmd->FCmdCode = code;
        cmd->FSubCode = sub;
        cmd->FCmdData = data;
        // Has to come last: the codes select the parse class and FCmdData supplies the bytes. A
        // reply that does not fit its bytes is reported through ParseFailed() rather than by an
        // exception, which the failure table at the end relies on.
        cmd->BuildReturnParse();
        return cmd;
    }
    template <class T>
    static const T &As(const TUDPCmd &cmd)
    {
        // The cast also gives null when FParse is empty, so a code without a class and a code with
        // the wrong class both end in the throw below instead of a null dereference.
        const T *p = dynamic_cast<const T *>(cmd.FParse.get());
        if (!p)
            throw std::logic_error("reply decoded into another class");
        // The reference points into the object held by cmd, so the command must outlive it. Tests
        // that keep the result therefore store the command in a named variable first; a temporary
        // command is good only for reading a value within the same expression.
        return *p;
    }
};

// The head-only table requests: address and table ID.
template <class T>
ByteString PackTableHead(const char *addr, uint8_t table)
{
    // T can be any request class with FDevAddr, FTableID, DoPackingData() and FData. The packed
    // head has four bytes: address, table ID and a zero byte, so address C0C0 with table 3 gives
    // C0 C0 03 00.
    T p;
    p.FDevAddr = Hex(addr);
    p.FTableID = table;
    p.DoPackingData();
    return p.FData;
}

}  // namespace

TEST_F(DMPayloadTest, RegistryKnowsEveryCodeWithItsOwnClass)
{
    struct {
        char dir;
        uint8_t code, sub;
        // Class objects are compared by pointer, so ParseClassOf has to return the same object for
        // a class on each call. In the 01 and E0 rows a reply's sub code is the request's plus
        // 0x80, as in 05 and 85; for E2 the received side has 06 and the sent answer has 86.
        const TBaseParseClass *cls;
    } const cases[] = {
        {'S', 0x20, 0x01, ParseClassOf<TParse_DM_GetOnline>()},
        {'R', 0x20, 0x01, ParseClassOf<TParse_DM_GetOnline>()},
        {'S', 0x20, 0x81, ParseClassOf<TParse_DM_RepOnline>()},
        {'R', 0x20, 0x81, ParseClassOf<TParse_DM_RepOnline>()},
        {'S', 0x01, 0x01, ParseClassOf<TParse_Common_GetParams_S>()},
        {'R', 0x01, 0x81, ParseClassOf<TParse_Common_GetParams_R>()},
        {'S', 0x01, 0x02, ParseClassOf<TParse_Common_SetParams_S>()},
        {'R', 0x01, 0x82, ParseClassOf<TParse_Common_SetParams_R>()},
        {'S', 0x01, 0x03, ParseClassOf<TParse_Common_ClearTable_S>()},
        {'R', 0x01, 0x83, ParseClassOf<TParse_Common_ClearTable_R>()},
        {'S', 0x01, 0x04, ParseClassOf<TParse_Common_GetTableCount_S>()},
        {'R', 0x01, 0x84, ParseClassOf<TParse_Common_GetTableCount_R>()},
        {'S', 0x01, 0x05, ParseClassOf<TParse_Common_ReadTable_S>()},
        {'R', 0x01, 0x85, ParseClassOf<TParse_Common_ReadTable_R>()},
        {'S', 0x01, 0x06, ParseClassOf<TParse_Common_LockTable_S>()},
        {'R', 0x01, 0x86, ParseClassOf<TParse_Common_LockTable_R>()},
        {'S', 0x01, 0x07, ParseClassOf<TParse_Common_UnLockTable_S>()},
        {'R', 0x01, 0x87, ParseClassOf<TParse_Common_UnLockTable_R>()},
        {'S', 0x01, 0x08, ParseClassOf<TParse_Common_WriteTable_S>()},
        {'R', 0x01, 0x88, ParseClassOf<TParse_Common_WriteTable_R>()},
        {'S', 0xE0, 0x07, ParseClassOf<TParse_DM_TipDevice_S>()},
        {'R', 0xE0, 0x87, ParseClassOf<TParse_DM_TipDevice_R>()},
        {'R', 0xE2, 0x06, ParseClassOf<TParse_DM_DeviceTip_R>()},
        {'S', 0xE2, 0x86, ParseClassOf<TParse_DM_DeviceTip_S>()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseManager().GetParse(c.dir, c.code, c.sub), c.cls)
            << c.dir << std::hex << int(c.code) << ' ' << int(c.sub);

    // A class's own code is that of its first key.
    TParse_DM_GetOnline question;
    // The question class is registered for sending and for receiving under the same numbers, so
    // its code does not depend on the direction.
    EXPECT_EQ(question.FCode, 0x20);
    EXPECT_EQ(question.FSubCode, 0x01);
    TParse_DM_DeviceTip_S answer;
    EXPECT_EQ(answer.FCode, 0xE2);
    EXPECT_EQ(answer.FSubCode, 0x86);
    TParse_Common_WriteTable_S write;
    EXPECT_EQ(write.FSubCode, 0x08);

    EXPECT_EQ(TableRowClassManager().GetRowClass(1), TableRowClassOf<TDM_LocalCallTableRow>());
    EXPECT_EQ(TableRowClassManager().GetRowClass(2), TableRowClassOf<TDM_IPCallTableRow>());
    EXPECT_EQ(TableRowClassManager().GetRowClass(3), TableRowClassOf<TDM_CommonCallTableRow>());
    EXPECT_EQ(TableRowClassManager().GetRowClass(4), TableRowClassOf<TDM_ButtonCallTableRow>());
    // An ID without a row class gives null, so code that looks up a table number taken from a
    // reply has to check before it calls Create().
    EXPECT_EQ(TableRowClassManager().GetRowClass(5), nullptr);
    // A second registration of a taken ID changes nothing.
    TableRowClassManager().RegisterTable(1, TableRowClassOf<TDM_IPCallTableRow>());
    // The first registration wins. Later tests in the same run depend on this, because they look
    // up table 1 again and expect local call rows.
    EXPECT_EQ(TableRowClassManager().GetRowClass(1), TableRowClassOf<TDM_LocalCallTableRow>());
}

TEST_F(DMPayloadTest, LengthCodesAndReadCode)
{
    // Lengths 1 to 4 are their own code, while 8 and 14 bytes take codes 5 and 6. The loop checks
    // both directions, so the two functions must stay inverses of each other.
    const std::pair<int, int> table[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {8, 5}, {14, 6}};
    for (const auto &[len, code] : table) {
        EXPECT_EQ(ParamLenToCode(len), code) << len;
        EXPECT_EQ(ParamCodeToLen(uint8_t(code)), len) << code;
    }
    // Zero means "no such length" in one direction and "no such code" in the other, so 0 can never
    // be used as a real code.
    EXPECT_EQ(ParamLenToCode(5), 0);
    EXPECT_EQ(ParamCodeToLen(0), 0);
    EXPECT_EQ(ParamCodeToLen(7), 0);

    // One item is carried through the following steps, and their order matters: code 6 set by
    // length 14 is what must survive the attempt to set length 5.
    TDeviceParamValueItem item;
    item.SetParamLen(14);
    EXPECT_EQ(item.ParamLenCode(), 6);
    item.SetParamLen(5);  // no code for 5 bytes: the code stays
    EXPECT_EQ(item.ParamLen(), 5);
    EXPECT_EQ(item.ParamLenCode(), 6);
    // Setting the code also sets the length, here from 5 to 8 bytes.
    item.SetParamLenCode(5);
    EXPECT_EQ(item.ParamLen(), 8);
    item.SetCtrlCode(2);
    // The control code sits in the high four bits and the length code in the low four: 2 * 16 + 5
    // = 0x25.
    EXPECT_EQ(item.ReadCode(), 0x25);
    TDeviceParamValueItem fresh;
    fresh.SetParamLen(7);
    // A new item starts with code 0, and a length without a code leaves it there.
    EXPECT_EQ(fresh.ParamLenCode(), 0);
}

TEST_F(DMPayloadTest, RequestsPackByteForByte)
{
    SetSysIP(QStringLiteral("10.1.0.241"));
    // Rows shared by the write cases.
    TDM_LocalCallTableRow local;
    local.FInput = "12";
    local.FDevAddr = Hex("0203");
    local.FIsExtIM = false;
    local.FExtIMNum = 0;
    TDM_ButtonCallTableRow button;
    button.FBtnIndex = 3;
    button.FDevAddr = Hex("0000");
    button.FIP = "10.1.0.254";

    struct {
        const char *name;
        // Packing is deferred until the loop calls it. Lambdas that capture by reference use the
        // rows declared above, which are still in scope at that point.
        std::function<ByteString()> pack;
        const char *expected;
    } const cases[] = {
        {"read two parameters",
         [] {
             // After the address come the count 02 and one pair per parameter, index and read
             // code: 02 06 asks for parameter 2 with 14 bytes, 0A 01 for parameter 10 with one
             // byte.
             TParse_Common_GetParams_S p;
             p.FDevAddr = Hex("0203");
             p.AddParam(2, 14);
             p.AddParam(10, 1);
             p.DoPackingData();
             return p.FData;
         },
         "02 32 02 02 06 0A 01"},
        {"read with raw bytes instead of a list",
         [] {
             TParse_Common_GetParams_S p;
             p.FDevAddr = Hex("0100");
             // With FDCmdStr set and no parameters added, the raw bytes follow the address
             // directly, with no count in front: 41 42 is the text "AB".
             p.FDCmdStr = "AB";
             p.DoPackingData();
             return p.FData;
         },
         "01 39 41 42"},
        {"write values as supplied, 8 bytes with code 5, a control code",
         [] {
             // Each entry is index, code byte and value. Parameter 40 with 8 bytes and control
             // code 1 becomes 28 15 and its eight bytes: 0x28 is 40, and 0x15 is control 1 with
             // length code 5. The values go out in the order given, without swapping.
             TParse_Common_SetParams_S p;
             p.FDevAddr = Hex("1234");
             p.AddParam(7, 1, 0, Hex("05"));
             p.AddParam(40, 8, 1, Hex("0102030405060708"));
             p.AddParam(5, 2, 0, Hex("0258"));
             p.DoPackingData();
             return p.FData;
         },
         "12 03 03 07 01 05 28 15 01 02 03 04 05 06 07 08 05 02 02 58"},
        {"clear", [] { return PackTableHead<TParse_Common_ClearTable_S>("C0C0", 3); }, "C0 C0 03 00"},
        {"count", [] { return PackTableHead<TParse_Common_GetTableCount_S>("D0D0", 1); }, "D0 D0 01 00"},
        {"lock", [] { return PackTableHead<TParse_Common_LockTable_S>("0000", 4); }, "00 39 04 00"},
        {"unlock", [] { return PackTableHead<TParse_Common_UnLockTable_S>("C0C0", 2); }, "C0 C0 02 00"},
        {"read rows from 300",
         [] {
             TParse_Common_ReadTable_S p;
             p.FDevAddr = Hex("C0C0");
             p.FTableID = 1;
             // The row number is sent as two bytes, high byte first: 300 = 0x012C gives 01 2C. The
             // byte before it is zero, at the place where a write request carries its row count.
             p.FStartRow = 300;
             p.DoPackingData();
             return p.FData;
         },
         "C0 C0 01 00 00 01 2C"},
        {"write two rows",
         [&] {
             TParse_Common_WriteTable_S p;
             p.FDevAddr = Hex("C0C0");
             p.FTableID = 1;
             p.FStartRow = 1;
             // The list takes plain pointers to rows on the stack, so the request must not delete
             // them. The same row may appear twice: the count byte becomes 02 and its 11 bytes are
             // packed two times.
             p.FRowList = {&local, &local};
             p.DoPackingData();
             return p.FData;
         },
         "C0 C0 01 00 02 00 01 20 20 20 20 20 20 31 32 02 32 80 20 20 20 20 20 20 31 32 02 32 80"},
        {"write a button row",
         [&] {
             TParse_Common_WriteTable_S p;
             p.FDevAddr = Hex("D1D1");
             p.FTableID = 4;
             p.FStartRow = 2;
             // The count 01 and start row 00 02 come from the list size and FStartRow. The row
             // itself is 03 for the button, 00 39 for address 0000 and 00 FE for the last two
             // numbers of the IP.
             p.FRowList = {&button};
             p.DoPackingData();
             return p.FData;
         },
         "D1 D1 04 00 01 00 02 03 00 39 00 FE"},
        {"online question over three addresses",
         [] {
             TParse_DM_GetOnline p;
             // The first byte counts the devices, and each address is followed by FF where a
             // report has its online flag.
             p.AddDev(Hex("0000"));
             p.AddDev(Hex("C0C0"));
             p.AddDev(Hex("0203"));
             p.DoPackingData();
             return p.FData;
         },
         "03 00 39 FF C0 C0 FF 02 32 FF"},
        {"online report always carries flag 01",
         [] {
             TParse_DM_RepOnline p;
             // The false given here does not reach the bytes. A received report, by contrast, does
             // distinguish 00 from 01, as the decoding test shows.
             p.AddDev(Hex("C0C0"), false);
             p.AddDev(Hex("0100"), true);
             p.DoPackingData();
             return p.FData;
         },
         "02 C0 C0 01 01 39 01"},
        {"find this device",
         [] {
             TParse_DM_TipDevice_S p;
             p.FDevAddr = Hex("D0D0");
             // Action and status messages are just the address and one byte; they have no table ID
             // and no zero byte.
             p.FAction = 0;
             p.DoPackingData();
             return p.FData;
         },
         "D0 D0 00"},
        {"answer to a test tip",
         [] {
             TParse_DM_DeviceTip_S p;
             p.FDevAddr = Hex("0130");
             p.FRetStatu = 1;
             p.DoPackingData();
             return p.FData;
         },
         "01 09 01"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HexOf(c.pack()), HexOf(Hex(c.expected))) << c.name;
}

TEST_F(DMPayloadTest, TableRowsPackAndReadBack)
{
    SetSysIP(QStringLiteral("10.1.0.241"));
    struct TCase {
        const char *name;
        int table;
        std::function<TTableRowPtr()> make;
        const char *bytes;
        // How the row reads back (its fields as text).
        const char *readBack;
    };
    auto local = [](const char *input, const char *addr, bool ext, int num) {
        // The inner lambda copies the pointers, which stay valid because the cases pass string
        // literals. Rows are built inside the loop, one fresh object per case.
        return [=]() -> TTableRowPtr {
            auto r = std::make_unique<TDM_LocalCallTableRow>();
            r->FInput = input;
            r->FDevAddr = Hex(addr);
            r->FIsExtIM = ext;
            r->FExtIMNum = num;
            return r;
        };
    };
    auto ipRow = [](const char *input, const char *ip) {
        return [=]() -> TTableRowPtr {
            auto r = std::make_unique<TDM_IPCallTableRow>();
            r->FInput = input;
            r->FIP = ip;
            return r;
        };
    };
    auto common = [](const char *input, const char *addr, const char *ip) {
        return [=]() -> TTableRowPtr {
            auto r = std::make_unique<TDM_CommonCallTableRow>();
            r->FInput = input;
            r->FDevAddr = Hex(addr);
            r->FIP = ip;
            return r;
        };
    };
    auto buttonRow = [](int index, const char *addr, const char *ip) {
        return [=]() -> TTableRowPtr {
            auto r = std::make_unique<TDM_ButtonCallTableRow>();
            r->FBtnIndex = index;
            r->FDevAddr = Hex(addr);
            r->FIP = ip;
            return r;
        };
    };
    // Tries the row classes one after another, so the text also proves which class Create()
    // returned; a row of an unexpected class gives "?" and fails the comparison.
    auto describe = [](const TBaseTableRow &row) -> std::string {
        if (auto *r = dynamic_cast<const TDM_LocalCallTableRow *>(&row))
            return QStringLiteral("%1|%2|%3|%4")
                .arg(r->FInput, QString::fromLatin1(r->FDevAddr.toHex().toUpper()))
                .arg(r->FIsExtIM ? "ext" : "main")
                .arg(r->FExtIMNum)
                .toStdString();
        if (auto *r = dynamic_cast<const TDM_IPCallTableRow *>(&row))
            return (r->FInput + "|" + r->FIP).toStdString();
        if (auto *r = dynamic_cast<const TDM_CommonCallTableRow *>(&row))
            return (r->FInput + "|" + QString::fromLatin1(r->FDevAddr.toHex().toUpper()) + "|" + r->FIP)
                .toStdString();
        if (auto *r = dynamic_cast<const TDM_ButtonCallTableRow *>(&row))
            return QStringLiteral("%1|%2|%3")
                .arg(r->FBtnIndex)
                .arg(QString::fromLatin1(r->FDevAddr.toHex().toUpper()), r->FIP)
                .toStdString();
        return "?";
    };
    // A local row is 8 characters padded with spaces on the left, two address bytes and a last
    // byte. That byte has its top bit set for a main monitor and the number in the low bits: 3
    // extensions give 83, extension monitor 2 gives 02. An IP row has 3 characters and two IP
    // bytes, a common row 8 characters, address and two IP bytes. Input that is too long keeps its
    // first characters.
    const TCase cases[] = {
        {"local, main monitor without extensions", 1, local("12", "0203", false, 0),
         "20 20 20 20 20 20 31 32 02 32 80", "12|0203|main|0"},
        {"local, extension monitor 2", 1, local("1A-2B", "1234", true, 2), "20 20 20 31 41 2D 32 42 12 03 02",
         "1A-2B|1234|ext|2"},
        {"local, main monitor with 3 extensions", 1, local("00000001", "0100", false, 3),
         "30 30 30 30 30 30 30 31 01 39 83", "00000001|0100|main|3"},
        {"local, door station code passes unchanged", 1, local("8", "D0D0", false, 0),
         "20 20 20 20 20 20 20 38 D0 D0 80", "8|D0D0|main|0"},
        {"local, a too long input is cut to the field", 1, local("123456789", "0203", false, 0),
         "31 32 33 34 35 36 37 38 02 32 80", "12345678|0203|main|0"},
        {"IP row", 2, ipRow("7", "192.168.5.9"), "20 20 37 05 09", "7|10.1.5.9"},
        {"IP row, a too long input is cut", 2, ipRow("1234", "10.1.0.20"), "31 32 33 00 14", "123|10.1.0.20"},
        {"common row", 3, common("0101", "0203", "10.1.2.3"), "20 20 20 20 30 31 30 31 02 32 02 03",
         "0101|0203|10.1.2.3"},
        {"common row, guard unit", 3, common("00", "0000", "10.1.0.254"),
         "20 20 20 20 20 20 30 30 00 39 00 FE", "00|0000|10.1.0.254"},
        {"button row", 4, buttonRow(2, "0000", "10.1.0.254"), "02 00 39 00 FE", "2|0000|10.1.0.254"},
        {"button row, door station", 4, buttonRow(0, "D3D3", "10.1.7.250"), "00 D3 D3 07 FA",
         "0|D3D3|10.1.7.250"},
    };
    for (const TCase &c : cases) {
        const TTableRowPtr row = c.make();
        const ByteString packed = row->GetPackData();
        // GetLength() has to match the packed size exactly, since fixed row lengths are what allow
        // a run of rows to be cut apart.
        EXPECT_EQ(packed.size(), row->GetLength()) << c.name;
        EXPECT_EQ(HexOf(packed), HexOf(Hex(c.bytes))) << c.name;
        // The row to read into is made from the table number, not from the original's type, so a
        // wrong registration would show up here.
        TTableRowPtr back = TableRowClassManager().GetRowClass(c.table)->Create();
        back->SetPackData(packed);
        EXPECT_EQ(describe(*back), c.readBack) << c.name;
    }
    // A cut of another length is no row.
    TDM_ButtonCallTableRow row;
    // A button row is exactly 5 bytes: index, address, two IP bytes. Both 4 and 6 bytes are
    // refused, so a row is neither filled partly nor read with a remainder left over.
    EXPECT_THROW(row.SetPackData(Hex("02 00 39 00")), EParseError);
    EXPECT_THROW(row.SetPackData(Hex("02 00 39 00 FE 00")), EParseError);
}

TEST_F(DMPayloadTest, RepliesDecode)
{
    SetSysIP(QStringLiteral("10.1.0.241"));
    {
        // A failed first entry carries no value; the next follows at once.
        auto cmd = Receive(0x01, 0x81, Hex("02 32 03 05 21 02 16") + Model("RW-IM10") + Hex("0A 11 07"));
        // Printing the parse error on failure tells at once which part of the bytes was rejected.
        ASSERT_FALSE(cmd->ParseFailed()) << cmd->FParse->ParseError().toStdString();
        const auto &p = As<TParse_Common_GetParams_R>(*cmd);
        EXPECT_EQ(p.FDevAddr, Hex("0203"));
        ASSERT_EQ(p.ParamCount(), 3);
        // Failed entries stay in the list as well, so the number of entries matches the count byte
        // of the reply.
        EXPECT_EQ(p.FValueList.size(), 3u);
        EXPECT_EQ(p.Param(0)->ParamIndex(), 5);
        EXPECT_FALSE(p.Param(0)->Succeeded());
        // The high digit of the code byte is the result: 1 means success, another value is the
        // error code. 21 is therefore error 2, and 16 is success with length code 6.
        EXPECT_EQ(p.Param(0)->ErrorCode(), 2);
        EXPECT_TRUE(p.Param(0)->ParamValue().isEmpty());
        EXPECT_EQ(p.Param(1)->ParamIndex(), 2);
        EXPECT_TRUE(p.Param(1)->Succeeded());
        EXPECT_EQ(p.Param(1)->ParamLen(), 14);
        EXPECT_EQ(p.Param(1)->ParamValue(), Model("RW-IM10"));
        EXPECT_EQ(p.Param(2)->ParamValue(), Hex("07"));
        // Lookup goes by parameter index, not by position: index 10 (0A) is the third entry. The
        // result is a pointer to the entry itself, or null when the index is absent.
        EXPECT_EQ(p.FindParam(10), p.Param(2));
        EXPECT_EQ(p.FindParam(11), nullptr);
        // The raw bytes are kept too, from the count byte onward, without the two address bytes.
        EXPECT_EQ(p.FDCmdStr, cmd->FCmdData.mid(2));
    }
    {
        auto cmd = Receive(0x01, 0x82, Hex("02 32 02 05 12 07 21"));
        const auto &p = As<TParse_Common_SetParams_R>(*cmd);
        ASSERT_EQ(p.ParamCount(), 2);
        EXPECT_TRUE(p.Param(0)->Succeeded());
        // Write results carry no values, yet the length is still taken from the low digit: 12 is
        // success for a 2-byte parameter.
        EXPECT_EQ(p.Param(0)->ParamLen(), 2);
        EXPECT_EQ(p.Param(1)->ParamIndex(), 7);
        EXPECT_EQ(p.Param(1)->ErrorCode(), 2);
    }
    {
        auto ok = Receive(0x01, 0x83, Hex("C0 C0 03 10"));
        EXPECT_TRUE(As<TParse_Common_ClearTable_R>(*ok).GetSucc());
        EXPECT_EQ(As<TParse_Common_ClearTable_R>(*ok).FTableID, 3);
        auto no = Receive(0x01, 0x86, Hex("C0 C0 03 00"));
        EXPECT_FALSE(As<TParse_Common_LockTable_R>(*no).GetSucc());
        auto unlock = Receive(0x01, 0x87, Hex("D0 D0 04 1F"));
        // State 1F counts as success just like 10, so the test must not compare the whole byte
        // with 10.
        EXPECT_TRUE(As<TParse_Common_UnLockTable_R>(*unlock).GetSucc());
    }
    {
        // The count only when byte 4 says one follows; a refusal may be the head alone.
        EXPECT_EQ(
            As<TParse_Common_GetTableCount_R>(*Receive(0x01, 0x84, Hex("C0C0 03 10 01 0105"))).FRowCount,
            261);
        // With a zero in byte 4 the count stays 0, although the two bytes 01 05, which would mean
        // 261, still follow.
        EXPECT_EQ(
            As<TParse_Common_GetTableCount_R>(*Receive(0x01, 0x84, Hex("C0C0 03 10 00 0105"))).FRowCount, 0);
        auto head = Receive(0x01, 0x84, Hex("C0C0 03 00"));
        EXPECT_FALSE(head->ParseFailed());
        EXPECT_EQ(As<TParse_Common_GetTableCount_R>(*head).FRowCount, 0);
    }
    {
        // The head reads table 4, state 10, two rows, start row 3. Two button rows of 5 bytes
        // follow: 01 0039 00FE and 02 D0D0 0009.
        auto cmd = Receive(0x01, 0x85, Hex("C0C0 04 10 02 0003 01 0039 00FE 02 D0D0 0009"));
        ASSERT_FALSE(cmd->ParseFailed()) << cmd->FParse->ParseError().toStdString();
        // ClearRow() below changes the reply, while As returns a const reference. Casting is legal
        // because the object was not created const.
        auto &p = const_cast<TParse_Common_ReadTable_R &>(As<TParse_Common_ReadTable_R>(*cmd));
        EXPECT_EQ(p.FStartRow, 3);
        ASSERT_EQ(p.RowCount(), 2);
        const auto *second = dynamic_cast<const TDM_ButtonCallTableRow *>(p.Row(1));
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->FBtnIndex, 2);
        EXPECT_EQ(second->FDevAddr, Hex("D0D0"));
        EXPECT_EQ(second->FIP, "10.1.0.9");
        // The rows are handed to the caller and the reply is left with none, so anything that
        // still needs them has to use the returned list.
        TTableRowList taken = p.ClearRow();
        EXPECT_EQ(taken.size(), 2u);
        EXPECT_EQ(p.RowCount(), 0);
        // A table nobody registered gives no rows.
        auto unknown = Receive(0x01, 0x85, Hex("C0C0 09 10 01 0001 AABBCC"));
        // An unregistered table is not a decoding error: table 9 announces one row, but without a
        // row class its length is unknown and the bytes are left alone.
        EXPECT_FALSE(unknown->ParseFailed());
        EXPECT_EQ(As<TParse_Common_ReadTable_R>(*unknown).RowCount(), 0);
        EXPECT_TRUE(As<TParse_Common_ReadTable_R>(*unknown).GetSucc());
        // A refused read carries no rows.
        auto refused = Receive(0x01, 0x85, Hex("C0C0 01 00"));
        EXPECT_FALSE(As<TParse_Common_ReadTable_R>(*refused).GetSucc());
    }
    {
        auto cmd1 = Receive(0x01, 0x88, Hex("C0C0 01 10 02 0001"));

        const auto &p = As<TParse_Common_WriteTable_R>(*cmd1);
        EXPECT_TRUE(p.GetSucc());
        EXPECT_EQ(p.FRowCount, 2);
        EXPECT_EQ(p.FStartRow, 1);
    }
    {
        // Flags 01, 00 and 01 belong to the three addresses in turn; 02 32 is decoded back to 0203
        // before IsOnline compares it.
        auto cmd2 = Receive(0x20, 0x81, Hex("03 C0C0 01 0232 00 0039 01"));

        const auto &p = As<TParse_DM_RepOnline>(*cmd2);
        ASSERT_EQ(p.DevCount(), 3);
        EXPECT_TRUE(p.IsOnline(Hex("C0C0")));
        EXPECT_FALSE(p.IsOnline(Hex("0203")));
        EXPECT_TRUE(p.IsOnline(Hex("0000")));
        // A device's own question decodes too.
        auto cmd3 = Receive(0x20, 0x01, Hex("02 C0C0 FF 0139 FF"));

        const auto &q = As<TParse_DM_GetOnline>(*cmd3);
        ASSERT_EQ(q.DevCount(), 2);
        EXPECT_EQ(q.FDevList[1].FDevAddr, Hex("0100"));
    }
    {
        auto cmd4 = Receive(0xE0, 0x87, Hex("D0D0 01"));

        const auto &tip = As<TParse_DM_TipDevice_R>(*cmd4);
        EXPECT_TRUE(tip.GetSucc());
        // Here the status is 01 or 00, unlike the table replies, where 10 means success.
        EXPECT_FALSE(As<TParse_DM_TipDevice_R>(*Receive(0xE0, 0x87, Hex("D0D0 00"))).GetSucc());
        auto cmd5 = Receive(0xE2, 0x06, Hex("0139 05"));

        const auto &pushed = As<TParse_DM_DeviceTip_R>(*cmd5);
        EXPECT_EQ(pushed.FDevAddr, Hex("0100"));
        EXPECT_EQ(pushed.FAction, 5);
    }
}

TEST_F(DMPayloadTest, RepliesThatDoNotFitTheirBytesFail)
{
    // Each case breaks a single rule. In "parameter value cut short", code 16 promises 14 bytes
    // and 3 follow; in "rows beyond the datagram", three rows are announced but the last has just
    // its index byte.
    struct {
        const char *name;
        uint8_t code, sub;
        ByteString data;
    } const cases[] = {
        {"parameter count beyond the entries", 0x01, 0x81, Hex("0232 02 02 11 07")},
        {"parameter value cut short", 0x01, 0x81, Hex("0232 01 02 16 414243")},
        {"parameter reply without a count", 0x01, 0x81, Hex("0232")},
        {"write result count beyond the entries", 0x01, 0x82, Hex("0232 03 05 11")},
        {"write result entry cut in half", 0x01, 0x82, Hex("0232 01 05")},
        {"table reply without its state", 0x01, 0x83, Hex("C0C0 03")},
        {"count announced but missing", 0x01, 0x84, Hex("C0C0 03 10 01 01")},
        {"successful count without its flag", 0x01, 0x84, Hex("C0C0 03 10")},
        {"rows beyond the datagram", 0x01, 0x85, Hex("C0C0 04 10 03 0001 01 0039 00FE 02 0039 00FE 03")},
        {"row count without start row", 0x01, 0x85, Hex("C0C0 04 10 01")},
        {"row with an address that cannot be decoded", 0x01, 0x85,
         Hex("C0C0 01 10 01 0001 2020202020202031 12AB 80")},
        {"write result cut short", 0x01, 0x88, Hex("C0C0 01 10 02 00")},
        {"online report count beyond the entries", 0x20, 0x81, Hex("03 C0C0 01 0232 00")},
        {"online report entry cut", 0x20, 0x81, Hex("01 C0C0")},
        {"online question count beyond the entries", 0x20, 0x01, Hex("02 C0C0 FF")},
        {"empty online report", 0x20, 0x81, ByteString()},
        {"tip result without status", 0xE0, 0x87, Hex("D0D0")},
        {"pushed tip without action", 0xE2, 0x06, Hex("0139")},
        {"empty pushed tip", 0xE2, 0x06, ByteString()},
    };
    for (const auto &c : cases) {
        auto cmd = Receive(c.code, c.sub, c.data);
        // A class must have been found first; otherwise a missing registration could pass for a
        // rejected reply.
        ASSERT_NE(cmd->FParse, nullptr) << c.name;
        EXPECT_TRUE(cmd->ParseFailed()) << c.name;
    }
    // The complete rows before the fault stay readable, the reply still fails.
    auto cmd = Receive(0x01, 0x85, Hex("C0C0 04 10 03 0001 01 0039 00FE 02 0039 00FE"));
    // Three rows of 5 bytes are announced and 10 bytes are there, so two rows decode before the
    // third runs out of data.
    EXPECT_TRUE(cmd->ParseFailed());
    EXPECT_EQ(As<TParse_Common_ReadTable_R>(*cmd).RowCount(), 2);
    // The state byte 10 reports success, but a failed parse overrides it. Code that uses the rows
    // must check the result and not rely on RowCount() alone.
    EXPECT_FALSE(As<TParse_Common_ReadTable_R>(*cmd).GetSucc());
}

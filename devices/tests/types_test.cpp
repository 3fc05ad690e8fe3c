// Device types, the unified address and the device record without a database.
#include "dmbiz.h"
#include "dmtypes.h"

#include "testprint.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

// The result is unwrapped with value() and no check, so the tables below must hold well-formed
// hex.
ByteString Hex(const char *hex)
{
    return HexToBytes(QByteArray(hex)).value();
}

}  // namespace

// The table holds both ends of the ranges and a neighbour outside them: D0 to DB is dtDS, DC to DF
// is dtMDS, and E0 is unknown; C4 to C7 is dtLIFT, C8 to CF is dtACS, and C3 is unknown. C0 C0
// counts only as a pair, so changing either byte gives dtUnknown.
TEST(UnifyAddr, TypeOfTwoBytes)
{
    const struct {
        const char *Bytes;
        TDeviceType Type;
    } cases[] = {
        {"", dtUnknown},     {"0000", dtGL},      {"0102", dtIM},      {"9F99", dtIM},
        {"D096", dtX470CAM}, {"C0C0", dtIPC_DS},  {"C0C1", dtUnknown}, {"C1C0", dtUnknown},
        {"D0D0", dtDS},      {"DBDB", dtDS},      {"C4C4", dtLIFT},    {"C7C7", dtLIFT},
        {"C8C8", dtACS},     {"CFCF", dtACS},     {"DCDC", dtMDS},     {"DFDF", dtMDS},
        {"A000", dtUnknown}, {"BFFF", dtUnknown}, {"C3C3", dtUnknown}, {"E0E0", dtUnknown},
        {"FFFF", dtUnknown},
    };
    // The row's bytes go into the failure message, because every row fails on the same line.
    for (const auto &c : cases)
        EXPECT_EQ(GetDevTypeByUnifyAddr(Hex(c.Bytes)), c.Type) << c.Bytes;
}

// Last octets such as 241 and 245 give dtPC, and 247, 250 and 255 give dtGL, whatever the two
// bytes say. 240, 7 and 0 leave the choice to the bytes, so A000 stays unknown. Text that is no
// address gives dtGL, even with bytes that would name another type.
TEST(UnifyAddr, LastOctetDecidesFirst)
{
    const struct {
        const char *IP;
        const char *Bytes;
        TDeviceType Type;
    } cases[] = {
        {"10.0.0.245", "C0C0", dtPC}, {"10.0.0.241", "0102", dtPC},    {"10.0.0.246", "0000", dtPC},
        {"10.0.0.247", "C0C0", dtGL}, {"10.0.0.250", "0102", dtGL},    {"10.0.0.255", "D0D0", dtGL},
        {"10.0.0.240", "0102", dtIM}, {"10.0.0.7", "C0C0", dtIPC_DS},  {"not an IP", "C0C0", dtGL},
        {"", "D0D0", dtGL},           {"10.0.0.0", "A000", dtUnknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetDevTypeByIPAddr(QString::fromLatin1(c.IP), Hex(c.Bytes)), c.Type)
            << c.IP << " " << c.Bytes;
}

// A numbered device adds its number less one to the first code of its range and repeats the byte:
// dtDS starts at D0, so 12 gives DB DB. For dtIM the four digits are the bytes themselves, and the
// IP controllers ignore the address they are given.
TEST(UnifyAddr, BuildAndDisplay)
{
    const struct {
        const char *Addr;
        TDeviceType Type;
        const char *Bytes;
        const char *Display;
    } cases[] = {
        {"1", dtDS, "D0D0", "01"},      {"12", dtDS, "DBDB", "12"},   {"1203", dtIM, "1203", "1203"},
        {"0102", dtIM, "0102", "0102"}, {"", dtIPC_DS, "C0C0", "00"}, {"5", dtIPC_CDS, "C0C0", "00"},
        {"", dtGL, "0000", "0000"},     {"", dtPC, "0000", "0000"},   {"1", dtMDS, "DCDC", "01"},
        {"1", dtACS, "C8C8", "01"},     {"1", dtLIFT, "C4C4", "01"},  {"2", dtLIFT, "C5C5", "02"},
    };
    for (const auto &c : cases) {
        const ByteString bytes = BuildUnifyAddr(QString::fromLatin1(c.Addr), c.Type);
        EXPECT_EQ(BytesToHex(bytes), QByteArray(c.Bytes)) << c.Addr;
        EXPECT_EQ(UnifyAddrToDispAddr(bytes), QString::fromLatin1(c.Display)) << c.Bytes;
    }
    // These types have no two-byte form, and the answer is an empty address instead of an
    // exception.
    for (TDeviceType t : {dtCDS, dtDCU, dtX470CAM, dtTPC, dtUnknown})
        EXPECT_TRUE(BuildUnifyAddr(QStringLiteral("1"), t).isEmpty()) << t;
    // The address is read as decimal, so a hex digit is refused.
    EXPECT_THROW(BuildUnifyAddr(QStringLiteral("A"), dtDS), EConvertError);
    // 0xD0 + 49 - 1 is 256, the first value that no longer fits a byte.
    EXPECT_THROW(BuildUnifyAddr(QStringLiteral("49"), dtDS), EConvertError);  // past 0xFF
    // Only C0 C0 is an IP controller, but every C0 code shows as "00".
    EXPECT_EQ(UnifyAddrToDispAddr(Hex("C0C1")), QStringLiteral("00"));
    // A code of no known kind is shown as its two raw bytes read as Latin-1, not as hex digits.
    EXPECT_EQ(UnifyAddrToDispAddr(Hex("A0B1")), QString::fromLatin1(Hex("A0B1")));
}

TEST(DeviceTypes, TextsAreExactAndFixed)
{
    // The round trip needs the enum values to be contiguous from dtIPC_DS to dtUnknown. It also
    // catches two types that share a text, since the way back can give just one of them.
    for (int t = dtIPC_DS; t <= dtUnknown; ++t)
        EXPECT_EQ(DeviceTypeFromText(DeviceTypeText(TDeviceType(t))), TDeviceType(t));
    EXPECT_EQ(DeviceTypeText(dtX470CAM), QStringLiteral("CM-IPC"));
    // Matching is case-sensitive and takes whole texts, so a prefix such as "IPC" is unknown too.
    EXPECT_EQ(DeviceTypeFromText(QStringLiteral("ipc-ds")), dtUnknown);
    EXPECT_EQ(DeviceTypeFromText(QStringLiteral("IPC")), dtUnknown);
    for (int s = stM7; s <= stAll; ++s)
        EXPECT_EQ(SystemTypeFromText(SystemTypeText(TSystemType(s))), TSystemType(s));
    EXPECT_EQ(SystemTypeFromText(QStringLiteral("rw")), stUnknown);
    // The project's series: RW, M7, and All for anything else, both ways.
    EXPECT_EQ(ProjectSysTypeText(stGQ), QStringLiteral("All"));
    // The project mapping loses detail: stGQ is written as "All" and comes back as stAll, unlike
    // the system type texts above, which survive the round trip.
    EXPECT_EQ(ProjectSysTypeFromText(QStringLiteral("GQ")), stAll);
    EXPECT_EQ(ProjectSysTypeFromText(QString()), stAll);
    EXPECT_EQ(ProjectSysTypeFromText(QStringLiteral("M7")), stM7);
}

TEST(DeviceItem, NamesCloneAndTemporaryDevices)
{
    TDeviceItem d;
    EXPECT_EQ(d.FDeviceType, dtUnknown);
    EXPECT_EQ(d.FSystemType, stM7);
    d.FDeviceName = QStringLiteral("Gate");
    d.FIP = QStringLiteral("10.0.0.7");
    d.FDevLevel = 1;
    // At level 1 the IP address stands in while there is no parent name; once one is set, it takes
    // that place.
    EXPECT_EQ(d.GetDeviceName2(), QStringLiteral("Gate (10.0.0.7)"));
    d.FParentName = QStringLiteral("Block A");
    EXPECT_EQ(d.GetDeviceName2(), QStringLiteral("Gate (Block A)"));
    d.FDevLevel = 0;
    // Level 0 gives the bare name although the parent name and the IP address are still set.
    EXPECT_EQ(d.GetDeviceName2(), QStringLiteral("Gate"));
    EXPECT_EQ(d.GetDeviceIPName(), QStringLiteral("Gate (10.0.0.7)"));
    d.FUnifyAddr = QStringLiteral("D0D0");
    EXPECT_EQ(d.GetUnifyAddr2(), Hex("D0D0"));

    // These fields get values other than their defaults, so a clone that merely copied every
    // member would fail the checks below.
    d.FIsExtendIM = true;
    d.FIPInputAddr = QStringLiteral("12");
    d.FUsedDefGLTrans = d.FUseDefEventUp = true;
    d.FExtendIMCount = 3;
    const auto copy = d.Clone();
    EXPECT_FALSE(copy->FIsExtendIM);
    EXPECT_TRUE(copy->FIPInputAddr.isEmpty());
    EXPECT_TRUE(copy->FParentName.isEmpty());
    EXPECT_FALSE(copy->FUsedDefGLTrans || copy->FUseDefEventUp);
    // The count is carried over although the FIsExtendIM flag beside it is reset.
    EXPECT_EQ(copy->FExtendIMCount, 3);
    EXPECT_EQ(copy->FDeviceName, d.FDeviceName);

    TDM_BizObject biz;
    const struct {
        const char *IP;
        const char *Bytes;
        const char *Name;
        TDeviceType Type;
    } cases[] = {
        {"10.0.0.7", "C0C0", "007-00", dtIPC_DS},
        {"10.0.0.243", "C0C0", "243-00", dtPC},
        {"192.168.0.10", "D0D0", "010-01", dtDS},
        {"192.168.0.10", "0102", "010-0102", dtIM},
    };
    for (const auto &c : cases) {
        const auto tmp = biz.GetTmpDevice(QString::fromLatin1(c.IP), Hex(c.Bytes));
        EXPECT_EQ(tmp->FDeviceName, QString::fromLatin1(c.Name));
        EXPECT_EQ(tmp->FDeviceType, c.Type);
        EXPECT_EQ(tmp->FUnifyAddr, QString::fromLatin1(c.Bytes));
        EXPECT_TRUE(tmp->FDeviceID.isEmpty());
    }
}

TEST(DeviceItem, ProjectFileElement)
{
    TDeviceItem d;
    d.FDeviceName = QStringLiteral("Flat 0102");
    d.FDevIndex = 7;
    d.FIP = QStringLiteral("10.0.0.7");
    d.FModelID = QStringLiteral("0000000014");
    d.FDevAddr = QStringLiteral("0102");
    d.FDSInputAddr = QStringLiteral("12");
    d.FCDSInputAddr = QStringLiteral("1A-2B");
    d.FUnifyAddr = QStringLiteral("0102");
    d.FIsExtendIM = true;
    d.FExtendIMCount = 2;
    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Device"));
    d.SaveToXMLNode(e);
    // An exact count: a field added to or dropped from the saved element has to be reflected here.
    EXPECT_EQ(e.attributes().count(), 13);
    EXPECT_EQ(e.attribute(QStringLiteral("IsExtendIM")), QStringLiteral("True"));
    EXPECT_EQ(e.attribute(QStringLiteral("UseDefEventUp")), QStringLiteral("False"));

    TDeviceItem back;
    back.FOnline = 3;  // not in the file: kept
    back.LoadFromXMLNode(e);
    // The saved record had no ID, so loading must have made this ten-character one.
    EXPECT_EQ(back.FDeviceID.size(), 10);
    EXPECT_TRUE(back.FEnabled);
    EXPECT_EQ(back.FIntIP, (10 << 24) + 7);
    EXPECT_EQ(back.FDevIndex, 7);
    EXPECT_EQ(back.FCDSInputAddr, d.FCDSInputAddr);
    EXPECT_EQ(back.FIPInputAddr, QString());
    EXPECT_TRUE(back.FIsExtendIM);
    EXPECT_EQ(back.FExtendIMCount, 2);
    EXPECT_EQ(back.FOnline, 3);

    // A bad number or flag stops the import and leaves the record alone.
    for (const char *attr : {"DevIndex", "ExtendIMCount", "UsedDefGLTrans", "IsExtendIM"}) {
        // QDomElement copies share their node, so a real clone is needed to keep each round down
        // to one bad attribute.
        QDomElement bad = e.cloneNode().toElement();
        bad.setAttribute(QLatin1String(attr), QStringLiteral("x"));
        // A fresh record has an empty ID, so an ID found after the throw would mean that loading
        // had begun to fill it.
        TDeviceItem r;
        EXPECT_THROW(r.LoadFromXMLNode(bad), EConvertError) << attr;
        EXPECT_TRUE(r.FDeviceID.isEmpty());
    }
    // An incomplete address does not stop the load, unlike a bad number; it just yields -1 as the
    // integer form.
    e.setAttribute(QStringLiteral("IP"), QStringLiteral("10.0.0"));
    back.LoadFromXMLNode(e);
    EXPECT_EQ(back.FIntIP, -1);
}

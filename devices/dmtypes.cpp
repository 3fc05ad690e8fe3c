/*
 * Converts device and series types, their texts, and the two-byte unified address into one
 * another. The type texts sit in tables indexed by enumerator value, so lookups in both directions
 * depend on the enum order. The address functions share four family bases: BuildUnifyAddr adds
 * them through FamilyCode, UnifyAddrToDispAddr subtracts them again, and GetDevTypeByUnifyAddr
 * knows the resulting ranges, so a changed base must change in all three. Nothing here keeps state
 * between calls.
 */
#include "dmtypes.h"

#include <array>

namespace {

// Entry i belongs to the enumerator with value i, e.g. "CM-IPC" at 9 for dtX470CAM; "Unknown" must
// stay last, because DeviceTypeFromText does not compare it.
const std::array<const char *, 14> kDeviceTypeTexts{"IPC-DS", "IPC-CDS", "GL",  "DS",     "IM",
                                                    "CDS",    "MDS",     "DCU", "PC",     "CM-IPC",
                                                    "ACS",    "LIFT",    "TPC", "Unknown"};
const std::array<const char *, 6> kSystemTypeTexts{"M7", "RW", "PX", "GQ", "Unknown", "All"};

// Callers check the size first. The cast matters where char is signed: 0xD0 would compare as -48
// and fall below 0xA0.
uint8_t Byte(const ByteString &b, int i)
{
    return uint8_t(b.at(i));
}

// Index n of a code family: base + n in both bytes.
ByteString FamilyCode(const QString &devAddr, int base)
{
    bool ok = false;
    const int n = devAddr.trimmed().toInt(&ok, 10);
    if (!ok)
        throw EConvertError("'" + devAddr.toStdString() + "' is not a valid integer value");
    const int code = base + n;
    // The code must fit one byte: with base 0xCF, index 1 gives 0xD0 and index 48 gives 0xFF,
    // while 49 raises.
    if (code < 0 || code > 0xFF)
        throw EConvertError("device index " + std::to_string(n) + " does not fit an address code");
    return ByteString(2, char(code));
}

QString TwoDigits(int n)
{
    // Pads but never cuts: 7 gives "07", 12 stays "12".
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

TDeviceType DeviceTypeFromText(const QString &text)
{
    for (size_t i = 0; i + 1 < kDeviceTypeTexts.size(); ++i)
        if (text == QLatin1String(kDeviceTypeTexts[i]))
            return TDeviceType(i);
    return dtUnknown;
}

QString DeviceTypeText(TDeviceType type)
{
    // A negative value becomes a huge size_t here and so also ends as "Unknown".
    const size_t i = size_t(type);
    return QLatin1String(i < kDeviceTypeTexts.size() ? kDeviceTypeTexts[i] : "Unknown");
}

TSystemType SystemTypeFromText(const QString &text)
{
    // "Unknown" is not the last entry here, so the whole table is searched.
    for (size_t i = 0; i < kSystemTypeTexts.size(); ++i)
        if (text == QLatin1String(kSystemTypeTexts[i]))
            return TSystemType(i);
    return stUnknown;
}

QString SystemTypeText(TSystemType type)
{
    const size_t i = size_t(type);
    return QLatin1String(i < kSystemTypeTexts.size() ? kSystemTypeTexts[i] : "Unknown");
}

QString ProjectSysTypeText(TSystemType type)
{
    if (type == stRW)
        return QStringLiteral("RW");
    if (type == stM7)
        return QStringLiteral("M7");
    return QStringLiteral("All");
}

TSystemType ProjectSysTypeFromText(const QString &text)
{
    if (text == QLatin1String("RW"))
        return stRW;
    if (text == QLatin1String("M7"))
        return stM7;
    return stAll;
}

TDeviceType GetDevTypeByUnifyAddr(const ByteString &a)
{
    if (a.size() < 2)
        return dtUnknown;
    const uint8_t b0 = Byte(a, 0), b1 = Byte(a, 1);
    if (b0 == 0 && b1 == 0)
        return dtGL;
    if (b0 < 0xA0)
        return dtIM;
    // Must come before the D0..DB range below, which would take the camera's D096 for a door
    // station.
    if (b0 == 0xD0 && b1 == 0x96)
        return dtX470CAM;
    if (b0 == 0xC0 && b1 == 0xC0)
        return dtIPC_DS;
    if (b0 >= 0xD0 && b0 <= 0xDB)
        return dtDS;
    if (b0 >= 0xC4 && b0 <= 0xC7)
        return dtLIFT;
    if (b0 >= 0xC8 && b0 <= 0xCF)
        return dtACS;
    if (b0 >= 0xDC && b0 <= 0xDF)
        return dtMDS;
    return dtUnknown;
}

TDeviceType GetDevTypeByIPAddr(const QString &ip, const ByteString &unifyAddr)
{
    const std::optional<uint32_t> addr = ParseIPv4(ip.trimmed());
    const int last = addr ? int(*addr & 0xFF) : 255;
    if (last >= 241 && last <= 246)
        return dtPC;
    if (last >= 247)
        return dtGL;
    return GetDevTypeByUnifyAddr(unifyAddr);
}

ByteString BuildUnifyAddr(const QString &devAddr, TDeviceType type)
{
    switch (type) {
    case dtIPC_DS:
    case dtIPC_CDS:
        return ByteString("\xC0\xC0", 2);
    case dtGL:
    case dtPC:
        return ByteString(2, '\0');
    case dtIM:
        // A monitor's address text is itself the hexadecimal code: "0102" gives the bytes 01 02;
        // unusable text gives none.
        return HexToBytes(devAddr.trimmed().toLatin1()).value_or(ByteString()).left(2);
    case dtDS:
        // Index "1" gives 0xCF + 1 = 0xD0, hence D0D0.
        return FamilyCode(devAddr, 0xCF);
    case dtMDS:
        return FamilyCode(devAddr, 0xDB);
    case dtACS:
        return FamilyCode(devAddr, 0xC7);
    case dtLIFT:
        return FamilyCode(devAddr, 0xC3);
    default:
        return ByteString();
    }
}

QString UnifyAddrToDispAddr(const ByteString &a)
{
    if (a.size() < 2)
        return QString::fromLatin1(a);
    const uint8_t b0 = Byte(a, 0), b1 = Byte(a, 1);
    if (b0 < 0xA0)
        return QString::fromLatin1(BytesToHex(a.left(2)));
    if (b0 == 0xC0)
        return QStringLiteral("00");
    // The first byte picks the family, the second gives the index: D1D1 is 0xD1 - 0xCF = 2, shown
    // as "02".
    if (b0 >= 0xD0 && b0 <= 0xDB)
        return TwoDigits(int(b1) - 0xCF);
    if (b0 >= 0xC4 && b0 <= 0xC7)
        return TwoDigits(int(b1) - 0xC3);
    if (b0 >= 0xC8 && b0 <= 0xCF)
        return TwoDigits(int(b1) - 0xC7);
    if (b0 >= 0xDC && b0 <= 0xDF)
        return TwoDigits(int(b1) - 0xDB);
    return QString::fromLatin1(a);
}

QString UnifyAddrText(const ByteString &unifyAddr)
{
    return QString::fromLatin1(BytesToHex(unifyAddr));
}

ByteString UnifyAddrBytes(const QString &text)
{
    return HexToBytes(text.trimmed().toLatin1()).value_or(ByteString());
}

bool IsUnifyAddrText(const QString &text)
{
    if (text.size() != 4)
        return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
            return false;
    return true;
}

bool IsProjectHostIP(const QString &ip, const QString &seg3)
{
    const auto host = ParseIPv4(ip);
    const auto project = ParseIPv4(seg3 + QStringLiteral(".1"));
    if (!host || !project)
        return false;
    const int third = int((*host >> 8) & 0xFF);
    const int last = int(*host & 0xFF);
    return (*host >> 16) == (*project >> 16) && third != 255 && last >= 2 && last <= 254;
}

bool IsProjectIP(const QString &ip)
{
    const auto addr = ParseIPv4(ip);
    return addr && (*addr >> 24) <= 254 && ((*addr >> 16) & 0xFF) <= 254 && ((*addr >> 8) & 0xFF) <= 254;
}

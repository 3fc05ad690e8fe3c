/*
 * Recognises, decodes and builds the configuration datagrams, which begin with the ASCII bytes
 * SWITCH followed by a type byte at offset 6. Incoming data goes through DecodeX470ConfigMsg,
 * which picks the message class by that type byte, lets it parse the bytes and then adds the
 * sender's address. Requests are built as bytes for the caller to send, or come back as nullopt
 * when an argument does not parse. The functions keep no state between calls.
 */
#include "x470configmsg.h"

#include "bytereader.h"

#include <cctype>

namespace {

const QByteArray kSwitch("SWITCH");

QString DottedText(TByteReader &r)
{
    // Separate initialisers run left to right, so the octets are read in datagram order.
    const int a = r.ReadByte(), b = r.ReadByte(), c = r.ReadByte(), d = r.ReadByte();
    return QStringLiteral("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d);
}

// An index outside the table gives a null string, so an unknown code from a device is harmless
// here; size must match the table's entry count.
QString TableText(const char *const *table, int size, int index)
{
    return index >= 0 && index < size ? QString::fromLatin1(table[index]) : QString();
}

std::optional<ByteString> AddressBytes(const QString &ip)
{
    const std::optional<uint32_t> host = ParseIPv4(ip);
    if (!host)
        return std::nullopt;
    return IntToBytes(*host, 4);
}

// Eight bytes: SWITCH, the type at offset 6, where the decoder looks for it, and 0x01.
ByteString Header(uint8_t type)
{
    ByteString out = kSwitch;
    out.append(char(type));
    out.append(char(0x01));
    return out;
}

}  // namespace

bool IsX470ConfigMsg(const ByteString &datagram)
{
    return datagram.startsWith(kSwitch);
}

QString X470CommTypeText(int index)
{
    static const char *const table[] = {"RS485", "RS232"};
    return TableText(table, 2, index);
}

QString X470BaudText(int index)
{
    static const char *const table[] = {"1200", "2400", "4800", "9600", "19200", "38400", "115200"};
    return TableText(table, 7, index);
}

QString X470TimeOutText(int index)
{
    static const char *const table[] = {"30s",  "60s",  "90s",  "120s", "150s",
                                        "180s", "210s", "240s", "300s", "360s"};
    return TableText(table, 10, index);
}

void TX470ConfigMsg_Search::ParseData(const ByteString &data)
{
    TX470ConfigMsg::ParseData(data);
    TByteReader r(data);
    r.Need(kX470SearchAnswerMinSize);
    // The fields read from here are mask at 28, gateway at 32, MAC at 36 and four setting bytes at
    // 42 to 45, 46 bytes in all.
    r.Skip(28);
    FIPMask = DottedText(r);
    FIPGate = DottedText(r);
    QStringList mac;
    for (int i = 0; i < 6; ++i)
        mac << QString::fromLatin1(BytesToHex(ByteString(1, char(r.ReadByte()))));
    FMacAddr = mac.join(QLatin1Char('-'));
    FCommType = r.ReadByte();
    FCommBaud = r.ReadByte();
    FVideoTimeOut = r.ReadByte();
    FAudioTimeOut = r.ReadByte();
    // The raw codes stay in their fields even when the text is null; baud code 3, for example,
    // gives 9600.
    FCommTypeStr = X470CommTypeText(FCommType);
    FCommBaudStr = X470BaudText(FCommBaud);
    FVideoTimeOutStr = X470TimeOutText(FVideoTimeOut);
    FAudioTimeOutStr = X470TimeOutText(FAudioTimeOut);
}

std::unique_ptr<TX470ConfigMsg> DecodeX470ConfigMsg(const ByteString &data, const QString &fromIP)
{
    // The prefix alone is six bytes, so the size test is what makes reading data[6] valid.
    if (!IsX470ConfigMsg(data) || data.size() < 7)
        return nullptr;
    std::unique_ptr<TX470ConfigMsg> msg;
    TX470ConfigMsgType type;
    const uint8_t kind = uint8_t(data[6]);
    // A search message below the minimum size is not parsed; it ends in the null return like an
    // unknown type.
    if (kind == kX470TypeSearch && data.size() >= kX470SearchAnswerMinSize) {
        msg = std::make_unique<TX470ConfigMsg_Search>();
        type = TX470ConfigMsgType::mtSearch;
    } else if (kind == kX470TypeIPConfig) {
        msg = std::make_unique<TX470ConfigMsg_IPConfig>();
        type = TX470ConfigMsgType::mtIPConfig;
    } else if (kind == kX470TypeSetup) {
        msg = std::make_unique<TX470ConfigMsg_Setup>();
        type = TX470ConfigMsgType::mtSetup;
    } else {
        return nullptr;
    }
    msg->ParseData(data);
    msg->FIP = fromIP;
    msg->FMsgType = type;
    return msg;
}

std::optional<ByteString> BuildX470SearchRequest(const QString &segmentIP)
{
    const auto addr = AddressBytes(segmentIP);
    if (!addr)
        return std::nullopt;
    // 28 bytes: the header, then twice six zero bytes followed by the address.
    ByteString out = Header(kX470TypeSearch);
    out.append(ByteString(6, '\0'));
    out.append(*addr);
    out.append(ByteString(6, '\0'));
    out.append(*addr);
    return out;
}

std::optional<ByteString> BuildX470IPConfigRequest(const QString &currentIP, const QString &newIP,
                                                   const QString &newMask, const QString &newGate,
                                                   const QString &newMac)
{
    const auto cur = AddressBytes(currentIP);
    const auto ip = AddressBytes(newIP);
    const auto mask = AddressBytes(newMask);
    const auto gate = AddressBytes(newGate);
    if (!cur || !ip || !mask || !gate)
        return std::nullopt;
    // Dashes are dropped wherever they stand, so 00-11-22-33-44-55 leaves 12 digits; colons stay
    // and fail the length test.
    const QByteArray hex = newMac.toLatin1().replace('-', "");
    if (hex.size() != 12)
        return std::nullopt;
    for (char c : hex)
        if (!std::isxdigit(uchar(c)))
            return std::nullopt;
    const auto mac = HexToBytes(hex);
    if (!mac || mac->size() != 6)
        return std::nullopt;
    // 30 bytes: the header, four addresses of four bytes with the current one first, and the MAC.
    ByteString out = Header(kX470TypeIPConfig);
    out.append(*cur);
    out.append(*ip);
    out.append(*mask);
    out.append(*gate);
    out.append(*mac);
    return out;
}

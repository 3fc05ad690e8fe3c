/*
 * Converts device addresses between the PC form and the wire form. EncodeDevAddr and DecodeDevAddr
 * pass codes from 0xA0 up straight through and send the others by way of four-character text, on
 * which the digit rules work. The two directions must stay exact inverses, so a change to one
 * mapping needs the matching change in the other.
 */
#include "devaddr.h"

namespace {

constexpr uint8_t kSpecialCodeStart = 0xA0;

void RequireTwoBytes(const ByteString &bytes, const char *what)
{
    if (bytes.size() != 2)
        throw EConvertError(std::string(what) + ": a device address has exactly 2 bytes");
}

}  // namespace

ByteString DevAddrTextToCode(const QByteArray &text)
{
    if (text.size() != 4)
        throw EConvertError("device address text must have four digits");
    int d[4];
    for (int i = 0; i < 4; ++i) {
        // A negative result marks a character that is not a hex digit.
        d[i] = HexDigitValue(text[i]);
        // The first byte is carried over as it stands; the digit rules of
        // the second byte only make sense for decimal digits.
        if (d[i] < 0 || (i >= 2 && d[i] > 9))
            throw EConvertError("device address text is not four digits: " + text.toStdString());
    }
    // Exchanging 3 and 0 is its own inverse, while the last digit goes down by one. For 0203 the
    // third digit 0 becomes 3 and the fourth 3 becomes 2, giving wire bytes 02 32.
    int third = d[2] == 3 ? 0 : d[2] == 0 ? 3 : d[2];
    int fourth = d[3] == 0 ? 9 : d[3] - 1;
    ByteString out(2, '\0');
    out[0] = char(d[0] * 16 + d[1]);
    out[1] = char(third * 16 + fourth);
    return out;
}

QByteArray DevAddrCodeToText(const ByteString &code)
{
    RequireTwoBytes(code, "DevAddrCodeToText");
    const uint8_t second = uint8_t(code[1]);
    int high = second >> 4;
    int low = second & 0x0F;
    // A nibble can hold up to 15, and a value above 9 would give a character that is no digit when
    // added to '0' below.
    if (high > 9 || low > 9)
        throw EConvertError("device address code has a digit above 9: " + BytesToHex(code).toStdString());
    high = high == 3 ? 0 : high == 0 ? 3 : high;
    // Undoes the lowering by one, with 9 going back to 0: wire 01 39 gives text 0100.
    low = low == 9 ? 0 : low + 1;
    QByteArray text = BytesToHex(code.left(1));
    text.append(char('0' + high));
    text.append(char('0' + low));
    return text;
}

ByteString EncodeDevAddr(const ByteString &address)
{
    RequireTwoBytes(address, "EncodeDevAddr");
    // Tested before the digit rules, since such a code may have a second byte they would refuse,
    // as in A0 FF.
    if (uint8_t(address[0]) >= kSpecialCodeStart)
        return address;
    return DevAddrTextToCode(BytesToHex(address));
}

ByteString DecodeDevAddr(const ByteString &code)
{
    RequireTwoBytes(code, "DecodeDevAddr");
    if (uint8_t(code[0]) >= kSpecialCodeStart)
        return code;
    std::optional<ByteString> bytes = HexToBytes(DevAddrCodeToText(code));
    if (!bytes || bytes->size() != 2)
        throw EConvertError("device address code cannot be decoded: " + BytesToHex(code).toStdString());
    return *bytes;
}

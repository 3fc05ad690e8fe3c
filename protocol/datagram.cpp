/*
 * Builds and takes apart the datagrams exchanged with devices. Outgoing command frames,
 * acknowledgements and refusals all end in the BuildFrame that takes separate fields, while the
 * 8-byte control frames are put together on their own, without id or checksum. Incoming command
 * frames pass CheckFrame before FrameToCmd reads any field by its fixed offset. The functions
 * share no state, so they need no order of calls beyond that.
 */
#include "datagram.h"

#include "udpcmd.h"

#include <cstring>

namespace {

std::optional<ByteString> AddressBytes(const QString &ip)
{
    const std::optional<uint32_t> host = ParseIPv4(ip);
    if (!host)
        return std::nullopt;
    return IntToBytes(*host, 4);
}

}  // namespace

std::optional<ByteString> BuildFrame(uint8_t transCode, const QString &destIP, uint8_t cmdCode,
                                     uint8_t subCode, uint16_t cmdID, const ByteString &data)
{
    // Checked before the sum below is narrowed to one byte: 242 + 13 = 255 is the largest total
    // that byte 2 can hold.
    if (data.size() > kFrameMaxData)
        return std::nullopt;
    const std::optional<uint32_t> addr = ParseIPv4(destIP);
    if (!addr)
        return std::nullopt;
    // Written in place, one allocation: every command, acknowledgement and
    // answer is built here.
    const int total = int(data.size()) + kFrameOverhead;
    // The buffer starts with undefined content, so each byte must be written below: 12 header
    // bytes, the data and the checksum make up exactly total.
    ByteString frame(total, Qt::Uninitialized);
    char *p = frame.data();
    p[0] = char(kFrameStart);
    p[1] = char(transCode);
    p[2] = char(total & 0xFF);
    p[3] = char(kFrameMarker);
    for (int i = 0; i < 4; ++i)
        p[4 + i] = char(uint8_t(*addr >> (8 * (3 - i))));
    p[8] = char(cmdCode);
    p[9] = char(subCode);
    p[10] = char(uint8_t(cmdID >> 8));
    p[11] = char(uint8_t(cmdID));
    if (!data.isEmpty())
        std::memcpy(p + 12, data.constData(), size_t(data.size()));
    // Summing starts at the command code, so the first eight bytes are not covered. An
    // acknowledgement of id 0x1234 adds B5 + A1 + 12 + 34 = 0x19C and keeps 9C. FrameChecksum must
    // cover the same range, or frames built here would fail CheckFrame.
    uint8_t sum = 0;
    for (int i = 8; i < total - 1; ++i)
        sum = uint8_t(sum + uint8_t(p[i]));
    p[total - 1] = char(sum);
    return frame;
}

std::optional<ByteString> BuildFrame(uint8_t transCode, const TUDPCmd &cmd, const QString &destIP)
{
    return BuildFrame(transCode, destIP, cmd.FCmdCode, cmd.FSubCode, cmd.FCmdID, cmd.FCmdData);
}

std::optional<ByteString> BuildAckFrame(uint16_t cmdID, const QString &destIP)
{
    return BuildFrame(kDefaultTransCode, destIP, kCodeAck, kSubAckNak, cmdID, {});
}

std::optional<ByteString> BuildNakFrame(uint16_t cmdID, const QString &destIP)
{
    return BuildFrame(kDefaultTransCode, destIP, kCodeNak, kSubAckNak, cmdID, {});
}

std::optional<ByteString> BuildControlFrame(TControlType type, const QString &destIP)
{
    const std::optional<ByteString> addr = AddressBytes(destIP);
    if (!addr)
        return std::nullopt;
    ByteString frame;
    frame.append(char(kFrameStart));
    frame.append(char(type));
    frame.append(char(kControlFrameSize));
    frame.append(char(kFrameMarker));
    frame.append(*addr);
    return frame;
}

uint8_t FrameChecksum(const ByteString &frame)
{
    uint8_t sum = 0;
    // The last byte is left out because it holds the checksum itself. For a frame of nine bytes or
    // fewer the loop does not run and the result is 0.
    for (int i = 8; i < frame.size() - 1; ++i)
        sum = uint8_t(sum + uint8_t(frame[i]));
    return sum;
}

bool CheckFrame(const ByteString &frame)
{
    const int n = int(frame.size());
    // Must come first: the indexing below relies on the frame having at least 13 bytes.
    if (n < kFrameMinSize)
        return false;
    if (uint8_t(frame[0]) != kFrameStart)
        return false;
    // n stays an int here, so a datagram longer than 255 bytes can never match the one-byte
    // length, and extra bytes after a frame make it fail.
    if (uint8_t(frame[2]) != n)
        return false;
    return FrameChecksum(frame) == uint8_t(frame[n - 1]);
}

std::unique_ptr<TUDPCmd> FrameToCmd(const ByteString &frame)
{
    if (!CheckFrame(frame))
        return nullptr;
    auto cmd = std::make_unique<TUDPCmd>();
    cmd->FCmdCode = uint8_t(frame[8]);
    cmd->FSubCode = uint8_t(frame[9]);
    cmd->FCmdID = uint16_t(uint8_t(frame[10]) * 256 + uint8_t(frame[11]));
    // CheckFrame has ensured at least 13 bytes, so the length is never negative; a 13-byte frame
    // gives empty data.
    cmd->FCmdData = frame.mid(12, frame.size() - kFrameOverhead);
    return cmd;
}

std::optional<uint16_t> RefusalIdOf(const ByteString &frame)
{
    // Works on frames that failed CheckFrame, so only the presence of bytes 10 and 11 is required
    // and the id is taken as it stands.
    if (frame.size() < kRefusalMinSize)
        return std::nullopt;
    return uint16_t(uint8_t(frame[10]) * 256 + uint8_t(frame[11]));
}

std::optional<TControlType> ControlFrameType(const ByteString &datagram)
{
    if (datagram.size() != kControlFrameSize)
        return std::nullopt;
    // The cases let only the four declared values through to the cast, so callers never receive a
    // TControlType outside the enumeration.
    switch (uint8_t(datagram[1])) {
    case uint8_t(TControlType::OnlineProbe):
    case uint8_t(TControlType::OnlineAnswer):
    case uint8_t(TControlType::VideoOn):
    case uint8_t(TControlType::VideoOff):
        return TControlType(uint8_t(datagram[1]));
    default:
        return std::nullopt;
    }
}

uint8_t ReplySubCode(uint8_t cmdCode, uint8_t subCode)
{
    // A sub code from 0x80 up has no "plus 0x80" form in one byte: it is
    // answered with itself, which is also all the transport matches for it.
    if (cmdCode == kCodeAccessControl || subCode >= 0x80)
        return subCode;
    // Sub code 0x01 becomes 0x81, and 0x7F, the highest that gets here, becomes 0xFF without
    // wrapping.
    return uint8_t(subCode + 0x80);
}

bool IsAckCode(uint8_t cmdCode, uint8_t subCode)
{
    return cmdCode == kCodeAck && subCode == kSubAckNak;
}

bool IsNakCode(uint8_t cmdCode, uint8_t subCode)
{
    return cmdCode == kCodeNak && subCode == kSubAckNak;
}

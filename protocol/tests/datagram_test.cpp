// Byte layouts of the device datagram and the device-address codec.
#include "datagram.h"
#include "devaddr.h"
#include "udpcmd.h"

#include <gtest/gtest.h>

namespace {

// Spaces may be used to group the digits. A malformed literal makes value() throw, so a typing
// error fails the test instead of passing as empty bytes.
ByteString Hex(const char *hex)
{
    return HexToBytes(QByteArray(hex).replace(' ', "")).value();
}

QByteArray ToHex(const ByteString &bytes)
{
    return BytesToHex(bytes);
}

const QString kDevice = QStringLiteral("192.168.0.10");

TEST(Datagram, WorkedExampleByteForByte)
{
    auto frame = BuildFrame(0x01, kDevice, 0x20, 0x01, 0x1234, Hex("01C0C0FF"));
    ASSERT_TRUE(frame);
    // Byte 2 is 0x11 = 17, the 13 bytes of overhead plus 4 of data. The checksum adds 20 + 01 + 12
    // + 34 + 01 + C0 + C0 + FF = 0x2E7 and keeps E7.
    EXPECT_EQ(ToHex(*frame), "A101115AC0A8000A2001123401C0C0FFE7");
    EXPECT_EQ(frame->size(), 17);
    EXPECT_TRUE(CheckFrame(*frame));

    auto cmd = FrameToCmd(*frame);
    ASSERT_TRUE(cmd);
    EXPECT_EQ(cmd->FCmdCode, 0x20);
    EXPECT_EQ(cmd->FSubCode, 0x01);
    EXPECT_EQ(cmd->FCmdID, 0x1234);
    EXPECT_EQ(ToHex(cmd->FCmdData), "01C0C0FF");
}

TEST(Datagram, BuildFromCommandUsesItsFields)
{
    TUDPCmd cmd;
    cmd.FCmdCode = 0x20;
    cmd.FSubCode = 0x01;
    cmd.FCmdID = 0x1234;
    cmd.FCmdData = Hex("01C0C0FF");
    auto frame = BuildFrame(0x01, cmd, kDevice);
    ASSERT_TRUE(frame);
    // The same bytes as in the worked example, so two fields swapped on the way through the
    // overload would show.
    EXPECT_EQ(ToHex(*frame), "A101115AC0A8000A2001123401C0C0FFE7");
}

TEST(Datagram, AcknowledgementAndRefusal)
{
    auto ack = BuildAckFrame(0x1234, kDevice);
    auto nak = BuildNakFrame(0x1234, kDevice);
    ASSERT_TRUE(ack && nak);
    // The command code is the only difference between the two frames apart from the checksum,
    // which rises by the same two: B5 gives 9C and B7 gives 9E.
    EXPECT_EQ(ToHex(*ack), "A1010D5AC0A8000AB5A112349C");
    EXPECT_EQ(ToHex(*nak), "A1010D5AC0A8000AB7A112349E");
    auto a = FrameToCmd(*ack);
    ASSERT_TRUE(a);
    EXPECT_TRUE(IsAckCode(a->FCmdCode, a->FSubCode));
    EXPECT_FALSE(IsNakCode(a->FCmdCode, a->FSubCode));
    auto n = FrameToCmd(*nak);
    ASSERT_TRUE(n);
    EXPECT_TRUE(IsNakCode(n->FCmdCode, n->FSubCode));
    // The refusal must hand back the id it was built with, since that id tells which command it
    // refuses.
    EXPECT_EQ(n->FCmdID, 0x1234);
}

TEST(Datagram, DataLengthLimits)
{
    // No data: 13 bytes, checksum over code, sub code and id only.
    auto empty = BuildFrame(1, kDevice, 0x10, 0x02, 0x0304, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 13);
    EXPECT_EQ(uint8_t((*empty)[2]), 13);
    EXPECT_EQ(uint8_t((*empty)[12]), uint8_t(0x10 + 0x02 + 0x03 + 0x04));
    EXPECT_TRUE(CheckFrame(*empty));
    EXPECT_TRUE(FrameToCmd(*empty)->FCmdData.isEmpty());

    // With each data byte equal to 1 the data adds exactly 242 to the checksum. The whole sum is
    // 19 + 242 = 261, which wraps to 5, so the 8-bit overflow is covered too.
    const ByteString full(242, char(0x01));
    auto big = BuildFrame(1, kDevice, 0x10, 0x02, 0x0001, full);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size(), 255);
    EXPECT_EQ(uint8_t((*big)[2]), 0xFF);
    EXPECT_EQ(uint8_t((*big)[254]), uint8_t(0x10 + 0x02 + 0x00 + 0x01 + 242));
    EXPECT_TRUE(CheckFrame(*big));
    EXPECT_EQ(FrameToCmd(*big)->FCmdData, full);

    // One byte more cannot be described by the length byte: refused, never
    // sent with a wrapped length.
    EXPECT_FALSE(BuildFrame(1, kDevice, 0x10, 0x02, 0x0001, ByteString(243, 'x')));
    // Cut to one byte, the total of 1013 would read as 0xF5, a length that looks plausible, so the
    // size has to be refused before it is narrowed.
    EXPECT_FALSE(BuildFrame(1, kDevice, 0x10, 0x02, 0x0001, ByteString(1000, 'x')));
}

TEST(Datagram, BadDestinationIsRefused)
{
    // The bad addresses are an empty text, three octets, a host name and an octet above 255. They
    // go through three different builders, each of which must pass the failure on as nullopt.
    EXPECT_FALSE(BuildFrame(1, "", 0x10, 0x02, 1, {}));
    EXPECT_FALSE(BuildFrame(1, "192.168.0", 0x10, 0x02, 1, {}));
    EXPECT_FALSE(BuildAckFrame(1, "host.example"));
    EXPECT_FALSE(BuildControlFrame(TControlType::OnlineProbe, "1.2.3.256"));
}

TEST(Datagram, CheckOrderAndIgnoredBytes)
{
    const ByteString good = *BuildFrame(1, kDevice, 0x20, 0x01, 0x1234, Hex("01C0C0FF"));

    // Transaction code, marker byte and address are not examined.
    ByteString other = good;
    // These bytes also lie before the summed range, so the checksum stays right without being
    // worked out again.
    other[1] = char(0x07);
    other[3] = char(0x00);
    other[4] = char(0x0A);
    other[7] = char(0xEE);
    EXPECT_TRUE(CheckFrame(other));

    struct Case {
        const char *what;
        ByteString frame;
    };
    // Each copy differs from the good frame in one byte, so a single check is responsible for its
    // failure. The length copy says 16 for 17 bytes; the changed data byte moves the sum to E8
    // while the frame still carries E7.
    ByteString badStart = good;
    badStart[0] = char(0xA2);
    ByteString badLength = good;
    badLength[2] = char(0x10);
    ByteString badSum = good;
    badSum[16] = char(0xE8);
    ByteString badData = good;
    badData[13] = char(0xC1);
    const Case cases[] = {
        {"empty", {}},
        {"12 bytes", good.left(12)},
        {"start byte", badStart},
        {"length byte", badLength},
        {"checksum byte", badSum},
        {"data changed", badData},
        {"trailing byte", good + ByteString(1, '\0')},
    };
    // The frame with a trailing byte has 18 bytes while byte 2 still says 17. FrameToCmd has to
    // refuse the same frames, as it would otherwise read fields from bytes that were never
    // checked.
    for (const Case &c : cases) {
        EXPECT_FALSE(CheckFrame(c.frame)) << c.what;
        EXPECT_FALSE(FrameToCmd(c.frame)) << c.what;
    }
}

TEST(Datagram, RefusalIdOfBadFrames)
{
    // 12 bytes with a wrong checksum (no room for one): refused with its own id.
    const ByteString twelve = Hex("A1010D5AC0A8000A2001ABCD");
    EXPECT_FALSE(CheckFrame(twelve));
    ASSERT_TRUE(RefusalIdOf(twelve));
    // The last two of the twelve bytes are the id, high byte first.
    EXPECT_EQ(*RefusalIdOf(twelve), 0xABCD);
    // 11 bytes: no answer at all.
    EXPECT_FALSE(RefusalIdOf(twelve.left(11)));
    // An empty datagram has no id bytes to index, so the size test must catch it.
    EXPECT_FALSE(RefusalIdOf(ByteString()));
}

TEST(Datagram, ControlFrames)
{
    // Byte 2 is 08, the frame's own length, and the address follows directly; only the type byte
    // differs among the four.
    EXPECT_EQ(ToHex(*BuildControlFrame(TControlType::OnlineProbe, kDevice)), "A196085AC0A8000A");
    EXPECT_EQ(ToHex(*BuildControlFrame(TControlType::OnlineAnswer, kDevice)), "A197085AC0A8000A");
    EXPECT_EQ(ToHex(*BuildControlFrame(TControlType::VideoOn, kDevice)), "A193085AC0A8000A");
    EXPECT_EQ(ToHex(*BuildControlFrame(TControlType::VideoOff, kDevice)), "A191085AC0A8000A");

    // Byte 1 alone decides: the other bytes of an 8-byte datagram are not read.
    EXPECT_EQ(ControlFrameType(Hex("0097000000000000")), TControlType::OnlineAnswer);
    // Wrong start, length and marker bytes are accepted on purpose here: the size and byte 1 are
    // the whole test.
    EXPECT_EQ(ControlFrameType(Hex("FF96FFFFFFFFFFFF")), TControlType::OnlineProbe);
    EXPECT_FALSE(ControlFrameType(Hex("A197085AC0A8000A00")));  // 9 bytes
    EXPECT_FALSE(ControlFrameType(Hex("A197085AC0A800")));      // 7 bytes
    // The length is right, but 0x20 is none of the four types.
    EXPECT_FALSE(ControlFrameType(Hex("A120085AC0A8000A")));
    // Control frames never pass the command-frame checks.
    EXPECT_FALSE(CheckFrame(*BuildControlFrame(TControlType::OnlineProbe, kDevice)));
}

TEST(Datagram, ReplySubCodeConvention)
{
    // The usual rule adds 0x80, so 0x01 is answered with 0x81.
    EXPECT_EQ(ReplySubCode(0x20, 0x01), 0x81);
    EXPECT_EQ(ReplySubCode(0x10, 0x07), 0x87);
    EXPECT_EQ(ReplySubCode(0xE2, 0x02), 0x82);
    // An access-control command gets its own sub code back.
    EXPECT_EQ(ReplySubCode(0xE6, 0xA0), 0xA0);
    // No wrap past one byte: from 0x80 up the request's own sub code.
    EXPECT_EQ(ReplySubCode(0x20, 0x7F), 0xFF);
    // Adding 0x80 to 0x80 would wrap to 0x00 in one byte.
    EXPECT_EQ(ReplySubCode(0x20, 0x80), 0x80);
    EXPECT_EQ(ReplySubCode(0x20, 0x81), 0x81);
}

TEST(DevAddr, CodecTable)
{
    struct Row {
        const char *pc;
        const char *wire;
    };
    // The decimal rows cover both exchanges of the third digit and the step from 0 to 9 in the
    // fourth: 0130 becomes 0109, 0100 becomes 0139. The rows from A0 up cross unchanged, among
    // them A0FF, whose second byte has nibbles above 9.
    const Row rows[] = {
        {"0203", "0232"}, {"0100", "0139"}, {"0130", "0109"}, {"1234", "1203"}, {"9999", "9998"},
        {"0000", "0039"}, {"C0C0", "C0C0"}, {"D105", "D105"}, {"C702", "C702"}, {"A0FF", "A0FF"},
    };
    // Each row is tried in both directions, so the table pins down the decoder as well as the
    // encoder.
    for (const Row &r : rows) {
        EXPECT_EQ(ToHex(EncodeDevAddr(Hex(r.pc))), r.wire) << r.pc;
        EXPECT_EQ(ToHex(DecodeDevAddr(Hex(r.wire))), r.pc) << r.wire;
    }
    // The text functions are called directly here, without the pass-through for codes from 0xA0
    // up.
    EXPECT_EQ(ToHex(DevAddrTextToCode("0203")), "0232");
    EXPECT_EQ(DevAddrCodeToText(Hex("0232")), "0203");
}

TEST(DevAddr, RoundTripOfEveryFourDigitAddress)
{
    int checked = 0;
    // The first byte reaches 0x99 at most, below 0xA0, so all these addresses go through the digit
    // rules and none takes the pass-through.
    for (int n = 0; n <= 9999; ++n) {
        // Padding to four digits is needed because the codec takes exactly two bytes: 7 becomes
        // 0007.
        const QByteArray text = QByteArray::number(n).rightJustified(4, '0');
        const ByteString pc = HexToBytes(text).value();
        const ByteString wire = EncodeDevAddr(pc);
        ASSERT_EQ(wire.size(), 2) << text.constData();
        // ASSERT ends the test at the first bad address, and the message names it, instead of
        // reporting thousands of failures.
        ASSERT_EQ(wire[0], pc[0]) << text.constData();
        ASSERT_EQ(DecodeDevAddr(wire), pc) << text.constData();
        // The text pair is checked separately, as EncodeDevAddr and DecodeDevAddr would also agree
        // if both went wrong in matching ways.
        ASSERT_EQ(DevAddrCodeToText(DevAddrTextToCode(text)), text);
        ++checked;
    }
    EXPECT_EQ(checked, 10000);
}

TEST(DevAddr, BadInputRaisesConversionError)
{
    // The last nibble is 10. Decoding it by the plus-one rule would give 11, which is no digit.
    EXPECT_THROW(DecodeDevAddr(Hex("020A")), EConvertError);  // low nibble above 9
    EXPECT_THROW(DecodeDevAddr(Hex("02B2")), EConvertError);  // high nibble above 9
    // One byte here and three bytes below fail the size check before any digit is looked at.
    EXPECT_THROW(DecodeDevAddr(Hex("02")), EConvertError);
    EXPECT_THROW(EncodeDevAddr(Hex("020304")), EConvertError);
    // The encoder refuses this by way of the text: its last character A is a hex digit but not a
    // decimal one.
    EXPECT_THROW(EncodeDevAddr(Hex("020A")), EConvertError);
    // Here x is not a hex digit at all, while the next text has only three characters.
    EXPECT_THROW(DevAddrTextToCode("02x3"), EConvertError);
    EXPECT_THROW(DevAddrTextToCode("023"), EConvertError);
}

}  // namespace

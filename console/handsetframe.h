#pragma once
// The handset's serial frame and handshake bytes.
//
// A frame is STX, the sender ('b' from the PC, 'a' from the handset), the
// length field (n + 6 for n data bytes, two bytes of packed decimal with
// offset 0x30), five 0x00, the one-character command code, the n data
// bytes, the checksum and ETX. The checksum is the sum of every byte from
// STX to the last data byte, modulo 256, plus 0x30 when that sum is below
// 0x30. The PC sends its frames as they are; the handset doubles every 02
// and 03 inside a frame and counts the doubled byte into its checksum, so
// only received frames are un-escaped.

#include <QByteArray>

#include <cstdint>
#include <optional>

using ByteString = QByteArray;

namespace HSFrame {

constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
constexpr uint8_t SenderPC = 0x62;
constexpr uint8_t SenderHandset = 0x61;
constexpr uint8_t AckCode = 0xB0;

// Single handshake bytes.
constexpr uint8_t HandsetWantsToSend = 0x0A;
constexpr uint8_t PCGoAhead = 0x0B;
constexpr uint8_t PCWantsToSend = 0x1A;
constexpr uint8_t HandsetGoAhead = 0x1B;
constexpr uint8_t LinkCheck = 0xAA;
constexpr uint8_t LinkCheckAnswer = 0xAC;

constexpr int ShortestFrame = 11;
constexpr int LongestFrame = 256;
// Bytes of a frame besides its data.
constexpr int FrameOverhead = 12;
// Position of the command code.
constexpr int CodePos = 9;

// The checksum of head (STX up to the last data byte).
uint8_t CheckSum(const ByteString &head);

// A frame of the PC: STX, 'b', length, five zeros, code, data, checksum, ETX.
ByteString Build(uint8_t code, const ByteString &data);

// The fixed acknowledgement and refusal frames (code 0xB0, data "0" or "1").
const ByteString &HandsetAck();
const ByteString &HandsetRefuse();
const ByteString &PCAck();
const ByteString &PCRefuse();

// The length field's value (bytes 2 and 3 as packed decimal); nothing when
// the frame is too short or the field does not hold decimal digits.
std::optional<int> LengthValue(const ByteString &frame);

// Un-doubles every 02, then every 03, lowering the checksum (the
// second-to-last byte) by the value for each byte dropped. The final byte is
// never dropped.
ByteString Unescape(const ByteString &frame);

// How long a frame still being received is without its doubled bytes (the
// checksum is not touched: it may not have come yet).
int UnescapedLength(const ByteString &partial);

// A complete, un-escaped frame: at least 11 bytes, both length bytes at
// least 0x30, the frame without its last two bytes exactly length + 4 bytes
// long, and the right checksum.
bool Check(const ByteString &frame);

// A frame received up to an ETX: un-escaped, it ends in ETX and passes the
// check. Gives the un-escaped frame.
std::optional<ByteString> Parse(const ByteString &received);

// The command code and data of a frame that passed the check (the data lie
// between the code and the checksum).
uint8_t Code(const ByteString &frame);
ByteString Data(const ByteString &frame);

}  // namespace HSFrame

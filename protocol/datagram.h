#pragma once
// The device datagram: command frames (commands, replies, pushed events),
// acknowledgement and refusal frames, and the 8-byte control frames.
//
// Command frame: A1, transaction code, total length N, 5A, destination
// IPv4 (4 bytes, first octet first), command code, sub code, command id
// (big-endian), N-13 data bytes, checksum (8-bit sum of the bytes from the
// command code to the last data byte). 13 <= N <= 255.

#include "utils.h"

#include <cstdint>
#include <memory>
#include <optional>

class TUDPCmd;

constexpr uint8_t kFrameStart = 0xA1;
constexpr uint8_t kFrameMarker = 0x5A;
constexpr uint8_t kDefaultTransCode = 0x01;
constexpr int kFrameOverhead = 13;
constexpr int kFrameMinSize = 13;
constexpr int kFrameMaxSize = 255;
constexpr int kFrameMaxData = kFrameMaxSize - kFrameOverhead;  // 242
constexpr int kRefusalMinSize = 12;                            // shortest bad frame that still names an id
constexpr int kControlFrameSize = 8;

constexpr uint8_t kCodeAck = 0xB5;
constexpr uint8_t kCodeNak = 0xB7;
constexpr uint8_t kSubAckNak = 0xA1;
// Access-control commands are answered with their own sub code.
constexpr uint8_t kCodeAccessControl = 0xE6;

constexpr uint16_t kPortCommand = 25001;
constexpr uint16_t kPortOnline = 25000;
constexpr uint16_t kPortConfig = 25007;

enum class TControlType : uint8_t {
    OnlineProbe = 0x96,
    OnlineAnswer = 0x97,
    VideoOn = 0x93,
    VideoOff = 0x91,
};

// Builds a command frame. nullopt when the data does not fit the length
// byte (more than 242 bytes) or destIP is not a dotted IPv4 address: such a
// frame is never sent.
std::optional<ByteString> BuildFrame(uint8_t transCode, const QString &destIP, uint8_t cmdCode,
                                     uint8_t subCode, uint16_t cmdID, const ByteString &data);
std::optional<ByteString> BuildFrame(uint8_t transCode, const TUDPCmd &cmd, const QString &destIP);

// Acknowledgement (B5 A1) and refusal (B7 A1) of command id, 13 bytes.
std::optional<ByteString> BuildAckFrame(uint16_t cmdID, const QString &destIP);
std::optional<ByteString> BuildNakFrame(uint16_t cmdID, const QString &destIP);

// An 8-byte control frame: A1, type, 08, 5A, destination IPv4.
std::optional<ByteString> BuildControlFrame(TControlType type, const QString &destIP);

// The checks of a received command frame, in order: N >= 13, byte 0 = A1,
// byte 2 = N, checksum. Transaction code, byte 3 and address are not read.
bool CheckFrame(const ByteString &frame);
// The checksum byte of a frame: the sum of bytes 8 .. N-2.
uint8_t FrameChecksum(const ByteString &frame);

// A checked frame as a command (code, sub code, id, data); nullptr when the
// frame fails the checks.
std::unique_ptr<TUDPCmd> FrameToCmd(const ByteString &frame);

// The id a refusal of a bad frame carries (bytes 10-11); nullopt for
// frames shorter than 12 bytes, which get no answer.
std::optional<uint16_t> RefusalIdOf(const ByteString &frame);

// The type of an 8-byte control frame (byte 1); nullopt for any other
// length or an unknown type byte. Nothing else of the frame is examined.
std::optional<TControlType> ControlFrameType(const ByteString &datagram);

// Sub code of the reply to (cmdCode, subCode): sub code + 0x80, except the
// access-control commands and sub codes from 0x80 up, which keep their own.
uint8_t ReplySubCode(uint8_t cmdCode, uint8_t subCode);

// True for acknowledgement or refusal frames (code B5/B7, sub code A1).
bool IsAckCode(uint8_t cmdCode, uint8_t subCode);
bool IsNakCode(uint8_t cmdCode, uint8_t subCode);

#pragma once
// Device addresses inside one IP: two bytes on the PC (four decimal digits
// packed two per byte for indoor monitors, or a code from 0xA0 up for the
// other device types) and a two-byte wire form in every payload.
//
// The wire form keeps the first byte, exchanges 3 and 0 in the third digit
// and lowers the fourth digit by one (0 becomes 9); codes from 0xA0 up cross
// unchanged. Input that is not two bytes, or a second byte with a nibble
// above 9, raises EConvertError (utils.h): a payload carrying such an address
// cannot be decoded.

#include "utils.h"

// PC form -> wire form.
ByteString EncodeDevAddr(const ByteString &address);
// Wire form -> PC form.
ByteString DecodeDevAddr(const ByteString &code);
// Four digit characters (the PC form as hexadecimal text) -> wire bytes.
ByteString DevAddrTextToCode(const QByteArray &text);
// Wire bytes -> four digit characters of the PC form.
QByteArray DevAddrCodeToText(const ByteString &code);

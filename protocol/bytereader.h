#pragma once
// The one way payload classes read bytes that came from the wire. Every read
// is checked against the bytes present: a read past the end raises
// EParseError instead of yielding garbage, so a short or inconsistent payload
// ends its decoding and is marked failed rather than delivered half-read.

#include "utils.h"

#include <cstdint>
#include <stdexcept>

// A payload that cannot be decoded (too short, inconsistent count, bad
// address code). Payload decoders may raise it themselves for their own
// consistency checks.
class EParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TByteReader {
public:
    explicit TByteReader(const ByteString &data, int start = 0);

    int Pos() const { return FPos; }
    int Size() const { return int(FData.size()); }
    int Remaining() const { return Size() - FPos; }
    bool AtEnd() const { return FPos >= Size(); }
    // Raises EParseError unless at least count bytes remain.
    void Need(int count) const;

    uint8_t ReadByte();
    // Big-endian unsigned integer of 1 to 4 bytes.
    uint32_t ReadUInt(int byteCount);
    uint16_t ReadWord() { return uint16_t(ReadUInt(2)); }
    ByteString ReadBytes(int count);
    // Everything from the current position to the end (may be empty).
    ByteString ReadRest();
    // A two-byte device address in wire form, returned in PC form
    // (DecodeDevAddr); a code with a nibble above 9 is a parse error.
    ByteString ReadDevAddr();
    void Skip(int count);
    // Looks at the next byte without consuming it.
    uint8_t PeekByte() const;

private:
    const ByteString FData;  // a copy: QByteArray is implicitly shared, so this is cheap
    int FPos = 0;
};

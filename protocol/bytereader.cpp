/*
 * Decodes a payload front to back by moving one offset, FPos, over the held bytes. Each read or
 * skip of a given length asks Need first and moves the offset afterwards, so a read that finds too
 * few bytes throws with FPos still where it was. ReadRest needs no such check, since it takes
 * whatever is left.
 */
#include "bytereader.h"

#include "devaddr.h"

TByteReader::TByteReader(const ByteString &data, int start) : FData(data), FPos(start)
{
    // A start equal to the size is accepted and gives a reader that is already at its end.
    if (start < 0 || start > int(data.size()))
        throw EParseError("payload read starts outside its data");
}

void TByteReader::Need(int count) const
{
    // A negative count would move FPos backwards in Skip. Comparing with Remaining, not with FPos
    // + count, keeps a huge count from overflowing int.
    if (count < 0 || count > Remaining())
        throw EParseError(QStringLiteral("payload too short: need %1 byte(s) at offset %2, %3 left")
                              .arg(count)
                              .arg(FPos)
                              .arg(Remaining())
                              .toStdString());
}

uint8_t TByteReader::ReadByte()
{
    Need(1);
    return uint8_t(FData[FPos++]);
}

uint32_t TByteReader::ReadUInt(int byteCount)
{
    if (byteCount < 1 || byteCount > 4)
        throw EParseError("integer width must be 1 to 4 bytes");
    Need(byteCount);
    uint32_t value = 0;
    // The cast to uint8_t stops a byte from 0x80 up from being sign-extended over the higher bits.
    // Bytes 12 34 give 0x12, then 0x1234.
    for (int i = 0; i < byteCount; ++i)
        value = (value << 8) | uint8_t(FData[FPos++]);
    return value;
}

ByteString TByteReader::ReadBytes(int count)
{
    Need(count);
    ByteString out = FData.mid(FPos, count);
    FPos += count;
    return out;
}

ByteString TByteReader::ReadRest()
{
    ByteString out = FData.mid(FPos);
    FPos = Size();
    return out;
}

ByteString TByteReader::ReadDevAddr()
{
    const ByteString code = ReadBytes(2);
    try {
        // Callers then have one exception type to catch. The two bytes are already consumed when
        // the code proves bad.
        return DecodeDevAddr(code);
    } catch (const EConvertError &e) {
        throw EParseError(e.what());
    }
}

void TByteReader::Skip(int count)
{
    Need(count);
    FPos += count;
}

uint8_t TByteReader::PeekByte() const
{
    Need(1);
    return uint8_t(FData[FPos]);
}

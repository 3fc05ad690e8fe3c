/*
 * Builds the handset's frames and takes received ones apart. Build and the four fixed frames share
 * BuildFrom; on the way in, Parse un-escapes the bytes and runs Check, after which Code and Data
 * cut the frame at fixed positions. ScanPairs finds the doubled bytes both for Unescape, which
 * corrects the checksum, and for UnescapedLength, which only counts.
 */
#include "handsetframe.h"

#include "utils.h"

#include <QList>

namespace HSFrame {

uint8_t CheckSum(const ByteString &head)
{
    unsigned sum = 0;
    for (char c : head)
        sum += uint8_t(c);
    sum &= 0xFF;
    // A sum of 0x110 is cut to 0x10 and becomes 0x40; 0x45 stays as it is.
    if (sum < 0x30)
        sum += 0x30;
    return uint8_t(sum);
}

namespace {

ByteString BuildFrom(uint8_t sender, uint8_t code, const ByteString &data)
{
    ByteString f;
    f.reserve(FrameOverhead + data.size());
    f.append(char(STX));
    f.append(char(sender));
    // The 6 stands for the five zeros and the code, so one data byte gives a length of 7 in a
    // frame of 13 bytes.
    f.append(IntToBCDStr(int32_t(data.size()) + 6, 2));
    f.append(5, '\0');
    f.append(char(code));
    f.append(data);
    // The sum is taken before the append, so it covers STX to the last data byte.
    f.append(char(CheckSum(f)));
    f.append(char(ETX));
    return f;
}

// Whether in[i] is the second of a doubled value in the scan for that value
// (the frame's final byte never is); pairs are taken from the left.
template <class TDrop>
void ScanPairs(const ByteString &in, uint8_t value, TDrop &&drop)
{
    const int n = int(in.size());
    // The index steps past each pair found, so three equal bytes in a row lose one, not two.
    for (int i = 0; i + 1 < n - 1; ++i)
        if (uint8_t(in[i]) == value && uint8_t(in[i + 1]) == value)
            drop(++i);
}

ByteString UnescapeValue(const ByteString &in, uint8_t value)
{
    QList<int> drops;
    ScanPairs(in, value, [&](int i) { drops.append(i); });
    if (drops.isEmpty())
        return in;
    ByteString out;
    out.reserve(in.size());
    for (int i = 0, d = 0; i < in.size(); ++i) {
        if (d < drops.size() && drops[d] == i)
            ++d;
        else
            out.append(in[i]);
    }
    // Each dropped byte was counted in the handset's sum: two dropped 03 lower the checksum by 6,
    // modulo 256.
    const int dropped = int(drops.size());
    if (out.size() >= 2) {
        const int cs = int(out.size()) - 2;
        out[cs] = char(uint8_t(uint8_t(out[cs]) - dropped * value));
    }
    return out;
}

}  // namespace

ByteString Build(uint8_t code, const ByteString &data)
{
    return BuildFrom(SenderPC, code, data);
}

const ByteString &HandsetAck()
{
    static const ByteString f = BuildFrom(SenderHandset, AckCode, "0");
    return f;
}

const ByteString &HandsetRefuse()
{
    static const ByteString f = BuildFrom(SenderHandset, AckCode, "1");
    return f;
}

const ByteString &PCAck()
{
    static const ByteString f = BuildFrom(SenderPC, AckCode, "0");
    return f;
}

const ByteString &PCRefuse()
{
    static const ByteString f = BuildFrom(SenderPC, AckCode, "1");
    return f;
}

std::optional<int> LengthValue(const ByteString &frame)
{
    if (frame.size() < 4)
        return std::nullopt;
    // Noise in the length field is an ordinary outcome on a serial line, so the conversion's
    // exception ends here.
    try {
        return BCDStrToInt(frame.mid(2, 2));
    } catch (const EConvertError &) {
        return std::nullopt;
    }
}

int UnescapedLength(const ByteString &partial)
{
    ByteString rest = partial;
    for (uint8_t value : {STX, ETX}) {
        QList<int> drops;
        ScanPairs(rest, value, [&](int i) { drops.append(i); });
        // Removing from the back keeps the earlier indices valid.
        for (qsizetype k = drops.size() - 1; k >= 0; --k)
            rest.remove(drops[k], 1);
    }
    return int(rest.size());
}

ByteString Unescape(const ByteString &frame)
{
    return UnescapeValue(UnescapeValue(frame, STX), ETX);
}

bool Check(const ByteString &frame)
{
    if (frame.size() < ShortestFrame)
        return false;
    if (uint8_t(frame[2]) < 0x30 || uint8_t(frame[3]) < 0x30)
        return false;
    const std::optional<int> len = LengthValue(frame);
    // With one data byte the frame has 13 bytes and length 7: 13 - 2 = 7 + 4.
    if (!len || frame.size() - 2 != *len + 4)
        return false;
    return CheckSum(frame.left(frame.size() - 2)) == uint8_t(frame[frame.size() - 2]);
}

std::optional<ByteString> Parse(const ByteString &received)
{
    if (received.size() < ShortestFrame)
        return std::nullopt;
    ByteString f = Unescape(received);
    if (uint8_t(f.back()) != ETX || !Check(f))
        return std::nullopt;
    return f;
}

uint8_t Code(const ByteString &frame)
{
    return frame.size() > CodePos ? uint8_t(frame[CodePos]) : 0;
}

ByteString Data(const ByteString &frame)
{
    // An 11-byte frame can pass Check and gives n = -1, hence the test for a positive count.
    const int n = int(frame.size()) - FrameOverhead;
    return n > 0 ? frame.mid(CodePos + 1, n) : ByteString();
}

}  // namespace HSFrame

#include "g711.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The G.711 expansion written out from the standard's description: the code
// is transmitted inverted; bit 7 clear means negative; three exponent bits,
// four mantissa bits; magnitude ((2m + 33) << e) - 33 on the 14-bit scale,
// four times that on the 16-bit scale.
int StandardExpansion(int code)
{
    const int u = ~code & 0xFF;
    const int e = (u >> 4) & 7;
    const int m = u & 15;
    const int magnitude = (((2 * m + 33) << e) - 33) * 4;
    return (u & 0x80) ? -magnitude : magnitude;
}

}  // namespace

TEST(G711, ExpansionOfAll256CodesMatchesTheStandard)
{
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(MuLawDecode(static_cast<uint8_t>(c)), StandardExpansion(c)) << "code " << c;
    // Landmarks: the extremes and both zero codes.
    EXPECT_EQ(MuLawDecode(0x00), -32124);
    EXPECT_EQ(MuLawDecode(0x80), 32124);
    EXPECT_EQ(MuLawDecode(0xFF), 0);
    EXPECT_EQ(MuLawDecode(0x7F), 0);
}

TEST(G711, EncodingInvertsTheExpansion)
{
    for (int c = 0; c < 256; ++c) {
        const uint8_t expect = c == 0x7F ? 0xFF : static_cast<uint8_t>(c);  // "-0" encodes as +0
        EXPECT_EQ(MuLawEncode(MuLawDecode(static_cast<uint8_t>(c))), expect) << "code " << c;
    }
}

TEST(G711, EveryLinearValueLandsInItsInterval)
{
    int previous = -40000;
    for (int x = -32768; x <= 32767; ++x) {
        const uint8_t code = MuLawEncode(static_cast<int16_t>(x));
        const int q = MuLawDecode(code);
        ASSERT_GE(q, previous) << "not monotonic at " << x;
        previous = q;
        const int mag = std::abs(x);
        if (mag <= 32635) {
            // Half an interval: intervals are 1/16 of the segment start.
            ASSERT_LE(std::abs(q - x), (mag + 132) / 32 + 1) << "x " << x;
        }
        if (x > 0) {
            ASSERT_EQ(MuLawEncode(static_cast<int16_t>(-x)), code ^ 0x80) << "x " << x;
        }
    }
}

TEST(G711, MagnitudesBeyondTheLastSegmentSaturate)
{
    for (int x : {32635, 32636, 32700, 32767})
        EXPECT_EQ(MuLawEncode(static_cast<int16_t>(x)), 0x80) << x;
    for (int x : {-32635, -32700, -32767, -32768})
        EXPECT_EQ(MuLawEncode(static_cast<int16_t>(x)), 0x00) << x;
}

TEST(G711, BlocksCodeEachSample)
{
    const int16_t in[4] = {0, 1000, -1000, 32767};
    uint8_t codes[4];
    int16_t out[4];
    MuLawEncodeBlock(in, codes, 4);
    MuLawDecodeBlock(codes, out, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(codes[i], MuLawEncode(in[i]));
        EXPECT_EQ(out[i], MuLawDecode(codes[i]));
    }
}

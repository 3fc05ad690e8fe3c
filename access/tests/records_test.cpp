/*
 * Checks the text conversions between card records and controller values, mostly with tables of
 * inputs and expected results and no shared state. A rule string turns into a code beginning with
 * 99 and back, and CardValueOf chooses between that code and the room number by card type. Codes
 * coming from the controller are mapped on their high byte.
 */
#include "dwrecords.h"

#include <gtest/gtest.h>

TEST(PassRuleCode, EncodesMaskOverTheWholeString)
{
    struct Case {
        const char *rules;
        const char *code;
    };
    // The leftmost character is bit 0: "110000" gives 1 + 2 = 03 and "000001" gives 32, hex 20.
    const Case cases[] = {
        {"110000", "9903"}, {"000001", "9920"},   {"", "9900"},          {"111111", "993F"},
        {"010001", "9922"}, {"11111111", "99FF"}, {"111111111", "99FF"},  // bits beyond 8 fall off the byte
    };
    for (const auto &c : cases)
        EXPECT_EQ(PassRuleStrToCode(c.rules), QByteArray(c.code)) << c.rules;
}

TEST(PassRuleCode, DecodesSixBitsAndIgnoresTheTopTwo)
{
    EXPECT_EQ(CodeToPassRuleStr("9903"), QByteArray("110000"));
    EXPECT_EQ(CodeToPassRuleStr("993F"), QByteArray("111111"));
    EXPECT_EQ(CodeToPassRuleStr("99FF"), QByteArray("111111"));
    EXPECT_EQ(CodeToPassRuleStr("99C0"), QByteArray("000000"));
    EXPECT_EQ(CodeToPassRuleStr("99"), QByteArray("000000"));
    for (int mask = 0; mask < 64; ++mask) {
        const QByteArray s = RuleMaskToPassRuleStr(mask);
        EXPECT_EQ(CodeToPassRuleStr(PassRuleStrToCode(s)), s);
    }
}

TEST(CardValue, UserCardsCarryTheRoomControlCardsTheRules)
{
    EXPECT_EQ(CardValueOf("User", "0101", "111111"), QByteArray("0101"));
    // The last four characters are kept, so the letter goes; a shorter room such as "12" stays
    // unpadded.
    EXPECT_EQ(CardValueOf("User", "A1203", ""), QByteArray("1203"));
    EXPECT_EQ(CardValueOf("User", "B0203", ""), QByteArray("0203"));
    EXPECT_EQ(CardValueOf("User", "12", ""), QByteArray("12"));
    EXPECT_EQ(CardValueOf("Control", "0101", "110000"), QByteArray("9903"));
    EXPECT_EQ(CardValueOf("user", "0101", "000001"), QByteArray("9920"));  // exact word only
    EXPECT_EQ(CardTypeFromText("User"), ctUser);
    EXPECT_EQ(CardTypeFromText("Control"), ctControl);
    EXPECT_EQ(CardTypeFromText(""), ctControl);
}

TEST(CardValue, ControllerCodesAreMappedOnTheirHighByte)
{
    struct Case {
        const char *in;
        const char *out;
    };
    // High bytes 81, A5 and F9 lose 80 hex, 9C to 9E lose 86 hex, and 9F becomes 99. The others
    // stay, and the low byte never changes.
    const Case cases[] = {
        {"0101", "0101"}, {"8101", "0101"}, {"9F03", "9903"}, {"9E12", "1812"}, {"9D00", "1700"},
        {"9C44", "1644"}, {"A530", "2530"}, {"9F05", "9905"}, {"8123", "0123"}, {"F9AB", "79AB"},
        {"FA00", "FA00"}, {"FFFF", "FFFF"}, {"9903", "9903"}, {"7F00", "7F00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RoomCodeToRoomNo(c.in), QByteArray(c.out)) << c.in;
}

TEST(PassEvents, CardTypeFollowsTheRoomValue)
{
    EXPECT_EQ(PassEventCardType("9903"), QString("Control"));
    EXPECT_EQ(PassEventCardType("0101"), QString("User"));
    EXPECT_EQ(PassEventCardType("9"), QString("User"));
}

TEST(ParameterTexts, AreFittedToTheirWidths)
{
    EXPECT_EQ(FitFixedWidth("1234", 8), QByteArray("1234    "));
    EXPECT_EQ(FitFixedWidth("123456789", 8), QByteArray("12345678"));
    EXPECT_EQ(FitFixedWidth("", 4), QByteArray("    "));
    EXPECT_EQ(MaskSecret("1234"), QByteArray("****"));
}

// Conversions of the console's records and options that need no database.
#include "utils.h"
#include "testprint.h"
#include "wardrunoptions.h"
#include "wardrunrecords.h"
#include "wardrunsettings.h"

#include <gtest/gtest.h>

// The two length texts differ: a call drops the hour part below one hour, while a record shows it
// even for 59 seconds.
TEST(ConsoleValues, CallLengthKeepsItsHours)
{
    // Starting at 23:30 makes the longer calls cross midnight: 61 minutes ends at 00:31 the next
    // day, so a length taken from the times of day alone would go negative.
    const QDateTime start(QDate(2024, 5, 1), QTime(23, 30, 0));
    const struct {
        qint64 secs;
        bool missed;
        const char *text;
    } cases[] = {
        {0, false, "00:00"},          {59, false, "00:59"},           {61 * 60, false, "01:01:00"},
        {75 * 60, false, "01:15:00"}, {25 * 3600, false, "25:00:00"}, {600, true, "00:00"},
        {-5, false, "00:00"},
    };
    // A missed call counts as zero even with 600 seconds between its times, and an end before the
    // start (-5) is also shown as 00:00.
    for (const auto &c : cases) {
        TCallListItem call;
        call.FStartTime = start;
        call.FEndTime = start.addSecs(c.secs);
        call.FMissed = c.missed;
        EXPECT_EQ(call.TimeLenStr(), QStringLiteral("Length:  ") + c.text) << c.secs;
    }
    TCallListItem unanswered;  // no start or end time
    EXPECT_EQ(unanswered.TimeLenStr(), "Length:  00:00");

    TRecordItem rec;
    rec.FRecordTime = start;
    rec.FEndTime = start.addSecs(59);
    EXPECT_EQ(rec.TimeLen(), "00:00:59");
    // 26 * 3600 + 61 is 93661 seconds, or 26:01:01: the hours run on past 24 instead of turning
    // into a day.
    rec.FEndTime = start.addSecs(26 * 3600 + 61);
    EXPECT_EQ(rec.TimeLen(), "26:01:01");
}

TEST(ConsoleValues, StoredTextsOfCallsAndAddresses)
{
    EXPECT_EQ(CallDirFromText("Call"), cdCall);
    // The match is exact, case included, and whatever does not match falls back to incoming.
    for (const char *other : {"InComing", "call", "", "Out"})
        EXPECT_EQ(CallDirFromText(other), cdInComing) << other;
    EXPECT_EQ(CallDirText(cdCall), "Call");
    EXPECT_EQ(CallDirText(cdInComing), "InComing");

    EXPECT_EQ(DevAddrFromHex("D096"), QByteArray::fromHex("d096"));
    EXPECT_EQ(DevAddrFromHex(" d096 "), QByteArray::fromHex("d096"));
    // An odd digit count, a non-hex character and an empty text must each give an empty address.
    // QByteArray::fromHex alone would not do, since it skips bad characters and would turn "ZZ01"
    // into one byte.
    for (const char *bad : {"D09", "ZZ01", ""})
        EXPECT_TRUE(DevAddrFromHex(bad).isEmpty()) << bad;
    EXPECT_EQ(DevAddrToHex(QByteArray::fromHex("0a0b")), "0A0B");

    TRecordFilter f;
    EXPECT_FALSE(f.IsActive());
    f.DevAddr = "0101";
    EXPECT_TRUE(f.IsActive());
    f.Clear();
    EXPECT_FALSE(f.IsActive());
}

TEST(ConsoleValues, OptionTextsByType)
{
    const struct {
        const char *type, *text;
        QVariant value;
    } reads[] = {
        {"boolean", "True", true}, {"boolean", "true", false}, {"boolean", "", QVariant()},
        {"string", "", QString()}, {"string", "Gate", "Gate"}, {"integer", "", QVariant()},
        {"integer", "-12", -12},   {"float", "2.5", 2.5},      {"money", "1.23456", 1.2346},
        {"other", "x", "x"},
    };
    for (const auto &r : reads) {
        const QVariant v = OptionValueFromText(r.type, r.text);
        EXPECT_EQ(v.isNull(), r.value.isNull()) << r.type << " " << r.text;
        // Rows with a null value check nullness alone.
        if (!r.value.isNull()) {
            EXPECT_EQ(v, r.value) << r.type << " " << r.text;
        }
    }
    EXPECT_THROW(OptionValueFromText("integer", "12a"), EConvertError);
    // 99999999999 is all digits but exceeds the 32-bit maximum of 2147483647.
    EXPECT_THROW(OptionValueFromText("integer", "99999999999"), EConvertError);
    EXPECT_THROW(OptionValueFromText("float", "1,5"), EConvertError);

    EXPECT_EQ(OptionTextFromValue("boolean", true), "True");
    EXPECT_EQ(OptionTextFromValue("boolean", false), "False");
    EXPECT_EQ(OptionTextFromValue("integer", 40), "40");
    EXPECT_EQ(OptionTextFromValue("float", 2.5), "2.5");
    const QDateTime when(QDate(2024, 5, 6), QTime(7, 8, 9));
    // Going there and back checks the date text without fixing its format here.
    EXPECT_EQ(OptionValueFromText("datetime", OptionTextFromValue("datetime", when)), QVariant(when));
}

TEST(ConsoleValues, AlarmTipsAndTheirCloseTimes)
{
    TWardrunOptionValues v;
    const bool expected[] = {false, true, true, false, false, true, false, true, true};  // codes 0..8
    for (int code = 0; code <= 8; ++code)
        EXPECT_EQ(v.AlarmTipForCode(code), expected[code]) << code;
    // One entry serves two codes: with entry 7 cleared, both 14 and 15 give no tip.
    v.AlarmTip_RegionAlarm[7] = false;
    EXPECT_FALSE(v.AlarmTipForCode(14));
    EXPECT_FALSE(v.AlarmTipForCode(15));

    const int seconds[] = {5, 10, 15, 20, 30, 40, 50, 60};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(AlarmTipCloseSeconds(i), seconds[i]);
    // An index outside 0 to 7 gives 30 seconds.
    EXPECT_EQ(AlarmTipCloseSeconds(8), 30);
    EXPECT_EQ(AlarmTipCloseSeconds(-1), 30);
}

// Byte layouts of the access-controller payloads, checked against worked
// examples, plus the refusal of short and over-count answers.
#include "dwdataparse.h"

#include "bytereader.h"
#include "logunit.h"
#include "udpcmd.h"

#include <gtest/gtest.h>

namespace {

// The spaces in the literals only group bytes by field and are dropped before decoding, so "00 03
// E7" gives three bytes.
QByteArray Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

class PayloadTest : public ::testing::Test {
protected:
    // Runs once before the first test, because the registry lookups below and BuildReturnParse in
    // the later tests need the parse classes to be registered.
    static void SetUpTestSuite() { RegisterDWParses(); }
    void SetUp() override
    {
        // Events carry month, day, hour and minute but no year, so the year they are given depends
        // on this clock. Holding it at 2013-01-15 10:00 keeps the expected dates constant; a test
        // that needs another "now" sets its own.
        SetDWClock([] { return QDateTime(QDate(2013, 1, 15), QTime(10, 0)); });
    }
    // Drops the test's clock function so that the time one test chose does not carry over into the
    // next.
    void TearDown() override { SetDWClock({}); }

    // Runs the parse on a bare payload, without a frame around it. An exception from DoParseData
    // passes straight to the caller and the object is lost with it, so tests that look at the
    // fields after a refusal build the object themselves.
    template <class T>
    static std::unique_ptr<T> Parse(const QByteArray &data)
    {
        auto p = std::make_unique<T>();
        p->FData = data;
        p->DoParseData();
        return p;
    }
};

}  // namespace

TEST_F(PayloadTest, RegistryKnowsEveryCodeAndDirection)
{
    // Covers 17 sub-codes in both directions. The cast to int makes a failure print the code as a
    // number, since a uint8_t would be streamed as a character.
    for (uint8_t sub = 0xA0; sub <= 0xB0; ++sub) {
        EXPECT_NE(ParseManager().GetParse('S', 0xE6, sub), nullptr) << int(sub);
        EXPECT_NE(ParseManager().GetParse('R', 0xE6, sub), nullptr) << int(sub);
    }
    // The pushed event runs the other way from a request: the controller's message is the 'R'
    // entry with sub-code 02, and the answer to it is the 'S' entry with 82, the same code with
    // the top bit set.
    EXPECT_EQ(ParseManager().GetParse('R', 0xE2, 0x02), ParseClassOf<TParse_Event_CardPass_R>());
    EXPECT_EQ(ParseManager().GetParse('S', 0xE2, 0x82), ParseClassOf<TParse_Event_CardPass_Reply>());
    TParse_DW_ReadEvent_S s;
    EXPECT_EQ(s.FCode, 0xE6);
    EXPECT_EQ(s.FSubCode, 0xAC);
    TParse_Event_CardPass_Reply reply;
    EXPECT_EQ(reply.FCode, 0xE2);
    EXPECT_EQ(reply.FSubCode, 0x82);
    reply.FDevAddr = "\x00\x00";
    reply.DoPackingData();
    EXPECT_TRUE(reply.FData.isEmpty());
}

TEST_F(PayloadTest, DownloadCardFrames)
{
    TParse_DW_DownloadCard_S s;
    s.FDRAddr = "0";
    s.FDownloadType = 0x40;
    s.FFrameNo = 1;
    s.AddCard("999", "0101");
    s.DoPackingData();
    // Address 00, type 40, frame number 00 01, count 01, then one entry of five bytes: card 999 as
    // the three-byte binary 00 03 E7 and the value "0101" as two bytes of decimal digits.
    EXPECT_EQ(s.FData, Hex("00 40 00 01 01 00 03 E7 01 01"));

    TParse_DW_DownloadCard_S empty;
    empty.FDRAddr = "3";
    empty.FDownloadType = 0x30;
    // 258 is 01 02 in hex, so both bytes of the frame number are in use and a swapped order would
    // show. With no cards added the count is 0 and the payload ends after five bytes.
    empty.FFrameNo = 258;
    empty.DoPackingData();
    EXPECT_EQ(empty.FData, Hex("03 30 01 02 00"));

    // A second AddCard of the same number replaces its value.
    s.AddCard("999", "9903");
    // 16777215 is FF FF FF, the largest number three bytes can hold. Its short value "12" is
    // filled with zeros on the left and goes out as 00 12.
    s.AddCard("16777215", "12");
    EXPECT_EQ(s.CardCount(), 2);
    // Packing the same object again builds the payload anew: the result holds one header and two
    // entries, not the earlier bytes with more behind them.
    s.DoPackingData();
    EXPECT_EQ(s.FData, Hex("00 40 00 01 02 00 03 E7 99 03 FF FF FF 00 12"));
}

TEST_F(PayloadTest, DownloadCardRefusesNumbersThatWouldWrapOrAreNotNumbers)
{
    // 16777216 is 01 00 00 00 in hex; cut to three bytes it would address card 0. The last two
    // texts are no numbers at all.
    for (const char *bad : {"16777216", "99999999", "12a", ""}) {
        TParse_DW_DownloadCard_S s;
        // AddCard takes any text without complaint. The check comes when the payload is packed, so
        // callers must expect the exception from DoPackingData.
        s.AddCard(bad, "0101");
        EXPECT_THROW(s.DoPackingData(), EConvertError) << bad;
    }
    TParse_DW_DownloadCard_S s;
    s.AddCard("5", "01G1");
    EXPECT_THROW(s.DoPackingData(), EConvertError);
    TParse_DW_DownloadCard_S many;
    // The numbers all differ, so none replaces another and the list really reaches 48 entries.
    for (int i = 0; i < 48; ++i)
        many.AddCard(QString::number(i), "0101");
    EXPECT_THROW(many.DoPackingData(), EConvertError);
}

TEST_F(PayloadTest, ReadCardAnswerMapsValuesAndDropsEmptySlots)
{
    auto r = Parse<TParse_DW_ReadCard_R>(
        Hex("07 30 00 02 04  00 03 E7 9F 05  00 00 01 81 23  00 00 02 FF FF  01 00 00 01 01"));
    EXPECT_EQ(r->FDRAddr, QByteArray("7"));
    EXPECT_EQ(r->FReadType, 0x30);
    EXPECT_EQ(r->FFrameNo, 2);
    // This is the count as sent, including the entry that is dropped from the list; GetCardCount
    // below gives 3.
    EXPECT_EQ(r->FPackCount, 4);
    // Card numbers become eight decimal digits and values go through the controller's code
    // mapping: 9F05 reads as 9905 and 8123 as 0123. The third entry, card 2 with FF FF, is an
    // empty slot and leaves no gap in the list.
    EXPECT_EQ(r->FCardList, QStringList({"00000999=9905", "00000001=0123", "00065536=0101"}));
    EXPECT_EQ(r->GetCardCount(), 3);
}

TEST_F(PayloadTest, ShortAndOverCountAnswersAreRefusedWhole)
{
    // Count says 3 entries, bytes hold 2.
    auto r = std::make_unique<TParse_DW_ReadCard_R>();
    // Three entries need 5 + 3 * 5 = 20 bytes and 15 are present. The list must still be empty
    // afterwards, so the size has to be checked before the first entry is stored.
    r->FData = Hex("00 30 00 01 03  00 00 01 01 01  00 00 02 01 02");
    EXPECT_THROW(r->DoParseData(), EParseError);
    EXPECT_TRUE(r->FCardList.isEmpty());

    // Every truncation of a valid answer fails cleanly, never reads past it.
    const QByteArray full = Hex("00 30 00 01 02  00 00 01 01 01  00 00 02 01 02");
    for (int len = 0; len < full.size(); ++len) {
        TParse_DW_ReadCard_R cut;
        cut.FData = full.left(len);
        EXPECT_ANY_THROW(cut.DoParseData()) << len;
    }

    QByteArray param(TParse_DW_ReadParamter_R::Length, '\x30');
    for (int len = 0; len < param.size(); ++len) {
        TParse_DW_ReadParamter_R p;
        p.FData = param.left(len);
        EXPECT_THROW(p.DoParseData(), EParseError) << len;
        // An empty password shows that the length is tested before the first text is taken; a
        // reader going field by field would already have filled it at the longer cuts.
        EXPECT_TRUE(p.FPassword.isEmpty());
    }

    for (int len = 0; len < TParse_Event_CardPass_R::Length; ++len) {
        TParse_Event_CardPass_R e;
        e.FData = Hex("00 39 00 03 E7 01 01 35 01 08 09").left(len);
        EXPECT_THROW(e.DoParseData(), EParseError) << len;
        EXPECT_TRUE(e.FCardNo.isEmpty());
    }

    // Holiday count beyond the 24 slots, or beyond the bytes present.
    QByteArray hol = Hex("00 30 49");
    // The count byte 49 means 0x49 - 0x30 = 25 holidays, and these 50 bytes are all 25 pairs.
    // Nothing is missing, so the limit of 24 slots alone must cause the refusal.
    hol.append(QByteArray(50, '\x31'));
    EXPECT_THROW(Parse<TParse_DW_ReadHoliday_R>(hol), EParseError);
    // Here the count of 3 is within the limit, but one pair follows where three are needed.
    EXPECT_THROW(Parse<TParse_DW_ReadHoliday_R>(Hex("00 30 33 35 31")), EParseError);

    // 142 bytes are the address, the rule index and 7 days of 5 slots with 4 bytes each.
    for (int len = 0; len < 142; ++len) {
        TParse_DW_ReadPassRule_R pr;
        pr.FData = QByteArray(142, '\x30').left(len);
        EXPECT_ANY_THROW(pr.DoParseData()) << len;
    }
    // 37 bytes are the address and 6 rules, each with a start and an end date of 3 bytes.
    for (int len = 0; len < 37; ++len) {
        TParse_DW_ReadPassRuleTime_R pt;
        pt.FData = QByteArray(37, '\x31').left(len);
        EXPECT_ANY_THROW(pt.DoParseData()) << len;
    }
    for (int len = 0; len < 15; ++len) {
        TParse_DW_ReadTime_R t;
        // The explicit length is needed because the data begins with a zero byte, at which a plain
        // C string would end. The literal is split after \x30 because a hex escape would otherwise
        // swallow the digits that follow.
        t.FData = QByteArray("\x00\x30"
                             "1305072080910",
                             15)
                      .left(len);
        EXPECT_ANY_THROW(t.DoParseData()) << len;
    }
}

TEST_F(PayloadTest, RuleDates)
{
    TParse_DW_DownloadPassRuleTime_S s;
    s.FDRAddr = "0";
    s.SetStartTime(1, QDate(2012, 1, 1));
    s.SetEndTime(1, QDate(2099, 12, 31));
    s.DoPackingData();
    ASSERT_EQ(s.FData.size(), 37);
    // A date byte is the two decimal digits read as hex, plus 0x30: year 12 gives 0x12 + 0x30 =
    // 42, year 99 gives C9, month 12 gives 42 and day 31 gives 61. Rule n starts at offset 1 + (n
    // - 1) * 6.
    EXPECT_EQ(s.FData.mid(1, 6), Hex("42 31 31 C9 42 61"));
    // Untouched rules keep start 2010-01-02 and end 2010-01-01.
    EXPECT_EQ(s.FData.mid(7, 6), Hex("40 31 32 40 31 31"));

    auto r = Parse<TParse_DW_ReadPassRuleTime_R>(s.FData);
    EXPECT_EQ(r->GetStartTime(1), QDate(2012, 1, 1));
    EXPECT_EQ(r->GetEndTime(1), QDate(2099, 12, 31));
    EXPECT_EQ(r->GetStartTime(6), QDate(2010, 1, 2));

    // The year byte holds 2000 to 2099 only: any other year is refused,
    // never sent as another one.
    struct Case {
        QDate Start, End;
        bool Packs;
    } cases[] = {
        {QDate(2000, 1, 1), QDate(2099, 12, 31), true},
        {QDate(1999, 12, 31), QDate(2012, 1, 1), false},
        {QDate(2012, 1, 1), QDate(2100, 1, 1), false},
        {QDate(2012, 1, 1), QDate(), false},
    };
    for (const Case &c : cases) {
        TParse_DW_DownloadPassRuleTime_S x;
        // The setters accept any date, even an invalid one; the range is enforced when the payload
        // is packed.
        x.SetStartTime(3, c.Start);
        x.SetEndTime(3, c.End);
        if (c.Packs)
            EXPECT_NO_THROW(x.DoPackingData()) << c.Start.toString().toStdString();
        else
            EXPECT_THROW(x.DoPackingData(), EConvertError) << c.End.toString().toStdString();
    }

    // A byte whose digits are not decimal stops the parse there.
    QByteArray bad = s.FData;
    // Offset 7 is the year byte of rule 2's start. 0x3A - 0x30 leaves 0A, whose low digit is not
    // decimal.
    bad[7] = char(0x3A);
    auto p = std::make_unique<TParse_DW_ReadPassRuleTime_R>();
    p->FData = bad;
    EXPECT_THROW(p->DoParseData(), EConvertError);
    // Parsing stores rule by rule and does not roll back: rule 1 was read before the bad byte and
    // stays, while rule 2 keeps its initial value.
    EXPECT_EQ(p->GetStartTime(1), QDate(2012, 1, 1));
    EXPECT_EQ(p->GetStartTime(2), QDate(2010, 1, 2));
}

TEST_F(PayloadTest, WeeklySlots)
{
    TParse_DW_DownloadPassRule_S s;
    s.FDRAddr = "0";
    s.FRuleIndex = 6;
    s.SetRuleTimer(1, 1, QTime(1, 0), QTime(0, 0));
    s.SetRuleTimer(7, 5, QTime(12, 31), QTime(23, 59));
    s.DoPackingData();
    ASSERT_EQ(s.FData.size(), 142);
    // The rule index counts from 1 but is sent from 0, so rule 6 goes out as 0x30 + 5 = 35.
    EXPECT_EQ(uint8_t(s.FData[1]), 0x35);
    EXPECT_EQ(s.FData.mid(2, 4), Hex("31 30 30 30"));
    EXPECT_EQ(s.FData.mid(6, 4), Hex("30 30 30 30"));
    // Slot s of day d starts at 2 + ((d - 1) * 5 + s - 1) * 4, which puts day 7, slot 5 at 2 + 34
    // * 4 = 138. Times use the same digit coding as the rule dates: 12:31 is 42 61 and 23:59 is 53
    // 89.
    EXPECT_EQ(s.FData.mid(138, 4), Hex("42 61 53 89"));

    auto r = Parse<TParse_DW_ReadPassRule_R>(s.FData);
    EXPECT_EQ(r->FRuleIndex, 6);
    QTime a, b;
    ASSERT_TRUE(r->GetRuleTimer(7, 5, a, b));
    EXPECT_EQ(a, QTime(12, 31));
    EXPECT_EQ(b, QTime(23, 59));
    // Days run from 1 to 7 and slots from 1 to 5. Outside these ranges the result is false and no
    // time may be taken from a and b.
    EXPECT_FALSE(r->GetRuleTimer(8, 1, a, b));
    EXPECT_FALSE(r->GetRuleTimer(1, 0, a, b));

    QByteArray bad = s.FData;
    // 0x54 - 0x30 leaves 24, two proper decimal digits, so it takes a range check on the hour to
    // refuse it.
    bad[2] = char(0x54);  // hour 24
    EXPECT_THROW(Parse<TParse_DW_ReadPassRule_R>(bad), EConvertError);
}

TEST_F(PayloadTest, Holidays)
{
    TParse_DW_DownloadHoliday_S s;
    s.FDRAddr = "0";
    s.FRuleIndex = 1;
    EXPECT_TRUE(s.AddHoliday(QDate(2013, 5, 1)));
    EXPECT_TRUE(s.AddHoliday(QDate(2013, 10, 1)));
    s.DoPackingData();
    // Index 1 is sent as 30 and the count 2 as 32, then month and day of each holiday: 35 31 for 1
    // May, 40 31 for 1 October. Unused slots are filled with A1 A1, which keeps the payload at 3 +
    // 24 * 2 = 51 bytes.
    QByteArray want = Hex("00 30 32 35 31 40 31");
    for (int i = 0; i < 22; ++i)
        want.append(Hex("A1 A1"));
    EXPECT_EQ(s.FData, want);
    EXPECT_EQ(s.FData.size(), 51);

    TParse_DW_DownloadHoliday_S full;
    for (int i = 0; i < 24; ++i)
        EXPECT_TRUE(full.AddHoliday(QDate(2013, 1, 1).addDays(i)));
    // A full list reports the refusal by its return value and leaves the count at 24, so a caller
    // that ignores the result loses the date silently.
    EXPECT_FALSE(full.AddHoliday(QDate(2013, 12, 25)));
    EXPECT_EQ(full.FHolidayCount, 24);

    auto none = Parse<TParse_DW_ReadHoliday_R>(Hex("00 30 30"));
    EXPECT_EQ(none->FHolidayCount, 0);
    for (int n = 1; n <= 24; ++n)
        EXPECT_FALSE(none->GetHoliday(n).isValid());

    // Read on 2013-01-15 (a common year): 29 February still reads.
    auto r = Parse<TParse_DW_ReadHoliday_R>(Hex("00 30 33 35 31 A1 A1 32 59"));
    // The count includes the empty slot A1 A1. That slot reads as an invalid date without stopping
    // the parse, and the holiday after it keeps its position 3.
    EXPECT_EQ(r->FHolidayCount, 3);
    EXPECT_EQ(r->GetHoliday(1), QDate(2013, 5, 1));
    EXPECT_FALSE(r->GetHoliday(2).isValid());
    // Holidays are sent without a year, and 29 February does not exist in 2013, so the date must
    // carry some other year. Month and day are what callers can rely on.
    EXPECT_EQ(r->GetHoliday(3).month(), 2);
    EXPECT_EQ(r->GetHoliday(3).day(), 29);
    EXPECT_FALSE(r->GetHoliday(4).isValid());
}

TEST_F(PayloadTest, ParameterBlockKeepsItsOffsets)
{
    TParse_DW_DownloadParamter_S s;
    s.FDRAddr = "0";
    s.FPassword = "12345678";
    s.FUpStatu = true;
    s.FOpenPass1 = "1111";
    s.FOpenPass2 = "2222";
    s.FOpenDelay = 3;
    s.DoPackingData();
    // Offsets: address 0, fixed 30 at 1, password 2 to 9, status flag 10, the two opening
    // passwords at 11 and 15, delay 19. The delay of 3 is sent as 33.
    EXPECT_EQ(s.FData, QByteArray("\x00\x30"
                                  "12345678"
                                  "\x01"
                                  "1111"
                                  "2222"
                                  "\x33",
                                  20));

    // Short or long texts are fitted; OpenDelay stays at offset 19.
    s.FPassword = "12";
    s.FOpenPass1 = "123456";
    s.FOpenPass2 = "";
    s.DoPackingData();
    EXPECT_EQ(s.FData, QByteArray("\x00\x30"
                                  "12      "
                                  "\x01"
                                  "1234"
                                  "    "
                                  "\x33",
                                  20));

    QByteArray a;
    a.append(Hex("05 30"));
    a.append("87654321");
    // The char overload is needed here: it appends the zero as a byte, where an empty C string
    // would add nothing.
    a.append('\x00');
    a.append("4321");
    a.append("8765");
    a.append('\x35');
    a.append("HW-1.0.0-ABCDEF");
    a.append("SW-2.1.0");
    // Two-byte totals stand high byte first, so 00 78 is 120 and 01 2C is 300. The three single
    // bytes 32 31 33 carry the 0x30 offset and give 2, 1 and the rule mask 3.
    a.append(Hex("00 78 00 05 32 31 33 01 2C 00 64 00 73"));
    ASSERT_EQ(a.size(), 56);
    auto r = Parse<TParse_DW_ReadParamter_R>(a);
    EXPECT_EQ(r->FDRAddr, QByteArray("5"));
    EXPECT_EQ(r->FPassword, QByteArray("87654321"));
    EXPECT_FALSE(r->FUpStatu);
    EXPECT_EQ(r->FOpenPass1, QByteArray("4321"));
    EXPECT_EQ(r->FOpenPass2, QByteArray("8765"));
    EXPECT_EQ(r->FOpenDelay, 5);
    EXPECT_EQ(r->FHDVer, QString("HW-1.0.0-ABCDEF"));
    EXPECT_EQ(r->FSoftVer, QString("SW-2.1.0"));
    EXPECT_EQ(r->FCardCount_Total, 120);
    EXPECT_EQ(r->FCardCount_AddFromDS, 5);
    EXPECT_EQ(r->FCardCount_SP, 2);
    EXPECT_EQ(r->FCardCount_Black, 1);
    // Mask 3 has its two lowest bits set, and the lowest bit is the leftmost character.
    EXPECT_EQ(r->FPassRuleStr, QString("110000"));
    EXPECT_EQ(r->FEventCount, 300);
    EXPECT_EQ(r->FCardCount_Sorted, 100);
    EXPECT_EQ(r->FCardCount_Valid, 115);
}

TEST_F(PayloadTest, Clock)
{
    SetDWClock([] { return QDateTime(QDate(2013, 5, 7), QTime(8, 9, 10)); });
    TParse_DW_DownloadTime_S s;
    s.FDRAddr = "0";
    // No time is set on the object: packing asks the clock itself. The 13 digits are year, month,
    // day, one digit for the weekday (2, a Tuesday), hour, minute and second.
    s.DoPackingData();
    EXPECT_EQ(s.FData, QByteArray("\x00\x30"
                                  "1305072080910",
                                  15));

    auto r = Parse<TParse_DW_ReadTime_R>(QByteArray("\x02\x30"
                                                    "1212316235958",
                                                    15));
    EXPECT_EQ(r->FDRAddr, QByteArray("2"));
    // The digit after the date is 6 although 2012-12-31 was a Monday, so the weekday is not
    // checked against the date.
    EXPECT_EQ(r->FDRTime, QDateTime(QDate(2012, 12, 31), QTime(23, 59, 58)));
    // The clock's time at the moment of parsing is kept beside the controller's, so the two can be
    // compared later.
    EXPECT_EQ(r->FReferTime, QDateTime(QDate(2013, 5, 7), QTime(8, 9, 10)));
    EXPECT_THROW(Parse<TParse_DW_ReadTime_R>(QByteArray("\x02\x30"
                                                        "12123162359x8",
                                                        15)),
                 EConvertError);
    // All characters are digits this time, but the month is 13.
    EXPECT_THROW(Parse<TParse_DW_ReadTime_R>(QByteArray("\x02\x30"
                                                        "1213316235958",
                                                        15)),
                 EConvertError);
}

TEST_F(PayloadTest, Events)
{
    QByteArray a = Hex("00 30");
    // A record is nine bytes: card, room value, then month, day, hour and minute. Unlike the rule
    // dates these are plain binary plus 0x30: 3C is month 12, 3F day 15, 47 hour 23, 3B minute 11.
    a.append(Hex("00 00 01 01 01 3C 3F 47 3B"));  // Dec 15 23:11, opened
    // 0x4B - 0x30 = 1B holds two things: bit 0x10 marks a refused pass and the low four bits are
    // month 11.
    a.append(Hex("00 03 E7 9F 03 4B 31 30 30"));  // Nov 1 00:00, refused, control card
    a.append(Hex("12 D6 87 81 23 32 33 3A 3B"));  // Feb 3 10:11: a month after "now"
    a.append(Hex("AA BB CC DD"));                 // trailing bytes are ignored
    auto r = Parse<TParse_DW_ReadEvent_R>(a);
    // The answer has no count byte. The number of events follows from the length, and the four
    // bytes left over are too few for a record.
    ASSERT_EQ(r->FEventCount, 3);
    EXPECT_EQ(r->GetEvent(0).CardNo, QByteArray("00000001"));
    EXPECT_EQ(r->GetEvent(0).RoomNo, QByteArray("0101"));
    EXPECT_TRUE(r->GetEvent(0).Pass);
    EXPECT_EQ(r->GetEvent(0).PassTime, QDateTime(QDate(2012, 12, 15), QTime(23, 11)));
    EXPECT_EQ(r->GetEvent(1).RoomNo, QByteArray("9903"));
    EXPECT_FALSE(r->GetEvent(1).Pass);
    EXPECT_EQ(r->GetEvent(1).PassTime, QDateTime(QDate(2012, 11, 1), QTime(0, 0)));
    EXPECT_EQ(r->GetEvent(2).CardNo, QByteArray("01234567"));
    EXPECT_EQ(r->GetEvent(2).RoomNo, QByteArray("0123"));
    // With the clock in January 2013, 3 February 2013 would lie in the future, so the event is
    // placed in 2012.
    EXPECT_EQ(r->GetEvent(2).PassTime, QDateTime(QDate(2012, 2, 3), QTime(10, 11)));
    // An index past the count yields an empty event instead of an error.
    EXPECT_TRUE(r->GetEvent(3).CardNo.isEmpty());
    EXPECT_TRUE(r->GetEvent(99).CardNo.isEmpty());

    // More than the 20 the answer has room for: the first 20 are kept (the
    // controller has forgotten every one it sent).
    QByteArray many = Hex("00 30");
    // Cards 100 to 125 in order, so the last one kept, 119, shows that the surplus is cut from the
    // end.
    for (int i = 0; i < 26; ++i)
        many.append(IntToBytes(uint32_t(100 + i), 3) + Hex("01 01 31 31 31 31"));
    auto m = Parse<TParse_DW_ReadEvent_R>(many);
    ASSERT_EQ(m->FEventCount, 20);
    EXPECT_EQ(m->GetEvent(0).CardNo, QByteArray("00000100"));
    EXPECT_EQ(m->GetEvent(19).CardNo, QByteArray("00000119"));
    EXPECT_TRUE(m->GetEvent(20).CardNo.isEmpty());

    // An impossible date falls back to the clock and parsing goes on.
    QByteArray b = Hex("00 30  00 00 01 01 01 32 5E 30 30  00 00 02 01 01 31 31 31 31");
    // 0x5E - 0x30 is day 46 of February. Unlike a bad rule date, which ends the parse, this costs
    // the event its own time and nothing more: card and room still count, and the next record is
    // read normally.
    auto q = Parse<TParse_DW_ReadEvent_R>(b);
    ASSERT_EQ(q->FEventCount, 2);
    EXPECT_EQ(q->GetEvent(0).PassTime, QDateTime(QDate(2013, 1, 15), QTime(10, 0)));
    EXPECT_EQ(q->GetEvent(1).PassTime, QDateTime(QDate(2013, 1, 1), QTime(1, 1)));
}

// A field that does not convert ends the reading there, but the answer is
// still delivered with what came before it; a short payload is no answer.
TEST_F(PayloadTest, AnswersThatStopAtABadFieldAreDeliveredWithTheFieldsReadSoFar)
{
    // Goes through BuildReturnParse as a received command does, instead of calling the parse
    // directly. The returned command keeps its parse in FParse, so the raw pointers taken from it
    // below are good for as long as the command lives.
    auto receive = [](uint8_t sub, const QByteArray &data) {
        auto cmd = std::make_unique<TUDPCmd>();
        cmd->FCmdCode = DW_CmdCode;
        cmd->FSubCode = sub;
        cmd->FCmdData = data;
        EXPECT_TRUE(cmd->BuildReturnParse()) << int(sub);
        return cmd;
    };
    // Rule dates: rule 2's month byte is no decimal.
    QByteArray dates = Hex("05  42 31 31 C9 42 61  42 3A 31 C9 42 61");
    // These 24 bytes are rules 3 to 6. They bring the payload to its full 37 bytes, so the bad
    // month is met as a conversion error and not as a short answer.
    dates.append(QByteArray(24, '\x31'));
    auto a = receive(DW_Sub_ReadPassRuleTime, dates);
    EXPECT_FALSE(a->ParseFailed());
    // The two flags differ on purpose: ParseFailed means there is no usable answer,
    // ConversionStopped that the answer is incomplete. Whoever uses the fields must check the
    // second one too.
    EXPECT_TRUE(a->FParse->ConversionStopped());
    auto *rt = dynamic_cast<TParse_DW_ReadPassRuleTime_R *>(a->FParse.get());
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->FDRAddr, QByteArray("5"));
    EXPECT_EQ(rt->GetEndTime(1), QDate(2099, 12, 31));
    EXPECT_EQ(rt->GetStartTime(2), QDate(2010, 1, 2));  // its initial value

    // Holidays: the second of three is 13/01.
    auto h = receive(DW_Sub_ReadHoliday, Hex("00 30 33  35 31  43 31  32 59"));
    EXPECT_FALSE(h->ParseFailed());
    auto *hr = dynamic_cast<TParse_DW_ReadHoliday_R *>(h->FParse.get());
    ASSERT_TRUE(hr);
    // The count was read before the pairs and still says 3, though one holiday arrived. The third
    // pair, 32 59, would be valid, but the parse never gets to it.
    EXPECT_EQ(hr->FHolidayCount, 3);
    EXPECT_EQ(hr->GetHoliday(1), QDate(2013, 5, 1));
    EXPECT_FALSE(hr->GetHoliday(2).isValid());
    EXPECT_FALSE(hr->GetHoliday(3).isValid());

    // Clock: a digit is a letter.
    auto t = receive(DW_Sub_ReadTime, QByteArray("\x02\x30"
                                                 "12123162359x8",
                                                 15));
    EXPECT_FALSE(t->ParseFailed());
    auto *tr = dynamic_cast<TParse_DW_ReadTime_R *>(t->FParse.get());
    ASSERT_TRUE(tr);
    EXPECT_EQ(tr->FDRAddr, QByteArray("2"));
    // One bad digit in the seconds leaves the whole time invalid; no partly filled time is stored.
    EXPECT_FALSE(tr->FDRTime.isValid());

    // Too short for its layout: refused whole.
    auto cmd = std::make_unique<TUDPCmd>();
    cmd->FCmdCode = DW_CmdCode;
    cmd->FSubCode = DW_Sub_ReadPassRuleTime;
    cmd->FCmdData = Hex("05  42 31 31 C9 42 61  42 31 31");
    // Ten bytes instead of 37: the refusal comes back as a false result with ParseFailed set, and
    // no exception reaches the caller.
    EXPECT_FALSE(cmd->BuildReturnParse());
    EXPECT_TRUE(cmd->ParseFailed());
}

TEST_F(PayloadTest, PushedCardPass)
{
    SetDWClock([] { return QDateTime(QDate(2013, 6, 1), QTime(12, 0)); });
    auto e = Parse<TParse_Event_CardPass_R>(Hex("00 39 00 03 E7 01 01 45 31 38 39"));
    EXPECT_EQ(e->FDevAddr, Hex("00 00"));
    EXPECT_EQ(e->FCardNo, QByteArray("00000999"));
    EXPECT_EQ(e->FRoomNo, QByteArray("0101"));
    // 0x45 - 0x30 = 15 hex is the refusal bit 0x10 with month 5, coded as in the read events. The
    // accepted pass below sends 35 for the same month.
    EXPECT_FALSE(e->FPassed);
    EXPECT_EQ(e->FPassTime, QDateTime(QDate(2013, 5, 1), QTime(8, 9)));
    auto ok = Parse<TParse_Event_CardPass_R>(Hex("00 39 00 03 E7 01 01 35 31 38 39"));
    EXPECT_TRUE(ok->FPassed);
    EXPECT_FALSE(ok->FTimeFromClock);

    // Month 15, day 105, hour 207: no date. The PC's clock, in whole
    // minutes as every pass time, stands in; a read event falls back alike.
    SetDWClock([] { return QDateTime(QDate(2013, 6, 1), QTime(12, 7, 41, 275)); });
    auto undated = Parse<TParse_Event_CardPass_R>(Hex("00 39 00 03 E7 01 01 3F 99 FF 30"));
    EXPECT_TRUE(undated->FPassed);
    // A missing date does not cost the pass: card and result are kept, and this flag tells a time
    // taken from the clock from one the controller sent.
    EXPECT_TRUE(undated->FTimeFromClock);
    EXPECT_EQ(undated->FPassTime, QDateTime(QDate(2013, 6, 1), QTime(12, 7)));
    auto read = Parse<TParse_DW_ReadEvent_R>(Hex("00 30  00 03 E7 01 01 3F 99 FF 30"));
    ASSERT_EQ(read->FEventCount, 1);
    EXPECT_EQ(read->GetEvent(0).PassTime, QDateTime(QDate(2013, 6, 1), QTime(12, 7)));
}

TEST_F(PayloadTest, ShortRequests)
{
    TParse_DW_ReadCard_S rc;
    rc.FDRAddr = "0";
    rc.FReadType = 0x34;
    rc.FFrameNo = 3;
    rc.DoPackingData();
    EXPECT_EQ(rc.FData, Hex("00 34 00 03"));
    TParse_DW_ClearCard_S cc;
    cc.FDRAddr = "255";
    cc.DoPackingData();
    // The address is decimal text in the object and a single byte in the payload, so "255" becomes
    // FF.
    EXPECT_EQ(cc.FData, Hex("FF 30"));
    TParse_DW_OpenLock_S ol;
    ol.FDRAddr = "1";
    ol.DoPackingData();
    EXPECT_EQ(ol.FData, Hex("01"));
    TParse_DW_ReadHoliday_S rh;
    rh.FDRAddr = "0";
    rh.FRuleIndex = 2;
    rh.DoPackingData();
    EXPECT_EQ(rh.FData, Hex("00 31"));
    TParse_DW_ReadParamter_S rp;
    rp.FDRAddr = "0";
    rp.DoPackingData();
    EXPECT_EQ(rp.FData, Hex("00 30"));
    // The answer to a write is a single result byte without an address: 30 is success and 31 is
    // failure.
    auto ret = Parse<TParse_DW_DownloadCard_R>(Hex("30"));
    EXPECT_TRUE(ret->GetSucc());
    auto fail = Parse<TParse_DW_DownloadCard_R>(Hex("31"));
    EXPECT_FALSE(fail->GetSucc());
}

TEST_F(PayloadTest, SecretsAreMaskedInTraces)
{
    // A write of the parameter block as a whole frame: header, data, checksum.
    QByteArray frame = Hex("A1 01 21 5A 7F 00 00 14 E6 A8 00 01");
    frame.append(QByteArray("\x00\x30"
                            "12345678"
                            "\x01"
                            "1111"
                            "2222"
                            "\x33",
                            20));
    frame.append('\x55');
    const QString line = DatagramTraceText(true, "127.0.0.20", frame);
    // The trace shows the frame in hex, so the password is searched for as the hex of its
    // characters; looking for the plain digits could miss a leak.
    EXPECT_FALSE(line.contains(QString::fromLatin1(QByteArray("12345678").toHex().toUpper())));
    EXPECT_FALSE(line.contains(QString::fromLatin1(QByteArray("1111").toHex().toUpper())));
    EXPECT_TRUE(line.contains(QString::fromLatin1(QByteArray("********").toHex().toUpper())));
    EXPECT_TRUE(line.endsWith("3355"));  // the bytes after the codes stay
    // Other frames pass unchanged; a short one is never read past its end.
    const QByteArray other = Hex("A1 01 0E 5A 7F 00 00 14 E6 AE 00 01 00 AA");
    EXPECT_EQ(MaskDWSecretsInFrame(other), other);
    // Masking must keep the length at every cut, including those that end inside a password,
    // because it overwrites bytes in place of removing them.
    for (int len = 0; len < frame.size(); ++len)
        EXPECT_EQ(MaskDWSecretsInFrame(frame.left(len)).size(), len);
}

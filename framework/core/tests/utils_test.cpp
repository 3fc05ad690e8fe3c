/*
 * Pins down the conversion, rounding, tick, IPv4, SQL, floating-point, list and scope-guard
 * helpers with GoogleTest, largely as tables of input and expected output walked by a loop.
 * SCOPED_TRACE or a streamed message names the row that failed, and the EXPECT_ macros let the
 * remaining rows run. The tick clock and the set of enabled floating-point exceptions are shared
 * by the whole process or thread, so the tests that change them put a harmless state back before
 * they end.
 */
#include "scopeguard.h"
#include "utils.h"

#include <gtest/gtest.h>

#include <QObject>

#include <cfenv>
#include <cmath>
#include <fenv.h>

namespace {

// Takes ints so that a row can list bytes from 0x80 up, such as 0xC9, without a narrowing error
// where char is signed.
ByteString B(std::initializer_list<int> bytes)
{
    ByteString s;
    for (int b : bytes)
        s += char(uint8_t(b));
    return s;
}

// ---- zero-padded decimal -------------------------------------------------------

TEST(ZeroPadded, Table)
{
    struct Case {
        int32_t value;
        // The least total length, sign included. Zero and negative widths add no padding, and a
        // longer number is not cut.
        int width;
        const char *text;
    } cases[] = {
        {-5, 4, "-005"},  // the sign goes first
        {-5, 2, "-5"},
        {-5, 1, "-5"},
        {12345, 3, "12345"},
        {7, 0, "7"},
        {7, -3, "7"},
        {7, 3, "007"},
        {0, 2, "00"},
        {INT32_MIN, 12, "-02147483648"},
        {INT32_MAX, 1, "2147483647"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IntToStrZero(c.value, c.width), QString::fromLatin1(c.text));
        EXPECT_EQ(IntToAnsiStrZero(c.value, c.width), QByteArray(c.text));
    }
}

// ---- packed decimal with the 0x30 offset ----------------------------------------

TEST(Bcd, EncodeTable)
{
    // Each row is checked in both directions. For 1234 in two bytes, the digit pairs 12 and 34 are
    // taken as 0x12 and 0x34, and adding 0x30 gives 0x42 and 0x64.
    struct Case {
        int32_t value;
        // Two digits go into each byte, so n bytes hold values up to 10^(2n) - 1.
        int n;
        ByteString bytes;
    } cases[] = {
        {1234, 2, B({0x42, 0x64})},
        {7, 1, B({0x37})},
        {0, 3, B({0x30, 0x30, 0x30})},
        {99, 1, B({0xC9})},
        {12, 1, B({0x42})},
        {99999999, 4, B({0xC9, 0xC9, 0xC9, 0xC9})},
        {2147483647, 5, B({0x51, 0x77, 0x78, 0x66, 0x77})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(IntToBCDStr(c.value, c.n), c.bytes);
        EXPECT_EQ(BCDStrToInt(c.bytes), c.value);
    }
}

// The requested byte count wins over the value: 12345 in two bytes keeps the digits 2345, and -5
// drops its sign and is encoded as 0005.
TEST(Bcd, OutOfRangeValuesKeepTheLength)
{
    EXPECT_EQ(IntToBCDStr(12345, 2).size(), 2);
    EXPECT_EQ(IntToBCDStr(-5, 2).size(), 2);
    EXPECT_EQ(IntToBCDStr(INT32_MIN, 3).size(), 3);
    EXPECT_TRUE(IntToBCDStr(5, 0).isEmpty());
}

// Decoding takes 0x30 off each byte and then wants both nibbles within 0 to 9. 0x3A leaves 0x0A,
// 0xD0 leaves 0xA0, and 0x20 wraps round to 0xF0.
TEST(Bcd, DecodeRejects)
{
    EXPECT_THROW(BCDStrToInt(B({0x3A})), EConvertError);  // nibble A
    EXPECT_THROW(BCDStrToInt(B({0xD0})), EConvertError);  // high nibble A
    EXPECT_THROW(BCDStrToInt(B({0x20})), EConvertError);  // below the offset
    EXPECT_THROW(BCDStrToInt(ByteString()), EConvertError);
    // A zero pair, then 21 47 48 36 48: every nibble is a digit, so only the range check can
    // refuse it.
    EXPECT_THROW(BCDStrToInt(IntToBCDStr(0, 1) + B({0x51, 0x77, 0x78, 0x66, 0x78})),
                 EConvertError);  // 2147483648
    // Leading zero pairs do not count against the range.
    EXPECT_EQ(BCDStrToInt(B({0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x37})), 7);
}

// ---- big-endian integers -------------------------------------------------------

TEST(BigEndian, Table)
{
    // 258 is 0x0102. One byte keeps just the low 0x02, and wider results are filled with zeros on
    // the left.
    EXPECT_EQ(IntToBytes(258, 1), B({0x02}));
    EXPECT_EQ(IntToBytes(258, 3), B({0x00, 0x01, 0x02}));
    EXPECT_EQ(IntToBytes(258, 5), B({0x00, 0x00, 0x00, 0x01, 0x02}));
    EXPECT_EQ(IntToBytes(0xDEADBEEF, 4), B({0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_TRUE(IntToBytes(258, 0).isEmpty());

    // Only the last four bytes count, so the leading 0x01 drops out.
    EXPECT_EQ(BytesToInt(B({0x01, 0x00, 0x00, 0x01, 0x02})), 258);
    EXPECT_EQ(BytesToInt(B({0xFF, 0xFF, 0xFF, 0xFF})), -1);
    // Three bytes never reach the sign bit, so the result stays positive, unlike the four 0xFF
    // bytes above.
    EXPECT_EQ(BytesToInt(B({0xFF, 0xFF, 0xFF})), 0xFFFFFF);
    EXPECT_EQ(BytesToInt(ByteString()), 0);
    EXPECT_EQ(BytesToInt(B({0x80, 0, 0, 0})), INT32_MIN);
}

// ---- hexadecimal ------------------------------------------------------------------

TEST(Hex, BytesToHexAndBack)
{
    EXPECT_EQ(BytesToHex(B({0x00, 0xAB})), QByteArray("00AB"));
    EXPECT_EQ(BytesToHex(ByteString()), QByteArray());

    struct Case {
        const char *hex;
        // An empty optional means refused input, which is not the same as the empty byte string
        // that "" yields.
        std::optional<ByteString> bytes;
    } cases[] = {
        {"00ab", B({0x00, 0xAB})}, {"00AB", B({0x00, 0xAB})},
        {"414", B({0x41})},  // odd last character ignored
        {"41z", B({0x41})},        {"", ByteString()},
        {"41z2", std::nullopt},  // bad pair reported, not filled with blanks
        {"zz", std::nullopt},      {"4 1", std::nullopt},
        {"0x41", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        EXPECT_EQ(HexToBytes(QByteArray(c.hex)), c.bytes);
    }

    // All 256 byte values, so that the round trip also covers those that are negative in a signed
    // char.
    ByteString all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    EXPECT_EQ(HexToBytes(BytesToHex(all)), all);
}

TEST(Hex, StrToHexText)
{
    // A UTF-16 unit takes at least two digits, so the line feed keeps its zero as 0A, while 0x100
    // below runs to three.
    EXPECT_EQ(StrToHexText(QStringLiteral("A\n")), QStringLiteral("410A"));
    EXPECT_EQ(StrToHexText(QString(QChar(0x4E2D))), QStringLiteral("4E2D"));
    EXPECT_EQ(StrToHexText(QString(QChar(0x100))), QStringLiteral("100"));
    EXPECT_EQ(StrToHexText(QString()), QString());
}

// ---- tests and Boolean texts ---------------------------------------------------

TEST(Texts, DigitsAndBooleans)
{
    // Empty text passes because no character fails, so a caller that needs a digit has to test for
    // emptiness as well.
    EXPECT_TRUE(IsDigits(QString()));
    EXPECT_TRUE(IsDigits(QStringLiteral("0123456789")));
    EXPECT_FALSE(IsDigits(QStringLiteral("12a")));
    EXPECT_FALSE(IsDigits(QStringLiteral("-1")));
    // QChar::isDigit would accept this character; here only ASCII 0 to 9 may pass.
    EXPECT_FALSE(IsDigits(QString(QChar(0x0663))));  // Arabic-Indic three

    // The match is exact: letter case and a trailing blank both count.
    EXPECT_TRUE(IsTrueStr(QStringLiteral("True")));
    EXPECT_FALSE(IsTrueStr(QStringLiteral("true")));
    EXPECT_FALSE(IsTrueStr(QStringLiteral("True ")));
    EXPECT_EQ(BoolToText(true), QStringLiteral("True"));
    EXPECT_EQ(BoolToText(false), QStringLiteral("False"));
}

TEST(Texts, VarIsNullOrEmpty)
{
    EXPECT_TRUE(VarIsNullOrEmpty(QVariant()));
    EXPECT_TRUE(VarIsNullOrEmpty(QVariant(QMetaType::fromType<int>())));  // SQL NULL
    EXPECT_TRUE(VarIsNullOrEmpty(QVariant::fromValue(nullptr)));
    // Zero and an empty string are real values and must not be mistaken for NULL.
    EXPECT_FALSE(VarIsNullOrEmpty(QVariant(0)));
    EXPECT_FALSE(VarIsNullOrEmpty(QVariant(QStringLiteral(""))));
}

// By default a date is month-day-year with dashes and the decimal separator is a point. So
// 31-12-2024 fails on its month and 1,5 on its comma.
TEST(Texts, RegionalChecksUseTheDefaults)
{
    EXPECT_TRUE(IsDateStr(QStringLiteral("12-31-2024")));
    EXPECT_FALSE(IsDateStr(QStringLiteral("31-12-2024")));
    EXPECT_FALSE(IsDateStr(QStringLiteral("02-30-2024")));
    EXPECT_TRUE(IsTimeStr(QStringLiteral("23:59:59")));
    EXPECT_FALSE(IsTimeStr(QStringLiteral("24:00")));
    EXPECT_TRUE(IsDateTimeStr(QStringLiteral("12-31-2024 08:15:00")));
    EXPECT_FALSE(IsDateTimeStr(QStringLiteral("12-31-2024 x")));
    EXPECT_TRUE(IsFloatStr(QStringLiteral("-1.5e3")));
    EXPECT_FALSE(IsFloatStr(QStringLiteral("1,5")));
    EXPECT_FALSE(IsFloatStr(QString()));
}

// ---- rounding ------------------------------------------------------------------------

TEST(RoundFloat, Table)
{
    // 9.999 to two places carries through each nine and gains a digit. 0.005 begins right at the
    // first dropped place and still rounds up to 0.01, while 0.0049 there becomes zero.
    struct Case {
        long double value;
        int digits;
        long double expect;
    } cases[] = {
        {2.5L, 0, 3.0L},  // half away from zero, as the decimal text rounds
        {-2.5L, 0, -3.0L},  {0.125L, 2, 0.13L},  {1234.56789L, 2, 1234.57L},
        {0.005L, 2, 0.01L}, {0.0049L, 2, 0.0L},  {9.999L, 2, 10.0L},
        {0.0009L, 2, 0.0L}, {123.0L, 0, 123.0L}, {1.23456L, 30, 1.23456L},  // decimals capped at 18
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(double(c.value));
        EXPECT_NEAR(double(RoundFloat(c.value, c.digits)), double(c.expect), 1e-12);
    }
    // 1e20 has 21 digits before the point, more than the 18 that are worked with, and must come
    // back unchanged.
    EXPECT_EQ(RoundFloat(1e20L, 2), 1e20L);
    EXPECT_THROW(RoundFloat(INFINITY, 2), EConvertError);
    EXPECT_THROW(RoundFloat(NAN, 2), EConvertError);
}

// ---- ticks -----------------------------------------------------------------------------

class FakeClock : public TickClock {
public:
    // Time stands still until a test writes this field.
    uint32_t now = 0;
    uint32_t Now() const override { return now; }
};

// Runs each test on a clock it controls. TearDown removes that clock while the member is still
// alive, because the global setting only holds a pointer to it.
class TickTest : public ::testing::Test {
protected:
    void SetUp() override { SetTickClock(&clock); }
    void TearDown() override { SetTickClock(nullptr); }
    FakeClock clock;
};

TEST_F(TickTest, DifferenceIsModular)
{
    // From 0xFFFFFFF0 to 16 is 16 ticks up to the wrap and 16 after it, 32 in all. A start one
    // tick ahead of now, as in the last row, reads as 0xFFFFFFFF and not as -1.
    struct Case {
        uint32_t start, now, diff;
    } cases[] = {
        {100, 150, 50},        {0, 0, 0},
        {0xFFFFFFF0u, 16, 32},  // across the wrap: exactly the elapsed time
        {0xFFFFFFFFu, 0, 1},   {1, 0, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        clock.now = c.now;
        EXPECT_EQ(GetTickCount32(), c.now);
        EXPECT_EQ(GetTickDiff(c.start), c.diff) << c.start << " -> " << c.now;
    }
}

TEST(Tick, SteadyClockRestored)
{
    FakeClock fake;
    fake.now = 5;
    SetTickClock(&fake);
    EXPECT_EQ(&GetTickClock(), &fake);
    // Null selects the built-in clock again. The fake is a local variable, so it has to be out of
    // use before this function returns.
    SetTickClock(nullptr);
    EXPECT_NE(&GetTickClock(), &fake);
    const uint32_t a = GetTickCount32();
    EXPECT_LT(GetTickDiff(a), 60000u);  // monotonic, no wrap-around surprise
}

// ---- IPv4 ---------------------------------------------------------------------------

TEST(IPv4, Parse)
{
    // Only four plain decimal parts from 0 to 255 pass. Octal, hexadecimal and shortened forms are
    // refused because inet_aton and its kin read them as addresses, possibly other ones than the
    // user meant.
    struct Case {
        const char *text;
        std::optional<uint32_t> addr;
    } cases[] = {
        {"192.168.0.241", 0xC0A800F1u},
        {"0.0.0.0", 0u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"10.0.0.7", 0x0A000007u},
        {"192.168.0.010", std::nullopt},  // would be octal elsewhere
        {"010.1.1.1", std::nullopt},
        {"10.1", std::nullopt},  // short forms
        {"10.1.2", std::nullopt},
        {"167772161", std::nullopt},
        {"0x0A.0.0.1", std::nullopt},
        {"1.2.3.4.", std::nullopt},
        {".1.2.3", std::nullopt},
        {"1..2.3", std::nullopt},
        {"1.2.3.256", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"+1.2.3.4", std::nullopt},
        {"1.2.3.0004", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseIPv4(QString::fromLatin1(c.text)), c.addr);
    }
    EXPECT_EQ(IPToText(0xC0A800F1u), QStringLiteral("192.168.0.241"));
}

// The first octet is the most significant. The 64-bit type keeps every address positive and leaves
// -1 free to mean that the text is no address.
TEST(IPv4, IntIPOfTheDatabaseColumns)
{
    const struct {
        const char *Text;
        qint64 IntIP;
    } cases[] = {
        {"192.168.1.1", (192LL << 24) + (168 << 16) + (1 << 8) + 1},
        {"255.255.255.255", 0xFFFFFFFFLL},  // above the range of a 32-bit int
        {" 10.0.0.7 ", 0x0A000007LL},
        {"0.0.0.0", 0},
        {"10.0.0.256", -1},
        {"", -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IPToIntIP(QString::fromLatin1(c.Text)), c.IntIP) << c.Text;
}

TEST(IPv4, IsValidIP)
{
    struct Case {
        const char *text;
        bool valid;
    } cases[] = {
        {"192.168.0.241", true},   {"  192.168.0.241  ", true},
        {"192. 168 .0.241", true},  // every blank goes
        {"192.168.0.20", true},    {"127.0.0.2", true},
        {"192.168.0.1", false},    {"192.168.0.255", false},
        {"0.1.2.3", false},        {"255.1.2.3", false},
        {"192.168.255.20", false}, {"192.255.1.20", false},
        {"192.168.0.010", false},  {"10.1", false},
        {"\t192.168.0.20", false}, {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsValidIP(QString::fromLatin1(c.text)), c.valid);
    }
}

TEST(IPv4, Octets)
{
    // Three different leading octets, so that a wrong shift would show.
    const QString ip = QStringLiteral("10.20.30.7");
    EXPECT_EQ(GetIPFirstOctet(ip), 10);
    EXPECT_EQ(GetIPSecondOctet(ip), 20);
    EXPECT_EQ(GetIPThirdOctet(ip), 30);
    EXPECT_EQ(GetIPLastOctet(QStringLiteral("10.0.0.7")), 7);
    EXPECT_EQ(GetIPPrefix(QStringLiteral("10.1.2.3")), QByteArray("10.1.2"));
    EXPECT_EQ(GetIPPrefix(QStringLiteral("192.168.0.241")), QByteArray("192.168.0"));

    // Unparsable (blanks are not removed here) counts as 255.255.255.255.
    for (const char *bad : {" 10.0.0.7", "10.1", "x", "10.0.0.07"}) {
        SCOPED_TRACE(bad);
        const QString t = QString::fromLatin1(bad);
        EXPECT_EQ(GetIPFirstOctet(t), 255);
        EXPECT_EQ(GetIPSecondOctet(t), 255);
        EXPECT_EQ(GetIPThirdOctet(t), 255);
        EXPECT_EQ(GetIPLastOctet(t), 255);
        EXPECT_EQ(GetIPPrefix(t), QByteArray("255.255.255"));
    }
}

// ---- SQL and machine -------------------------------------------------------------

TEST(Machine, QuoteSQL)
{
    EXPECT_EQ(QuoteSQL(QString()), QStringLiteral("NULL"));
    EXPECT_EQ(QuoteSQL(QStringLiteral("O'Brien")), QStringLiteral("'O''Brien'"));
    // The single quote is doubled and then wrapped in two more, which makes four.
    EXPECT_EQ(QuoteSQL(QStringLiteral("'")), QStringLiteral("''''"));
    EXPECT_EQ(QuoteSQL(QStringLiteral("abc")), QStringLiteral("'abc'"));
}

TEST(Machine, ComputerName)
{
    const QString name = GetComputerNameStr();
    EXPECT_FALSE(name.isEmpty());
    EXPECT_LE(name.size(), 30);
}

#if defined(__GLIBC__) && defined(FE_DIVBYZERO)
TEST(Machine, MaskFPUExceptionsSavesAndRestores)
{
    // Starts from a known set, because masking saves whatever is enabled at that moment.
    fedisableexcept(FE_ALL_EXCEPT);
    feenableexcept(FE_DIVBYZERO | FE_INVALID);

    MaskFPUExceptions(true);
    EXPECT_EQ(fegetexcept() & FE_ALL_EXCEPT, 0);
    MaskFPUExceptions(false);
    EXPECT_EQ(fegetexcept() & FE_ALL_EXCEPT, FE_DIVBYZERO | FE_INVALID);

    // A second mask saves the already-masked set, so the restore masks too.
    MaskFPUExceptions(true);
    MaskFPUExceptions(true);
    MaskFPUExceptions(false);
    EXPECT_EQ(fegetexcept() & FE_ALL_EXCEPT, 0);

    // Nothing may stay enabled, or a later test dividing by zero would trap.
    fedisableexcept(FE_ALL_EXCEPT);
}
#endif

// ---- lists --------------------------------------------------------------------------

struct Counted {
    // Live objects: constructors add one and destructors take one off, so zero after a call proves
    // that everything was deleted.
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() { --alive; }
};

TEST(Lists, FreeListAndObjects)
{
    auto *list = new QList<Counted *>{new Counted, new Counted, new Counted};
    // Deletes the objects but leaves the list itself usable, as the append below relies on.
    // FreeListAndObjects deletes the list too and sets the caller's pointer to null.
    ClearListObjects(*list);
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_TRUE(list->isEmpty());
    list->append(new Counted);
    FreeListAndObjects(list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Counted::alive, 0);
    FreeListAndObjects(list);  // null stays null
}

TEST(ScopeGuard, UndoRunsOnlyOnFailureAndKeepsTheFirstError)
{
    int undone = 0;
    {
        // Leaves its scope normally, so the action must not run.
        TOnFailure undo([&] { ++undone; });
    }
    EXPECT_EQ(undone, 0);
    try {
        // The guard is destroyed while the runtime_error unwinds. An exception escaping from it
        // then would end the program through std::terminate, so the one thrown by the action has
        // to be held back and the first must reach the handler.
        TOnFailure undo([&] {
            ++undone;
            throw std::logic_error("undo failed too");
        });
        throw std::runtime_error("the work failed");
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "the work failed");
    }
    EXPECT_EQ(undone, 1);
}

}  // namespace

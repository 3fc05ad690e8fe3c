/*
 * Checks the conversion of dates, times and floating-point numbers to text and back under a
 * TFormatSettings value. Most tests walk a local table of cases, hand the text and the settings to
 * one function and compare with literal results. The round-trip tests give the same settings to
 * the writer and the reader, since separators, names and field order must agree on both sides. A
 * refused text is judged by the false return alone; the output variable is not looked at then. The
 * tests share just the constant kSample, so they can run in any order.
 */
#include "formatsettings.h"

#include <gtest/gtest.h>

namespace {

// The fields are picked to show mix-ups: month 3 and minute 7 differ, one-digit fields tell "m"
// from "mm", hour 14 tells the 24-hour clock from 2 pm, and 42 ms tells "z" (42) from "zzz" (042).
const QDateTime kSample(QDate(2024, 3, 5), QTime(14, 7, 9, 42));  // a Tuesday

// What "mm" means depends on the token before it: in "yyyy-mm-dd hh:mm" the first follows the year
// and gives month 03, the second follows the hour and gives minute 07.
TEST(Format, Tokens)
{
    const TFormatSettings fs;
    struct Case {
        const char *format;
        const char *text;
    } cases[] = {
        {"mm-dd-yyyy", "03-05-2024"},
        {"m/d/yy", "3-5-24"},      // '/' is the date separator
        {"HH:mm:ss", "14:07:09"},  // mm after an hour is minutes
        {"hh:nn:ss:zzz", "14:07:09:042"},
        {"h:n:s.z", "14:7:9.42"},
        {"yyyy-mm-dd hh:mm", "2024-03-05 14:07"},
        {"mm", "03"},
        {"hh mm", "14 07"},  // still after the hour: letters alone reset it
        {"hh yyyy mm", "14 2024 03"},
        {"ddd, d mmm yyyy", "Tue, 5 Mar 2024"},
        {"dddd d mmmm", "Tuesday 5 March"},
        {"aaa aaaa", "Tue Tuesday"},
        {"h:nn am/pm", "2:07 pm"},
        {"h:nn AM/PM", "2:07 PM"},
        {"h:nn a/p", "2:07 p"},
        {"hh:nn ampm", "02:07 PM"},
        {"hh:nn", "14:07"},  // no am/pm after the hour: 24-hour clock
        {"\"at\" hh 'o''clock'", "at 14 oclock"},
        {"ddddd", "03-05-2024"},
        {"tt", "14:07:09"},
        {"t", "14:07"},
        {"c", "03-05-2024 14:07:09"},
        {"x|q", "x|q"},
    };
    for (const Case &c : cases) {
        // All rows share the one expectation below, so a failure would not tell which row it was;
        // the trace adds the format.
        SCOPED_TRACE(c.format);
        EXPECT_EQ(FormatDateTimeStr(QString::fromLatin1(c.format), kSample, fs), QString::fromLatin1(c.text));
    }
}

// The hour is taken modulo 12 and a 0 is shown as 12: 0:05 gives 12 am, 12:05 gives 12 pm, 23:00
// gives 11 PM. The marker is chosen from the 24-hour value.
TEST(Format, TwelveHourClockEdges)
{
    const TFormatSettings fs;
    const QDate d(2024, 1, 1);
    EXPECT_EQ(FormatDateTimeStr("h am/pm", QDateTime(d, QTime(0, 5)), fs), "12 am");
    EXPECT_EQ(FormatDateTimeStr("h am/pm", QDateTime(d, QTime(12, 5)), fs), "12 pm");
    EXPECT_EQ(FormatDateTimeStr("h am/pm", QDateTime(d, QTime(11, 5)), fs), "11 am");
    EXPECT_EQ(FormatDateTimeStr("h:nn ampm", QDateTime(d, QTime(23, 0)), fs), "11:00 PM");
}

TEST(Format, StandardForms)
{
    TFormatSettings fs;
    EXPECT_EQ(DateToStr(kSample.date(), fs), "03-05-2024");
    EXPECT_EQ(TimeToStr(kSample.time(), fs), "14:07:09");
    EXPECT_EQ(DateTimeToStr(kSample, fs), "03-05-2024 14:07:09");
    // At midnight the time is left out.
    EXPECT_EQ(DateTimeToStr(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), fs), "03-05-2024");

    // In a format '/' and ':' stand for the separators of the settings, not for themselves. With
    // both set to '.', "dd/mm/yyyy" and "hh:nn:ss" come out as 05.03.2024 and 14.07.09.
    fs.ShortDateFormat = "dd/mm/yyyy";
    fs.DateSeparator = '.';
    fs.LongTimeFormat = "hh:nn:ss";
    fs.TimeSeparator = '.';
    EXPECT_EQ(DateTimeToStr(kSample, fs), "05.03.2024 14.07.09");
}

// The spreadsheet's number format of a format: separators and literals as
// escaped text, minutes after hours, the point of milliseconds unescaped.
TEST(Format, SpreadsheetNumberFormats)
{
    TFormatSettings fs;
    // A separator other than '-' shows the difference between '/', which becomes the escaped '.',
    // and a '-' in the format, which stays a literal.
    fs.DateSeparator = '.';
    const struct {
        const char *Format, *Excel;
    } cases[] = {{"mm-dd-yyyy", R"(mm\-dd\-yyyy)"},
                 {"dd/mm/yy", R"(dd\.mm\.yy)"},
                 {"c", R"(mm\-dd\-yyyy hh\:mm\:ss)"},
                 {"hh:nn:ss.zzz", R"(hh\:mm\:ss.000)"},
                 {"h:nn am/pm", R"(h\:mm AM/PM)"},
                 {"d mmmm yyyy", "d mmmm yyyy"},
                 {"ddd, d \"de\" mmm", R"(ddd\, d \d\e mmm)"}};
    // Needed by the "c" row, which expands to the short date and the long time. There is no value
    // to look at here, so the time part is there, while DateTimeToStr drops it at midnight.
    fs.ShortDateFormat = "mm-dd-yyyy";
    for (const auto &c : cases)
        EXPECT_EQ(ExcelDateTimeFormat(QLatin1String(c.Format), fs), QLatin1String(c.Excel)) << c.Format;
}

TEST(Format, NamesFollowTheSettings)
{
    TFormatSettings fs;
    // The list starts with Sunday, so Tuesday is index 2, "Di".
    fs.ShortDayNames = QStringList{"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    // Months count from 0 here: index 2 is March.
    fs.LongMonthNames[2] = "März";
    EXPECT_EQ(FormatDateTimeStr("ddd d. mmmm", kSample, fs), QString::fromUtf8("Di 5. März"));
    QDateTime back;
    // Names are matched without regard to case, also outside ASCII: "MÄRZ" finds "März". The
    // format has the year in addition, so that the whole date can be compared.
    ASSERT_TRUE(TryParseDateTimeStr("ddd d. mmmm yyyy", QString::fromUtf8("di 5. MÄRZ 2024"), back, fs));
    EXPECT_EQ(back.date(), kSample.date());
}

// The order of the fields comes from ShortDateFormat, but their width does not: "3-5-2024" is read
// under "mm-dd-yyyy". Blanks around the text are accepted; a wrong separator, a trailing one,
// leftover text or a date not in the calendar is refused.
TEST(Parse, DatesInTheShortDateOrder)
{
    struct Case {
        const char *format;
        QChar sep;
        const char *text;
        QDate date;  // invalid: rejected
    } cases[] = {
        {"mm-dd-yyyy", '-', "03-05-2024", QDate(2024, 3, 5)},
        {"mm-dd-yyyy", '-', " 3-5-2024 ", QDate(2024, 3, 5)},
        {"mm-dd-yyyy", '-', "12-31-99", QDate(1999, 12, 31)},  // two-digit years: a
        {"mm-dd-yyyy", '-', "03-05-24", QDate(2024, 3, 5)},    // window around now
        {"mm-dd-yyyy", '-', "02-29-2023", QDate()},
        {"mm-dd-yyyy", '-', "13-01-2024", QDate()},
        {"mm-dd-yyyy", '-', "03/05/2024", QDate()},  // not this separator
        {"mm-dd-yyyy", '-', "03-05-2024x", QDate()},
        {"mm-dd-yyyy", '-', "03-05-", QDate()},
        {"mm-dd-yyyy", '-', "", QDate()},
        {"dd.mm.yyyy", '.', "05.03.2024", QDate(2024, 3, 5)},
        {"dd/mm/yyyy", '/', "31/12/2024", QDate(2024, 12, 31)},
        {"yyyy/mm/dd", '/', "2024/03/05", QDate(2024, 3, 5)},
        {"yyyy-m-d", '-', "2024-3-5", QDate(2024, 3, 5)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.text);
        // New settings for each row, so that no format or separator carries over to the next.
        TFormatSettings fs;
        fs.ShortDateFormat = QString::fromLatin1(c.format);
        fs.DateSeparator = c.sep;
        QDate out;
        // An invalid expected date stands for a refusal, so this one line checks both outcomes.
        EXPECT_EQ(TryStrToDate(QString::fromLatin1(c.text), out, fs), c.date.isValid());
        if (c.date.isValid()) {
            EXPECT_EQ(out, c.date);
        }
    }
}

TEST(Parse, DayAndMonthAloneAreThisYear)
{
    TFormatSettings fs;
    QDate out;
    ASSERT_TRUE(TryStrToDate("3-5", out, fs));
    EXPECT_EQ(out, QDate(QDate::currentDate().year(), 3, 5));
    // The same text in the other order: 3 is now the day and 5 the month.
    fs.ShortDateFormat = "dd-mm-yyyy";
    ASSERT_TRUE(TryStrToDate("3-5", out, fs));
    EXPECT_EQ(out, QDate(QDate::currentDate().year(), 5, 3));
}

// With a marker the hour must lie in 1 to 12, so "13:00 PM" is refused; 2 PM becomes 2 + 12 = 14,
// 12 AM becomes 0 and 12 PM stays 12. The marker may stand before or after the time. Missing
// minutes and seconds count as 0, but a separator with nothing behind it is refused.
TEST(Parse, Times)
{
    const TFormatSettings fs;
    struct Case {
        const char *text;
        QTime time;
    } cases[] = {
        {"14:07:09", QTime(14, 7, 9)},
        {"14:07", QTime(14, 7)},
        {"14", QTime(14, 0)},
        {"2:07 PM", QTime(14, 7)},
        {"2:07 pm", QTime(14, 7)},
        {"12:00 AM", QTime(0, 0)},
        {"12:30PM", QTime(12, 30)},
        {"AM 9:15", QTime(9, 15)},
        {"14:07:09.042", QTime(14, 7, 9, 42)},
        {"24:00", QTime()},
        {"13:00 PM", QTime()},
        {"14:60", QTime()},
        {"14:", QTime()},
        {"14.07", QTime()},
        {"", QTime()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QTime out;
        EXPECT_EQ(TryStrToTime(QString::fromLatin1(c.text), out, fs), c.time.isValid());
        if (c.time.isValid()) {
            EXPECT_EQ(out, c.time);
        }
    }
}

TEST(Parse, DateTimes)
{
    const TFormatSettings fs;
    QDateTime out;
    ASSERT_TRUE(TryStrToDateTime("03-05-2024 14:07:09", out, fs));
    EXPECT_EQ(out, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    // A date alone means midnight, which matches DateTimeToStr leaving out the time at midnight.
    ASSERT_TRUE(TryStrToDateTime("03-05-2024", out, fs));
    EXPECT_EQ(out, QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    ASSERT_TRUE(TryStrToDateTime("14:07", out, fs));  // a time alone is on the zero date
    EXPECT_EQ(out, QDateTime(QDate(1899, 12, 30), QTime(14, 7)));
    // A bad time fails the whole text; the good date before it is not returned as a partial
    // success.
    EXPECT_FALSE(TryStrToDateTime("03-05-2024 25:00", out, fs));
    EXPECT_FALSE(TryStrToDateTime("03-05-2024 14:07 x", out, fs));
}

// Every format written by FormatDateTimeStr reads back to the same value.
TEST(RoundTrip, FormatThenParse)
{
    // Edge values: late fields at the end of a year, a leap day in the hour that a 12-hour clock
    // shows as 12 am, and noon, which it shows as 12 pm. None is exactly midnight.
    const QDateTime values[] = {
        kSample,
        QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58, 999)),
        QDateTime(QDate(2024, 2, 29), QTime(0, 0, 1)),
        QDateTime(QDate(2030, 1, 1), QTime(12, 0)),
    };
    // The formats carry the full date and the time down to milliseconds, or the comparison with
    // the value would fail. In the third, kSample becomes "2024y3m5d 14:7:9:42", and the 42 must
    // be read as 42 ms, not as a fraction.
    const char *formats[] = {
        "mm-dd-yyyy hh:nn:ss.zzz",
        "dd/mm/yyyy HH:mm:ss:zzz",  // Delphi-style mm after HH: minutes
        "yyyy\"y\"m\"m\"d\"d\" h:n:s:z",
        "dddd, mmmm d, yyyy hh:mm:ss:zzz",
        "ddd dd mmm yyyy h:nn:ss:zzz am/pm",
        "aaaa d-m-yyyy hh:nn:ss:zzz ampm",
        "c:zzz",
    };
    TFormatSettings fs;
    fs.DateSeparator = '.';
    for (const char *f : formats) {
        for (const QDateTime &v : values) {
            const QString text = FormatDateTimeStr(QString::fromLatin1(f), v, fs);
            SCOPED_TRACE(std::string(f) + " -> " + text.toStdString());
            QDateTime back;
            // ASSERT, since after a failed parse there is nothing worth comparing.
            ASSERT_TRUE(TryParseDateTimeStr(QString::fromLatin1(f), text, back, fs));
            EXPECT_EQ(back, v);
        }
    }
}

TEST(RoundTrip, StandardFormsUnderOtherSettings)
{
    TFormatSettings fs;
    fs.ShortDateFormat = "dd-mmm-yyyy";  // names: read back through the tokens
    fs.LongTimeFormat = "h:nn:ss am/pm";
    // No milliseconds: the long time format set above does not write them, so they could not come
    // back.
    const QDateTime v(QDate(2024, 11, 30), QTime(18, 30, 5));
    const QString text = DateTimeToStr(v, fs);
    EXPECT_EQ(text, "30-Nov-2024 6:30:05 pm");
    QDateTime back;
    ASSERT_TRUE(TryStrToDateTime(text, back, fs));
    EXPECT_EQ(back, v);
    QDate d;
    ASSERT_TRUE(TryStrToDate(DateToStr(v.date(), fs), d, fs));
    EXPECT_EQ(d, v.date());
    QTime t;
    ASSERT_TRUE(TryStrToTime(TimeToStr(v.time(), fs), t, fs));
    EXPECT_EQ(t, v.time());
}

TEST(Parse, FormatDrivenRejects)
{
    const TFormatSettings fs;
    QDateTime out;
    // The day name must agree with the date: 2024-03-05 is a Tuesday.
    EXPECT_FALSE(TryParseDateTimeStr("ddd mm-dd-yyyy", "Wed 03-05-2024", out, fs));
    // The counterpart of the refusal above: the same format with the right day name passes, in
    // lower case too.
    EXPECT_TRUE(TryParseDateTimeStr("ddd mm-dd-yyyy", "tue 03-05-2024", out, fs));
    EXPECT_FALSE(TryParseDateTimeStr("mmm d yyyy", "Foo 5 2024", out, fs));
    EXPECT_FALSE(TryParseDateTimeStr("hh:nn am/pm", "13:00 pm", out, fs));
    // "zzz" wants three digits; a lone 5 is refused rather than taken as 5 or 500 ms.
    EXPECT_FALSE(TryParseDateTimeStr("hh:nn:ss.zzz", "10:00:00.5", out, fs));
    EXPECT_FALSE(TryParseDateTimeStr("'at' hh", "on 10", out, fs));
    // Nothing to read is a failure, even though the text matches the format.
    EXPECT_FALSE(TryParseDateTimeStr("", "", out, fs));
}

// One side of the decimal point may be missing, but not both, and an "e" needs digits after it.
// Thousands separators, hex and the names of special values are refused. 1e400 is beyond the range
// of a double and is refused, not turned into infinity.
TEST(Numbers, FloatText)
{
    TFormatSettings fs;
    struct Case {
        const char *text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},    {" -1.5 ", true, -1.5}, {"+2", true, 2},         {".5", true, 0.5},
        {"5.", true, 5},       {"1e3", true, 1000},    {"1.5E-2", true, 0.015}, {"1,5", false, 0},
        {"1,000.5", false, 0}, {"1e", false, 0},       {".", false, 0},         {"", false, 0},
        {"inf", false, 0},     {"nan", false, 0},      {"1e400", false, 0},     {"0x10", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // A start value that no row expects: a success that leaves v unwritten fails the
        // comparison below.
        double v = -99;
        EXPECT_EQ(TryStrToFloat(QString::fromLatin1(c.text), v, fs), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v, c.value);
        }
    }
    fs.DecimalSeparator = ',';
    double v = 0;
    EXPECT_TRUE(TryStrToFloat("1,25", v, fs));
    EXPECT_DOUBLE_EQ(v, 1.25);
    EXPECT_FALSE(TryStrToFloat("1.25", v, fs));
}

// Numbers are written with up to 15 significant digits. 123456789012345 just fits; 1e15 would need
// 16 and changes to the exponent form, as do very small values such as 1.5e-7.
TEST(Numbers, FloatToStr)
{
    TFormatSettings fs;
    struct Case {
        double value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {1.5, "1.5"},
        {-1.5, "-1.5"},
        {100, "100"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {0.00001, "0.00001"},
        {1.5e-7, "1.5E-7"},
        {-2.5e20, "-2.5E20"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FloatToStr(c.value, fs), QString::fromLatin1(c.text));
    }
    fs.DecimalSeparator = ',';
    EXPECT_EQ(FloatToStr(2.75, fs), "2,75");
    double back = 0;
    ASSERT_TRUE(TryStrToFloat(FloatToStr(1.0 / 7, fs), back, fs));
    // 15 digits do not hold a double exactly: 1/7 is written as 0,142857142857143, about 1.4e-16
    // off, so equality would fail here.
    EXPECT_NEAR(back, 1.0 / 7, 1e-15);
}

}  // namespace

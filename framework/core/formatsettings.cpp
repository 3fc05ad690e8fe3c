/*
 * Turns dates, times and floating-point numbers into text and back, using the formats, names and
 * separators in a TFormatSettings. Tokenize breaks a format string into a list of Tok, and the
 * writer, the reader and the translator to Qt and spreadsheet formats all walk that list, so a new
 * token kind needs a case in each of them. The TryStr functions for dates and times first scan
 * plain numbers, then fall back on the tokens of the configured formats. A failed parse returns
 * false and leaves the output untouched. Numbers take a separate path without tokens.
 */
#include "formatsettings.h"

#include "decimaldigits.h"

#include <QList>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

// The object is built on the first call and shared from then on; a change made through the
// reference is seen by everyone who reads the settings here.
TFormatSettings &FormatSettings()
{
    static TFormatSettings settings;
    return settings;
}

namespace {

// The zero date of the classic date-time: day 0 of the serial date count.
const QDate kZeroDate(1899, 12, 30);

// ---- Tokens ------------------------------------------------------------------

struct Tok {
    enum Kind {
        Literal,  // text: written and matched as it stands
        Blank,    // one blank in the format: one or more blanks in a text
        Day,      // count 1 or 2
        DayShortName,
        DayLongName,
        Month,  // count 1 or 2
        MonthShortName,
        MonthLongName,
        Year2,
        Year4,
        Hour,          // count 1 or 2; twelve: a 12-hour clock
        Minute,        // count 1 or 2
        Second,        // count 1 or 2
        MSec,          // count 1 to 3
        AmPmText,      // text: am form, alt: pm form, both from the format itself
        AmPmSettings,  // TimeAMString / TimePMString
        OptTimeBegin,  // the time part of "c", left out at midnight
        OptTimeEnd,
    };
    Kind kind = Literal;
    // The length of the letter run, already capped for hours, minutes, seconds and milliseconds.
    // The year kinds keep the raw length, but their kind decides the width.
    int count = 0;
    // Set on Hour tokens alone, by looking ahead for an am/pm form.
    bool twelve = false;
    QString text;
    QString alt;
};

bool StartsWithCI(const QString &s, int pos, QLatin1String what)
{
    // Near the end of the text mid gives a shorter view, so the comparison fails instead of
    // reading past the end.
    return QStringView(s).mid(pos, what.size()).compare(what, Qt::CaseInsensitive) == 0;
}

// Each space becomes a Blank of its own, and neighbouring other characters merge into one Literal:
// " - " gives Blank, "-", Blank. Merging also works across calls, so a separator and the quoted
// text after it end up in the same token.
void AddLiteral(QList<Tok> &out, const QString &text)
{
    for (QChar c : text) {
        if (c == QLatin1Char(' ')) {
            out.append(Tok{Tok::Blank, 0, false, {}, {}});
            continue;
        }
        if (!out.isEmpty() && out.last().kind == Tok::Literal)
            out.last().text += c;
        else
            out.append(Tok{Tok::Literal, 0, false, QString(c), {}});
    }
}

// Splits a format into tokens the way the classic formatter reads it: a
// letter run counts its repeats; "m" right after an hour token means minutes;
// an hour is on the 12-hour clock when an am/pm form follows before the next
// hour token. "c", "t", "tt", "ddddd" and "dddddd" pull in the formats of
// the settings, one level deep.
void Tokenize(const QString &fmt, const TFormatSettings &fs, QList<Tok> &out, int level)
{
    // The caller's format is level 0 and a format it pulls in is level 1; anything that one pulls
    // in is dropped. Without the limit a ShortDateFormat that contains "ddddd" or "c" would
    // recurse without end.
    if (level >= 2)
        return;
    QChar lastToken = QLatin1Char(' ');
    const int n = int(fmt.size());
    int i = 0;
    while (i < n) {
        const QChar starter = fmt[i];
        QChar token = starter.toUpper();
        if (token >= QLatin1Char('A') && token <= QLatin1Char('Z')) {
            // Separators are not letters and leave lastToken alone, so in "hh:mm" the H is still
            // remembered at "mm". The token then counts as N, so a second "mm" in the same format
            // is a month again.
            if (token == QLatin1Char('M') && lastToken == QLatin1Char('H'))
                token = QLatin1Char('N');
            lastToken = token;
        }
        int count = 1;
        // Measures the run without regard to case, so "Mm" is one run of two, and moves i past it.
        auto takeRun = [&] {
            count = 1;
            while (i + count < n && fmt[i + count].toUpper() == starter.toUpper())
                ++count;
            i += count;
        };
        // Characters outside Latin-1 become 0 here and land in the default case, which copies the
        // original character.
        const char t = token.toLatin1();
        switch (t) {
        case 'Y':
            takeRun();
            // "y" and "yy" give the two-digit year, three or more letters the four-digit one.
            out.append(Tok{count <= 2 ? Tok::Year2 : Tok::Year4, count, false, {}, {}});
            break;
        case 'M':
            takeRun();
            if (count <= 2)
                out.append(Tok{Tok::Month, count, false, {}, {}});
            else
                out.append(Tok{count == 3 ? Tok::MonthShortName : Tok::MonthLongName, count, false, {}, {}});
            break;
        case 'D':
            takeRun();
            if (count <= 2)
                out.append(Tok{Tok::Day, count, false, {}, {}});
            else if (count == 3)
                out.append(Tok{Tok::DayShortName, count, false, {}, {}});
            else if (count == 4)
                out.append(Tok{Tok::DayLongName, count, false, {}, {}});
            else
                Tokenize(count == 5 ? fs.ShortDateFormat : fs.LongDateFormat, fs, out, level + 1);
            break;
        case 'H': {
            takeRun();
            bool twelve = false;
            bool quoted = false;
            // Looks past the hour for the first "a" or "h" outside quotes. The first "a" settles
            // the matter even if it starts no am/pm form, and another hour token ends the search.
            // In "h:nn 'at' am/pm" the quoted "a" is passed over, and the hour is on the 12-hour
            // clock.
            for (int p = i; p < n; ++p) {
                const QChar c = fmt[p];
                if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                    quoted = !quoted;
                } else if (!quoted && (c == QLatin1Char('a') || c == QLatin1Char('A'))) {
                    twelve = StartsWithCI(fmt, p, QLatin1String("am/pm")) ||
                             StartsWithCI(fmt, p, QLatin1String("a/p")) ||
                             StartsWithCI(fmt, p, QLatin1String("ampm"));
                    break;
                } else if (!quoted && (c == QLatin1Char('h') || c == QLatin1Char('H'))) {
                    break;
                }
            }
            out.append(Tok{Tok::Hour, qMin(count, 2), twelve, {}, {}});
            break;
        }
        case 'N':
            takeRun();
            out.append(Tok{Tok::Minute, qMin(count, 2), false, {}, {}});
            break;
        case 'S':
            takeRun();
            out.append(Tok{Tok::Second, qMin(count, 2), false, {}, {}});
            break;
        case 'Z':
            takeRun();
            out.append(Tok{Tok::MSec, qMin(count, 3), false, {}, {}});
            break;
        case 'T':
            takeRun();
            Tokenize(count == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, fs, out, level + 1);
            break;
        case 'C':
            takeRun();
            Tokenize(fs.ShortDateFormat, fs, out, level + 1);
            // One level down the time format would be dropped by the level limit, so the markers
            // and the blank are left out too; otherwise a stray blank would remain after the date.
            if (level + 1 < 2) {
                out.append(Tok{Tok::OptTimeBegin, 0, false, {}, {}});
                out.append(Tok{Tok::Blank, 0, false, {}, {}});
                Tokenize(fs.LongTimeFormat, fs, out, level + 1);
                out.append(Tok{Tok::OptTimeEnd, 0, false, {}, {}});
            }
            break;
        case 'A':
            if (StartsWithCI(fmt, i, QLatin1String("am/pm"))) {
                // Both forms are cut from the format itself, so its spelling is kept: "AM/pm"
                // writes "AM" in the morning and "pm" after noon.
                out.append(Tok{Tok::AmPmText, 0, false, fmt.mid(i, 2), fmt.mid(i + 3, 2)});
                i += 5;
            } else if (StartsWithCI(fmt, i, QLatin1String("a/p"))) {
                out.append(Tok{Tok::AmPmText, 0, false, fmt.mid(i, 1), fmt.mid(i + 2, 1)});
                i += 3;
            } else if (StartsWithCI(fmt, i, QLatin1String("ampm"))) {
                out.append(Tok{Tok::AmPmSettings, 0, false, {}, {}});
                i += 4;
            } else if (StartsWithCI(fmt, i, QLatin1String("aaaa"))) {
                out.append(Tok{Tok::DayLongName, 4, false, {}, {}});
                i += 4;
            } else if (StartsWithCI(fmt, i, QLatin1String("aaa"))) {
                out.append(Tok{Tok::DayShortName, 3, false, {}, {}});
                i += 3;
            } else {
                AddLiteral(out, QString(starter));
                ++i;
            }
            break;
        case '/':
            // An unquoted slash stands for the configured separator, whatever character that is; a
            // slash inside quotes stays a slash.
            AddLiteral(out, QString(fs.DateSeparator));
            ++i;
            break;
        case ':':
            AddLiteral(out, QString(fs.TimeSeparator));
            ++i;
            break;
        case '\'':
        case '"': {
            // Text up to the same kind of quote is literal, so the other kind can stand inside it.
            // With no closing quote the rest of the format is taken, and an empty pair adds
            // nothing.
            int end = int(fmt.indexOf(starter, i + 1));
            if (end < 0)
                end = n;
            AddLiteral(out, fmt.mid(i + 1, end - i - 1));
            i = qMin(end + 1, n);
            break;
        }
        default:
            AddLiteral(out, QString(starter));
            ++i;
            break;
        }
    }
}

QList<Tok> Tokens(const QString &fmt, const TFormatSettings &fs)
{
    QList<Tok> out;
    Tokenize(fmt, fs, out, 0);
    return out;
}

QString Pad(int value, int digits)
{
    // The width is a minimum: 7 with two digits gives "07", while a longer number is written in
    // full.
    return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
}

QString Name(const QStringList &names, int index)
{
    // A name list that is too short yields an empty text instead of an out-of-range access.
    return index >= 0 && index < names.size() ? names[index] : QString();
}

// Sunday first, as the day-name lists are kept.
int DayIndex(const QDate &d)
{
    // Qt counts Monday as 1 and Sunday as 7; the remainder turns Sunday into 0 and leaves the
    // others as they are.
    return d.dayOfWeek() % 7;
}

int ExpandTwoDigitYear(int yy)
{
    // The 50-year window that ends 50 years ahead of this year.
    const int pivot = QDate::currentDate().year() - 50;
    // Puts the two digits into the pivot's century and moves on by 100 years if that falls before
    // the pivot. With 2030 as the current year the pivot is 1980: 80 stays 1980, while 79 becomes
    // 2079.
    int year = yy + pivot / 100 * 100;
    if (year < pivot)
        year += 100;
    return year;
}

// ---- Parsing ---------------------------------------------------------------

class Scanner {
public:
    Scanner(const QString &text) : s_(text) {}

    bool AtEnd() const { return pos_ >= s_.size(); }
    int Pos() const { return pos_; }
    void SetPos(int p) { pos_ = p; }

    void SkipBlanks()
    {
        while (pos_ < s_.size() && s_[pos_] == QLatin1Char(' '))
            ++pos_;
    }
    bool AtEndAfterBlanks()
    {
        SkipBlanks();
        return AtEnd();
    }
    // 1..maxDigits ASCII digits; digitsRead tells how many.
    bool Number(int maxDigits, int &value, int *digitsRead = nullptr)
    {
        // On failure neither the position nor the outputs change. Digits beyond maxDigits stay in
        // the text for the next step: with a limit of 4, "20245" gives 2024 and leaves the "5".
        int k = 0;
        int v = 0;
        while (k < maxDigits && pos_ + k < s_.size() && s_[pos_ + k] >= QLatin1Char('0') &&
               s_[pos_ + k] <= QLatin1Char('9')) {
            v = v * 10 + (s_[pos_ + k].unicode() - '0');
            ++k;
        }
        if (k == 0)
            return false;
        pos_ += k;
        value = v;
        if (digitsRead)
            *digitsRead = k;
        return true;
    }
    bool Char(QChar c)
    {
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    bool Text(const QString &t)
    {
        // An empty text would match at every position. ScanTime relies on this refusal, as an
        // empty TimeAMString would otherwise turn every hour into a morning one.
        if (t.isEmpty())
            return false;
        if (QStringView(s_).mid(pos_, t.size()).compare(t, Qt::CaseInsensitive) == 0) {
            pos_ += int(t.size());
            return true;
        }
        return false;
    }
    // The longest of the names found here; its index, or -1.
    int OneOf(const QStringList &names)
    {
        // Taking the longest match keeps the list order from mattering when one name is the
        // beginning of another. Empty names are skipped, because their length does not exceed the
        // starting length of 0, and of equal matches the first wins.
        int best = -1;
        qsizetype bestLen = 0;
        for (int k = 0; k < names.size(); ++k) {
            const QString &nm = names[k];
            if (nm.size() > bestLen &&
                QStringView(s_).mid(pos_, nm.size()).compare(nm, Qt::CaseInsensitive) == 0) {
                best = k;
                bestLen = nm.size();
            }
        }
        if (best >= 0)
            pos_ += int(bestLen);
        return best;
    }

private:
    // A reference, not a copy: the text must outlive the scanner, so a temporary must not be
    // passed in.
    const QString &s_;
    int pos_ = 0;
};

enum class DateOrder { MDY, DMY, YMD };

// The first d, m or y outside quotes decides the order; the rest of the format is not looked at. A
// format with none of them counts as month first.
DateOrder OrderOf(const QString &shortDateFormat)
{
    bool quoted = false;
    QChar quote;
    for (QChar c : shortDateFormat) {
        if (quoted) {
            // Just the quote character that opened the text closes it, so an apostrophe inside
            // double quotes does not end it early.
            if (c == quote)
                quoted = false;
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quoted = true;
            quote = c;
            continue;
        }
        switch (c.toUpper().toLatin1()) {
        case 'D':
            return DateOrder::DMY;
        case 'M':
            return DateOrder::MDY;
        case 'Y':
            return DateOrder::YMD;
        default:
            break;
        }
    }
    return DateOrder::MDY;
}

// Two or three numbers joined by the date separator, in the order of the
// short date format; two numbers are day and month of this year.
bool ScanDate(Scanner &sc, QDate &out, const TFormatSettings &fs)
{
    sc.SkipBlanks();
    // l1 and l3 hold the digit counts of the first and third number, because the year may be
    // either of them, depending on the order.
    int n1 = 0, n2 = 0, n3 = 0, l3 = 0, l1 = 0;
    if (!sc.Number(4, n1, &l1))
        return false;
    sc.SkipBlanks();
    if (!sc.Char(fs.DateSeparator))
        return false;
    sc.SkipBlanks();
    if (!sc.Number(4, n2))
        return false;
    // Remembered before the optional blanks, so that with no second separator the scan can go back
    // to the end of the second number. In "3/4 10:20" the time is then read from there.
    const int save = sc.Pos();
    sc.SkipBlanks();
    int y = 0, m = 0, d = 0;
    const DateOrder order = OrderOf(fs.ShortDateFormat);
    if (sc.Char(fs.DateSeparator)) {
        sc.SkipBlanks();
        if (!sc.Number(4, n3, &l3))
            return false;
        int yearDigits = l3;
        switch (order) {
        case DateOrder::MDY:
            y = n3, m = n1, d = n2;
            break;
        case DateOrder::DMY:
            y = n3, d = n1, m = n2;
            break;
        case DateOrder::YMD:
            y = n1, m = n2, d = n3, yearDigits = l1;
            break;
        }
        // The digits typed count, not the value: "24" is expanded to a full year, while "0024"
        // stays the year 24.
        if (yearDigits <= 2)
            y = ExpandTwoDigitYear(y);
    } else {
        sc.SetPos(save);
        y = QDate::currentDate().year();
        // Without a year, year-first formats read month and then day, the same as month-first
        // ones.
        if (order == DateOrder::DMY)
            d = n1, m = n2;
        else
            m = n1, d = n2;
    }
    const QDate date(y, m, d);
    // Refuses days that do not exist, such as 31 February, and any field out of range.
    if (!date.isValid())
        return false;
    out = date;
    return true;
}

// Hours [sep minutes [sep seconds [decimal msecs]]] with am/pm before or after.
bool ScanTime(Scanner &sc, QTime &out, const TFormatSettings &fs)
{
    sc.SkipBlanks();
    // Returns the hours to add, 0 or 12, or -1 when there is no marker. The configured texts are
    // tried first, but the plain "AM" and "PM" are accepted under any settings.
    auto ampm = [&]() -> int {
        if (sc.Text(fs.TimeAMString) || sc.Text(QStringLiteral("AM")))
            return 0;
        if (sc.Text(fs.TimePMString) || sc.Text(QStringLiteral("PM")))
            return 12;
        return -1;
    };
    int baseHour = ampm();
    if (baseHour >= 0)
        sc.SkipBlanks();
    int h = 0, mi = 0, s = 0, ms = 0;
    if (!sc.Number(2, h))
        return false;
    sc.SkipBlanks();
    // Minutes and seconds are optional, so "10" alone is 10:00. Once a separator has been read,
    // though, a number must follow it.
    if (sc.Char(fs.TimeSeparator)) {
        sc.SkipBlanks();
        if (!sc.Number(2, mi))
            return false;
        sc.SkipBlanks();
        if (sc.Char(fs.TimeSeparator)) {
            sc.SkipBlanks();
            if (!sc.Number(2, s))
                return false;
            // The digits after the decimal separator are a count of milliseconds, not a fraction:
            // "5" there means 5 ms, "500" half a second.
            if (sc.Char(fs.DecimalSeparator) && !sc.Number(3, ms))
                return false;
        }
    }
    sc.SkipBlanks();
    // A marker behind the time is looked for only if none stood in front; a second one stays
    // unread, and the callers then reject the text.
    if (baseHour < 0)
        baseHour = ampm();
    // With a marker the hour must be 1 to 12. Twelve becomes 0 before the offset is added, so 12
    // AM is 0, 12 PM is 12 and 3 PM is 15.
    if (baseHour >= 0) {
        if (h == 0 || h > 12)
            return false;
        if (h == 12)
            h = 0;
        h += baseHour;
    }
    const QTime t(h, mi, s, ms);
    // Without a marker this is the check that stops 24:00 or a minute of 60.
    if (!t.isValid())
        return false;
    out = t;
    return true;
}

struct Parsed {
    // -1 means that the text gave no such part, which BuildDateTime needs to tell from a real
    // value. Minutes, seconds and milliseconds simply default to 0.
    int year = -1, month = -1, day = -1;
    int hour = -1, minute = 0, second = 0, msec = 0;
    int ampm = -1;  // 0 am, 1 pm
    bool twelve = false;
    int dayName = -1;
};

// Walks tokens and text side by side without ever going back to try another reading. On failure p
// may be partly filled, so callers must drop it.
bool MatchTokens(const QList<Tok> &toks, Scanner &sc, Parsed &p, const TFormatSettings &fs)
{
    for (int k = 0; k < toks.size(); ++k) {
        const Tok &t = toks[k];
        int v = 0, len = 0;
        switch (t.kind) {
        case Tok::Literal:
            if (!sc.Text(t.text))
                return false;
            break;
        case Tok::Blank:
            // At least one blank is required here; further ones are optional.
            if (!sc.Char(QLatin1Char(' ')))
                return false;
            sc.SkipBlanks();
            break;
        case Tok::Day:
            // Up to two digits are taken whatever the token's count, so "d" also reads "07".
            // Formats without separators split by width: with "ddmm", "0102" is day 1 and month 2.
            if (!sc.Number(2, p.day))
                return false;
            break;
        case Tok::DayShortName:
        case Tok::DayLongName:
            p.dayName = sc.OneOf(t.kind == Tok::DayShortName ? fs.ShortDayNames : fs.LongDayNames);
            if (p.dayName < 0)
                return false;
            break;
        case Tok::Month:
            if (!sc.Number(2, p.month))
                return false;
            break;
        case Tok::MonthShortName:
        case Tok::MonthLongName: {
            const int idx = sc.OneOf(t.kind == Tok::MonthShortName ? fs.ShortMonthNames : fs.LongMonthNames);
            if (idx < 0)
                return false;
            p.month = idx + 1;
            break;
        }
        case Tok::Year2:
            // Stops after two digits, so a four-digit year does not fit a "yy" format: its last
            // two digits are left over and fail at the next token or at the end.
            if (!sc.Number(2, v, &len))
                return false;
            p.year = ExpandTwoDigitYear(v);
            break;
        case Tok::Year4:
            if (!sc.Number(4, v, &len))
                return false;
            // A short entry is accepted for "yyyy" and expanded like a two-digit year; three or
            // four digits are taken as they are.
            p.year = len <= 2 ? ExpandTwoDigitYear(v) : v;
            break;
        case Tok::Hour:
            if (!sc.Number(2, p.hour))
                return false;
            p.twelve = p.twelve || t.twelve;
            break;
        case Tok::Minute:
            if (!sc.Number(2, p.minute))
                return false;
            break;
        case Tok::Second:
            if (!sc.Number(2, p.second))
                return false;
            break;
        case Tok::MSec:
            if (!sc.Number(3, v, &len))
                return false;
            // "zzz" insists on three digits, since "5" would be unclear there; -1 marks the
            // refusal. "z" and "zz" take the number as written.
            p.msec = t.count == 3 && len < 3 ? -1 : v;
            if (p.msec < 0)
                return false;
            break;
        case Tok::AmPmText:
            if (sc.Text(t.text))
                p.ampm = 0;
            else if (sc.Text(t.alt))
                p.ampm = 1;
            else
                return false;
            break;
        case Tok::AmPmSettings:
            if (sc.Text(fs.TimeAMString))
                p.ampm = 0;
            else if (sc.Text(fs.TimePMString))
                p.ampm = 1;
            else
                return false;
            break;
        case Tok::OptTimeBegin: {
            const int save = sc.Pos();
            // If the text ends here, the tokens of the time part are skipped and a date alone
            // satisfies "c". The inner loop stops on OptTimeEnd, and the outer one steps over it.
            if (sc.AtEndAfterBlanks()) {
                while (k < toks.size() && toks[k].kind != Tok::OptTimeEnd)
                    ++k;
            } else {
                // Gives back the blanks just skipped, because the Blank token that follows has to
                // find one.
                sc.SetPos(save);
            }
            break;
        }
        case Tok::OptTimeEnd:
            break;
        }
    }
    return true;
}

bool BuildDateTime(const Parsed &p, QDateTime &out)
{
    // A text without any date part lands on the zero date, which TryStrToTime uses to recognise a
    // pure time.
    QDate date = kZeroDate;
    if (p.day >= 0 || p.month >= 0 || p.year >= 0) {
        // Missing parts are filled with this year, January and day 1, so a month of 5 alone means
        // 1 May of this year.
        const int y = p.year >= 0 ? p.year : QDate::currentDate().year();
        date = QDate(y, p.month >= 0 ? p.month : 1, p.day >= 0 ? p.day : 1);
        if (!date.isValid())
            return false;
    }
    // A weekday name is checked against the date, not used to find one. On its own it is compared
    // with the zero date, which is a Saturday.
    if (p.dayName >= 0 && DayIndex(date) != p.dayName)
        return false;
    int h = p.hour >= 0 ? p.hour : 0;
    // The same rule as in ScanTime: the hour must be 1 to 12, and the remainder sends 12 am to 0
    // and 12 pm to 12. A marker without an hour has no effect.
    if (p.ampm >= 0 && (p.twelve || p.hour >= 0)) {
        if (h == 0 || h > 12)
            return false;
        h = h % 12 + (p.ampm == 1 ? 12 : 0);
    }
    const QTime time(h, p.minute, p.second, p.msec);
    if (!time.isValid())
        return false;
    out = QDateTime(date, time);
    return true;
}

bool ParseWithFormat(const QString &format, const QString &text, QDateTime &out, const TFormatSettings &fs)
{
    // An empty format has no tokens and would accept a blank text as the zero date at midnight.
    if (format.isEmpty())
        return false;
    Scanner sc(text);
    sc.SkipBlanks();
    Parsed p;
    // The whole text must be used up; blanks before and after it are allowed.
    if (!MatchTokens(Tokens(format, fs), sc, p, fs) || !sc.AtEndAfterBlanks())
        return false;
    return BuildDateTime(p, out);
}

}  // namespace

// ---- Formatting ----------------------------------------------------------------

QString FormatDateTimeStr(const QString &format, const QDateTime &value, const TFormatSettings &fs)
{
    // A null or invalid value is still written, as the zero date and midnight, so callers that
    // want an empty text must test for that themselves.
    const QDate date = value.date().isValid() ? value.date() : kZeroDate;
    const QTime time = value.time().isValid() ? value.time() : QTime(0, 0);
    // Compares down to the millisecond, so 00:00:00.001 still shows its time under "c".
    const bool midnight = time == QTime(0, 0);
    const QList<Tok> toks = Tokens(format, fs);
    QString out;
    for (int k = 0; k < toks.size(); ++k) {
        const Tok &t = toks[k];
        switch (t.kind) {
        case Tok::Literal:
            out += t.text;
            break;
        case Tok::Blank:
            out += QLatin1Char(' ');
            break;
        case Tok::Day:
            out += Pad(date.day(), t.count);
            break;
        case Tok::DayShortName:
            out += Name(fs.ShortDayNames, DayIndex(date));
            break;
        case Tok::DayLongName:
            out += Name(fs.LongDayNames, DayIndex(date));
            break;
        case Tok::Month:
            out += Pad(date.month(), t.count);
            break;
        case Tok::MonthShortName:
            out += Name(fs.ShortMonthNames, date.month() - 1);
            break;
        case Tok::MonthLongName:
            out += Name(fs.LongMonthNames, date.month() - 1);
            break;
        case Tok::Year2:
            out += Pad(date.year() % 100, 2);
            break;
        case Tok::Year4:
            out += Pad(date.year(), 4);
            break;
        case Tok::Hour: {
            int h = time.hour();
            if (t.twelve)
                h = h % 12 == 0 ? 12 : h % 12;
            out += Pad(h, t.count);
            break;
        }
        case Tok::Minute:
            out += Pad(time.minute(), t.count);
            break;
        case Tok::Second:
            out += Pad(time.second(), t.count);
            break;
        case Tok::MSec:
            out += Pad(time.msec(), t.count);
            break;
        case Tok::AmPmText:
            out += time.hour() >= 12 ? t.alt : t.text;
            break;
        case Tok::AmPmSettings:
            out += time.hour() >= 12 ? fs.TimePMString : fs.TimeAMString;
            break;
        case Tok::OptTimeBegin:
            // Moves on to the end marker, which drops the blank and the time, so "c" shows the
            // bare date at midnight.
            if (midnight)
                while (k < toks.size() && toks[k].kind != Tok::OptTimeEnd)
                    ++k;
            break;
        case Tok::OptTimeEnd:
            break;
        }
    }
    return out;
}

namespace {
// A format in another formatter's tokens: the letters of each part there,
// and how literal text and milliseconds are written.
struct TTargetTokens {
    QChar Month, Hour24, Hour12;
    QLatin1String MonthShort, MonthLong, AmPm, AmPmShort;
    // beforeMSec tells whether a milliseconds token follows directly. Both members are plain
    // function pointers, so the lambdas put into them cannot capture anything.
    QString (*Literal)(const QString &text, bool beforeMSec);
    QString (*MSec)(int count);
};

QString Translate(const QString &format, const TFormatSettings &fs, const TTargetTokens &to)
{
    // Limits the run to one or two letters, as longer runs mean something else in the target
    // formats: three month letters would be a name.
    auto run = [](QChar c, int count) { return QString(qBound(1, count, 2), c); };
    QString out;
    const QList<Tok> toks = Tokens(format, fs);
    for (int k = 0; k < toks.size(); ++k) {
        const Tok &t = toks[k];
        switch (t.kind) {
        case Tok::Literal:
            out += to.Literal(t.text, k + 1 < toks.size() && toks[k + 1].kind == Tok::MSec);
            break;
        case Tok::Blank:
            out += QLatin1Char(' ');
            break;
        case Tok::Day:
            out += run(QLatin1Char('d'), t.count);
            break;
        case Tok::DayShortName:
            out += QStringLiteral("ddd");
            break;
        case Tok::DayLongName:
            out += QStringLiteral("dddd");
            break;
        case Tok::Month:
            out += run(to.Month, t.count);
            break;
        case Tok::MonthShortName:
            out += to.MonthShort;
            break;
        case Tok::MonthLongName:
            out += to.MonthLong;
            break;
        case Tok::Year2:
            out += QStringLiteral("yy");
            break;
        case Tok::Year4:
            out += QStringLiteral("yyyy");
            break;
        case Tok::Hour:
            out += run(t.twelve ? to.Hour12 : to.Hour24, t.count);
            break;
        case Tok::Minute:
            out += run(QLatin1Char('m'), t.count);
            break;
        case Tok::Second:
            out += run(QLatin1Char('s'), t.count);
            break;
        case Tok::MSec:
            out += to.MSec(t.count);
            break;
        case Tok::AmPmText:
            // The length of the am form picks the variant: "a/p" gives the short marker and
            // "am/pm" the long one.
            out += t.text.size() == 1 ? to.AmPmShort : to.AmPm;
            break;
        case Tok::AmPmSettings:
            out += to.AmPm;
            break;
        // The target formats have no optional part, so the markers are dropped and a translated
        // "c" shows the time at midnight too.
        case Tok::OptTimeBegin:
        case Tok::OptTimeEnd:
            break;
        }
    }
    return out;
}
}  // namespace

QString QtDateTimeFormat(const QString &format, const TFormatSettings &fs)
{
    // In Qt "H" is the 24-hour clock in any format, while "h" means the 12-hour clock only if an
    // AP part is present. Hour tokens are marked twelve just when an am/pm form follows, so the
    // two agree.
    static const TTargetTokens qt{
        QLatin1Char('M'),
        QLatin1Char('H'),
        QLatin1Char('h'),
        QLatin1String("MMM"),
        QLatin1String("MMMM"),
        QLatin1String("AP"),
        QLatin1String("AP"),
        [](const QString &text, bool) {
            QString out;
            for (QChar c : text) {
                if (c.isLetter() || c == QLatin1Char('\''))
                    out += QLatin1Char('\'') + (c == QLatin1Char('\'') ? QStringLiteral("''") : QString(c)) +
                           QLatin1Char('\'');
                else
                    out += c;
            }
            return out;
        },
        [](int count) { return count >= 3 ? QStringLiteral("zzz") : QStringLiteral("z"); }};
    return Translate(format, fs, qt);
}

QString ExcelDateTimeFormat(const QString &format, const TFormatSettings &fs)
{
    // The spreadsheet decides the 12-hour clock by the AM/PM part.
    static const TTargetTokens excel{
        QLatin1Char('m'),
        QLatin1Char('h'),
        QLatin1Char('h'),
        QLatin1String("mmm"),
        QLatin1String("mmmm"),
        QLatin1String("AM/PM"),
        QLatin1String("A/P"),
        [](const QString &text, bool beforeMSec) {
            // Every character gets its own backslash, so no letter is taken for a format code:
            // "at" becomes "\a\t". For "ss.zzz" the point stays bare and the result is "ss.000".
            QString out;
            for (int i = 0; i < text.size(); ++i) {
                // The point before milliseconds is the format's own.
                if (!(beforeMSec && i == text.size() - 1 && text[i] == QLatin1Char('.')))
                    out += QLatin1Char('\\');
                out += text[i];
            }
            return out;
        },
        [](int count) { return QString(qMin(count, 3), QLatin1Char('0')); }};
    return Translate(format, fs, excel);
}

QString DateToStr(const QDate &date, const TFormatSettings &fs)
{
    // "ddddd" pulls in ShortDateFormat, so this text is one that TryStrToDate tries to read back.
    return FormatDateTimeStr(QStringLiteral("ddddd"), QDateTime(date, QTime(0, 0)), fs);
}

QString TimeToStr(const QTime &time, const TFormatSettings &fs)
{
    // "tt" pulls in LongTimeFormat. The date is just a filler, though it would show if that format
    // held date letters.
    return FormatDateTimeStr(QStringLiteral("tt"), QDateTime(kZeroDate, time), fs);
}

QString DateTimeToStr(const QDateTime &value, const TFormatSettings &fs)
{
    // "c" is the short date and the long time, with the time left out at midnight.
    return FormatDateTimeStr(QStringLiteral("c"), value, fs);
}

bool TryParseDateTimeStr(const QString &format, const QString &text, QDateTime &out,
                         const TFormatSettings &fs)
{
    // Tries this one format and nothing else, unlike the TryStr functions, which fall back on
    // several.
    return ParseWithFormat(format, text, out, fs);
}

bool TryStrToDate(const QString &text, QDate &out, const TFormatSettings &fs)
{
    Scanner sc(text);
    QDate d;
    // The numeric scan counts only if it uses the whole text; otherwise the configured formats get
    // a fresh start on the same text.
    if (ScanDate(sc, d, fs) && sc.AtEndAfterBlanks()) {
        out = d;
        return true;
    }
    // Formats with names or literals ("dd-mmm-yyyy", "yyyy'y'm'm'd'd'")
    // read back by their own tokens.
    QDateTime dt;
    for (const QString &f : {fs.ShortDateFormat, fs.LongDateFormat}) {
        // A format may carry a time part, but a text with a time other than midnight is not
        // accepted as a date.
        if (ParseWithFormat(f, text, dt, fs) && dt.time() == QTime(0, 0)) {
            out = dt.date();
            return true;
        }
    }
    return false;
}

bool TryStrToTime(const QString &text, QTime &out, const TFormatSettings &fs)
{
    Scanner sc(text);
    QTime t;
    if (ScanTime(sc, t, fs) && sc.AtEndAfterBlanks()) {
        out = t;
        return true;
    }
    QDateTime dt;
    for (const QString &f : {fs.LongTimeFormat, fs.ShortTimeFormat}) {
        // The zero date shows that the text named no day, so a text that brings a date is refused
        // here.
        if (ParseWithFormat(f, text, dt, fs) && dt.date() == kZeroDate) {
            out = dt.time();
            return true;
        }
    }
    return false;
}

bool TryStrToDateTime(const QString &text, QDateTime &out, const TFormatSettings &fs)
{
    {
        Scanner sc(text);
        QDate d;
        QTime t(0, 0);
        // A date alone is enough and means midnight. Anything after it must be a complete time, or
        // the whole attempt is dropped and the next ways are tried.
        if (ScanDate(sc, d, fs) &&
            (sc.AtEndAfterBlanks() || (ScanTime(sc, t, fs) && sc.AtEndAfterBlanks()))) {
            out = QDateTime(d, t);
            return true;
        }
    }
    QTime t;
    if (TryStrToTime(text, t, fs)) {
        // A time on its own is placed on the zero date, the same day that BuildDateTime uses.
        out = QDateTime(kZeroDate, t);
        return true;
    }
    const QString sp = QStringLiteral(" ");
    for (const QString &f : {QStringLiteral("c"), fs.ShortDateFormat + sp + fs.ShortTimeFormat,
                             fs.LongDateFormat + sp + fs.LongTimeFormat}) {
        // out is written only on success, so a format that fails leaves nothing behind for the
        // next one.
        if (ParseWithFormat(f, text, out, fs))
            return true;
    }
    return false;
}

// ---- Numbers ---------------------------------------------------------------

bool TryStrToFloat(const QString &text, double &out, const TFormatSettings &fs)
{
    const QString s = text.trimmed();
    // The number is rebuilt in plain ASCII, and just the characters allowed here are copied. With
    // a comma as separator "1,5e3" becomes "1.5e3", while group separators, hex and "inf" do not
    // get as far as strtod.
    QByteArray c;
    c.reserve(s.size());
    int i = 0;
    const int n = int(s.size());
    if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
        c += char(s[i++].toLatin1());
    // Counts digits on both sides of the separator, so "5." and ".5" pass where the point is the
    // separator, but the separator alone does not.
    int mantissaDigits = 0;
    while (i < n && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'))
        c += char(s[i++].toLatin1()), ++mantissaDigits;
    if (i < n && s[i] == fs.DecimalSeparator) {
        c += '.';
        ++i;
        while (i < n && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'))
            c += char(s[i++].toLatin1()), ++mantissaDigits;
    }
    if (mantissaDigits == 0)
        return false;
    if (i < n && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        c += 'e';
        ++i;
        if (i < n && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-')))
            c += char(s[i++].toLatin1());
        int expDigits = 0;
        while (i < n && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'))
            c += char(s[i++].toLatin1()), ++expDigits;
        // An "e" without digits after it is an error; strtod would quietly ignore it.
        if (expDigits == 0)
            return false;
    }
    if (i != n)
        return false;
    const double v = std::strtod(c.constData(), nullptr);
    // Overflow gives infinity and is refused; a value too small for a double comes back as 0 or
    // close to it and is accepted.
    if (!std::isfinite(v))
        return false;  // out of range
    out = v;
    return true;
}

// The general form with 15 significant digits: fixed-point while the integer
// part has at most 15 digits and the value is at least 0.00001, else
// "1.5E-7" style.
QString FloatToStr(double value, const TFormatSettings &fs)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
    // Negative zero compares equal too, so it is written without a sign.
    if (value == 0)
        return QStringLiteral("0");
    // Fifteen digits hide the binary rounding error: 0.1 + 0.2 gives a 3 followed by zeros and
    // ends up as "0.3".
    TDecimalDigits dd = DecimalDigits(value, 15);
    const bool negative = dd.negative;
    QByteArray &digits = dd.digits;
    const int exp10 = dd.exp10;
    // Drops trailing zeros but keeps at least one digit, because digits[0] is read below.
    while (digits.size() > 1 && digits.endsWith('0'))
        digits.chop(1);

    QString out = negative ? QStringLiteral("-") : QString();
    const QString sep(fs.DecimalSeparator);
    // exp10 is the power of ten of the first digit. 1e15 has 15 and becomes "1E15"; 0.00001 has -5
    // and stays fixed, while 0.0000015 has -6 and becomes "1.5E-6".
    if (exp10 >= 15 || exp10 < -5) {
        out += QLatin1Char(digits[0]);
        if (digits.size() > 1)
            out += sep + QString::fromLatin1(digits.mid(1));
        out += QLatin1Char('E') + QString::number(exp10);
        return out;
    }
    if (exp10 < 0) {
        // 0.00123 has the digits 123 and exponent -3, so two zeros go between the separator and
        // the digits.
        out += QLatin1Char('0') + sep + QString(-exp10 - 1, QLatin1Char('0')) + QString::fromLatin1(digits);
        return out;
    }
    const int intLen = exp10 + 1;
    // Digits lost with the trailing zeros are put back here: 1200 has just "12" left and an
    // integer part of four digits, so two zeros are added. 1234.5 takes the other branch and is
    // split after the fourth digit.
    if (digits.size() <= intLen) {
        out += QString::fromLatin1(digits) + QString(intLen - digits.size(), QLatin1Char('0'));
    } else {
        out += QString::fromLatin1(digits.left(intLen)) + sep + QString::fromLatin1(digits.mid(intLen));
    }
    return out;
}

// Reading stored dates and times. Loads read thousands of them, so the
// forms this suite writes are read digit by digit; only other texts go
// through Qt's general parsers, which build a parser per call and ask for
// the local zone several times per value.
#include "dbconnection.h"
#include "dbconnectionparts.h"

#include <QByteArray>

#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

const QDate kZeroDate(1899, 12, 30);

// The number in text[at, at + n) when all n characters are ASCII digits
// (text: a QStringView, or a QLatin1StringView of a driver's text).
template <typename View>
bool Digits(View text, qsizetype at, int n, int &value)
{
    if (at + n > text.size())
        return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = text[at + i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
    }
    value = v;
    return true;
}

// "HH:mm", "HH:mm:ss" or "HH:mm:ss.zzz" filling text from at to its end;
// after a date the fraction may have one or two digits too, read as the
// general parser reads them (a bare time's is left to it, which refuses it).
template <typename View>
bool FixedTime(View text, qsizetype at, QTime &time, bool afterDate)
{
    int h, m, s = 0, ms = 0;
    const qsizetype n = text.size() - at;
    const bool shortFraction = afterDate && (n == 10 || n == 11);
    if (n != 5 && n != 8 && n != 12 && !shortFraction)
        return false;
    if (!Digits(text, at, 2, h) || text[at + 2].unicode() != u':' || !Digits(text, at + 3, 2, m))
        return false;
    if (n >= 8 && (text[at + 5].unicode() != u':' || !Digits(text, at + 6, 2, s)))
        return false;
    if (n >= 10) {
        const int digits = int(n - 9);
        if (text[at + 8].unicode() != u'.' || !Digits(text, at + 9, digits, ms))
            return false;
        for (int i = digits; i < 3; ++i)
            ms *= 10;
    }
    time = QTime(h, m, s, ms);
    return time.isValid();
}

template <typename View>
bool FixedDateOf(View text, QDate &date)
{
    int y, mo, d;
    if (!Digits(text, 0, 4, y) || text.size() < 10 || text[4].unicode() != u'-' || !Digits(text, 5, 2, mo) ||
        text[7].unicode() != u'-' || !Digits(text, 8, 2, d))
        return false;
    date = QDate(y, mo, d);
    return date.isValid();
}

// Whether the local clock runs through date without a daylight-saving
// change. Remembered for the last day asked in the zone of the C library
// (its names, which a change of TZ replaces), as a load reads many times of
// the same days.
// offset: the day's distance of local time from UTC, in seconds.
bool DayWithoutChange(const QDate &date, int &offset)
{
    thread_local QDate lastDate;
    thread_local const char *lastZone[2] = {nullptr, nullptr};
    thread_local bool lastPlain = false;
    thread_local int lastOffset = 0;
    if (date != lastDate || lastZone[0] != tzname[0] || lastZone[1] != tzname[1]) {
        const QDateTime start(date, QTime(0, 0)), end(date.addDays(1), QTime(0, 0));
        lastPlain = start.isValid() && end.isValid() && start.time() == QTime(0, 0) &&
                    end.time() == QTime(0, 0) && start.offsetFromUtc() == end.offsetFromUtc() &&
                    start.msecsTo(end) == 86400000;
        lastOffset = lastPlain ? start.offsetFromUtc() : 0;
        lastDate = date;
        lastZone[0] = tzname[0];
        lastZone[1] = tzname[1];
    }
    offset = lastOffset;
    return lastPlain;
}

// The local date-time of date and time. On a day with a daylight-saving
// change it is left to the general parser (invalid here), which refuses a
// time in the gap and reads a doubled hour as its first, summer reading.
QDateTime ExactLocal(const QDate &date, const QTime &time)
{
    int offset = 0;
    if (!DayWithoutChange(date, offset))
        return {};
    // Local time on such a day is UTC and one offset: the instant follows
    // from it, where the C library would search for it value by value. Kept
    // only when it reads back as the same wall-clock time (the library's
    // zone rules far from today may not hold one offset).
    constexpr qint64 kEpochDay = 2440588;  // 1970-01-01
    const qint64 utc =
        (date.toJulianDay() - kEpochDay) * 86400000 + time.msecsSinceStartOfDay() - qint64(offset) * 1000;
    QDateTime local = QDateTime::fromMSecsSinceEpoch(utc, Qt::LocalTime);
    if (local.date() == date && local.time() == time)
        return local;
    return QDateTime(date, time);
}

// The forms the suite writes: "yyyy-MM-dd", then " " or "T" and a fixed
// time; a bare fixed time on the zero date. Invalid for anything else.
template <typename View>
QDateTime FixedFormOf(View text)
{
    QTime time;
    if (FixedTime(text, 0, time, false))
        return ExactLocal(kZeroDate, time);
    QDate date;
    if (!FixedDateOf(text, date))
        return {};
    if (text.size() == 10)
        return ExactLocal(date, QTime(0, 0));
    if ((text[10].unicode() != u' ' && text[10].unicode() != u'T') || !FixedTime(text, 11, time, true))
        return {};
    return ExactLocal(date, time);
}

QDateTime ParseGeneral(const QString &text)
{
    static const char *const forms[] = {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss",
                                        "yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-ddTHH:mm:ss",
                                        "yyyy-MM-dd HH:mm",        "yyyy-MM-dd"};
    for (const char *f : forms) {
        QDateTime dt = QDateTime::fromString(text, QLatin1String(f));
        if (dt.isValid())
            return dt;
    }
    for (const char *f : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm"}) {
        const QTime t = QTime::fromString(text, QLatin1String(f));
        if (t.isValid())
            return QDateTime(kZeroDate, t);
    }
    // ISO 8601 as other programs write it: "T" or a blank between date and
    // time, any fraction of a second, "Z" or an offset. A time with a zone
    // becomes this computer's local time, the form the data layer keeps.
    QString iso = text;
    if (iso.size() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime dt = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!dt.isValid())
        return {};
    if (dt.timeSpec() != Qt::LocalTime)
        dt = dt.toLocalTime();
    return QDateTime(dt.date(), dt.time());
}

}  // namespace

QDateTime TDbDialect::ParseStoredTime(const QVariant &stored)
{
    if (stored.isNull())
        return {};
    switch (stored.typeId()) {
    case QMetaType::QDateTime:
        return stored.toDateTime();
    case QMetaType::QDate:
        return QDateTime(stored.toDate(), QTime(0, 0));
    case QMetaType::QTime:
        return QDateTime(kZeroDate, stored.toTime());
    default:
        break;
    }
    const QString text = stored.toString().trimmed();
    if (text.isEmpty())
        return {};
    const QDateTime fixed = ParseFixedForm(text);
    return fixed.isValid() ? fixed : ParseGeneral(text);
}

QDateTime ParseFixedForm(QStringView text)
{
    return FixedFormOf(text);
}

QDateTime ParseFixedForm(QLatin1StringView text)
{
    return FixedFormOf(text);
}

bool FixedDate(QLatin1StringView text, QDate &date)
{
    return text.size() == 10 && FixedDateOf(text, date);
}

void PinLocalTimeZone()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Without TZ the C library looks at the zone file again for every
        // local time Qt converts: a file-system call per value read. Its
        // own default named explicitly is the same zone, read once.
        if (!std::getenv("TZ")) {
            setenv("TZ", ":/etc/localtime", 0);
            tzset();
        }
    });
}

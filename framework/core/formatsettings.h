#pragma once
// Regional formats of the running program. The language strings carry them
// in the classic format-token style ("mm-dd-yyyy", "HH:mm:ss"); QLocale's
// tokens differ, so formatting and parsing here are our own.
//
// Tokens (case-insensitive except am/pm): d dd ddd dddd (day, day names),
// m mm mmm mmmm (month; after h/hh it means minutes), yy yyyy, h hh, n nn
// (minutes), s ss, z zzz (milliseconds), am/pm, a/p, '/' (date separator),
// ':' (time separator), "..." and '...' literal text.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

struct TFormatSettings {
    QString ShortDateFormat = QStringLiteral("mm-dd-yyyy");
    QString LongDateFormat = QStringLiteral("mm-dd-yyyy");
    QString ShortTimeFormat = QStringLiteral("HH:mm");
    QString LongTimeFormat = QStringLiteral("HH:mm:ss");
    QChar DateSeparator = QLatin1Char('-');
    QChar TimeSeparator = QLatin1Char(':');
    QChar DecimalSeparator = QLatin1Char('.');
    QChar ThousandSeparator = QLatin1Char(',');
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    QStringList ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    QStringList LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    QStringList ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QStringList LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};
};

// The process-wide settings, used by the formatting and parsing functions
// below when no explicit settings are passed. Written on the GUI thread at
// start-up and on a language switch only.
TFormatSettings &FormatSettings();

QString FormatDateTimeStr(const QString &format, const QDateTime &value,
                          const TFormatSettings &fs = FormatSettings());
QString DateToStr(const QDate &date, const TFormatSettings &fs = FormatSettings());
QString TimeToStr(const QTime &time, const TFormatSettings &fs = FormatSettings());
QString DateTimeToStr(const QDateTime &value, const TFormatSettings &fs = FormatSettings());

// Parsing follows the order of day, month and year in ShortDateFormat, and
// accepts the date separator (and the time separator) of the settings: two
// or three numbers (two are month and day of this year; two-digit years
// fall in the 100 years from 50 years back), times as h[:n[:s[.z]]] with
// am/pm before or after. A text in the settings' own formats (month names,
// literals) is read back as well. A date-time without a date part is on the
// zero date 1899-12-30.
bool TryStrToDate(const QString &text, QDate &out, const TFormatSettings &fs = FormatSettings());
bool TryStrToTime(const QString &text, QTime &out, const TFormatSettings &fs = FormatSettings());
bool TryStrToDateTime(const QString &text, QDateTime &out, const TFormatSettings &fs = FormatSettings());
// The text read back by the tokens of an explicit format, the inverse of
// FormatDateTimeStr: day and month names, literals and am/pm are matched
// without case; a day name must agree with the date. Parts the format does
// not hold take 1899-12-30 00:00:00.000, except a missing year beside a day
// or month, which is this year.
bool TryParseDateTimeStr(const QString &format, const QString &text, QDateTime &out,
                         const TFormatSettings &fs = FormatSettings());
// The same format in the tokens of Qt's date and time editors (QDateTimeEdit
// display formats), for showing a value in the regional form.
QString QtDateTimeFormat(const QString &format, const TFormatSettings &fs = FormatSettings());
// The same format as a spreadsheet number format (the .xlsx export's date
// cells): literals escaped, minutes after hours, milliseconds as ".000";
// day and month names are the spreadsheet's own, and the time part of "c"
// is always there.
QString ExcelDateTimeFormat(const QString &format, const TFormatSettings &fs = FormatSettings());
// Decimal numbers with the settings' decimal separator (an optional sign and
// exponent); no thousand separators.
bool TryStrToFloat(const QString &text, double &out, const TFormatSettings &fs = FormatSettings());
QString FloatToStr(double value, const TFormatSettings &fs = FormatSettings());

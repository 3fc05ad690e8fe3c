/*
 * Converts, checks and formats the values of data set columns. A field holds no value itself:
 * reads go through Value() to the data set, and writes end in SetData, which normalizes the value
 * to the field's storage type and hands it over. The typed setters of most families first run
 * CheckField, where the field's own rules come before the BeforeAssignValue handler, and then
 * store or clear what the handler left. GetText gives the text to show, with masks, display
 * formats and captions, while AsString gives the plain value. Refused input is reported by
 * exception, so the data set keeps its old value.
 */
#include "dbfields.h"

#include "dbdataset.h"
#include "dberror.h"
#include "dbstrings.h"
#include "formatsettings.h"
#include "placeholders.h"
#include "utils.h"

#include <QRegularExpression>

#include <cmath>

// ---- helpers ----------------------------------------------------------------

QString FieldTypeName(TFieldType type)
{
    // Indexed by the numeric value of TFieldType, so the names must stay in the order of the enum.
    // A value outside the table gives ftUnknown.
    static const char *const names[] = {
        "ftUnknown",      "ftString",      "ftSmallint", "ftInteger",       "ftWord",
        "ftBoolean",      "ftFloat",       "ftCurrency", "ftBCD",           "ftDate",
        "ftTime",         "ftDateTime",    "ftBytes",    "ftVarBytes",      "ftAutoInc",
        "ftBlob",         "ftMemo",        "ftGraphic",  "ftFmtMemo",       "ftParadoxOle",
        "ftDBaseOle",     "ftTypedBinary", "ftCursor",   "ftFixedChar",     "ftWideString",
        "ftLargeint",     "ftADT",         "ftArray",    "ftReference",     "ftDataSet",
        "ftOraBlob",      "ftOraClob",     "ftVariant",  "ftInterface",     "ftIDispatch",
        "ftGuid",         "ftTimeStamp",   "ftFMTBcd",   "ftFixedWideChar", "ftWideMemo",
        "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint",      "ftByte",
        "ftExtended",     "ftConnection",  "ftParams",   "ftStream",        "ftTimeStampOffset",
        "ftObject",       "ftSingle"};
    const int i = int(type);
    return (i >= 0 && i < int(sizeof(names) / sizeof(names[0]))) ? QString::fromLatin1(names[i])
                                                                 : QStringLiteral("ftUnknown");
}

// ftTimeStamp counts as blob-like here, although CreateFieldForType gives it a bytes field and not
// a blob field.
bool IsBlobLike(TFieldType type)
{
    switch (type) {
    case TFieldType::ftBlob:
    case TFieldType::ftMemo:
    case TFieldType::ftGraphic:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftTimeStamp:
        return true;
    default:
        return false;
    }
}

// The rule names the relation to zero that a value must satisfy, and each case tests the opposite:
// gtGT refuses 0 and -1 and lets 0.5 pass. The label fills the placeholder of the message.
void CheckZeroRule(TZeroType rule, double v, const QString &label)
{
    const QString *msg = nullptr;
    switch (rule) {
    case TZeroType::gtGE:
        if (v < 0)
            msg = &DBText(DB_FieldGeZeroError);
        break;
    case TZeroType::gtGT:
        if (v <= 0)
            msg = &DBText(DB_FieldGTZeroError);
        break;
    case TZeroType::gtLE:
        if (v > 0)
            msg = &DBText(DB_FieldLEZeroError);
        break;
    case TZeroType::gtLT:
        if (v >= 0)
            msg = &DBText(DB_FieldLTZeroError);
        break;
    case TZeroType::gtNE:
        if (v == 0)
            msg = &DBText(DB_FieldNEZeroError);
        break;
    case TZeroType::gtEQ:
        if (v != 0)
            msg = &DBText(DB_FieldEQZeroError);
        break;
    case TZeroType::gtNone:
        break;
    }
    if (msg)
        DatabaseError(FillPlaceholders(*msg, {label}));
}

// Cuts tabs and line breaks as well as spaces. Leading white space stays, as it may be part of the
// value.
static QString TrimRight(const QString &s)
{
    int n = int(s.size());
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

// Expects bare digits, as a sign would be counted as one. A separator goes where the number of
// digits still to come is a multiple of three: for 1234567 that is before the 2 (six left) and
// before the 5 (three left).
static QString GroupThousands(const QString &digits)
{
    const QChar sep = FormatSettings().ThousandSeparator;
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += sep;
        out += digits.at(i);
    }
    return out;
}

static QString NumberText(double v, int decimals, bool thousands)
{
    const QChar dec = FormatSettings().DecimalSeparator;
    // The absolute value is formatted so that the grouping sees digits alone. QString::number
    // writes a point whatever the locale, which is why the search below looks for '.' and the
    // user's separator is put in afterwards.
    QString s = QString::number(std::fabs(v), 'f', decimals);
    QString intPart = s, frac;
    const int dot = int(s.indexOf(QLatin1Char('.')));
    if (dot >= 0) {
        intPart = s.left(dot);
        frac = s.mid(dot + 1);
    }
    if (thousands)
        intPart = GroupThousands(intPart);
    QString out = intPart;
    if (!frac.isEmpty())
        out += dec + frac;
    // The sign depends on the rounded digits: -0.004 with two decimals becomes 0.00 and not -0.00.
    const bool negative = v < 0 && s.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return negative ? QLatin1Char('-') + out : out;
}

[[noreturn]] static void BadFormat(const QString &format)
{
    throw EConvertError(
        QStringLiteral("Format '%1' invalid or incompatible with argument").arg(format).toStdString());
}

// Formats one value by a pattern of the form %[-][width][.precision]type with literal text around
// it. At most one specifier may appear; a pattern without one returns its literal text and ignores
// the value. With ',' and '.' as separators, "%10.2n" turns 1234.5 into "1,234.50" behind two
// spaces.
QString FormatOneArg(const QString &format, const QVariant &arg)
{
    QString out;
    bool used = false;
    for (int i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        ++i;
        // A doubled percent sign is literal and doesn't use up the argument, so "%.1f%%" is a
        // valid pattern.
        if (i < format.size() && format.at(i) == QLatin1Char('%')) {
            out += c;
            continue;
        }
        bool left = false;
        if (i < format.size() && format.at(i) == QLatin1Char('-')) {
            left = true;
            ++i;
        }
        // -1 means not given, which lets each type choose its own default. A point without digits
        // sets the precision to 0, so "%.f" shows no decimals while "%f" shows two.
        int width = -1, prec = -1;
        auto readNum = [&](int &to) {
            int start = i;
            while (i < format.size() && format.at(i).isDigit())
                ++i;
            if (i > start)
                to = format.mid(start, i - start).toInt();
        };
        readNum(width);
        if (i < format.size() && format.at(i) == QLatin1Char('.')) {
            ++i;
            prec = 0;
            readNum(prec);
        }
        // Refuses a pattern that ends inside a specifier, and a second specifier, for which there
        // is no argument.
        if (i >= format.size() || used)
            BadFormat(format);
        const QChar type = format.at(i).toLower();
        used = true;
        QString s;
        // The integer types d, u and x insist on an integer argument, while n, m, f, e and g
        // convert what they get. A field that passes a double therefore can't use "%d" in its
        // display format.
        const bool isInt = arg.typeId() == QMetaType::LongLong || arg.typeId() == QMetaType::Int ||
                           arg.typeId() == QMetaType::UInt || arg.typeId() == QMetaType::ULongLong;
        if (type == QLatin1Char('d') || type == QLatin1Char('u')) {
            if (!isInt)
                BadFormat(format);
            const qint64 v = arg.toLongLong();
            s = QString::number(std::llabs(v));
            // For integers the precision is the least number of digits. The zeros go in before the
            // sign, so "%.4d" turns -7 into -0007.
            if (prec > 0 && s.size() < prec)
                s = QString(prec - s.size(), QLatin1Char('0')) + s;
            if (v < 0)
                s.prepend(QLatin1Char('-'));
        } else if (type == QLatin1Char('x')) {
            if (!isInt)
                BadFormat(format);
            // The cast shows a negative number as its 64-bit two's complement: -1 gives sixteen F
            // digits.
            s = QString::number(quint64(arg.toLongLong()), 16).toUpper();
            if (prec > 0 && s.size() < prec)
                s = QString(prec - s.size(), QLatin1Char('0')) + s;
        } else if (type == QLatin1Char('n') || type == QLatin1Char('m')) {
            s = NumberText(arg.toDouble(), prec < 0 ? 2 : prec, true);
        } else if (type == QLatin1Char('f')) {
            s = NumberText(arg.toDouble(), prec < 0 ? 2 : prec, false);
        } else if (type == QLatin1Char('e')) {
            // The precision counts all significant digits here, but QString::number wants those
            // after the point, hence one less: "%.3e" shows 1234.5 as 1.23E+03.
            s = QString::number(arg.toDouble(), 'E', prec < 0 ? 15 : qMax(0, prec - 1));
        } else if (type == QLatin1Char('g')) {
            s = QString::number(arg.toDouble(), 'g', prec < 0 ? 15 : prec);
        } else if (type == QLatin1Char('s')) {
            s = arg.toString();
            // For text the precision is the greatest length, and longer text is cut.
            if (prec >= 0)
                s = s.left(prec);
        } else {
            BadFormat(format);
        }
        // The width only pads; a longer result is kept whole.
        if (width > s.size())
            s = left ? s + QString(width - s.size(), QLatin1Char(' '))
                     : QString(width - s.size(), QLatin1Char(' ')) + s;
        out += s;
    }
    return out;
}

// ---- TField -----------------------------------------------------------------

TField::TField(TFieldType type) : FDataType(type) {}
TField::~TField() = default;

// A field not yet attached to a data set reads as null, whereas writing to it raises an error in
// SetData.
QVariant TField::Value() const
{
    return FDataSet ? FDataSet->GetFieldData(this) : QVariant();
}

// The one place here that writes to the data set. Null skips Normalize, since the conversions
// there would turn it into 0, false or an empty text.
void TField::SetData(const QVariant &value)
{
    if (!FDataSet)
        DatabaseError(QStringLiteral("Field '%1' has no dataset").arg(FieldName));
    FDataSet->SetFieldData(this, value.isNull() ? QVariant() : Normalize(value));
}

void TField::Clear()
{
    SetData(QVariant());
}

// Null goes straight to Clear, without the field's rules or the handler. SetVarValue overrides can
// thus count on a real value when called from here.
void TField::SetValue(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        Clear();
    else
        SetVarValue(value);
}

// The base version stores without CheckField; families whose values need checking override it.
void TField::SetVarValue(const QVariant &value)
{
    SetData(value);
}

QVariant TField::Normalize(const QVariant &value) const
{
    return value;
}

// The handler gets the value by reference and may change it or make it null, so setters look at it
// again afterwards instead of using their own argument.
void TField::RunHandler(QVariant &value)
{
    if (BeforeAssignValue)
        BeforeAssignValue(this, value);
}

// Overrides test their rules first and call the handler last. What the handler puts in is not
// tested against those rules again.
void TField::CheckField(QVariant &value)
{
    RunHandler(value);
}

QString TField::AsString() const
{
    return Value().toString();
}

void TField::SetAsString(const QString &text)
{
    SetData(text);
}

qint64 TField::AsInteger() const
{
    return Value().toLongLong();
}

void TField::SetAsInteger(qint64 value)
{
    SetVarValue(value);
}

double TField::AsFloat() const
{
    return Value().toDouble();
}

void TField::SetAsFloat(double value)
{
    SetVarValue(value);
}

bool TField::AsBoolean() const
{
    return Value().toBool();
}

void TField::SetAsBoolean(bool value)
{
    SetVarValue(value);
}

// A bare date is taken at midnight. A bare time is placed on 1899-12-30, the day zero that the
// time setters below use as well.
QDateTime TField::AsDateTime() const
{
    const QVariant v = Value();
    if (v.typeId() == QMetaType::QDate)
        return QDateTime(v.toDate(), QTime(0, 0));
    if (v.typeId() == QMetaType::QTime)
        return QDateTime(QDate(1899, 12, 30), v.toTime());
    return v.toDateTime();
}

void TField::SetAsDateTime(const QDateTime &value)
{
    SetVarValue(value);
}

QString TField::GetText(bool) const
{
    return AsString();
}

bool TField::CanModify() const
{
    // A lookup field is changed through its key field, so it is as writable as that field. Lookup
    // and calculated fields are decided before ReadOnly and EditReadOnly are looked at.
    if (FieldKind == TFieldKind::fkLookup) {
        TField *key = FDataSet ? FDataSet->FindField(KeyFields) : nullptr;
        return key && key->CanModify();
    }
    // A calculated field takes values only from the data set's calculation.
    if (FieldKind == TFieldKind::fkCalculated)
        return FDataSet && FDataSet->Calculating();
    if (ReadOnly)
        return false;
    // EditReadOnly leaves the field open while a new record is being entered and locks it in the
    // other states, or without a data set.
    if (EditReadOnly && (!FDataSet || FDataSet->State() != TDataSetState::dsInsert))
        return false;
    return FieldKind == TFieldKind::fkData;
}

// ---- texts ------------------------------------------------------------------

QVariant TMyStringField::Normalize(const QVariant &value) const
{
    // Bytes are read as UTF-8. Text longer than Size is cut without an error, counted in UTF-16
    // units; a Size of 0 sets no limit.
    QString s =
        value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray()) : value.toString();
    if (Size > 0 && s.size() > Size)
        s.truncate(Size);
    return s;
}

// Hyphen and underscore count as letters. A space belongs to neither letters nor digits, so the
// restricted classes refuse it, as they do accented letters.
static bool InCharClass(QChar c, TFieldCharType type)
{
    const ushort u = c.unicode();
    if (u > 0xFF)
        return false;
    const bool digit = u >= '0' && u <= '9';
    const bool alpha = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '-' || u == '_';
    switch (type) {
    case TFieldCharType::ctNone:
        return true;
    case TFieldCharType::ctDigitalAndAlpha:
        return digit || alpha;
    case TFieldCharType::ctDigital:
        return digit;
    case TFieldCharType::ctAlpha:
        return alpha;
    }
    return false;
}

void TMyStringField::CheckField(QVariant &value)
{
    // The incoming value is examined (not the one the field held before).
    if (!value.isNull()) {
        const QString text = value.toString();
        // The field must be filled to its full Size or left empty: with Size 6, "12345" is refused
        // and "" passes. Surrounding spaces are not counted.
        if (FullInput) {
            const int len = int(text.trimmed().size());
            if (len != 0 && len != Size)
                DatabaseError(FillPlaceholders(DBText(DB_FullInputError), {DisplayName()}));
        }
        // The untrimmed text is tested. SetAsString has cut the trailing spaces by then, but a
        // leading space is refused.
        if (CharType != TFieldCharType::ctNone) {
            for (QChar c : text)
                if (!InCharClass(c, CharType))
                    DatabaseError(FillPlaceholders(DBText(DB_CharInputError), {DisplayName()}));
        }
    }
    RunHandler(value);
}

// Trailing white space is dropped and leading space kept. Blank text is stored as null, and that
// is decided after the handler has run, so a handler can still supply a value for an empty input.
void TMyStringField::SetAsString(const QString &text)
{
    QVariant v = TrimRight(text);
    CheckField(v);
    const QString s = v.toString();
    if (v.isNull() || s.trimmed().isEmpty())
        Clear();
    else
        SetData(s);
}

// The default takes the same path as typed text, so it must satisfy the field's rules and it also
// reaches the handler.
void TMyStringField::AssignDefaultValue()
{
    if (!DefaultExpression.isEmpty())
        SetAsString(DefaultExpression);
}

QString TMyStringField::GetText(bool) const
{
    // The mask is built from Size and not from the stored text, so its length doesn't depend on
    // the value.
    if (!CanVisible)
        return Stars(Size);
    const QString stored = Value().toString();
    if (DisplayValues.isEmpty())
        return stored;
    // Each line has the form code=text and is split at its first '=', so the text may contain more
    // of them. The first matching line wins, and a code without a line shows as empty.
    auto lookup = [this](const QString &name) {
        for (const QString &line : DisplayValues) {
            const int eq = int(line.indexOf(QLatin1Char('=')));
            if (eq >= 0 && line.left(eq) == name)
                return line.mid(eq + 1);
        }
        return QString();
    };
    if (!MultiValue)
        return lookup(TrimRight(stored));
    QStringList out;
    // Several codes are stored with commas between them, each optionally in double quotes. With
    // the lines A=Open and B=Closed, the value "A","B" shows as Open,Closed. An unknown code
    // leaves an empty place between the commas.
    for (const QString &item : stored.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
        QString code = item;
        if (code.size() >= 2 && code.startsWith(QLatin1Char('"')) && code.endsWith(QLatin1Char('"')))
            code = code.mid(1, code.size() - 2);
        out << lookup(TrimRight(code.trimmed()));
    }
    return out.join(QLatin1Char(','));
}

// ---- integers ---------------------------------------------------------------

QVariant TMyIntegerFamily::Normalize(const QVariant &value) const
{
    if (value.typeId() == QMetaType::Bool)
        return qint64(value.toBool() ? 1 : 0);
    // A fraction is rounded to the nearest whole number: 2.6 is stored as 3.
    if (value.typeId() == QMetaType::Double)
        return qint64(qRound64(value.toDouble()));
    return value.toLongLong();
}

void TMyIntegerFamily::CheckField(QVariant &value)
{
    if (!value.isNull()) {
        const qint64 v = value.toLongLong();
        if (GEZero != TZeroType::gtNone)
            CheckZeroRule(GEZero, double(v), DisplayName());
        if (CheckRange()) {
            qint64 lo = TypeMin(), hi = TypeMax();
            // Two zeros mean that no limits are set. As soon as one differs from zero both count,
            // so MinValue 0 with MaxValue 100 refuses -1 and 101. The limits can narrow the range
            // of the type but not widen it.
            if (MinValue != 0 || MaxValue != 0) {
                hi = qMin(hi, MaxValue);
                lo = qMax(lo, MinValue);
            }
            if (v < lo || v > hi)
                DatabaseError(FillPlaceholders(DBText(DB_FieldRangError), {DisplayName()}));
        }
    }
    RunHandler(value);
}

void TMyIntegerFamily::SetAsInteger(qint64 value)
{
    QVariant v = value;
    CheckField(v);
    if (v.isNull())
        Clear();
    else
        SetData(v.toLongLong());
}

void TMyIntegerFamily::SetVarValue(const QVariant &value)
{
    // Text must go through the parser of SetAsString, because Normalize would turn "abc" into 0
    // without an error.
    if (value.typeId() == QMetaType::QString)
        SetAsString(value.toString());
    else
        SetAsInteger(Normalize(value).toLongLong());
}

void TMyIntegerFamily::SetAsString(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        Clear();
        return;
    }
    bool ok = false;
    qint64 v = 0;
    // Without 64-bit text the parser itself stops at the 32-bit range: "3000000000" is reported as
    // invalid input and never reaches the range check.
    if (Accepts64BitText()) {
        v = t.toLongLong(&ok);
    } else {
        v = t.toInt(&ok);
    }
    if (!ok)
        DatabaseError(DBText(DB_InvalidateIntegerInput));
    SetAsInteger(v);
}

// With ZeroHide a zero reads as the same empty text as null, and assigning that text to a field
// clears it.
QString TMyIntegerFamily::AsString() const
{
    const QVariant v = Value();
    if (v.isNull() || (ZeroHide && v.toLongLong() == 0))
        return QString();
    return QString::number(v.toLongLong());
}

void TMyIntegerFamily::AssignDefaultValue()
{
    if (!DefaultExpression.isEmpty())
        SetAsString(DefaultExpression);
}

QString TMyIntegerFamily::GetText(bool displayText) const
{
    if (!CanVisible)
        return Stars(StarCount());
    const QVariant v = Value();
    if (v.isNull())
        return QString();
    // Display text hides the zero whenever ZeroHide is set; the text for editing does so only if
    // the class asks for it.
    if (ZeroHide && v.toLongLong() == 0 && (displayText || ZeroHideInEditText()))
        return QString();
    if (UsesDisplayFormat() && !DisplayFormat.isEmpty())
        return FormatOneArg(DisplayFormat, v.toLongLong());
    return QString::number(v.toLongLong());
}

// ---- floating point ---------------------------------------------------------

static double Rounded(double v, int digits)
{
    // A negative digit count means no rounding.
    return digits >= 0 ? double(RoundFloat(static_cast<long double>(v), digits)) : v;
}

// Amounts are compared as whole ten-thousandths, so that binary noise can't break a limit: 0.1 +
// 0.2 is slightly above 0.3 as a double, but both give 3000.
static qint64 AsCurrencyUnits(double v)
{
    return qRound64(v * 10000.0);
}

QVariant TMyFloatFamily::Normalize(const QVariant &value) const
{
    return value.toDouble();
}

void TMyFloatFamily::CheckField(QVariant &value)
{
    if (!value.isNull()) {
        const double v = value.toDouble();
        if (GEZero != TZeroType::gtNone)
            CheckZeroRule(GEZero, v, DisplayName());
        // As with integers, two zeros mean no limits. Differences too small to change the
        // ten-thousandths don't count.
        if (MinValue != 0 || MaxValue != 0) {
            const qint64 c = AsCurrencyUnits(v);
            if (c > AsCurrencyUnits(MaxValue) || c < AsCurrencyUnits(MinValue))
                DatabaseError(FillPlaceholders(DBText(DB_FieldRangError), {DisplayName()}));
        }
    }
    RunHandler(value);
}

void TMyFloatFamily::SetAsFloat(double value)
{
    // Rounding comes before the check so that the limits see the rounded value: with precision 2
    // and MaxValue 100, an input of 100.004 becomes 100 and passes.
    QVariant v = Rounded(value, RoundPrecision);
    CheckField(v);
    if (v.isNull())
        Clear();
    else
        SetData(v.toDouble());
}

// Rounds on reading too, as the stored number may have more decimals than RoundPrecision, for
// example when the handler replaced it.
double TMyFloatFamily::AsFloat() const
{
    return Rounded(Value().toDouble(), RoundPrecision);
}

void TMyFloatFamily::SetAsString(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        Clear();
        return;
    }
    double v = 0;
    if (!TryStrToFloat(t, v))
        DatabaseError(DBText(DB_InvalidateValue));
    // Text for types other than ftFloat is first brought to four decimals, so "1.23456" becomes
    // 1.2346 before RoundPrecision applies. Numbers passed to SetAsFloat directly skip this step.
    if (DataType() != TFieldType::ftFloat)
        v = double(AsCurrencyUnits(v)) / 10000.0;
    SetAsFloat(v);
}

QString TMyFloatFamily::AsString() const
{
    const QVariant v = Value();
    // The rounded value decides: with precision 2, a stored 0.004 counts as zero and is hidden.
    if (v.isNull() || (ZeroHide && AsFloat() == 0))
        return QString();
    return FloatToStr(AsFloat());
}

// Unlike the family's version this one applies DisplayFormat, so the text may contain thousands
// separators. The trim removes the padding of a format with a width.
QString TMyBCDField::AsString() const
{
    const QVariant v = Value();
    if (v.isNull() || (ZeroHide && AsFloat() == 0))
        return QString();
    if (!DisplayFormat.isEmpty())
        return FormatOneArg(DisplayFormat, AsFloat()).trimmed();
    return FloatToStr(AsFloat());
}

void TMyFloatFamily::AssignDefaultValue()
{
    if (!DefaultExpression.isEmpty())
        SetAsString(DefaultExpression);
}

QString TMyFloatFamily::GetText(bool displayText) const
{
    if (!CanVisible)
        return Stars(8);
    const QVariant v = Value();
    if (v.isNull() || (ZeroHide && AsFloat() == 0))
        return QString();
    const double d = AsFloat();
    QString s;
    // These names stand for the fixed amount format and must be caught before FormatOneArg, which
    // would reject "%Price" because p is not a type it knows.
    static const QStringList amountNames{QStringLiteral("%n"), QStringLiteral("%Price"),
                                         QStringLiteral("%Price2")};
    if (amountNames.contains(DisplayFormat) || (DisplayFormat.isEmpty() && AmountWhenNoFormat()))
        s = FormatOneArg(QStringLiteral("%18.2n"), d);
    else if (!DisplayFormat.isEmpty())
        s = FormatOneArg(DisplayFormat, d);
    else if (displayText && DataType() == TFieldType::ftCurrency)
        s = FormatOneArg(QStringLiteral("%.2n"), d);
    else
        s = FloatToStr(d);
    // The amount format pads to 18 characters. A right trim keeps that padding, so amounts line up
    // at their right edge; otherwise it is removed.
    return TrimKind() == TTrim::Right ? TrimRight(s) : s.trimmed();
}

QVariant TMyFMTBCDField::Normalize(const QVariant &value) const
{
    return value.toDouble();
}

// ---- Boolean ----------------------------------------------------------------

TMyBooleanField::TMyBooleanField() : TField(TFieldType::ftBoolean)
{
    CustomDisplayTrue = DBText(DB_Yes);
    CustomDisplayFalse = DBText(DB_No);
}

QVariant TMyBooleanField::Normalize(const QVariant &value) const
{
    // Text is decoded here because QVariant's own conversion takes "F" and "N" for true. Text
    // outside this list counts as false.
    if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString().trimmed().toUpper();
        return s == QLatin1String("1") || s == QLatin1String("T") || s == QLatin1String("TRUE") ||
               s == QLatin1String("Y");
    }
    return value.toBool();
}

void TMyBooleanField::SetAsBoolean(bool value)
{
    // The handler is run directly, as a flag has no range or character rules to test.
    QVariant v = value;
    RunHandler(v);
    if (v.isNull())
        Clear();
    else
        SetData(v.toBool());
}

void TMyBooleanField::SetAsString(const QString &text)
{
    const QString t = text.toUpper();
    if (t.isEmpty()) {
        Clear();
        return;
    }
    static const QStringList fixed{"0", "1", "T", "F", "Y", "N", "TRUE", "FALSE"};
    const QString yes = DBText(DB_Yes), no = DBText(DB_No);
    const QString cTrue = CustomDisplayTrue.toUpper(), cFalse = CustomDisplayFalse.toUpper();
    if (!fixed.contains(t) && t != yes && t != no && t != cTrue && t != cFalse)
        DatabaseError(DBText(DB_InvalidateValue));
    // The captions are tested before the words T, F, TRUE and FALSE, so a caption that is one of
    // these words keeps its own meaning: with "T" as the caption for false, typing t sets false.
    if (t == QLatin1String("1") || t == QLatin1String("Y") || t == yes || t == cTrue)
        SetAsBoolean(true);
    else if (t == QLatin1String("0") || t == QLatin1String("N") || t == no || t == cFalse)
        SetAsBoolean(false);
    else
        SetAsBoolean(t == QLatin1String("T") || t == QLatin1String("TRUE"));
}

// Null has a text of its own here and is not empty. The custom captions appear in GetText alone.
QString TMyBooleanField::AsString() const
{
    const QVariant v = Value();
    if (v.isNull())
        return DBText(DB_BooleanNull);
    return v.toBool() ? DBText(DB_BooleanTrue) : DBText(DB_BooleanFalse);
}

void TMyBooleanField::AssignDefaultValue()
{
    if (!DefaultExpression.isEmpty())
        SetAsString(DefaultExpression);
}

QString TMyBooleanField::GetText(bool) const
{
    if (!CanVisible)
        return Stars(3);
    const QVariant v = Value();
    if (v.isNull())
        return DBText(DB_BooleanNull);
    if (v.toBool())
        return CustomDisplayTrue.isEmpty() ? DBText(DB_BooleanTrue) : CustomDisplayTrue;
    return CustomDisplayFalse.isEmpty() ? DBText(DB_BooleanFalse) : CustomDisplayFalse;
}

// ---- dates and times --------------------------------------------------------

static bool IsZeroDateTime(const QDateTime &v)
{
    // An invalid value counts as zero as well as the day zero itself.
    return !v.isValid() || v == QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QVariant TMyDateTimeFamily::Normalize(const QVariant &value) const
{
    // A value that can't be read as a time becomes null, and SetData then stores null.
    const QDateTime dt = TDbDialect::ParseStoredTime(value);
    if (!dt.isValid())
        return QVariant();
    switch (DataType()) {
    case TFieldType::ftDate:
        return dt.date();
    case TFieldType::ftTime:
        return dt.time();
    default: {
        // Local wall-clock time, to the millisecond (the finest step both
        // engines keep, and QDateTime's own): a local value is that already.
        if (dt.timeSpec() == Qt::LocalTime)
            return dt;
        // Building the value anew drops its time zone but keeps the clock reading: 14:30 UTC is
        // stored as 14:30 local time, not converted.
        QTime t = dt.time();
        return QDateTime(dt.date(), QTime(t.hour(), t.minute(), t.second(), t.msec()));
    }
    }
}

void TMyDateTimeFamily::SetAsDateTime(const QDateTime &value)
{
    // A zero date leaves a date field as it was; it neither clears the field nor raises an error.
    // Use Clear to empty it.
    if (DataType() == TFieldType::ftDate && IsZeroDateTime(value))
        return;
    QVariant v = value;
    CheckField(v);
    if (v.isNull())
        Clear();
    else
        SetData(v);
}

void TMyDateTimeFamily::SetVarValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        SetAsString(value.toString());
        return;
    }
    // Normalize may return a bare date or time, depending on the field's type. It is widened to a
    // full date and time for SetAsDateTime, and SetData narrows it again when storing.
    const QVariant n = Normalize(value);
    if (n.typeId() == QMetaType::QDate)
        SetAsDateTime(QDateTime(n.toDate(), QTime(0, 0)));
    else if (n.typeId() == QMetaType::QTime)
        SetAsDateTime(QDateTime(QDate(1899, 12, 30), n.toTime()));
    else
        SetAsDateTime(n.toDateTime());
}

void TMyDateField::SetAsString(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        Clear();
        return;
    }
    QDate d;
    const QString t = TrimRight(text);
    // Bad text raises EConvertError here, while the time and date-time fields use DatabaseError,
    // so callers can meet either exception.
    if (!TryStrToDate(t, d))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(t).toStdString());
    SetAsDateTime(QDateTime(d, QTime(0, 0)));
}

void TMyTimeField::SetAsString(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        Clear();
        return;
    }
    QTime t;
    if (!TryStrToTime(TrimRight(text), t))
        DatabaseError(DBText(DB_InvalidTimeString));
    // The day is only a carrier that Normalize drops again. Midnight is stored like other times,
    // since the zero test in SetAsDateTime applies to date fields alone.
    SetAsDateTime(QDateTime(QDate(1899, 12, 30), t));
}

void TMyDateTimeField::SetAsString(const QString &text)
{
    if (text.trimmed().isEmpty()) {
        Clear();
        return;
    }
    QDateTime dt;
    if (!TryStrToDateTime(TrimRight(text), dt))
        DatabaseError(DBText(DB_InvalidDateTimeString));
    SetAsDateTime(dt);
}

void TMyDateTimeFamily::AssignDefaultValue()
{
    if (DefaultExpression.isEmpty())
        return;
    const QString kw = DefaultExpression.trimmed().toUpper();
    // The connection's time is preferred, with this computer's clock as the fallback for a field
    // without a connection.
    const QDateTime now = DataSet() && DataSet()->Connection() ? DataSet()->Connection()->GetCurrTime()
                                                               : QDateTime::currentDateTime();
    // A keyword works only with the matching type: TODAY for dates, NOW for times, and both for
    // date-times, where TODAY means midnight. Other combinations are parsed as ordinary text and
    // fail if they are no date or time.
    if (DataType() == TFieldType::ftDate && kw == QLatin1String("TODAY"))
        SetAsDateTime(QDateTime(now.date(), QTime(0, 0)));
    else if (DataType() == TFieldType::ftTime && kw == QLatin1String("NOW"))
        SetAsDateTime(QDateTime(QDate(1899, 12, 30), now.time()));
    else if (DataType() == TFieldType::ftDateTime && kw == QLatin1String("NOW"))
        SetAsDateTime(now);
    else if (DataType() == TFieldType::ftDateTime && kw == QLatin1String("TODAY"))
        SetAsDateTime(QDateTime(now.date(), QTime(0, 0)));
    else
        SetAsString(DefaultExpression);
}

QString TMyDateTimeFamily::GetText(bool) const
{
    if (!CanVisible)
        return Stars(8);
    const QVariant v = Value();
    if (v.isNull())
        return QString();
    switch (DataType()) {
    case TFieldType::ftDate:
        return DateToStr(v.toDate());
    case TFieldType::ftTime:
        return TimeToStr(v.toTime());
    default:
        return DateTimeToStr(v.toDateTime());
    }
}

// ---- bytes, blobs, memos ----------------------------------------------------

QVariant TMyBinaryFamily::Normalize(const QVariant &value) const
{
    if (value.typeId() == QMetaType::QString)
        return value.toString().toUtf8();
    // The number 258, for instance, ends in the bytes 01 02 after six zero bytes. In this order,
    // comparing the bytes of non-negative numbers also compares the numbers.
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) {
        // A row-version number kept as its 8 bytes, most significant first.
        return IntToBytes(quint32(quint64(value.toLongLong()) >> 32), 4) +
               IntToBytes(quint32(value.toLongLong()), 4);
    }
    return value.toByteArray();
}

// Stores the text untrimmed and without running CheckField or the handler; empty text becomes
// empty bytes and not null.
void TMyBinaryFamily::SetAsString(const QString &text)
{
    SetData(text.toUtf8());
}

void TMyBinaryFamily::SetVarValue(const QVariant &value)
{
    SetData(value);
}

QString TMyBinaryFamily::AsString() const
{
    return QString::fromUtf8(Value().toByteArray());
}

// Shows a fixed word for the kind of content, even when the field is null, as the bytes have no
// readable form.
QString TMyBinaryFamily::GetText(bool) const
{
    if (!CanVisible)
        return Stars(8);
    switch (DataType()) {
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
        return QStringLiteral("(Bytes)");
    case TFieldType::ftGraphic:
        return QStringLiteral("(GRAPHIC)");
    default:
        return QStringLiteral("(BLOB)");
    }
}

void TMyBytesField::AssignDefaultValue()
{
    if (!DefaultExpression.isEmpty())
        SetAsString(DefaultExpression);
}

QVariant TMyMemoField::Normalize(const QVariant &value) const
{
    return value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray())
                                                   : value.toString();
}

// Works like the string field but without length or character rules. Line breaks at the end are
// cut along with the spaces, and blank text is stored as null.
void TMyMemoField::SetAsString(const QString &text)
{
    QVariant v = TrimRight(text);
    RunHandler(v);
    if (v.isNull() || v.toString().trimmed().isEmpty())
        Clear();
    else
        SetData(v.toString());
}

QString TMyMemoField::GetText(bool) const
{
    return CanVisible ? Value().toString() : Stars(8);
}

// ---- factory ----------------------------------------------------------------

TField *CreateFieldForType(TFieldType type)
{
    using T = TFieldType;
    // The caller owns the new field and must attach it to a data set before writing to it. Classes
    // that serve several types are told which one they stand for. Types without a field class,
    // such as ftCursor, give a null pointer, which the caller has to test for.
    switch (type) {
    case T::ftString:
    case T::ftFixedChar:
    case T::ftGuid:
        return new TMyStringField(type);
    case T::ftWideString:
    case T::ftFixedWideChar:
        return new TMyWideStringField(type);
    case T::ftSmallint:
        return new TMySmallintField();
    case T::ftInteger:
    case T::ftLongWord:
    case T::ftShortint:
        return new TMyIntegerField(type);
    case T::ftWord:
        return new TMyWordField();
    case T::ftLargeint:
        return new TMyLargeIntField();
    case T::ftAutoInc:
        return new TMyAutoIncField();
    case T::ftBoolean:
        return new TMyBooleanField();
    case T::ftFloat:
    case T::ftExtended:
    case T::ftSingle:
        return new TMyFloatField(type);
    case T::ftCurrency:
        return new TMyCurrencyField();
    case T::ftBCD:
        return new TMyBCDField();
    case T::ftFMTBcd:
        return new TMyFMTBCDField();
    case T::ftDate:
        return new TMyDateField();
    case T::ftTime:
        return new TMyTimeField();
    case T::ftDateTime:
        return new TMyDateTimeField();
    case T::ftBytes:
    case T::ftTimeStamp:
    case T::ftOraTimeStamp:
    case T::ftByte:
        return new TMyBytesField(type);
    case T::ftVarBytes:
        return new TMyVarBytesField();
    case T::ftBlob:
    case T::ftFmtMemo:
    case T::ftParadoxOle:
    case T::ftDBaseOle:
    case T::ftTypedBinary:
    case T::ftOraBlob:
        return new TMyBlobField(type);
    case T::ftMemo:
    case T::ftOraClob:
        return new TMyMemoField(type);
    case T::ftWideMemo:
        return new TMyWideMemoField();
    case T::ftGraphic:
        return new TMyGraphicField();
    default:
        return nullptr;
    }
}

/*
 * Turns filter rows of field, operator and value into an SQL where text with bound parameters, and
 * writes the same rows as text lines that can be read back. A field type is first reduced to a
 * kind, and the kind decides which operators are offered, how a value is checked and how it is
 * compared. The check returns an operator message or an empty text, and the SQL building runs it
 * again on each row and drops a refused one, so the later conversions rely on it having passed.
 * Values travel as parameters in the order of their question marks, while field names and
 * operators enter the text itself after being tested. Reading lines back restores field, operator
 * and value but no kind.
 */
#include "filtercondition.h"

#include "dbconnection.h"
#include "formatsettings.h"
#include "utils.h"

#include <QRegularExpression>

// Stands between field, operator and value in a condition line. Writing and reading share it, so
// lines written with another mark are skipped when read.
const QString ConditionSeparator = QStringLiteral("\u2299\u2299\u2299");

// Types not listed become Unsupported, which has no operators or values to offer and adds nothing
// to the where text.
TFilterKind FilterKindOf(TFieldType type)
{
    switch (type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
        return TFilterKind::Text;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        return TFilterKind::Integer;
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
        return TFilterKind::Float;
    case TFieldType::ftBoolean:
        return TFilterKind::Boolean;
    case TFieldType::ftDate:
        return TFilterKind::Date;
    case TFieldType::ftTime:
        return TFilterKind::Time;
    case TFieldType::ftDateTime:
        return TFilterKind::DateTime;
    case TFieldType::ftMemo:
        return TFilterKind::Memo;
    default:
        return TFilterKind::Unsupported;
    }
}

// Comma text: commas and blanks both separate items.
static QStringList CommaText(const QString &text)
{
    return text.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
}

// This list is also what the checks test against: an operator added here is accepted at once for
// its kind, so RowCondition must be able to turn it into SQL.
QStringList FilterOperators(TFilterKind kind)
{
    switch (kind) {
    case TFilterKind::Text:
        return CommaText(QStringLiteral("=,<>,<,>,<=,>=,like"));
    case TFilterKind::Integer:
    case TFilterKind::Float:
    case TFilterKind::Date:
    case TFilterKind::Time:
    case TFilterKind::DateTime:
        return CommaText(QStringLiteral("= <> > < >= <= between"));
    case TFilterKind::Boolean:
        return CommaText(QStringLiteral("=,<>"));
    case TFilterKind::Memo:
        return CommaText(QStringLiteral("= <> like"));
    default:
        return {};
    }
}

// The null entry is spelled in two ways here; IsNullToken ignores case, so both mean the same.
QStringList FilterValues(TFilterKind kind, const QStringList &displayValues)
{
    switch (kind) {
    case TFilterKind::Text:
        return QStringList(displayValues) << QStringLiteral("[NULL]");
    case TFilterKind::Integer:
    case TFilterKind::Float:
    case TFilterKind::Memo:
        return {QStringLiteral("[NULL]")};
    case TFilterKind::Boolean:
        return CommaText(QStringLiteral("Yes,No,[Null]"));
    case TFilterKind::Date:
    case TFilterKind::Time:
    case TFilterKind::DateTime:
        return {QStringLiteral("[Null]")};
    default:
        return {};
    }
}

// What a condition may carry: the offered operators, and for texts also
// "between", which the check and the where text know although the list does
// not offer it (a stored filter may hold it).
static bool AcceptsOperator(TFilterKind kind, const QString &op)
{
    return FilterOperators(kind).contains(op) ||
           (kind == TFilterKind::Text && op == QLatin1String("between"));
}

// The whole value must be the token. It then stands for a null test and is never compared as text.
bool IsNullToken(const QString &value)
{
    return value.compare(QLatin1String("[NULL]"), Qt::CaseInsensitive) == 0;
}

static bool IsEqOrNe(const QString &op)
{
    return op == QLatin1String("=") || op == QLatin1String("<>");
}

// Each word here must also be in BooleanWords, or the check refuses it first. A word found only in
// BooleanWords is bound as 0.
static const QStringList &TrueWords()
{
    static const QStringList w{"Yes", "True", "T", "Y", "1"};
    return w;
}

// The comparison is exact in case: "Yes" passes and "yes" does not, unlike the null token.
static const QStringList &BooleanWords()
{
    static const QStringList w{"Yes", "No", "True", "False", "T", "F", "Y", "N", "1", "0"};
    return w;
}

// A whole number that fits the engines' 64-bit integers, digits only.
static bool ParseDigits(const QString &text, qint64 &out)
{
    if (text.isEmpty() || !IsDigits(text))
        return false;
    bool ok = false;
    // The conversion can still fail on digits alone: 9223372036854775807 fits, 9223372036854775808
    // does not and is refused.
    out = text.toLongLong(&ok);
    return ok;
}

static bool ParseFloat(const QString &text, double &out)
{
    return TryStrToFloat(text, out);
}

// False means the text does not parse for this kind, and out is then left as it was. The flag
// wholeDay is cleared first, so it can be read after any call; it becomes true only for a
// date-time kind given a date alone.
bool ParseMoment(TFilterKind kind, const QString &text, QVariant &out, bool *wholeDay)
{
    if (wholeDay)
        *wholeDay = false;
    switch (kind) {
    case TFilterKind::Date: {
        QDate d;
        if (!TryStrToDate(text, d))
            return false;
        out = d;
        return true;
    }
    case TFilterKind::Time: {
        QTime t;
        if (!TryStrToTime(text, t))
            return false;
        out = t;
        return true;
    }
    case TFilterKind::DateTime: {
        QDate d;
        // A date alone is tried first: it yields midnight of that day and sets the flag, by which
        // RowCondition widens the comparison to the full day.
        if (TryStrToDate(text, d)) {
            out = QDateTime(d, QTime(0, 0));
            if (wholeDay)
                *wholeDay = true;
            return true;
        }
        QDateTime dt;
        if (!TryStrToDateTime(text, dt))
            return false;
        out = dt;
        return true;
    }
    default:
        return false;
    }
}

// Cuts at the first comma and trims nothing: "1,2,3" gives "1" and "2,3", so an integer range of
// that form fails on its second part. Without a comma both parts stay empty.
TBetweenParts SplitBetween(const QString &value)
{
    TBetweenParts p;
    const int comma = value.indexOf(QLatin1Char(','));
    if (comma < 0)
        return p;
    p.HasComma = true;
    p.First = value.left(comma);
    p.Second = value.mid(comma + 1);
    return p;
}

static const char NullOnlyEqNe[] = "Null value only support operator: = <>";
static const char NotSupportValue[] = "Not support this query value :%1";

// Integer, float, date, time and date-time share one shape of check.
struct TOrderedRules {
    const char *OperatorMessage;
    const char *BetweenFormat;
    // Appended directly to the offending part, so the integer range "5,x" reports "xInvalid
    // integer format".
    const char *PartInvalid;
    std::function<bool(const QString &)> Parses;
};

// An empty result means the condition is good. The operator is tested first, since the later steps
// assume one that the kind knows.
static QString CheckOrdered(const TOrderedRules &r, TFilterKind kind, const QString &op, const QString &value)
{
    if (!FilterOperators(kind).contains(op))
        return QString::fromLatin1(r.OperatorMessage);
    if (op != QLatin1String("between")) {
        // The token must be caught before parsing, which is meant for real values. A range never
        // gets here: a lone null token there has no comma and gets the format message.
        if (IsNullToken(value))
            return IsEqOrNe(op) ? QString() : QString::fromLatin1(NullOnlyEqNe);
        if (!r.Parses(value))
            return QString::fromLatin1(NotSupportValue).arg(value);
        return {};
    }
    const TBetweenParts parts = SplitBetween(value);
    if (!parts.HasComma)
        return QString::fromLatin1(r.BetweenFormat);
    for (const QString &part : {parts.First, parts.Second})
        if (!r.Parses(part))
            return part + QString::fromLatin1(r.PartInvalid);
    return {};
}

// Returns the message to show, or an empty text when there is nothing to object to. That includes
// an unfinished row and an unsupported kind, so an empty result alone does not prove that a row
// yields a condition; RowCondition tests those cases itself.
QString CheckFilterCondition(TFilterKind kind, const QString &op, const QString &value)
{
    if (op.isEmpty() || value.isEmpty())
        return {};
    switch (kind) {
    case TFilterKind::Text:
        if (!AcceptsOperator(kind, op))
            return QStringLiteral("Not support this operator :%1").arg(op);
        // Null has no order and no pattern, so just the two equality operators can take it;
        // RowCondition relies on this when it reads anything but "=" as "is not Null".
        if (IsNullToken(value) && !IsEqOrNe(op))
            return QString::fromLatin1(NullOnlyEqNe);
        if (op == QLatin1String("between") && !value.contains(QLatin1Char(',')))
            return QStringLiteral("Query value format must be: string1,string2...");
        return {};
    case TFilterKind::Integer:
        return CheckOrdered({"Float type only support operator = <> > < >= <= between",
                             "Query value format must be: number1,number2....", "Invalid integer format",
                             [](const QString &s) {
                                 qint64 v;
                                 return ParseDigits(s, v);
                             }},
                            kind, op, value);
    case TFilterKind::Float:
        return CheckOrdered({"Float type only support operator = <> > < >= <= between",
                             "Query value format must be: number1,number2...", "Invalid float format!",
                             [](const QString &s) {
                                 double v;
                                 return ParseFloat(s, v);
                             }},
                            kind, op, value);
    case TFilterKind::Date:
    case TFilterKind::DateTime:
        return CheckOrdered({"Date type only support operator: = <> > < >= <= between",
                             "Query value format must be: date1,date2,..", "Invalidate date format!",
                             [kind](const QString &s) {
                                 // The parsed value is thrown away; only success counts here.
                                 // RowCondition parses the same text again to get the value to
                                 // bind.
                                 QVariant v;
                                 return ParseMoment(kind, s, v);
                             }},
                            kind, op, value);
    case TFilterKind::Time:
        return CheckOrdered({"Time Type only support operator: = <> > < >= <= between",
                             "Query value format must be: time1,time2...", "Invalid time format",
                             [](const QString &s) {
                                 QVariant v;
                                 return ParseMoment(TFilterKind::Time, s, v);
                             }},
                            kind, op, value);
    case TFilterKind::Boolean:
        if (!IsEqOrNe(op))
            return QStringLiteral("Boolean type only support operator: = <>");
        if (!BooleanWords().contains(value) && !IsNullToken(value))
            return QStringLiteral("Boolean type value only support:Yes,No,True,False,T,F,Y,N,1,0,[Null]");
        return {};
    case TFilterKind::Memo:
        if (!FilterOperators(kind).contains(op))
            return QStringLiteral("Memo type only support operator: = <> include");
        if (IsNullToken(value))
            return IsEqOrNe(op) ? QString() : QString::fromLatin1(NullOnlyEqNe);
        // Equality on a memo passes only with the null token, handled above, so any memo condition
        // with a real value is a "like".
        if (op != QLatin1String("like"))
            return QStringLiteral("Memo type not null value only support operator:include");
        return {};
    default:
        return {};
    }
}

// Field names reach the statement text; they come from the caller's columns
// and must be plain identifiers.
static bool IsPlainIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}

// The brackets round the comparison matter: the whole-day "<>" holds an "or", and without them
// "and" would bind tighter and tie the null test to its second half only.
static QString NotNullWrap(const QString &comparison, const QString &field)
{
    return QStringLiteral("(%1) and (%2 is not NULL)").arg(comparison, field);
}

// One row's condition, its values appended to `params`; empty when the row
// adds nothing.
static QString RowCondition(const TFilterRow &row, QVariantList &params)
{
    const QString &f = row.FieldNo;
    const QString &op = row.Operator;
    const QString &value = row.Value;
    // All refusals happen before anything is appended to params, so an empty result leaves no
    // stray value behind.
    if (row.Kind == TFilterKind::Unsupported || op.isEmpty() || value.isEmpty() || !IsPlainIdentifier(f) ||
        !AcceptsOperator(row.Kind, op) || !CheckFilterCondition(row.Kind, op, value).isEmpty())
        return {};

    // A null test has no question mark and therefore appends no parameter. The check let through
    // only "=" and "<>", so the other branch is "<>".
    if (IsNullToken(value))
        return op == QLatin1String("=") ? QStringLiteral("%1 is Null").arg(f)
                                        : QStringLiteral("%1 is not Null").arg(f);

    const bool between = op == QLatin1String("between");
    const TBetweenParts parts = SplitBetween(value);

    switch (row.Kind) {
    case TFilterKind::Text:
    case TFilterKind::Memo: {
        // Typed values compare without case, the same function on both sides.
        const QString col = QStringLiteral("lower(%1)").arg(f);
        // Only texts get here with a range, as AcceptsOperator refuses "between" for a memo.
        if (between) {
            params << parts.First << parts.Second;
            return QStringLiteral("%1 between lower(?) and lower(?)").arg(col);
        }
        if (op == QLatin1String("like")) {
            // The percent signs round the escaped value make this a search for the text anywhere
            // in the field. The escaping and the clause appended below belong together, so change
            // neither alone.
            params << QStringLiteral("%") + TDbDialect::EscapeLike(value) + QStringLiteral("%");
            return QStringLiteral("%1 like lower(?)%2").arg(col, TDbDialect::LikeEscapeClause());
        }
        params << value;
        const QString cmp = QStringLiteral("%1 %2 lower(?)").arg(col, op);
        return op == QLatin1String("<>") ? NotNullWrap(cmp, f) : cmp;
    }
    case TFilterKind::Integer:
    case TFilterKind::Float: {
        // The parse results are ignored because CheckFilterCondition has already accepted the same
        // text through the same functions.
        auto number = [&](const QString &s) -> QVariant {
            if (row.Kind == TFilterKind::Integer) {
                qint64 v = 0;
                ParseDigits(s, v);
                return QVariant(v);
            }
            double v = 0;
            ParseFloat(s, v);
            return QVariant(v);
        };
        if (between) {
            params << number(parts.First) << number(parts.Second);
            return QStringLiteral("%1 between ? and ?").arg(f);
        }
        params << number(value);
        const QString cmp = QStringLiteral("%1 %2 ?").arg(f, op);
        return op == QLatin1String("<>") ? NotNullWrap(cmp, f) : cmp;
    }
    case TFilterKind::Boolean: {
        // The words are bound as numbers: "Yes" becomes 1 and "No" becomes 0.
        params << (TrueWords().contains(value) ? 1 : 0);
        const QString cmp = QStringLiteral("%1 %2 ?").arg(f, op);
        return op == QLatin1String("<>") ? NotNullWrap(cmp, f) : cmp;
    }
    case TFilterKind::Date:
    case TFilterKind::Time:
    case TFilterKind::DateTime: {
        if (between) {
            QVariant a, b;
            bool bWholeDay = false;
            // The first bound needs no flag: a day given alone is already its own midnight, the
            // right start of the range.
            ParseMoment(row.Kind, parts.First, a);
            ParseMoment(row.Kind, parts.Second, b, &bWholeDay);
            if (bWholeDay) {
                // A day given alone on a date-time column means the whole
                // day: the range is half-open at the next midnight.
                params << a << b.toDateTime().addDays(1);
                return QStringLiteral("%1 >= ? and %1 < ?").arg(f);
            }
            params << a << b;
            return QStringLiteral("%1 between ? and ?").arg(f);
        }
        QVariant v;
        bool wholeDay = false;
        ParseMoment(row.Kind, value, v, &wholeDay);
        QString cmp;
        // Only a date-time column with a day given alone comes here; plain dates and times compare
        // directly below.
        if (wholeDay) {
            const QDateTime day = v.toDateTime();
            const QDateTime next = day.addDays(1);
            if (op == QLatin1String("=")) {
                params << day << next;
                cmp = QStringLiteral("%1 >= ? and %1 < ?").arg(f);
            } else if (op == QLatin1String("<>")) {
                // The complement of the "=" case: before the day starts, or from the next midnight
                // on.
                params << day << next;
                cmp = QStringLiteral("%1 < ? or %1 >= ?").arg(f);
            } else if (op == QLatin1String("<=") || op == QLatin1String(">")) {
                // Both operators have their border at the end of the day. For 5 March, "<="
                // becomes "< 6 March 00:00" and ">" becomes ">= 6 March 00:00"; comparing with 5
                // March 00:00 would misplace the rest of that day.
                params << next;
                cmp = QStringLiteral("%1 %2 ?").arg(f, op == QLatin1String("<=") ? "<" : ">=");
            } else {
                // Here "<" and ">=" remain, whose border is the start of the day, so the operator
                // stands as typed.
                params << day;
                cmp = QStringLiteral("%1 %2 ?").arg(f, op);
            }
        } else {
            params << v;
            cmp = QStringLiteral("%1 %2 ?").arg(f, op);
        }
        if (op == QLatin1String("<>") && row.Kind != TFilterKind::Time)
            return NotNullWrap(cmp, f);
        return cmp;
    }
    default:
        return {};
    }
}

// Joins the rows with "and"; an empty Where means that no row gave a condition.
TFilterSQL BuildFilterSQL(const QList<TFilterRow> &rows)
{
    TFilterSQL out;
    for (const TFilterRow &row : rows) {
        // A fresh list for each row, added only along with its condition, keeps the values in step
        // with the question marks.
        QVariantList params;
        const QString cond = RowCondition(row, params);
        if (cond.isEmpty())
            continue;
        // Each step brackets what is there so far: rows A, B and C give "((A) and (B)) and (C)".
        // Both texts go into one arg call, so a percent sign in either is not taken for a
        // placeholder.
        out.Where = out.Where.isEmpty() ? cond : QStringLiteral("(%1) and (%2)").arg(out.Where, cond);
        out.Params += params;
    }
    return out;
}

// Rows are not checked here beyond being filled in, so a condition that BuildFilterSQL would drop
// is still written.
QString BuildConditionLines(const QList<TFilterRow> &rows)
{
    QStringList lines;
    for (const TFilterRow &row : rows) {
        if (row.Operator.isEmpty() || row.Value.isEmpty())
            continue;
        // Field, operator and value go in through a single arg call, so a value such as "50%2" is
        // kept literally. The doubled %2 is the separator.
        lines << QStringLiteral("\"%1%2%3%2%4\"")
                     .arg(row.FieldNo, ConditionSeparator, row.Operator.trimmed(), row.Value.trimmed());
    }
    return lines.join(QStringLiteral("\r\n"));
}

// Reads what BuildConditionLines wrote. A line lacking either separator is skipped silently, and
// the kind of each field has to come from elsewhere before the rows can be filtered.
QList<TConditionLine> ParseConditionLines(const QString &lines)
{
    QList<TConditionLine> out;
    for (QString line : lines.split(QStringLiteral("\r\n"))) {
        if (line.trimmed().isEmpty())
            continue;
        // Trimming comes first so that the enclosing quotes stand at the very ends, where they are
        // looked for.
        line = line.trimmed();
        if (line.startsWith(QLatin1Char('"')))
            line.remove(0, 1);
        const int s1 = line.indexOf(ConditionSeparator);
        if (s1 < 0)
            continue;
        const int s2 = line.indexOf(ConditionSeparator, s1 + ConditionSeparator.size());
        if (s2 < 0)
            continue;
        TConditionLine c;
        c.FieldNo = line.left(s1).trimmed();
        c.Operator = line.mid(s1 + ConditionSeparator.size(), s2 - s1 - ConditionSeparator.size()).trimmed();
        // Everything after the second separator is the value, so a further separator inside it
        // survives.
        QString value = line.mid(s2 + ConditionSeparator.size());
        if (value.endsWith(QLatin1Char('"')))
            value.chop(1);
        c.Value = value.trimmed();
        out << c;
    }
    return out;
}

// The filter builder's rules without any database.
#include "filtercondition.h"
#include "formatsettings.h"
#include "testprint.h"

#include <gtest/gtest.h>

namespace {

// Passes field and operator on unchecked, so tests can also hand over what the builder has to
// refuse.
TFilterRow Row(const char *field, TFilterKind kind, const char *op, const QString &value)
{
    return TFilterRow{QString::fromLatin1(field), kind, QString::fromLatin1(op), value};
}

TEST(FilterSQL, ShapesAndBoundValues)
{
    // Conditions are bracketed only when joined or made of two parts; a single plain one stands
    // bare, as in Amount > ? further down. Like puts lower() on both sides to ignore case, and
    // names the backslash as escape character for wildcards in the value.
    TFilterSQL s = BuildFilterSQL({Row("CardNo", TFilterKind::Text, "like", "abc"),
                                   Row("Downloaded", TFilterKind::Boolean, "=", "Yes")});
    EXPECT_EQ(s.Where, "(lower(CardNo) like lower(?) ESCAPE '\\') and (Downloaded = ?)");
    ASSERT_EQ(s.Params.size(), 2);
    EXPECT_EQ(s.Params[0].toString(), "%abc%");
    EXPECT_EQ(s.Params[1].toInt(), 1);

    // Three conditions nest to the left.
    s = BuildFilterSQL({Row("A", TFilterKind::Integer, "=", "1"), Row("B", TFilterKind::Integer, ">", "2"),
                        Row("C", TFilterKind::Integer, "<", "3")});
    EXPECT_EQ(s.Where, "((A = ?) and (B > ?)) and (C < ?)");
    // Whole numbers are bound as 64-bit integers, in the same order as the question marks.
    EXPECT_EQ(s.Params, (QVariantList{qint64(1), qint64(2), qint64(3)}));

    // For integers and booleans an unequal test names the nulls explicitly; for times it does not.
    // Rows with null drop out either way, because in SQL a comparison with null is never true.
    s = BuildFilterSQL({Row("F", TFilterKind::Integer, "<>", "5")});
    EXPECT_EQ(s.Where, "(F <> ?) and (F is not NULL)");
    s = BuildFilterSQL({Row("F", TFilterKind::Time, "<>", "10:00:00")});
    EXPECT_EQ(s.Where, "F <> ?");
    // The null word is matched in any case and becomes part of the statement's shape, so no value
    // is bound for it.
    s = BuildFilterSQL({Row("F", TFilterKind::Boolean, "=", "[Null]")});
    EXPECT_EQ(s.Where, "F is Null");
    EXPECT_TRUE(s.Params.isEmpty());
    s = BuildFilterSQL({Row("F", TFilterKind::Boolean, "<>", "[null]")});
    EXPECT_EQ(s.Where, "F is not Null");
    s = BuildFilterSQL({Row("F", TFilterKind::Boolean, "<>", "N")});
    EXPECT_EQ(s.Where, "(F <> ?) and (F is not NULL)");
    EXPECT_EQ(s.Params, QVariantList{0});
}

TEST(FilterSQL, ValuesNeverBecomeStatementText)
{
    const QString evil = QStringLiteral("x' or '1'='1");
    TFilterSQL s = BuildFilterSQL({Row("CardNo", TFilterKind::Text, "=", evil)});
    EXPECT_FALSE(s.Where.contains(QLatin1Char('\'')) && s.Where.contains("1'='1"));
    // The text is bound whole and unchanged, quotes included.
    EXPECT_EQ(s.Params, QVariantList{evil});
    // Quotes stay as they are in the bound value.
    s = BuildFilterSQL({Row("Person", TFilterKind::Text, "=", "O'Brien")});
    EXPECT_EQ(s.Params, QVariantList{QStringLiteral("O'Brien")});
    // LIKE wildcards and the escape character are matched literally.
    s = BuildFilterSQL({Row("CardNo", TFilterKind::Text, "like", "5%_\\")});
    EXPECT_EQ(s.Params, QVariantList{QStringLiteral("%5\\%\\_\\\\%")});
    // An operator outside the type's list, a field name that is no plain
    // identifier and an unsupported column add nothing.
    s = BuildFilterSQL(
        {Row("CardNo", TFilterKind::Text, "= '' or 1=1 --", "a"), Row("Card No", TFilterKind::Text, "=", "a"),
         Row("Pic", TFilterKind::Unsupported, "=", "a"), Row("Num", TFilterKind::Integer, "=", "-5")});
    // The last row is refused for its value: the builder takes no minus sign for whole numbers,
    // the same rule CheckFilterCondition() applies to -5.
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(s.Params.isEmpty());
    // Incomplete rows add nothing either.
    EXPECT_TRUE(BuildFilterSQL({Row("A", TFilterKind::Text, "", "x"), Row("B", TFilterKind::Text, "=", "")})
                    .IsEmpty());
}

TEST(FilterSQL, NumbersAreParsedWithTheRegionalSeparator)
{
    // This test has no fixture to reset the shared settings, so it keeps a copy and puts it back
    // itself.
    TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    TFilterSQL s = BuildFilterSQL({Row("Amount", TFilterKind::Float, ">", "2,5")});
    EXPECT_EQ(s.Where, "Amount > ?");
    ASSERT_EQ(s.Params.size(), 1);
    // Bound as a number and not as text, so the engine needs no knowledge of the regional
    // separator.
    EXPECT_EQ(s.Params[0].typeId(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(s.Params[0].toDouble(), 2.5);
    // The point is refused while the comma is the decimal separator.
    EXPECT_FALSE(CheckFilterCondition(TFilterKind::Float, ">", "2.5").isEmpty());
    FormatSettings() = saved;
    // Runs after the settings are restored, because between parts its two values at a comma: 1.5,3
    // gives 1.5 and 3.
    s = BuildFilterSQL({Row("Amount", TFilterKind::Float, "between", "1.5,3")});
    EXPECT_EQ(s.Where, "Amount between ? and ?");
    EXPECT_EQ(s.Params, (QVariantList{1.5, 3.0}));
}

TEST(FilterSQL, DatesOnDateTimeColumnsCoverTheWholeDay)
{
    TFilterSQL s =
        BuildFilterSQL({Row("AddTime", TFilterKind::DateTime, "between", "12-01-2026,12-15-2026")});
    // The upper bound is the midnight after the last day and is excluded, so everything on the
    // 15th counts, down to the last fraction of a second, and nothing of the 16th.
    EXPECT_EQ(s.Where, "AddTime >= ? and AddTime < ?");
    EXPECT_EQ(s.Params, (QVariantList{QDateTime(QDate(2026, 12, 1), QTime(0, 0)),
                                      QDateTime(QDate(2026, 12, 16), QTime(0, 0))}));
    // A value with a time is one moment and is compared directly.
    s = BuildFilterSQL({Row("AddTime", TFilterKind::DateTime, "=", "12-15-2026 08:30:00")});
    EXPECT_EQ(s.Where, "AddTime = ?");
    EXPECT_EQ(s.Params, QVariantList{QDateTime(QDate(2026, 12, 15), QTime(8, 30))});
    // A pure date column has no time of day to cover, so the plain between with both given days is
    // enough.
    s = BuildFilterSQL({Row("Day", TFilterKind::Date, "between", "12-01-2026,12-15-2026")});
    EXPECT_EQ(s.Where, "Day between ? and ?");
    EXPECT_EQ(s.Params, (QVariantList{QDate(2026, 12, 1), QDate(2026, 12, 15)}));
}

// One call of CheckFilterCondition() with the exact message it must return.
struct CheckCase {
    TFilterKind kind;
    const char *op;
    const char *value;
    const char *message;  // empty: passes
};

TEST(FilterCheck, MessagesByType)
{
    // The operator is judged before the value, so like with x on a date reports the operator. For
    // a range the faulty part is put in front of the message: 5,x gives xInvalid, while 5, has an
    // empty part and gives the bare message. Whole numbers refuse a minus sign that floats accept,
    // and twenty nines exceed 64 bits. Boolean words must be spelled as listed, so yes fails. An
    // empty operator passes here, though BuildFilterSQL() adds nothing for such a row.
    const CheckCase cases[] = {
        {TFilterKind::Text, "like", "[NULL]", "Null value only support operator: = <>"},
        {TFilterKind::Text, "=", "[null]", ""},
        {TFilterKind::Text, "between", "ab", "Query value format must be: string1,string2..."},
        {TFilterKind::Text, "between", "a,b", ""},
        {TFilterKind::Text, "", "abc", ""},
        {TFilterKind::Integer, "like", "5", "Float type only support operator = <> > < >= <= between"},
        {TFilterKind::Integer, "=", "-5", "Not support this query value :-5"},
        {TFilterKind::Integer, ">", "[NULL]", "Null value only support operator: = <>"},
        {TFilterKind::Integer, "=", "[NULL]", ""},
        {TFilterKind::Integer, "between", "5", "Query value format must be: number1,number2...."},
        {TFilterKind::Integer, "between", "5,x", "xInvalid integer format"},
        {TFilterKind::Integer, "between", "5,", "Invalid integer format"},
        {TFilterKind::Integer, "between", "5,9", ""},
        {TFilterKind::Integer, "=", "99999999999999999999",
         "Not support this query value :99999999999999999999"},
        {TFilterKind::Float, "=", "-2.5", ""},
        {TFilterKind::Float, "=", "abc", "Not support this query value :abc"},
        {TFilterKind::Float, "between", "1", "Query value format must be: number1,number2..."},
        {TFilterKind::Float, "between", "1,z", "zInvalid float format!"},
        {TFilterKind::Boolean, ">", "Yes", "Boolean type only support operator: = <>"},
        {TFilterKind::Boolean, "=", "yes",
         "Boolean type value only support:Yes,No,True,False,T,F,Y,N,1,0,[Null]"},
        {TFilterKind::Boolean, "=", "T", ""},
        {TFilterKind::Date, "like", "x", "Date type only support operator: = <> > < >= <= between"},
        {TFilterKind::Date, "=", "13-45-2026", "Not support this query value :13-45-2026"},
        {TFilterKind::Date, "between", "12-01-2026", "Query value format must be: date1,date2,.."},
        {TFilterKind::Date, "between", "12-01-2026,x", "xInvalidate date format!"},
        {TFilterKind::Date, "=", "12-15-2026", ""},
        {TFilterKind::DateTime, "=", "12-15-2026 08:30:00", ""},
        {TFilterKind::Time, "like", "x", "Time Type only support operator: = <> > < >= <= between"},
        {TFilterKind::Time, "between", "10:00:00", "Query value format must be: time1,time2..."},
        {TFilterKind::Time, "between", "10:00:00,99", "99Invalid time format"},
        {TFilterKind::Memo, ">", "x", "Memo type only support operator: = <> include"},
        {TFilterKind::Memo, "like", "[NULL]", "Null value only support operator: = <>"},
        {TFilterKind::Memo, "=", "x", "Memo type not null value only support operator:include"},
        {TFilterKind::Memo, "like", "x", ""},
    };
    for (const CheckCase &c : cases)
        EXPECT_EQ(CheckFilterCondition(c.kind, c.op, c.value), QString::fromLatin1(c.message))
            << int(c.kind) << " " << c.op << " " << c.value;
}

TEST(FilterLists, OperatorsAndValuesByType)
{
    // The list for text does not offer between, although CheckFilterCondition() accepts it with
    // two values.
    EXPECT_EQ(FilterOperators(TFilterKind::Text), (QStringList{"=", "<>", "<", ">", "<=", ">=", "like"}));
    EXPECT_EQ(FilterOperators(TFilterKind::Memo), (QStringList{"=", "<>", "like"}));
    EXPECT_EQ(FilterOperators(TFilterKind::Integer).last(), "between");
    EXPECT_EQ(FilterValues(TFilterKind::Boolean), (QStringList{"Yes", "No", "[Null]"}));
    // The caller's own values come first and the null word is added after them.
    EXPECT_EQ(FilterValues(TFilterKind::Text, {"A=1", "B=2"}), (QStringList{"A=1", "B=2", "[NULL]"}));
    EXPECT_EQ(FilterKindOf(TFieldType::ftWideString), TFilterKind::Text);
    EXPECT_EQ(FilterKindOf(TFieldType::ftLargeint), TFilterKind::Integer);
    // A column of this kind can be listed, but BuildFilterSQL() leaves its conditions out.
    EXPECT_EQ(FilterKindOf(TFieldType::ftBlob), TFilterKind::Unsupported);
}

TEST(ConditionLines, RoundTripKeepsInnerBlanksAndSeparators)
{
    // Chosen to strain the format: blanks around an operator and a value, a value that contains
    // the separator and quotes, a row without an operator, and a value with a comma.
    const QList<TFilterRow> rows{
        Row("CardNo", TFilterKind::Text, " like ", QStringLiteral("  a  b  ")),
        Row("Remark", TFilterKind::Text, "=", QStringLiteral("x\u2299\u2299\u2299y \"q\"")),
        Row("Skipped", TFilterKind::Text, "", QStringLiteral("v")),
        Row("Num", TFilterKind::Integer, "between", QStringLiteral("1,5")),
    };
    const QString lines = BuildConditionLines(rows);
    // Four rows go in and three lines come out, as the row without an operator is not written.
    EXPECT_EQ(lines.split("\r\n").size(), 3);
    // A line is one quoted text with three parts, split by a triple of the circled dot. The outer
    // blanks of operator and value are trimmed, the two blanks inside the value are kept.
    EXPECT_TRUE(lines.startsWith(QStringLiteral("\"CardNo\u2299\u2299\u2299like\u2299\u2299\u2299a  b\"")));
    // The blank lines added at the end must not produce conditions.
    const QList<TConditionLine> back = ParseConditionLines(lines + "\r\n\r\n");
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0].FieldNo, "CardNo");
    EXPECT_EQ(back[0].Operator, "like");
    EXPECT_EQ(back[0].Value, "a  b");
    EXPECT_EQ(back[1].FieldNo, "Remark");
    // Only the first two separators divide the line; a later one belongs to the value, which comes
    // back whole with its inner quotes.
    EXPECT_EQ(back[1].Value, QStringLiteral("x\u2299\u2299\u2299y \"q\""));
    EXPECT_EQ(back[2].Operator, "between");
    EXPECT_EQ(back[2].Value, "1,5");
}

}  // namespace
